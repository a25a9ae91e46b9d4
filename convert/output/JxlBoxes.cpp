#include "convert/output/JxlBoxes.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QSize>
#include <QtEndian>

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <utility>

namespace {

const QByteArray kCodestream("\xFF\x0A", 2);
const QByteArray kSignature("\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A", 12);

bool fail(QString *Error, const QString &Text)
{
    if (Error)
        *Error = Text;
    return false;
}

QByteArray box(const char Type[4], const QByteArray &Content)
{
    QByteArray header(8, '\0');
    qToBigEndian<quint32>(quint32(Content.size() + 8), header.data());
    header.replace(4, 4, Type, 4);
    return header + Content;
}

struct BoxHeader
{
    quint64 size = 0; // header and content
    qint64 header = 8;
    QByteArray type;
};

// The header at the start of Head, whose box may take at most Remaining bytes; false when it
// is cut or its box runs past them. A size of 0 means the box runs to the end of the file.
bool parseBoxHeader(QByteArrayView Head, qint64 Remaining, BoxHeader *Out)
{
    if (Head.size() < 8)
        return false;
    Out->size = qFromBigEndian<quint32>(Head.data());
    Out->header = 8;
    if (Out->size == 1) {
        if (Head.size() < 16)
            return false;
        Out->size = qFromBigEndian<quint64>(Head.data() + 8);
        Out->header = 16;
    } else if (Out->size == 0) {
        Out->size = quint64(Remaining);
    }
    if (Out->size < quint64(Out->header) || Out->size > quint64(Remaining))
        return false;
    Out->type = Head.sliced(4, 4).toByteArray();
    return true;
}

struct Box
{
    QByteArray type;
    QByteArray whole; // header and content, as the file holds it
    QByteArray content;
};

// The boxes of a container, in order; false when one runs past the end of the file.
bool readBoxes(const QByteArray &File, QList<Box> *Boxes)
{
    qsizetype at = 0;
    while (at < File.size()) {
        const qsizetype remaining = File.size() - at;
        BoxHeader head;
        if (!parseBoxHeader(QByteArrayView(File).sliced(at, std::min<qsizetype>(16, remaining)),
                            remaining, &head))
            return false;
        const QByteArray whole = File.mid(at, qsizetype(head.size));
        Boxes->append({head.type, whole, whole.mid(head.header)});
        at += qsizetype(head.size);
    }
    return true;
}

// No metadata box unpacks to more than this; a larger one is left unread.
constexpr size_t kUnpackedLimit = 16 * 1024 * 1024;

// Brotli-compressed data unpacked, at most kUnpackedLimit bytes; empty when it is damaged or
// larger.
QByteArray unpack(const QByteArray &Packed)
{
    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state)
        return {};
    QByteArray out;
    size_t availableIn = size_t(Packed.size());
    const uint8_t *nextIn = reinterpret_cast<const uint8_t *>(Packed.constData());
    for (;;) {
        uint8_t chunk[64 * 1024];
        size_t availableOut = sizeof chunk;
        uint8_t *nextOut = chunk;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        out.append(reinterpret_cast<const char *>(chunk), qsizetype(sizeof chunk - availableOut));
        if (size_t(out.size()) > kUnpackedLimit || result == BROTLI_DECODER_RESULT_ERROR ||
            result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return {};
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return out;
    }
}

} // namespace

QByteArray JxlPlainMetadata(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly) || file.read(12) != kSignature)
        return {};
    QByteArray boxes;
    bool packed = false;
    // Box by box, reading only the headers of the others: the codestream may be large.
    qint64 at = 12;
    const qint64 end = file.size();
    while (at + 8 <= end && file.seek(at)) {
        BoxHeader head;
        if (!parseBoxHeader(file.read(16), end - at, &head))
            break;
        const QByteArray &type = head.type;
        const quint64 size = head.size;
        const qint64 header = head.header;
        const qint64 length = qint64(size) - header;
        const bool metadata = type == "Exif" || type == "xml " || type == "brob";
        if (metadata && size_t(length) <= kUnpackedLimit && file.seek(at + header)) {
            const QByteArray content = file.read(length);
            if (type != "brob") {
                boxes += box(type.constData(), content);
            } else if (content.startsWith("Exif") || content.startsWith("xml ")) {
                const QByteArray plain = unpack(content.mid(4));
                if (!plain.isEmpty()) {
                    boxes += box(content.left(4).constData(), plain);
                    packed = true;
                }
            }
        }
        at += qint64(size);
    }
    if (!packed)
        return {};
    return kSignature + box("ftyp", QByteArray("jxl \0\0\0\0jxl ", 12)) + boxes;
}

bool IsJxl(const QByteArray &Head)
{
    return Head.startsWith(kCodestream) || Head.startsWith(kSignature);
}

bool SetJxlBoxes(const QString &Path, const QByteArray &Exif, const QByteArray &Xmp, QString *Error)
{
    QFile in(Path);
    if (!in.open(QIODevice::ReadOnly))
        return fail(Error, QStringLiteral("cannot read %1").arg(Path));
    const QByteArray file = in.readAll();
    in.close();

    QByteArray metadata;
    // The box's first four bytes: where the TIFF header starts after them.
    if (!Exif.isEmpty())
        metadata += box("Exif", QByteArray(4, '\0') + Exif);
    if (!Xmp.isEmpty())
        metadata += box("xml ", Xmp);

    QByteArray result;
    if (file.startsWith(kCodestream)) {
        if (metadata.isEmpty())
            return true;
        const QByteArray ftyp = box("ftyp", QByteArray("jxl \0\0\0\0jxl ", 12));
        result = kSignature + ftyp + metadata + box("jxlc", file);
    } else if (file.startsWith(kSignature)) {
        QList<Box> boxes;
        if (!readBoxes(file, &boxes))
            return fail(Error, QStringLiteral("%1 is a damaged JPEG XL file").arg(Path));
        bool placed = false;
        for (const Box &b : std::as_const(boxes)) {
            if (b.type == "jbrd")
                return fail(
                    Error,
                    QStringLiteral("%1 rebuilds a JPEG from its own metadata boxes").arg(Path));
            const bool old = b.type == "Exif" || b.type == "xml " ||
                             (b.type == "brob" &&
                              (b.content.startsWith("Exif") || b.content.startsWith("xml ")));
            if (old)
                continue;
            // Metadata goes before the codestream, so a reader that stops there still finds it.
            if (!placed && (b.type == "jxlc" || b.type == "jxlp")) {
                result += metadata;
                placed = true;
            }
            result += b.whole;
        }
        if (!placed)
            return fail(Error, QStringLiteral("%1 holds no JPEG XL codestream").arg(Path));
    } else {
        return fail(Error, QStringLiteral("%1 is not a JPEG XL file").arg(Path));
    }

    QSaveFile out(Path);
    if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size() || !out.commit())
        return fail(Error, QStringLiteral("cannot write %1").arg(Path));
    return true;
}

namespace {

// The codestream's bits, least significant first within each byte, as JPEG XL packs them.
class HeaderBits
{
public:
    explicit HeaderBits(QByteArrayView Bytes)
        : m_bytes(Bytes)
    {}
    bool overrun() const { return m_overrun; }
    quint32 bits(int Count)
    {
        quint32 value = 0;
        for (int i = 0; i < Count; ++i) {
            if (m_at >= qint64(m_bytes.size()) * 8) {
                m_overrun = true;
                return 0;
            }
            const int bit = (uchar(m_bytes[qsizetype(m_at / 8)]) >> (m_at % 8)) & 1;
            value |= quint32(bit) << i;
            ++m_at;
        }
        return value;
    }
    bool flag() { return bits(1) != 0; }
    // A U32 field: a two-bit selector chooses one of four distributions, each a constant
    // (no bits) or that many bits added to its offset.
    quint32 u32(const std::array<std::pair<int, quint32>, 4> &Choices)
    {
        const auto [count, offset] = Choices[bits(2)];
        return offset + (count ? bits(count) : 0);
    }
    // A size header: height, then width from its own field or from a ratio of the height.
    QSize size()
    {
        static constexpr std::array<std::pair<int, quint32>, 4> pixels{
            {{9, 1}, {13, 1}, {18, 1}, {30, 1}}};
        const bool small = flag();
        const auto side = [&] { return small ? qint64(bits(5) + 1) * 8 : qint64(u32(pixels)); };
        const qint64 height = side();
        const quint32 ratio = bits(3);
        static constexpr qint64 ratios[8][2] = {{1, 1}, {1, 1},  {12, 10}, {4, 3},
                                                {3, 2}, {16, 9}, {5, 4},   {2, 1}};
        const qint64 width = ratio == 0 ? side() : height * ratios[ratio][0] / ratios[ratio][1];
        return QSize(int(std::min<qint64>(width, INT_MAX)), int(std::min<qint64>(height, INT_MAX)));
    }
    void previewSize()
    {
        static constexpr std::array<std::pair<int, quint32>, 4> eighths{
            {{0, 16}, {0, 32}, {5, 1}, {9, 33}}};
        static constexpr std::array<std::pair<int, quint32>, 4> pixels{
            {{6, 1}, {8, 65}, {10, 321}, {12, 1345}}};
        const bool div8 = flag();
        u32(div8 ? eighths : pixels);
        if (bits(3) == 0)
            u32(div8 ? eighths : pixels);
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
    QByteArrayView m_bytes;
    qint64 m_at = 0;
    bool m_overrun = false;
};

// The start of the codestream: a bare one, or the payload of a container's first codestream
// box (a "jxlp" part after its four-byte index); a few boxes at most are walked, a file of
// many being a damaged one.
QByteArray codestreamHead(QIODevice &File)
{
    constexpr qint64 kHead = 256;
    const QByteArray head = File.read(kHead);
    if (head.startsWith(kCodestream))
        return head;
    if (!head.startsWith(kSignature))
        return {};
    qint64 at = 12;
    const qint64 end = File.size();
    for (int boxes = 0; boxes < 64 && at + 8 <= end && File.seek(at); ++boxes) {
        BoxHeader head;
        if (!parseBoxHeader(File.read(16), end - at, &head))
            return {};
        const QByteArray &type = head.type;
        const quint64 size = head.size;
        const qint64 header = head.header;
        if (type == "jxlc" || type == "jxlp") {
            const qint64 skip = type == "jxlp" ? 4 : 0;
            if (!File.seek(at + header + skip))
                return {};
            return File.read(std::min<qint64>(kHead, qint64(size) - header - skip));
        }
        at += qint64(size);
    }
    return {};
}

} // namespace

JxlHeader ReadJxlHeader(QIODevice &Source)
{
    const QByteArray head = codestreamHead(Source);
    JxlHeader header;
    if (!head.startsWith(kCodestream))
        return header;
    HeaderBits in(QByteArrayView(head).sliced(2));
    // The size stands first and alone is enough to bound a file whose later fields are cut.
    const QSize size = in.size();
    if (in.overrun())
        return header;
    header.Size = size;
    if (in.flag()) { // all default: an 8-bit still without extra channels
        header.Colour = 8;
        header.Valid = !in.overrun();
        return header;
    }
    if (in.flag()) { // extra fields
        in.bits(3);  // orientation
        if (in.flag())
            in.size(); // intrinsic size
        if (in.flag())
            in.previewSize();
        header.Animated = in.flag();
        if (header.Animated) {
            in.u32({{{0, 100}, {0, 1000}, {10, 1}, {30, 1}}});
            in.u32({{{0, 1}, {0, 1001}, {8, 1}, {10, 1}}});
            in.u32({{{0, 0}, {3, 0}, {16, 0}, {32, 0}}});
            in.flag();
        }
    }
    header.Colour = in.depth(&header.Float);
    in.flag(); // 16-bit buffers for modular
    const quint32 extra = in.u32({{{0, 0}, {0, 1}, {4, 2}, {12, 1}}});
    // The first extra channel is where cjxl puts alpha; a later one is left unread.
    if (extra > 0) {
        if (in.flag()) { // the default: 8-bit alpha
            header.Alpha = 8;
        } else {
            const quint32 type = in.u32({{{0, 0}, {0, 1}, {4, 2}, {6, 18}}});
            bool floatAlpha = false;
            const int bits = in.depth(&floatAlpha);
            if (type == 0)
                header.Alpha = bits;
        }
    }
    header.Valid = !in.overrun() && header.Colour > 0;
    return header;
}

JxlHeader ReadJxlHeader(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? ReadJxlHeader(file) : JxlHeader{};
}
