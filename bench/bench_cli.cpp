// pictrail-cli against the tools it runs: what one process per batch costs on top of the tool
// calls themselves (target: at most 5 % with one job), what a second job gains (target: at least
// 1.5 times as fast with two jobs on two cores), and how ImageMagick's own threads and several
// processes on one machine get along (MAGICK_THREAD_LIMIT).
//
//   bench_cli [FILES [WIDTHxHEIGHT [ROUNDS]]]     default: 16 files of 1600x1200, 3 rounds
//
// Every measurement converts the same JPEG photos to PNG, the direct route: one ImageMagick call
// per file, whose argument list is the one the conversions build. Each figure is the median of
// the rounds; the runs take turns, so a load that comes and goes spreads over all of them.

#include "convert/output/ConversionSettings.h"
#include "convert/system/Runner.h"
#include "convert/tools/Converter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

QTextStream out(stdout);

QString binFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QProcessEnvironment environment(bool OneThread)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (OneThread)
        env.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("MAGICK_THREAD_LIMIT"));
    return env;
}

// A fresh, empty output folder for one run.
QString freshFolder(const QTemporaryDir &Dir, const QString &Name)
{
    const QString folder = Dir.filePath(Name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder + QLatin1Char('/');
}

// The tool calls one after another, as the conversions would make them, without the program.
qint64 runDirect(const QStringList &Files, const QString &Out, bool OneThread)
{
    if (OneThread)
        qputenv("MAGICK_THREAD_LIMIT", "1");
    ConversionSettings settings;
    settings.SaveFormat = QStringLiteral("PNG");
    QElapsedTimer clock;
    clock.start();
    for (const QString &file : Files) {
        const QString output = Out + QFileInfo(file).completeBaseName() + QStringLiteral(".png");
        const ToolRun run =
            RunTool(binFolder() + QStringLiteral("vendor/magick"),
                    Converter::DirectArguments(settings, QStringLiteral("JPG"), 0, file, output));
        if (!run.Started || run.ExitCode != 0 || !run.Output.isEmpty())
            out << "direct call failed: " << run.Output << Qt::endl;
    }
    const qint64 ms = clock.elapsed();
    qunsetenv("MAGICK_THREAD_LIMIT");
    return ms;
}

// Processes pictrail-cli runs at once, each given the shard of the same list it is to convert.
qint64 runCli(const QString &Source, const QString &Out, int Jobs, int Processes, bool OneThread)
{
    QList<QProcess *> processes;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= Processes; ++i) {
        auto *process = new QProcess;
        process->setProcessEnvironment(environment(OneThread));
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(binFolder() + QStringLiteral("pictrail-cli"),
                       {QStringLiteral("--quiet"), QStringLiteral("-f"), QStringLiteral("PNG"),
                        QStringLiteral("-j"), QString::number(Jobs), QStringLiteral("--shard"),
                        QStringLiteral("%1/%2").arg(i).arg(Processes), QStringLiteral("-o"), Out,
                        Source});
        processes << process;
    }
    for (QProcess *process : std::as_const(processes)) {
        process->waitForFinished(-1);
        if (process->exitCode() != 0)
            out << "pictrail-cli exited with " << process->exitCode() << Qt::endl;
        delete process;
    }
    return clock.elapsed();
}

// CPU time (user and system) of the finished child processes so far, with their own children:
// pictrail-cli's share plus its tools'. Unlike the wall-clock time it does not grow when other
// programs load the machine.
qint64 childCpuMs()
{
    rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval &t) { return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

qint64 median(QList<qint64> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values.isEmpty() ? 0 : Values.at(Values.size() / 2);
}

QString seconds(qint64 Ms)
{
    return QString::number(double(Ms) / 1000.0, 'f', 2) + QStringLiteral(" s");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? args.at(1).toInt() : 16;
    const QString size = args.size() > 2 ? args.at(2) : QStringLiteral("1600x1200");
    const int rounds = args.size() > 3 ? args.at(3).toInt() : 3;

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src/"));
    QDir().mkpath(source);
    // A photo-like picture (noise compresses badly, as photos do), copied under many names.
    const QString first = source + QStringLiteral("photo000.jpg");
    RunAndCapture(binFolder() + QStringLiteral("vendor/magick"),
                  {QStringLiteral("-size"), size, QStringLiteral("plasma:fractal"),
                   QStringLiteral("-quality"), QStringLiteral("90"), first});
    if (QFileInfo(first).size() <= 0) {
        out << "could not make the pictures" << Qt::endl;
        return 1;
    }
    QStringList files{first};
    for (int i = 1; i < count; ++i) {
        const QString name = source + QStringLiteral("photo%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        QFile::copy(first, name);
        files << name;
    }

    out << "pictrail-cli against direct tool calls: " << count << " JPEG photos of " << size
        << " to PNG, median of " << rounds << " rounds, " << QThread::idealThreadCount() << " cores"
        << Qt::endl;

    struct Case
    {
        QString name;
        std::function<qint64(const QString &)> run;
    };
    QList<Case> cases;
    for (const bool one : {false, true}) {
        const QString threads =
            one ? QStringLiteral(", MAGICK_THREAD_LIMIT=1") : QStringLiteral(", default threads");
        cases << Case{QStringLiteral("direct calls") + threads,
                      [&files, one](const QString &o) { return runDirect(files, o, one); }};
        cases << Case{QStringLiteral("pictrail-cli -j1") + threads,
                      [&source, one](const QString &o) { return runCli(source, o, 1, 1, one); }};
        cases << Case{QStringLiteral("pictrail-cli -j2") + threads,
                      [&source, one](const QString &o) { return runCli(source, o, 2, 1, one); }};
        cases << Case{QStringLiteral("4 x pictrail-cli -j1 --shard i/4") + threads,
                      [&source, one](const QString &o) { return runCli(source, o, 1, 4, one); }};
    }

    std::map<QString, QList<qint64>> times, cpu;
    for (int round = 0; round < rounds; ++round) {
        for (const Case &c : std::as_const(cases)) {
            const qint64 before = childCpuMs();
            times[c.name] << c.run(freshFolder(dir, QStringLiteral("out")));
            cpu[c.name] << childCpuMs() - before;
        }
    }

    out << QStringLiteral("  %1  %2  %3")
               .arg(QString(), -52)
               .arg(QStringLiteral("wall"), 8)
               .arg(QStringLiteral("CPU"), 8)
        << Qt::endl;
    for (const Case &c : std::as_const(cases))
        out << QStringLiteral("  %1  %2  %3")
                   .arg(c.name, -52)
                   .arg(seconds(median(times[c.name])), 8)
                   .arg(seconds(median(cpu[c.name])), 8)
            << Qt::endl;
    for (const bool one : {false, true}) {
        const QString threads =
            one ? QStringLiteral(", MAGICK_THREAD_LIMIT=1") : QStringLiteral(", default threads");
        const double direct = double(median(times[QStringLiteral("direct calls") + threads]));
        const double j1 = double(median(times[QStringLiteral("pictrail-cli -j1") + threads]));
        const double j2 = double(median(times[QStringLiteral("pictrail-cli -j2") + threads]));
        const double directCpu = double(median(cpu[QStringLiteral("direct calls") + threads]));
        const double j1Cpu = double(median(cpu[QStringLiteral("pictrail-cli -j1") + threads]));
        out << QStringLiteral("%1: overhead of -j1 over direct calls %2 % wall, %3 % CPU "
                              "(target <= 5 %), -j2 speed-up %4x (target >= 1.5x)")
                   .arg(threads.mid(2))
                   .arg((j1 / direct - 1.0) * 100.0, 0, 'f', 1)
                   .arg((j1Cpu / directCpu - 1.0) * 100.0, 0, 'f', 1)
                   .arg(j1 / j2, 0, 'f', 2)
            << Qt::endl;
    }
    return 0;
}
