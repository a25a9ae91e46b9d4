/*
 * Judges a finished tool run in stages: a failed run fails the job, a successful chatty one is
 * accepted without reading its text, and otherwise the console text is sorted into fatal reasons
 * and notes.
 */
#include "convert/tools/ToolVerdict.h"

#include "convert/output/ConversionJob.h"
#include "convert/system/Runner.h"
#include "convert/tools/ToolSet.h"
#include "convert/tools/ToolWarnings.h"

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
    // Several runs for one job may print the same line; it is listed once.
    for (const QString &note : warnings.Notes) {
        if (!Job.warnings.contains(note))
            Job.warnings.append(note);
    }
    return true;
}
