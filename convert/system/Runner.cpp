#include "convert/system/Runner.h"

#include "convert/system/ResourceLimits.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>

#include <algorithm>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

QString quoteWindowsArgument(const QString &arg)
{
    const bool needsQuotes = arg.isEmpty() || arg.contains(QLatin1Char(' ')) ||
                             arg.contains(QLatin1Char('\t')) || arg.contains(QLatin1Char('\n')) ||
                             arg.contains(QLatin1Char('\v')) || arg.contains(QLatin1Char('"'));
    if (!needsQuotes)
        return arg;

    QString quoted(QLatin1Char('"'));
    qsizetype backslashes = 0;
    for (const QChar c : arg) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Backslashes in front of a quote escape each other; one more escapes the quote.
            quoted.append(QString(backslashes * 2 + 1, QLatin1Char('\\')));
            quoted.append(QLatin1Char('"'));
        } else {
            quoted.append(QString(backslashes, QLatin1Char('\\')));
            quoted.append(c);
        }
        backslashes = 0;
    }
    // Trailing backslashes sit in front of the closing quote, so they are doubled too.
    quoted.append(QString(backslashes * 2, QLatin1Char('\\')));
    quoted.append(QLatin1Char('"'));
    return quoted;
}

// The arguments part of a Windows command line: each parameter quoted, separated by blanks.
QString windowsArguments(const QStringList &Params)
{
    QStringList quoted;
    quoted.reserve(Params.size());
    for (const QString &param : Params)
        quoted.append(quoteWindowsArgument(param));
    return quoted.join(QLatin1Char(' '));
}

#ifdef Q_OS_WIN
// One job holds every tool. Its handle is never closed by hand: the system closes it when this
// program ends, however it ends, and kill-on-close then ends every tool still in it.
HANDLE toolJob()
{
    static const HANDLE job = [] {
        HANDLE handle = CreateJobObjectW(nullptr, nullptr);
        if (!handle)
            return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits,
                                     sizeof(limits))) {
            CloseHandle(handle);
            return HANDLE(nullptr);
        }
        return handle;
    }();
    return job;
}

// Puts a started tool into the job. The tool runs for a moment before this, so a process it
// starts at once would escape the job; the tools here start none that early.
void joinToolJob(qint64 Pid)
{
    const HANDLE job = toolJob();
    if (!job)
        return;
    if (HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(Pid))) {
        AssignProcessToJobObject(job, process);
        CloseHandle(process);
    }
}
#endif

// Caller variables that change what a tool does rather than how much it may use: Ghostscript's
// GS_OPTIONS adds options to every run (-dNOSAFER among them), GS_LIB and GS_FONTPATH swap its
// resources, and ImageMagick's MAGICK_* ones swap its policy, coders and limits.
bool isOverride(const QString &Name)
{
    // Fewer threads only make a tool slower; people running many conversions side by side set it.
    if (Name == QLatin1String("MAGICK_THREAD_LIMIT"))
        return false;
    return Name.startsWith(QLatin1String("GS_")) || Name.startsWith(QLatin1String("MAGICK_"));
}

QString byteSize(qint64 Bytes)
{
    return QString::number(Bytes >> 20) + QStringLiteral("MiB");
}

// The text of a time limit in seconds, as short as it stays exact: "30", "0.5".
QString seconds(qint64 Ms)
{
    return QString::number(double(Ms) / 1000.0, 'g', 6);
}

} // namespace

qint64 ToolAddressLimit(const QString &ToolPath)
{
    // The JPEG XL and AVIF coders hold the whole picture, in several planes of floats, beside
    // their own buffers; LibRaw's development has a data bound of its own, by the picture's size
    // (see DevelopMemoryLimit), which reaches past 4 GiB at the pixel limit.
    const QString name = QFileInfo(ToolPath).baseName().toLower();
    if (name == QLatin1String("cjxl") || name == QLatin1String("djxl") ||
        name == QLatin1String("avifenc") || name == QLatin1String("dcraw_emu"))
        return ResourceLimits::EncoderAddressBytes;
    return ResourceLimits::ToolAddressBytes;
}

void BoundThisProcess(qint64 AddressBytes)
{
#ifdef Q_OS_LINUX
    // A write past the file limit fails with EFBIG, which the tool reports as a write error,
    // rather than killing it with a signal that names no cause.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit file{rlim_t(ResourceLimits::FileBytes), rlim_t(ResourceLimits::FileBytes)};
    ::setrlimit(RLIMIT_FSIZE, &file);
    if (AddressBytes > 0) {
        // Never above a bound already set: a tool started by a fast-engine worker keeps the
        // worker's bound when its own would be larger.
        rlimit space{};
        ::getrlimit(RLIMIT_AS, &space);
        const rlim_t bound = space.rlim_max == RLIM_INFINITY
                                 ? rlim_t(AddressBytes)
                                 : std::min(space.rlim_max, rlim_t(AddressBytes));
        space = rlimit{bound, bound};
        ::setrlimit(RLIMIT_AS, &space);
    }
    // A tool that crashes leaves no core of gigabytes beside the user's files.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
#else
    Q_UNUSED(AddressBytes);
#endif
}

QList<std::pair<QString, QString>> MagickResourceLimits()
{
    using namespace ResourceLimits;
    return {
        {QStringLiteral("MAGICK_WIDTH_LIMIT"), QString::number(MaxSide)},
        {QStringLiteral("MAGICK_HEIGHT_LIMIT"), QString::number(MaxSide)},
        {QStringLiteral("MAGICK_AREA_LIMIT"), QString::number(MaxPixels)},
        {QStringLiteral("MAGICK_LIST_LENGTH_LIMIT"), QString::number(MaxFrames)},
        {QStringLiteral("MAGICK_MEMORY_LIMIT"), byteSize(MemoryBytes)},
        {QStringLiteral("MAGICK_MAP_LIMIT"), byteSize(MapBytes)},
        {QStringLiteral("MAGICK_DISK_LIMIT"), byteSize(DiskBytes)},
    };
}

QByteArray MagickPolicyXml()
{
    using namespace ResourceLimits;
    // Plain numbers and bytes, so nothing depends on how a version reads "KP" or "MiB".
    const QList<std::pair<const char *, qint64>> resources{
        {"width", MaxSide},         {"height", MaxSide},     {"area", MaxPixels},
        {"list-length", MaxFrames}, {"memory", MemoryBytes}, {"map", MapBytes},
        {"disk", DiskBytes},
    };
    QByteArray xml = "<policymap>\n";
    for (const auto &[name, value] : resources)
        xml += QByteArray("  <policy domain=\"resource\" name=\"") + name + "\" value=\"" +
               QByteArray::number(value) + "\"/>\n";
    xml += "</policymap>\n";
    return xml;
}

bool WriteMagickPolicy(const QString &Folder)
{
    const QString path = QDir(Folder).filePath(QStringLiteral("policy.xml"));
    if (QFileInfo::exists(path))
        return true;
    // Whole or not at all: two runs of one conversion may start side by side.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(MagickPolicyXml()) >= 0 && file.commit();
}

QProcessEnvironment CleanToolEnvironment(const QProcessEnvironment &Base, const QString &TempFolder)
{
    QProcessEnvironment env;
    const QStringList names = Base.keys();
    for (const QString &name : names) {
        if (!isOverride(name))
            env.insert(name, Base.value(name));
    }
    for (const auto &[name, value] : MagickResourceLimits())
        env.insert(name, value);
    // glibc reserves 64 MiB of address space per malloc arena, one per busy thread: without a
    // cap the reservations of a many-threaded tool alone would use up its address limit.
    env.insert(QStringLiteral("MALLOC_ARENA_MAX"),
               QString::number(ResourceLimits::ToolMallocArenas));
    if (!TempFolder.isEmpty()) {
        const QString native = QDir::toNativeSeparators(TempFolder);
        // ImageMagick's own setting comes first; TMPDIR serves it when that is unset, and
        // Ghostscript and the C library's temporary files.
        env.insert(QStringLiteral("MAGICK_TEMPORARY_PATH"), native);
        env.insert(QStringLiteral("MAGICK_CONFIGURE_PATH"), native);
        env.insert(QStringLiteral("TMPDIR"), native);
#ifdef Q_OS_WIN
        env.insert(QStringLiteral("TMP"), native);
        env.insert(QStringLiteral("TEMP"), native);
#endif
    }
    return env;
}

QString ToolRunFailure(const QString &Tool, const ToolRun &Run)
{
    if (Run.succeeded())
        return {};
    if (!Run.Started)
        return QStringLiteral("%1 could not start: %2").arg(Tool, Run.ErrorText);
    if (Run.Stopped)
        return QStringLiteral("stopped");
    if (Run.TimedOut)
        return QStringLiteral("%1 timed out after %2 s").arg(Tool, seconds(Run.TimeLimitMs));
    if (Run.Crashed && Run.Signal > 0)
        return QStringLiteral("%1 was killed by signal %2").arg(Tool).arg(Run.Signal);
    if (Run.Crashed)
        return QStringLiteral("%1 crashed").arg(Tool);
    return QStringLiteral("%1 failed with exit code %2").arg(Tool).arg(Run.ExitCode);
}

QString WindowsCommandLine(const QString &ToolPath, const QStringList &Params)
{
    // A Windows path cannot hold a double quote, so plain quotes around the tool path suffice.
    QString line = QLatin1Char('"') + ToolPath + QLatin1Char('"');
    if (!Params.isEmpty())
        line += QLatin1Char(' ') + windowsArguments(Params);
    return line;
}

ToolRun RunTool(const QString &ToolPath, const QStringList &Params, const std::atomic_bool *Stop,
                const QString &TempFolder)
{
    return RunTool(ToolPath, Params, ToolRunOptions{Stop, TempFolder, 0});
}

ToolRun RunTool(const QString &ToolPath, const QStringList &Params, const ToolRunOptions &Options)
{
    const std::atomic_bool *Stop = Options.Stop;
    ToolRun run;
    run.TimeLimitMs = std::max<qint64>(Options.TimeLimitMs, 0);
    QProcess process;
    process.setProgram(ToolPath);
    process.setWorkingDirectory(QFileInfo(ToolPath).absolutePath());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // Without it ImageMagick keeps the system's policy: a picture within the limits may then
    // fail for want of disk, with ImageMagick's own reason.
    if (!Options.TempFolder.isEmpty())
        WriteMagickPolicy(Options.TempFolder);
    process.setProcessEnvironment(
        CleanToolEnvironment(QProcessEnvironment::systemEnvironment(), Options.TempFolder));
#ifdef Q_OS_LINUX
    // A tool must not go on writing pages for a program that crashed or was killed: it gets
    // SIGKILL when its parent ends. The signal comes when the thread that started the tool ends,
    // and that thread waits here for the tool. Had this program already ended before the request
    // took effect, the tool now belongs to another parent and ends itself at once.
    const pid_t parent = ::getpid();
    const qint64 memory = Options.MemoryLimitBytes;
    const qint64 addressBytes = ToolAddressLimit(ToolPath);
    process.setChildProcessModifier([parent, memory, addressBytes] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // Every run is bounded in memory and in the size of each file it writes, whatever its
        // input makes it try: a runaway decoder fails this file instead of the machine.
        BoundThisProcess(addressBytes);
        if (memory > 0) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = rlim_t(memory);
            ::setrlimit(RLIMIT_DATA, &limit);
        }
    });
#endif
#ifdef Q_OS_WIN
    // QProcess would quote the list its own way; the tools get exactly the C runtime's quoting.
    process.setNativeArguments(windowsArguments(Params));
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        // A console tool started from this windowed program would otherwise flash a window.
        args->flags |= CREATE_NO_WINDOW;
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#else
    process.setArguments(Params);
#endif

    process.start();
    if (!process.waitForStarted(-1)) {
        run.ErrorText = process.errorString();
        return run;
    }
    run.Started = true;
#ifdef Q_OS_WIN
    joinToolJob(process.processId());
#endif

    // QProcess keeps draining the pipe while it waits, so a talkative tool never stalls on a full
    // pipe; everything is decoded once at the end, so a character split across reads stays whole.
    // The short waits are what lets a stop request through while a slow tool works.
    constexpr int pollMs = 25;
    constexpr int graceMs = 300;
    const bool limited = run.TimeLimitMs > 0;
    const QDeadlineTimer deadline =
        limited ? QDeadlineTimer(run.TimeLimitMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    // Each wait ends at the next poll or at the deadline, whichever comes first.
    const auto nextWait = [&]() -> int {
        if (!Stop && !limited)
            return -1;
        if (!limited)
            return pollMs;
        return int(std::clamp<qint64>(deadline.remainingTime(), 1, pollMs));
    };
    while (!process.waitForFinished(nextWait())) {
        if (process.state() == QProcess::NotRunning)
            break;
        const bool stop = Stop && Stop->load();
        const bool late = !stop && deadline.hasExpired();
        if (stop || late) {
            run.Stopped = stop;
            run.TimedOut = late;
            process.terminate();
            if (!process.waitForFinished(graceMs)) {
                process.kill();
                process.waitForFinished(-1);
            }
            break;
        }
    }
    run.Crashed = process.exitStatus() == QProcess::CrashExit;
    run.ExitCode = run.Crashed ? -1 : process.exitCode();
#ifdef Q_OS_UNIX
    // Qt hands the signal number as the exit code of a process a signal ended.
    if (run.Crashed && process.exitCode() > 0)
        run.Signal = process.exitCode();
#endif
    run.Output = QString::fromUtf8(process.readAll());
    return run;
}

QString RunAndCapture(const QString &ToolPath, const QStringList &Params)
{
    return RunTool(ToolPath, Params).Output;
}
