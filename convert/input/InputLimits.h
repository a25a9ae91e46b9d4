#pragma once

#include "convert/system/ResourceLimits.h"

#include <QList>
#include <QSize>
#include <QString>

#include <atomic>

// What one input claims about itself before any tool reads it: the largest frame or page it would
// decode to, and how many frames or pages it has.
struct InputExtent
{
    bool Known = false; // false: nothing in the header could be read; the tools' own limits hold
    qint64 Width = 0;   // pixels of the largest frame or page, at the route's resolution
    qint64 Height = 0;
    qint64 Frames = 0; // frames or pages; 0 when not known; < 0: more than MaxFrames
    // Pixels over all frames or pages when they differ in size (a multi-page TIFF); 0: every
    // frame is Width x Height, as an animation's frames are once put on their canvas.
    qint64 TotalPixels = 0;
    // A document's pages, in order, each at the route's resolution, when the reader tells them
    // apart (Ghostscript's does); empty otherwise.
    QList<QSize> Pages;
    // Why the header itself refuses the file before any decode, whatever its extent: a chunk
    // that would inflate past its bound.
    QString Refused;
};

// "picture too large: 100000 x 100000 pixels (the limit is 16000 pixels a side and 128
// megapixels)"; empty when Width x Height is within the pixel limit.
QString PixelLimitReason(qint64 Width, qint64 Height);
// "too many frames: 20000 (the limit is 1000)"; empty within the frame limit. Frames < 0 means
// more than the limit, counted no further ("too many frames: more than 1000 ...").
QString FrameLimitReason(qint64 Frames);
// "animation too large: 1000 frames of 16000 x 8000 pixels (the limit is 512 megapixels over all
// frames)"; empty when Frames frames of Width x Height pixels are within MaxTotalPixels. A
// positive TotalPixels is the sum instead, of pages of different sizes ("pages too large: ...").
QString TotalPixelLimitReason(qint64 Width, qint64 Height, qint64 Frames, qint64 TotalPixels = 0);
// "too many pages: 1500 (the limit is 1000)": the frame limit as a document meets it; Pages < 0
// means more than the limit, counted no further ("too many pages: more than 1000 ...").
QString PageLimitReason(qint64 Pages);
// The first of the pixel, frame (or page) and total pixel limits that applies to Extent; empty when
// it is within both or not known. A document's pages are named as pages.
QString ExtentLimitReason(const InputExtent &Extent, bool Document = false);

// Pixels of a length given in points (1/72 inch) rendered at Dpi, rounded up as a renderer does.
qint64 PointsToPixels(double Points, double Dpi);

// The time one tool run gets for a picture of Pixels pixels (the larger of what is read and what
// is made): a base that covers starting the tool and a small picture on a loaded machine, plus a
// share per megapixel. With the defaults the largest picture allowed (128 MP) gets 60 + 128 = 188
// s, several times what a slow machine takes for it, while a file that makes a tool loop for ever
// is ended within a few minutes at most.
qint64 ToolTimeLimitMs(qint64 Pixels);
inline constexpr qint64 ToolTimeBaseMs = 60000;
inline constexpr qint64 ToolTimePerMegapixelMs = 1000;

// The tools that measure what this process cannot read; an empty path asks no tool.
struct ProbeTools
{
    QString Magick;      // ImageMagick, for raster formats read by no code here (-ping)
    QString Ghostscript; // for a PDF whose page boxes are not in the clear
    const std::atomic_bool *Stop = nullptr; // a set flag ends a tool's probe early
};

// Reads the header of Path, of the detected type InputType, in this process (see
// ReadRasterExtent, ReadPdfExtent, ReadEpsExtent, ReadSvgExtent), and asks Tools only where that
// cannot tell (never for a PNG, JPEG, BMP, WEBP or GIF, whose unreadable header means damage).
// Documents and drawings are measured at Dpi (the document route renders at 384, drawings and SVG
// at 96). Returns the refusal reason, or empty when the file may go to the tools. *Extent, when
// given, receives what was read.
QString CheckInputLimits(const QString &Path, const QString &InputType, double Dpi,
                         InputExtent *Extent = nullptr, const ProbeTools &Tools = {});
