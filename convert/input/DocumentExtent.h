#pragma once

#include "convert/input/InputLimits.h"

#include <QByteArrayView>
#include <QString>

// The largest page of a PDF rendered at Dpi, and its page count, from the file's own objects:
// every /MediaBox (the box Ghostscript renders) is read, so a page box given once for all pages
// counts as well as one given per page, scaled by /UserUnit as Ghostscript scales it; /Rotate does
// not change a page's pixels. Known stays false when the boxes cannot all be seen without
// decompressing (object streams, a box given by reference, /UserUnit in a document of several
// pages), or when changes appended to the file (/Prev) may have left stale copies of
// pages: ReadPdfExtentWithGhostscript then answers.
InputExtent ReadPdfExtent(const QString &Path, double Dpi);
InputExtent ReadPdfExtentData(QByteArrayView Data, double Dpi);

// The page count and boxes Ghostscript itself reads (under -dSAFER, reading only Path), at Dpi:
// each page's crop box where it has one, as the page is rendered, with every page's size in Pages.
// Known is false when it cannot tell for sure: the run failed, reported an error or a repair, or
// did not show every page's box. A document whose extent is not known is rendered until
// Ghostscript makes no page (see JudgeDocumentPage).
InputExtent ReadPdfExtentWithGhostscript(const QString &GhostscriptPath, const QString &Path,
                                         double Dpi, const std::atomic_bool *Stop = nullptr);

// The drawing of an EPS (or a PostScript Illustrator file) rendered at Dpi, from its
// %%BoundingBox comment in the header, or in the trailer when the header defers it with
// "(atend)". Known is false without one; an Illustrator file whose body is a PDF is measured as a
// PDF.
InputExtent ReadEpsExtent(const QString &Path, double Dpi);
InputExtent ReadEpsExtentData(QByteArrayView Data, double Dpi);
