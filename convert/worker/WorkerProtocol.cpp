/*
 * Turns the messages between the parent and a worker into byte payloads and back, and moves those
 * payloads over a socket as length-prefixed frames. Each message has an encoder and a decoder that
 * list the same fields in the same order, since the stream carries neither field names nor, for
 * most values, types. Both go through one pair of helpers that put the kind in the first byte and
 * check it again on reading. A sender encodes and then writes a frame; a receiver reads a frame,
 * looks at its kind and calls the matching decoder. The functions keep no state between calls, so
 * the order of messages is up to the callers.
 */
#include "convert/worker/WorkerProtocol.h"

#include <QDataStream>
#include <QIODevice>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace WorkerProtocol {

namespace {

// Set on both the writing and the reading stream: QDataStream's layout of Qt types depends on this
// version, so the two must use the same one.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

template<typename Fill> QByteArray encode(Kind What, Fill &&Body)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << quint8(What);
    Body(out);
    return payload;
}

// False for another kind, or when Body ran past the end or marked the stream corrupt. An empty
// payload leaves the kind at 0, which no message uses. Body writes straight into the caller's
// variables, so after false they may hold part of a message.
template<typename Read> bool decode(const QByteArray &Payload, Kind What, Read &&Body)
{
    QDataStream in(Payload);
    in.setVersion(kStreamVersion);
    quint8 kind = 0;
    in >> kind;
    if (Kind(kind) != What)
        return false;
    Body(in);
    return in.status() == QDataStream::Ok;
}

QStringList VariantTexts(const QList<OutputVariant> &Variants)
{
    QStringList texts;
    for (const OutputVariant &variant : Variants)
        texts << VariantText(variant);
    return texts;
}

// The texts were this program's own: one that does not read back would be a bug, and is left out.
QList<OutputVariant> ParsedVariants(const QStringList &Texts)
{
    QList<OutputVariant> variants;
    for (const QString &text : Texts) {
        if (const std::optional<OutputVariant> variant = ParseVariant(text, nullptr))
            variants << *variant;
    }
    return variants;
}

// Every option crosses to the worker: an option added to ConversionSettings without a line here
// would silently take its default there. The size is the reminder (64-bit builds).
static_assert(sizeof(void *) != 8 || sizeof(ConversionSettings) == 264,
              "a new ConversionSettings field needs its line in the worker's protocol");

// This order is the wire format and must match the operator>> below. Integers are cast to fixed
// widths so that their size in the stream does not hang on the field's own type, and the variants
// travel as their texts.
QDataStream &operator<<(QDataStream &Out, const ConversionSettings &s)
{
    return Out << s.SaveFormat << qint32(s.Quality) << qint32(s.ResizeMode) << qint32(s.ResizeValue)
               << qint32(s.ResizeBoxWidth) << qint32(s.ResizeBoxHeight) << s.NoEnlarge << s.SavePath
               << s.AutoMode << s.KeepTree << s.Engine << s.Metadata << s.KeepDates << s.Strict
               << qint64(s.MaxBytes) << s.RawSource << s.Background << s.Flatten << qint32(s.Rotate)
               << qint32(s.Mirror) << qint32(s.Dpi) << s.SkipLarger << s.NameTemplate
               << VariantTexts(s.Variants);
}

QDataStream &operator>>(QDataStream &In, ConversionSettings &s)
{
    // The stream must take exactly the widths that were written, so numbers land in locals of
    // those types first and are converted to the fields' types afterwards.
    qint32 quality = 0, mode = 0, value = 0, boxWidth = 0, boxHeight = 0, rotate = 0, mirror = 0,
           dpi = 0;
    qint64 maxBytes = 0;
    QStringList variants;
    In >> s.SaveFormat >> quality >> mode >> value >> boxWidth >> boxHeight >> s.NoEnlarge >>
        s.SavePath >> s.AutoMode >> s.KeepTree >> s.Engine >> s.Metadata >> s.KeepDates >>
        s.Strict >> maxBytes >> s.RawSource >> s.Background >> s.Flatten >> rotate >> mirror >>
        dpi >> s.SkipLarger >> s.NameTemplate >> variants;
    s.Quality = quality;
    s.ResizeMode = mode;
    s.ResizeValue = value;
    s.ResizeBoxWidth = boxWidth;
    s.ResizeBoxHeight = boxHeight;
    s.MaxBytes = maxBytes;
    s.Rotate = rotate;
    // A number outside the enum's range becomes None, so that no MirrorMode without a name gets
    // into the settings.
    s.Mirror =
        mirror >= 0 && mirror <= int(MirrorMode::Vertical) ? MirrorMode(mirror) : MirrorMode::None;
    s.Dpi = dpi;
    s.Variants = ParsedVariants(variants);
    return In;
}

// A stream socket may take only part of the data: if 6 of 10 bytes go out, Data moves on by 6 and
// the loop sends the remaining 4. A call interrupted by a signal is repeated.
bool writeAll(int Fd, const char *Data, qsizetype Size)
{
    while (Size > 0) {
        // A peer that has gone is an answer (false), not a SIGPIPE for the whole program.
        const ssize_t written = ::send(Fd, Data, size_t(Size), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        Data += written;
        Size -= written;
    }
    return true;
}

// Blocks until all Size bytes are there, as one read may return fewer. A read of 0 means the other
// end closed, which is a failure even halfway; the bytes read so far stay in Data.
bool readAll(int Fd, char *Data, qsizetype Size)
{
    while (Size > 0) {
        const ssize_t got = ::read(Fd, Data, size_t(Size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        Data += got;
        Size -= got;
    }
    return true;
}

} // namespace

QByteArray EncodeHello(qint64 Pid)
{
    return encode(Kind::Hello, [&](QDataStream &out) { out << Version << Pid; });
}

QByteArray EncodeRequest(const FileRequest &r)
{
    // DecodeRequest reads these in the same order; a field added here needs its place there too.
    return encode(Kind::Convert, [&](QDataStream &out) {
        out << r.settings << r.fileName << r.inputType << r.root << r.toolFolder << qint32(r.index)
            << qint32(r.jobs) << qint32(r.listIndex) << qint32(r.count) << r.upright << r.scaled
            << r.output << r.nameSize << r.sharedPicture;
    });
}

QByteArray EncodeGo(bool Granted)
{
    return encode(Kind::Go, [&](QDataStream &out) { out << Granted; });
}

QByteArray EncodeSignal(Kind What)
{
    // The empty body leaves a payload of one byte, the kind.
    return encode(What, [](QDataStream &) {});
}

QByteArray EncodeResult(const FileResult &r)
{
    return encode(Kind::Result, [&](QDataStream &out) {
        out << qint32(r.outcome) << r.engine << r.toolsReason << r.handedOver << r.outputs
            << r.error << r.stopped << r.skipped << r.warnings << qint32(r.quality) << r.scaledToFit
            << qint32(r.encodes) << qint32(r.sampleEncodes) << r.note << qint32(r.decodes);
    });
}

QByteArray EncodeText(Kind What, const QString &Text)
{
    return encode(What, [&](QDataStream &out) { out << Text; });
}

bool DecodeText(const QByteArray &Payload, Kind What, QString *Text)
{
    return decode(Payload, What, [&](QDataStream &in) { in >> *Text; });
}

QByteArray EncodePictureRequest(const PictureRequest &r)
{
    return encode(Kind::Decode, [&](QDataStream &out) {
        // The count goes first because the reader has no other way to tell where the variants end
        // and the file name begins.
        out << qint32(r.variants.size());
        for (const ConversionSettings &s : r.variants)
            out << s;
        out << r.fileName << r.inputType << r.path << r.toolFolder << qint32(r.jobs);
    });
}

bool DecodePictureRequest(const QByteArray &Payload, PictureRequest *r)
{
    return decode(Payload, Kind::Decode, [&](QDataStream &in) {
        qint32 count = 0, jobs = 1;
        in >> count;
        // A variant's options take far more than a byte: a count past the payload is out of step.
        if (count < 0 || count > Payload.size()) {
            // The bad status is what makes decode return false; returning from the lambda alone
            // would not.
            in.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        r->variants.clear();
        // Checking the status stops the loop at the first variant that is cut short, instead of
        // appending defaults up to count.
        for (qint32 v = 0; v < count && in.status() == QDataStream::Ok; ++v) {
            ConversionSettings s;
            in >> s;
            r->variants << s;
        }
        in >> r->fileName >> r->inputType >> r->path >> r->toolFolder >> jobs;
        r->jobs = jobs;
    });
}

QByteArray EncodePictureMade(bool Made, const QString &Why)
{
    return encode(Kind::Decoded, [&](QDataStream &out) { out << Made << Why; });
}

bool DecodePictureMade(const QByteArray &Payload, bool *Made, QString *Why)
{
    return decode(Payload, Kind::Decoded, [&](QDataStream &in) { in >> *Made >> *Why; });
}

// Reads the first byte without decoding the rest, so a receiver can choose the decoder. The byte
// is not checked against the enum: a caller must expect values that name no Kind.
Kind KindOf(const QByteArray &Payload)
{
    return Payload.isEmpty() ? Kind(0) : Kind(quint8(Payload.at(0)));
}

bool DecodeHello(const QByteArray &Payload, quint16 *Version, qint64 *Pid)
{
    return decode(Payload, Kind::Hello, [&](QDataStream &in) { in >> *Version >> *Pid; });
}

bool DecodeRequest(const QByteArray &Payload, FileRequest *r)
{
    return decode(Payload, Kind::Convert, [&](QDataStream &in) {
        qint32 index = 0, jobs = 0, listIndex = 0, count = 1;
        in >> r->settings >> r->fileName >> r->inputType >> r->root >> r->toolFolder >> index >>
            jobs >> listIndex >> count >> r->upright >> r->scaled >> r->output >> r->nameSize >>
            r->sharedPicture;
        r->index = index;
        r->jobs = jobs;
        r->listIndex = listIndex;
        r->count = count;
    });
}

bool DecodeGo(const QByteArray &Payload, bool *Granted)
{
    return decode(Payload, Kind::Go, [&](QDataStream &in) { in >> *Granted; });
}

bool DecodeResult(const QByteArray &Payload, FileResult *r)
{
    return decode(Payload, Kind::Result, [&](QDataStream &in) {
        // Locals of the widths EncodeResult wrote; they are copied to the plain int fields once
        // read.
        qint32 outcome = 0, quality = 0, encodes = 0, samples = 0, decodes = 0;
        in >> outcome >> r->engine >> r->toolsReason >> r->handedOver >> r->outputs >> r->error >>
            r->stopped >> r->skipped >> r->warnings >> quality >> r->scaledToFit >> encodes >>
            samples >> r->note >> decodes;
        r->decodes = decodes;
        r->outcome = outcome;
        r->quality = quality;
        r->encodes = encodes;
        r->sampleEncodes = samples;
    });
}

bool WriteFrame(int Fd, const QByteArray &Payload)
{
    const quint32 size = quint32(Payload.size());
    // Most significant byte first: a payload of 300 bytes gets the header 0, 0, 1, 44.
    const char header[4] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    // One buffer, one write: a frame is never interleaved with another writer's.
    QByteArray frame(header, 4);
    frame += Payload;
    return writeAll(Fd, frame.constData(), frame.size());
}

bool ReadFrame(int Fd, QByteArray *Payload)
{
    uchar header[4];
    if (!readAll(Fd, reinterpret_cast<char *>(header), 4))
        return false;
    // The bytes are unsigned so that values from 128 up do not sign-extend in the shifts. The
    // header 0, 0, 1, 44 gives 1 * 256 + 44 = 300.
    const quint32 size =
        quint32(header[0]) << 24 | quint32(header[1]) << 16 | quint32(header[2]) << 8 | header[3];
    // Every payload holds at least its kind, so a length of 0 is no message. The upper limit is
    // tested before the resize, so a stray length cannot ask for gigabytes.
    if (size == 0 || size > MaxFrameBytes)
        return false;
    // The buffer takes its full size before the bytes arrive, so after a failed read Payload must
    // not be used.
    Payload->resize(qsizetype(size));
    return readAll(Fd, Payload->data(), qsizetype(size));
}

} // namespace WorkerProtocol
