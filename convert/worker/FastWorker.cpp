#include "convert/worker/FastWorker.h"

#include "convert/output/HiddenOutput.h"
#include "convert/system/ResourceLimits.h"
#include "convert/system/Runner.h"
#include "convert/worker/WorkerPool.h"
#include "convert/worker/WorkerProtocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <string>
#include <vector>

#include <cerrno>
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

bool WaitReadable(int Fd, int TimeoutMs)
{
    pollfd p{Fd, POLLIN, 0};
    return ::poll(&p, 1, TimeoutMs) > 0;
}

QStringList FastWorker::reclaim() const
{
    return m_folder && m_folder->isValid() ? ReclaimNestedLeftovers(m_folder->path())
                                           : QStringList();
}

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

} // namespace

bool FastWorker::launch(QString *Error)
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
        // Its address space, the size of each file it writes (libvips' temporary files among
        // them) and no core file, as for every tool run.
        BoundThisProcess(ResourceLimits::WorkerAddressBytes);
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
    return true;
}

bool FastWorker::awaitHello(QString *Error)
{
    const QString program = WorkerPool::WorkerPath();
    QByteArray hello;
    quint16 version = 0;
    qint64 workerPid = 0;
    constexpr int helloMs = 10000;
    if (!WaitReadable(m_fd, helloMs) || !ReadFrame(m_fd, &hello) ||
        !DecodeHello(hello, &version, &workerPid) || version != Version || workerPid != m_pid) {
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
