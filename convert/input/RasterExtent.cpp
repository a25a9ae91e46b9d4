#include "convert/input/RasterExtent.h"

#include "convert/system/Runner.h"
#include "convert/system/SourceFile.h"
#include "convert/input/InputLimits.h"
#include "convert/input/RasterHeaders.h"

#include <QFile>

#include <algorithm>

namespace {

quint16 little16(QByteArrayView Data, qsizetype At)
{
    return quint16(quint8(Data[At]) | (quint8(Data[At + 1]) << 8));
}

quint32 little24(QByteArrayView Data, qsizetype At)
{
    return little16(Data, At) | (quint32(quint8(Data[At + 2])) << 16);
}

quint32 little32(QByteArrayView Data, qsizetype At)
{
    return little16(Data, At) | (quint32(little16(Data, At + 2)) << 16);
}

quint32 big16(QByteArrayView Data, qsizetype At)
{
    return (quint32(quint8(Data[At])) << 8) | quint8(Data[At + 1]);
}

quint32 big32(QByteArrayView Data, qsizetype At)
{
    return (big16(Data, At) << 16) | big16(Data, At + 2);
}

InputExtent known(qint64 Width, qint64 Height, qint64 Frames = 1)
{
    return InputExtent{true, Width, Height, Frames};
}

// Steps over a chain of data sub-blocks (length byte, data, ..., zero); the position after it, or
// -1 when the file ends first.
qsizetype skipSubBlocks(QByteArrayView Data, qsizetype At)
{
    while (At < Data.size()) {
        const quint8 length = quint8(Data[At]);
        ++At;
        if (length == 0)
            return At;
        At += length;
    }
    return -1;
}

qsizetype colourTableSize(quint8 Packed)
{
    return (Packed & 0x80) ? 3 * (qsizetype(1) << ((Packed & 7) + 1)) : 0;
}

InputExtent gifExtent(QByteArrayView Data)
{
    InputExtent extent = known(little16(Data, 6), little16(Data, 8), 0);
    qsizetype at = 13 + colourTableSize(quint8(Data[10]));
    // A cut file counts the frames up to the cut: that is what a decoder gets too.
    while (at >= 0 && at < Data.size()) {
        const quint8 block = quint8(Data[at]);
        if (block == 0x2C) {
            if (at + 10 > Data.size())
                break;
            const qint64 right = qint64(little16(Data, at + 1)) + little16(Data, at + 5);
            const qint64 bottom = qint64(little16(Data, at + 3)) + little16(Data, at + 7);
            // A frame placed past the canvas makes the decoded frame larger.
            extent.Width = std::max(extent.Width, right);
            extent.Height = std::max(extent.Height, bottom);
            ++extent.Frames;
            at += 10 + colourTableSize(quint8(Data[at + 9]));
            at = skipSubBlocks(Data, at + 1); // past the code size, then the picture's data
        } else if (block == 0x21) {
            at = skipSubBlocks(Data, at + 2);
        } else {
            break; // the trailer, or damage
        }
    }
    return extent;
}

InputExtent webpExtent(QByteArrayView Data)
{
    InputExtent extent;
    qint64 frames = 0;
    qsizetype at = 12;
    while (at + 8 <= Data.size()) {
        const QByteArrayView tag = Data.sliced(at, 4);
        const qint64 size = little32(Data, at + 4);
        const qsizetype body = at + 8;
        if (tag == "VP8X" && body + 10 <= Data.size()) {
            extent = known(qint64(little24(Data, body + 4)) + 1,
                           qint64(little24(Data, body + 7)) + 1, 1);
        } else if (tag == "VP8 " && !extent.Known && body + 10 <= Data.size()) {
            extent = known(little16(Data, body + 6) & 0x3fff, little16(Data, body + 8) & 0x3fff);
        } else if (tag == "VP8L" && !extent.Known && body + 5 <= Data.size()) {
            const quint32 bits = little32(Data, body + 1);
            extent = known((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
        } else if (tag == "ANMF") {
            ++frames;
        }
        at = body + size + (size & 1);
    }
    if (extent.Known && frames > 0)
        extent.Frames = frames;
    return extent;
}

InputExtent pngExtent(QByteArrayView Data)
{
    if (Data.size() < 24 || Data.sliced(12, 4) != "IHDR")
        return {};
    return known(big32(Data, 16), big32(Data, 20));
}

InputExtent jpegExtent(QByteArrayView Data)
{
    InputExtent extent;
    qsizetype at = 2;
    while (at + 4 <= Data.size()) {
        // Past the frame's header, what the walk cannot follow is left to the decoder.
        if (quint8(Data[at]) != 0xFF)
            return extent;
        const quint8 marker = quint8(Data[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const qsizetype length = big16(Data, at + 2);
        // Start of frame: every SOFn but the DHT, JPG and DAC markers that share the range.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > Data.size())
                return {};
            extent = known(big16(Data, at + 7), big16(Data, at + 5));
        }
        // The start of scan: picture data follows its header. A file that ends there holds no
        // picture at all, yet a decoder would make the whole declared picture of grey first.
        if (marker == 0xDA && extent.Known) {
            if (at + 2 + length >= Data.size())
                extent.Refused = QStringLiteral("JPEG has no picture data: the file ends after its "
                                                "header");
            return extent;
        }
        at += 2 + length;
    }
    return extent;
}

InputExtent bmpExtent(QByteArrayView Data)
{
    if (Data.size() < 26)
        return {};
    const qint32 width = qint32(little32(Data, 18));
    const qint32 height = qint32(little32(Data, 22));
    // A negative height only says the rows run top down.
    return known(std::abs(qint64(width)), std::abs(qint64(height)));
}

} // namespace

InputExtent ReadRasterExtentData(QByteArrayView Data)
{
    if (Data.size() >= 13 && (Data.startsWith("GIF87a") || Data.startsWith("GIF89a")))
        return gifExtent(Data);
    if (Data.size() >= 16 && Data.startsWith("RIFF") && Data.sliced(8, 4) == "WEBP")
        return webpExtent(Data);
    if (Data.startsWith("\x89PNG\r\n\x1a\n")) {
        InputExtent extent = pngExtent(Data);
        if (extent.Known) {
            extent.Frames = PngFrames(Data);
            extent.Refused = PngChunkRefusal(Data);
        }
        return extent;
    }
    if (Data.startsWith("II*\0") || Data.startsWith("MM\0*") || Data.startsWith("II+\0") ||
        Data.startsWith("MM\0+"))
        return TiffExtent(Data);
    if (Data.startsWith("\xff\x0a") || Data.startsWith(QByteArrayView("\0\0\0\x0cJXL ", 8)))
        return JxlExtent(Data);
    if (Data.startsWith("\xff\xd8\xff"))
        return jpegExtent(Data);
    if (Data.startsWith("BM"))
        return bmpExtent(Data);
    return {};
}

InputExtent ReadRasterExtent(const QString &Path)
{
    QFile file;
    if (!OpenSource(file, Path))
        return {};
    // Mapped, a walk over the frames touches only the pages of the block headers.
    if (file.size() > 0) {
        if (const uchar *data = file.map(0, file.size())) {
            const InputExtent extent = ReadRasterExtentData(
                QByteArrayView(reinterpret_cast<const char *>(data), file.size()));
            file.unmap(const_cast<uchar *>(data));
            return extent;
        }
    }
    constexpr qint64 headerBytes = 1 << 16;
    return ReadRasterExtentData(file.read(headerBytes));
}

InputExtent ReadExtentWithTool(const QString &MagickPath, const QString &Path,
                               const std::atomic_bool *Stop)
{
    // One line per frame; the literal-name setting keeps a '%' or '[' in the name from changing
    // what is read.
    const ToolRun run = RunTool(MagickPath,
                                {QStringLiteral("-define"), QStringLiteral("filename:literal=true"),
                                 QStringLiteral("-ping"), Path, QStringLiteral("-format"),
                                 QStringLiteral("%W %H\\n"), QStringLiteral("info:")},
                                ToolRunOptions{Stop, {}, ToolTimeBaseMs});
    if (!run.succeeded())
        return {};
    InputExtent extent;
    for (const QString &line : run.Output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList values = line.split(QLatin1Char(' '));
        bool okWidth = false, okHeight = false;
        const qint64 width = values.value(0).toLongLong(&okWidth);
        const qint64 height = values.value(1).toLongLong(&okHeight);
        if (values.size() != 2 || !okWidth || !okHeight)
            continue;
        extent.Known = true;
        extent.Width = std::max(extent.Width, width);
        extent.Height = std::max(extent.Height, height);
        ++extent.Frames;
    }
    return extent;
}
