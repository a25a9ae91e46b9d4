/*
 * Holds the steps that routes by target can share: deriving tool options and ImageMagick arguments
 * from an ImageRun, and settling the claim once an output is placed or not.
 */
#include "convert/tools/ImageRoutes.h"

#include "convert/output/ConversionJob.h"
#include "convert/tools/MagickArguments.h"

#include <QDateTime>

ToolRunOptions ImageRun::options() const
{
    return {job.stop, folder, timeLimitMs};
}

bool PlaceOutput(ConversionJob &Job, const QString &Output, Placed Result)
{
    if (Result == Placed::Taken) // it is theirs now, not ours
        return Job.fail(QStringLiteral("output name taken: %1").arg(Output));
    if (Result == Placed::Failed) {
        // Dropped only in this case: after Taken the name holds another's file, which removing the
        // claim could delete.
        dropClaim(Output);
        return Job.fail(QStringLiteral("cannot write %1").arg(Output));
    }
    Job.outputs.append(Output);
    return true;
}

QString TimeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmsszzz"));
}

QStringList RunColourOptions(const ImageRun &Run)
{
    // A shared picture skips the profile step, already done, but is still flattened when the
    // contract asks.
    const QStringList colour =
        Run.colourDone ? QStringList{} : ColourOptions(Run.contract.Colour, Run.colour.HasProfile);
    return colour + FlattenOptions(Run.contract);
}

QStringList RunPreInputOptions(const ImageRun &Run)
{
    return PreInputOptions(Run.job.settings, Run.inputType, Run.shape, Run.stored);
}

QStringList RunPostInputOptions(const ImageRun &Run, bool KeepFrameOffsets)
{
    return PostInputOptions(Run.job.settings, Run.resizePercent, RunColourOptions(Run),
                            KeepFrameOffsets, Run.shape);
}

bool RunReshapes(const ImageRun &Run)
{
    // Judged by the settings, not the result: a width equal to the picture's own still counts as
    // reshaping.
    const ConversionSettings &s = Run.job.settings;
    return s.ResizeMode != ResizeModes::Original || Run.resizePercent > 0 || s.Rotate != 0 ||
           s.Mirror != MirrorMode::None;
}
