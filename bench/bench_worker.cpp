// The fast engine at one job, its libvips in a pictrail-worker process, against libvips alone
// in a bare loop doing the same work (bench_vips_loop): both as whole processes from start to
// end, run alternately, each round into a fresh folder. Prints each side's median and their
// ratio. Target: the fast engine within 1.3x of the bare loop.
//
// Usage: bench_worker [rounds]   (default 5)
#include "BenchPhotos.h"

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
};

const Workload workloads[] = {
    {"100 small PNGs -> WEBP", "icon*.png", "WEBP"},
    {"4 photos of 12 MP -> JPG", "photo*.jpg", "JPG"},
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    std::printf("%-28s %10s %10s %7s\n", "workload", "fast (s)", "libvips (s)", "ratio");
    for (const Workload &w : workloads) {
        QStringList files;
        for (const QString &name : dir.entryList({QLatin1String(w.pattern)}, QDir::Files))
            files << dir.filePath(name);
        std::vector<double> fast, bare, ratios;
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir fastOut, bareOut;
            const double f = timed(
                bin + QStringLiteral("/pictrail-cli"),
                QStringList{QStringLiteral("--engine"), QStringLiteral("fast"),
                            QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("--quiet"),
                            QStringLiteral("-f"), QLatin1String(w.format), QStringLiteral("-q"),
                            QStringLiteral("75"), QStringLiteral("-o"), fastOut.path()} +
                    files);
            const double b = timed(
                bin + QStringLiteral("/bench_vips_loop"),
                QStringList{QLatin1String(w.format), QStringLiteral("75"), bareOut.path()} + files);
            if (f < 0 || b < 0) {
                std::fprintf(stderr, "%s: a run failed\n", w.name);
                return 1;
            }
            fast.push_back(f);
            bare.push_back(b);
            ratios.push_back(f / b);
        }
        std::printf("%-28s %10.3f %10.3f %6.2fx  (rounds:", w.name, median(fast), median(bare),
                    median(ratios));
        for (double r : ratios)
            std::printf(" %.2f", r);
        std::printf(")\n");
    }
    return 0;
}
