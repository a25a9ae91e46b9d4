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

} // namespace

QString WindowsCommandLine(const QString &ToolPath, const QStringList &Params)
{
    // A Windows path cannot hold a double quote, so plain quotes around the tool path suffice.
    QString line = QLatin1Char('"') + ToolPath + QLatin1Char('"');
    for (const QString &param : Params) {
        line.append(QLatin1Char(' '));
        line.append(quoteWindowsArgument(param));
    }
    return line;
}

QString RunAndCapture(const QString &ToolPath, const QStringList &Params)
{
    QProcess process;
    process.setProgram(ToolPath);
    process.setArguments(Params);
    process.setWorkingDirectory(QFileInfo(ToolPath).absolutePath());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([&](QProcess::CreateProcessArguments *args) {
        args->arguments = WindowsCommandLine(QDir::toNativeSeparators(ToolPath), Params);
        // A console tool started from this windowed program would otherwise flash a window.
        args->flags |= CREATE_NO_WINDOW;
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#endif

    process.start();
    if (!process.waitForStarted(-1))
        return {};
    // QProcess keeps draining the pipe while it waits, so a talkative tool never stalls on a full
    // pipe; everything is decoded once at the end, so a character split across reads stays whole.
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAll());
}
