#include "convert/tools/ToolWarnings.h"

#include <QRegularExpression>

namespace {

// What libjpeg, libpng, libtiff, giflib and libwebp say, through ImageMagick or libvips, when
// pixels are missing or wrong. A metadata block in bad shape ("CorruptImageProfile") says
// nothing about the pixels, so "corrupt" alone is not enough.
bool meansDamagedPixels(const QString &Line)
{
    static const QRegularExpression damaged(
        QStringLiteral("premature end|corrupt (jpeg|image)? ?data|corruptimage(?!profile)|"
                       "crc error|truncat|insufficient image data|not enough (image )?data|"
                       "unexpected end|end of (file|data)|read error|improper image header|"
                       "bogus|invalid (huffman|sos|jpeg)|extraneous bytes|decode failed|"
                       "missing (image )?data"),
        QRegularExpression::CaseInsensitiveOption);
    return damaged.match(Line).hasMatch();
}

// ImageMagick names the kind of each message in its source location: "@ warning/...",
// "@ error/...", "@ fatal/...". Only warnings can leave a whole picture behind.
bool isError(const QString &Line)
{
    static const QRegularExpression error(QStringLiteral("@ (error|fatal)/"),
                                          QRegularExpression::CaseInsensitiveOption);
    return error.match(Line).hasMatch();
}

} // namespace

ToolWarnings ClassifyToolWarnings(const QString &Output, bool Strict)
{
    ToolWarnings result;
    for (const QString &line : Output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (Strict || isError(trimmed) || meansDamagedPixels(trimmed))
            result.Reasons.append(trimmed);
        else
            result.Notes.append(trimmed);
    }
    result.Fatal = !result.Reasons.isEmpty();
    return result;
}
