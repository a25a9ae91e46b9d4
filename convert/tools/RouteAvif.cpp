#include "convert/tools/ImageRoutes.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/Metadata.h"
#include "convert/output/SizeFit.h"
#include "convert/system/Runner.h"
#include "convert/system/ToolText.h"
#include "convert/tools/MagickArguments.h"
#include "convert/tools/ToolSet.h"
#include "convert/tools/ToolVerdict.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

namespace {

// ImageMagick writes a PNG in the private folder (alpha kept) for the AVIF encoder: the PNG's
// path, with the base its encodes are named after in *Base; empty when it fails.
QString decodeToPng(const ImageRun &Run, QString *Base)
{
    ConversionJob &job = Run.job;
    const ConversionSettings &s = job.settings;
    const QString magick = Run.tools.ImageMagickPath();
    // The private folder may already hold an illustration's raster, named after its source.
    QString base = Run.folder + TimeStamp();
    while (QFileInfo::exists(base + QStringLiteral(".png")))
        base += QLatin1Char('_');
    const QString png = base + QStringLiteral(".png");
    *Base = base;

    // ImageMagick 6 would write AVIF without its alpha channel; a PNG keeps it for the encoder.
    const ToolRun decode = RunTool(
        magick,
        LiteralNames() + RunPreInputOptions(Run) +
            PictureInput(Run.inputType, Run.input, false, Run.source) + RunPostInputOptions(Run) +
            QStringList{QStringLiteral("-strip"), QStringLiteral("PNG:") + png},
        Run.options());
    if (!AcceptToolRun(job, QStringLiteral("ImageMagick"), magick, decode)) {
        QFile::remove(png);
        return {};
    }
    if (QFileInfo(png).size() <= 0) {
        QFile::remove(png);
        failTool(job, QStringLiteral("ImageMagick"), magick, decode);
        return {};
    }
    return png;
}

// The AVIF encoder encodes Png at Quality into Avif, with Kept (what is kept of the source's
// metadata, as files of their own). False with the job failed and no Avif left.
bool encodeAvif(const ImageRun &Run, const MetadataFiles &Kept, const QString &Png, int Quality,
                const QString &Avif)
{
    ConversionJob &job = Run.job;
    const QString encoder = Run.tools.AvifEncoderPath();
    // Quality as for WEBP: 100 is lossless. 8 bits per channel is what every AVIF reader takes.
    QStringList args{QStringLiteral("--depth"), QStringLiteral("8")};
    if (Quality >= 100) {
        args << QStringLiteral("--lossless");
    } else {
        const QString quantizer = QString::number(AvifQuantizer(Quality));
        args << QStringLiteral("--min") << quantizer << QStringLiteral("--max") << quantizer;
    }
    if (!Kept.Exif.isEmpty())
        args << QStringLiteral("--exif") << Kept.Exif;
    if (!Kept.Xmp.isEmpty())
        args << QStringLiteral("--xmp") << Kept.Xmp;
    if (!Kept.Icc.isEmpty())
        args << QStringLiteral("--icc") << Kept.Icc;
    args << Png << Avif;
    ToolRun encode = RunTool(encoder, args, Run.options());
    encode.Output = lastLines(encode.Output);
    if (!AcceptToolRun(job, QStringLiteral("avifenc"), encoder, encode, true) ||
        QFileInfo(Avif).size() <= 0) {
        QFile::remove(Avif);
        if (job.error.isEmpty())
            failTool(job, QStringLiteral("avifenc"), encoder, encode);
        return false;
    }
    return true;
}

} // namespace

int AvifQuantizer(int Quality)
{
    // The mapping libavif itself uses for its quality setting.
    const int quality = std::clamp(Quality, 0, 100);
    return ((100 - quality) * 63 + 50) / 100;
}

bool ConvertThroughAvifenc(const ImageRun &Run)
{
    QString base;
    const QString png = decodeToPng(Run, &base);
    if (png.isEmpty())
        return false;
    const auto removePng = qScopeGuard([&png] { QFile::remove(png); });
    // The encoder takes what is kept of the source's metadata as files of their own.
    MetadataFiles kept;
    QString error;
    if (!ExtractKeptMetadata(Run.source, Run.contract, Run.folder, &kept, &error,
                             &Run.job.warnings))
        return Run.job.fail(error);

    if (HasSizeLimit(Run.job.settings)) {
        // The one PNG is encoded at each quality tried; a smaller copy of it, when the picture
        // has to shrink, is written the way it was.
        const FitEncoding fit{
            png,
            QStringLiteral("PNG"),
            false,
            QStringList{QStringLiteral("-strip")},
            QStringLiteral(".avif"),
            [&](const QString &Png, int Quality, const QString &Avif, bool Whole) {
                return encodeAvif(Run, Whole ? kept : MetadataFiles{}, Png, Quality, Avif);
            }};
        return ConvertToFit(Run, fit);
    }

    const QString avif = base + QStringLiteral(".avif");
    if (!encodeAvif(Run, kept, png, Run.job.settings.Quality, avif))
        return false;
    if (SkipLargerOutput(Run.job, avif))
        return false;
    // Copied into a hidden file beside the output and moved over the claim when whole.
    const Placed placed = copyOverClaim(avif, Run.output, Run.note);
    QFile::remove(avif);
    return PlaceOutput(Run.job, Run.output, placed);
}
