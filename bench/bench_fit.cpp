// Converts the JPEG files of a folder to JPG fitted within a box (1280 x 1280 unless told) on the
// fast engine, through the batch engine as the window and the command line run it, and prints
// the wall seconds of the whole run. bench/fit_side_by_side.sh times it beside sharp-cli.
//
// Usage: bench_fit SOURCE_FOLDER OUTPUT_FOLDER [jobs] [box side]
#include "convert/engine/BatchEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_fit SOURCE_FOLDER OUTPUT_FOLDER [jobs] [box side]\n");
        return 2;
    }
    const QDir sources(QString::fromLocal8Bit(argv[1]));
    const QString output = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    const int jobs = argc > 3 ? std::max(1, atoi(argv[3])) : QThread::idealThreadCount();
    const int side = argc > 4 ? std::max(1, atoi(argv[4])) : 1280;
    QList<TFileInfo> files;
    for (const QFileInfo &info : sources.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files))
        files.append({info.absoluteFilePath(), info.fileName(), QStringLiteral("JPG")});
    if (files.isEmpty()) {
        std::fprintf(stderr, "no JPEG files in %s\n", argv[1]);
        return 2;
    }
    QDir().mkpath(output);

    SharedConversionSettings settings;
    settings.update([&](ConversionSettings &s) {
        s.Engine = EngineFast;
        s.SaveFormat = QStringLiteral("JPG");
        s.ResizeMode = ResizeModes::Box;
        s.ResizeBoxWidth = side;
        s.ResizeBoxHeight = side;
        s.SavePath = output + QLatin1Char('/');
    });
    BatchEngine engine(settings);
    engine.setJobs(jobs);
    int failed = 0;
    int viaTools = 0;
    QObject::connect(&engine, &BatchEngine::jobFinished, [&](int, const BatchResult &Result) {
        if (Result.status != BatchResult::Done) {
            ++failed;
            std::fprintf(stderr, "failed: %s\n", qPrintable(Result.reason));
        } else if (Result.engine != EngineFast) {
            ++viaTools;
        }
    });
    QEventLoop loop;
    QObject::connect(&engine, &BatchEngine::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    engine.start(files);
    loop.exec();
    const double seconds = clock.elapsed() / 1000.0;
    if (failed > 0)
        return 1;
    // A file the tools converted would not measure the fast engine.
    if (viaTools > 0) {
        std::fprintf(stderr, "%d files went to the tools\n", viaTools);
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}
