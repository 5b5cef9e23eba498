/*
 * Keeps the bytes of many groups in one temporary file, each group as a chain of blocks. open()
 * comes first; append() then collects a group's bytes in memory and flush() writes them as a block
 * at the file's end. Blocks of different groups lie mixed, so readBlock() hands back the offset of
 * the group's next one.
 */
#include "casestore.h"

#include <QDir>

namespace {

constexpr qsizetype blockSize = 4096;
// A block: the offset of the group's next block (-1 for none), the length
// of the data, the data.
constexpr qint64 headerSize = 2 * sizeof(qint64);

}

bool CaseStore::open()
{
    m_file.setFileTemplate(QDir::temp().filePath(QStringLiteral("q7265-cases-XXXXXX")));
    if (!m_file.open()) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

int CaseStore::addGroup()
{
    m_groups.emplace_back();
    return int(m_groups.size() - 1);
}

bool CaseStore::append(int index, const QByteArray &bytes)
{
    Group &group = m_groups[std::size_t(index)];
    group.buffer += bytes;
    // False only when a full buffer could not be written.
    return group.buffer.size() < blockSize || flush(group);
}

bool CaseStore::flush(Group &group)
{
    const qint64 at = m_file.size();
    const qint64 header[2] = {-1, qint64(group.buffer.size())};
    bool ok = m_file.seek(at) && m_file.write(reinterpret_cast<const char *>(header), headerSize) == headerSize
        && m_file.write(group.buffer) == group.buffer.size();
    // The link is the first field of a header, so writing at the previous block's offset replaces
    // its -1.
    if (ok && group.last >= 0)
        ok = m_file.seek(group.last) && m_file.write(reinterpret_cast<const char *>(&at), sizeof at) == sizeof at;
    if (!ok) {
        m_error = m_file.errorString();
        return false;
    }
    // The group changes only once both writes have succeeded.
    if (group.first < 0)
        group.first = at;
    group.last = at;
    group.buffer.clear();
    return true;
}

bool CaseStore::readBlock(qint64 offset, qint64 &next, QByteArray &data)
{
    qint64 header[2] = {};
    if (!m_file.seek(offset) || m_file.read(reinterpret_cast<char *>(header), headerSize) != headerSize) {
        m_error = m_file.errorString();
        return false;
    }
    data = m_file.read(header[1]);
    if (data.size() != header[1]) {
        m_error = m_file.errorString();
        return false;
    }
    next = header[0];
    return true;
}
