#include "convert/tools/JxlArguments.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <utility>

double JxlDistance(int Quality)
{
    const double q = std::clamp(Quality, 0, 100);
    if (q >= 100)
        return 0.0;
    if (q >= 30)
        return 0.1 + (100 - q) * 0.09;
    return 53.0 / 3000.0 * q * q - 23.0 / 20.0 * q + 25.0;
}

bool RecompressesJpeg(const QString &InputType, int Quality, bool Resized)
{
    return Quality >= 100 && !Resized &&
           (InputType == QLatin1String("JPG") || InputType == QLatin1String("JPEG"));
}

QStringList JxlArguments(int Quality, bool JpegInput, const QString &Input, const QString &Output)
{
    QStringList args{Input, Output};
    if (JpegInput && Quality >= 100)
        return args << QStringLiteral("--lossless_jpeg=1");
    args << QStringLiteral("-d") << QString::number(JxlDistance(Quality), 'g', 4);
    if (JpegInput)
        args << QStringLiteral("--lossless_jpeg=0");
    return args;
}

namespace {

// The codestream's bits in the order they are stored: least significant bit of each byte first.
class HeaderBits
{
public:
    explicit HeaderBits(const QByteArray &Data)
        : m_data(Data)
    {}

    bool ok() const { return m_ok; }

    quint32 bits(int Count)
    {
        quint32 value = 0;
        for (int i = 0; i < Count; ++i) {
            const qsizetype byte = m_pos >> 3;
            if (byte >= m_data.size()) {
                m_ok = false;
                return 0;
            }
            value |= quint32((quint8(m_data[byte]) >> (m_pos & 7)) & 1) << i;
            ++m_pos;
        }
        return value;
    }

    bool flag() { return bits(1) != 0; }

    // A U32 field: two bits choose one of four distributions, each a constant when Bits is 0 or
    // Bits more bits added to Offset.
    quint32 u32(std::array<std::pair<int, quint32>, 4> Choices)
    {
        const auto [count, offset] = Choices[bits(2)];
        return offset + (count ? bits(count) : 0);
    }

    // A size header (the image's or its intrinsic size).
    void size()
    {
        const bool small = flag();
        if (small)
            bits(5);
        else
            u32({{{9, 1}, {13, 1}, {18, 1}, {30, 1}}});
        if (bits(3) == 0) {
            if (small)
                bits(5);
            else
                u32({{{9, 1}, {13, 1}, {18, 1}, {30, 1}}});
        }
    }

    void previewSize()
    {
        const bool div8 = flag();
        const auto one = [&] {
            if (div8)
                u32({{{0, 16}, {0, 32}, {5, 1}, {9, 33}}});
            else
                u32({{{6, 1}, {8, 65}, {10, 321}, {12, 1345}}});
        };
        one();
        if (bits(3) == 0)
            one();
    }

    // A bit depth: bits a sample, float or not.
    int depth(bool *Float)
    {
        *Float = flag();
        if (!*Float)
            return int(u32({{{0, 8}, {0, 10}, {0, 12}, {6, 1}}}));
        const int count = int(u32({{{0, 32}, {0, 16}, {0, 24}, {6, 1}}}));
        bits(4);
        return count;
    }

private:
    QByteArray m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

// The first bytes of the codestream, enough for its headers: the file itself when bare, else
// its first "jxlc" or "jxlp" box's contents.
QByteArray codestreamHead(const QString &Path)
{
    constexpr qint64 kHead = 4096;
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray start = file.read(12);
    if (start.startsWith("\xff\x0a"))
        return start + file.read(kHead);
    if (start != QByteArray("\0\0\0\x0cJXL \x0d\x0a\x87\x0a", 12))
        return {};
    qint64 at = 12;
    for (int boxes = 0; boxes < 64; ++boxes) {
        if (!file.seek(at))
            return {};
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            return {};
        quint64 size = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.mid(4, 4);
        qint64 skip = 8;
        if (size == 1) {
            if (header.size() < 16)
                return {};
            size = qFromBigEndian<quint64>(header.constData() + 8);
            skip = 16;
        }
        if (type == "jxlc" || type == "jxlp") {
            // A partial codestream's box starts with its index.
            if (!file.seek(at + skip + (type == "jxlp" ? 4 : 0)))
                return {};
            return file.read(kHead);
        }
        if (size == 0 || size < quint64(skip))
            return {};
        at += qint64(size);
    }
    return {};
}

} // namespace

JxlDepth ReadJxlDepth(const QString &Path)
{
    const QByteArray head = codestreamHead(Path);
    if (!head.startsWith("\xff\x0a"))
        return {};
    HeaderBits in(head.mid(2));
    in.size();
    JxlDepth depth;
    if (in.flag()) { // all default: 8-bit colour, no extra channels
        depth.Valid = in.ok();
        depth.Colour = 8;
        return depth;
    }
    if (in.flag()) { // extra fields
        in.bits(3);  // orientation
        if (in.flag())
            in.size();
        if (in.flag())
            in.previewSize();
        if (in.flag()) { // animation
            in.u32({{{0, 100}, {0, 1000}, {10, 1}, {30, 1}}});
            in.u32({{{0, 1}, {0, 1001}, {8, 1}, {10, 1}}});
            in.u32({{{0, 0}, {3, 0}, {16, 0}, {32, 0}}});
            in.flag();
        }
    }
    depth.Colour = in.depth(&depth.Float);
    in.flag(); // 16-bit buffers for modular
    const quint32 extra = in.u32({{{0, 0}, {0, 1}, {4, 2}, {12, 1}}});
    // The first extra channel is where cjxl puts alpha; a later one is left unread.
    if (extra > 0) {
        if (in.flag()) { // the default: 8-bit alpha
            depth.Alpha = 8;
        } else {
            const quint32 type = in.u32({{{0, 0}, {0, 1}, {4, 2}, {6, 18}}});
            bool floatAlpha = false;
            const int bits = in.depth(&floatAlpha);
            if (type == 0)
                depth.Alpha = bits;
        }
    }
    depth.Valid = in.ok() && depth.Colour > 0;
    return depth;
}

QStringList DjxlArguments(const JxlDepth &Depth, const QString &Input, const QString &Output)
{
    QStringList args{Input, Output};
    if (!Depth.Valid || Depth.Float)
        return args;
    return args << QStringLiteral("--bits_per_sample")
                << QString::number(Depth.Colour > 8 ? 16 : 8);
}

bool DjxlWritesDepth(const JxlDepth &Depth)
{
    return !Depth.Valid || Depth.Float || Depth.Colour <= 8 || Depth.Alpha == 0 ||
           Depth.Alpha == 16;
}
