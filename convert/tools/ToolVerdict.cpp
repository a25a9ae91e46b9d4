/*
 * Judges a tool run in stages: how it ended, then what it printed, and for AcceptToolOutput also
 * whether it left a file with content. Each refusal goes through Job, so callers only pass the
 * false on.
 */
#include "convert/tools/ToolVerdict.h"

#include "convert/output/ConversionJob.h"
#include "convert/system/Runner.h"
#include "convert/tools/ToolSet.h"
#include "convert/tools/ToolWarnings.h"

#include <QFileInfo>

bool AcceptToolRun(ConversionJob &Job, const QString &Tool, const QString &ToolPath,
                   const ToolRun &Run, bool Chatty)
{
    if (!Run.succeeded()) {
        // A run past its time limit says so, whatever it printed before it was ended.
        if (Run.TimedOut)
            return Job.fail(ToolRunFailure(Tool, Run));
        return failTool(Job, Tool, ToolPath, Run);
    }
    if (Chatty)
        return true;
    const ToolWarnings warnings = ClassifyToolWarnings(Run.Output, Job.settings.Strict);
    if (warnings.Fatal)
        return Job.fail(warnings.Reasons.join(QLatin1Char('\n')));
    // A note Job already holds is not added again, whether this run repeats a line or an earlier
    // run of the same job said it.
    for (const QString &note : warnings.Notes) {
        if (!Job.warnings.contains(note))
            Job.warnings.append(note);
    }
    return true;
}

bool AcceptToolOutput(ConversionJob &Job, const QString &Tool, const QString &ToolPath,
                      const ToolRun &Run, const QString &Output, bool Chatty)
{
    if (!AcceptToolRun(Job, Tool, ToolPath, Run, Chatty))
        return false;
    // QFileInfo gives size 0 for a file that does not exist, so this one test covers both a
    // missing and an empty output.
    if (QFileInfo(Output).size() <= 0)
        return failTool(Job, Tool, ToolPath, Run);
    return true;
}
