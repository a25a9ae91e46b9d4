// Converts twelve 12 MP photos with a size limit of 300 KiB to JPG, WEBP and AVIF on the tools and
// on the fast engine, and the same files without a limit at quality 75, side by side. Prints per
// format and engine the largest and smallest output, how many stayed at the options' quality,
// how many came out under 90 % of the limit, how many were made smaller, the encodes per file,
// and both wall times (of two runs each) with their ratio. Targets: every output at most the limit,
// at least 90 % of it unless at the options' quality, and a limited run at most 2.5 times a plain
// one.
//
// Usage: bench_maxsize [photos [formats [engines [jobs]]]]
//   e.g. "bench_maxsize 12 JPG,WEBP,AVIF tools,fast 1" (the defaults)
#include "BenchPhotos.h"

#include "convert/engine/BatchEngine.h"
#include "convert/fast/FastConverter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr qint64 Limit = 300 * 1024;
constexpr int Quality = 75;

struct RunFigures
{
    double seconds = 0;
    int done = 0;
    qint64 largest = 0;
    qint64 smallest = 0;
    int atCeiling = 0;
    int underBand = 0; // below 90 % of the limit though under the options' quality
    int overLimit = 0;
    int scaled = 0;
    int encodes = 0;
    int samples = 0;
};

RunFigures runOnce(const QList<TFileInfo> &Files, const QString &Format, const QString &Engine,
                   qint64 MaxBytes, int Jobs)
{
    QTemporaryDir out;
    SharedConversionSettings settings;
    settings.update([&](ConversionSettings &s) {
        s.SaveFormat = Format;
        s.Quality = Quality;
        s.SavePath = out.path() + QLatin1Char('/');
        s.Engine = Engine;
        s.MaxBytes = MaxBytes;
    });
    BatchEngine engine(settings);
    engine.setJobs(Jobs);
    QSignalSpy results(&engine, &BatchEngine::jobFinished);
    QSignalSpy finished(&engine, &BatchEngine::finished);
    QElapsedTimer clock;
    clock.start();
    engine.start(Files);
    finished.wait(24 * 3600 * 1000);
    RunFigures f;
    f.seconds = clock.nsecsElapsed() / 1e9;
    f.smallest = std::numeric_limits<qint64>::max();
    for (const QList<QVariant> &args : std::as_const(results)) {
        const BatchResult r = args.at(1).value<BatchResult>();
        if (r.status != BatchResult::Done) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(Files.at(args.at(0).toInt()).Title),
                         qPrintable(r.reason));
            continue;
        }
        ++f.done;
        f.largest = std::max(f.largest, r.outputBytes);
        f.smallest = std::min(f.smallest, r.outputBytes);
        f.encodes += r.encodes;
        f.samples += r.sampleEncodes;
        f.atCeiling += r.quality == Quality && r.scaledToFit.isEmpty();
        f.scaled += !r.scaledToFit.isEmpty();
        if (MaxBytes > 0) {
            f.overLimit += r.outputBytes > MaxBytes;
            const bool under = r.outputBytes < 0.9 * MaxBytes && r.quality != Quality;
            f.underBand += under;
            if (under || r.outputBytes > MaxBytes)
                std::fprintf(
                    stderr, "%s: %lld bytes at quality %d%s\n",
                    qPrintable(Files.at(args.at(0).toInt()).Title), r.outputBytes, r.quality,
                    r.scaledToFit.isEmpty() ? ""
                                            : qPrintable(QStringLiteral(", scaled to %1x%2")
                                                             .arg(r.scaledToFit.width())
                                                             .arg(r.scaledToFit.height())));
        }
    }
    if (f.done == 0)
        f.smallest = 0;
    return f;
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
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 12;
    const QStringList formats = args.size() > 2 ? args.at(2).toUpper().split(QLatin1Char(','))
                                                : QStringList{"JPG", "WEBP", "AVIF"};
    const QStringList engines = args.size() > 3 ? args.at(3).toLower().split(QLatin1Char(','))
                                                : QStringList{EngineTools, EngineFast};
    const int jobs = args.size() > 4 ? std::max(1, args.at(4).toInt()) : 1;

    const QString sources = home.filePath(QStringLiteral("sources"));
    QDir().mkpath(sources);
    std::printf("making %d photos of 12 MP...\n", count);
    std::fflush(stdout);
    if (!BenchPhotos::HaveMagick() ||
        !BenchPhotos::MakeVariedPhotos(sources, QStringLiteral("photo"), count))
        return 1;
    QList<TFileInfo> files;
    const QDir dir(sources);
    for (const QString &name :
         dir.entryList({QStringLiteral("photo*.jpg")}, QDir::Files, QDir::Name))
        files << TFileInfo{dir.filePath(name), name, QStringLiteral("JPG")};
    if (engines.contains(EngineFast) && !FastConverter::Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(FastConverter::StartError()));
        return 1;
    }

    std::printf("%d files, %d job(s) at once, limit %lld KiB, quality %d\n\n", int(files.size()),
                jobs, Limit / 1024, Quality);
    std::printf("%-6s %-6s %9s %9s %6s %9s %9s %8s %8s %8s %8s %7s %8s\n", "format", "engine",
                "max KiB", "min KiB", "q=75", "<90%", ">limit", "scaled", "enc/file", "smp/file",
                "plain s", "limit s", "ratio");
    bool ok = true;
    for (const QString &format : formats) {
        for (const QString &engine : engines) {
            // Plain, limited, limited, plain: this machine's speed drifts by up to a fifth within
            // minutes, and a drift along the four runs weighs on both sums alike.
            RunFigures plain = runOnce(files, format, engine, 0, jobs);
            RunFigures fit = runOnce(files, format, engine, Limit, jobs);
            fit.seconds += runOnce(files, format, engine, Limit, jobs).seconds;
            plain.seconds += runOnce(files, format, engine, 0, jobs).seconds;
            const bool whole = plain.done == files.size() && fit.done == files.size();
            ok = ok && whole && fit.overLimit == 0 && fit.underBand == 0;
            std::printf("%-6s %-6s %9.1f %9.1f %6d %9d %9d %8d %8.2f %8.2f %8.1f %7.1f %7.2fx%s\n",
                        qPrintable(format), qPrintable(engine), fit.largest / 1024.0,
                        fit.smallest / 1024.0, fit.atCeiling, fit.underBand, fit.overLimit,
                        fit.scaled, fit.done > 0 ? double(fit.encodes) / fit.done : 0.0,
                        fit.done > 0 ? double(fit.samples) / fit.done : 0.0, plain.seconds,
                        fit.seconds, plain.seconds > 0 ? fit.seconds / plain.seconds : 0.0,
                        whole ? "" : "  (files failed)");
            std::fflush(stdout);
        }
    }
    std::printf("\nq=75: outputs at the options' quality; <90%%: under 90 %% of the limit below "
                "it; scaled: made smaller to fit; enc/file: encodes of the whole picture per file; "
                "smp/file: encodes of a sample (an eighth of the picture) per file; plain s, limit "
                "s: two runs each, in the order plain, limited, limited, plain\n");
    return ok ? 0 : 1;
}
