#include "convert/tools/Converter.h"

#include "convert/output/JobScratch.h"
#include "convert/output/OutputClaim.h"
#include "convert/output/PathText.h"
#include "convert/system/Runner.h"
#include "convert/system/ToolText.h"
#include "convert/tools/GhostscriptText.h"
#include "convert/tools/ToolVerdict.h"

#include <QDir>
#include <QFile>
#include <QList>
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
        return Job.fail(JobScratch::NoFolderReason());
    const QString sourceFolder = folderPart(FileName);
    const QString base = changeExtension(fileNamePart(FileName), QString());
    const QString pattern = GhostscriptLiteral(pageFolder + base) + QStringLiteral("-%03d.bmp");

    const QString gs = m_tools.GhostscriptPath();
    const ToolRun render = RunTool(
        gs,
        {QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPROMPT"),
         QStringLiteral("-dQUIET"), QStringLiteral("-sFONTPATH=") + GetSpecialFolder(CSIDL_FONTS),
         QStringLiteral("-dTextAlphaBits=4"), QStringLiteral("-dGraphicsAlphaBits=4"),
         QStringLiteral("-sDEVICE=bmp16m"), QStringLiteral("-r384"),
         QStringLiteral("-sOutputFile=") + pattern, absolute(FileName)},
        Job.stop, pageFolder);
    if (render.Stopped)
        return failTool(Job, QStringLiteral("Ghostscript"), gs, render);

    // Pages in page-number order (past page 999 the number has more than three digits).
    const QString prefix = base + QLatin1Char('-');
    const QString suffix = QStringLiteral(".bmp");
    QList<std::pair<qint64, QString>> pages;
    const QDir dir(pageFolder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix) || !name.endsWith(suffix))
            continue;
        bool isNumber = false;
        const qint64 number = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size())
                                  .toLongLong(&isNumber);
        if (isNumber)
            pages.append({number, name});
    }
    std::sort(pages.begin(), pages.end());
    if (pages.isEmpty()) {
        if (!render.Started)
            return failTool(Job, QStringLiteral("Ghostscript"), gs, render);
        const QString message = ToolMessage(render.Output);
        return Job.fail(message.isEmpty() ? QStringLiteral("no pages produced")
                                          : QStringLiteral("no pages produced: ") + message);
    }
    // Pages from a run that did not end well, or that says the document is damaged, may be cut
    // short or missing.
    if (!AcceptToolRun(Job, QStringLiteral("Ghostscript"), gs, render))
        return false;

    // Every page must convert: one failed page fails the document, but the others still run.
    const qsizetype outputsBefore = Job.outputs.size();
    QString firstFailure;
    for (const auto &[number, name] : std::as_const(pages)) {
        const QString page = dir.filePath(name);
        const bool converted =
            convertImage(Job, sourceFolder + name, QStringLiteral("BMP"), 25, page);
        QFile::remove(page);
        if (Job.stopped || Job.isStopping()) {
            // A document stopped half-way is not converted: its pages go too, so a second run
            // starts it afresh under the same names.
            for (qsizetype i = outputsBefore; i < Job.outputs.size(); ++i)
                QFile::remove(Job.outputs.at(i));
            Job.outputs.resize(outputsBefore);
            Job.stopped = true;
            return Job.fail(QStringLiteral("stopped"));
        }
        if (!converted && firstFailure.isEmpty())
            firstFailure = QStringLiteral("page %1: %2").arg(number).arg(Job.error);
    }
    Job.error = firstFailure;
    return firstFailure.isEmpty();
}
