#include "convert/input/Orientation.h"

#include "convert/input/TiffHeader.h"
#include "convert/system/SourceFile.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>

namespace {

constexpr quint16 orientationTag = 0x0112;

// The orientation in the first directory of the TIFF structure Device holds from its start
// (a TIFF file, or the body of a JPEG's EXIF segment); 1 when it is not there.
int tiffOrientation(QIODevice &Device)
{
    QDataStream in;
    TiffEntry entry;
    if (!FindFirstTiffEntry(Device, in, orientationTag, &entry))
        return 1;
    // A SHORT, its value first in the entry's value field.
    quint16 value = 0;
    in >> value;
    return entry.type == 3 && in.status() == QDataStream::Ok && value >= 1 && value <= 8 ? value
                                                                                         : 1;
}

// The body of a JPEG's EXIF segment (after "Exif\0\0"), found among the segments before the
// picture data; empty when there is none.
QByteArray jpegExif(QIODevice &Device)
{
    if (Device.read(2) != QByteArray("\xFF\xD8", 2))
        return {};
    // Segments up to the start of scan; a phone puts EXIF first, an editor may put JFIF first.
    for (int segments = 0; segments < 64; ++segments) {
        const QByteArray marker = Device.read(4);
        if (marker.size() != 4 || uchar(marker.at(0)) != 0xFF)
            return {};
        const uchar kind = uchar(marker.at(1));
        const int length = (uchar(marker.at(2)) << 8) | uchar(marker.at(3));
        if (kind == 0xDA || kind == 0xD9 || length < 2)
            return {};
        if (kind == 0xE1) {
            const QByteArray body = Device.read(length - 2);
            if (body.startsWith(QByteArray("Exif\0\0", 6)))
                return body.mid(6);
            continue;
        }
        if (!Device.seek(Device.pos() + length - 2))
            return {};
    }
    return {};
}

} // namespace

int ReadExifOrientation(const QString &Path)
{
    QFile file;
    if (!OpenSource(file, Path))
        return 1;
    const QByteArray head = file.peek(4);
    if (head.startsWith("II") || head.startsWith("MM"))
        return tiffOrientation(file);
    QByteArray exif = jpegExif(file);
    if (exif.isEmpty())
        return 1;
    QBuffer buffer(&exif);
    buffer.open(QIODevice::ReadOnly);
    return tiffOrientation(buffer);
}

QSize OrientedSize(QSize Size, int Orientation)
{
    return Orientation >= 5 && Orientation <= 8 ? Size.transposed() : Size;
}
