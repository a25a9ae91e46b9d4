#include "convert/engine/TypeProbe.h"

#include "convert/fast/FastConverter.h"
#include "convert/tools/MagickProbe.h"
#include "convert/tools/ToolSet.h"
#include "convert/worker/WorkerPool.h"

#include <QCoreApplication>

#include <atomic>

TypeProbe TypeProbeFor(const QString &Engine, const QString &ToolFolder)
{
    const QString magick = ToolSet(ToolFolder).ImageMagickPath();
    if (Engine == EngineFast) {
        // libvips reads the header in a worker, as it converts there: never in this process.
        // One pool of them for the program, ended with the application object.
        static std::atomic<WorkerPool *> probes = [] {
            qAddPostRoutine([] { delete probes.exchange(nullptr); });
            return new WorkerPool;
        }();
        return [magick](const QString &Path) {
            WorkerPool *pool = probes.load();
            const QString type = pool ? ProbeInWorker(*pool, Path) : QString();
            return type.isEmpty() ? ProbeWithImageMagick(Path, magick) : type;
        };
    }
    return [magick](const QString &Path) { return ProbeWithImageMagick(Path, magick); };
}
