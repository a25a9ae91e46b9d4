#include "convert/tools/PageLoop.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/HiddenOutput.h"
#include "convert/output/JobScratch.h"
#include "convert/output/OutputClaim.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/PathText.h"
#include "convert/tools/DocumentPages.h"

#include <QFile>
#include <QScopeGuard>

#include <optional>

int PageDpi(int Asked)
{
    return Asked > 0 ? Asked : 96;
}

PagesOutcome ConvertDocumentPages(ConversionJob &Job, const QString &FileName,
                                  const QString &Renderer, PageEncoder &Encoder)
{
    const auto failed = [&Job](const QString &Reason) {
        Job.fail(Reason);
        return PagesOutcome{PagesOutcome::Failed, {}};
    };
    Job.begin();
    // Pages get their names only once they exist; the files after this one need not wait.
    ReleaseTurn(Job);
    if (Job.isStopping())
        return failed(QStringLiteral("stopped"));
    // Every page states the resolution it is made at unless the options ask for another; each
    // page has a shape of its own. The job is left as it came.
    const ConversionSettings asked = Job.settings;
    const ShapePlan documentShape = Job.shape;
    Job.settings.Dpi = PageDpi(asked.Dpi);
    const auto restore = qScopeGuard([&Job, asked, documentShape] {
        Job.settings = asked;
        Job.shape = documentShape;
        Job.page = 0;
    });

    // The pages' files live in a folder of their own, so nothing left by an interrupted run or by
    // another document of the same name is ever taken for a page of this one. It goes when this
    // returns; the pages placed are noted in it.
    JobScratch scratch(Job, "pages");
    if (scratch.path().isEmpty())
        return failed(scratch.error());

    // Every page is measured before one is rendered: a page whose bitmap would pass the pixel
    // limit fails the document before it costs anything. Both engines count as Ghostscript does.
    InputExtent pages;
    const QString refused = CheckInputLimits(absolute(FileName), QStringLiteral("PDF"), 384, &pages,
                                             {{}, Renderer, Job.stop});
    if (!refused.isEmpty() || Job.isStopping())
        return failed(refused);
    const EncodeStep started = Encoder.start(pages);
    if (started.Result == EncodeStep::Declined)
        return {PagesOutcome::Declined, started.Reason};
    if (started.Result != EncodeStep::Done || Job.isStopping())
        return failed(started.Result == EncodeStep::Stopped ? QStringLiteral("stopped")
                                                            : started.Reason);

    // A document is never a success with fewer pages than it has: whatever ends it early takes
    // the pages placed so far with it.
    const qsizetype outputsBefore = Job.outputs.size();
    const auto removePlaced = [&Job, outputsBefore] {
        for (qsizetype i = outputsBefore; i < Job.outputs.size(); ++i)
            QFile::remove(Job.outputs.at(i));
        Job.outputs.resize(outputsBefore);
    };
    const auto stopped = [&] {
        // A document stopped half-way is not converted: its pages go too, so a second run starts
        // it afresh under the same names.
        removePlaced();
        Job.stopped = true;
        return failed(QStringLiteral("stopped"));
    };
    const auto pageFailed = [&](qint64 Number, const QString &Reason) {
        removePlaced();
        return failed(QStringLiteral("page %1: %2").arg(Number).arg(Reason));
    };
    const auto givenUp = [&](const QString &Reason) {
        removePlaced();
        return PagesOutcome{PagesOutcome::GivenUp, Reason};
    };
    const auto keepNotes = [&Job](const QStringList &Notes) {
        for (const QString &note : Notes) {
            if (!Job.warnings.contains(note))
                Job.warnings.append(note);
        }
    };
    // What the renderer said of a page, judged by the one rule of both engines: empty when the
    // page counts, else how the document ends.
    const auto judged = [&](qint64 Number, const EncodeStep &Step,
                            PageVerdict *Verdict) -> std::optional<PagesOutcome> {
        *Verdict = JudgeDocumentPage(pages, Number, Step.Made, Step.Said, Job.settings.Strict);
        if (Verdict->Result == PageVerdict::Fails) {
            if (!Step.SharedLog.isEmpty())
                return givenUp(Step.SharedLog + QStringLiteral(": ") + Verdict->Reason);
            removePlaced();
            return failed(Verdict->Reason);
        }
        if (Step.SharedLog.isEmpty())
            keepNotes(Verdict->Notes);
        return std::nullopt;
    };

    // One page at a time, readied, made and done with before the next, so the private folder
    // never holds more than one page's bitmap. With the count unknown, pages are asked for until
    // the renderer says there are no more (one past the page limit fails the document).
    const qint64 lastPage = pages.Known ? pages.Frames : ResourceLimits::MaxFrames + 1;
    for (qint64 number = 1; number <= lastPage; ++number) {
        Job.begin();
        const EncodeStep ready = Encoder.ready(number);
        const auto finish = qScopeGuard([&Encoder, number] { Encoder.finish(number); });
        if (ready.Result == EncodeStep::Stopped || Job.isStopping())
            return stopped();
        if (ready.Result == EncodeStep::Failed && ready.OfDocument) {
            removePlaced();
            return failed(ready.Reason);
        }
        if (ready.Result == EncodeStep::Failed)
            return pageFailed(number, ready.Reason);
        if (ready.Result == EncodeStep::Declined)
            return givenUp(QStringLiteral("page %1: %2").arg(number).arg(ready.Reason));
        PageVerdict verdict;
        if (const auto ended = judged(number, ready, &verdict))
            return *ended;
        if (verdict.Result == PageVerdict::PastEnd)
            break;

        // The page is named with its own shape and number; the number goes after the template.
        Job.shape = ready.Plan;
        Job.page = number;
        const QString output =
            ClaimOutputName(Job, DocumentPageName(FileName, number), Job.settings.SaveFormat);
        Job.page = 0;
        if (output.isEmpty())
            return pageFailed(number, Job.error);
        const qsizetype placedBefore = Job.outputs.size();
        const EncodeStep made = Encoder.make(number, output);
        // A page is only part of the document: should this program be killed before the last
        // one, the next start removes the pages placed so far, as a stop does.
        for (qsizetype i = placedBefore; i < Job.outputs.size(); ++i)
            scratch.noteCreated(Job.outputs.at(i), PrivateFolder::Kind::Placed);
        if (made.Result != EncodeStep::Done)
            dropClaim(output);
        Job.shape = documentShape;
        if (made.Result == EncodeStep::Stopped || Job.stopped || Job.isStopping())
            return stopped();
        if (made.Result == EncodeStep::Failed)
            return pageFailed(number, made.Reason);
        if (made.Result == EncodeStep::Declined)
            return givenUp(QStringLiteral("page %1: %2").arg(number).arg(made.Reason));
        if (const auto ended = judged(number, made, &verdict))
            return *ended;
    }
    if (Job.stopped || Job.isStopping())
        return stopped();
    Job.error.clear();
    return {PagesOutcome::Converted, {}};
}
