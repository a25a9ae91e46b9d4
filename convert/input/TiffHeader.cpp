/*
 * Walks the first directory of a TIFF or BigTIFF file for one tag and, on top of that, works out
 * the bit depth of its first image. FindFirstTiffEntry stops right after the entry's type and
 * count, so TiffBitsPerSample goes on reading from the same stream, which keeps the byte order and
 * the position. The caller's device must therefore stay open and unmoved between the two steps.
 */
#include "convert/input/TiffHeader.h"

#include "convert/system/SourceFile.h"

#include <QDataStream>
#include <QFile>

#include <algorithm>

bool FindFirstTiffEntry(QIODevice &Device, QDataStream &In, quint16 Tag, TiffEntry *Entry,
                        bool *Found)
{
    if (Found)
        *Found = false;
    const QByteArray order = Device.read(2);
    if (order != "II" && order != "MM")
        return false;
    // The byte order must be set before the version is read: 42 read the wrong way round is 10752,
    // and the file would be turned away.
    In.setDevice(&Device);
    In.setByteOrder(order == "II" ? QDataStream::LittleEndian : QDataStream::BigEndian);
    quint16 version = 0;
    In >> version;
    const bool big = version == 43; // BigTIFF: 64-bit offsets and counts
    if (version != 42 && !big)
        return false;
    quint64 ifd = 0;
    if (big) {
        quint16 offsetSize = 0, zero = 0;
        In >> offsetSize >> zero >> ifd;
        if (offsetSize != 8)
            return false;
    } else {
        quint32 offset = 0;
        In >> offset;
        ifd = offset;
    }
    if (!Device.seek(qint64(ifd)))
        return false;
    quint64 count = 0;
    if (big) {
        In >> count;
    } else {
        quint16 shortCount = 0;
        In >> shortCount;
        count = shortCount;
    }
    // An entry is tag, type, count and value field: 2+2+4+4 bytes, or 2+2+8+8 in BigTIFF. With a
    // classic directory at 8, the entries start at 10 and the third stands at 34.
    const qint64 entrySize = big ? 20 : 12;
    const qint64 entries = qint64(ifd) + (big ? 8 : 2);
    for (quint64 i = 0; i < count && i < 4096 && In.status() == QDataStream::Ok; ++i) {
        // Seeks for every entry because the value field of a passed-over entry is left unread.
        if (!Device.seek(entries + qint64(i) * entrySize))
            return false;
        quint16 tag = 0, type = 0;
        quint64 values = 0;
        In >> tag >> type;
        if (big) {
            In >> values;
        } else {
            quint32 shortValues = 0;
            In >> shortValues;
            values = shortValues;
        }
        if (tag != Tag)
            continue;
        *Entry = {type, values, big};
        // An entry cut short returns false with *Found still false, so it counts as no TIFF.
        return In.status() == QDataStream::Ok;
    }
    if (Found)
        *Found = In.status() == QDataStream::Ok;
    return false;
}

int TiffBitsPerSample(const QString &Path)
{
    QFile file;
    if (!OpenSource(file, Path))
        return 0;
    constexpr quint16 bitsPerSample = 258, shortType = 3;
    QDataStream in;
    TiffEntry entry;
    bool tiff = false;
    if (!FindFirstTiffEntry(file, in, bitsPerSample, &entry, &tiff))
        // Without the tag a TIFF has one bit per sample.
        return tiff ? 1 : 0;
    if (entry.type != shortType || entry.values == 0 || entry.values > 64)
        return 0;
    // The values stand in the entry when they fit, else at the offset it holds.
    if (entry.values * 2 > quint64(entry.big ? 8 : 4)) {
        // Three SHORTs take 6 bytes: too many for the classic 4-byte field, but they fit BigTIFF's
        // 8.
        quint64 offset = 0;
        if (entry.big) {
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
    for (quint64 k = 0; k < entry.values; ++k) {
        quint16 bits = 0;
        in >> bits;
        most = std::max(most, int(bits));
    }
    // A read past the end gives 0, not the largest of the values read so far.
    return in.status() == QDataStream::Ok ? most : 0;
}
