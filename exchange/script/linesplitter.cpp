#include "linesplitter.h"

#include <cstring>

namespace {

// The first LF or CR in [from, to), or `to`. Lines run to 16,380 digits
// and more: memchr goes through them many bytes a step, and most lines
// hold no CR, which the second search then never has to look past the LF.
const char *lineEnd(const char *from, const char *to)
{
    const auto *lf = static_cast<const char *>(std::memchr(from, '\n', std::size_t(to - from)));
    const char *const upTo = lf ? lf : to;
    const auto *cr = static_cast<const char *>(std::memchr(from, '\r', std::size_t(upTo - from)));
    return cr ? cr : upTo;
}

}

LineSplitter::LineSplitter(qsizetype longest, qsizetype kept) : m_longest(longest), m_kept(kept) {}

bool LineSplitter::add(QByteArrayView piece, const Take &take)
{
    const char *at = piece.data();
    const char *const end = at + piece.size();
    if (at < end && m_afterCr && *at == '\n')
        ++at;
    m_afterCr = false;
    while (at < end) {
        const char *const found = lineEnd(at, end);
        if (found == end) {
            hold({at, end - at});
            break;
        }
        if (m_held.isEmpty() && !m_tooLong) {
            // The whole line is in this piece: handed over where it lies.
            if (!hand({at, found - at}, take))
                return false;
        } else {
            hold({at, found - at});
            if (!hand(m_held, take))
                return false;
        }
        at = found + 1;
        if (*found == '\r') {
            if (at == end)
                m_afterCr = true;
            else if (*at == '\n')
                ++at;
        }
    }
    return true;
}

bool LineSplitter::finish(const Take &take)
{
    m_afterCr = false;
    if (m_held.isEmpty() && !m_tooLong)
        return true;
    return hand(m_held, take);
}

bool LineSplitter::hand(QByteArrayView line, const Take &take)
{
    const bool tooLong = m_tooLong || line.size() > m_longest;
    const bool go = take(tooLong ? line.first(std::min(line.size(), m_kept)) : line, tooLong);
    m_held.truncate(0);  // its room kept for the next line
    m_tooLong = false;
    return go;
}

void LineSplitter::hold(QByteArrayView part)
{
    if (m_tooLong)
        return;
    m_held.append(part);
    if (m_held.size() > m_longest) {
        m_held.truncate(m_kept);
        m_tooLong = true;
    }
}
