#include "convert/tools/Converter.h"

#include "convert/output/JobScratch.h"
#include "convert/output/OutputClaim.h"
#include "convert/output/PathText.h"
#include "convert/system/Runner.h"
#include "convert/system/ToolText.h"
#include "convert/tools/GhostscriptText.h"
#include "convert/tools/InputLimits.h"
#include "convert/tools/ToolVerdict.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

bool Converter::convertDocument(ConversionJob &Job, const QString &FileName)
{
    Job.begin();
    // Pages get their names only once they exist; the files after this one need not wait.
    ReleaseTurn(Job);
    ClaimTicket *ticket = std::exchange(Job.ticket, nullptr);
    const auto restoreTicket = qScopeGuard([&Job, ticket] { Job.ticket = ticket; });
    if (Job.isStopping())
        return Job.fail(QStringLiteral("stopped"));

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
    const qint64 pageCount = extent.Known ? extent.Frames : 0;
    const ToolRunOptions options{
        Job.stop, pageFolder,
        ToolTimeLimitMs(extent.Known ? extent.Width * extent.Height : ResourceLimits::MaxPixels)};

    // One page at a time, rendered, converted and deleted before the next, so the private folder
    // never holds more than one page's bitmap. Every page must convert: one failed page fails
    // the document, but the others still run. With the count unknown, the first page Ghostscript
    // makes no file for is past the end.
    const qsizetype outputsBefore = Job.outputs.size();
    QString firstFailure;
    qint64 rendered = 0;
    ToolRun lastRun;
    for (qint64 number = 1; number <= (pageCount > 0 ? pageCount : ResourceLimits::MaxFrames);
         ++number) {
        const QString name = base + QStringLiteral("-%1.bmp").arg(number, 3, 10, QLatin1Char('0'));
        const QString page = pageFolder + name;
        const QString pageText = QString::number(number);
        lastRun = RunTool(
            gs,
            {QStringLiteral("-dSAFER"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
             QStringLiteral("-dNOPROMPT"), QStringLiteral("-dQUIET"),
             QStringLiteral("-sFONTPATH=") + GetSpecialFolder(CSIDL_FONTS),
             QStringLiteral("-dTextAlphaBits=4"), QStringLiteral("-dGraphicsAlphaBits=4"),
             QStringLiteral("-sDEVICE=bmp16m"), QStringLiteral("-r384"),
             QStringLiteral("-dFirstPage=") + pageText, QStringLiteral("-dLastPage=") + pageText,
             QStringLiteral("-sOutputFile=") + GhostscriptLiteral(page), source},
            options);
        const bool cut = lastRun.Crashed || lastRun.TimedOut;
        if (lastRun.Stopped || cut)
            QFile::remove(page);
        if (lastRun.Stopped || Job.isStopping())
            break;
        if (!lastRun.Started)
            return failTool(Job, QStringLiteral("Ghostscript"), gs, lastRun);
        if (cut) {
            if (firstFailure.isEmpty())
                firstFailure = QStringLiteral("page %1: %2")
                                   .arg(number)
                                   .arg(ToolRunFailure(QStringLiteral("Ghostscript"), lastRun));
            continue;
        }
        if (!QFileInfo::exists(page)) {
            if (pageCount > 0 && firstFailure.isEmpty()) {
                const QString message = ToolMessage(lastRun.Output);
                firstFailure = QStringLiteral("page %1: no page produced").arg(number) +
                               (message.isEmpty() ? QString() : QStringLiteral(": ") + message);
            }
            if (pageCount > 0)
                continue;
            break;
        }
        // A page from a run that did not end well, or that says the document is damaged, may be
        // cut short or missing parts.
        if (!AcceptToolRun(Job, QStringLiteral("Ghostscript"), gs, lastRun)) {
            QFile::remove(page);
            if (firstFailure.isEmpty())
                firstFailure = QStringLiteral("page %1: %2").arg(number).arg(Job.error);
            continue;
        }
        ++rendered;
        const qsizetype placedBefore = Job.outputs.size();
        const bool converted =
            convertImage(Job, sourceFolder + name, QStringLiteral("BMP"), 25, page);
        // A page is only part of the document: should this program be killed before the last
        // one, the next start removes the pages placed so far, as a stop does.
        for (qsizetype i = placedBefore; i < Job.outputs.size(); ++i)
            scratch.noteCreated(Job.outputs.at(i), PrivateFolder::Kind::Placed);
        QFile::remove(page);
        if (Job.stopped || Job.isStopping())
            break;
        if (!converted && firstFailure.isEmpty())
            firstFailure = QStringLiteral("page %1: %2").arg(number).arg(Job.error);
    }
    if (Job.stopped || Job.isStopping()) {
        // A document stopped half-way is not converted: its pages go too, so a second run
        // starts it afresh under the same names.
        for (qsizetype i = outputsBefore; i < Job.outputs.size(); ++i)
            QFile::remove(Job.outputs.at(i));
        Job.outputs.resize(outputsBefore);
        Job.stopped = true;
        return Job.fail(QStringLiteral("stopped"));
    }
    if (rendered == 0 && firstFailure.isEmpty()) {
        const QString message = ToolMessage(lastRun.Output);
        return Job.fail(message.isEmpty() ? QStringLiteral("no pages produced")
                                          : QStringLiteral("no pages produced: ") + message);
    }
    Job.error = firstFailure;
    return firstFailure.isEmpty();
}
