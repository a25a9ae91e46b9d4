/*
 * Folds the results of one file's variants into a single row. One pass over the variants' options
 * pairs each with its result by position, adds up outputs and counters, and sorts failure and skip
 * reasons into lists. The row's status is decided only after that pass, from those lists, the stop
 * flag and the count of finished variants. The name given to a variant prefixes its warnings and
 * reasons, so joined texts stay attributable.
 */
#include "convert/engine/VariantRun.h"

#include "convert/output/Variant.h"

QString VariantName(int Position, const ConversionSettings &Applied)
{
    return QStringLiteral("variant %1 (%2)").arg(Position + 1).arg(VariantLabel(Applied));
}

BatchResult MergeVariantResults(const QList<ConversionSettings> &Applied,
                                const QList<BatchResult> &Parts)
{
    BatchResult merged;
    QStringList failed, skipped;
    bool stopped = false;
    int done = 0;
    // Points into Parts, not at a copy, so it holds only while the caller's list does.
    const BatchResult *failedPart = nullptr;
    for (qsizetype v = 0; v < Applied.size(); ++v) {
        BatchResult::Variant variant;
        variant.variant = int(v) + 1;
        variant.format = Applied.at(v).SaveFormat;
        variant.label = VariantLabel(Applied.at(v));
        variant.resizeMode = Applied.at(v).ResizeMode;
        variant.resizeValue = Applied.at(v).ResizeValue;
        variant.resizeBox = QSize(Applied.at(v).ResizeBoxWidth, Applied.at(v).ResizeBoxHeight);
        const QString name = VariantName(int(v), Applied.at(v));
        // No result at this position means the variant never ran: with three options and one
        // result, variants 2 and 3 are listed as stopped.
        if (v >= Parts.size()) {
            variant.status = BatchResult::Stopped;
            variant.reason = QStringLiteral("stopped");
            stopped = true;
            merged.variants << variant;
            continue;
        }
        const BatchResult &part = Parts.at(v);
        variant.status = part.status;
        variant.reason = part.reason;
        variant.outputs = part.outputs;
        merged.variants << variant;
        merged.outputs << part.outputs;
        merged.outputBytes += part.outputBytes;
        merged.ms += part.ms;
        merged.encodes += part.encodes;
        merged.sampleEncodes += part.sampleEncodes;
        merged.decodes += part.decodes;
        // The variants read the same source, so its size is the largest reported; a sum would
        // count it once per variant.
        merged.inputBytes = std::max(merged.inputBytes, part.inputBytes);
        for (const QString &warning : part.warnings)
            merged.warnings << name + QStringLiteral(": ") + warning;
        switch (part.status) {
        case BatchResult::Done:
            ++done;
            // Zero counts as unset: the first finished variant with a quality gives the row's.
            if (merged.quality == 0)
                merged.quality = part.quality;
            if (merged.scaledToFit.isEmpty())
                merged.scaledToFit = part.scaledToFit;
            if (merged.pictureNote.isEmpty())
                merged.pictureNote = part.pictureNote;
            break;
        case BatchResult::Failed:
            failed << name + QStringLiteral(": ") + part.reason;
            if (!failedPart)
                failedPart = &part;
            break;
        case BatchResult::Skipped:
            skipped << name + QStringLiteral(": ") + part.reason;
            break;
        case BatchResult::Stopped:
            stopped = true;
            break;
        }
    }
    // The engine and its note are the first failure's, which the user needs to read; else the
    // first variant's.
    const BatchResult *told = failedPart ? failedPart : Parts.isEmpty() ? nullptr : &Parts.first();
    if (told) {
        merged.engine = told->engine;
        merged.note = told->note;
    }
    // A failure outranks a stop: one failed and one stopped variant make a failed row, whose
    // reason names only the failure.
    if (!failed.isEmpty()) {
        merged.status = BatchResult::Failed;
        merged.reason = failed.join(QLatin1Char('\n'));
    } else if (stopped) {
        merged.status = BatchResult::Stopped;
        merged.reason = QStringLiteral("stopped");
        merged.note = {};
    } else if (done == 0 && !skipped.isEmpty()) {
        // One finished variant is enough for a done row, the skip reasons then becoming warnings.
        merged.status = BatchResult::Skipped;
        merged.reason = skipped.join(QLatin1Char('\n'));
    } else {
        merged.status = BatchResult::Done;
        merged.warnings << skipped;
    }
    return merged;
}
