#include "convert/worker/WorkerPool.h"

#include "convert/output/ClaimOrder.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/HiddenOutput.h"
#include "convert/output/ToolsFallback.h"
#include "convert/system/PrivateFolder.h"
#include "convert/system/ResourceLimits.h"
#include "convert/tools/InputLimits.h"
#include "convert/worker/WorkerProtocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcessEnvironment>

#include <optional>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace WorkerProtocol;

// One pictrail-worker process and the private folder it keeps its temporary files in.
class FastWorker
{
public:
    FastWorker() = default;
    ~FastWorker() { end(); }
    FastWorker(const FastWorker &) = delete;
    FastWorker &operator=(const FastWorker &) = delete;

    bool running() const { return m_pid > 0; }
    qint64 pid() const { return m_pid; }
    int fd() const { return m_fd; }

    // Starts the worker and waits for its hello. False with *Error set.
    bool start(QString *Error);
    // Kills the worker (SIGKILL, the only signal a stuck decoder cannot hold up) and reaps it.
    void kill();
    // Reaps a worker whose socket closed; why it ended, in words ("signal 6", "exit code 3").
    QString reap();
    // What the worker had in the making: hidden files and pages go, the standing claims return.
    QStringList reclaim() const
    {
        return m_folder && m_folder->isValid() ? ReclaimNestedLeftovers(m_folder->path())
                                               : QStringList();
    }
    // What the worker last wrote to its standard error, for a reason.
    QString lastMessage() const;

private:
    void end();
    void closeSocket();

    qint64 m_pid = 0;
    int m_fd = -1;
    int m_status = 0;
    std::optional<PrivateFolder> m_folder;
};

namespace {

// Everything the child needs, made before fork: after it only system calls are safe.
struct SpawnPlan
{
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char *> argv;
    std::vector<char *> envp;
};

SpawnPlan spawnPlan(const QString &Folder)
{
    SpawnPlan plan;
    plan.args = {QFile::encodeName(WorkerPool::WorkerPath()).toStdString(),
                 "--parent",
                 std::to_string(::getpid()),
                 "--organization",
                 QCoreApplication::organizationName().toStdString(),
                 "--application",
                 QCoreApplication::applicationName().toStdString()};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // libvips spills pictures it cannot hold into TMPDIR: the worker's own folder, removed with
    // it and reclaimed after a crash.
    env.insert(QStringLiteral("TMPDIR"), Folder);
    // Its own private folders (the claims it notes) go below it too: this process's lock on
    // Folder is what decides when they are reclaimed, so they go when this process dies, even
    // while the worker it took along is still ending.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), Folder + QStringLiteral("/cache"));
    env.insert(QStringLiteral("MALLOC_ARENA_MAX"),
               QString::number(ResourceLimits::WorkerMallocArenas));
    for (const QString &key : env.keys())
        plan.env.push_back((key + QLatin1Char('=') + env.value(key)).toStdString());
    for (std::string &arg : plan.args)
        plan.argv.push_back(arg.data());
    plan.argv.push_back(nullptr);
    for (std::string &entry : plan.env)
        plan.envp.push_back(entry.data());
    plan.envp.push_back(nullptr);
    return plan;
}

bool waitReadable(int Fd, int TimeoutMs)
{
    pollfd p{Fd, POLLIN, 0};
    return ::poll(&p, 1, TimeoutMs) > 0;
}

} // namespace

bool FastWorker::start(QString *Error)
{
    const QString program = WorkerPool::WorkerPath();
    if (!QFileInfo(program).isExecutable()) {
        *Error = QStringLiteral("the fast engine's worker %1 is missing").arg(program);
        return false;
    }
    m_folder.emplace(QStringLiteral("worker"));
    if (!m_folder->isValid()) {
        *Error = m_folder->error();
        return false;
    }
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        *Error = QStringLiteral("the fast engine's worker gets no socket");
        return false;
    }
    const QByteArray messages = QFile::encodeName(m_folder->path() + QStringLiteral("/messages"));
    const int messagesFd =
        ::open(messages.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    SpawnPlan plan = spawnPlan(m_folder->path());
    const pid_t parent = ::getpid();
    const rlimit space{rlim_t(ResourceLimits::WorkerAddressBytes),
                       rlim_t(ResourceLimits::WorkerAddressBytes)};
    const rlimit cpu{rlim_t(ResourceLimits::WorkerCpuSecondsPerFile), RLIM_INFINITY};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The worker dies with the thread that started it; the pool's threads live as long as
        // the engine (see BatchEngine). Started for a parent already gone, it ends at once.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        if (messagesFd >= 0) {
            ::dup2(messagesFd, STDOUT_FILENO);
            ::dup2(messagesFd, STDERR_FILENO);
        }
        if (::dup2(sockets[1], WorkerFd) != WorkerFd)
            ::_exit(127);
        // Nothing else of the parent's is the worker's business.
        ::syscall(SYS_close_range, WorkerFd + 1, ~0U, 0);
        ::setrlimit(RLIMIT_AS, &space);
        // A worker that crashes leaves no core of gigabytes beside the user's files.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
        ::_exit(127);
    }
    ::close(sockets[1]);
    if (messagesFd >= 0)
        ::close(messagesFd);
    if (pid < 0) {
        ::close(sockets[0]);
        *Error = QStringLiteral("the fast engine's worker cannot start");
        return false;
    }
    m_pid = pid;
    m_fd = sockets[0];
    QByteArray hello;
    quint16 version = 0;
    qint64 workerPid = 0;
    constexpr int helloMs = 10000;
    if (!waitReadable(m_fd, helloMs) || !ReadFrame(m_fd, &hello) ||
        !DecodeHello(hello, &version, &workerPid) || version != Version || workerPid != pid) {
        kill();
        *Error = QStringLiteral("the fast engine's worker %1 did not answer").arg(program);
        return false;
    }
    return true;
}

void FastWorker::closeSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void FastWorker::kill()
{
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGKILL);
        reap();
    }
    closeSocket();
}

QString FastWorker::reap()
{
    closeSocket();
    if (m_pid > 0) {
        while (::waitpid(pid_t(m_pid), &m_status, 0) < 0 && errno == EINTR) {
        }
    }
    if (WIFSIGNALED(m_status))
        return QStringLiteral("signal %1").arg(WTERMSIG(m_status));
    return QStringLiteral("exit code %1").arg(WEXITSTATUS(m_status));
}

QString FastWorker::lastMessage() const
{
    if (!m_folder || !m_folder->isValid())
        return {};
    QFile file(m_folder->path() + QStringLiteral("/messages"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    constexpr qint64 tail = 4096;
    file.seek(std::max<qint64>(0, file.size() - tail));
    return QString::fromUtf8(file.readAll()).trimmed();
}

void FastWorker::end()
{
    // Closing the socket ends an idle worker by itself; a busy one is killed.
    closeSocket();
    if (m_pid > 0) {
        int status = 0;
        if (::waitpid(pid_t(m_pid), &status, WNOHANG) == 0) {
            ::kill(pid_t(m_pid), SIGKILL);
            ::waitpid(pid_t(m_pid), &status, 0);
        }
        for (const QString &claim : reclaim())
            dropClaim(claim);
    }
    m_pid = 0;
}

WorkerPool::WorkerPool()
    : m_spawner([this] { spawnLoop(); })
{}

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

void WorkerPool::spawnLoop()
{
    std::unique_lock lock(m_spawnMutex);
    for (;;) {
        m_spawnChanged.wait(lock, [this] { return m_ending || !m_spawns.empty(); });
        if (m_spawns.empty())
            return;
        std::function<void()> spawn = std::move(m_spawns.front());
        m_spawns.erase(m_spawns.begin());
        lock.unlock();
        spawn();
        lock.lock();
    }
}

void WorkerPool::keepIdle(int Count)
{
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

bool WorkerPool::start(FastWorker &Worker, QString *Error)
{
    bool started = false;
    bool done = false;
    std::condition_variable finished;
    std::unique_lock lock(m_spawnMutex);
    m_spawns.push_back([&] {
        const bool ok = Worker.start(Error);
        std::lock_guard inner(m_spawnMutex);
        started = ok;
        done = true;
        finished.notify_all();
    });
    m_spawnChanged.notify_all();
    finished.wait(lock, [&] { return done; });
    return started;
}

QString WorkerPool::WorkerPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pictrail-worker");
}

std::unique_ptr<FastWorker> WorkerPool::take()
{
    QMutexLocker lock(&m_mutex);
    if (m_idle.empty())
        return std::make_unique<FastWorker>();
    std::unique_ptr<FastWorker> worker = std::move(m_idle.back());
    m_idle.pop_back();
    return worker;
}

void WorkerPool::give(std::unique_ptr<FastWorker> Worker)
{
    if (!Worker || !Worker->running())
        return;
    QMutexLocker lock(&m_mutex);
    m_idle.push_back(std::move(Worker));
}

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
        !waitReadable(worker->fd(), int(ToolTimeBaseMs)) || !ReadFrame(worker->fd(), &payload) ||
        !DecodeText(payload, Kind::Probed, &type)) {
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
    request.index = m_index;
    request.jobs = m_jobs;
    if (!WriteFrame(worker->fd(), EncodeRequest(request)))
        return afterDeath(*worker, FileName, InputType, {});

    const QDeadlineTimer deadline =
        m_timeLimitMs > 0 ? QDeadlineTimer(m_timeLimitMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    // The waits are short so a stop or the deadline ends a busy worker well within a second.
    constexpr int pollMs = 50;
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
        if (deadline.hasExpired())
            return ended(QStringLiteral("the fast engine timed out after %1 s")
                             .arg((m_timeLimitMs + 999) / 1000));
        pollfd p{worker->fd(), POLLIN, 0};
        if (::poll(&p, 1, pollMs) <= 0)
            continue;
        QByteArray payload;
        if (!ReadFrame(worker->fd(), &payload))
            return afterDeath(*worker, FileName, InputType, {});
        switch (KindOf(payload)) {
        case Kind::Turn: {
            const bool granted = !m_job.ticket || m_job.ticket->waitTurn();
            if (!granted)
                return ended(QStringLiteral("stopped"));
            if (!WriteFrame(worker->fd(), EncodeGo(true)))
                return afterDeath(*worker, FileName, InputType, {});
            break;
        }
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
            m_pool.give(std::move(worker));
            m_engine = r.engine;
            m_toolsReason = r.toolsReason;
            m_handedOver = r.handedOver;
            m_job.outputs += r.outputs;
            m_job.error = r.error;
            m_job.stopped = r.stopped;
            for (const QString &warning : std::as_const(r.warnings)) {
                if (!m_job.warnings.contains(warning))
                    m_job.warnings.append(warning);
            }
            m_job.quality = r.quality;
            m_job.scaledToFit = r.scaledToFit;
            m_job.encodes += r.encodes;
            m_job.sampleEncodes += r.sampleEncodes;
            return FastConverter::Outcome(r.outcome);
        }
        default:
            worker->kill();
            return afterDeath(*worker, FileName, InputType,
                              QStringLiteral("the fast engine's worker answered out of step"));
        }
    }
}

FastConverter::Outcome FastInWorker::afterDeath(FastWorker &Worker, const QString &FileName,
                                                const QString &InputType, const QString &Reason)
{
    const QString how = Worker.running() ? Worker.reap() : QString();
    const QString message = Worker.lastMessage();
    QString reason = Reason;
    if (reason.isEmpty()) {
        const bool memory = message.contains(QLatin1String("alloc")) ||
                            message.contains(QLatin1String("out of memory"), Qt::CaseInsensitive);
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
    if (claims.isEmpty())
        return decline(reason);
    for (qsizetype i = 1; i < claims.size(); ++i)
        dropClaim(claims.at(i));
    m_handedOver = true;
    m_job.begin();
    return m_tools.convertClaimed(m_job, claims.first(), InputType, FileName)
               ? FastConverter::Converted
               : FastConverter::Failed;
}
