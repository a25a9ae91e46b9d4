#include "convert/tools/ImageRoutes.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/Metadata.h"
#include "convert/output/OutputFidelity.h"
#include "convert/output/PathText.h"
#include "convert/output/SizeFit.h"
#include "convert/system/Runner.h"
#include "convert/tools/MagickArguments.h"
#include "convert/tools/ToolSet.h"
#include "convert/tools/ToolVerdict.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// cjpeg takes the bitmap's resolution in dots per centimetre, whole ones (300 dpi comes out as
// 118, 299.7 dpi): the resolution asked, or the source's, goes into its JFIF header in inches
// instead. False when the file has no JFIF header where cjpeg writes it, or cannot be written.
bool setJfifDensity(const QString &Jpeg, int Dpi)
{
    if (Dpi <= 0)
        return true;
    QFile file(Jpeg);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray head = file.read(18);
    if (head.size() < 18 || !head.startsWith(QByteArray("\xFF\xD8\xFF\xE0", 4)) ||
        head.mid(6, 5) != QByteArray("JFIF\0", 5))
        return false;
    const quint16 density = quint16(std::min(Dpi, 65535));
    const char fields[5] = {1, char(density >> 8), char(density & 0xff), char(density >> 8),
                            char(density & 0xff)};
    return file.seek(13) && file.write(fields, 5) == 5 && file.flush();
}

// The resolution a bitmap ImageMagick wrote states, in dots per inch; 0 when it states none.
// ImageMagick stores it in pixels per metre, rounded: 300 dpi reads back as 299.9994.
int bitmapDpi(const QString &Bitmap)
{
    QFile file(Bitmap);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(46);
    if (head.size() < 46 || !head.startsWith("BM"))
        return 0;
    const qint32 perMetre = qFromLittleEndian<qint32>(head.constData() + 38);
    return perMetre > 0 ? int(std::lround(perMetre * 0.0254)) : 0;
}

} // namespace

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
    const ToolRun decode = RunTool(
        magick,
        LiteralNames() + RunPreInputOptions(Run) +
            PictureInput(Run.inputType, Run.input, false, Run.source) + RunPostInputOptions(Run) +
            QStringList{QStringLiteral("-colorspace"), QStringLiteral("sRGB"),
                        QStringLiteral("-compress"), QStringLiteral("none"),
                        QStringLiteral("-type"), QStringLiteral("TrueColor"),
                        QStringLiteral("BMP3:") + bitmap},
        Run.options());
    const auto removeBitmap = qScopeGuard([&bitmap] { QFile::remove(bitmap); });
    if (!AcceptToolRun(job, QStringLiteral("ImageMagick"), magick, decode))
        return false;

    // cjpeg writes the profile itself; the rest of what is kept goes in once the file is whole.
    MetadataFiles kept;
    QString error;
    if (Run.contract.KeepIcc &&
        !ExtractKeptMetadata(Run.source, Run.contract, Run.folder, &kept, &error))
        return job.fail(error);
    const auto jpegArguments = [&kept](int Quality, const QString &Jpeg, const QString &Bitmap) {
        // Optimised Huffman tables: the same pixels in a smaller file.
        QStringList args{QStringLiteral("-quality"), QString::number(Quality),
                         QStringLiteral("-optimize")};
        if (!kept.Icc.isEmpty())
            args << QStringLiteral("-icc") << kept.Icc;
        return args << QStringLiteral("-outfile") << Jpeg << Bitmap;
    };

    if (HasSizeLimit(s)) {
        if (QFileInfo(bitmap).size() <= 0)
            return failTool(job, QStringLiteral("ImageMagick"), magick, decode);
        // The one bitmap is encoded at each quality tried, and a smaller copy of it made with the
        // same options when the picture has to shrink.
        const FitEncoding fit{
            bitmap,
            QStringLiteral("BMP3"),
            false,
            QStringList{QStringLiteral("-colorspace"), QStringLiteral("sRGB"),
                        QStringLiteral("-compress"), QStringLiteral("none"),
                        QStringLiteral("-type"), QStringLiteral("TrueColor")},
            QStringLiteral(".jpg"),
            [&](const QString &Bitmap, int Quality, const QString &Jpeg, bool Whole) {
                const ToolRun encode =
                    RunTool(cjpeg, jpegArguments(Quality, Jpeg, Bitmap), Run.options());
                if (!AcceptToolOutput(job, QStringLiteral("cjpeg"), cjpeg, encode, Jpeg))
                    return false;
                if (Whole && !setJfifDensity(Jpeg, s.Dpi > 0 ? s.Dpi : bitmapDpi(Bitmap)))
                    return job.fail(QStringLiteral("cannot write %1").arg(Jpeg));
                return !Whole || WriteContractMetadata(job, Run.contract, Run.source, Jpeg);
            }};
        return ConvertToFit(Run, fit);
    }

    // cjpeg expands nothing in a name, so it writes the hidden file beside the output itself.
    const QString jpeg = createHiddenOutput(absolute(Run.output), Run.note);
    if (jpeg.isEmpty())
        return job.fail(QStringLiteral("cannot write %1").arg(Run.output));
    const ToolRun encode = RunTool(cjpeg, jpegArguments(s.Quality, jpeg, bitmap), Run.options());

    bool result = false;
    // Without a bitmap the failure is ImageMagick's, whatever cjpeg said of the missing file.
    if (QFileInfo(jpeg).size() <= 0 && !QFileInfo::exists(bitmap))
        failTool(job, QStringLiteral("ImageMagick"), magick, decode);
    else if (!AcceptToolRun(job, QStringLiteral("cjpeg"), cjpeg, encode))
        result = false;
    else if (QFileInfo(jpeg).size() <= 0)
        failTool(job, QStringLiteral("cjpeg"), cjpeg, encode);
    else if (!setJfifDensity(jpeg, s.Dpi > 0 ? s.Dpi : bitmapDpi(bitmap)))
        job.fail(QStringLiteral("cannot write %1").arg(Run.output));
    else if (WriteContractMetadata(job, Run.contract, Run.source, jpeg) &&
             !SkipLargerOutput(job, jpeg))
        result = PlaceOutput(job, Run.output, moveOverClaim(jpeg, Run.output));
    if (!result)
        QFile::remove(jpeg);
    return result;
}
