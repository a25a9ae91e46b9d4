#pragma once

#include <QString>

// Ghostscript expands '%' in its output name as a page-number pattern; "%%" is a literal '%'.
inline QString GhostscriptLiteral(QString Path)
{
    return Path.replace(QLatin1Char('%'), QLatin1String("%%"));
}

// What a Ghostscript run without -dQUIET says of the file it read, without what it says on every
// run (its banner, the pages it is processing, the fonts it loads for fonts a file names but does
// not embed). Only such a run lists, at its end, the errors it repaired or ignored ("error
// reading a stream"), which -dQUIET keeps to itself even when a page lost its fonts or content.
QString GhostscriptFileMessages(const QString &Output);
