/*
 * Runs the fast engine in separate worker processes and brings each file's result back into its
 * job. The pool lends a worker to one caller at a time, while a single thread of its own starts
 * the processes. FastInWorker sends a file's request over the worker's socket, answers its
 * questions about claiming turns, and watches for a stop or the deadline until the result comes. A
 * worker returns to the pool only after an answer that decodes; otherwise its process is ended.
 * When one dies in the middle of a file, afterDeath either declines the file or has the tools
 * convert it.
 */
#include "convert/worker/WorkerPool.h"

#include "convert/input/InputLimits.h"
#include "convert/output/ClaimOrder.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/HiddenOutput.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/PathText.h"
#include "convert/output/SharedDecode.h"
#include "convert/output/ToolsFallback.h"
#include "convert/system/ResourceLimits.h"
#include "convert/worker/FastWorker.h"
#include "convert/worker/WorkerProtocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <csignal>
#include <poll.h>

using namespace WorkerProtocol;

// The thread enters spawnLoop as soon as it is constructed, so the mutex, condition, queue and
// flag that loop uses must be declared before m_spawner in the class.
WorkerPool::WorkerPool()
    : m_spawner([this] { spawnLoop(); })
{}

// No other thread may use the pool by now: m_idle is cleared without m_mutex. Workers carry a
// death signal tied to the spawning thread, so joining it already kills those still alive;
// clearing the list then reaps them and drops their claims.
WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_spawnMutex);
        m_ending = true;
    }
    m_spawnChanged.notify_all();
    m_spawner.join();
    m_idle.clear();
}

// All forks happen on this thread because a worker is killed when the thread that forked it ends.
// Started from a job's thread, it could not outlive that thread and serve later files.
void WorkerPool::spawnLoop()
{
    std::unique_lock lock(m_spawnMutex);
    for (;;) {
        m_spawnChanged.wait(lock, [this] { return m_ending || !m_spawns.empty(); });
        // An empty queue after the wait means the pool is ending. Starts still queued are run
        // first, so a caller blocked in start() gets its answer.
        if (m_spawns.empty())
            return;
        std::function<void()> spawn = std::move(m_spawns.front());
        m_spawns.erase(m_spawns.begin());
        // The queued function locks m_spawnMutex itself to report back, so holding it here would
        // deadlock.
        lock.unlock();
        spawn();
        lock.lock();
    }
}

// Trims only workers nobody has taken; a negative Count acts as 0. With five idle and a Count of
// 2, the three at the back are ended.
void WorkerPool::keepIdle(int Count)
{
    // Declared outside the locked block so the workers are destroyed after m_mutex is free: ending
    // one can wait for its process and remove files, and take() and give() need the mutex
    // meanwhile.
    std::vector<std::unique_ptr<FastWorker>> ending;
    {
        QMutexLocker lock(&m_mutex);
        while (int(m_idle.size()) > std::max(Count, 0)) {
            ending.push_back(std::move(m_idle.back()));
            m_idle.pop_back();
        }
    }
    // Ended outside the lock: a closed socket ends an idle worker by itself.
}

// Blocks until the spawning thread has tried the launch. The queued function refers to this call's
// local variables, so start() must not return before done is set.
bool WorkerPool::start(FastWorker &Worker, QString *Error)
{
    bool started = false;
    bool done = false;
    std::condition_variable finished;
    std::unique_lock lock(m_spawnMutex);
    // Only the process starts on the spawning thread; its hello is waited for here, so workers
    // started for files at once come up side by side rather than one after another.
    m_spawns.push_back([&] {
        const bool ok = Worker.launch(Error);
        std::lock_guard inner(m_spawnMutex);
        started = ok;
        done = true;
        // Notified with the mutex still held: otherwise start() could wake, return and destroy the
        // condition variable while this call is still using it.
        finished.notify_all();
    });
    m_spawnChanged.notify_all();
    finished.wait(lock, [&] { return done; });
    // Released before the hello, which may take up to ten seconds; other starts and the spawning
    // thread need this mutex.
    lock.unlock();
    return started && Worker.awaitHello(Error);
}

QString WorkerPool::WorkerPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pictrail-worker");
}

// Never returns null, but the worker may have no process yet: callers check running() and call
// start() first. The caller owns it, and letting it go without give() ends the process.
std::unique_ptr<FastWorker> WorkerPool::take()
{
    QMutexLocker lock(&m_mutex);
    if (m_idle.empty())
        return std::make_unique<FastWorker>();
    std::unique_ptr<FastWorker> worker = std::move(m_idle.back());
    m_idle.pop_back();
    return worker;
}

// A worker without a process is simply destroyed. running() only says that a pid was recorded, so
// one that died while idle is noticed when the next caller writes or reads.
void WorkerPool::give(std::unique_ptr<FastWorker> Worker)
{
    if (!Worker || !Worker->running())
        return;
    QMutexLocker lock(&m_mutex);
    m_idle.push_back(std::move(Worker));
}

// Asks a worker for the type of the file at Path. An empty string covers every way of getting no
// answer: no process, a closed socket, a timeout or a wrong frame.
QString ProbeInWorker(WorkerPool &Pool, const QString &Path)
{
    std::unique_ptr<FastWorker> worker = Pool.take();
    QString error;
    if (!worker->running() && !Pool.start(*worker, &error))
        return {};
    QByteArray payload;
    QString type;
    // A probe reads a header: what takes longer than a tool's probe is no answer.
    if (!WriteFrame(worker->fd(), EncodeText(Kind::Probe, Path)) ||
        !WaitReadable(worker->fd(), int(ToolTimeBaseMs)) || !ReadFrame(worker->fd(), &payload) ||
        !DecodeText(payload, Kind::Probed, &type)) {
        // A late answer would still arrive on this socket and be read as the reply to the next
        // request, so the worker cannot be reused.
        worker->kill();
        return {};
    }
    Pool.give(std::move(worker));
    return type;
}

FastInWorker::FastInWorker(WorkerPool &Pool, ConversionJob &Job, ToolsFallback &Tools, int Index,
                           int Jobs, const QString &ToolFolder, qint64 TimeLimitMs)
    : m_pool(Pool)
    , m_job(Job)
    , m_tools(Tools)
    , m_index(Index)
    , m_jobs(Jobs)
    , m_toolFolder(ToolFolder)
    , m_timeLimitMs(TimeLimitMs)
{}

// Leaves the file unconverted and records the reason twice, as why the tools take over and as the
// job's error.
FastConverter::Outcome FastInWorker::decline(const QString &Reason)
{
    m_engine = EngineTools;
    m_toolsReason = Reason;
    m_job.error = Reason;
    return FastConverter::Declined;
}

FastConverter::Outcome FastInWorker::Convert(const QString &FileName, const QString &InputType)
{
    m_engine = EngineFast;
    m_toolsReason.clear();
    m_handedOver = false;
    m_job.begin();
    if (m_job.isStopping()) {
        m_job.fail(QStringLiteral("stopped"));
        return FastConverter::Failed;
    }
    // What the worker would decline at once is declined here, without a process.
    if (!FastConverter::ReadsType(InputType))
        return decline(QStringLiteral("the fast engine does not read %1").arg(InputType));

    // Made before anything is claimed: a variant waiting for it may hold an earlier turn.
    QString shared;
    if (m_job.shared && FastConverter::SharesPicture(InputType)) {
        shared = m_job.shared->picture(QStringLiteral("fast"), [&](const QString &Folder) {
            return decodeShared(FileName, InputType, Folder);
        });
    }
    // Asked again because decoding the shared picture, or waiting for another variant to do so,
    // may have taken long.
    if (m_job.isStopping()) {
        m_job.fail(QStringLiteral("stopped"));
        return FastConverter::Failed;
    }

    std::unique_ptr<FastWorker> worker = m_pool.take();
    QString error;
    if (!worker->running() && !m_pool.start(*worker, &error))
        return decline(error);

    FileRequest request;
    request.settings = m_job.settings;
    request.fileName = FileName;
    request.inputType = InputType;
    request.root = m_job.root;
    request.toolFolder = m_toolFolder;
    // The worker uses index for its claim ticket and listIndex as its job's own index; the two
    // must not be swapped.
    request.index = m_index;
    request.jobs = m_jobs;
    request.listIndex = m_job.index;
    request.count = m_job.count;
    request.upright = m_job.shape.Upright;
    request.scaled = m_job.shape.Scaled;
    request.output = m_job.shape.Output;
    request.nameSize = m_job.nameSize;
    request.sharedPicture = shared;
    if (!WriteFrame(worker->fd(), EncodeRequest(request)))
        return afterDeath(*worker, FileName, InputType, {});
    // At one job every file before this one has ended, so its turn is already here: the answer
    // follows the request at once, and the worker takes it when it would have asked (or before
    // its result, when it claims nothing), rather than asking and sleeping until this thread
    // wakes to answer.
    if (request.jobs == 1) {
        const bool granted = !m_job.ticket || m_job.ticket->waitTurn();
        if (!WriteFrame(worker->fd(), EncodeGo(granted)))
            return afterDeath(*worker, FileName, InputType, {});
    }

    // The clock starts after the request is sent, so starting the process and decoding a shared
    // picture do not count. A limit of 0 or less means none.
    const QDeadlineTimer deadline =
        m_timeLimitMs > 0 ? QDeadlineTimer(m_timeLimitMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    // The waits are short so a stop or the deadline ends a busy worker well within a second.
    constexpr int pollMs = 50;
    // The process is killed before its folder is reclaimed, so it cannot make new files or claims
    // behind the cleanup.
    const auto ended = [&](const QString &Reason) {
        worker->kill();
        for (const QString &claim : worker->reclaim())
            dropClaim(claim);
        m_job.fail(Reason);
        m_job.outputs.clear();
        return FastConverter::Failed;
    };
    for (;;) {
        if (m_job.isStopping())
            return ended(QStringLiteral("stopped"));
        // Rounded up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and even 1 ms is
        // told as 1 s.
        if (deadline.hasExpired())
            return ended(QStringLiteral("the fast engine timed out after %1 s")
                             .arg((m_timeLimitMs + 999) / 1000));
        pollfd p{worker->fd(), POLLIN, 0};
        // Nothing yet, or an interrupted wait: look at the stop and the deadline again. A closed
        // socket counts as readable, and ReadFrame then fails, which is how a death is noticed.
        if (::poll(&p, 1, pollMs) <= 0)
            continue;
        QByteArray payload;
        if (!ReadFrame(worker->fd(), &payload))
            return afterDeath(*worker, FileName, InputType, {});
        switch (KindOf(payload)) {
        case Kind::Turn: {
            const bool granted = !m_job.ticket || m_job.ticket->waitTurn();
            // No refusal is sent back here; the worker is ended while it still waits for its
            // answer.
            if (!granted)
                return ended(QStringLiteral("stopped"));
            if (!WriteFrame(worker->fd(), EncodeGo(true)))
                return afterDeath(*worker, FileName, InputType, {});
            break;
        }
        // The worker sends this once, before its result at the latest, and the ticket passes the
        // turn on to the files waiting behind.
        case Kind::Released:
            if (m_job.ticket)
                m_job.ticket->release();
            break;
        case Kind::Result: {
            FileResult r;
            if (!DecodeResult(payload, &r)) {
                worker->kill();
                return afterDeath(*worker, FileName, InputType,
                                  QStringLiteral("the fast engine's worker answered out of step"));
            }
            // The worker pointer is empty from here on, so neither it nor the ended helper may be
            // used below; r holds all that is still needed.
            m_pool.give(std::move(worker));
            m_engine = r.engine;
            m_toolsReason = r.toolsReason;
            m_handedOver = r.handedOver;
            m_job.outputs += r.outputs;
            m_job.error = r.error;
            m_job.stopped = r.stopped;
            m_job.skipped = r.skipped;
            for (const QString &warning : std::as_const(r.warnings)) {
                if (!m_job.warnings.contains(warning))
                    m_job.warnings.append(warning);
            }
            m_job.quality = r.quality;
            m_job.scaledToFit = r.scaledToFit;
            m_job.note = r.note;
            // Added rather than assigned: decodeShared may already have counted a decode for this
            // job.
            m_job.encodes += r.encodes;
            m_job.sampleEncodes += r.sampleEncodes;
            m_job.decodes += r.decodes;
            return FastConverter::Outcome(r.outcome);
        }
        default:
            worker->kill();
            return afterDeath(*worker, FileName, InputType,
                              QStringLiteral("the fast engine's worker answered out of step"));
        }
    }
}

// Has a worker decode the picture the variants share and returns its path, or an empty string when
// there is none. The worker is given back before Convert takes one, so the same process may serve
// both.
QString FastInWorker::decodeShared(const QString &FileName, const QString &InputType,
                                   const QString &Folder)
{
    std::unique_ptr<FastWorker> worker = m_pool.take();
    QString error;
    if (!worker->running() && !m_pool.start(*worker, &error))
        return {};
    PictureRequest request;
    request.variants = m_job.shared->variants();
    request.fileName = FileName;
    request.inputType = InputType;
    // Joined without a separator, so Folder must end with '/'.
    request.path = Folder + QStringLiteral("fast.v");
    request.toolFolder = m_toolFolder;
    request.jobs = m_jobs;
    // Nothing of a decode given up stays; the variants decode the file each, as without sharing.
    const auto givenUp = [&] {
        // Killed first, so the worker cannot go on writing the file that is removed next.
        worker->kill();
        QFile::remove(request.path);
        return QString();
    };
    if (!WriteFrame(worker->fd(), EncodePictureRequest(request)))
        return givenUp();
    const QDeadlineTimer deadline =
        m_timeLimitMs > 0 ? QDeadlineTimer(m_timeLimitMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    // As short as a conversion's waits: a stop ends the decode well within a second.
    constexpr int pollMs = 50;
    while (!m_job.isStopping() && !deadline.hasExpired()) {
        pollfd p{worker->fd(), POLLIN, 0};
        if (::poll(&p, 1, pollMs) <= 0)
            continue;
        QByteArray payload;
        bool made = false;
        QString why;
        if (!ReadFrame(worker->fd(), &payload) || !DecodePictureMade(payload, &made, &why))
            return givenUp();
        // A proper answer leaves the worker in step even when it made no picture, so it is kept
        // either way.
        m_pool.give(std::move(worker));
        if (!made)
            return {};
        ++m_job.decodes;
        return request.path;
    }
    return givenUp();
}

// Example: with the destination given as "out/" and the run started in /work, the claim
// /work/out/a.jpg becomes out/a.jpg. The folders are compared as cleaned text without resolving
// symbolic links, and a claim in another folder keeps its absolute path.
QString FastInWorker::inGivenForm(const QString &Claim, const QString &FileName) const
{
    // The worker notes its claims by their absolute paths; every other output is told in the form
    // the destination was given in (relative to where the run started, when it was so given).
    const QString folder = folderPart(OutputStem(m_job.settings, FileName, m_job.root));
    const QString absoluteFolder = QDir::cleanPath(QDir(folder).absolutePath());
    const QFileInfo claim(Claim);
    if (QDir::cleanPath(claim.absolutePath()) != absoluteFolder)
        return Claim;
    return folder + claim.fileName();
}

// Settles a file whose worker died or was killed. Reason is empty when the cause has to be worked
// out from the exit status and the last messages. The worker is reaped before its folder is
// reclaimed, so nothing is still writing there.
FastConverter::Outcome FastInWorker::afterDeath(FastWorker &Worker, const QString &FileName,
                                                const QString &InputType, const QString &Reason)
{
    const QString how = Worker.running() ? Worker.reap() : QString();
    const QString message = Worker.lastMessage();
    QString reason = Reason;
    if (reason.isEmpty()) {
        const bool memory = message.contains(QLatin1String("alloc")) ||
                            message.contains(QLatin1String("out of memory"), Qt::CaseInsensitive);
        // This compares against the wording FastWorker::reap() returns, so the "signal %1" text
        // must stay the same in both places. The shift by 30 turns bytes into GiB: 8589934592 >>
        // 30 is 8.
        reason = how == QStringLiteral("signal %1").arg(SIGXCPU)
                     ? QStringLiteral("the fast engine ran past its CPU time limit (%1 s)")
                           .arg(ResourceLimits::WorkerCpuSecondsPerFile)
                 : memory ? QStringLiteral("the fast engine crashed (%1): out of memory (the fast "
                                           "engine may use %2 GiB)")
                                .arg(how)
                                .arg(ResourceLimits::WorkerAddressBytes >> 30)
                          : QStringLiteral("the fast engine crashed (%1)").arg(how);
    }
    // Its hidden files go; a name it had claimed and not yet filled is handed on.
    QStringList claims = Worker.reclaim();
    const bool document = InputType == QLatin1String("PDF");
    // convertDocument is given no claimed name, and a stopped job will fill none, so in both cases
    // every claim is dropped.
    if (m_job.isStopping() || document) {
        for (const QString &claim : std::as_const(claims))
            dropClaim(claim);
        claims.clear();
    }
    if (m_job.isStopping()) {
        m_job.fail(QStringLiteral("stopped"));
        return FastConverter::Failed;
    }
    m_engine = EngineTools;
    m_toolsReason = reason;
    if (document) {
        m_handedOver = true;
        m_job.begin();
        return m_tools.convertDocument(m_job, FileName) ? FastConverter::Converted
                                                        : FastConverter::Failed;
    }
    // Without a claim no name is held, so the file can be declined like one the engine never
    // began.
    if (claims.isEmpty())
        return decline(reason);
    // The tools fill one name, the first. Of three claims, those at 1 and 2 are dropped and the
    // one at 0 is handed on, so the file keeps the name it took in its turn.
    for (qsizetype i = 1; i < claims.size(); ++i)
        dropClaim(claims.at(i));
    m_handedOver = true;
    m_job.begin();
    return m_tools.convertClaimed(m_job, inGivenForm(claims.first(), FileName), InputType, FileName)
               ? FastConverter::Converted
               : FastConverter::Failed;
}
