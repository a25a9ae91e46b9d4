#pragma once

// pictrail-cli driven as a user's script drives it: the real executable in a process of its own,
// with no display in its environment. Shared by the command-line and variant tests.

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

inline QString cliPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pictrail-cli");
}

inline QProcessEnvironment cliEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

struct CliRunResult
{
    // -1 unless the program ended by itself within the time: a crash or a hang never reads as
    // an exit code a test expects.
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;

    QList<QJsonObject> json() const
    {
        QList<QJsonObject> objects;
        for (const QByteArray &line : out.split('\n')) {
            if (!line.isEmpty())
                objects << QJsonDocument::fromJson(line).object();
        }
        return objects;
    }
    QStringList errLines() const
    {
        return QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

inline CliRunResult runCli(const QStringList &args, const QByteArray &input = {},
                           const QString &program = cliPath(),
                           const QProcessEnvironment &env = cliEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    CliRunResult result;
    if (!process.waitForStarted())
        return result;
    process.write(input);
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(120000);
    result.status = finished ? process.exitStatus() : QProcess::CrashExit;
    if (result.status == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
