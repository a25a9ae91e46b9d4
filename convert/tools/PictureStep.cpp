#include "convert/tools/PictureStep.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/HiddenOutput.h"
#include "convert/output/OutputClaim.h"

PictureOutcome ConvertPicture(ConversionJob &Job, const QString &FileName, PictureEncoder &Encoder)
{
    const auto failed = [&Job](const QString &Reason) {
        Job.fail(Reason);
        return PictureOutcome{PictureOutcome::Failed, {}, {}};
    };
    if (Job.isStopping())
        return failed(QStringLiteral("stopped"));
    const QString output = ClaimInTurn(Job, FileName, Job.settings.SaveFormat);
    if (output.isEmpty())
        return failed(Job.error);

    const qsizetype listedBefore = Job.outputs.size();
    const EncodeStep made = Encoder.make(output);
    switch (made.Result) {
    case EncodeStep::Done:
        // The tools' routes list what they place as they place it, a page's output too.
        if (Job.outputs.size() == listedBefore)
            Job.outputs.append(output);
        return {PictureOutcome::Converted, {}, output};
    case EncodeStep::Declined:
        return {PictureOutcome::Declined, made.Reason, output};
    case EncodeStep::Stopped:
        // Whatever the encoder made of it, a stopped picture leaves no name behind.
        dropClaim(output);
        Job.stopped = true;
        return failed(QStringLiteral("stopped"));
    case EncodeStep::Failed:
        break;
    }
    // The claimed name must not stay behind as an empty file.
    dropClaim(output);
    return failed(made.Reason);
}
