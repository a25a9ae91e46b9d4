#pragma once

#include "convert/fast/FastConverter.h"

#include <QMutex>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ConversionJob;
class FastWorker;
class ToolsFallback;

// The fast engine's worker processes (pictrail-worker) of one BatchEngine: started when a file
// first needs one, kept between files, as many as files run at once. A worker that died is
// not given back; the next file starts a new one. Destroying the pool ends every worker.
class WorkerPool
{
public:
    WorkerPool();
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // The worker program: beside this program.
    static QString WorkerPath();

    // An idle worker, or a new one not started yet.
    std::unique_ptr<FastWorker> take();
    // A worker back from a file it finished; one that died goes.
    void give(std::unique_ptr<FastWorker> Worker);
    // Ends idle workers past the first Count.
    void keepIdle(int Count);
    // Starts Worker from the pool's own thread; false with *Error set.
    bool start(FastWorker &Worker, QString *Error);

private:
    void spawnLoop();

    QMutex m_mutex;
    std::vector<std::unique_ptr<FastWorker>> m_idle;
    // A worker gets its parent-death signal when the thread that started it ends, and the
    // engine's job threads come and go (QThreadPool::waitForDone ends them): every worker is
    // started from this one thread instead, which lives as long as the pool.
    std::mutex m_spawnMutex;
    std::condition_variable m_spawnChanged;
    std::vector<std::function<void()>> m_spawns;
    bool m_ending = false;
    std::thread m_spawner;
};

// ProbeWithVips, asked of a worker of Pool: the type libvips reads the file at Path as, or empty
// (also when the worker cannot start or dies on the file, or takes longer than a probe may).
QString ProbeInWorker(WorkerPool &Pool, const QString &Path);

// FastConverter for one file, run in a worker of Pool: the same outcome, engine and reasons. The
// variants of one input make their outputs from one picture, decoded once by the first of them.
// A worker that dies on the file (a signal, an abort, out of memory) fails only this file: what it
// left is reclaimed, and the file goes to Tools here, under the name it had claimed, with the
// reason "the fast engine crashed (signal 6)". A stop or the time limit ends a busy worker with
// SIGKILL; nothing it made stays.
class FastInWorker
{
public:
    FastInWorker(WorkerPool &Pool, ConversionJob &Job, ToolsFallback &Tools, int Index, int Jobs,
                 const QString &ToolFolder, qint64 TimeLimitMs);

    FastConverter::Outcome Convert(const QString &FileName, const QString &InputType);

    QString engine() const { return m_engine; }
    QString toolsReason() const { return m_toolsReason; }
    bool handedOver() const { return m_handedOver; }

private:
    FastConverter::Outcome afterDeath(FastWorker &Worker, const QString &FileName,
                                      const QString &InputType, const QString &Reason);
    FastConverter::Outcome decline(const QString &Reason);
    // The picture the job's variants share, decoded by a worker into Folder; empty where they
    // decode the file each (see FastConverter::DecodeShared), also when the worker dies on it,
    // times out or the run stops.
    QString decodeShared(const QString &FileName, const QString &InputType, const QString &Folder);
    QString inGivenForm(const QString &Claim, const QString &FileName) const;

    WorkerPool &m_pool;
    ConversionJob &m_job;
    ToolsFallback &m_tools;
    int m_index;
    int m_jobs;
    QString m_toolFolder;
    qint64 m_timeLimitMs;
    QString m_engine;
    QString m_toolsReason;
    bool m_handedOver = false;
};
