#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// What became of one tool run.
struct ToolRun
{
    bool Started = false; // false: the tool was missing or could not be started
    bool Stopped = false; // ended early because the caller asked for it
    bool Crashed = false; // ended by a signal or a crash
    int ExitCode = -1;    // the tool's exit code when it ended by itself
    QString Output;       // standard output and standard error, merged, decoded from UTF-8
    QString ErrorText;    // why it could not start, in the system's words
};

// Runs one external tool to its end and returns everything it wrote to standard output and
// standard error, merged in the order written and decoded from UTF-8 (invalid bytes become
// replacement characters). The tool gets Params as its argument list, unchanged: no shell and no
// second round of quoting sees them, so a file name can never turn into an option. The tool runs
// in its own folder. A set Stop ends it early: asked to terminate, then killed after a short
// grace, so a caller waits at most about half a second after setting it.
//
// The tool never outlives this program: when the program ends in any way, a crash or a kill
// included, the tool is killed too (on Linux by a parent-death signal, on Windows by a job object
// that closes with the program). A non-empty TempFolder becomes the tool's folder for temporary
// files (MAGICK_TEMPORARY_PATH and TMPDIR; TMP and TEMP on Windows), so what the tool leaves
// there goes with that folder.
ToolRun RunTool(const QString &ToolPath, const QStringList &Params,
                const std::atomic_bool *Stop = nullptr, const QString &TempFolder = {});

// RunTool without a way to stop, returning only the text; empty text at once when the tool
// cannot be started.
QString RunAndCapture(const QString &ToolPath, const QStringList &Params);

// The command line that hands Params to a Windows program unchanged: the tool path in double
// quotes, then each argument quoted the way the C runtime and CommandLineToArgvW split them apart
// again (arguments with blanks, tabs or quotes and empty ones go in quotes, quotes are escaped
// and backslashes in front of a quote are doubled).
QString WindowsCommandLine(const QString &ToolPath, const QStringList &Params);
