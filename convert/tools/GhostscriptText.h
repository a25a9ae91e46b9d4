#pragma once

#include <QString>

// Ghostscript expands '%' in its output name as a page-number pattern; "%%" is a literal '%'.
inline QString GhostscriptLiteral(QString Path)
{
    return Path.replace(QLatin1Char('%'), QLatin1String("%%"));
}
