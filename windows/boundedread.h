#pragma once

#include <QByteArray>
#include <QString>

// A small file of the window's own (saved requests, the history) read so
// that a path that is no such file cannot hold the window up: a FIFO, a
// device such as /dev/zero or a file grown huge is answered at once.
struct BoundedRead {
    enum class Result { Read, Missing, Refused };

    Result result = Result::Missing;
    QByteArray bytes;
    QString error;  // Refused: why, in words for the operator
    bool cut = false;  // Read with `firstPart`: the file went on past `limit`

    bool operator==(const BoundedRead &) const = default;
};

enum class BeyondLimit {
    Refuse,     // a file larger than the limit is not read at all
    FirstPart,  // its first `limit` bytes are read
};

BoundedRead readBounded(const QString &path, qint64 limit, BeyondLimit beyond = BeyondLimit::Refuse);
