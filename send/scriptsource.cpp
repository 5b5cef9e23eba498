/*
 * Supplies script items from three places: a script held whole, the command line's arguments, and
 * standard input as it flows. The held and streamed sources answer next() with a state that tells
 * a ready item from the end of a round, a wait or a failure; arguments are instead checked all at
 * once into a list. Only the held script can start over.
 */
#include "scriptsource.h"

#include "inputlines.h"

ScriptSource::State HeldScript::next(ScriptItem &item)
{
    return m_cursor.next(item) ? State::Ready : State::RoundEnded;
}

bool HeldScript::rewind()
{
    m_cursor.rewind();
    return true;
}

ArgumentScript argumentScript(const QStringList &arguments)
{
    ArgumentScript script;
    ScriptOrder order;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        ScriptItem item;
        item.line = i + 1;
        item.content = readScriptLine(arguments[i]);
        if (item.content.kind == ScriptLine::Kind::Skip)
            item.content = {ScriptLine::Kind::Request, arguments[i], std::nullopt, {}, std::nullopt, std::nullopt};
        if (auto error = order.check(item)) {
            script.items.clear();
            // Named as the argument it is, not as a line.
            script.usageError = QStringLiteral("argument") + error->sliced(QStringLiteral("line").size());
            return script;
        }
        script.items.push_back(std::move(item));
    }
    return script;
}

StreamedScript::StreamedScript() = default;
StreamedScript::~StreamedScript() = default;

ScriptSource::State StreamedScript::next(ScriptItem &item)
{
    // A failure sticks: once m_error is set, each later call fails without reading on.
    if (!m_error.isEmpty())
        return State::Failed;
    // Started at the first line wanted, so that nothing is read before the
    // port has opened.
    if (!m_input) {
        m_input = std::make_unique<InputLines>(0, longestScriptLine);
        // whenAvailable is looked up when the signal comes, so it may be set after the first call
        // to next().
        const auto tell = [this] {
            if (whenAvailable)
                whenAvailable();
        };
        QObject::connect(m_input.get(), &InputLines::available, m_input.get(), tell);
        QObject::connect(m_input.get(), &InputLines::ended, m_input.get(), tell);
        m_input->start();
    }
    while (const auto line = m_input->take()) {
        ScriptLineReading reading = readItem(line->number, line->text, line->tooLong, m_order);
        if (reading.error) {
            m_error = *reading.error;
            return State::Failed;
        }
        if (reading.item) {
            item = std::move(*reading.item);
            return State::Ready;
        }
    }
    // No line is ready, but more may come; the end and its error count only once the lines are
    // used up.
    if (!m_input->atEnd())
        return State::Waiting;
    if (!m_input->error().isEmpty()) {
        m_error = QStringLiteral("cannot read standard input: %1").arg(m_input->error());
        return State::Failed;
    }
    return State::RoundEnded;
}
