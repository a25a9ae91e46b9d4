#include "convert/tools/ImageRoutes.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/PathText.h"
#include "convert/system/Runner.h"
#include "convert/tools/MagickArguments.h"
#include "convert/tools/ToolSet.h"

#include <QFile>
#include <QFileInfo>

bool ConvertThroughCjpeg(const ImageRun &Run)
{
    // ImageMagick decodes and resizes to an uncompressed bitmap, cjpeg encodes it. cjpeg reads
    // only 8, 24 and 32 bits per pixel, while ImageMagick would store a picture of few colours
    // with 1 or 4, so the bitmap is always true colour.
    ConversionJob &job = Run.job;
    const ConversionSettings &s = job.settings;
    const QString magick = Run.tools.ImageMagickPath();
    const QString cjpeg = Run.tools.CjpegPath();
    const QString bitmap = Run.folder + TimeStamp() + QStringLiteral(".bmp");
    const ToolRun decode =
        RunTool(magick,
                LiteralNames() + PreInputOptions(s, Run.inputType) +
                    QStringList{Run.input + QStringLiteral("[0]")} +
                    PostInputOptions(s, Run.resizePercent) +
                    QStringList{QStringLiteral("-colorspace"), QStringLiteral("sRGB"),
                                QStringLiteral("-compress"), QStringLiteral("none"),
                                QStringLiteral("-type"), QStringLiteral("TrueColor"),
                                QStringLiteral("BMP3:") + bitmap},
                Run.options());
    // A bitmap cut short by a killed decoder would make a whole-looking JPEG of half a picture.
    if (decode.Stopped || decode.Crashed || decode.TimedOut) {
        QFile::remove(bitmap);
        return failTool(job, QStringLiteral("ImageMagick"), magick, decode);
    }

    // cjpeg expands nothing in a name, so it writes the hidden file beside the output itself.
    const QString jpeg = createHiddenOutput(absolute(Run.output), Run.note);
    if (jpeg.isEmpty()) {
        QFile::remove(bitmap);
        return job.fail(QStringLiteral("cannot write %1").arg(Run.output));
    }
    const ToolRun encode = RunTool(cjpeg,
                                   {QStringLiteral("-quality"), QString::number(s.Quality),
                                    QStringLiteral("-outfile"), jpeg, bitmap},
                                   Run.options());

    bool result = false;
    if (encode.Stopped || encode.Crashed || encode.TimedOut)
        failTool(job, QStringLiteral("cjpeg"), cjpeg, encode);
    else if (QFileInfo(jpeg).size() <= 0 && !QFileInfo::exists(bitmap))
        failTool(job, QStringLiteral("ImageMagick"), magick, decode);
    else if (QFileInfo(jpeg).size() <= 0)
        failTool(job, QStringLiteral("cjpeg"), cjpeg, encode);
    else
        result = PlaceOutput(job, Run.output, moveOverClaim(jpeg, Run.output));
    QFile::remove(bitmap);
    if (!result)
        QFile::remove(jpeg);
    return result;
}
