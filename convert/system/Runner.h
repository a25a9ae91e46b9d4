#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <atomic>
#include <utility>

// What became of one tool run.
struct ToolRun
{
    bool Started = false;   // false: the tool was missing or could not be started
    bool Stopped = false;   // ended early because the caller asked for it
    bool TimedOut = false;  // ended because it ran past its time limit
    bool Crashed = false;   // ended by a signal or a crash
    int Signal = 0;         // the signal that ended it, when Crashed and known (Linux)
    int ExitCode = -1;      // the tool's exit code when it ended by itself
    qint64 TimeLimitMs = 0; // the limit it ran under; 0: none
    QString Output;         // standard output and standard error, merged, decoded from UTF-8
    QString ErrorText;      // why it could not start, in the system's words

    // Whether what the tool wrote may count at all: it started, ended by itself with exit code
    // 0, and was neither signalled, stopped nor timed out. A tool killed half-way through a write
    // often leaves a file that looks fine by its size; only this tells it apart.
    bool succeeded() const { return Started && !Stopped && !TimedOut && !Crashed && ExitCode == 0; }
};

// Why Run does not count, for a failure reason, with Tool the name the user knows it by:
// "ImageMagick was killed by signal 9", "Ghostscript timed out after 30 s", "stopped",
// "cjpeg failed with exit code 2", "avifenc could not start: ...". Empty when it succeeded.
QString ToolRunFailure(const QString &Tool, const ToolRun &Run);

// How a tool is run beyond its arguments.
struct ToolRunOptions
{
    const std::atomic_bool *Stop = nullptr; // a set flag ends the run (see RunTool)
    QString TempFolder;                     // the tool's folder for temporary files
    qint64 TimeLimitMs = 0;                 // 0: no limit
    // The tool's data (heap and private writable mappings) at most, on Linux; 0: no limit. For
    // a tool with no resource limits of its own: past it an allocation fails and so does the run.
    qint64 MemoryLimitBytes = 0;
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
//
// The tool sees this program's environment without what would change how the tools behave
// behind this program's back (see CleanToolEnvironment), and with ImageMagick's resource limits
// set, so no picture makes it take more than a bounded memory, disk and list of frames.
ToolRun RunTool(const QString &ToolPath, const QStringList &Params,
                const std::atomic_bool *Stop = nullptr, const QString &TempFolder = {});

// RunTool with a time limit: a run past Options.TimeLimitMs is ended as a stop is (terminated,
// then killed after a short grace) and comes back TimedOut.
ToolRun RunTool(const QString &ToolPath, const QStringList &Params, const ToolRunOptions &Options);

// The address space a run of the tool at ToolPath may use (RLIMIT_AS): EncoderAddressBytes for
// the JPEG XL and AVIF coders and LibRaw's dcraw_emu, ToolAddressBytes for every other tool (see
// ResourceLimits).
qint64 ToolAddressLimit(const QString &ToolPath);

// Bounds the calling process, meant for a child between fork and exec (it makes only system
// calls): each file it writes to ResourceLimits::FileBytes (a longer write fails with EFBIG, as
// SIGXFSZ is ignored), its address space to AddressBytes when that is positive (never above a
// bound it already has), and no core file. Limits and the ignored signal carry over exec. Does
// nothing off Linux.
void BoundThisProcess(qint64 AddressBytes);

// The environment a tool runs in: Base without the variables that redirect or loosen the tools
// (every GS_* and MAGICK_* one: GS_OPTIONS adds Ghostscript options, MAGICK_CONFIGURE_PATH swaps
// ImageMagick's policy, ...), with ImageMagick's resource limits (MagickResourceLimits) and,
// when TempFolder is not empty, the temporary-file folder set and MAGICK_CONFIGURE_PATH pointed
// at it, where RunTool writes the policy of the same limits (WriteMagickPolicy). A run without a
// temporary folder (a probe that decodes no pixels) keeps the system's policy.
QProcessEnvironment CleanToolEnvironment(const QProcessEnvironment &Base,
                                         const QString &TempFolder);

// The ImageMagick resource limits every run gets, as name and value: the pixel limit per side and
// per frame, the frame limit, and memory, map and disk bounds.
QList<std::pair<QString, QString>> MagickResourceLimits();

// The same limits as an ImageMagick policy file (policy.xml). A system policy is a ceiling for
// the MAGICK_*_LIMIT variables: Debian's allows a disk of 1 GiB, too little for the largest
// picture the limits let through. A policy found first on MAGICK_CONFIGURE_PATH sets the
// resources instead; the system policy's other rules (coders, paths) still hold.
QByteArray MagickPolicyXml();

// Writes MagickPolicyXml() as policy.xml into Folder (a private folder: no one else writes
// there) unless it is there already. False when it cannot be written.
bool WriteMagickPolicy(const QString &Folder);

// RunTool without a way to stop, returning only the text; empty text at once when the tool
// cannot be started.
QString RunAndCapture(const QString &ToolPath, const QStringList &Params);

// The command line that hands Params to a Windows program unchanged: the tool path in double
// quotes, then each argument quoted the way the C runtime and CommandLineToArgvW split them apart
// again (arguments with blanks, tabs or quotes and empty ones go in quotes, quotes are escaped
// and backslashes in front of a quote are doubled).
QString WindowsCommandLine(const QString &ToolPath, const QStringList &Params);
