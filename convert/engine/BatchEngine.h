#pragma once

#include "convert/output/ConversionSettings.h"
#include "convert/output/SharedDecode.h"
#include "list/FileInfo.h"

#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <vector>

class ClaimOrder;
class WorkerPool;

// How a file came to be converted by the engine it was, for the clients to put in words. Only
// a run on the fast engine has one: the tools' run keeps every file's note empty.
struct BatchNote
{
    enum Kind {
        None,
        Fast,           // libvips converted it
        ToolsDeclined,  // the fast engine did not take it: the tools converted it from the start
        ToolsHandedOver // libvips gave up on it after its name was claimed: the tools took over
    };
    Kind kind = None;
    QString detail; // for the tools: why the fast engine did not convert it, in its own words
};

// What became of one file of a batch.
struct BatchResult
{
    // Skipped: converted, but not placed, since the output was larger than its source and the
    // options skip such outputs; reason says by how much, and nothing is left on disk.
    enum Status { Done, Failed, Stopped, Skipped };
    Status status = Failed;
    // Why it failed or was stopped: the tool's first lines or this program's words. Empty after a
    // success.
    QString reason;
    BatchNote note; // which engine converted it, on the fast engine
    // How the picture was read, when worth telling ("embedded preview, 1728×1152"); else empty.
    QString pictureNote;
    QStringList outputs; // the files written, in order (a document has one per page)
    qint64 ms = 0;       // time taken
    QString engine;      // "tools" or "fast": the engine that wrote the outputs or failed
    // What the tools or libvips said of the file that did not keep it from converting (a
    // malformed XMP packet, say): for the user to see, never a failure.
    QStringList warnings;
    qint64 inputBytes = 0;  // the source's size
    qint64 outputBytes = 0; // the sum of the outputs' sizes
    int quality = 0;        // the quality the outputs were written at; 0 where none applies
    // Not empty when the picture was made smaller than asked to fit ConversionSettings::MaxBytes.
    QSize scaledToFit;
    // Encodes the size limit tried for the file's outputs, of whole pictures and of samples (an
    // eighth of the picture each); 0 without a limit.
    int encodes = 0;
    int sampleEncodes = 0;
    // Times the fast engine decoded the source's pixels for the file: once for all of its
    // variants where they shared the picture; 0 on the tools.
    int decodes = 0;
    // What each variant of a run with variants came to, in the variants' order; empty in a run
    // without. outputs above holds all of theirs, in the same order.
    struct Variant
    {
        int variant = 0; // 1-based, as the user counts them
        QString format;  // the variant's target format
        QString label;   // "WEBP, long edge 800"
        Status status = Failed;
        QString reason; // why it failed, was stopped or skipped; empty after a success
        QStringList outputs;
        // The size its options ask (ResizeModes; a box's sides), for a label in the user's words.
        int resizeMode = 0;
        int resizeValue = 0;
        QSize resizeBox;
    };
    QList<Variant> variants;
};
Q_DECLARE_METATYPE(BatchResult)

// Converts a list of files, up to jobs() of them at once, each by the route its detected type
// takes (documents page by page, illustrations and EPS through a raster, everything else
// directly). A file's Root places its output when the options keep the folder tree.
// Reports every file's start and result through signals on the thread that owns the engine,
// in a queued way, so its clients (the window, the command line) never block a worker. Output
// names are claimed in list order, so with any number of jobs a file gets the name a run of one
// file after another would give it.
//
// The options are read from Settings at the start of each file; Settings must outlive the engine.
// Destroying the engine during a run stops it and waits for the tools to end.
class BatchEngine : public QObject
{
    Q_OBJECT

public:
    explicit BatchEngine(const SharedConversionSettings &Settings, QObject *parent = nullptr);
    ~BatchEngine() override;

    // Files at once; 0 or less means one per processor core, and no more than MaxJobs() run.
    void setJobs(int Jobs);
    int jobs() const { return m_jobs; }
    // The folder holding the tools; DefaultToolFolder() unless set.
    void setToolFolder(const QString &Folder) { m_toolFolder = Folder; }

    // Starts converting Files; false (and nothing happens) while a run is going. Every file gets
    // exactly one jobFinished, and finished comes after the last of them.
    bool start(const QList<TFileInfo> &Files);
    // For the next start only: the files' places in a longer list (Places[i] for Files[i],
    // 0-based) and that list's length, so a name's {n} is the place the user sees when only some
    // rows of a list are converted. Without it a file's place is its index in Files.
    void setListPlaces(const QList<int> &Places, int ListLength);
    // Asks the run to stop: running tools are ended (terminated, killed after a short grace),
    // their partial outputs and intermediates removed; files not started finish as Stopped.
    // Returns at once; finished(true) follows when the last tool is gone.
    void stop();
    bool isRunning() const { return m_running; }
    bool isStopping() const { return m_running && m_stop.load(); }

    // The number of files at once that the setting Jobs means.
    static int ResolveJobs(int Jobs);
    // The most files at once: JobsPerCore for each core. Every job runs one tool at a time, and
    // the tools are busy on the processor (ImageMagick with threads of its own), so jobs past the
    // cores only fill the time a job waits on the disk or for its turn to claim a name; a few
    // per core cover that. Past it jobs buy nothing but memory (each ImageMagick may hold 256
    // MiB, and map 512 MiB more) and processes: 100000 asked would start a tool per file of the
    // list at once, and the machine would swap or run out of processes.
    static int MaxJobs();
    static constexpr int JobsPerCore = 4;
    // What a caller tells about Jobs when more were asked than run ("100000 files at once
    // asked, 60 run: at most 4 per core on 15 cores"); empty when Jobs is within the cap.
    static QString JobsNote(int Jobs);

signals:
    void jobStarted(int index);
    void jobFinished(int index, const BatchResult &result);
    void finished(bool stopped);

private:
    void runJob(int Index, const TFileInfo &Info);
    // One output set of the file: Settings as the file's snapshot or one variant makes them,
    // claiming its names in the turn Turn of the run's order.
    // With SyncLater the outputs' folders are left for the caller to sync before the report.
    BatchResult convertOne(int Index, const TFileInfo &Info, const ConversionSettings &Settings,
                           int Turn, SharedDecode *Shared = nullptr, bool SyncLater = false);
    // One variant of a file in a run with variants; the last of the file's to end reports it.
    void runVariant(int Index, int Variant, const TFileInfo &Info);
    // Gives up every claim turn of the file Index.
    void releaseTurns(int Index);
    void onJobFinished(int Index, const BatchResult &Result);

    const SharedConversionSettings &m_settings;
    QString m_toolFolder;
    int m_jobs = 0;
    QThreadPool m_pool;
    // At one job: the folder syncs and the reports, one after another in list order, while the
    // next file converts.
    QThreadPool m_reports;
    std::atomic_bool m_stop{false};
    std::unique_ptr<ClaimOrder> m_order;
    // The fast engine's worker processes, ended when the engine goes (its threads done by then).
    std::unique_ptr<WorkerPool> m_workers;
    bool m_running = false;
    int m_pending = 0;
    int m_count = 0;     // files in the run's list
    QList<int> m_places; // each file's place in the list the user sees, when not its index
    int m_listLength = 0;
    QList<int> m_runPlaces; // the running start's places and list length
    int m_runLength = 0;
    // The variants of the running start, read once at its start: each file's outputs claim their
    // names in TurnsPerFile turns of the order, one per variant, in the variants' order.
    QList<OutputVariant> m_runVariants;
    int m_turnsPerFile = 1;
    // What the variants of each file of the running start have come to.
    struct VariantFile
    {
        explicit VariantFile(int Count)
            : parts(Count)
            , left(Count)
        {}
        QMutex mutex;
        bool begun = false; // a variant started converting: the file is not stopped
        // Each variant's options, read by the first variant to start.
        QList<ConversionSettings> applied;
        QElapsedTimer clock;
        QList<BatchResult> parts;
        int left; // variants still running or queued
        // The picture the variants share, made for the first to start, gone with the last.
        std::unique_ptr<SharedDecode> shared;
    };
    std::vector<std::unique_ptr<VariantFile>> m_variantFiles;
};
