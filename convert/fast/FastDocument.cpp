// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include "convert/fast/FastConverter.h"
#include "convert/fast/FastPlan.h"

#include "convert/input/InputLimits.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/HiddenOutput.h"
#include "convert/output/JobScratch.h"
#include "convert/output/OutputClaim.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/ToolsFallback.h"
#include "convert/tools/DocumentPages.h"

#include <QFile>
#include <QFileInfo>

using namespace FastVips;

FastConverter::Outcome FastConverter::convertDocument(const ConversionSettings &s,
                                                      const QString &FileName)
{
    // The pages are counted as the tools count them, so both engines make the same number of
    // pages and refuse the same documents: one past the page limit fails here with the limit's
    // reason. A count that is not sure leaves the document to the tools, which render until
    // Ghostscript makes no page.
    InputExtent pages;
    const QString refused = CheckInputLimits(FileName, QStringLiteral("PDF"), 384, &pages,
                                             {{}, m_tools.documentRenderer(), m_job.stop});
    if (isStopping())
        return fail(QStringLiteral("stopped"));
    if (!refused.isEmpty())
        return fail(refused);
    if (!pages.Known)
        return decline(QStringLiteral("the page count is not known for sure"));
    const PopplerWatch poppler;
    Plan first;
    const Outcome planned = plan(s, FileName, QStringLiteral("PDF"), 0, &first);
    if (planned != Converted)
        return planned;
    if (first.pages != pages.Frames)
        return decline(QStringLiteral("libvips reads %1 pages, Ghostscript %2")
                           .arg(first.pages)
                           .arg(pages.Frames));

    // Pages get their names only once they exist; the files after this one need not wait.
    ReleaseTurn(m_job);
    // The private folder where each page's claim is noted the moment it is made.
    JobScratch scratch(m_job, "job");
    for (int page = 0; page < first.pages; ++page) {
        const QString pageName = DocumentPageName(FileName, page + 1);
        Plan p;
        Outcome outcome =
            page == 0 ? Converted : plan(s, FileName, QStringLiteral("PDF"), page, &p);
        if (page == 0)
            p = first;
        QString output;
        if (outcome == Converted && !isStopping()) {
            m_job.page = page + 1;
            output = ClaimOutputName(m_job, pageName, s.SaveFormat);
            m_job.page = 0;
            if (output.isEmpty())
                outcome = fail(m_job.error);
            else if (write(s, p, output)) {
                m_job.outputs.append(output);
                // Killed before the last page, the next start removes this one, as a stop does.
                scratch.noteCreated(output, PrivateFolder::Kind::Placed);
                // The tools' rule for a page, over what poppler said while it was read: an error
                // (strict, any word) means the page may lack parts. Poppler's log names no file,
                // so the words may be another document's: the tools render this one again and
                // Ghostscript's word decides. Poppler's notes are not kept for the same reason.
                const PageVerdict verdict =
                    JudgeDocumentPage(pages, page + 1, true, poppler.messages(), s.Strict);
                if (verdict.Result != PageVerdict::Counts) {
                    removeWritten();
                    handOver(QStringLiteral("poppler: ") + verdict.Reason);
                    return m_tools.convertDocument(m_job, FileName) ? Converted : Failed;
                }
            } else if (m_refused || m_job.skipped) {
                dropClaim(output);
                outcome = fail(m_job.error);
            } else
                outcome = Declined;
        }
        if (isStopping()) {
            // A document stopped half-way is not converted: its pages go too.
            if (!output.isEmpty() && !m_job.outputs.contains(output))
                QFile::remove(output);
            removeWritten();
            m_job.stopped = true;
            return fail(QStringLiteral("stopped"));
        }
        if (outcome == Failed && !m_job.error.isEmpty()) {
            // The pixel limit, or no name for a page: the document fails as a whole.
            m_job.error = QStringLiteral("page %1: %2").arg(page + 1).arg(m_job.error);
            removeWritten();
            return Failed;
        }
        if (outcome == Declined) {
            // libvips gave up on a page: the tools render the whole document again, under the
            // same names, so nothing of the two engines is mixed.
            if (!output.isEmpty() && QFileInfo(output).size() == 0)
                QFile::remove(output);
            removeWritten();
            handOver(QStringLiteral("page %1: %2").arg(page + 1).arg(m_job.error));
            return m_tools.convertDocument(m_job, FileName) ? Converted : Failed;
        }
    }
    return Converted;
}

void FastConverter::removeWritten()
{
    for (const QString &written : std::as_const(m_job.outputs))
        QFile::remove(written);
    m_job.outputs.clear();
}
