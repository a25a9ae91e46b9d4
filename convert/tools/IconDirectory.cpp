/*
 * Ranks the pictures of an icon file from their headers alone, without decoding any. It checks the
 * 6-byte file header, reads the directory of 16-byte entries in one go, then seeks to each
 * picture's first 26 bytes, whose own size or depth overrides or raises what the entry says.
 * Directory and bitmap fields go through little(), PNG fields through big().
 */
#include "convert/tools/IconDirectory.h"

#include <QByteArray>
#include <QFile>

namespace {

// Callers check the length first: At + Bytes must lie within Data.
quint32 little(const QByteArray &Data, qsizetype At, int Bytes)
{
    quint32 value = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        value = (value << 8) | uchar(Data.at(At + i));
    return value;
}

quint32 big(const QByteArray &Data, qsizetype At)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | uchar(Data.at(At + i));
    return value;
}

} // namespace

int LargestIconEntry(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.read(6);
    if (head.size() < 6 || little(head, 0, 2) != 0 ||
        (little(head, 2, 2) != 1 && little(head, 2, 2) != 2))
        return -1;
    const int count = int(little(head, 4, 2));
    const QByteArray entries = file.read(qint64(count) * 16);
    if (count == 0 || entries.size() < qsizetype(count) * 16)
        return -1;
    int best = -1;
    qint64 bestPixels = -1;
    int bestBits = -1;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = qsizetype(i) * 16;
        // A byte of 0 stands for 256; a PNG inside says its own size, which may be larger.
        qint64 width = uchar(entries.at(at)) ? uchar(entries.at(at)) : 256;
        qint64 height = uchar(entries.at(at + 1)) ? uchar(entries.at(at + 1)) : 256;
        int bits = int(little(entries, at + 6, 2));
        const quint32 offset = little(entries, at + 12, 4);
        // A picture that cannot be reached or is cut short still competes, with its entry's
        // figures.
        if (file.seek(offset)) {
            const QByteArray data = file.read(26);
            if (data.size() >= 26 && data.startsWith("\x89PNG\r\n\x1a\n")) {
                width = big(data, 16);
                height = big(data, 20);
                const int channels[] = {1, 0, 3, 1, 2, 0, 4};
                const int colourType = uchar(data.at(25));
                // Indexed by PNG colour type, 0 marking the undefined ones: type 6 (RGBA) at 8
                // bits a sample gives 8 * 4 = 32.
                bits = colourType < 7 ? uchar(data.at(24)) * channels[colourType] : bits;
            } else if (data.size() >= 16 && little(data, 0, 4) >= 40) {
                // The larger count wins, so an entry that leaves its own at 0 still ranks by its
                // bitmap header.
                bits = std::max(bits, int(little(data, 14, 2)));
            }
        }
        const qint64 pixels = width * height;
        if (pixels > bestPixels || (pixels == bestPixels && bits > bestBits)) {
            best = i;
            bestPixels = pixels;
            bestBits = bits;
        }
    }
    return best;
}
