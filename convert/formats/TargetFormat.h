#pragma once

#include <QString>
#include <QStringList>

#include <span>

// What each format a conversion writes can carry, and who writes it: one row per target, asked
// by the window, the command line, both engines and the packaging alike. A new target is one
// more row here (and one more encoder on each engine); nothing else keeps a list of targets.

enum class TargetId { Jpg, Png, Gif, Webp, Tiff, Avif, Jxl };

// How much of the source's transparency an output keeps.
enum class Transparency {
    None,   // composed onto the flatten background (Contract)
    OneBit, // a pixel is either shown or not; the encoder decides which, nothing is flattened
    Full    // every degree of it
};

// The tools' route that writes the target (convert/tools/ImageRoutes.h).
enum class ToolsRoute { ImageMagick, Cjpeg, Avifenc, Cjxl };

// Who puts the metadata the contract keeps into an output.
enum class MetadataWriter {
    Nowhere,     // the format has no place for any of it
    AfterPixels, // Exiv2 (or the JPEG XL boxes) into the written file
    Encoder      // handed to the encoder with the pixels (avifenc's options, libvips' fields)
};

struct TargetFormat
{
    TargetId id;
    // The option's value, the window's button and menu caption, --format, the file-manager
    // action: always as written here.
    const char *name;
    // The output file's extension, without the dot.
    const char *extension;
    // Where there is none, the contract flattens the picture, so no colour hidden under
    // transparent pixels comes to light.
    Transparency alpha;
    // Keeps every frame of an animated source (else the first frame or page only).
    bool animation;
    // Has a place for the source's ICC profile; without it, pixels go to sRGB instead.
    bool icc;
    // Places for EXIF, XMP, IPTC and a comment: what the contract may keep of each.
    bool exif;
    bool xmp;
    bool iptc;
    bool comment;
    // Keeps CMYK pixels as they are: the one format print workflows expect to stay CMYK. The
    // others get CMYK turned to sRGB, as almost no viewer shows CMYK right.
    bool cmyk;
    // Takes an RGB profile only on RGB pixels (PNG forbids one on grey ones, and the AVIF route
    // goes through a PNG): grey pixels that carry one are written as RGB to keep it valid.
    bool greyRefusesRgbProfile;
    MetadataWriter metadata;
    // The options' quality changes what the encoder writes.
    bool quality;
    // A size limit per output applies: a lower quality makes the file smaller.
    bool sizeLimit;
    ToolsRoute route;
    // Keeps 16 bits a channel of a deep source (a camera RAW file is developed at 16 for it).
    bool deep;
};

// Every target, in the order the window, the format menu and --help list them.
std::span<const TargetFormat> AllTargetFormats();

// The row of Name in any letter case; null for a name that is none of them (a format typed
// after /auto, which ImageMagick then writes as it can).
const TargetFormat *FindTargetFormat(const QString &Name);

// The row of Id.
const TargetFormat &TargetFormatOf(TargetId Id);

// The rows' names, in their order.
const QStringList &TargetFormats();

// Name is one of TargetFormats(), in any letter case.
bool IsTargetFormat(const QString &Name);

// The options' quality changes what Name's encoder writes.
bool UsesQuality(const QString &Name);
// A size limit per output applies to Name.
bool TakesSizeLimit(const QString &Name);

// Name keeps every frame of an animated source. Only the row's own spelling does, on both
// engines: "webp" typed in lower case after /auto takes the first frame.
bool KeepsEveryFrame(const QString &Name);
