#pragma once

#include "cli/CliOptions.h"
#include "cli/FileList.h"
#include "cli/Report.h"
#include "convert/engine/BatchEngine.h"
#include "convert/output/ConversionSettings.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

// One run of pictrail-cli: reads the command line, builds the list, drives the batch engine and
// tells what became of every file (JSON lines on standard output; a progress bar, plain lines or
// nothing on standard error). done() carries the exit code: 0 everything converted or skipped
// as no picture, 1 some file failed (a path given that names nothing or cannot be read among
// them), 2 a usage error (nothing written), 130 stopped, 141 standard output closed.
class CliRun : public QObject
{
    Q_OBJECT

public:
    // OutputClosed is what a shell reports for a program that SIGPIPE ended: the reader of the
    // JSON lines went away, and the run was stopped.
    enum ExitCode {
        AllDone = 0,
        SomeFailed = 1,
        UsageError = 2,
        Stopped = 130,
        OutputClosed = 141
    };

    explicit CliRun(QObject *parent = nullptr);
    ~CliRun() override;

    // Arguments as QCoreApplication::arguments() gives them. done() follows, maybe before this
    // returns (help, version, usage errors).
    void start(const QStringList &Arguments);
    // Ends the run early: the engine ends the running tools and removes what they left; the
    // files finished so far keep their outputs and their lines.
    void stop();

signals:
    void done(int ExitCode);

private:
    void finishEarly(int Code);
    bool prepare(const QStringList &Arguments, QList<TFileInfo> *Files);
    // --list-presets and --save-preset: true when the command line asked for one (done follows).
    bool presetCommand();
    // --dry-run: tells every file's outputs as the run would name them, then done().
    void dryRun(const QList<TFileInfo> &Files);
    void report(const FileReport &Report);
    void onJobStarted(int Index);
    void onJobFinished(int Index, const BatchResult &Result);
    void onFinished(bool WasStopped);

    // Standard error, around the progress bar when one is drawn.
    void printLine(const QString &Line);
    void printJson(const QByteArray &Line);
    void drawBar();
    void clearBar();
    bool drawsBar() const { return m_tty && !m_options.Quiet; }

    CliOptions m_options;
    SharedConversionSettings m_settings;
    std::unique_ptr<BatchEngine> m_engine;
    QList<FileReport> m_reports; // one per entry of this shard
    QList<int> m_entryOf;        // the engine's index -> the entry's
    QList<int> m_places;         // the engine's index -> the place in the whole list ({n})
    int m_listLength = 0;        // the whole list's length, over every shard
    QList<int> m_running;        // entries at work, in list order
    int m_done = 0;              // files told of, skipped ones included
    int m_engineDone = 0;        // files the engine finished
    int m_converted = 0;
    int m_failed = 0;
    int m_skipped = 0;
    RunTotals m_totals; // of the files converted
    bool m_stopRequested = false;
    bool m_outputClosed = false;
    bool m_tty = false;
    bool m_barShown = false;
    QElapsedTimer m_clock;
    QElapsedTimer m_engineClock;
    QTimer m_tick;
};
