#include "convert/tools/BitmapTiles.h"

#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QtEndian>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr qint64 FileHeaderSize = 14;
constexpr qint64 InfoHeaderSize = 40; // BITMAPINFOHEADER, which ImageMagick's BMP3 writes
// A MIFF header is a few hundred bytes; one with long comments or properties is still far below.
constexpr qint64 MaxMiffHeader = 1 << 20;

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

// Sample's tiles are all of one size and inside a picture of Width x Height.
bool tilesInside(const PictureSample &Sample, qint64 Width, qint64 Height)
{
    if (Sample.tiles.isEmpty())
        return false;
    for (const QRect &tile : Sample.tiles) {
        if (tile.left() < 0 || tile.top() < 0 || tile.right() >= Width || tile.bottom() >= Height ||
            tile.size() != Sample.tiles.constFirst().size())
            return false;
    }
    return true;
}

// Copies Sample's tiles out of In, whose row Y starts at RowStart(Y), into a picture of the
// sample's size (the tiles where TilePlace puts them) in rows of OutStride bytes, Bytes a pixel:
// its top row first, or last when BottomUp. The file is mapped, not read: the tiles touch only a
// part of each row. Empty when In is too short or cannot be mapped.
template<typename RowStart>
QByteArray copyTiles(QFile &In, const PictureSample &Sample, int Bytes, qint64 OutStride,
                     bool BottomUp, const RowStart &Start)
{
    const qint64 size = In.size();
    const uchar *data = In.map(0, size);
    if (!data)
        return {};
    const auto unmap = qScopeGuard([&] { In.unmap(const_cast<uchar *>(data)); });
    const QSize tileSize = Sample.tiles.constFirst().size();
    const int outHeight = Sample.size.height();
    QByteArray pixels(OutStride * outHeight, '\0');
    const qint64 length = qint64(tileSize.width()) * Bytes;
    for (qsizetype i = 0; i < Sample.tiles.size(); ++i) {
        const QRect &tile = Sample.tiles.at(i);
        const QPoint at = TilePlace(int(i), Sample.across, tileSize);
        if (at.y() + tileSize.height() > outHeight ||
            qint64(at.x() + tileSize.width()) * Bytes > OutStride)
            return {};
        for (int y = 0; y < tileSize.height(); ++y) {
            const qint64 from = Start(tile.top() + y) + qint64(tile.left()) * Bytes;
            if (from < 0 || from + length > size)
                return {};
            const int row = at.y() + y;
            const int outRow = BottomUp ? outHeight - 1 - row : row;
            std::memcpy(pixels.data() + outRow * OutStride + qint64(at.x()) * Bytes, data + from,
                        size_t(length));
        }
    }
    return pixels;
}

// Writes Header, then Pixels, to Out; false, with nothing left there, when it cannot.
bool writeStrip(const QString &Out, const QByteArray &Header, const QByteArray &Pixels)
{
    QFile out(Out);
    auto removeOut = qScopeGuard([&out] { out.remove(); });
    if (!out.open(QIODevice::WriteOnly) || out.write(Header) != Header.size() ||
        out.write(Pixels) != Pixels.size() || !out.flush())
        return false;
    out.close();
    removeOut.dismiss();
    return true;
}

// A MIFF header's key=value pairs in their order; a value in braces may hold spaces. The header
// ends at a colon followed by Ctrl-Z, which *End is set just past. Empty when it does not end.
QList<QPair<QByteArray, QByteArray>> miffHeader(const QByteArray &Data, qsizetype *End)
{
    QList<QPair<QByteArray, QByteArray>> pairs;
    qsizetype at = 0;
    const qsizetype size = Data.size();
    while (at < size) {
        const char c = Data.at(at);
        if (c == ':' && at + 1 < size && Data.at(at + 1) == '\x1a') {
            *End = at + 2;
            return pairs;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
            continue;
        }
        const qsizetype equals = Data.indexOf('=', at);
        if (equals < 0)
            return {};
        const QByteArray key = Data.mid(at, equals - at);
        if (key.contains(' ') || key.contains('\n'))
            return {};
        qsizetype valueEnd;
        if (equals + 1 < size && Data.at(equals + 1) == '{') {
            valueEnd = Data.indexOf('}', equals + 1);
            if (valueEnd < 0)
                return {};
            ++valueEnd;
        } else {
            valueEnd = equals + 1;
            while (valueEnd < size && !std::isspace(static_cast<unsigned char>(Data.at(valueEnd))))
                ++valueEnd;
        }
        pairs.append({key, Data.mid(equals + 1, valueEnd - equals - 1)});
        at = valueEnd;
    }
    return {};
}

} // namespace

bool CutBitmapTiles(const QString &Bitmap, const PictureSample &Sample, const QString &Out)
{
    QFile in(Bitmap);
    if (!in.open(QIODevice::ReadOnly))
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
    if (in.size() < offset + stride * height || !tilesInside(Sample, width, height))
        return false;

    const qint64 outWidth = Sample.size.width();
    const qint64 outStride = rowStride(outWidth, bytes);
    // The strip is written bottom-up, as ImageMagick writes a bitmap.
    const QByteArray pixels = copyTiles(in, Sample, bytes, outStride, true, [&](qint64 Row) {
        return offset + (bottomUp ? height - 1 - Row : Row) * stride;
    });
    if (pixels.isEmpty())
        return false;

    QByteArray outHeader(FileHeaderSize + InfoHeaderSize, '\0');
    outHeader[0] = 'B';
    outHeader[1] = 'M';
    writeLittle<quint32>(outHeader, 2, quint32(outHeader.size() + pixels.size()));
    writeLittle<quint32>(outHeader, 10, quint32(outHeader.size()));
    writeLittle<quint32>(outHeader, 14, quint32(InfoHeaderSize));
    writeLittle<qint32>(outHeader, 18, qint32(outWidth));
    writeLittle<qint32>(outHeader, 22, qint32(Sample.size.height()));
    writeLittle<quint16>(outHeader, 26, 1); // planes
    writeLittle<quint16>(outHeader, 28, quint16(bits));
    writeLittle<quint32>(outHeader, 34, quint32(pixels.size()));
    // The resolution fields, copied, so the strip says what the picture says.
    outHeader.replace(38, 8, header.mid(38, 8));

    return writeStrip(Out, outHeader, pixels);
}

bool CutMiffTiles(const QString &Miff, const PictureSample &Sample, const QString &Out)
{
    QFile in(Miff);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    qsizetype end = 0;
    const auto pairs = miffHeader(in.peek(MaxMiffHeader), &end);
    if (pairs.isEmpty() ||
        pairs.constFirst() != qMakePair(QByteArray("id"), QByteArray("ImageMagick")))
        return false;
    QHash<QByteArray, QByteArray> keys;
    int profiles = 0;
    for (const auto &[key, value] : pairs) {
        keys.insert(key, value);
        profiles += key == "profile";
    }
    // Each profile the header names follows it, as its length (four bytes, most significant
    // first) and its bytes.
    qint64 offset = end;
    for (int i = 0; i < profiles; ++i) {
        uchar length[4];
        if (!in.seek(offset) || in.read(reinterpret_cast<char *>(length), 4) != 4)
            return false;
        offset += 4 + qFromBigEndian<quint32>(length);
    }
    const qint64 width = keys.value("columns").toLongLong();
    const qint64 height = keys.value("rows").toLongLong();
    const int depth = keys.value("depth").toInt();
    const QByteArray colorspace = keys.value("colorspace", "sRGB");
    const QByteArray compression = keys.value("compression", "None");
    // Pixels in full, in whole bytes, of a colour space whose channels are known; anything else
    // is ImageMagick's to read.
    if (keys.value("class") != "DirectClass" ||
        (compression != "None" && compression != "Undefined") || (depth != 8 && depth != 16) ||
        keys.contains("quantum:format") || keys.value("number-meta-channels", "0") != "0" ||
        width <= 0 || height <= 0 ||
        (colorspace != "sRGB" && colorspace != "RGB" && colorspace != "Gray" &&
         colorspace != "CMYK"))
        return false;
    const bool alpha =
        keys.value("matte") == "True" || keys.value("alpha-trait", "Undefined") != "Undefined";
    const int channels = (colorspace == "Gray"   ? 1
                          : colorspace == "CMYK" ? 4
                                                 : 3) +
                         (alpha ? 1 : 0);
    const int bytes = channels * depth / 8;
    if (in.size() < offset + width * height * bytes || !tilesInside(Sample, width, height))
        return false;

    const qint64 outWidth = Sample.size.width();
    const QByteArray pixels = copyTiles(in, Sample, bytes, outWidth * bytes, false,
                                        [&](qint64 Row) { return offset + Row * width * bytes; });
    if (pixels.isEmpty())
        return false;
    // The picture's own header for the strip, at the strip's size, without the profiles.
    QByteArray header;
    for (const auto &[key, value] : pairs) {
        if (key == "profile" || key == "page")
            continue;
        const QByteArray text = key == "columns" ? QByteArray::number(outWidth)
                                : key == "rows"  ? QByteArray::number(Sample.size.height())
                                                 : value;
        header += key + '=' + text + '\n';
    }
    header += "\f\n:\x1a";
    return writeStrip(Out, header, pixels);
}
