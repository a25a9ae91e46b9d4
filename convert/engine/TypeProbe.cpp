/*
 * Picks a probe by engine name and returns it as a closure, with ImageMagick's path worked out
 * once beforehand.
 */
#include "convert/engine/TypeProbe.h"

#include "convert/fast/FastConverter.h"
#include "convert/fast/VipsProbe.h"
#include "convert/tools/MagickProbe.h"
#include "convert/tools/ToolSet.h"

TypeProbe TypeProbeFor(const QString &Engine, const QString &ToolFolder)
{
    const QString magick = ToolSet(ToolFolder).ImageMagickPath();
    if (Engine == EngineFast) {
        // Captures the path by value, because the closure outlives this call.
        return [magick](const QString &Path) {
            const QString type = ProbeWithVips(Path);
            // ImageMagick runs only when libvips gives no type.
            return type.isEmpty() ? ProbeWithImageMagick(Path, magick) : type;
        };
    }
    return [magick](const QString &Path) { return ProbeWithImageMagick(Path, magick); };
}
