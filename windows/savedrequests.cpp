#include "savedrequests.h"

#include "expectation.h"
#include "judgement.h"
#include "scriptline.h"

namespace {

const QString namePrefix = QStringLiteral("# name:");
const QString heading = QStringLiteral("# Q7265 saved requests: runs as q7265-send --script FILE");

// One line of text as a script line: nothing that would end the line or
// start a comment where a reader sees it.
QString oneLine(QString text)
{
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    return text.trimmed();
}

// The name a name comment gives, if the line is one.
std::optional<QString> nameIn(QStringView line)
{
    if (line.startsWith(QChar(0xFEFF)))
        line = line.sliced(1);
    line = line.trimmed();
    if (!line.startsWith(namePrefix))
        return std::nullopt;
    return line.sliced(namePrefix.size()).trimmed().toString();
}

bool isBlank(const QString &line)
{
    return line.trimmed().isEmpty();
}

QString nameLine(const QString &name)
{
    return namePrefix + u' ' + oneLine(name);
}

QString noteLine(const QString &note)
{
    return QStringLiteral("note ") + oneLine(note);
}

QString expectLine(const QString &expected)
{
    return QStringLiteral("expect ") + oneLine(expected);
}

// A name comment only where the name says more than the request.
bool needsName(const QString &name, const QString &request)
{
    return !oneLine(name).isEmpty() && oneLine(name) != request.trimmed();
}

}

namespace RequestScript {

SavedSet emptySet()
{
    // The last line's end: the text ends with a line end.
    return {{heading}, {}, {QString()}};
}

QString write(const SavedSet &set)
{
    QStringList lines = set.head;
    for (const SavedRequest &entry : set.entries)
        lines += entry.lines;
    lines += set.tail;
    // Joined as split: an entry added after a last line that had no line
    // end starts a line of its own all the same.
    return lines.join(u'\n');
}

Reading read(const QString &text)
{
    Reading reading;
    SavedSet &set = reading.set;
    QString name;
    QString note;
    QStringList pending;        // lines since the last entry's end
    bool afterRequest = false;  // an expect line belongs to the request just before it
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const auto fail = [&](const QString &why) {
            reading.error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            reading.set = {};
            return reading;
        };
        const auto startEntry = [&](SavedRequest entry) {
            if (set.entries.isEmpty()) {
                // Comments that a blank line parts from the first entry
                // are the file's own, not that entry's.
                qsizetype blank = pending.size() - 1;
                while (blank >= 0 && !isBlank(pending.at(blank)))
                    --blank;
                if (blank > 0) {
                    set.head = pending.first(blank);
                    pending.remove(0, blank);
                }
            }
            entry.lines = pending;
            entry.lines.append(line);
            pending.clear();
            set.entries.append(std::move(entry));
        };
        // Read as q7265-send reads it, so that the window opens no file the
        // program would take otherwise; only the name comment is the window's.
        const ScriptLine read = readScriptLine(line);
        switch (read.kind) {
        case ScriptLine::Kind::Skip:
            if (const auto given = nameIn(line))
                name = *given;
            pending.append(line);
            break;
        case ScriptLine::Kind::Note:
            note = read.text;
            afterRequest = false;
            pending.append(line);
            break;
        case ScriptLine::Kind::Expect: {
            if (!afterRequest)
                return fail(QStringLiteral("expect with no request just before it"));
            if (!read.expectation)
                return fail(QStringLiteral("expect %1: a captured ${NAME} is not kept by the window's saved requests").arg(read.text));
            SavedRequest &last = set.entries.last();
            last.expected.append(read.expectation->text);
            last.lines += pending;
            last.lines.append(line);
            pending.clear();
            break;
        }
        case ScriptLine::Kind::Pause: {
            SavedRequest pause;
            pause.kind = SavedRequest::Kind::Pause;
            pause.pauseMs = int(read.pause.count());
            startEntry(std::move(pause));
            afterRequest = false;
            break;
        }
        case ScriptLine::Kind::Measure:
            return fail(QStringLiteral("a measured value is not kept by the window's saved requests"));
        case ScriptLine::Kind::Capture:
            return fail(QStringLiteral("\"capture\" is not kept by the window's saved requests"));
        case ScriptLine::Kind::Error:
            return fail(read.text);
        case ScriptLine::Kind::Request: {
            const QString request = read.text.trimmed();
            startEntry({SavedRequest::Kind::Request, name.isEmpty() ? request : name, request, note, {}, 0, {}});
            name.clear();
            note.clear();
            afterRequest = true;
            break;
        }
        }
    }
    if (set.entries.isEmpty() && !pending.isEmpty() && pending.constLast().isEmpty()) {
        // Nothing but comments: they stay before whatever is added.
        pending.removeLast();
        set.head = pending;
        set.tail = {QString()};
    } else {
        set.tail = pending;
    }
    return reading;
}

SavedRequest made(const QString &name, const QString &request, const QString &note, const QStringList &expected)
{
    SavedRequest entry;
    entry.lines.append(QString());
    return edited(entry, name, request, note, expected);
}

SavedRequest edited(const SavedRequest &entry, const QString &name, const QString &request, const QString &note,
                    const QStringList &expected)
{
    SavedRequest out = entry;
    out.kind = SavedRequest::Kind::Request;
    out.request = request.trimmed();
    out.name = needsName(name, out.request) ? oneLine(name) : out.request;
    out.note = oneLine(note);
    out.expected.clear();
    for (const QString &e : expected) {
        if (!oneLine(e).isEmpty())
            out.expected.append(oneLine(e));
    }

    // Where each of the entry's own lines is: the last name comment and
    // note before the request (those are the ones that count), the request,
    // the expect lines after it.
    qsizetype requestAt = -1;
    qsizetype nameAt = -1;
    qsizetype noteAt = -1;
    for (qsizetype i = 0; i < entry.lines.size() && requestAt < 0; ++i) {
        const ScriptLine read = readScriptLine(entry.lines.at(i));
        if (read.kind == ScriptLine::Kind::Request)
            requestAt = i;
        else if (read.kind == ScriptLine::Kind::Note)
            noteAt = i;
        else if (read.kind == ScriptLine::Kind::Skip && nameIn(entry.lines.at(i)))
            nameAt = i;
    }

    QStringList before;
    for (qsizetype i = 0; i < (requestAt < 0 ? entry.lines.size() : requestAt); ++i) {
        if (i == nameAt) {
            if (needsName(name, out.request))
                before.append(nameLine(name));
        } else if (i == noteAt) {
            if (!out.note.isEmpty()) {
                if (nameAt < 0 && needsName(name, out.request))
                    before.append(nameLine(name));
                before.append(noteLine(out.note));
            }
        } else {
            before.append(entry.lines.at(i));
        }
    }
    const bool namePlaced = nameAt >= 0 || (noteAt >= 0 && !out.note.isEmpty());
    if (!namePlaced && needsName(name, out.request))
        before.append(nameLine(name));
    if (noteAt < 0 && !out.note.isEmpty())
        before.append(noteLine(out.note));

    const bool sameRequest = requestAt >= 0 && entry.lines.at(requestAt).trimmed() == out.request;
    before.append(sameRequest ? entry.lines.at(requestAt) : out.request);

    qsizetype expectIndex = 0;
    if (requestAt >= 0) {
        for (qsizetype i = requestAt + 1; i < entry.lines.size(); ++i) {
            const QString &line = entry.lines.at(i);
            if (readScriptLine(line).kind != ScriptLine::Kind::Expect) {
                before.append(line);
                continue;
            }
            if (expectIndex < out.expected.size()) {
                const ScriptLine read = readScriptLine(line);
                const QString &wanted = out.expected.at(expectIndex++);
                before.append(read.expectation->text == wanted ? line : expectLine(wanted));
            }
        }
    }
    for (; expectIndex < out.expected.size(); ++expectIndex)
        before.append(expectLine(out.expected.at(expectIndex)));
    out.lines = before;
    return out;
}

QString checkRequest(const QString &text)
{
    const ScriptLine read = readScriptLine(text);
    switch (read.kind) {
    case ScriptLine::Kind::Request:
        return {};
    case ScriptLine::Kind::Error:
        return read.text;
    case ScriptLine::Kind::Skip:
        return QStringLiteral("the request is empty, and a script has no line for that");
    default:
        return QStringLiteral("a script reads this line as no request");
    }
}

QString checkExpected(const QString &text)
{
    return readExpectation(text).error;
}

bool holdsAll(const QStringList &expected, const ExchangeRecord &record)
{
    // Nothing expected holds, whatever came: the status-00 rule is the
    // judge's for a request that expects nothing.
    return expected.isEmpty() || judge(record, expecting(expected)).verdict != Verdict::Fail;
}

}
