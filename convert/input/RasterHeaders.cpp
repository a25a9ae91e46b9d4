#include "convert/input/RasterHeaders.h"

#include "convert/output/JxlBoxes.h"

#include <QBuffer>
#include <QSet>

#include <zlib.h>

#include <algorithm>

namespace {

// Reads numbers of one byte order from a buffer that may end anywhere; a read past the end
// fails the reader, never the program.
class Bytes
{
public:
    Bytes(QByteArrayView Data, bool Little)
        : m_data(Data)
        , m_little(Little)
    {}

    bool ok() const { return m_ok; }
    quint64 number(quint64 At, int Size)
    {
        if (At > quint64(m_data.size()) || quint64(m_data.size()) - At < quint64(Size)) {
            m_ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < Size; ++i) {
            const quint64 byte = quint8(m_data[qsizetype(At) + (m_little ? Size - 1 - i : i)]);
            value = (value << 8) | byte;
        }
        return value;
    }

private:
    QByteArrayView m_data;
    bool m_little;
    bool m_ok = true;
};

// Keeps the page that decides, as a document's pages are kept: the first one past the pixel
// limit, else the largest.
void addPage(InputExtent *Extent, qint64 Width, qint64 Height)
{
    const bool tooLarge = !PixelLimitReason(Width, Height).isEmpty();
    const bool wasTooLarge =
        Extent->Frames > 0 && !PixelLimitReason(Extent->Width, Extent->Height).isEmpty();
    if (Extent->Frames == 0 || (tooLarge && !wasTooLarge) ||
        (tooLarge == wasTooLarge && Width * Height > Extent->Width * Extent->Height)) {
        Extent->Width = Width;
        Extent->Height = Height;
    }
    // Clamped, so that the sum of absurd pages stays in range and past every limit.
    Extent->TotalPixels = std::min<qint64>(
        Extent->TotalPixels + std::min<qint64>(Width * Height, qint64(1) << 40), qint64(1) << 50);
    ++Extent->Frames;
}

bool inflatesPast(QByteArrayView Compressed, qint64 Limit)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Compressed.data()));
    stream.avail_in = uInt(std::min<qsizetype>(Compressed.size(), qsizetype(1) << 30));
    char out[1 << 16];
    qint64 total = 0;
    int status = Z_OK;
    while (status == Z_OK && total <= Limit) {
        stream.next_out = reinterpret_cast<Bytef *>(out);
        stream.avail_out = sizeof(out);
        status = inflate(&stream, Z_NO_FLUSH);
        total += qint64(sizeof(out) - stream.avail_out);
        if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_out == sizeof(out)))
            break; // the data ends early: the decoder says so
    }
    inflateEnd(&stream);
    return total > Limit;
}

// Where the compressed part of a zTXt, iTXt or iCCP chunk starts; -1 when it holds none.
qsizetype compressedStart(QByteArrayView Type, QByteArrayView Body)
{
    const qsizetype keyword = Body.indexOf('\0');
    if (keyword < 0)
        return -1;
    if (Type == "zTXt" || Type == "iCCP")
        return keyword + 2; // past the method byte
    if (Type == "iTXt" && keyword + 2 < Body.size() && Body[keyword + 1] == 1) {
        // Past the flag and method bytes, the language and the translated keyword.
        const qsizetype language = Body.indexOf('\0', keyword + 3);
        const qsizetype translated = language < 0 ? -1 : Body.indexOf('\0', language + 1);
        return translated < 0 ? -1 : translated + 1;
    }
    return -1;
}

QString chunkReason(QByteArrayView Type, const QString &What)
{
    return QStringLiteral("PNG chunk too large: %1 %2 (the limit is %3 MiB)")
        .arg(QString::fromLatin1(Type.data(), Type.size()), What)
        .arg(ResourceLimits::MaxPngChunkBytes >> 20);
}

} // namespace

InputExtent TiffExtent(QByteArrayView Data)
{
    if (Data.size() < 8 || (!Data.startsWith("II") && !Data.startsWith("MM")))
        return {};
    Bytes in(Data, Data.startsWith("II"));
    const quint64 version = in.number(2, 2);
    const bool big = version == 43; // BigTIFF: 64-bit offsets and counts
    if (version != 42 && !(big && in.number(4, 2) == 8))
        return {};
    const int offsetSize = big ? 8 : 4;
    const int countSize = big ? 8 : 2;
    const quint64 entrySize = big ? 20 : 12;
    quint64 ifd = in.number(big ? 8 : 4, offsetSize);
    InputExtent extent;
    QSet<quint64> seen;
    while (ifd != 0 && in.ok() && !seen.contains(ifd)) {
        if (extent.Frames >= ResourceLimits::MaxFrames) {
            extent.Frames = -1; // more than the limit: counted no further
            break;
        }
        seen.insert(ifd);
        const quint64 count = in.number(ifd, countSize);
        // Entries past the end of the file are damage, found by the decoder.
        const quint64 entries = ifd + quint64(countSize);
        if (!in.ok() || count > (quint64(Data.size()) - entries) / entrySize)
            break;
        qint64 width = 0, height = 0;
        for (quint64 i = 0; i < count; ++i) {
            const quint64 at = entries + i * entrySize;
            const quint64 tag = in.number(at, 2);
            if (tag != 256 && tag != 257)
                continue;
            // SHORT, LONG or LONG8, standing in the entry.
            const quint64 type = in.number(at + 2, 2);
            const int size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
            if (size == 0)
                continue;
            const qint64 value =
                qint64(std::min<quint64>(in.number(at + 4 + offsetSize, size), quint64(1) << 40));
            (tag == 256 ? width : height) = value;
        }
        if (!in.ok() || width <= 0 || height <= 0)
            break;
        addPage(&extent, width, height);
        ifd = in.number(entries + count * entrySize, offsetSize);
    }
    extent.Known = extent.Frames != 0;
    if (!extent.Known)
        return {};
    return extent;
}

InputExtent JxlExtent(QByteArrayView Data)
{
    QByteArray bytes = QByteArray::fromRawData(Data.data(), Data.size());
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    const QSize size = ReadJxlHeader(buffer).Size;
    if (size.isEmpty())
        return {};
    return InputExtent{true, size.width(), size.height(), 1};
}

qint64 PngFrames(QByteArrayView Data)
{
    Bytes in(Data, false);
    quint64 at = 8;
    // The animation control chunk stands before the first picture data.
    while (at + 12 <= quint64(Data.size())) {
        const quint64 length = in.number(at, 4);
        const QByteArrayView type = Data.sliced(qsizetype(at + 4), 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "acTL" && length >= 8)
            return std::max<qint64>(qint64(in.number(at + 8, 4)), 1);
        if (length > quint64(Data.size()))
            break;
        at += 12 + length;
    }
    return 1;
}

QString PngChunkRefusal(QByteArrayView Data)
{
    const qint64 limit = ResourceLimits::MaxPngChunkBytes;
    Bytes in(Data, false);
    quint64 at = 8;
    while (at + 8 <= quint64(Data.size())) {
        const quint64 length = in.number(at, 4);
        const QByteArrayView type = Data.sliced(qsizetype(at + 4), 4);
        if (type == "IEND")
            break;
        // Picture data is bounded by the pixel limit; chunks of a lower-case first letter are
        // the ancillary ones a decoder may hold whole.
        const bool ancillary = (quint8(type[0]) & 0x20) != 0;
        if (ancillary && qint64(length) > limit)
            return chunkReason(type, QStringLiteral("of %1 bytes").arg(length));
        const quint64 body = at + 8;
        if (ancillary && length <= quint64(Data.size()) - body) {
            const QByteArrayView data = Data.sliced(qsizetype(body), qsizetype(length));
            const qsizetype start = compressedStart(type, data);
            if (start >= 0 && start <= data.size() && inflatesPast(data.sliced(start), limit))
                return chunkReason(type,
                                   QStringLiteral("inflates to more than %1 MiB").arg(limit >> 20));
        }
        at = body + length + 4;
    }
    return {};
}
