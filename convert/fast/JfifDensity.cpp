/*
 * Patches the density in a copy of the whole JPEG held in memory, then writes that copy back over
 * the same file.
 */
#include "convert/fast/JfifDensity.h"

#include <QFile>

#include <algorithm>

bool StateJfifDensity(const QString &Jpeg, int Dpi)
{
    QFile file(Jpeg);
    if (Dpi <= 0 || !file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    if (!data.startsWith(QByteArray("\xFF\xD8", 2)))
        return false;
    // The header's fields hold 16 bits, high byte first: 300 is stored as 0x01 0x2C.
    const quint16 density = quint16(std::min(Dpi, 65535));
    const char high = char(density >> 8);
    const char low = char(density & 0xff);
    // APP0 "JFIF\0" first after the start: version, unit, X and Y density, no thumbnail.
    if (data.mid(2, 2) == QByteArray("\xFF\xE0", 2) && data.mid(6, 5) == QByteArray("JFIF\0", 5) &&
        data.size() >= 18) {
        data[13] = 1; // dots per inch
        data[14] = high;
        data[15] = low;
        data[16] = high;
        data[17] = low;
    } else {
        // The length 0x0010 leaves out the two marker bytes: 18 bytes are inserted in all.
        QByteArray app0("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01", 12);
        app0.append(high).append(low).append(high).append(low).append('\0').append('\0');
        data.insert(2, app0);
    }
    // Reading left the position at the end, so without the seek the copy would be appended.
    return file.seek(0) && file.write(data) == data.size() && file.resize(data.size()) &&
           file.flush();
}
