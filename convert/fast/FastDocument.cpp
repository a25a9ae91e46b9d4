// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include "convert/fast/FastConverter.h"
#include "convert/fast/FastPlan.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/ToolsFallback.h"
#include "convert/tools/PageLoop.h"

#include <optional>

using namespace FastVips;

FastConverter::Outcome FastConverter::convertDocument(const ConversionSettings &s,
                                                      const QString &FileName)
{
    // libvips reads each page through poppler at the document route's 384 dpi, planned from its
    // header, and writes it into its claim; what libvips cannot do the tools do, for the whole
    // document, under the same names.
    class PopplerPages final : public PageEncoder
    {
    public:
        PopplerPages(FastConverter &Fast, const ConversionSettings &Settings,
                     const QString &FileName)
            : m_fast(Fast)
            , m_settings(Settings)
            , m_file(FileName)
        {}

        EncodeStep start(const InputExtent &Pages) override
        {
            // A count that is not sure leaves the document to the tools, which render until
            // Ghostscript makes no page; libvips must see the pages Ghostscript counts, so both
            // engines make the same number of pages.
            if (!Pages.Known)
                return {EncodeStep::Declined,
                        QStringLiteral("the page count is not known for sure")};
            m_poppler.emplace();
            const Outcome planned =
                m_fast.plan(m_settings, m_file, QStringLiteral("PDF"), 0, &m_plan);
            if (planned != Converted)
                return step(planned);
            if (m_plan.pages != Pages.Frames)
                return {EncodeStep::Declined,
                        QStringLiteral("libvips reads %1 pages, Ghostscript %2")
                            .arg(m_plan.pages)
                            .arg(Pages.Frames)};
            m_first = true;
            return {EncodeStep::Done};
        }

        EncodeStep ready(qint64 Number) override
        {
            // The first page was read to count the pages.
            if (!m_first) {
                const Outcome planned = m_fast.plan(m_settings, m_file, QStringLiteral("PDF"),
                                                    int(Number - 1), &m_plan);
                if (planned != Converted)
                    return step(planned);
            }
            m_first = false;
            EncodeStep ready{EncodeStep::Done};
            ready.Plan = m_plan.shape;
            return ready;
        }

        EncodeStep make(qint64, const QString &Output) override
        {
            if (m_fast.write(m_settings, m_plan, Output)) {
                m_fast.m_job.outputs.append(Output);
                // The tools' rule for a page, over what poppler said while it was read: an
                // error (strict, any word) means the page may lack parts. Poppler's log names
                // no file, so the words may be another document's: the tools render this one
                // again and Ghostscript's word decides.
                EncodeStep made{EncodeStep::Done};
                made.Said = m_poppler->messages();
                made.SharedLog = QStringLiteral("poppler");
                return made;
            }
            // No picture allowed fits the size limit, or the page came out larger than its
            // source: the tools would only find that out again. Anything else libvips gave up
            // on, the tools render again.
            return {m_fast.m_refused || m_fast.m_job.skipped ? EncodeStep::Failed
                                                             : EncodeStep::Declined,
                    m_fast.m_job.error};
        }

        void finish(qint64) override {}

    private:
        // A page libvips will not read is the tools'; the pixel limit fails the document.
        EncodeStep step(Outcome Planned) const
        {
            return {Planned == Declined ? EncodeStep::Declined : EncodeStep::Failed,
                    m_fast.m_job.error};
        }

        FastConverter &m_fast;
        const ConversionSettings &m_settings;
        const QString m_file;
        std::optional<PopplerWatch> m_poppler;
        Plan m_plan;
        bool m_first = false;
    };

    PopplerPages pages(*this, s, FileName);
    const PagesOutcome outcome =
        ConvertDocumentPages(m_job, FileName, m_tools.documentRenderer(), pages);
    switch (outcome.Result) {
    case PagesOutcome::Converted:
        return Converted;
    case PagesOutcome::Failed:
        return Failed;
    case PagesOutcome::Declined:
        return decline(outcome.Reason);
    case PagesOutcome::GivenUp:
        break;
    }
    // The pages libvips placed are gone: the tools convert the whole document again, under the
    // same names, so nothing of the two engines is mixed.
    handOver(outcome.Reason);
    return m_tools.convertDocument(m_job, FileName) ? Converted : Failed;
}
