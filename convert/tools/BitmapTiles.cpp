#include "convert/tools/BitmapTiles.h"

#include <QFile>
#include <QScopeGuard>
#include <QtEndian>

#include <cstdlib>
#include <cstring>

namespace {

constexpr qint64 FileHeaderSize = 14;
constexpr qint64 InfoHeaderSize = 40; // BITMAPINFOHEADER, which ImageMagick's BMP3 writes

template<typename T> T readLittle(const QByteArray &Data, qsizetype At)
{
    return qFromLittleEndian<T>(Data.constData() + At);
}

template<typename T> void writeLittle(QByteArray &Data, qsizetype At, T Value)
{
    qToLittleEndian<T>(Value, Data.data() + At);
}

// The bytes of a row of Width pixels of Bytes each, padded to four as BMP stores it.
qint64 rowStride(qint64 Width, int Bytes)
{
    return (Width * Bytes + 3) / 4 * 4;
}

} // namespace

bool CutBitmapTiles(const QString &Bitmap, const PictureSample &Sample, const QString &Out)
{
    QFile in(Bitmap);
    if (Sample.tiles.isEmpty() || !in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = in.read(FileHeaderSize + InfoHeaderSize);
    if (header.size() != FileHeaderSize + InfoHeaderSize || !header.startsWith("BM"))
        return false;
    const qint64 offset = readLittle<quint32>(header, 10);
    const qint64 width = readLittle<qint32>(header, 18);
    const qint32 signedHeight = readLittle<qint32>(header, 22);
    const int bits = readLittle<quint16>(header, 28);
    const quint32 compression = readLittle<quint32>(header, 30);
    if (readLittle<quint32>(header, 14) < InfoHeaderSize || offset < header.size() || width <= 0 ||
        signedHeight == 0 || (bits != 24 && bits != 32) || compression != 0)
        return false;
    // Rows run from the bottom up unless the height is negative.
    const bool bottomUp = signedHeight > 0;
    const qint64 height = std::abs(qint64(signedHeight));
    const int bytes = bits / 8;
    const qint64 stride = rowStride(width, bytes);
    if (in.size() < offset + stride * height)
        return false;
    for (const QRect &tile : Sample.tiles) {
        if (tile.left() < 0 || tile.top() < 0 || tile.right() >= width || tile.bottom() >= height ||
            tile.size() != Sample.tiles.constFirst().size())
            return false;
    }

    const int tileWidth = Sample.tiles.constFirst().width();
    const int tileHeight = Sample.tiles.constFirst().height();
    const qint64 outWidth = qint64(tileWidth) * Sample.tiles.size();
    const qint64 outStride = rowStride(outWidth, bytes);
    QByteArray pixels(outStride * tileHeight, '\0');
    QByteArray row(stride, Qt::Uninitialized);
    for (qsizetype i = 0; i < Sample.tiles.size(); ++i) {
        const QRect &tile = Sample.tiles.at(i);
        for (int y = 0; y < tileHeight; ++y) {
            const qint64 sourceRow = bottomUp ? height - 1 - (tile.top() + y) : tile.top() + y;
            if (!in.seek(offset + sourceRow * stride) || in.read(row.data(), stride) != stride)
                return false;
            // The strip is written bottom-up: its top row last.
            char *target =
                pixels.data() + (tileHeight - 1 - y) * outStride + qint64(i) * tileWidth * bytes;
            std::memcpy(target, row.constData() + qint64(tile.left()) * bytes,
                        size_t(tileWidth) * size_t(bytes));
        }
    }

    QByteArray outHeader(FileHeaderSize + InfoHeaderSize, '\0');
    outHeader[0] = 'B';
    outHeader[1] = 'M';
    writeLittle<quint32>(outHeader, 2, quint32(outHeader.size() + pixels.size()));
    writeLittle<quint32>(outHeader, 10, quint32(outHeader.size()));
    writeLittle<quint32>(outHeader, 14, quint32(InfoHeaderSize));
    writeLittle<qint32>(outHeader, 18, qint32(outWidth));
    writeLittle<qint32>(outHeader, 22, qint32(tileHeight));
    writeLittle<quint16>(outHeader, 26, 1); // planes
    writeLittle<quint16>(outHeader, 28, quint16(bits));
    writeLittle<quint32>(outHeader, 34, quint32(pixels.size()));
    // The resolution fields, copied, so the strip says what the picture says.
    outHeader.replace(38, 8, header.mid(38, 8));

    QFile out(Out);
    auto removeOut = qScopeGuard([&out] { out.remove(); });
    if (!out.open(QIODevice::WriteOnly) || out.write(outHeader) != outHeader.size() ||
        out.write(pixels) != pixels.size() || !out.flush())
        return false;
    out.close();
    removeOut.dismiss();
    return true;
}
