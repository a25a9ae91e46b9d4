#include "convert/engine/DryRun.h"

#include "convert/input/InputLimits.h"
#include "convert/input/Orientation.h"
#include "convert/input/SourceShape.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/NameTemplate.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/PathText.h"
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

QList<DryRunFile> DryRunOutputs(const ConversionSettings &Settings, const QList<TFileInfo> &Files,
                                const QList<int> &Places, int ListLength, const QString &ToolFolder)
{
    QList<DryRunFile> result;
    result.reserve(Files.size());
    QSet<QString> taken;
    const bool placed = Places.size() == Files.size();
    const int length = placed ? std::max(ListLength, int(Files.size())) : int(Files.size());
    const QString ext = OutputExtension(Settings.SaveFormat);
    for (int index = 0; index < Files.size(); ++index) {
        const TFileInfo &info = Files.at(index);
        DryRunFile file;
        ConversionJob job;
        job.settings = Settings;
        job.root = info.Root;
        job.index = placed ? Places.at(index) : index;
        job.count = length;
        job.source = info.FileName;
        file.reason = UntypedReason(info.Format);
        InputExtent extent;
        // A document's pages are counted as its route counts them, with Ghostscript where the
        // page tree is not in the clear.
        const bool document = info.Format == QLatin1String("PDF");
        ProbeTools probe;
        if (document)
            probe.Ghostscript = ToolSet(ToolFolder).GhostscriptPath();
        if (file.reason.isEmpty())
            file.reason = CheckInputLimits(info.FileName, info.Format,
                                           InputDpi(Settings, info.Format), &extent, probe);
        if (!file.reason.isEmpty()) {
            result.append(file);
            continue;
        }
        // As the engine plans it, and for the name only where it cannot.
        job.shape = PlanSourceShape(Settings, info.FileName, info.Format, extent);
        if (job.shape.Output.isEmpty())
            job.nameSize = NamingShape(Settings, info.FileName, info.Format, extent).Output;
        // A document gets a name per page, each after the template; its page count is what the
        // header says (one past it is asked of Ghostscript in a run).
        const qint64 pages = document ? std::max<qint64>(1, extent.Frames) : 1;
        for (qint64 page = 1; page <= pages; ++page) {
            job.page = document ? page : 0;
            const QString named = document ? DocumentPageName(info.FileName, page) : info.FileName;
            QString problem;
            const QString stem = TemplatedStem(job, named, Settings.SaveFormat, &problem);
            if (stem.isEmpty()) {
                file.reason = problem;
                file.outputs.clear();
                break;
            }
            // The claim's own sequence, over the disk and the names taken before in this run.
            for (qint64 counter = 0;; ++counter) {
                const QString candidate = OutputCandidate(stem, ext, counter);
                const QFileInfo disk(candidate);
                if (taken.contains(candidate) || disk.exists() || disk.isSymLink())
                    continue;
                taken.insert(candidate);
                file.outputs.append(candidate);
                break;
            }
        }
        result.append(file);
    }
    return result;
}
