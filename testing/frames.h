#pragma once

#include <QByteArray>
#include <QString>

// Frames as a test writes them, with their LRC worked out here rather than
// by the code under test.
namespace TestFrames {

// `bytes` with the two LRC bytes after them: X, the exclusive-or of every
// byte, then X ^ FF.
inline QByteArray withLrc(QByteArray bytes)
{
    quint8 x = 0;
    for (const char b : bytes)
        x ^= quint8(b);
    bytes.append(char(x));
    bytes.append(char(x ^ 0xFF));
    return bytes;
}

// The frame a request (hex, without start byte and LRC) goes out as.
inline QByteArray ofRequest(const QString &requestHex)
{
    return withLrc(QByteArray(1, '\x01') + QByteArray::fromHex(requestHex.toLatin1()));
}

// 01, the length of the whole frame (low byte first), `body`, the LRC.
inline QByteArray aroundBody(const QByteArray &body)
{
    const int length = int(body.size()) + 5;
    QByteArray frame;
    frame.append(char(0x01)).append(char(length & 0xFF)).append(char(length >> 8)).append(body);
    return withLrc(frame);
}

// A request (hex, without start byte and LRC) whose data holds every byte
// value, 0xFF (telnet's escape) among them; a reader that echoes the data
// sends every value back.
inline QString everyByteRequest()
{
    QByteArray body = QByteArray::fromHex("030140");
    for (int value = 0; value < 256; ++value)
        body.append(char(value));
    const int length = int(body.size()) + 5;
    return QString::fromLatin1((QByteArray(1, char(length & 0xFF)) + char(length >> 8) + body).toHex().toUpper());
}

}
