#include "convert/tools/Converter.h"

#include "convert/input/InputLimits.h"
#include "convert/input/RasterExtent.h"
#include "convert/output/JobScratch.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/PathText.h"
#include "convert/output/Shape.h"
#include "convert/system/Runner.h"
#include "convert/tools/GhostscriptText.h"
#include "convert/tools/PageLoop.h"
#include "convert/tools/ToolSet.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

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
    // Ghostscript renders each page into a bitmap of the pages' private folder at 384 dpi, and
    // the bitmap is converted at a quarter of its size as any picture is.
    class GhostscriptPages final : public PageEncoder
    {
    public:
        GhostscriptPages(Converter &Tools, ConversionJob &Job, const QString &FileName)
            : m_converter(Tools)
            , m_job(Job)
            , m_source(absolute(FileName))
            , m_base(changeExtension(fileNamePart(FileName), QString()))
            , m_gs(Tools.m_tools.GhostscriptPath())
        {}

        EncodeStep start(const InputExtent &Pages) override
        {
            m_timeLimitMs = ToolTimeLimitMs(Pages.Known ? Pages.Width * Pages.Height
                                                        : ResourceLimits::MaxPixels);
            return {EncodeStep::Done};
        }

        EncodeStep ready(qint64 Number) override
        {
            const QString folder = m_job.scratch ? m_job.scratch->path() : QString();
            const QString pageText = QString::number(Number);
            m_page =
                folder + m_base + QStringLiteral("-%1.bmp").arg(Number, 3, 10, QLatin1Char('0'));
            // Not quiet: only then does Ghostscript list the errors it repaired or ignored, and
            // a page drawn past a stream it could not read says nothing else of it. The page is
            // its crop box, what a viewer (and poppler, on the fast engine) shows of the sheet.
            ToolRun run = RunTool(
                m_gs,
                {QStringLiteral("-dSAFER"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                 QStringLiteral("-dNOPROMPT"), QStringLiteral("-dUseCropBox"),
                 QStringLiteral("-sFONTPATH=") + GetSpecialFolder(CSIDL_FONTS),
                 QStringLiteral("-dTextAlphaBits=4"), QStringLiteral("-dGraphicsAlphaBits=4"),
                 QStringLiteral("-sDEVICE=bmp16m"), QStringLiteral("-r384"),
                 QStringLiteral("-dFirstPage=") + pageText,
                 QStringLiteral("-dLastPage=") + pageText,
                 QStringLiteral("-sOutputFile=") + GhostscriptLiteral(m_page), m_source},
                {m_job.stop, folder, m_timeLimitMs});
            run.Output = GhostscriptFileMessages(run.Output);
            EncodeStep step;
            if (run.Stopped || m_job.isStopping()) {
                step.Result = EncodeStep::Stopped;
                return step;
            }
            if (!run.Started) {
                failTool(m_job, QStringLiteral("Ghostscript"), m_gs, run);
                step.Reason = m_job.error;
                step.OfDocument = true;
                return step;
            }
            // A killed or overdue run may have left part of a page; how it ended is the reason.
            step.Made = QFileInfo::exists(m_page);
            if (run.Crashed || run.TimedOut || (step.Made && !run.succeeded())) {
                failTool(m_job, QStringLiteral("Ghostscript"), m_gs, run);
                step.Reason = m_job.error;
                return step;
            }
            step.Result = EncodeStep::Done;
            step.Said = run.Output;
            // Pages differ in size: each is planned from its own, as it comes out at 96 dpi.
            if (step.Made)
                step.Plan = PagePlan(m_job.settings, m_page);
            return step;
        }

        EncodeStep make(qint64, const QString &Output) override
        {
            EncodeStep step;
            if (m_converter.convertInto(m_job, Output, QStringLiteral("BMP"), 25, m_page))
                step.Result = EncodeStep::Done;
            else
                step.Reason = m_job.error;
            return step;
        }

        void finish(qint64) override
        {
            if (!m_page.isEmpty())
                QFile::remove(m_page);
            m_page.clear();
        }

    private:
        Converter &m_converter;
        ConversionJob &m_job;
        const QString m_source;
        const QString m_base;
        const QString m_gs;
        qint64 m_timeLimitMs = 0;
        QString m_page; // the bitmap of the page in hand
    };

    GhostscriptPages pages(*this, Job, FileName);
    return ConvertDocumentPages(Job, FileName, m_tools.GhostscriptPath(), pages).Result ==
           PagesOutcome::Converted;
}
