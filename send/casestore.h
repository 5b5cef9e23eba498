#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <vector>

// The entries of many groups kept in one temporary file until the end, when
// they are read back a group at a time in the order they came. One file
// however many groups: a run on hundreds of ports holds one descriptor for
// it, taken at the start, not one a port. A group's entries gather in a
// small buffer and go to the file as a block, linked to the group's block
// before, so memory stays flat however long the run.
class CaseStore
{
public:
    bool open();
    QString errorString() const { return m_error; }

    // A new group; entries go to it by the index returned.
    int addGroup();
    bool append(int group, const QByteArray &bytes);
    // Every entry of the group, in order, to `write`; false when the file
    // cannot be read back.
    template<typename Write> bool readBack(int group, Write write);

private:
    struct Group {
        qint64 first = -1;  // offset of the first block in the file
        qint64 last = -1;   // offset of the last, whose link is still open
        QByteArray buffer;
    };

    bool flush(Group &group);
    bool readBlock(qint64 offset, qint64 &next, QByteArray &data);

    QTemporaryFile m_file;
    std::vector<Group> m_groups;
    QString m_error;
};

template<typename Write> bool CaseStore::readBack(int index, Write write)
{
    Group &group = m_groups[std::size_t(index)];
    QByteArray data;
    for (qint64 offset = group.first; offset >= 0;) {
        if (!readBlock(offset, offset, data))
            return false;
        if (!write(data))
            return false;
    }
    return group.buffer.isEmpty() || write(group.buffer);
}
