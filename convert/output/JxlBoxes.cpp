#include "convert/output/JxlBoxes.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <brotli/decode.h>

#include <memory>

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
        if (File.size() - at < 8)
            return false;
        quint64 size = qFromBigEndian<quint32>(File.constData() + at);
        qsizetype header = 8;
        if (size == 1) {
            if (File.size() - at < 16)
                return false;
            size = qFromBigEndian<quint64>(File.constData() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(File.size() - at); // the last box runs to the end of the file
        }
        if (size < quint64(header) || size > quint64(File.size() - at))
            return false;
        const QByteArray whole = File.mid(at, qsizetype(size));
        Boxes->append({whole.mid(4, 4), whole, whole.mid(header)});
        at += qsizetype(size);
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
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            break;
        quint64 size = qFromBigEndian<quint32>(head.constData());
        qint64 header = 8;
        if (size == 1 && head.size() == 16) {
            size = qFromBigEndian<quint64>(head.constData() + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(end - at);
        }
        if (size < quint64(header) || size > quint64(end - at))
            break;
        const QByteArray type = head.mid(4, 4);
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
