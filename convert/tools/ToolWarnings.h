#pragma once

#include <QString>
#include <QStringList>

// What a tool's console text means for the file it converted.
struct ToolWarnings
{
    // The file fails: its pixel data is damaged or missing, or (strict) the tool said anything.
    bool Fatal = false;
    // The lines that make it fail, trimmed; empty when it does not.
    QStringList Reasons;
    // The other lines, trimmed: the file converted, and these go with it as notes.
    QStringList Notes;
};

// Sorts each line of a tool's console text. A line fails the file when it says the pixel data
// is damaged or missing (a premature end, corrupt or truncated data, a CRC error in image data,
// not enough image data) or when it is an error rather than a warning (ImageMagick's "@ error/",
// Ghostscript's "**** Error:" and "Output may be incorrect", poppler's "Syntax Error"); every
// other line (a malformed XMP packet, an old-style JPEG-in-TIFF notice, a colour-space notice,
// Ghostscript's "**** Warning:") is a note. Strict makes every line fail the file.
ToolWarnings ClassifyToolWarnings(const QString &Output, bool Strict);
