#include "convert/tools/ImageRoutes.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/Metadata.h"
#include "convert/output/OutputFidelity.h"
#include "convert/system/Runner.h"
#include "convert/system/ToolText.h"
#include "convert/tools/JxlArguments.h"
#include "convert/tools/MagickArguments.h"
#include "convert/tools/ToolSet.h"
#include "convert/tools/ToolVerdict.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// A name in the private folder that nothing holds yet: the folder may already hold an
// illustration's raster, named after its source.
QString freeBase(const QString &Folder)
{
    QString base = Folder + TimeStamp();
    while (QFileInfo::exists(base + QStringLiteral(".png")) ||
           QFileInfo::exists(base + QStringLiteral(".jxl")) ||
           QFileInfo::exists(base + QStringLiteral(".jpg")))
        base += QLatin1Char('_');
    return base;
}

// A JPEG recompressed losslessly comes back from djxl byte for byte, metadata and all, so what
// the contract drops goes from a copy first, without decoding it: jpegtran keeps the picture's
// coefficients and its colour profile, and leaves every other marker behind, with whatever
// follows the picture (a phone's second pictures, tags and all); what is kept of the rest goes
// back in through Exiv2. The copy's path, or empty with the job failed.
QString recompressionInput(const ImageRun &Run, const QString &Copy)
{
    ConversionJob &job = Run.job;
    const QString jpegtran = Run.tools.JpegtranPath();
    const ToolRun copy =
        RunTool(jpegtran,
                {QStringLiteral("-copy"), QStringLiteral("icc"), QStringLiteral("-optimize"),
                 QStringLiteral("-outfile"), Copy, Run.source},
                Run.options());
    if (!AcceptToolOutput(job, QStringLiteral("jpegtran"), jpegtran, copy, Copy))
        return {};
    QString error;
    if (!KeepForRecompression(Run.source, Copy, Run.contract, &error, &job.warnings)) {
        job.fail(error);
        return {};
    }
    return Copy;
}

enum class Recompression { Done, Refused, Failed };

// cjxl recompresses Copy into Jxl. It refuses some JPEGs (CMYK, some chroma subsamplings) and
// writes files from others that djxl cannot decode at all (a JPEG of RGB samples), so only a
// file djxl rebuilds Copy from byte for byte counts; else the pixels go the other way. Failed
// (with the job failed) only when the run was stopped or ran out of time.
Recompression recompress(const ImageRun &Run, const QString &Copy, const QString &Jxl,
                         const QString &Rebuilt)
{
    ConversionJob &job = Run.job;
    const auto ended = [&job](const QString &Tool, const QString &Path, const ToolRun &Tried) {
        if (!Tried.Stopped && !Tried.TimedOut && !job.isStopping())
            return false;
        AcceptToolRun(job, Tool, Path, Tried, true);
        return true;
    };
    const QString encoder = Run.tools.JxlEncoderPath();
    const ToolRun encode = RunTool(encoder, JxlArguments(100, true, Copy, Jxl), Run.options());
    if (ended(QStringLiteral("cjxl"), encoder, encode))
        return Recompression::Failed;
    if (!encode.succeeded() || QFileInfo(Jxl).size() <= 0)
        return Recompression::Refused;
    const QString decoder = Run.tools.JxlDecoderPath();
    const ToolRun rebuild = RunTool(decoder, {Jxl, Rebuilt}, Run.options());
    if (ended(QStringLiteral("djxl"), decoder, rebuild))
        return Recompression::Failed;
    QFile copy(Copy);
    QFile rebuilt(Rebuilt);
    if (!rebuild.succeeded() || !copy.open(QIODevice::ReadOnly) ||
        !rebuilt.open(QIODevice::ReadOnly) || copy.size() != rebuilt.size() ||
        copy.readAll() != rebuilt.readAll())
        return Recompression::Refused;
    return Recompression::Done;
}

// cjxl's input for pixels: a PNG ImageMagick makes in the private folder (alpha and 16 bits a
// channel kept, in the contract's colours, with no metadata but the colour profile: what is kept
// goes into the JPEG XL file's boxes afterwards). Empty with the job failed.
QString pixelInput(const ImageRun &Run, const QString &Png)
{
    ConversionJob &job = Run.job;
    const ConversionSettings &s = job.settings;
    const QString magick = Run.tools.ImageMagickPath();
    const ToolRun decode = RunTool(
        magick,
        LiteralNames() + RunPreInputOptions(Run) +
            PictureInput(Run.inputType, Run.input, false, Run.source) + RunPostInputOptions(Run) +
            QStringList{QStringLiteral("+profile"), QStringLiteral("!icc,*"),
                        QStringLiteral("PNG:") + Png},
        Run.options());
    if (!AcceptToolOutput(job, QStringLiteral("ImageMagick"), magick, decode, Png))
        return {};
    return Png;
}

} // namespace

bool ConvertThroughCjxl(const ImageRun &Run)
{
    ConversionJob &job = Run.job;
    const ConversionSettings &s = job.settings;
    const QString base = freeBase(Run.folder);
    const QString png = base + QStringLiteral(".png");
    const QString jxl = base + QStringLiteral(".jxl");
    const QString copy = base + QStringLiteral(".jpg");
    const QString rebuilt = base + QStringLiteral("_rebuilt.jpg");
    const auto removeIntermediates = qScopeGuard([&] {
        QFile::remove(png);
        QFile::remove(jxl);
        QFile::remove(copy);
        QFile::remove(rebuilt);
    });

    const bool resized = RunReshapes(Run);
    bool recompressed = false;
    if (RecompressesJpeg(Run.inputType, s.Quality, resized)) {
        if (recompressionInput(Run, copy).isEmpty())
            return false;
        const Recompression done = recompress(Run, copy, jxl, rebuilt);
        if (done == Recompression::Failed)
            return false;
        recompressed = done == Recompression::Done;
        if (!recompressed) {
            QFile::remove(jxl);
            const QString note = QStringLiteral(
                "JPEG not recompressed losslessly (cjxl cannot): its pixels are kept losslessly");
            if (!job.warnings.contains(note))
                job.warnings.append(note);
        }
    }
    if (!recompressed) {
        const QString input = pixelInput(Run, png);
        if (input.isEmpty())
            return false;
        const QString encoder = Run.tools.JxlEncoderPath();
        ToolRun encode =
            RunTool(encoder, JxlArguments(s.Quality, false, input, jxl), Run.options());
        // cjxl reports its progress on every run; only its exit status tells.
        encode.Output = lastLines(encode.Output);
        if (!AcceptToolOutput(job, QStringLiteral("cjxl"), encoder, encode, jxl, true))
            return false;
        // A recompressed JPEG carries what is kept already, and its boxes are what djxl
        // rebuilds it from; pixels get theirs now.
        if (!WriteContractMetadata(job, Run.contract, Run.source, jxl))
            return false;
    }
    if (SkipLargerOutput(job, jxl))
        return false;
    // Copied into a hidden file beside the output and moved over the claim when whole.
    return PlaceOutput(job, Run.output, copyOverClaim(jxl, Run.output, Run.note));
}

QString DecodeThroughDjxl(const ToolSet &Tools, ConversionJob &Job, const QString &Input,
                          const QString &Folder)
{
    const QString png = freeBase(Folder) + QStringLiteral(".png");
    const QString decoder = Tools.JxlDecoderPath();
    const JxlDepth depth = ReadJxlDepth(Input);
    if (!DjxlWritesDepth(depth)) {
        Job.fail(QStringLiteral("djxl cannot decode a JPEG XL file of %1-bit colour with %2-bit "
                                "alpha; the fast engine reads it")
                     .arg(depth.Colour)
                     .arg(depth.Alpha));
        return {};
    }
    ToolRun decode = RunTool(decoder, DjxlArguments(depth, Input, png), Job.stop, Folder);
    decode.Output = lastLines(decode.Output);
    if (!AcceptToolRun(Job, QStringLiteral("djxl"), decoder, decode, true) ||
        QFileInfo(png).size() <= 0) {
        QFile::remove(png);
        if (Job.error.isEmpty())
            failTool(Job, QStringLiteral("djxl"), decoder, decode);
        return {};
    }
    return png;
}
