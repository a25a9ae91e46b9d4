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
// "@ error/...", "@ fatal/...". Only warnings can leave a whole picture behind. Ghostscript marks
// its errors "**** Error:" and follows each with "Output may be incorrect.": it went on past
// something it could not read (a page drawing error, an object cut off), so the page it made
// may lack parts; its "**** Warning:" lines are notes. Poppler says "Syntax Error" or
// "Internal Error" where it gave up on part of a file.
bool isError(const QString &Line)
{
    static const QRegularExpression error(
        QStringLiteral("@ (error|fatal)/|^\\*+ ?error\\b|output may be incorrect|"
                       "page drawing error|^(syntax|internal) error\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return error.match(Line).hasMatch();
}

// Ghostscript's closing list of what it repaired or ignored in a file: "The following errors
// were encountered at least once while processing this file:", one tab-indented item a line.
// A cross-reference table rebuilt from the objects themselves loses nothing ("no startxref token
// found", "PDF file was repaired"); any other item (a stream that could not be read, an object
// missing) does: the pages drawn from it lack a font, a picture or their content. The list of
// warnings that follows the same way holds notes only.
enum class SummaryList { None, Errors, Warnings };

SummaryList summaryListStartedBy(const QString &Line)
{
    static const QRegularExpression start(
        QStringLiteral("^The following (errors|warnings) were encountered at least once"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = start.match(Line);
    if (!match.hasMatch())
        return SummaryList::None;
    return match.captured(1).compare(QLatin1String("errors"), Qt::CaseInsensitive) == 0
               ? SummaryList::Errors
               : SummaryList::Warnings;
}

bool isRebuiltCrossReference(const QString &Item)
{
    static const QRegularExpression rebuilt(
        QStringLiteral("startxref|xref|trailer|^PDF file was repaired$"),
        QRegularExpression::CaseInsensitiveOption);
    return rebuilt.match(Item).hasMatch();
}

// Ghostscript loads a substitute for a subset font ("EBTLHY+Times-Bold") only when the font
// the file embeds could not be read: the text is then drawn in another face.
bool isLostEmbeddedFont(const QString &Line)
{
    static const QRegularExpression lost(
        QStringLiteral("^Loading font [A-Z]{6}\\+\\S+ \\(or substitute\\)"));
    return lost.match(Line).hasMatch();
}

} // namespace

ToolWarnings ClassifyToolWarnings(const QString &Output, bool Strict)
{
    ToolWarnings result;
    SummaryList list = SummaryList::None;
    for (const QString &line : Output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            list = SummaryList::None;
            continue;
        }
        const bool item = list != SummaryList::None && line.startsWith(QLatin1Char('\t'));
        if (!item)
            list = summaryListStartedBy(trimmed);
        const bool damaged =
            item ? list == SummaryList::Errors && !isRebuiltCrossReference(trimmed)
                 : isError(trimmed) || meansDamagedPixels(trimmed) || isLostEmbeddedFont(trimmed);
        if (Strict || damaged)
            result.Reasons.append(trimmed);
        else
            result.Notes.append(trimmed);
    }
    result.Fatal = !result.Reasons.isEmpty();
    return result;
}
