/*
 * Replaces the metadata of a WebP file by loading it whole into memory, editing its chunks in a
 * libwebp mux and assembling a new file from the result. Each step must succeed before the next
 * one runs, and Path itself is touched only by the last. A failure at any step leaves the old file
 * in place.
 */
#include "convert/output/WebpChunks.h"

#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>

#include <webp/mux.h>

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

bool SetWebpChunks(const QString &Path, const QByteArray &Exif, const QByteArray &Xmp,
                   const QByteArray &Icc, QString *Error)
{
    QFile in(Path);
    if (!in.open(QIODevice::ReadOnly))
        return fail(Error, QStringLiteral("cannot read %1").arg(Path));
    const QByteArray file = in.readAll();
    in.close();

    const WebPData input{reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size())};
    // With 0 the mux borrows the bytes instead of copying them, so file must stay alive and
    // unchanged until the assembly is done.
    std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&input, 0));
    if (!mux)
        return fail(Error, QStringLiteral("not a WebP file: %1").arg(Path));
    const char misnamedXmp[4] = {'X', 'M', 'P', '\0'};
    const WebPMuxError misnamed = WebPMuxDeleteChunk(mux.get(), misnamedXmp);
    if ((misnamed != WEBP_MUX_OK && misnamed != WEBP_MUX_NOT_FOUND) ||
        !setOrDelete(mux.get(), "EXIF", Exif) || !setOrDelete(mux.get(), "XMP ", evenXmp(Xmp)) ||
        !setOrDelete(mux.get(), "ICCP", Icc))
        return fail(Error, QStringLiteral("cannot set the metadata of %1").arg(Path));

    WebPData output{};
    if (WebPMuxAssemble(mux.get(), &output) != WEBP_MUX_OK)
        return fail(Error, QStringLiteral("cannot assemble %1").arg(Path));
    const auto freeOutput = qScopeGuard([&output] { WebPDataClear(&output); });
    // QSaveFile writes to a temporary file and renames it over Path in commit, so a short write
    // never leaves half a picture.
    QSaveFile out(Path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char *>(output.bytes), qint64(output.size)) !=
            qint64(output.size) ||
        !out.commit())
        return fail(Error, QStringLiteral("cannot write %1").arg(Path));
    return true;
}
