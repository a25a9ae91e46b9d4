#include "convert/tools/ImageRoutes.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/Metadata.h"
#include "convert/output/OutputFidelity.h"
#include "convert/output/PathText.h"
#include "convert/output/SizeFit.h"
#include "convert/system/Runner.h"
#include "convert/tools/MagickArguments.h"
#include "convert/tools/TiffHeader.h"
#include "convert/tools/ToolSet.h"
#include "convert/tools/ToolVerdict.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// A TIFF that ImageMagick wrote with more than 16 bits per sample (a floating-point source) is
// written again at 16, which viewers and ImageMagick itself can read. False when that second
// write fails.
bool keepTiffReadable(const ImageRun &Run, const QStringList &Args, const QString &Written)
{
    if (TiffBitsPerSample(Written) <= 16)
        return true;
    QStringList args = Args;
    args.insert(args.size() - 1, QStringLiteral("-depth"));
    args.insert(args.size() - 1, QStringLiteral("16"));
    const QString magick = Run.tools.ImageMagickPath();
    const ToolRun run = RunTool(magick, args, Run.options());
    if (!AcceptToolRun(Run.job, QStringLiteral("ImageMagick"), magick, run))
        return false;
    if (TiffBitsPerSample(Written) > 16)
        return failTool(Run.job, QStringLiteral("ImageMagick"), magick, run);
    return true;
}

// With a size limit: ImageMagick decodes every frame once into a MIFF in the private folder, as
// the direct arguments would have them just before encoding, then writes the target from it at
// each quality tried, stripped, with the kept profile given back and the rest of what is kept
// written after, as below.
bool convertDirectToFit(const ImageRun &Run)
{
    ConversionJob &job = Run.job;
    const ConversionSettings &s = job.settings;
    const QString magick = Run.tools.ImageMagickPath();
    MetadataFiles kept;
    QString error;
    if (Run.contract.KeepIcc &&
        !ExtractKeptMetadata(Run.source, Run.contract, Run.folder, &kept, &error))
        return job.fail(error);
    const QString picture = Run.folder + TimeStamp() + QStringLiteral("_picture.miff");
    const auto removePicture = qScopeGuard([&picture] { QFile::remove(picture); });
    // Only an animation is made of whole frames: on a single picture the copy costs more than
    // the decode (0.7 s on a 12 MP photo).
    QStringList input{Run.input};
    if (CanHaveFrames(Run.inputType))
        input << QStringLiteral("-coalesce");
    const ToolRun decode =
        RunTool(magick,
                LiteralNames() + PreInputOptions(s, Run.inputType) + input +
                    PostInputOptions(s, Run.resizePercent, RunColourOptions(Run)) +
                    QStringList{QStringLiteral("MIFF:") + picture},
                Run.options());
    if (!AcceptToolRun(job, QStringLiteral("ImageMagick"), magick, decode))
        return false;
    if (QFileInfo(picture).size() <= 0)
        return failTool(job, QStringLiteral("ImageMagick"), magick, decode);

    const QString format = s.SaveFormat.toUpper();
    const FitEncoding fit{
        picture,
        QStringLiteral("MIFF"),
        CanHaveFrames(Run.inputType),
        QStringList{},
        QLatin1Char('.') + s.SaveFormat.toLower(),
        [&](const QString &Picture, int Quality, const QString &Encoded, bool Whole) {
            QStringList args = LiteralNames() + QStringList{QStringLiteral("MIFF:") + Picture};
            if (Quality >= 100)
                args << QStringLiteral("-define") << QStringLiteral("webp:lossless=true");
            else
                args << QStringLiteral("-quality") << QString::number(Quality);
            args << QStringLiteral("-strip");
            if (Whole && !kept.Icc.isEmpty())
                args << QStringLiteral("-profile") << kept.Icc;
            args << format + QLatin1Char(':') + Encoded;
            const ToolRun encode = RunTool(magick, args, Run.options());
            if (!AcceptToolRun(job, QStringLiteral("ImageMagick"), magick, encode))
                return false;
            if (QFileInfo(Encoded).size() <= 0)
                return failTool(job, QStringLiteral("ImageMagick"), magick, encode);
            return !Whole || WriteContractMetadata(job, Run.contract, Run.source, Encoded);
        }};
    return ConvertToFit(Run, fit);
}

} // namespace

bool ConvertDirect(const ImageRun &Run)
{
    if (HasSizeLimit(Run.job.settings))
        return convertDirectToFit(Run);
    const QString &output = Run.output;
    // ImageMagick writes a hidden file beside the output, or one under a plain name in a private
    // folder when the output's own name would be expanded as a wildcard.
    const bool plainOutput = HasWildcard(output);
    const QString magickOutput = plainOutput ? Run.plainNames.output(output)
                                             : createHiddenOutput(absolute(output), Run.note);
    if (magickOutput.isEmpty())
        return Run.job.fail(QStringLiteral("cannot write %1").arg(output));
    // The kept profile is given back to the stripped picture, so ImageMagick writes it the way
    // its format wants it (a PNG's iCCP chunk needs a name Exiv2 would not give it). Stripping
    // also keeps ImageMagick from writing a PNG's profile chunk.
    MetadataFiles kept;
    QString error;
    if (Run.contract.KeepIcc &&
        !ExtractKeptMetadata(Run.source, Run.contract, Run.folder, &kept, &error)) {
        QFile::remove(magickOutput);
        return Run.job.fail(error);
    }
    QStringList args = DirectArguments(Run.job.settings, Run.inputType, Run.resizePercent,
                                       Run.input, magickOutput, RunColourOptions(Run));
    if (!kept.Icc.isEmpty()) {
        args.insert(args.size() - 1, QStringLiteral("-profile"));
        args.insert(args.size() - 1, kept.Icc);
        if (Run.job.settings.SaveFormat.compare(QLatin1String("PNG"), Qt::CaseInsensitive) == 0) {
            // Only this lets the chunk through again; the dates stay out, and the rest that
            // comes back describes the profile.
            args.insert(args.size() - 1, QStringLiteral("-define"));
            args.insert(args.size() - 1, QStringLiteral("png:exclude-chunk=none,date"));
        }
    }
    const QString magick = Run.tools.ImageMagickPath();
    const ToolRun run = RunTool(magick, args, Run.options());
    if (!AcceptToolRun(Run.job, QStringLiteral("ImageMagick"), magick, run)) {
        QFile::remove(magickOutput);
        return false;
    }
    if (QFileInfo(magickOutput).size() <= 0) {
        QFile::remove(magickOutput);
        return failTool(Run.job, QStringLiteral("ImageMagick"), magick, run);
    }
    if (!keepTiffReadable(Run, args, magickOutput) ||
        !WriteContractMetadata(Run.job, Run.contract, Run.source, magickOutput)) {
        QFile::remove(magickOutput);
        return false;
    }
    const Placed placed = plainOutput ? copyOverClaim(magickOutput, output, Run.note)
                                      : moveOverClaim(magickOutput, output);
    if (placed != Placed::Done)
        QFile::remove(magickOutput);
    return PlaceOutput(Run.job, output, placed);
}
