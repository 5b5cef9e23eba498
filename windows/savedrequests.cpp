#include "savedrequests.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString namePrefix = QStringLiteral("# name:");

bool isHexOrWildcard(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f') || c == u'X' || c == u'x';
}

// Its first word, when the line starts with a word rather than hex digits.
QString firstWord(QStringView line)
{
    qsizetype end = 0;
    while (end < line.size() && line[end].isLetter())
        ++end;
    const QStringView word = line.first(end);
    if (end < line.size() && !line[end].isSpace())
        return {};
    return word.toString().toLower();
}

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
        QStringView line = QStringView(lines.at(i));
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line = line.sliced(1);
        line = line.trimmed();
        const auto fail = [&](const QString &why) {
            reading.error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            reading.requests.clear();
            return reading;
        };
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'#')) {
            if (line.startsWith(namePrefix))
                name = line.sliced(namePrefix.size()).trimmed().toString();
            continue;
        }
        const QString word = firstWord(line);
        if (word == u"note") {
            note = line.sliced(4).trimmed().toString();
            continue;
        }
        if (word == u"expect") {
            if (reading.requests.isEmpty())
                return fail(QStringLiteral("expect with no request before it"));
            const QString expected = line.sliced(6).trimmed().toString();
            if (const QString why = checkExpected(expected); !why.isEmpty())
                return fail(QStringLiteral("expect %1: the window keeps only a reply's bytes here (%2)").arg(expected, why));
            reading.requests.last().expected = expected;
            continue;
        }
        if (!word.isEmpty() && !std::all_of(word.begin(), word.end(), isHexOrWildcard))
            return fail(QStringLiteral("\"%1\" is not kept by the window's saved requests").arg(word));
        const QString request = line.toString();
        reading.requests.append({name.isEmpty() ? request : name, request, note, {}});
        name.clear();
        note.clear();
    }
    return reading;
}

QString checkExpected(const QString &text)
{
    const auto isHex = [](QChar c) { return isHexOrWildcard(c) && c != u'X' && c != u'x'; };
    const auto isWild = [](QChar c) { return c == u'X' || c == u'x'; };
    qsizetype pairs = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i) == u' ') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size() || text.at(i + 1) == u' ')
            return QStringLiteral("an odd number of digits");
        const QChar high = text.at(i);
        const QChar low = text.at(i + 1);
        if (!(isHex(high) && isHex(low)) && !(isWild(high) && isWild(low)))
            return QStringLiteral("\"%1%2\" at position %3 is neither a byte nor XX").arg(high, low).arg(i + 1);
        ++pairs;
        i += 2;
    }
    return pairs == 0 ? QStringLiteral("no bytes") : QString();
}

bool matches(const QString &expected, const QByteArray &received)
{
    if (!checkExpected(expected).isEmpty())
        return false;
    QString pairs = expected;
    pairs.remove(u' ');
    if (pairs.size() != 2 * received.size())
        return false;
    for (qsizetype i = 0; i < received.size(); ++i) {
        const QStringView pair = QStringView(pairs).sliced(2 * i, 2);
        if (pair.compare(u"XX", Qt::CaseInsensitive) == 0)
            continue;
        bool ok = false;
        if (pair.toUInt(&ok, 16) != quint8(received.at(i)) || !ok)
            return false;
    }
    return true;
}

}
