#include "convert/system/Runner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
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

// The environment of a tool whose temporary files belong in Folder.
QProcessEnvironment toolEnvironment(const QString &Folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString native = QDir::toNativeSeparators(Folder);
    // ImageMagick's own setting comes first; TMPDIR serves it when that is unset, and Ghostscript
    // and the C library's temporary files.
    env.insert(QStringLiteral("MAGICK_TEMPORARY_PATH"), native);
    env.insert(QStringLiteral("TMPDIR"), native);
#ifdef Q_OS_WIN
    env.insert(QStringLiteral("TMP"), native);
    env.insert(QStringLiteral("TEMP"), native);
#endif
    return env;
}

} // namespace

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
    ToolRun run;
    QProcess process;
    process.setProgram(ToolPath);
    process.setWorkingDirectory(QFileInfo(ToolPath).absolutePath());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (!TempFolder.isEmpty())
        process.setProcessEnvironment(toolEnvironment(TempFolder));
#ifdef Q_OS_LINUX
    // A tool must not go on writing pages for a program that crashed or was killed: it gets
    // SIGKILL when its parent ends. The signal comes when the thread that started the tool ends,
    // and that thread waits here for the tool. Had this program already ended before the request
    // took effect, the tool now belongs to another parent and ends itself at once.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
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
    while (!process.waitForFinished(Stop ? pollMs : -1)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (Stop && Stop->load()) {
            run.Stopped = true;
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
    run.Output = QString::fromUtf8(process.readAll());
    return run;
}

QString RunAndCapture(const QString &ToolPath, const QStringList &Params)
{
    return RunTool(ToolPath, Params).Output;
}
