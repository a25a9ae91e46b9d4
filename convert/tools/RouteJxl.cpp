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
    if (!AcceptToolRun(job, QStringLiteral("jpegtran"), jpegtran, copy))
        return {};
    if (QFileInfo(Copy).size() <= 0) {
        failTool(job, QStringLiteral("jpegtran"), jpegtran, copy);
        return {};
    }
    QString error;
    if (!KeepForRecompression(Run.source, Copy, Run.contract, &error, &job.warnings)) {
        job.fail(error);
        return {};
    }
    return Copy;
}

// cjxl's input: a copy of the JPEG when it is recompressed, else a PNG ImageMagick makes in the
// private folder (alpha and 16 bits a channel kept, in the contract's colours, with no metadata
// but the colour profile: what is kept goes into the JPEG XL file's boxes afterwards). Empty with
// the job failed.
QString cjxlInput(const ImageRun &Run, bool Recompress, const QString &Png, const QString &Copy)
{
    if (Recompress)
        return recompressionInput(Run, Copy);
    ConversionJob &job = Run.job;
    const ConversionSettings &s = job.settings;
    const QString magick = Run.tools.ImageMagickPath();
    const ToolRun decode =
        RunTool(magick,
                LiteralNames() + PreInputOptions(s, Run.inputType) +
                    PictureInput(Run.inputType, Run.input, false, Run.source) +
                    PostInputOptions(s, Run.resizePercent, RunColourOptions(Run)) +
                    QStringList{QStringLiteral("+profile"), QStringLiteral("!icc,*"),
                                QStringLiteral("PNG:") + Png},
                Run.options());
    if (!AcceptToolRun(job, QStringLiteral("ImageMagick"), magick, decode))
        return {};
    if (QFileInfo(Png).size() <= 0) {
        failTool(job, QStringLiteral("ImageMagick"), magick, decode);
        return {};
    }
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
    const auto removeIntermediates = qScopeGuard([&] {
        QFile::remove(png);
        QFile::remove(jxl);
        QFile::remove(copy);
    });

    const bool resized = s.ResizeMode != 0 || Run.resizePercent > 0;
    const bool recompress = RecompressesJpeg(Run.inputType, s.Quality, resized);
    const QString input = cjxlInput(Run, recompress, png, copy);
    if (input.isEmpty())
        return false;

    const QString encoder = Run.tools.JxlEncoderPath();
    ToolRun encode =
        RunTool(encoder, JxlArguments(s.Quality, recompress, input, jxl), Run.options());
    // cjxl reports its progress on every run; only its exit status tells.
    encode.Output = lastLines(encode.Output);
    if (!AcceptToolRun(job, QStringLiteral("cjxl"), encoder, encode, true))
        return false;
    if (QFileInfo(jxl).size() <= 0)
        return failTool(job, QStringLiteral("cjxl"), encoder, encode);
    // A recompressed JPEG carries what is kept already, and its boxes are what djxl rebuilds it
    // from; pixels get theirs now.
    if (!recompress && !WriteContractMetadata(job, Run.contract, Run.source, jxl))
        return false;
    // Copied into a hidden file beside the output and moved over the claim when whole.
    return PlaceOutput(job, Run.output, copyOverClaim(jxl, Run.output, Run.note));
}

QString DecodeThroughDjxl(const ToolSet &Tools, ConversionJob &Job, const QString &Input,
                          const QString &Folder)
{
    const QString png = freeBase(Folder) + QStringLiteral(".png");
    const QString decoder = Tools.JxlDecoderPath();
    ToolRun decode = RunTool(decoder, {Input, png}, Job.stop, Folder);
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
