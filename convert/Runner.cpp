#include "convert/Runner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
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

} // namespace

QString WindowsCommandLine(const QString &ToolPath, const QStringList &Params)
{
    // A Windows path cannot hold a double quote, so plain quotes around the tool path suffice.
    QString line = QLatin1Char('"') + ToolPath + QLatin1Char('"');
    if (!Params.isEmpty())
        line += QLatin1Char(' ') + windowsArguments(Params);
    return line;
}

ToolRun RunTool(const QString &ToolPath, const QStringList &Params, const std::atomic_bool *Stop)
{
    ToolRun run;
    QProcess process;
    process.setProgram(ToolPath);
    process.setWorkingDirectory(QFileInfo(ToolPath).absolutePath());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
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
