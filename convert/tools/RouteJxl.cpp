#include "convert/tools/ImageRoutes.h"

#include "convert/output/ConversionJob.h"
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
           QFileInfo::exists(base + QStringLiteral(".jxl")))
        base += QLatin1Char('_');
    return base;
}

// cjxl's input: the JPEG itself when it is recompressed, else a PNG ImageMagick makes in the
// private folder (alpha and 16 bits a channel kept). Empty with the job failed.
QString cjxlInput(const ImageRun &Run, bool Recompress, const QString &Png)
{
    if (Recompress)
        return Run.input;
    ConversionJob &job = Run.job;
    const ConversionSettings &s = job.settings;
    const QString magick = Run.tools.ImageMagickPath();
    const ToolRun decode = RunTool(magick,
                                   LiteralNames() + PreInputOptions(s, Run.inputType) +
                                       PictureInput(Run.inputType, Run.input, false, Run.source) +
                                       PostInputOptions(s, Run.resizePercent) +
                                       QStringList{QStringLiteral("PNG:") + Png},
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
    const auto removeIntermediates = qScopeGuard([&] {
        QFile::remove(png);
        QFile::remove(jxl);
    });

    const bool resized = s.ResizeMode != 0 || Run.resizePercent > 0;
    const bool recompress = RecompressesJpeg(Run.inputType, s.Quality, resized);
    const QString input = cjxlInput(Run, recompress, png);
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
