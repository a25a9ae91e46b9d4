#include "convert/output/OutputFidelity.h"

#include "convert/formats/TargetFormat.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/FileDates.h"
#include "convert/output/Metadata.h"
#include "convert/output/MetadataCache.h"
#include "convert/output/WebpChunks.h"

#include <QFile>

namespace {

// JPEG: the components of the first start-of-frame (1 grey, 3 colour, 4 CMYK or YCCK).
int jpegComponents(const QByteArray &Data)
{
    // Starts past the two-byte start-of-image marker; the loop's bound keeps at + 9, the component
    // count, readable.
    int at = 2;
    while (at + 9 < Data.size()) {
        if (uchar(Data[at]) != 0xFF)
            return 0;
        const uchar marker = uchar(Data[at + 1]);
        // Extra 0xFF bytes may pad a marker, so step by one until its code shows.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const int length = (uchar(Data[at + 2]) << 8) | uchar(Data[at + 3]);
        // C4, C8 and CC lie in this range but are not frame headers.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            return uchar(Data[at + 9]);
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // leads to 20.
        at += 2 + length;
    }
    return 0;
}

// PNG: whether the chunks before the image data state a gamma of about 1.0 and no sRGB.
bool pngLinear(const QByteArray &Data)
{
    qsizetype at = 8;
    bool linear = false;
    while (at + 12 <= Data.size()) {
        const quint32 length = (quint32(uchar(Data[at])) << 24) | (uchar(Data[at + 1]) << 16) |
                               (uchar(Data[at + 2]) << 8) | uchar(Data[at + 3]);
        const QByteArray type = Data.mid(at + 4, 4);
        if (type == "IDAT" || type == "sRGB" || length > quint32(Data.size()))
            return linear && type != "sRGB";
        if (type == "gAMA" && length == 4 && at + 12 <= Data.size()) {
            const quint32 gamma = (quint32(uchar(Data[at + 8])) << 24) |
                                  (uchar(Data[at + 9]) << 16) | (uchar(Data[at + 10]) << 8) |
                                  uchar(Data[at + 11]);
            // In hundred-thousandths; ImageMagick takes 0.99 as linear too.
            linear = gamma >= 95000 && gamma <= 105000;
        }
        at += 12 + qsizetype(length);
    }
    return false;
}

enum class WebpKind { None, Simple, Extended };

// Only an extended WebP (a VP8X header first) holds chunks beside its picture.
WebpKind webpKind(const QString &Path)
{
    QFile file(Path);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
    if (head.size() < 16 || !head.startsWith("RIFF") || head.mid(8, 4) != "WEBP")
        return WebpKind::None;
    return head.mid(12, 4) == "VP8X" ? WebpKind::Extended : WebpKind::Simple;
}

SourceColour readColour(const QString &Path)
{
    SourceColour colour;
    const QByteArray profile = EmbeddedProfile(Path);
    const QByteArray space = ProfileColourSpace(profile);
    colour.HasProfile = !profile.isEmpty();
    colour.RgbProfile = space == "RGB ";
    colour.Cmyk = space == "CMYK";
    colour.Grey = space == "GRAY";

    // The header says what the pixels are when no profile does, or when it disagrees.
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return colour;
    const QByteArray head = file.read(256 * 1024);
    if (head.startsWith("\xFF\xD8")) {
        const int components = jpegComponents(head);
        colour.Cmyk = colour.Cmyk || components == 4;
        colour.Grey = components == 1;
    } else if (head.startsWith("\x89PNG\r\n\x1A\n") && head.size() > 25) {
        const uchar type = uchar(head[25]);
        colour.Grey = type == 0 || type == 4;
        colour.Linear = pngLinear(head);
    }
    return colour;
}

} // namespace

SourceColour SourceColourOf(const QString &Path)
{
    thread_local LastRead<SourceColour> last;
    return last.get(Path, [&Path] { return readColour(Path); });
}

ConversionContract ContractForSource(const ConversionJob &Job, const QString &Source)
{
    return ContractFor(Job.settings, Job.settings.SaveFormat, SourceColourOf(Source));
}

bool WriteContractMetadata(ConversionJob &Job, const ConversionContract &Contract,
                           const QString &Source, const QString &Written)
{
    const TargetFormat *target = FindTargetFormat(Job.settings.SaveFormat);
    const bool writable = target && target->metadata == MetadataWriter::AfterPixels;
    // The encoders were told to write no metadata; with nothing to add, the output is done.
    // libvips' savers still build an EXIF block of their own (resolution, orientation, colour
    // space) for a picture that has none: with nothing kept, that block goes.
    if (!writable)
        return true;
    const bool kept = HasKeptMetadata(Source, Contract);
    // A WebP's block goes through libwebp's muxer alone, its profile as it was written: Exiv2
    // would open the file half a dozen times to find out what the muxer sees at once.
    const WebpKind webp = kept ? WebpKind::None : webpKind(Written);
    if (webp == WebpKind::Simple)
        return true;
    if (webp == WebpKind::Extended) {
        QString error;
        return DropWebpMetadata(Written, &error) || Job.fail(error);
    }
    if (!kept && !HoldsExif(Written))
        return true;
    QString error;
    if (!WriteKeptMetadata(Source, Written, Contract, &error, &Job.warnings))
        return Job.fail(error);
    return true;
}

void KeepOutputDates(const ConversionJob &Job, const QString &Source, qsizetype From)
{
    if (!Job.settings.KeepDates)
        return;
    for (qsizetype i = From; i < Job.outputs.size(); ++i)
        KeepModificationTime(Source, Job.outputs.at(i));
}
