#include "convert/output/WebpChunks.h"

#include <QFile>
#include <QScopeGuard>

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <memory>

namespace {

struct MuxDeleter
{
    void operator()(WebPMux *Mux) const { WebPMuxDelete(Mux); }
};

// A chunk that is already absent counts as removed, so an empty Block succeeds on a file that
// never had one.
bool setOrDelete(WebPMux *Mux, const char Fourcc[4], const QByteArray &Block)
{
    if (Block.isEmpty()) {
        const WebPMuxError error = WebPMuxDeleteChunk(Mux, Fourcc);
        return error == WEBP_MUX_OK || error == WEBP_MUX_NOT_FOUND;
    }
    const WebPData data{reinterpret_cast<const uint8_t *>(Block.constData()), size_t(Block.size())};
    // The 1 makes the mux copy the bytes; the padded XMP is a temporary that is gone before the
    // file is assembled.
    return WebPMuxSetChunk(Mux, Fourcc, &data, 1) == WEBP_MUX_OK;
}

// A chunk of odd size is followed by a pad byte, and ImageMagick 6 reads that zero byte as part
// of the XML and calls the packet corrupt. A line end after the packet's closing mark is still
// a well-formed packet.
QByteArray evenXmp(const QByteArray &Xmp)
{
    return Xmp.size() % 2 ? Xmp + '\n' : Xmp;
}

bool fail(QString *Error, const QString &Text)
{
    if (Error)
        *Error = Text;
    return false;
}

} // namespace

namespace {

// File with its chunks set as Exif, Xmp and Icc say, each where given (see SetWebpChunks), into
// *Result; *Changed says whether that differs from File. Name is for the error only.
bool withChunks(const QByteArray &File, const QByteArray *Exif, const QByteArray *Xmp,
                const QByteArray *Icc, const QString &Name, QByteArray *Result, bool *Changed,
                QString *Error)
{
    const WebPData input{reinterpret_cast<const uint8_t *>(File.constData()), size_t(File.size())};
    std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&input, 0));
    if (!mux)
        return fail(Error, QStringLiteral("not a WebP file: %1").arg(Name));
    const char misnamedXmp[4] = {'X', 'M', 'P', '\0'};
    const WebPMuxError misnamed = WebPMuxDeleteChunk(mux.get(), misnamedXmp);
    if ((misnamed != WEBP_MUX_OK && misnamed != WEBP_MUX_NOT_FOUND) ||
        (Exif && !setOrDelete(mux.get(), "EXIF", *Exif)) ||
        (Xmp && !setOrDelete(mux.get(), "XMP ", evenXmp(*Xmp))) ||
        (Icc && !setOrDelete(mux.get(), "ICCP", *Icc)))
        return fail(Error, QStringLiteral("cannot set the metadata of %1").arg(Name));

    WebPData output{};
    if (WebPMuxAssemble(mux.get(), &output) != WEBP_MUX_OK)
        return fail(Error, QStringLiteral("cannot assemble %1").arg(Name));
    const auto freeOutput = qScopeGuard([&output] { WebPDataClear(&output); });
    *Changed = output.size != size_t(File.size()) ||
               !std::equal(output.bytes, output.bytes + output.size,
                           reinterpret_cast<const uint8_t *>(File.constData()));
    if (*Changed)
        *Result = QByteArray(reinterpret_cast<const char *>(output.bytes), qsizetype(output.size));
    return true;
}

// The chunks of the WebP file at Path set as withChunks does; the file is rewritten only when
// that changes it.
bool setChunks(const QString &Path, const QByteArray *Exif, const QByteArray *Xmp,
               const QByteArray *Icc, QString *Error)
{
    QFile in(Path);
    if (!in.open(QIODevice::ReadOnly))
        return fail(Error, QStringLiteral("cannot read %1").arg(Path));
    const QByteArray file = in.readAll();
    in.close();
    QByteArray output;
    bool changed = false;
    if (!withChunks(file, Exif, Xmp, Icc, Path, &output, &changed, Error))
        return false;
    if (!changed)
        return true;
    // Rewritten in place: Path is always a file no one sees yet (a hidden output, or one in a
    // private folder), synced to the disk by whoever gives it its name. A file of its own, synced
    // and renamed over it, added a twentieth to a small picture's conversion and promised nothing
    // more; a write that fails leaves a file the caller removes.
    QFile out(Path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(output) != output.size() || !out.flush())
        return fail(Error, QStringLiteral("cannot write %1").arg(Path));
    return true;
}

} // namespace

bool SetWebpChunks(const QString &Path, const QByteArray &Exif, const QByteArray &Xmp,
                   const QByteArray &Icc, QString *Error)
{
    return setChunks(Path, &Exif, &Xmp, &Icc, Error);
}

bool DropWebpMetadata(const QString &Path, QString *Error)
{
    const QByteArray none;
    return setChunks(Path, &none, &none, nullptr, Error);
}

bool DropWebpMetadata(QByteArray *File, QString *Error)
{
    const QByteArray none;
    QByteArray output;
    bool changed = false;
    if (!withChunks(*File, &none, &none, nullptr, QStringLiteral("the encoded WebP"), &output,
                    &changed, Error))
        return false;
    if (changed)
        *File = output;
    return true;
}

struct WebpAnimationWriter::Encoder
{
    WebPAnimEncoder *encoder = nullptr;
    WebPConfig config{};
};

WebpAnimationWriter::WebpAnimationWriter(int Width, int Height, int LoopCount, int Quality)
    : m_width(Width)
    , m_height(Height)
{
    auto encoder = std::make_unique<Encoder>();
    WebPAnimEncoderOptions options;
    if (Width <= 0 || Height <= 0 || !WebPAnimEncoderOptionsInit(&options) ||
        !WebPConfigInit(&encoder->config)) {
        m_error = QStringLiteral("cannot start the WebP encoder for %1 x %2 pixels")
                      .arg(Width)
                      .arg(Height);
        return;
    }
    options.anim_params.loop_count = std::clamp(LoopCount, 0, 65535);
    if (Quality >= 100) {
        // As libvips' default effort for a lossless WebP.
        encoder->config.lossless = 1;
        encoder->config.quality = 75;
    } else {
        encoder->config.quality = float(std::clamp(Quality, 0, 100));
    }
    encoder->encoder = WebPAnimEncoderNew(Width, Height, &options);
    if (!encoder->encoder || !WebPValidateConfig(&encoder->config)) {
        m_error = QStringLiteral("cannot start the WebP encoder for %1 x %2 pixels")
                      .arg(Width)
                      .arg(Height);
        if (encoder->encoder)
            WebPAnimEncoderDelete(encoder->encoder);
        return;
    }
    m_encoder = encoder.release();
}

WebpAnimationWriter::~WebpAnimationWriter()
{
    if (m_encoder) {
        WebPAnimEncoderDelete(m_encoder->encoder);
        delete m_encoder;
    }
}

bool WebpAnimationWriter::add(const uchar *Rgba, int Stride, int DelayMs)
{
    if (!m_encoder)
        return false;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        m_error = QStringLiteral("cannot start the WebP encoder");
        return false;
    }
    const auto freePicture = qScopeGuard([&picture] { WebPPictureFree(&picture); });
    picture.use_argb = 1;
    picture.width = m_width;
    picture.height = m_height;
    if (!WebPPictureImportRGBA(&picture, Rgba, Stride)) {
        m_error = QStringLiteral("no memory for a WebP frame of %1 x %2 pixels")
                      .arg(m_width)
                      .arg(m_height);
        return false;
    }
    if (!WebPAnimEncoderAdd(m_encoder->encoder, &picture, m_timestamp, &m_encoder->config)) {
        m_error = QStringLiteral("WebP encoder: %1")
                      .arg(QString::fromUtf8(WebPAnimEncoderGetError(m_encoder->encoder)));
        return false;
    }
    m_timestamp += WebpFrameDuration(DelayMs);
    ++m_frames;
    return true;
}

QByteArray WebpAnimationWriter::finish()
{
    if (!m_encoder)
        return {};
    if (m_frames == 0) {
        m_error = QStringLiteral("no frames to write");
        return {};
    }
    WebPData data;
    WebPDataInit(&data);
    const auto freeData = qScopeGuard([&data] { WebPDataClear(&data); });
    if (!WebPAnimEncoderAdd(m_encoder->encoder, nullptr, m_timestamp, nullptr) ||
        !WebPAnimEncoderAssemble(m_encoder->encoder, &data) || data.size == 0) {
        m_error = QStringLiteral("WebP encoder: %1")
                      .arg(QString::fromUtf8(WebPAnimEncoderGetError(m_encoder->encoder)));
        return {};
    }
    return QByteArray(reinterpret_cast<const char *>(data.bytes), qsizetype(data.size));
}

int WebpFrameDuration(int DelayMs)
{
    return DelayMs <= 10 ? 100 : DelayMs;
}

namespace {

quint32 littleEndian(const uchar *Data, int Bytes)
{
    quint32 value = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        value = (value << 8) | Data[i];
    return value;
}

// A GIF's blocks walked to its Netscape (or AnimExts) application extension, which need not come
// before the first frame.
int gifLoopCount(const uchar *Data, qint64 Size)
{
    if (Size < 13)
        return 1;
    qint64 pos = 13;
    if (Data[10] & 0x80)
        pos += 3 * (qint64(1) << ((Data[10] & 7) + 1));
    const auto skipSubBlocks = [&]() {
        while (pos < Size && Data[pos] != 0)
            pos += 1 + Data[pos];
        ++pos;
    };
    while (pos < Size) {
        const uchar introducer = Data[pos];
        if (introducer == 0x21 && pos + 1 < Size) {
            const uchar label = Data[pos + 1];
            pos += 2;
            if (label == 0xFF && pos + 12 < Size && Data[pos] == 11) {
                const QByteArrayView id(reinterpret_cast<const char *>(Data + pos + 1), 11);
                if ((id == "NETSCAPE2.0" || id == "ANIMEXTS1.0") && pos + 16 < Size &&
                    Data[pos + 12] >= 3 && Data[pos + 13] == 1) {
                    // The count is of repeats after the first play; 0 repeats for ever.
                    const int repeats = int(littleEndian(Data + pos + 14, 2));
                    return repeats == 0 ? 0 : std::min(repeats + 1, 65535);
                }
            }
            skipSubBlocks();
        } else if (introducer == 0x2C && pos + 10 <= Size) {
            const uchar packed = Data[pos + 9];
            pos += 10;
            if (packed & 0x80)
                pos += 3 * (qint64(1) << ((packed & 7) + 1));
            ++pos; // the LZW code size
            skipSubBlocks();
        } else {
            break; // the trailer, or a damaged file
        }
    }
    return 1;
}

// A WebP's loop count (ANIM) and its frames' durations (ANMF), read from its chunks.
struct WebpTiming
{
    int loop = 0;
    QList<int> delays;
};

WebpTiming webpTiming(const uchar *Data, qint64 Size)
{
    WebpTiming timing;
    qint64 pos = 12;
    while (pos + 8 <= Size) {
        const QByteArrayView fourcc(reinterpret_cast<const char *>(Data + pos), 4);
        const qint64 length = littleEndian(Data + pos + 4, 4);
        if (fourcc == "ANIM" && pos + 14 <= Size)
            timing.loop = int(littleEndian(Data + pos + 12, 2));
        else if (fourcc == "ANMF" && pos + 23 <= Size)
            timing.delays.append(int(littleEndian(Data + pos + 20, 3)));
        pos += 8 + length + (length & 1);
    }
    return timing;
}

// The source mapped whole, when it is a GIF or a WebP.
class MappedSource
{
public:
    explicit MappedSource(const QString &Path)
        : m_file(Path)
    {
        if (!m_file.open(QIODevice::ReadOnly) || m_file.size() < 12)
            return;
        m_size = m_file.size();
        m_data = m_file.map(0, m_size);
    }
    const uchar *data() const { return m_data; }
    qint64 size() const { return m_data ? m_size : 0; }
    bool isGif() const
    {
        return m_data &&
               (QByteArrayView(m_data, 6) == "GIF87a" || QByteArrayView(m_data, 6) == "GIF89a");
    }
    bool isWebp() const
    {
        return m_data && QByteArrayView(m_data, 4) == "RIFF" &&
               QByteArrayView(m_data + 8, 4) == "WEBP";
    }

private:
    QFile m_file;
    const uchar *m_data = nullptr;
    qint64 m_size = 0;
};

} // namespace

int SourceLoopCount(const QString &Path)
{
    const MappedSource source(Path);
    if (source.isGif())
        return gifLoopCount(source.data(), source.size());
    if (source.isWebp())
        return webpTiming(source.data(), source.size()).loop;
    return 0;
}

QList<int> SourceFrameDelays(const QString &Path)
{
    const MappedSource source(Path);
    return source.isWebp() ? webpTiming(source.data(), source.size()).delays : QList<int>();
}
