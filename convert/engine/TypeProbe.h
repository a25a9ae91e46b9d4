#pragma once

#include "list/Detect.h"

#include <QString>

// What the list asks about a file its detection table leaves untyped, for the engine that will
// convert it (EngineTools or EngineFast): ImageMagick on the tools; on the fast engine libvips
// first, then ImageMagick, since the tools convert what the fast engine does not read. ToolFolder
// holds the tools (with a trailing '/').
TypeProbe TypeProbeFor(const QString &Engine, const QString &ToolFolder);
