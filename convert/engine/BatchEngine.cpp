#include "convert/engine/BatchEngine.h"

#include "convert/engine/DryRun.h"
#include "convert/engine/PlainReason.h"
#include "convert/engine/VariantRun.h"
#include "convert/fast/FastConverter.h"
#include "convert/formats/TargetFormat.h"
#include "convert/input/InputLimits.h"
#include "convert/input/SourceShape.h"
#include "convert/output/ClaimOrder.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/FolderSync.h"
#include "convert/output/HiddenOutput.h"
#include "convert/output/NameTemplate.h"
#include "convert/output/OutputFidelity.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/PathText.h"
#include "convert/output/SharedDecode.h"
#include "convert/output/WriteTrouble.h"
#include "convert/system/PrivateFolder.h"
#include "convert/system/ResourceLimits.h"
#include "convert/system/SourceFile.h"
#include "convert/system/SpecialFolders.h"
#include "convert/tools/Converter.h"
#include "convert/tools/RunBounds.h"
#include "convert/worker/WorkerPool.h"
#include "list/Detect.h"
#include "list/NativeName.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace {

// The time one file may keep a fast-engine worker: what a tool run of a picture that size gets,
// once per page or frame, or the largest picture's when the header says nothing.
qint64 FastTimeLimitMs(const InputExtent &Extent)
{
    if (!Extent.Known)
        return ToolTimeLimitMs(ResourceLimits::MaxPixels);
    return ToolTimeLimitMs(Extent.Width * Extent.Height) * std::max<qint64>(1, Extent.Frames);
}

} // namespace

BatchEngine::BatchEngine(const SharedConversionSettings &Settings, QObject *parent)
    : QObject(parent)
    , m_settings(Settings)
    , m_toolFolder(DefaultToolFolder())
    , m_workers(std::make_unique<WorkerPool>())
{
    qRegisterMetaType<BatchResult>();
    m_reports.setMaxThreadCount(1);
    setJobs(0);
}

BatchEngine::~BatchEngine()
{
    m_stop = true;
    if (m_order)
        m_order->wakeAll();
    // The reports the workers post to this object go with it; nothing reaches a client any more.
    m_pool.waitForDone();
    m_reports.waitForDone();
}

int BatchEngine::MaxJobs()
{
    return JobsPerCore * std::max(1, QThread::idealThreadCount());
}

int BatchEngine::ResolveJobs(int Jobs)
{
    return Jobs > 0 ? std::min(Jobs, MaxJobs()) : std::max(1, QThread::idealThreadCount());
}

QString BatchEngine::JobsNote(int Jobs)
{
    if (Jobs <= MaxJobs())
        return {};
    return QStringLiteral("%1 files at once asked, %2 run: at most %3 per core on %4 cores")
        .arg(Jobs)
        .arg(MaxJobs())
        .arg(JobsPerCore)
        .arg(std::max(1, QThread::idealThreadCount()));
}

void BatchEngine::setJobs(int Jobs)
{
    m_jobs = ResolveJobs(Jobs);
    m_pool.setMaxThreadCount(m_jobs);
}

bool BatchEngine::start(const QList<TFileInfo> &Files)
{
    if (m_running)
        return false;
    // The workers of the last run have reported; wait for their threads to let go of its order.
    m_pool.waitForDone();
    m_reports.waitForDone();
    // What a run that crashed or was killed left in the cache folder goes now, before this run
    // adds its own.
    ReclaimLeftovers();
    m_stop = false;
    m_runVariants = m_settings.snapshot().Variants;
    m_turnsPerFile = std::max<int>(1, int(m_runVariants.size()));
    m_variantFiles.clear();
    if (!m_runVariants.isEmpty()) {
        for (qsizetype index = 0; index < Files.size(); ++index)
            m_variantFiles.push_back(std::make_unique<VariantFile>(int(m_runVariants.size())));
    }
    m_order = std::make_unique<ClaimOrder>(int(Files.size()) * m_turnsPerFile, &m_stop);
    m_running = true;
    m_pending = int(Files.size());
    m_count = int(Files.size());
    // The places given are this start's only; the next start asks again.
    m_runPlaces = std::exchange(m_places, {});
    m_runLength = m_runPlaces.size() == Files.size() ? std::max(m_listLength, m_count) : m_count;
    if (m_runPlaces.size() != Files.size())
        m_runPlaces.clear();
    if (Files.isEmpty()) {
        // Still through the event loop, so a client always hears of the end after start returns.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_running = false;
                emit finished(m_stop.load());
            },
            Qt::QueuedConnection);
        return true;
    }
    // The pool runs its queue in order, so a file waits for its turn to claim a name only behind
    // files already running.
    for (int index = 0; index < Files.size(); ++index) {
        const TFileInfo info = Files.at(index);
        if (m_runVariants.isEmpty()) {
            m_pool.start([this, index, info] { runJob(index, info); });
            continue;
        }
        // Each variant is a task of its own, queued in claim order: a file's variants run side
        // by side and the next file's start as soon as a job is free. One after another, a
        // variant could claim its name only once the one before was encoded, and every file
        // would wait for the last claim of the one before it.
        for (int v = 0; v < int(m_runVariants.size()); ++v)
            m_pool.start([this, index, v, info] { runVariant(index, v, info); });
    }
    return true;
}

void BatchEngine::setListPlaces(const QList<int> &Places, int ListLength)
{
    if (m_running)
        return;
    m_places = Places;
    m_listLength = ListLength;
}

void BatchEngine::stop()
{
    if (!m_running)
        return;
    m_stop = true;
    if (m_order)
        m_order->wakeAll();
}

void BatchEngine::runJob(int Index, const TFileInfo &Info)
{
    // At one job the next file converts while this one's folder goes to the disk: its report
    // still waits for that sync, and the reports keep the list's order.
    const bool syncLater = m_jobs == 1;
    BatchResult result;
    if (m_stop) {
        releaseTurns(Index);
        result.status = BatchResult::Stopped;
        result.reason = QStringLiteral("stopped");
    } else {
        // Told in turn with the reports, so a client still hears of one file at a time.
        const auto started = [this, Index] {
            QMetaObject::invokeMethod(
                this, [this, Index] { emit jobStarted(Index); }, Qt::QueuedConnection);
        };
        if (syncLater)
            m_reports.start(started);
        else
            started();
        // The options are read once per file: every command line and name of it agree.
        result = convertOne(Index, Info, m_settings.snapshot(), Index, nullptr, syncLater);
    }
    const auto report = [this, Index, result, syncLater] {
        if (syncLater && result.status == BatchResult::Done)
            SyncOutputFolders(result.outputs);
        QMetaObject::invokeMethod(
            this, [this, Index, result] { onJobFinished(Index, result); }, Qt::QueuedConnection);
    };
    if (syncLater)
        m_reports.start(report);
    else
        report();
}

namespace {

// The size of a file; 0 when it cannot be read. Names are taken byte for byte, so a name that is
// not UTF-8 still gets its size.
qint64 FileBytes(const QString &Path)
{
    std::error_code error;
    const auto bytes = std::filesystem::file_size(nativePath(Path), error);
    return error ? 0 : static_cast<qint64>(bytes);
}

} // namespace

void BatchEngine::releaseTurns(int Index)
{
    for (int turn = 0; turn < m_turnsPerFile; ++turn)
        m_order->release(Index * m_turnsPerFile + turn);
}

void BatchEngine::runVariant(int Index, int Variant, const TFileInfo &Info)
{
    VariantFile &file = *m_variantFiles.at(Index);
    const int turn = Index * m_turnsPerFile + Variant;
    ConversionSettings applied;
    bool run = false;
    {
        QMutexLocker lock(&file.mutex);
        // The first variant to start reads the options for all of the file's.
        if (!file.begun && !m_stop) {
            file.begun = true;
            const ConversionSettings snapshot = m_settings.snapshot();
            for (const OutputVariant &variant : std::as_const(m_runVariants))
                file.applied << ApplyVariant(snapshot, variant);
            file.shared = std::make_unique<SharedDecode>(file.applied);
            file.shared->setWaitHooks([this] { m_pool.releaseThread(); },
                                      [this] { m_pool.reserveThread(); });
            file.clock.start();
            QMetaObject::invokeMethod(
                this, [this, Index] { emit jobStarted(Index); }, Qt::QueuedConnection);
        }
        run = file.begun && !m_stop;
        if (run)
            applied = file.applied.at(Variant);
    }
    // Each variant is a whole conversion of its own through the same path, so every route, the
    // metadata rules, the size limit and the names hold for it as for a run of it alone.
    BatchResult part;
    if (run) {
        part = convertOne(Index, Info, applied, turn, file.shared.get());
    } else {
        m_order->release(turn);
        part.status = BatchResult::Stopped;
        part.reason = QStringLiteral("stopped");
    }
    QMutexLocker lock(&file.mutex);
    file.parts[Variant] = part;
    if (--file.left > 0)
        return;
    // The last variant is done: the picture they shared goes with its folder.
    file.shared.reset();
    BatchResult result;
    if (file.begun) {
        result = MergeVariantResults(file.applied, file.parts);
        result.ms = file.clock.elapsed();
        // A file the stop caught half-way is not converted: what its finished variants placed
        // goes too, as a document's pages go, so the next run makes it afresh under the same
        // names instead of " (1)" copies beside half a set.
        if (result.status == BatchResult::Stopped) {
            for (const QString &output : std::as_const(result.outputs))
                QFile::remove(output);
            result.outputs.clear();
            result.outputBytes = 0;
            for (BatchResult::Variant &variant : result.variants) {
                variant.outputs.clear();
                if (variant.status == BatchResult::Done) {
                    variant.status = BatchResult::Stopped;
                    variant.reason = QStringLiteral("stopped");
                }
            }
        }
    } else {
        result.status = BatchResult::Stopped;
        result.reason = QStringLiteral("stopped");
    }
    QMetaObject::invokeMethod(
        this, [this, Index, result] { onJobFinished(Index, result); }, Qt::QueuedConnection);
}

BatchResult BatchEngine::convertOne(int Index, const TFileInfo &Info,
                                    const ConversionSettings &Settings, int Turn,
                                    SharedDecode *Shared, bool SyncLater)
{
    QElapsedTimer clock;
    clock.start();
    BatchResult result;
    // Whatever happens, the files after this one get their turn to claim a name.
    ClaimTicket ticket(m_order.get(), Turn);
    ConversionJob job;
    job.settings = Settings;
    job.root = Info.Root;
    job.index = m_runPlaces.isEmpty() ? Index : m_runPlaces.at(Index);
    job.count = m_runLength;
    job.source = Info.FileName;
    job.stop = &m_stop;
    job.ticket = &ticket;
    job.shared = Shared;
    job.sourceBytes = FileBytes(Info.FileName);
    Converter tools(m_toolFolder);
    bool converted = false;
    const bool fast = job.settings.Engine == EngineFast;
    result.engine = EngineTools;
    // Nothing may leave a worker as an exception; a conversion that throws has failed.
    try {
        const QString &format = Info.Format;
        // No tool and no library can open a name that is not UTF-8, nor a path longer than the
        // system takes; such a file fails with a word.
        job.error = HasInvalidNameBytes(Info.FileName) ? InvalidNameReason()
                    : IsPathTooLong(Info.FileName)     ? PathTooLongReason(Info.FileName)
                                                       : UntypedReason(format);
        // Only a regular file is read, on either engine and by every route: a named pipe would
        // hold the worker (and Stop) until a writer came, a device may never end.
        if (job.error.isEmpty()) {
            job.error = IrregularSourceReason(Info.FileName);
            if (!job.error.isEmpty() && fast)
                result.engine = EngineFast;
        }
        // What the header claims is checked before either engine reads more of the file.
        InputExtent extent;
        if (job.error.isEmpty()) {
            job.error =
                CheckInputLimits(Info.FileName, format, InputDpi(job.settings, format), &extent);
            if (!job.error.isEmpty() && fast)
                result.engine = EngineFast;
        }
        // The size the options make of the picture is worked out once, here, for every engine
        // and route, before any name is claimed.
        if (job.error.isEmpty())
            job.shape = PlanSourceShape(job.settings, Info.FileName, format, extent);
        // A name with the output's size needs it at the claim. Where no plan could be made, the
        // header's size through the options stands for it, for the name only: the engines still
        // shape such a picture by the options' own words.
        if (job.error.isEmpty() && job.shape.Output.isEmpty())
            job.nameSize = NamingShape(job.settings, Info.FileName, format, extent).Output;
        bool viaTools = job.error.isEmpty();
        const bool engineRan = viaTools;
        if (viaTools && fast) {
            // libvips runs in a worker process, never in this one (see WorkerPool).
            FastInWorker fastConverter(*m_workers, job, tools, Index, m_jobs, m_toolFolder,
                                       FastTimeLimitMs(extent));
            const FastConverter::Outcome outcome = fastConverter.Convert(Info.FileName, format);
            viaTools = outcome == FastConverter::Declined;
            converted = outcome == FastConverter::Converted;
            result.engine = fastConverter.engine();
            if (result.engine == EngineFast)
                result.note.kind = BatchNote::Fast;
            else if (!fastConverter.toolsReason().isEmpty())
                result.note = {fastConverter.handedOver() ? BatchNote::ToolsHandedOver
                                                          : BatchNote::ToolsDeclined,
                               fastConverter.toolsReason()};
        }
        if (viaTools)
            converted = tools.Convert(job, Info.FileName, format);
        result.reason = job.error;
        // An engine ran and failed: a full disk, a read-only folder or a missing permission where
        // the outputs or the intermediates go is told as such, not only as a failed write.
        if (engineRan && !converted && !job.stopped && !job.skipped && !job.isStopping())
            result.reason = WithWriteTrouble(
                result.reason,
                {folderPart(OutputStem(job.settings, Info.FileName, job.root)), PrivateCacheBase()},
                // The partial output is gone by now: a folder with less room left than the
                // source (up to 64 MiB, past which room says little of a failure) ran out.
                std::min(FileBytes(Info.FileName), qint64(64) << 20));
    } catch (const std::exception &e) {
        converted = false;
        result.reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        converted = false;
        result.reason = QStringLiteral("unexpected error");
    }
    ticket.release();
    // The tools name the files they were given, and those are hidden outputs and files in private
    // folders: every client is told of the user's files instead.
    const QString title = QFileInfo(Info.FileName).fileName();
    result.reason = WithoutHiddenNames(result.reason, title);
    result.note.detail = WithoutHiddenNames(result.note.detail, title);
    for (QString &warning : job.warnings)
        warning = WithoutHiddenNames(warning, title);
    // A worker places its own outputs: one larger than the source goes now, at the one point
    // both engines' outputs pass.
    if (converted && job.settings.SkipLarger) {
        QString larger;
        for (const QString &output : job.outputs) {
            if (larger.isEmpty())
                larger = LargerThanSourceReason(job, output);
        }
        if (!larger.isEmpty()) {
            for (const QString &output : job.outputs)
                QFile::remove(output);
            job.outputs.clear();
            converted = false;
            job.skipped = true;
            result.reason = larger;
        }
    }
    if (converted)
        result.status = BatchResult::Done;
    else if (job.skipped && !job.stopped)
        result.status = BatchResult::Skipped;
    else if (job.stopped)
        result.status = BatchResult::Stopped;
    else
        result.status = BatchResult::Failed;
    result.outputs = job.outputs;
    // Every output is placed by now, a document's pages included: they all take the source's time.
    if (converted) {
        KeepOutputDates(job, Info.FileName);
        // Reported only once durable: each output's data went to the disk before it took its
        // name, and the names go now with their folders, in syncs the jobs share (or, with
        // SyncLater, just before the report).
        if (!SyncLater)
            SyncOutputFolders(job.outputs);
    }
    result.warnings = job.warnings;
    result.inputBytes = FileBytes(Info.FileName);
    result.encodes = job.encodes;
    result.sampleEncodes = job.sampleEncodes;
    result.decodes = job.decodes;
    if (converted) {
        result.reason.clear();
        for (const QString &output : result.outputs)
            result.outputBytes += FileBytes(output);
        result.quality = job.quality > 0                        ? job.quality
                         : UsesQuality(job.settings.SaveFormat) ? job.settings.Quality
                                                                : 0;
        result.scaledToFit = job.scaledToFit;
        result.pictureNote = job.note;
    }
    // A file the stop kept from converting has nothing to tell of its engine.
    if (result.status == BatchResult::Stopped)
        result.note = {};
    result.ms = clock.elapsed();
    return result;
}

void BatchEngine::onJobFinished(int Index, const BatchResult &Result)
{
    emit jobFinished(Index, Result);
    if (--m_pending > 0)
        return;
    m_running = false;
    // Between runs one idle worker is enough for the next file; the others' memory goes back.
    m_workers->keepIdle(1);
    emit finished(m_stop.load());
}
