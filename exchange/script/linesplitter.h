#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Cuts text into lines as it comes, in pieces of any size: a line ends at
// LF, CR LF or CR, so that text with old or mixed line ends never reads as
// one line, and a CR LF that two pieces split between them is one end.
// Scripts read whole and standard input read as it arrives are cut here
// alike, so a file and the same bytes piped in give the same lines.
class LineSplitter
{
public:
    // A line past `longest` bytes is handed over as its first `kept` bytes,
    // marked, and the rest is dropped as it comes rather than held.
    LineSplitter(qsizetype longest, qsizetype kept);

    // Called once a line, without its line end; the view lasts until the
    // call returns. False stops the cutting.
    using Take = std::function<bool(QByteArrayView line, bool tooLong)>;

    // False when `take` said stop.
    bool add(QByteArrayView piece, const Take &take);
    // The end of the text: a last line without a line end is handed over.
    bool finish(const Take &take);

private:
    bool hand(QByteArrayView line, const Take &take);
    void hold(QByteArrayView part);

    qsizetype m_longest;
    qsizetype m_kept;
    QByteArray m_held;     // the start of a line whose end has not come
    bool m_tooLong = false;
    bool m_afterCr = false;  // the last piece ended at a CR: an LF next is its end's
};
