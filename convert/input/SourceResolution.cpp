/*
 * Tells whether a JPEG, PNG or TIFF states a resolution in its own header. The type name given by
 * the caller picks the test, and each test reads the newly opened file from its start, so none
 * depends on another. A type outside the three, or a file that does not open, gives false.
 */
#include "convert/input/SourceResolution.h"

#include "convert/input/TiffHeader.h"
#include "convert/system/SourceFile.h"

#include <QDataStream>
#include <QFile>

namespace {

quint16 bigEndian16(const QByteArray &Data, qsizetype At)
{
    return quint16((uchar(Data.at(At)) << 8) | uchar(Data.at(At + 1)));
}

// A JFIF APP0 segment first, with units 1 (per inch) or 2 (per centimetre) and densities set.
bool jpegStates(const QByteArray &Head)
{
    // The 18 bytes end with the second density at 16 and 17, so the reads below stay inside Head.
    // The explicit lengths keep the zero byte after JFIF in the comparison.
    if (Head.size() < 18 || !Head.startsWith(QByteArray("\xFF\xD8\xFF\xE0", 4)) ||
        Head.mid(6, 5) != QByteArray("JFIF\0", 5))
        return false;
    const int units = uchar(Head.at(13));
    return (units == 1 || units == 2) && bigEndian16(Head, 14) > 0 && bigEndian16(Head, 16) > 0;
}

// A pHYs chunk in pixels per metre before the picture data.
bool pngStates(QFile &File)
{
    if (File.read(8) != QByteArray("\x89PNG\r\n\x1A\n", 8))
        return false;
    // The bound ends the walk on a file that strings together endless small chunks.
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray header = File.read(8);
        if (header.size() != 8)
            return false;
        const quint32 length = quint32(bigEndian16(header, 0)) << 16 | bigEndian16(header, 2);
        const QByteArray type = header.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            return false;
        if (type == "pHYs") {
            const QByteArray body = File.read(9);
            return length == 9 && body.size() == 9 && body.at(8) == 1;
        }
        // Steps over the chunk's data and its 4-byte CRC: after the header of a 13-byte IHDR the
        // position is 16, and the next chunk starts at 33.
        if (!File.seek(File.pos() + qint64(length) + 4))
            return false;
    }
    return false;
}

} // namespace

bool SourceStatesResolution(const QString &Path, const QString &InputType)
{
    QFile file;
    if (!OpenSource(file, Path))
        return false;
    if (InputType == QLatin1String("JPG"))
        return jpegStates(file.read(18));
    if (InputType == QLatin1String("PNG"))
        return pngStates(file);
    if (InputType == QLatin1String("TIFF")) {
        constexpr quint16 xResolution = 282;
        QDataStream in;
        TiffEntry entry;
        return FindFirstTiffEntry(file, in, xResolution, &entry);
    }
    return false;
}
