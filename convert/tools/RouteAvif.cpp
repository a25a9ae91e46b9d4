#include "convert/tools/ImageRoutes.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/Metadata.h"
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

// ImageMagick writes a PNG in the private folder (alpha kept), the AVIF encoder encodes it. The
// encoded file in that folder, for the caller to move over the claim; empty when it fails.
QString encodeAvif(const ImageRun &Run)
{
    ConversionJob &job = Run.job;
    const ConversionSettings &s = job.settings;
    const QString magick = Run.tools.ImageMagickPath();
    const QString encoder = Run.tools.AvifEncoderPath();
    // The private folder may already hold an illustration's raster, named after its source.
    QString base = Run.folder + TimeStamp();
    while (QFileInfo::exists(base + QStringLiteral(".png")))
        base += QLatin1Char('_');
    const QString png = base + QStringLiteral(".png");
    const QString avif = base + QStringLiteral(".avif");
    const auto removePng = qScopeGuard([&png] { QFile::remove(png); });

    // ImageMagick 6 would write AVIF without its alpha channel; a PNG keeps it for the encoder.
    const ToolRun decode =
        RunTool(magick,
                LiteralNames() + PreInputOptions(s, Run.inputType) +
                    QStringList{Run.input + QStringLiteral("[0]")} +
                    PostInputOptions(s, Run.resizePercent, RunColourOptions(Run)) +
                    QStringList{QStringLiteral("-strip"), QStringLiteral("PNG:") + png},
                Run.options());
    if (!AcceptToolRun(job, QStringLiteral("ImageMagick"), magick, decode))
        return {};
    if (QFileInfo(png).size() <= 0) {
        failTool(job, QStringLiteral("ImageMagick"), magick, decode);
        return {};
    }
    // The encoder takes what is kept of the source's metadata as files of their own.
    MetadataFiles kept;
    QString error;
    if (!ExtractKeptMetadata(Run.source, Run.contract, Run.folder, &kept, &error)) {
        job.fail(error);
        return {};
    }

    // Quality as for WEBP: 100 is lossless. 8 bits per channel is what every AVIF reader takes.
    QStringList args{QStringLiteral("--depth"), QStringLiteral("8")};
    if (s.Quality >= 100) {
        args << QStringLiteral("--lossless");
    } else {
        const QString quantizer = QString::number(AvifQuantizer(s.Quality));
        args << QStringLiteral("--min") << quantizer << QStringLiteral("--max") << quantizer;
    }
    if (!kept.Exif.isEmpty())
        args << QStringLiteral("--exif") << kept.Exif;
    if (!kept.Xmp.isEmpty())
        args << QStringLiteral("--xmp") << kept.Xmp;
    if (!kept.Icc.isEmpty())
        args << QStringLiteral("--icc") << kept.Icc;
    args << png << avif;
    ToolRun encode = RunTool(encoder, args, Run.options());
    encode.Output = lastLines(encode.Output);
    if (!AcceptToolRun(job, QStringLiteral("avifenc"), encoder, encode, true) ||
        QFileInfo(avif).size() <= 0) {
        QFile::remove(avif);
        if (job.error.isEmpty())
            failTool(job, QStringLiteral("avifenc"), encoder, encode);
        return {};
    }
    return avif;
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
    const QString avif = encodeAvif(Run);
    if (avif.isEmpty())
        return false;
    // Copied into a hidden file beside the output and moved over the claim when whole.
    const Placed placed = copyOverClaim(avif, Run.output, Run.note);
    QFile::remove(avif);
    return PlaceOutput(Run.job, Run.output, placed);
}
