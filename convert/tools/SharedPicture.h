#pragma once

#include "convert/output/Contract.h"
#include "convert/output/ConversionSettings.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class ToolSet;
struct ConversionJob;

// How ImageMagick decodes a picture once for all of an input's variants: read as the variant
// that needs the most of it would read it, upright, and, where every variant would do the same
// next, in its output colours and at the largest variant's size. Each variant then reads that
// picture (ImageMagick's persistent cache, mapped, not decoded) where it would read the source,
// and does the rest of its own steps; everything else about the source (its metadata, profile,
// resolution, header) it still reads from the source.
struct SharedRecipe
{
    bool Shared = false; // the variants share one decode at all
    // The colour transform every variant would make first, made once; empty when they differ or
    // none is needed, and each variant then makes its own.
    QStringList Colour;
    // The size every variant's resize starts from, the largest variant's own; empty when the
    // picture keeps its size.
    QSize Resized;
};

// What Variants (every variant's options) can share of a picture of InputType, with Colour as
// its pixels are and Oriented its size after its EXIF orientation (empty when not known).
// Only single raster pictures share: a vector drawing is rendered per size, a camera file and a
// JPEG XL go through tools of their own first, an icon and a layered GIMP file are read as
// pictures of their own, and an animation keeps its frames.
SharedRecipe PlanSharedDecode(const QList<ConversionSettings> &Variants, const QString &InputType,
                              const SourceColour &Colour, QSize Oriented);

// The JPEG decoder's size for the shared read: the largest any variant would read at (see
// JpegDecodeHint); empty when one of them reads it whole.
QSize SharedReadHint(const QList<ConversionSettings> &Variants, const QString &InputType,
                     QSize Oriented, QSize Stored);

// The shared picture as a variant reads it.
struct SharedPicture
{
    QString Input;           // "MPC:/.../tools.mpc"; empty: the variant reads the source
    bool ColourDone = false; // the variant's colour transform is already made
};

// The picture Job's variants share for the source Source of InputType, made by the first of
// them to ask (see SharedDecode); what ImageMagick noted while reading it, each variant notes.
// Empty, and the variant decodes the source itself as without variants, when the job has no
// variants, the picture cannot be shared, its read failed or warned fatally (each variant then
// says so itself), or it would pass SharedPictureBytes.
SharedPicture ShareToolsPicture(const ToolSet &Tools, ConversionJob &Job, const QString &Source,
                                const QString &InputType);

// The most a shared picture may take on disk.
inline constexpr qint64 SharedPictureBytes = qint64(512) << 20;
