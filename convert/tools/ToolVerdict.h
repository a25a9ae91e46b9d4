#pragma once

#include <QString>

struct ConversionJob;
struct ToolRun;

// Whether what one tool run wrote may be used, the same way on every route: the run must have
// ended by itself with exit code 0 (see ToolRun::succeeded), and its console text is sorted by
// ClassifyToolWarnings under the job's strict setting. A failed run fails Job with the reason
// (the tool's own lines when it gave any) and returns false; otherwise the lines that do not
// mean damaged pixels go into Job's warnings and it returns true. Tool is the name the user knows
// it by, ToolPath where it was looked for. A Chatty tool reports its progress on every run (the
// AVIF encoder): its text is no warning, only its exit counts.
bool AcceptToolRun(ConversionJob &Job, const QString &Tool, const QString &ToolPath,
                   const ToolRun &Run, bool Chatty = false);

// AcceptToolRun, and then Output must be a file with something in it: a run that ends well but
// leaves Output empty or missing fails Job the way a failed run does.
bool AcceptToolOutput(ConversionJob &Job, const QString &Tool, const QString &ToolPath,
                      const ToolRun &Run, const QString &Output, bool Chatty = false);
