// Runs five workloads through the batch engine on the tools and on the fast engine (libvips in
// this process) and prints times, the fast engine's factor and peak memory. Targets: at least 3x
// on the photo workloads, at least 8x on the small files, and the fast engine's peak RSS no higher
// than the largest tool process of the same workload.
//
// Each (workload, engine, jobs) runs in a fresh process of this program, so its peak RSS is its
// own: for the fast engine the process's own peak (getrusage RUSAGE_SELF) less the process before
// libvips was loaded, for the tools the largest tool process it waited for (RUSAGE_CHILDREN).
// A tool's peak includes the pages it shared with this program between fork and exec, so the
// tools' figure is never below this program's size before the run (about 10 MiB).
//
// Usage: bench_engines [jobs...]   (default 1; e.g. "bench_engines 1 2" also runs 2 jobs)
#include "BenchPhotos.h"

#include "convert/engine/BatchEngine.h"
#include "convert/fast/FastConverter.h"
#include "convert/system/Runner.h"
#include "convert/tools/Converter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include <sys/resource.h>

namespace {

struct Workload
{
    const char *name;
    const char *pattern; // the input files, in the sources folder
    const char *format;
    int width; // a fixed width, 0 for the original size
};

const Workload workloads[] = {
    {"100 small PNGs -> WEBP", "icon*.png", "WEBP", 0},
    {"4 photos of 12 MP -> PNG", "photo[0-3].jpg", "PNG", 0},
    // PNG's time depends on the picture far more than the other formats' do.
    {"4 smooth photos of 12 MP -> PNG", "smooth*.jpg", "PNG", 0},
    {"4 photos of 12 MP -> JPG", "photo[0-3].jpg", "JPG", 0},
    {"12 photos of 12 MP -> WEBP, width 1280", "photo*.jpg", "WEBP", 1280},
};

bool makeSources(const QString &folder)
{
    using namespace BenchPhotos;
    if (!HaveMagick())
        return false;
    // A photo-like picture, then the same scene with a tenth of the grain, as a camera at its
    // lowest sensitivity gives it.
    return MakeCopies(PhotoArguments("0.4"), folder, QStringLiteral("photo"), QStringLiteral("jpg"),
                      12) &&
           MakeCopies(PhotoArguments("0.1"), folder, QStringLiteral("smooth"),
                      QStringLiteral("jpg"), 4) &&
           MakeCopies({"-size", "128x128", "gradient:gold-firebrick", "-fill", "white", "-draw",
                       "circle 64,64 64,24"},
                      folder, QStringLiteral("icon"), QStringLiteral("png"), 100);
}

// One run in this process: prints "<seconds> <peak RSS in KiB> <files converted>".
int runOne(const QString &sources, int workload, const QString &engineName, int jobs)
{
    const Workload &w = workloads[workload];
    QList<TFileInfo> files;
    const QDir dir(sources);
    for (const QString &name : dir.entryList({QLatin1String(w.pattern)}, QDir::Files, QDir::Name)) {
        files << TFileInfo{dir.filePath(name), name,
                           name.endsWith(QLatin1String(".png")) ? QStringLiteral("PNG")
                                                                : QStringLiteral("JPG")};
    }
    QTemporaryDir out;
    SharedConversionSettings settings;
    settings.update([&](ConversionSettings &s) {
        s.SaveFormat = QLatin1String(w.format);
        s.SavePath = out.path() + QLatin1Char('/');
        s.Engine = engineName;
        s.ResizeMode = w.width > 0 ? 1 : 0;
        s.ResizeValue = w.width;
    });
    // The program's own memory before the engine does anything. libvips is loaded only when the
    // fast engine starts, so what the fast engine adds counts its libraries, as a tool process
    // counts its own.
    struct rusage before = {};
    getrusage(RUSAGE_SELF, &before);
    if (engineName == EngineFast && !FastConverter::Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(FastConverter::StartError()));
        return 1;
    }
    struct rusage started = {};
    getrusage(RUSAGE_SELF, &started);
    BatchEngine engine(settings);
    engine.setJobs(jobs);
    QSignalSpy results(&engine, &BatchEngine::jobFinished);
    QSignalSpy finished(&engine, &BatchEngine::finished);
    QElapsedTimer clock;
    clock.start();
    engine.start(files);
    finished.wait(3600 * 1000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    int done = 0;
    for (const QList<QVariant> &args : std::as_const(results)) {
        const BatchResult result = args.at(1).value<BatchResult>();
        if (result.status == BatchResult::Done && result.engine == engineName)
            ++done;
        else
            std::fprintf(stderr, "%s: %s\n", qPrintable(files.at(args.at(0).toInt()).Title),
                         qPrintable(result.reason));
    }
    struct rusage usage = {};
    getrusage(engineName == EngineFast ? RUSAGE_SELF : RUSAGE_CHILDREN, &usage);
    std::printf("%.3f %ld %ld %ld %d\n", seconds, usage.ru_maxrss, before.ru_maxrss,
                started.ru_maxrss, done);
    return done == files.size() ? 0 : 1;
}

struct Measure
{
    double seconds = -1;
    long rssKiB = 0;
    long baseKiB = 0;    // the process before the engine starts
    long startedKiB = 0; // the process once the engine has started, before any file
};

Measure measure(const QString &sources, int workload, const QString &engine, int jobs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--one"), sources, QString::number(workload), engine,
                 QString::number(jobs)});
    child.waitForFinished(-1);
    const QStringList fields = QString::fromLatin1(child.readAllStandardOutput()).split(' ');
    Measure m;
    if (child.exitCode() == 0 && fields.size() == 5) {
        m.seconds = fields.at(0).toDouble();
        m.rssKiB = fields.at(1).toLong();
        m.baseKiB = fields.at(2).toLong();
        m.startedKiB = fields.at(3).toLong();
    }
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && QByteArray(argv[1]) == "--one") {
        QCoreApplication app(argc, argv);
        return runOne(QString::fromLocal8Bit(argv[2]), atoi(argv[3]),
                      QString::fromLocal8Bit(argv[4]), atoi(argv[5]));
    }
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Intermediate files go to a cache folder of the benchmark's own.
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QCoreApplication app(argc, argv);
    QList<int> jobCounts;
    for (int i = 1; i < argc; ++i)
        jobCounts << std::max(1, atoi(argv[i]));
    if (jobCounts.isEmpty())
        jobCounts << 1;

    const QString sources = home.filePath(QStringLiteral("sources"));
    QDir().mkpath(sources);
    std::printf("making the sources...\n");
    std::fflush(stdout);
    if (!makeSources(sources))
        return 1;

    std::printf("%d cores\n", QThread::idealThreadCount());
    bool ok = true;
    for (const int jobs : std::as_const(jobCounts)) {
        std::printf("\n%d job(s) at once, libvips threads per job: %d\n", jobs,
                    FastConverter::ThreadsFor(jobs));
        std::printf("%-42s %9s %9s %7s %10s %10s %10s %10s\n", "work", "tools s", "fast s",
                    "factor", "tools MiB", "fast MiB", "libvips", "program");
        for (int i = 0; i < int(std::size(workloads)); ++i) {
            const Measure tools = measure(sources, i, EngineTools, jobs);
            const Measure fast = measure(sources, i, EngineFast, jobs);
            ok = ok && tools.seconds > 0 && fast.seconds > 0;
            std::printf("%-42s %9.2f %9.2f %6.1fx %10.1f %10.1f %10.1f %10.1f\n", workloads[i].name,
                        tools.seconds, fast.seconds,
                        fast.seconds > 0 ? tools.seconds / fast.seconds : 0.0,
                        tools.rssKiB / 1024.0, (fast.rssKiB - fast.baseKiB) / 1024.0,
                        (fast.startedKiB - fast.baseKiB) / 1024.0, fast.baseKiB / 1024.0);
            std::fflush(stdout);
        }
    }
    std::printf("\ntools MiB: the largest tool process; fast MiB: what the fast engine adds to "
                "the program at its peak, of which libvips: libvips started, its libraries loaded, "
                "before any file; program: the program's own before the engine starts\n");
    return ok ? 0 : 1;
}
