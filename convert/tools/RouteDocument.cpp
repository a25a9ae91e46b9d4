#include "convert/tools/Converter.h"

#include "convert/input/InputLimits.h"
#include "convert/input/RasterExtent.h"
#include "convert/output/JobScratch.h"
#include "convert/output/OutputClaim.h"
#include "convert/output/PathText.h"
#include "convert/output/Shape.h"
#include "convert/system/Runner.h"
#include "convert/tools/DocumentPages.h"
#include "convert/tools/GhostscriptText.h"
#include "convert/tools/ToolSet.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace {

// The plan of a page rendered at 384 dpi into Page: its size at 96 dpi is the picture's own.
ShapePlan PagePlan(const ConversionSettings &Settings, const QString &Page)
{
    const InputExtent rendered = ReadRasterExtent(Page);
    if (!rendered.Known || rendered.Width <= 0 || rendered.Height <= 0 ||
        rendered.Width > 65535 * 4 || rendered.Height > 65535 * 4)
        return {};
    // As ImageMagick rounds a quarter of each side.
    const auto quarter = [](qint64 Side) { return int(std::max<qint64>(1, (Side + 2) / 4)); };
    return PlanShape(Settings, QSize(quarter(rendered.Width), quarter(rendered.Height)));
}

} // namespace

bool Converter::convertDocument(ConversionJob &Job, const QString &FileName)
{
    Job.begin();
    // Pages get their names only once they exist; the files after this one need not wait.
    ReleaseTurn(Job);
    ClaimTicket *ticket = std::exchange(Job.ticket, nullptr);
    const auto restoreTicket = qScopeGuard([&Job, ticket] { Job.ticket = ticket; });
    if (Job.isStopping())
        return Job.fail(QStringLiteral("stopped"));
    // A page keeps the resolution it was rendered for, whatever the options ask of pictures.
    const ConversionSettings asked = Job.settings;
    Job.settings.Dpi = 0;
    const auto restoreSettings = qScopeGuard([&Job, asked] {
        Job.settings = asked;
        Job.shape = {};
    });

    // The pages go into a folder of their own, so nothing left by an interrupted run or by another
    // document of the same name is ever taken for a page of this one. It goes when this returns.
    JobScratch scratch(Job, "pages");
    const QString pageFolder = scratch.path();
    if (pageFolder.isEmpty())
        return Job.fail(scratch.error());
    const QString sourceFolder = folderPart(FileName);
    const QString base = changeExtension(fileNamePart(FileName), QString());
    const QString source = absolute(FileName);
    const QString gs = m_tools.GhostscriptPath();

    // Every page is measured before Ghostscript renders one: a page whose bitmap would pass the
    // pixel limit fails the document before it costs anything.
    InputExtent extent;
    const QString tooLarge =
        CheckInputLimits(source, QStringLiteral("PDF"), 384, &extent, {{}, gs, Job.stop});
    if (!tooLarge.isEmpty() || Job.isStopping())
        return Job.fail(tooLarge);
    const ToolRunOptions options{
        Job.stop, pageFolder,
        ToolTimeLimitMs(extent.Known ? extent.Width * extent.Height : ResourceLimits::MaxPixels)};

    // One page at a time, rendered, converted and deleted before the next, so the private folder
    // never holds more than one page's bitmap. Every page must convert: the first page that does
    // not fails the document, and the pages placed before it go, so a document is never a
    // success with fewer pages than it has. With the count unknown, Ghostscript is asked for
    // pages until it says there are no more (one past the page limit fails the document).
    const qsizetype outputsBefore = Job.outputs.size();
    const auto removePlaced = [&Job, outputsBefore] {
        for (qsizetype i = outputsBefore; i < Job.outputs.size(); ++i)
            QFile::remove(Job.outputs.at(i));
        Job.outputs.resize(outputsBefore);
    };
    const qint64 lastPage = extent.Known ? extent.Frames : ResourceLimits::MaxFrames + 1;
    for (qint64 number = 1; number <= lastPage; ++number) {
        const QString name = base + QStringLiteral("-%1.bmp").arg(number, 3, 10, QLatin1Char('0'));
        const QString page = pageFolder + name;
        const QString pageText = QString::number(number);
        // Not quiet: only then does Ghostscript list the errors it repaired or ignored, and a
        // page drawn past a stream it could not read says nothing else of it. The page is its
        // crop box, what a viewer (and poppler, on the fast engine) shows of the sheet.
        ToolRun run = RunTool(
            gs,
            {QStringLiteral("-dSAFER"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
             QStringLiteral("-dNOPROMPT"), QStringLiteral("-dUseCropBox"),
             QStringLiteral("-sFONTPATH=") + GetSpecialFolder(CSIDL_FONTS),
             QStringLiteral("-dTextAlphaBits=4"), QStringLiteral("-dGraphicsAlphaBits=4"),
             QStringLiteral("-sDEVICE=bmp16m"), QStringLiteral("-r384"),
             QStringLiteral("-dFirstPage=") + pageText, QStringLiteral("-dLastPage=") + pageText,
             QStringLiteral("-sOutputFile=") + GhostscriptLiteral(page), source},
            options);
        run.Output = GhostscriptFileMessages(run.Output);
        if (run.Stopped || Job.isStopping()) {
            QFile::remove(page);
            break;
        }
        if (!run.Started)
            return failTool(Job, QStringLiteral("Ghostscript"), gs, run);
        // A killed or overdue run may have left part of a page; how it ended is the reason.
        const bool made = QFileInfo::exists(page);
        if (run.Crashed || run.TimedOut || (made && !run.succeeded())) {
            QFile::remove(page);
            removePlaced();
            failTool(Job, QStringLiteral("Ghostscript"), gs, run);
            return Job.fail(QStringLiteral("page %1: %2").arg(number).arg(Job.error));
        }
        const PageVerdict verdict =
            JudgeDocumentPage(extent, number, made, run.Output, Job.settings.Strict);
        if (verdict.Result == PageVerdict::PastEnd)
            break;
        if (verdict.Result == PageVerdict::Fails) {
            QFile::remove(page);
            removePlaced();
            return Job.fail(verdict.Reason);
        }
        for (const QString &note : verdict.Notes) {
            if (!Job.warnings.contains(note))
                Job.warnings.append(note);
        }
        const qsizetype placedBefore = Job.outputs.size();
        // Pages differ in size: each is planned from its own, as it comes out at 96 dpi. The
        // page's number goes after the name template.
        Job.shape = PagePlan(Job.settings, page);
        Job.page = number;
        const bool converted =
            convertImage(Job, sourceFolder + name, QStringLiteral("BMP"), 25, page);
        Job.shape = {};
        Job.page = 0;
        // A page is only part of the document: should this program be killed before the last
        // one, the next start removes the pages placed so far, as a stop does.
        for (qsizetype i = placedBefore; i < Job.outputs.size(); ++i)
            scratch.noteCreated(Job.outputs.at(i), PrivateFolder::Kind::Placed);
        QFile::remove(page);
        if (Job.stopped || Job.isStopping())
            break;
        if (!converted) {
            const QString reason = QStringLiteral("page %1: %2").arg(number).arg(Job.error);
            removePlaced();
            return Job.fail(reason);
        }
    }
    if (Job.stopped || Job.isStopping()) {
        // A document stopped half-way is not converted: its pages go too, so a second run
        // starts it afresh under the same names.
        removePlaced();
        Job.stopped = true;
        return Job.fail(QStringLiteral("stopped"));
    }
    Job.error.clear();
    return true;
}
