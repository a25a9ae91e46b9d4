#include "convert/tools/Converter.h"

#include "convert/input/InputLimits.h"
#include "convert/output/HiddenOutput.h"
#include "convert/output/JobScratch.h"
#include "convert/output/PathText.h"
#include "convert/system/Runner.h"
#include "convert/tools/GhostscriptText.h"
#include "convert/tools/MagickArguments.h"
#include "convert/tools/ToolVerdict.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <utility>

namespace {

// Ghostscript crops to the bounding box by itself (-dEPSCrop) only when the first line names
// the file EPSF; an Illustrator file that is PostScript all the same says just "%!PS-Adobe-3.0".
// For such a file the page is made the size of its %%BoundingBox and the drawing moved onto it.
// The options go before the device's output name, the prologue right before the file.
struct Placement
{
    QStringList Options;
    QStringList Prologue;
};

Placement boundingBoxPlacement(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray first = file.readLine(256);
    if (!first.startsWith("%!PS-Adobe-") || first.contains("EPSF"))
        return {};
    // The header comments come first; the bounding box is one of them.
    constexpr int maxLines = 200;
    for (int i = 0; i < maxLines && !file.atEnd(); ++i) {
        const QByteArray line = file.readLine(1024).trimmed();
        if (line.startsWith("%%EndComments") || !line.startsWith('%'))
            break;
        if (!line.startsWith("%%BoundingBox:"))
            continue;
        const QList<QByteArray> values =
            line.mid(int(qstrlen("%%BoundingBox:"))).simplified().split(' ');
        if (values.size() != 4)
            return {}; // "(atend)" or damaged: the page stays as Ghostscript makes it
        qint64 box[4];
        for (int k = 0; k < 4; ++k) {
            bool ok = false;
            box[k] = values[k].toLongLong(&ok);
            if (!ok || box[k] < -10000000 || box[k] > 10000000)
                return {};
        }
        const qint64 width = box[2] - box[0], height = box[3] - box[1];
        if (width <= 0 || height <= 0)
            return {};
        // Numbers only reach Ghostscript, formatted here.
        return {{QStringLiteral("-dFIXEDMEDIA"),
                 QStringLiteral("-dDEVICEWIDTHPOINTS=%1").arg(width),
                 QStringLiteral("-dDEVICEHEIGHTPOINTS=%1").arg(height)},
                {QStringLiteral("-c"), QStringLiteral("%1 %2 translate").arg(-box[0]).arg(-box[1]),
                 QStringLiteral("-f")}};
    }
    return {};
}

// Ghostscript tags every raster with its generic sRGB profile, also a grey one, and ImageMagick
// refuses to write an RGB profile into a grey PNG. The profile says nothing a raster without one
// does not (sRGB is assumed), so it is left out of the raster. The chunks before the pixel data
// are copied one by one, the rest in blocks, so a large raster is never held whole.
bool dropColourProfile(const QString &Raster)
{
    QFile in(Raster);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray signature = in.read(8);
    if (signature != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return true; // not a PNG: nothing to drop
    QFile out(Raster + QStringLiteral(".tmp"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool ok = out.write(signature) == 8;
    while (ok) {
        const QByteArray head = in.peek(8);
        if (head.size() < 8 || head.mid(4, 4) == "IDAT")
            break;
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        if (length > (1u << 24)) // no header chunk is that long: leave the rest to the copy
            break;
        const QByteArray chunk = in.read(qint64(length) + 12);
        ok = chunk.size() == qint64(length) + 12;
        if (ok && head.mid(4, 4) != "iCCP")
            ok = out.write(chunk) == chunk.size();
    }
    while (ok && !in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        ok = !block.isEmpty() && out.write(block) == block.size();
    }
    in.close();
    ok = ok && out.flush();
    out.close();
    if (!ok || !QFile::remove(Raster) || !QFile::rename(out.fileName(), Raster)) {
        QFile::remove(out.fileName());
        return false;
    }
    return true;
}

} // namespace

bool Converter::convertIllustration(ConversionJob &Job, const QString &FileName)
{
    return convertRendered(Job, FileName, {});
}

bool Converter::convertEncapsulated(ConversionJob &Job, const QString &FileName)
{
    return convertRendered(Job, FileName, {QStringLiteral("-dEPSCrop")});
}

bool Converter::convertRendered(ConversionJob &Job, const QString &FileName,
                                const QStringList &Options)
{
    // The output is named after the illustration and claimed now, in turn, so the files after
    // this one need not wait for Ghostscript.
    // The raster lies in this conversion's own folder: nothing left by an interrupted run or a
    // second program can be taken for it. It exists before the claim, which is noted in it.
    Job.begin();
    JobScratch scratch(Job, "job");
    const QString folder = scratch.path();
    if (folder.isEmpty())
        return Job.fail(scratch.error());
    return convertPicture(Job, FileName, [&](const QString &Output) {
        return renderInto(Job, FileName, Options, folder, Output);
    });
}

bool Converter::renderInto(ConversionJob &Job, const QString &FileName, const QStringList &Options,
                           const QString &Folder, const QString &Output)
{
    const QString raster = Folder + changeExtension(fileNamePart(FileName), QStringLiteral(".png"));
    const QString source = absolute(FileName);
    const bool encapsulated = Options.contains(QLatin1String("-dEPSCrop"));
    const QString gs = m_tools.GhostscriptPath();
    // The drawing's size is checked before Ghostscript renders a pixel of it. Without a size
    // to check, the page stays Ghostscript's default one: the drawing cannot ask for a larger.
    InputExtent extent;
    const QString tooLarge =
        CheckInputLimits(source, encapsulated ? QStringLiteral("EPS") : QStringLiteral("AI"), 96,
                         &extent, {{}, gs, Job.stop});
    if (!tooLarge.isEmpty() || Job.isStopping())
        return Job.fail(tooLarge);
    // The drawing's own size is its size at 96 dpi; enlarged, it is rendered with the pixels the
    // size asked needs instead of blown up from that.
    const ShapePlan plan =
        extent.Known && extent.Width <= 65535 && extent.Height <= 65535
            ? PlanShape(Job.settings, QSize(int(extent.Width), int(extent.Height)))
            : ShapePlan{};
    const double dpi = Job.settings.ResizeMode > ResizeModes::Height ? VectorDensity({}, plan) : 96;
    if (dpi != 96) {
        const QString made = PixelLimitReason(plan.Scaled.width(), plan.Scaled.height());
        if (!made.isEmpty())
            return Job.fail(made);
    }
    const Placement placement = encapsulated ? boundingBoxPlacement(source) : Placement{};
    QStringList sizeOptions = placement.Options;
    if (!extent.Known && !sizeOptions.contains(QLatin1String("-dFIXEDMEDIA")))
        sizeOptions.prepend(QStringLiteral("-dFIXEDMEDIA"));
    const qint64 pixels = !extent.Known ? ResourceLimits::MaxPixels
                          : dpi != 96   ? qint64(plan.Scaled.width()) * plan.Scaled.height()
                                        : extent.Width * extent.Height;
    const ToolRun render =
        RunTool(gs,
                QStringList{QStringLiteral("-dSAFER"), QStringLiteral("-dNOPAUSE"),
                            QStringLiteral("-dBATCH"), QStringLiteral("-dNOPROMPT"),
                            QStringLiteral("-dQUIET"), QStringLiteral("-sDEVICE=pngalpha"),
                            QStringLiteral("-r") + QString::number(dpi)} +
                    Options + sizeOptions +
                    QStringList{QStringLiteral("-sOutputFile=") + GhostscriptLiteral(raster)} +
                    placement.Prologue + QStringList{source},
                ToolRunOptions{Job.stop, Folder, ToolTimeLimitMs(pixels)});
    if (!AcceptToolRun(Job, QStringLiteral("Ghostscript"), gs, render)) {
        QFile::remove(raster);
        return false;
    }
    if (QFileInfo::exists(raster) && !dropColourProfile(raster)) {
        QFile::remove(raster);
        return Job.fail(QStringLiteral("cannot write %1").arg(raster));
    }
    const bool rendered = QFileInfo::exists(raster);
    // Planned from the drawing, not from the raster: a percent is of the drawing's own size.
    const ShapePlan planned = std::exchange(Job.shape, plan);
    const bool result = encodeInto(Job, Output, QStringLiteral("PNG"), 0, raster, {});
    Job.shape = planned;
    QFile::remove(raster);
    // Without a raster the failure is Ghostscript's, whatever ImageMagick said of the missing file.
    if (!result && !rendered && !Job.stopped)
        return failTool(Job, QStringLiteral("Ghostscript"), gs, render);
    return result;
}
