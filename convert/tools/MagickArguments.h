#pragma once

#include "convert/output/Contract.h"
#include "convert/output/ConversionSettings.h"
#include "convert/output/Shape.h"
#include "convert/system/PrivateFolder.h"

#include <QString>
#include <QStringList>

#include <optional>

// ImageMagick reads "%d" and the like in file names as frame-number patterns: "a%d.gif" would be
// read as a0.gif, and an output "b%d.png" written as b0.png. These arguments keep every name
// literal.
const QStringList &LiteralNames();

// Sources that can be animations, whose frames may sit at offsets on a shared canvas.
bool CanHaveFrames(const QString &InputType);

// Sources whose every frame goes to a GIF or WEBP target: the animations, and a TIFF's pages,
// each shown alone on a canvas that holds the largest. Every other source is one picture on every
// target, whatever ImageMagick reads as its further images: a PSD gives its merged composite
// (the first image; the rest are its layers), a GIMP file its visible layers flattened, an icon
// or cursor its largest size. Layers and sizes are not frames.
bool KeepsFrames(const QString &InputType);

// What ImageMagick is given to read the picture: Input with the frame or page it takes, then
// what makes one picture of a layered file. AllFrames (a GIF or WEBP target) keeps every frame
// of a source that KeepsFrames. Source is the file on disk, whose icon directory says which size
// is the largest; empty: Input.
QStringList PictureInput(const QString &InputType, const QString &Input, bool AllFrames,
                         const QString &Source = {});

// The options that go before the input: how a vector source is rendered, and for a JPEG shrunk
// to Plan, how small its decoder may already make it. Stored is the source's size as its header
// gives it, before any orientation.
QStringList PreInputOptions(const ConversionSettings &Settings, const QString &InputType,
                            const ShapePlan &Plan = {}, QSize Stored = {});
// The density an SVG is rendered at: enough pixels for the size planned, never below its own.
double VectorDensity(const ConversionSettings &Settings, const ShapePlan &Plan);
// The size a JPEG of Stored pixels may be decoded at for Plan's shrink (about twice the size
// planned, in the stored orientation); empty when it is read whole.
QSize JpegDecodeHint(const QString &InputType, const ShapePlan &Plan, QSize Stored);
// The options turn, mirror or cut: an animation's frames are then made whole first.
bool ReshapesFrames(const ConversionSettings &Settings);
// After the picture is upright: the turn, the mirror, the resize to Plan's Scaled and the cut of
// its centre to Plan's Output. Without a plan (a size not known before ImageMagick reads the
// picture) ImageMagick's geometry that means the same; ResizePercent is a page's render
// resolution brought back when the options keep its size.
QStringList ShapeOptions(const ConversionSettings &Settings, const ShapePlan &Plan,
                         int ResizePercent);
// The options that go right after the input: upright (with the canvas reset to the turned
// picture, or a transposed frame keeps the old canvas and its offsets; not when an animation's
// frames keep their offsets), the colour options, the shape asked, then the resolution asked.
QStringList PostInputOptions(const ConversionSettings &Settings, int ResizePercent,
                             const QStringList &ColourOptions = {}, bool KeepFrameOffsets = false,
                             const ShapePlan &Plan = {});

// What the pixels need for the contract's colour rule: converted to sRGB through the source's
// profile (through the default CMYK profile first for a CMYK source without one), or, for grey
// pixels that carry an RGB profile, written as RGB so the profile stays valid.
QStringList ColourOptions(ColourAction Action, bool SourceHasProfile);

// For a target without transparency: the picture composed onto the contract's background by its
// alpha, then no alpha channel. Without it a transparent pixel shows whatever colour is stored
// under it. Empty when the target keeps alpha.
QStringList FlattenOptions(const ConversionContract &Contract);

// The argument list ImageMagick gets when it writes the target format itself (every target but
// JPG and AVIF). Paths are used as given. The output carries no metadata: what the contract keeps
// is written into it afterwards, so nothing ImageMagick copies on its own (GPS as PNG text, a
// stale EXIF preview) gets through.
QStringList DirectArguments(const ConversionSettings &Settings, const QString &InputType,
                            int ResizePercent, const QString &InputPath, const QString &OutputPath,
                            const QStringList &ColourOptions = {}, const QString &Source = {},
                            const ShapePlan &Plan = {}, QSize Stored = {});

// Whether the target is an animated WEBP made of Input's frames: ImageMagick then decodes the
// frames (WebpFrameArguments) and libwebp assembles them (WebpAnimationWriter).
bool AssemblesWebpAnimation(const ConversionSettings &Settings, const QString &InputType);

// The direct arguments of an animated WEBP up to its frames: each frame whole, 8 bits a channel,
// one PAM picture after the other in Frames (a plain name ending in ".pam"), and each frame's delay
// (in ImageMagick's ticks, a hundredth of a second) on a line of its own in Delays.
QStringList WebpFrameArguments(const ConversionSettings &Settings, const QString &InputType,
                               int ResizePercent, const QString &InputPath,
                               const QStringList &ColourOptions, const QString &Frames,
                               const QString &Delays, const ShapePlan &Plan = {});
// The end of an argument list that writes the frames ImageMagick holds as WebpFrameArguments do.
QStringList WebpFrameOutput(const QString &Frames, const QString &Delays);

// ImageMagick expands wildcards in the last part of a file name even when a file of exactly that
// name exists: "b[1].png" reads b1.png, "c*.gif" writes over c1.gif, and an existing "q?.png" is
// read as a list of file names. The literal-name setting does not stop this, so such names are
// never handed to it.
bool HasWildcard(const QString &Path);

// A name without wildcards in a private folder under which ImageMagick reads or writes a file
// whose own name has them. The folder and what is left in it go when the conversion ends.
class PlainNames
{
public:
    // The plain name that reads Source; empty when it cannot be made.
    QString input(const QString &Source);
    // The plain name to write instead of Target; empty when it cannot be made.
    QString output(const QString &Target);

private:
    QString folder();
    std::optional<PrivateFolder> m_dir;
};
