#pragma once

#include "convert/engine/BatchEngine.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

// What the command line tells about one file of its list.
struct FileReport
{
    enum Status { Success, Fail, Skipped };
    QString Input; // the path as listed
    QString Type;  // the detected type; empty when it got none
    Status State = Skipped;
    QStringList Outputs;    // the files written, in order
    QString Reason;         // why it failed or was skipped; empty after a success
    double Seconds = 0;     // time the conversion took
    QString Engine;         // "tools" or "fast": which engine converted it; empty when skipped
    QStringList Warnings;   // what the tools said of a file that still converted
    qint64 InputBytes = 0;  // the source's size
    qint64 OutputBytes = 0; // the sum of the outputs' sizes
    bool SizeLimit = false; // the run has a size limit for its format
    int Quality = 0;        // what the outputs were written at; 0 where none applies
    QSize ScaledTo;         // not empty when the picture was made smaller to fit the limit
    QString Note;           // how the picture was read ("embedded preview, 1728×1152")
    int Encodes = 0;        // what the size limit tried
    // With variants, what each came to (for a dry run, Done for one that would be made); the
    // JSON line lists them under "variants", Outputs stays the flat list of all their files.
    QList<BatchResult::Variant> Variants;
};

// What a whole run comes to, for its closing line.
struct RunTotals
{
    qint64 InputBytes = 0;  // of the files converted
    qint64 OutputBytes = 0; // their outputs
    bool SizeLimit = false;
    int Encodes = 0;       // of whole pictures, over the files converted
    int SampleEncodes = 0; // of samples (an eighth of a picture each)
};

// The reason a file's report gives: why it failed, and on the fast engine which engine
// converted it ("fast engine", "tools: why") or, for a failure the tools had, " (tools: why)"
// after the failure.
QString ReasonText(const BatchResult &Result);

// "success", "fail" or "skipped".
QString StatusName(FileReport::Status State);

// The report as one compact JSON object with input, type, status, outputs, reason, seconds,
// for a file that was converted or failed, engine, warnings, input_bytes and output_bytes; with a
// size limit also quality, and for a picture made smaller to fit scaled_to ("1234x926") and note
// ("scaled to 1234×926 to fit"); then a newline: one line, whatever the names and reasons hold.
QByteArray JsonLine(const FileReport &Report);

// A reason on one line: the lines of a tool's message joined by " | ".
QString OneLine(const QString &Reason);

// Text, with control characters (a newline in a file name, a terminal's escape) shown as '?',
// so a name can neither break a line in two nor steer the terminal.
QString Printable(QString Text);

// The plain line for a file when standard error is no terminal, without a newline:
// "[3/10] success a.png -> out/a.jpg (0.41 s)", "[4/10] fail b.jpg: reason",
// "[5/10] skipped c.txt: unknown type".
QString PlainLine(int Done, int Total, const FileReport &Report);

// The line that tells a failure (or a skip) on its own, without a counter: "fail b.jpg: reason".
QString FileLine(const FileReport &Report);

// "1:02:03" from an hour on, else "02:03".
QString Clock(qint64 Ms);

// The summary at the end of a run.
QString SummaryLine(int Converted, int Failed, int Skipped, qint64 ElapsedMs, bool Stopped);
// The same with what the files converted came to: "...; 38.2 MB -> 6.1 MB (-84%)", and with a
// size limit the encodes it took per file: "; 1.8 encodes and 5.2 of samples per file".
QString SummaryLine(int Converted, int Failed, int Skipped, qint64 ElapsedMs, bool Stopped,
                    const RunTotals &Totals);

// "scaled to 1234×926 to fit".
QString ScaledNote(const QSize &Size);

// The time the rest of a run takes at the pace so far: Converted of Total files took ElapsedMs.
// -1 while nothing is converted yet.
qint64 TimeLeft(int Converted, int Total, qint64 ElapsedMs);

// The progress bar's line for a terminal Width columns wide, without a newline: the files done
// of Total, a bar, the time elapsed and the time left ("--:--" when LeftMs is -1), then as much
// of the current file's name as fits (its end, the part that tells files apart).
QString ProgressLine(int Done, int Total, const QString &Current, qint64 ElapsedMs, qint64 LeftMs,
                     int Width);

// A dry run's report of one file: the same keys as JsonLine's input, type, status, outputs and
// reason, with status "planned" for a file that would be converted (its outputs the names it
// would get) and "dry_run": true; then a newline.
QByteArray DryRunJsonLine(const FileReport &Report);
// "planned a.jpg -> out/a.webp", or "fail a.jpg: why".
QString DryRunLine(const FileReport &Report);
