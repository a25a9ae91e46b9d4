// Converts twelve 12-megapixel photos to WEBP at a fixed width of 1280 through the batch engine,
// once one file at a time and once two at a time, and prints both times and their ratio. Target:
// two jobs at least 1.5 times as fast as one on a two-core machine.
//
// Usage: bench_batch [photos] [jobs]   (defaults 12 and 2)
#include "convert/engine/BatchEngine.h"
#include "convert/system/Runner.h"
#include "convert/tools/Converter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Seconds one run of the engine over Files takes; -1 when a file failed.
double timeRun(const QList<TFileInfo> &Files, const QString &Output, int Jobs)
{
    QDir(Output).removeRecursively();
    QDir().mkpath(Output);
    SharedConversionSettings settings;
    settings.update([&](ConversionSettings &s) {
        s.SaveFormat = QStringLiteral("WEBP");
        s.ResizeMode = 1;
        s.ResizeValue = 1280;
        s.SavePath = Output + QLatin1Char('/');
    });
    BatchEngine engine(settings);
    engine.setJobs(Jobs);
    bool failed = false;
    QObject::connect(&engine, &BatchEngine::jobFinished, [&](int, const BatchResult &result) {
        if (result.status != BatchResult::Done) {
            failed = true;
            std::fprintf(stderr, "failed: %s\n", qPrintable(result.reason));
        }
    });
    QEventLoop loop;
    QObject::connect(&engine, &BatchEngine::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    engine.start(Files);
    loop.exec();
    return failed ? -1 : clock.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QCoreApplication app(argc, argv);
    const int photos = argc > 1 ? std::max(1, atoi(argv[1])) : 12;
    const int jobs = argc > 2 ? std::max(2, atoi(argv[2])) : 2;

    const QString magick = DefaultToolFolder() + QStringLiteral("magick");
    if (!QFileInfo(magick).isExecutable()) {
        std::fprintf(stderr, "no ImageMagick at %s\n", qPrintable(magick));
        return 1;
    }

    // One photo-like picture of 4000 x 3000 (a fractal with noise compresses like a photo),
    // copied under as many names: every file costs the tools the same.
    const QString sources = home.filePath(QStringLiteral("sources"));
    QDir().mkpath(sources);
    const QString first = sources + QStringLiteral("/photo-00.jpg");
    std::fprintf(stderr, "making a 12-megapixel photo...\n");
    const QString made = RunAndCapture(
        magick,
        {QStringLiteral("-size"), QStringLiteral("4000x3000"), QStringLiteral("plasma:fractal"),
         QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("-attenuate"),
         QStringLiteral("0.4"), QStringLiteral("+noise"), QStringLiteral("Gaussian"),
         QStringLiteral("-quality"), QStringLiteral("90"), first});
    if (!QFileInfo::exists(first)) {
        std::fprintf(stderr, "could not make the photo: %s\n", qPrintable(made));
        return 1;
    }
    QList<TFileInfo> files;
    for (int i = 0; i < photos; ++i) {
        const QString path =
            sources + QStringLiteral("/photo-%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        if (i > 0)
            QFile::copy(first, path);
        files.append({path, QFileInfo(path).fileName(), QStringLiteral("JPG")});
    }

    const QString output = home.filePath(QStringLiteral("out"));
    const double serial = timeRun(files, output, 1);
    const double parallel = timeRun(files, output, jobs);
    if (serial < 0 || parallel < 0)
        return 1;
    std::printf("%d photos of 4000x3000 to WEBP, width 1280\n", photos);
    std::printf("1 job:  %7.2f s (%.2f s per photo)\n", serial, serial / photos);
    std::printf("%d jobs: %7.2f s (%.2f s per photo)\n", jobs, parallel, parallel / photos);
    std::printf("speed-up: %.2fx (target at least 1.5x with 2 jobs on 2 cores)\n",
                serial / parallel);
    return 0;
}
