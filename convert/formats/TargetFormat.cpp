#include "convert/formats/TargetFormat.h"

#include <array>

namespace {

using enum TargetId;
using enum Transparency;
using enum ToolsRoute;
using enum MetadataWriter;

// The columns, in the order of TargetFormat's fields. GIF has no standard place for a profile
// or EXIF; PNG keeps IPTC and comments as text chunks; JPEG XL keeps EXIF and XMP in boxes of
// its container and has no place for IPTC or a comment.
// clang-format off
constexpr std::array<TargetFormat, 7> rows{{
//   id    name    ext     alpha   anim   icc    exif   xmp    iptc   comment cmyk   greyRgb metadata     quality sizeLimit route        deep
    {Jpg,  "JPG",  "jpg",  None,   false, true,  true,  true,  true,  true,   false, false,  AfterPixels, true,   true,     Cjpeg,       false},
    {Png,  "PNG",  "png",  Full,   false, true,  true,  true,  true,  true,   false, true,   AfterPixels, false,  false,    ImageMagick, true},
    {Gif,  "GIF",  "gif",  OneBit, true,  false, false, false, false, false,  false, false,  Nowhere,     false,  false,    ImageMagick, false},
    {Webp, "WEBP", "webp", Full,   true,  true,  true,  true,  false, false,  false, false,  AfterPixels, true,   true,     ImageMagick, false},
    {Tiff, "TIFF", "tiff", Full,   false, true,  true,  true,  true,  false,  true,  false,  AfterPixels, false,  false,    ImageMagick, true},
    {Avif, "AVIF", "avif", Full,   false, true,  true,  true,  false, false,  false, true,   Encoder,     true,   true,     Avifenc,     false},
    {Jxl,  "JXL",  "jxl",  Full,   false, true,  true,  true,  false, false,  false, false,  AfterPixels, true,   false,    Cjxl,        true},
}};
// clang-format on

} // namespace

std::span<const TargetFormat> AllTargetFormats()
{
    return rows;
}

const TargetFormat *FindTargetFormat(const QString &Name)
{
    for (const TargetFormat &row : rows) {
        if (Name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

const TargetFormat &TargetFormatOf(TargetId Id)
{
    for (const TargetFormat &row : rows) {
        if (row.id == Id)
            return row;
    }
    Q_UNREACHABLE();
}

const QStringList &TargetFormats()
{
    static const QStringList names = [] {
        QStringList list;
        for (const TargetFormat &row : rows)
            list.append(QLatin1String(row.name));
        return list;
    }();
    return names;
}

bool IsTargetFormat(const QString &Name)
{
    return FindTargetFormat(Name) != nullptr;
}

bool UsesQuality(const QString &Name)
{
    const TargetFormat *row = FindTargetFormat(Name);
    return row && row->quality;
}

bool TakesSizeLimit(const QString &Name)
{
    const TargetFormat *row = FindTargetFormat(Name);
    return row && row->sizeLimit;
}

bool KeepsEveryFrame(const QString &Name)
{
    const TargetFormat *row = FindTargetFormat(Name);
    return row && row->animation && Name == QLatin1String(row->name);
}
