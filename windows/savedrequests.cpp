#include "savedrequests.h"

#include "expectation.h"
#include "scriptline.h"

#include <QStringList>

namespace {

const QString namePrefix = QStringLiteral("# name:");

// Why a script's other expectations (a status, an outcome's kind) are not
// kept: the window's field holds a reply's bytes, and matches them alone.
const QString onlyBytes = QStringLiteral("the window keeps only a reply's bytes here");

// One line of text as a script line: nothing that would end the line or
// start a comment where a reader sees it.
QString oneLine(QString text)
{
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    return text.trimmed();
}

}

namespace RequestScript {

QString write(const QList<SavedRequest> &requests)
{
    QString text = QStringLiteral("# Q7265 saved requests: runs as q7265-send --script FILE\n");
    for (const SavedRequest &saved : requests) {
        text += u'\n' + namePrefix + u' ' + oneLine(saved.name) + u'\n';
        if (!oneLine(saved.note).isEmpty())
            text += QStringLiteral("note ") + oneLine(saved.note) + u'\n';
        text += saved.request + u'\n';
        if (!oneLine(saved.expected).isEmpty())
            text += QStringLiteral("expect ") + oneLine(saved.expected) + u'\n';
    }
    return text;
}

Reading read(const QString &text)
{
    Reading reading;
    QString name;
    QString note;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line(lines.at(i));
        const auto fail = [&](const QString &why) {
            reading.error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            reading.requests.clear();
            return reading;
        };
        // Read as q7265-send reads it, so that the window opens no file the
        // program would take otherwise; only the name comment is the window's.
        const ScriptLine read = readScriptLine(line);
        switch (read.kind) {
        case ScriptLine::Kind::Skip: {
            QStringView comment = line;
            if (i == 0 && comment.startsWith(QChar(0xFEFF)))
                comment = comment.sliced(1);
            comment = comment.trimmed();
            if (comment.startsWith(namePrefix))
                name = comment.sliced(namePrefix.size()).trimmed().toString();
            break;
        }
        case ScriptLine::Kind::Note:
            note = read.text;
            break;
        case ScriptLine::Kind::Expect:
            if (reading.requests.isEmpty())
                return fail(QStringLiteral("expect with no request before it"));
            if (!read.expectation)
                return fail(QStringLiteral("expect %1: a captured ${NAME} is not kept by the window's saved requests").arg(read.text));
            if (read.expectation->form != Expectation::Form::Bytes)
                return fail(QStringLiteral("expect %1: %2").arg(read.expectation->text, onlyBytes));
            reading.requests.last().expected = read.expectation->text;
            break;
        case ScriptLine::Kind::Pause:
            return fail(QStringLiteral("\"pause\" is not kept by the window's saved requests"));
        case ScriptLine::Kind::Measure:
            return fail(QStringLiteral("a measured value is not kept by the window's saved requests"));
        case ScriptLine::Kind::Capture:
            return fail(QStringLiteral("\"capture\" is not kept by the window's saved requests"));
        case ScriptLine::Kind::Error:
            return fail(read.text);
        case ScriptLine::Kind::Request: {
            const QString request = read.text.trimmed();
            reading.requests.append({name.isEmpty() ? request : name, request, note, {}});
            name.clear();
            note.clear();
            break;
        }
        }
    }
    return reading;
}

QString checkExpected(const QString &text)
{
    const ExpectationReading reading = readExpectation(text);
    if (!reading.expectation)
        return reading.error;
    return reading.expectation->form == Expectation::Form::Bytes ? QString() : onlyBytes;
}

bool matches(const QString &expected, const QByteArray &received)
{
    const ExpectationReading reading = readExpectation(expected);
    return reading.expectation && bytesMatch(*reading.expectation, received);
}

}
