#include "convert/input/TiffHeader.h"

#include "convert/system/SourceFile.h"

#include <QDataStream>
#include <QFile>

#include <algorithm>

int TiffBitsPerSample(const QString &Path)
{
    QFile file;
    if (!OpenSource(file, Path))
        return 0;
    const QByteArray order = file.read(2);
    if (order != "II" && order != "MM")
        return 0;
    QDataStream in(&file);
    in.setByteOrder(order == "II" ? QDataStream::LittleEndian : QDataStream::BigEndian);
    quint16 version = 0;
    in >> version;
    const bool big = version == 43; // BigTIFF: 64-bit offsets and counts
    if (version != 42 && !big)
        return 0;
    quint64 ifd = 0;
    if (big) {
        quint16 offsetSize = 0, zero = 0;
        in >> offsetSize >> zero >> ifd;
        if (offsetSize != 8)
            return 0;
    } else {
        quint32 offset = 0;
        in >> offset;
        ifd = offset;
    }
    if (!file.seek(qint64(ifd)))
        return 0;
    quint64 count = 0;
    if (big) {
        in >> count;
    } else {
        quint16 shortCount = 0;
        in >> shortCount;
        count = shortCount;
    }
    const qint64 entrySize = big ? 20 : 12;
    const qint64 entries = qint64(ifd) + (big ? 8 : 2);
    for (quint64 i = 0; i < count && i < 4096 && in.status() == QDataStream::Ok; ++i) {
        if (!file.seek(entries + qint64(i) * entrySize))
            return 0;
        quint16 tag = 0, type = 0;
        quint64 values = 0;
        in >> tag >> type;
        if (big) {
            in >> values;
        } else {
            quint32 shortValues = 0;
            in >> shortValues;
            values = shortValues;
        }
        constexpr quint16 bitsPerSample = 258, shortType = 3;
        if (tag != bitsPerSample)
            continue;
        if (type != shortType || values == 0 || values > 64)
            return 0;
        // The values stand in the entry when they fit, else at the offset it holds.
        if (values * 2 > quint64(big ? 8 : 4)) {
            quint64 offset = 0;
            if (big) {
                in >> offset;
            } else {
                quint32 shortOffset = 0;
                in >> shortOffset;
                offset = shortOffset;
            }
            if (!file.seek(qint64(offset)))
                return 0;
        }
        int most = 0;
        for (quint64 k = 0; k < values; ++k) {
            quint16 bits = 0;
            in >> bits;
            most = std::max(most, int(bits));
        }
        return in.status() == QDataStream::Ok ? most : 0;
    }
    // Without the tag a TIFF has one bit per sample.
    return in.status() == QDataStream::Ok ? 1 : 0;
}
