/*
 * Unpacks a gzip file in 64 KB pieces, so memory use stays small whatever the unpacked size.
 * GunzipFile opens both files and hands them to unpack, which loops between reading, inflating and
 * writing, with Inflater owning the zlib state. A failure in that loop makes GunzipFile delete the
 * partial target.
 */
#include "convert/system/Gunzip.h"

#include "convert/system/SourceFile.h"

#include <QFile>

#include <zlib.h>

namespace {

constexpr qint64 kChunk = 64 * 1024;

class Inflater
{
public:
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    Inflater() { m_ok = inflateInit2(&m_stream, 16 + MAX_WBITS) == Z_OK; }
    ~Inflater()
    {
        if (m_ok)
            inflateEnd(&m_stream);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;
    bool isValid() const { return m_ok; }
    z_stream &stream() { return m_stream; }

private:
    z_stream m_stream = {};
    bool m_ok = false;
};

bool unpack(QFile &In, QFile &Out, qint64 Limit, QString *Error)
{
    Inflater inflater;
    if (!inflater.isValid()) {
        *Error = QStringLiteral("cannot start unpacking");
        return false;
    }
    z_stream &z = inflater.stream();
    QByteArray input;
    QByteArray output(kChunk, Qt::Uninitialized);
    qint64 written = 0;
    bool memberEnded = false; // the last member ended and no byte came after it
    for (;;) {
        if (z.avail_in == 0) {
            input = In.read(kChunk);
            if (input.isEmpty()) {
                if (In.error() != QFileDevice::NoError) {
                    *Error = QStringLiteral("cannot read %1").arg(In.fileName());
                    return false;
                }
                // The file may end only right after a member, so an empty file fails here too.
                if (!memberEnded) {
                    *Error = QStringLiteral("the gzip data ends early");
                    return false;
                }
                return true;
            }
            z.next_in = reinterpret_cast<Bytef *>(input.data());
            z.avail_in = uInt(input.size());
        }
        // Reset waits until another byte has been read, so the end of the last member can also end
        // the file.
        if (memberEnded) {
            // Another member follows.
            if (inflateReset(&z) != Z_OK)
                return false;
            memberEnded = false;
        }
        z.next_out = reinterpret_cast<Bytef *>(output.data());
        z.avail_out = uInt(output.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress was possible this time; the next round brings fresh
        // input or room.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            *Error = QStringLiteral("not gzip data, or damaged");
            return false;
        }
        const qint64 produced = output.size() - qint64(z.avail_out);
        written += produced;
        // Counted over all members and checked before writing: exactly Limit bytes pass, one more
        // fails unwritten.
        if (written > Limit) {
            *Error = QStringLiteral("unpacks to more than %1 MB").arg(Limit / (1024 * 1024));
            return false;
        }
        if (produced > 0 && Out.write(output.constData(), produced) != produced) {
            *Error = QStringLiteral("cannot write %1").arg(Out.fileName());
            return false;
        }
        if (status == Z_STREAM_END)
            memberEnded = true;
    }
}

} // namespace

bool GunzipFile(const QString &Source, const QString &Target, qint64 Limit, QString *Error)
{
    QFile in;
    if (!OpenSource(in, Source)) {
        *Error = QStringLiteral("cannot read %1").arg(Source);
        return false;
    }
    QFile out(Target);
    // NewOnly refuses an existing Target, and returning here leaves that file untouched.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *Error = QStringLiteral("cannot write %1").arg(Target);
        return false;
    }
    // Flushing brings out a failed write of buffered bytes while it can still count as failure.
    const bool done = unpack(in, out, Limit, Error) && out.flush();
    out.close();
    if (!done)
        QFile::remove(Target);
    return done;
}
