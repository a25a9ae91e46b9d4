#include "convert/engine/DryRun.h"

#include "convert/engine/VariantRun.h"

#include "convert/input/DocumentExtent.h"
#include "convert/input/InputLimits.h"
#include "convert/input/Orientation.h"
#include "convert/input/SourceShape.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/NameTemplate.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/PathText.h"
#include "convert/output/Variant.h"
#include "convert/tools/RunBounds.h"
#include "convert/tools/ToolSet.h"
#include "list/Detect.h"

#include <QFileInfo>
#include <QSet>

double InputDpi(const ConversionSettings &Settings, const QString &InputType)
{
    return InputType == QLatin1String("PDF") ? 384 : RasterDpi(Settings, InputType);
}

ShapePlan NamingShape(const ConversionSettings &Settings, const QString &Path,
                      const QString &InputType, const InputExtent &Extent)
{
    const QString &pattern = Settings.NameTemplate;
    if (!Extent.Known || (!NameTemplateUses(pattern, QStringLiteral("width")) &&
                          !NameTemplateUses(pattern, QStringLiteral("height"))))
        return {};
    QSize header(int(std::min<qint64>(Extent.Width, 1 << 30)),
                 int(std::min<qint64>(Extent.Height, 1 << 30)));
    if (header.isEmpty())
        return {};
    if (InputType == QLatin1String("PDF"))
        header =
            QSize(std::max(1, (header.width() + 2) / 4), std::max(1, (header.height() + 2) / 4));
    return PlanShape(Settings, OrientedSize(header, ReadExifOrientation(Path)));
}

namespace {

// The outputs one set of options would give the file, taking their names from Taken; the
// reason why it would fail before any name is taken, else empty.
QString PlanOutputs(const ConversionSettings &Settings, const TFileInfo &Info, int Index,
                    int Length, const QString &ToolFolder, QSet<QString> &Taken,
                    QStringList *Outputs)
{
    const QString ext = OutputExtension(Settings.SaveFormat);
    ConversionJob job;
    job.settings = Settings;
    job.root = Info.Root;
    job.index = Index;
    job.count = Length;
    job.source = Info.FileName;
    QString reason = UntypedReason(Info.Format);
    InputExtent extent;
    // A document's pages are counted as its route counts them, with Ghostscript where the
    // page tree is not in the clear.
    const bool document = Info.Format == QLatin1String("PDF");
    ProbeTools probe;
    if (document)
        probe.Ghostscript = ToolSet(ToolFolder).GhostscriptPath();
    if (reason.isEmpty())
        reason = CheckInputLimits(Info.FileName, Info.Format, InputDpi(Settings, Info.Format),
                                  &extent, probe);
    if (!reason.isEmpty())
        return reason;
    // As the engine plans it, and for the name only where it cannot.
    job.shape = PlanSourceShape(Settings, Info.FileName, Info.Format, extent);
    if (job.shape.Output.isEmpty())
        job.nameSize = NamingShape(Settings, Info.FileName, Info.Format, extent).Output;
    // A document gets a name per page, each after the template; its page count is what the
    // header says (one past it is asked of Ghostscript in a run).
    const qint64 pages = document ? std::max<qint64>(1, extent.Frames) : 1;
    // Each page is named with its own size, as each is made; the page tree in the clear tells
    // only the largest, Ghostscript every page's.
    QList<QSize> pageSizes;
    if (document && !job.nameSize.isEmpty()) {
        pageSizes = extent.Pages.size() == pages
                        ? extent.Pages
                        : ReadPdfExtentWithGhostscript(probe.Ghostscript, Info.FileName,
                                                       InputDpi(Settings, Info.Format))
                              .Pages;
    }
    QStringList outputs;
    for (qint64 page = 1; page <= pages; ++page) {
        job.page = document ? page : 0;
        if (pageSizes.size() == pages) {
            // Rendered at 384 dpi, brought to a quarter as ImageMagick rounds it.
            const QSize rendered = pageSizes.at(page - 1);
            job.nameSize = PlanShape(Settings, QSize(std::max(1, (rendered.width() + 2) / 4),
                                                     std::max(1, (rendered.height() + 2) / 4)))
                               .Output;
        }
        const QString named = document ? DocumentPageName(Info.FileName, page) : Info.FileName;
        QString problem;
        const QString stem = TemplatedStem(job, named, Settings.SaveFormat, &problem);
        if (stem.isEmpty())
            return problem;
        // The claim's own sequence, over the disk and the names taken before in this run.
        for (qint64 counter = 0;; ++counter) {
            const QString candidate = OutputCandidate(stem, ext, counter);
            const QFileInfo disk(candidate);
            if (Taken.contains(candidate) || disk.exists() || disk.isSymLink())
                continue;
            Taken.insert(candidate);
            outputs.append(candidate);
            break;
        }
    }
    *Outputs << outputs;
    return {};
}

} // namespace

QList<DryRunFile> DryRunOutputs(const ConversionSettings &Settings, const QList<TFileInfo> &Files,
                                const QList<int> &Places, int ListLength, const QString &ToolFolder)
{
    QList<DryRunFile> result;
    result.reserve(Files.size());
    QSet<QString> taken;
    const bool placed = Places.size() == Files.size();
    const int length = placed ? std::max(ListLength, int(Files.size())) : int(Files.size());
    // Without variants the options make one set of outputs; with them, one set each, in order.
    QList<ConversionSettings> sets;
    for (const OutputVariant &variant : Settings.Variants)
        sets << ApplyVariant(Settings, variant);
    if (sets.isEmpty())
        sets << Settings;
    for (int index = 0; index < Files.size(); ++index) {
        const TFileInfo &info = Files.at(index);
        DryRunFile file;
        QStringList failures;
        for (qsizetype v = 0; v < sets.size(); ++v) {
            QStringList outputs;
            const QString reason = PlanOutputs(sets.at(v), info, placed ? Places.at(index) : index,
                                               length, ToolFolder, taken, &outputs);
            file.outputs << outputs;
            if (!reason.isEmpty())
                failures << (Settings.Variants.isEmpty()
                                 ? reason
                                 : VariantName(int(v), sets.at(v)) + QStringLiteral(": ") + reason);
            if (!Settings.Variants.isEmpty())
                file.variants << DryRunFile::Variant{outputs, reason};
        }
        file.reason = failures.join(QLatin1Char('\n'));
        // Without variants a file that would fail names nothing, as before.
        if (Settings.Variants.isEmpty() && !file.reason.isEmpty())
            file.outputs.clear();
        result.append(file);
    }
    return result;
}
