// Converts the same small pictures once through Converter::ConvertImage and once by running the
// same ImageMagick argument lists directly, and prints both times and their ratio. Target: the
// program's own work per file (output naming, option snapshot, tool runner) adds at most 5 percent
// to the tools' time.
//
// Usage: bench_convert [files-per-kind] [rounds]   (defaults 8 and 3)
#include "convert/system/Runner.h"
#include "convert/tools/Converter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

// Times two routes over one job list. Source pictures are made first and crossed with four output
// formats into Job entries; each entry then goes through converter.ConvertImage and, straight
// after it, through runDirectly with the list from Converter::DirectArguments. Both routes depend
// on the one shared settings object, so it has to hold the job's format and folder before either
// starts. Nanoseconds are summed per route over all rounds, and the verdict at the end is text
// only: the exit code is 0 on either side of the target.
struct Job
{
    QString file;
    QString type;
    QString format;
};

// Blocks until the tool ends (-1 sets no time limit), so the caller's timer covers process start,
// work and exit.
void runDirectly(const QString &tool, const QStringList &args)
{
    QProcess process;
    process.setProgram(tool);
    process.setArguments(args);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    process.waitForFinished(-1);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Intermediate files go to a cache folder of the benchmark's own.
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number; std::max lifts that to 1, so count below is never
    // zero when it divides.
    const int perKind = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    const QString magick = DefaultToolFolder() + QStringLiteral("magick");
    if (!QFileInfo(magick).isExecutable()) {
        std::fprintf(stderr, "no ImageMagick at %s\n", qPrintable(magick));
        return 1;
    }

    const QString sources = home.filePath(QStringLiteral("sources"));
    QDir().mkpath(sources);
    QList<std::pair<QString, QString>> files;
    for (int i = 0; i < perKind; ++i) {
        const QString size = QStringLiteral("%1x%2").arg(48 + i).arg(32 + i);
        // The prefixes p and j keep base names apart: p0.png and j0.jpg become p0.gif and j0.gif,
        // not one and the same file.
        const QString png = sources + QStringLiteral("/p%1.png").arg(i);
        const QString jpg = sources + QStringLiteral("/j%1.jpg").arg(i);
        RunAndCapture(magick, {"-size", size, "gradient:red-blue", png});
        RunAndCapture(magick, {"-size", size, "plasma:fractal", "-seed", "1", jpg});
        files << std::pair{png, QStringLiteral("PNG")} << std::pair{jpg, QStringLiteral("JPG")};
    }
    QList<Job> jobs;
    for (const auto &[file, type] : std::as_const(files)) {
        // With the defaults, 16 files times 4 formats make 64 jobs, or 192 conversions in 3
        // rounds.
        for (const QString format : {"PNG", "GIF", "WEBP", "TIFF"})
            jobs << Job{file, type, format};
    }

    SharedConversionSettings settings;
    Converter converter(settings);
    qint64 viaConverter = 0;
    qint64 direct = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new pair of folders per round keeps outputs of earlier rounds and of the other route
        // out of the way. The trailing slash is needed because file names are appended directly.
        const QString outConverter = home.filePath(QStringLiteral("a%1/").arg(round));
        const QString outDirect = home.filePath(QStringLiteral("b%1/").arg(round));
        QDir().mkpath(outConverter);
        QDir().mkpath(outDirect);
        for (const Job &job : std::as_const(jobs)) {
            settings.update([&](ConversionSettings &s) {
                s.SaveFormat = job.format;
                s.SavePath = outConverter;
            });
            QElapsedTimer timer;
            timer.start();
            converter.ConvertImage(job.file, job.type);
            viaConverter += timer.nsecsElapsed();

            // Snapshot, output name and argument list are built before the timer restarts, so the
            // direct figure holds the tool run alone.
            ConversionSettings s = settings.snapshot();
            const QString output = outDirect + QFileInfo(job.file).completeBaseName() +
                                   QLatin1Char('.') + job.format.toLower();
            const QStringList args = Converter::DirectArguments(s, job.type, 0, job.file, output);
            timer.restart();
            runDirectly(magick, args);
            direct += timer.nsecsElapsed();
        }
    }

    const int count = int(jobs.size()) * rounds;
    const double ms = 1e-6;
    // For example, 2060 ms against 2000 ms gives 1.03, printed as 3 % overhead.
    const double ratio = double(viaConverter) / double(direct);
    QTextStream out(stdout);
    out << "conversions: " << count << " (" << jobs.size() << " per round, " << rounds
        << " rounds)\n";
    out << "ConvertImage:       " << viaConverter * ms << " ms, " << viaConverter * ms / count
        << " ms per file\n";
    out << "tools directly:     " << direct * ms << " ms, " << direct * ms / count
        << " ms per file\n";
    out << "ratio:              " << ratio << " (overhead " << (ratio - 1.0) * 100.0
        << " %, target at most 5 %)\n";
    out << (ratio <= 1.05 ? "within target\n" : "over target\n");
    return 0;
}
