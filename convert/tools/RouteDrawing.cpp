#include "convert/tools/Converter.h"

#include "convert/output/HiddenOutput.h"
#include "convert/output/JobScratch.h"
#include "convert/output/PathText.h"
#include "convert/system/Runner.h"
#include "convert/tools/GhostscriptText.h"
#include "convert/tools/ToolVerdict.h"

#include <QFile>
#include <QFileInfo>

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
    QString output;
    if (!begin(Job, FileName, &output))
        return false;

    // The raster lies in this conversion's own folder: nothing left by an interrupted run or a
    // second program can be taken for it.
    JobScratch scratch(Job, "job");
    const QString folder = scratch.path();
    if (folder.isEmpty()) {
        dropClaim(output);
        return Job.fail(JobScratch::NoFolderReason());
    }
    const QString raster = folder + changeExtension(fileNamePart(FileName), QStringLiteral(".png"));
    const QString source = absolute(FileName);
    const Placement placement =
        Options.contains(QLatin1String("-dEPSCrop")) ? boundingBoxPlacement(source) : Placement{};
    const QString gs = m_tools.GhostscriptPath();
    const ToolRun render =
        RunTool(gs,
                QStringList{QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                            QStringLiteral("-dNOPROMPT"), QStringLiteral("-dQUIET"),
                            QStringLiteral("-sDEVICE=pngalpha"), QStringLiteral("-r96")} +
                    Options + placement.Options +
                    QStringList{QStringLiteral("-sOutputFile=") + GhostscriptLiteral(raster)} +
                    placement.Prologue + QStringList{source},
                Job.stop, folder);
    if (!AcceptToolRun(Job, QStringLiteral("Ghostscript"), gs, render)) {
        QFile::remove(raster);
        dropClaim(output);
        return false;
    }
    const bool rendered = QFileInfo::exists(raster);
    const bool result = convertInto(Job, output, QStringLiteral("PNG"), 0, raster);
    QFile::remove(raster);
    // Without a raster the failure is Ghostscript's, whatever ImageMagick said of the missing file.
    if (!result && !rendered && !Job.stopped)
        return failTool(Job, QStringLiteral("Ghostscript"), gs, render);
    return result;
}
