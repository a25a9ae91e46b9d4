// The fast engine at one job, its libvips in a pictrail-worker process, against libvips alone
// in a bare loop doing the same work (bench_vips_loop: the same encodes, each output whole and
// durable): both as whole processes from start to end, side by side in alternating order, each
// round into a fresh folder. Prints each side's median and the median of their ratios. Target:
// the fast engine within 1.3x of the bare loop. A third column runs FastConverter in this
// program's own process, as the engine did before its workers, for what the workers cost.
//
// Usage: bench_worker [rounds]   (default 5)
//        bench_worker --in-process FORMAT WIDTH OUTDIR FILE...   (one run of the third column;
//        WIDTH 0 keeps the size)
#include "BenchPhotos.h"

#include "convert/fast/FastConverter.h"
#include "convert/output/ConversionJob.h"
#include "convert/tools/Converter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Workload
{
    const char *name;
    const char *pattern;
    const char *format;
    int width; // 0: as it is
};

const Workload workloads[] = {
    {"100 small PNGs -> WEBP", "icon*.png", "WEBP", 0},
    {"4 photos of 12 MP -> JPG", "photo*.jpg", "JPG", 0},
    {"4 photos -> WEBP width 1280", "photo*.jpg", "WEBP", 1280},
};

// Seconds the program took, or a negative number when it failed.
double timed(const QString &Program, const QStringList &Arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(Program, Arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

double median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

// FastConverter over Files one after another in this process, as BatchEngine ran it at one job.
int inProcess(const QString &Format, int Width, const QString &Folder, const QStringList &Files)
{
    FastConverter::SetJobs(1);
    Converter tools(DefaultToolFolder());
    for (const QString &file : Files) {
        ConversionJob job;
        job.settings.Engine = EngineFast;
        job.settings.SaveFormat = Format;
        job.settings.SavePath = Folder + QLatin1Char('/');
        if (Width > 0) {
            job.settings.ResizeMode = ResizeModes::Width;
            job.settings.ResizeValue = Width;
        }
        FastConverter fast(job, tools);
        const QString type =
            file.endsWith(QLatin1String(".png")) ? QStringLiteral("PNG") : QStringLiteral("JPG");
        if (fast.Convert(file, type) != FastConverter::Converted)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QCoreApplication::setApplicationName(QStringLiteral("Pictrail"));
    if (argc > 4 && QByteArrayView(argv[1]) == "--in-process")
        return inProcess(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]),
                         QString::fromLocal8Bit(argv[4]), app.arguments().mid(5));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir sources;
    using namespace BenchPhotos;
    if (!HaveMagick() ||
        !MakeCopies(PhotoArguments("0.4"), sources.path(), QStringLiteral("photo"),
                    QStringLiteral("jpg"), 4) ||
        !MakeCopies({"-size", "128x128", "gradient:gold-firebrick", "-fill", "white", "-draw",
                     "circle 64,64 64,24"},
                    sources.path(), QStringLiteral("icon"), QStringLiteral("png"), 100)) {
        std::fprintf(stderr, "cannot make the sources\n");
        return 1;
    }
    const QString bin = QCoreApplication::applicationDirPath();
    const QDir dir(sources.path());
    std::printf("%-28s %10s %11s %7s %14s\n", "workload", "fast (s)", "libvips (s)", "ratio",
                "in process (s)");
    for (const Workload &w : workloads) {
        QStringList files;
        for (const QString &name : dir.entryList({QLatin1String(w.pattern)}, QDir::Files))
            files << dir.filePath(name);
        std::vector<double> fast, bare, ratios, own;
        const QStringList size =
            w.width > 0 ? QStringList{QStringLiteral("--width"), QString::number(w.width)}
                        : QStringList();
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir fastOut, bareOut, ownOut;
            const auto runFast = [&] {
                return timed(bin + QStringLiteral("/pictrail-cli"),
                             QStringList{QStringLiteral("--engine"), QStringLiteral("fast"),
                                         QStringLiteral("-j"), QStringLiteral("1"),
                                         QStringLiteral("--quiet"), QStringLiteral("-f"),
                                         QLatin1String(w.format), QStringLiteral("-q"),
                                         QStringLiteral("75"), QStringLiteral("-o"),
                                         fastOut.path()} +
                                 size + files);
            };
            const auto runBare = [&] {
                return timed(
                    bin + QStringLiteral("/bench_vips_loop"),
                    QStringList{QLatin1String(w.format), QStringLiteral("75"), bareOut.path()} +
                        size + files);
            };
            // In turns, so neither side always runs on a disk the other has just made busy.
            double f = 0, b = 0;
            if (round % 2 == 0) {
                f = runFast();
                b = runBare();
            } else {
                b = runBare();
                f = runFast();
            }
            const double o =
                timed(QCoreApplication::applicationFilePath(),
                      QStringList{QStringLiteral("--in-process"), QLatin1String(w.format),
                                  QString::number(w.width), ownOut.path()} +
                          files);
            if (f < 0 || b < 0 || o < 0) {
                std::fprintf(stderr, "%s: a run failed\n", w.name);
                return 1;
            }
            fast.push_back(f);
            bare.push_back(b);
            ratios.push_back(f / b);
            own.push_back(o);
        }
        std::printf("%-28s %10.3f %11.3f %6.2fx %14.3f  (ratios:", w.name, median(fast),
                    median(bare), median(ratios), median(own));
        for (double r : ratios)
            std::printf(" %.2f", r);
        std::printf(")\n");
    }
    return 0;
}
