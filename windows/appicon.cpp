/*
 * Builds an application icon whose pixmaps come from PNG resources, loaded one by one as they are
 * asked for. A request goes from `paint` or `pixmap` to `sideFor`, which picks a file, then to
 * `file`, which reads it or finds it in the hash. The result is scaled when the file's size is not
 * the size to draw.
 */
#include "appicon.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>

namespace {

// Kept in ascending order: `sideFor` takes the first side that is large enough and falls back on
// the last.
constexpr std::array sides{16, 32, 48, 64, 128, 256};

class SizedFilesIconEngine final : public QIconEngine
{
public:
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QPixmap &nearest = file(sideFor(size));
        const QSize drawn = actualSize(size, mode, state);
        if (nearest.size() == drawn || nearest.isNull())
            return nearest;
        return nearest.scaled(drawn, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Square, and no larger than the shorter side asked for or the largest file: 20 by 40
        // picks the 48 file and gives 20 by 20, while 300 by 300 gives 256.
        const int side = std::min(sideFor(size), std::min(size.width(), size.height()));
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : sides)
            sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine *clone() const override { return new SizedFilesIconEngine(*this); }

private:
    // The smallest file at least as large as asked, else the largest: drawn
    // smaller it stays sharp.
    static int sideFor(const QSize &size)
    {
        const int wanted = std::max(size.width(), size.height());
        for (const int side : sides) {
            if (side >= wanted)
                return side;
        }
        return sides.back();
    }

    // The reference points into the hash, so it holds only until the next insertion. A file that
    // fails to load is kept as a null pixmap and not tried again.
    const QPixmap &file(int side)
    {
        auto found = m_files.find(side);
        if (found == m_files.end())
            found = m_files.insert(side, QPixmap(QStringLiteral(":/q7265/icon-%1.png").arg(side), "png"));
        return *found;
    }

    QHash<int, QPixmap> m_files;
};

} // namespace

QIcon applicationIcon()
{
    return QIcon(new SizedFilesIconEngine);
}
