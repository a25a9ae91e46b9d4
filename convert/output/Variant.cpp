/*
 * Turns the text of one variant, such as "format=webp,width=800", into an OutputVariant and back,
 * and lays a variant over the settings of a run. ParseVariant splits the text into fields, then
 * checks each key and value on its own, without knowing the run. What depends on the run, such as
 * a size limit without a format beside it, is left to VariantProblem, which checks the settings
 * ApplyVariant merges. VariantLabel expects such merged settings too. A member the variant does
 * not set carries a value that ApplyVariant passes over, so the run's own stays.
 */
#include "convert/output/Variant.h"

#include "convert/formats/TargetFormat.h"
#include "convert/output/ConversionSettings.h"
#include "convert/output/NameTemplate.h"
#include "convert/output/Shape.h"
#include "convert/output/SizeLimit.h"

#include <QRegularExpression>

#include <limits>

namespace {

// The qualities the window's spin field and the command line's --quality take.
constexpr int MinQuality = 40;
// Both ends are allowed: quality=40 and quality=100 pass, 39 and 101 are refused.
constexpr int MaxQuality = 100;

QString quoted(const QString &Text)
{
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

// The key=value fields of Text, split at the commas a backslash does not hold; "\\" is a
// backslash. Nothing when a backslash stands before anything else or at the end.
std::optional<QStringList> splitFields(const QString &Text)
{
    // For example, name=a\,b,quality=80 becomes the two fields "name=a,b" and "quality=80".
    QStringList fields;
    QString field;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= Text.size())
                return std::nullopt;
            // Stepping past the held character keeps it from being read again as a separator or as
            // the start of another escape: in "\\," the backslash is text and the comma still
            // splits.
            const QChar next = Text.at(++i);
            if (next != QLatin1Char(',') && next != QLatin1Char('\\'))
                return std::nullopt;
            field += next;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma behind it. A trailing comma therefore leaves an empty field
    // here, which ParseVariant refuses as no key=value pair.
    fields << field;
    return fields;
}

QString escaped(QString Value)
{
    // Backslashes go first. The other way round, the one put before a comma would be doubled in
    // turn, and "a,b" would end as "a\\,b", which splitFields cuts in two.
    Value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    Value.replace(QLatin1Char(','), QStringLiteral("\\,"));
    return Value;
}

std::optional<int> wholeNumber(const QString &Text)
{
    // Digits are checked first because toInt alone would also take a sign or leading spaces.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(Text).hasMatch())
        return std::nullopt;
    // Digits alone can still be too many for an int: 2147483648 gives nothing.
    bool ok = false;
    const int value = Text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// "800x600" (or with a capital X).
std::optional<std::pair<int, int>> boxSize(const QString &Text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)[xX]([0-9]+)$"));
    const QRegularExpressionMatch match = pattern.match(Text);
    if (!match.hasMatch())
        return std::nullopt;
    // A side too large for an int refuses the whole box. Zero passes here; ParseVariant puts the
    // box to ResizeOptionsProblem afterwards.
    const std::optional<int> width = wholeNumber(match.captured(1));
    const std::optional<int> height = wholeNumber(match.captured(2));
    if (!width || !height)
        return std::nullopt;
    return std::pair{*width, *height};
}

// ParseVariant and VariantText share these spellings, so what one writes the other reads. Keys are
// compared in lower case, so they must be lower case here.
const QString kFormat = QStringLiteral("format");
const QString kQuality = QStringLiteral("quality");
const QString kWidth = QStringLiteral("width");
const QString kHeight = QStringLiteral("height");
const QString kFit = QStringLiteral("fit");
const QString kLongEdge = QStringLiteral("long-edge");
const QString kPercent = QStringLiteral("percent");
const QString kFill = QStringLiteral("fill");
const QString kMaxSize = QStringLiteral("max-size");
const QString kName = QStringLiteral("name");

// The resize key of each mode that takes one value.
QString sideKey(int Mode)
{
    switch (Mode) {
    case ResizeModes::Width:
        return kWidth;
    case ResizeModes::Height:
        return kHeight;
    case ResizeModes::LongEdge:
        return kLongEdge;
    case ResizeModes::Percent:
        return kPercent;
    // Fit and fill take two numbers and have no key here; the empty answer sends VariantText on to
    // look for them.
    default:
        return {};
    }
}

} // namespace

QStringList VariantKeys()
{
    // A key added here needs a branch of its own in ParseVariant: without one it falls through to
    // the resize keys and is read as a percentage.
    return {kFormat, kQuality, kWidth, kHeight, kFit, kLongEdge, kPercent, kFill, kMaxSize, kName};
}

std::optional<OutputVariant> ParseVariant(const QString &Text, QString *Error)
{
    const auto fail = [&](const QString &Why) -> std::optional<OutputVariant> {
        // Both texts go into one arg call, so a "%1" or "%2" inside the user's own text is not
        // taken for a place to fill.
        if (Error)
            *Error = QStringLiteral("variant %1: %2").arg(quoted(Text), Why);
        return std::nullopt;
    };
    if (Text.trimmed().isEmpty())
        return fail(QStringLiteral("empty (give key=value pairs: %1)")
                        .arg(VariantKeys().join(QStringLiteral(", "))));
    const std::optional<QStringList> fields = splitFields(Text);
    if (!fields)
        return fail(QStringLiteral("a backslash may only stand before a comma or a backslash"));
    OutputVariant variant;
    QStringList seen;
    QString resizeKey;
    for (const QString &field : *fields) {
        // Only the first equals sign splits, so a name may hold more of them: name=a=b has the
        // value "a=b".
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        if (equals < 0)
            return fail(QStringLiteral("%1 is no key=value pair").arg(quoted(field)));
        const QString key = field.left(equals).trimmed().toLower();
        // The value is not trimmed as the key is: spaces in a name template are kept, and each
        // branch decides what it accepts.
        const QString value = field.mid(equals + 1);
        if (!VariantKeys().contains(key))
            return fail(QStringLiteral("unknown key %1 (use %2)")
                            .arg(quoted(key), VariantKeys().join(QStringLiteral(", "))));
        if (seen.contains(key))
            return fail(QStringLiteral("%1 given twice").arg(key));
        seen << key;
        if (key == kFormat) {
            const TargetFormat *row = FindTargetFormat(value.trimmed());
            if (!row)
                return fail(QStringLiteral("unknown format %1 (use %2)")
                                .arg(quoted(value), TargetFormats().join(QStringLiteral(", "))));
            // The table's spelling is stored rather than the typed one.
            variant.Format = QString::fromLatin1(row->name);
        } else if (key == kQuality) {
            const std::optional<int> quality = wholeNumber(value);
            if (!quality || *quality < MinQuality || *quality > MaxQuality)
                return fail(QStringLiteral("quality must be a number from %1 to %2, not %3")
                                .arg(MinQuality)
                                .arg(MaxQuality)
                                .arg(quoted(value)));
            variant.Quality = *quality;
        } else if (key == kMaxSize) {
            const std::optional<qint64> bytes = ParseByteSize(value);
            if (!bytes)
                return fail(QStringLiteral("max-size must be a number of bytes above 0, with K "
                                           "or M for KiB or MiB, not %1")
                                .arg(quoted(value)));
            variant.MaxBytes = *bytes;
        } else if (key == kName) {
            if (const QString problem = NameTemplateProblem(value); !problem.isEmpty())
                return fail(problem);
            variant.NameTemplate = value;
        } else {
            // One resize per variant: two would leave it to the order which one counts.
            if (!resizeKey.isEmpty())
                return fail(
                    QStringLiteral("%1 and %2 cannot be used together").arg(resizeKey, key));
            // Remembered so that the message can name both keys: width=800,height=600 fails with
            // "width and height cannot be used together".
            resizeKey = key;
            if (key == kFit || key == kFill) {
                const std::optional<std::pair<int, int>> box = boxSize(value);
                if (!box)
                    return fail(QStringLiteral("%1 must be WIDTHxHEIGHT in pixels, not %2")
                                    .arg(key, quoted(value)));
                variant.ResizeMode = key == kFit ? ResizeModes::Box : ResizeModes::Fill;
                variant.BoxWidth = box->first;
                variant.BoxHeight = box->second;
            } else {
                // "50%" as --percent takes it.
                const QString digits =
                    key == kPercent && value.endsWith(QLatin1Char('%')) ? value.chopped(1) : value;
                const std::optional<int> number = wholeNumber(digits);
                if (!number)
                    return fail(QStringLiteral("%1 must be a whole number, not %2")
                                    .arg(key, quoted(value)));
                variant.ResizeMode = key == kWidth      ? ResizeModes::Width
                                     : key == kHeight   ? ResizeModes::Height
                                     : key == kLongEdge ? ResizeModes::LongEdge
                                                        : ResizeModes::Percent;
                variant.ResizeValue = *number;
            }
            // Only the resize goes into otherwise default settings, so it is judged by the same
            // rule as a run's options, but without the run, which is not known here.
            ConversionSettings sized;
            sized.ResizeMode = variant.ResizeMode;
            sized.ResizeValue = variant.ResizeValue;
            sized.ResizeBoxWidth = variant.BoxWidth;
            sized.ResizeBoxHeight = variant.BoxHeight;
            if (const QString problem = ResizeOptionsProblem(sized); !problem.isEmpty())
                return fail(problem);
        }
    }
    return variant;
}

QString VariantText(const OutputVariant &Variant)
{
    // Fields come in a fixed order and plain numbers, whatever was typed: max-size=2M,quality=80
    // is written as quality=80,max-size=2097152.
    QStringList fields;
    if (!Variant.Format.isEmpty())
        fields << kFormat + QLatin1Char('=') + Variant.Format;
    if (Variant.Quality > 0)
        fields << kQuality + QLatin1Char('=') + QString::number(Variant.Quality);
    if (const QString key = sideKey(Variant.ResizeMode); !key.isEmpty())
        fields << key + QLatin1Char('=') + QString::number(Variant.ResizeValue);
    else if (Variant.ResizeMode == ResizeModes::Box || Variant.ResizeMode == ResizeModes::Fill)
        fields << (Variant.ResizeMode == ResizeModes::Box ? kFit : kFill) +
                      QStringLiteral("=%1x%2").arg(Variant.BoxWidth).arg(Variant.BoxHeight);
    if (Variant.MaxBytes > 0)
        fields << kMaxSize + QLatin1Char('=') + QString::number(Variant.MaxBytes);
    // Null means no template was given, while an empty one counts as given and is written. This is
    // the free text among the values, so it is escaped for splitFields to undo.
    if (!Variant.NameTemplate.isNull())
        fields << kName + QLatin1Char('=') + escaped(Variant.NameTemplate);
    return fields.join(QLatin1Char(','));
}

ConversionSettings ApplyVariant(const ConversionSettings &Run, const OutputVariant &Variant)
{
    ConversionSettings s = Run;
    // The result describes a single output, so it must not carry the run's list of variants along.
    s.Variants.clear();
    if (!Variant.Format.isEmpty())
        s.SaveFormat = Variant.Format;
    if (Variant.Quality > 0)
        s.Quality = Variant.Quality;
    // A negative mode keeps the run's resize. Otherwise only the numbers the new mode uses are
    // replaced: width=400 over a run's 800x600 box leaves the box numbers in place, unread by
    // VariantLabel under the new mode.
    if (Variant.ResizeMode >= 0) {
        s.ResizeMode = Variant.ResizeMode;
        if (Variant.ResizeMode == ResizeModes::Box || Variant.ResizeMode == ResizeModes::Fill) {
            s.ResizeBoxWidth = Variant.BoxWidth;
            s.ResizeBoxHeight = Variant.BoxHeight;
        } else {
            s.ResizeValue = Variant.ResizeValue;
        }
    }
    // Zero is taken over too and lifts the run's limit, since HasSizeLimit wants more than 0.
    // ParseByteSize refuses zero, so the text form cannot ask for that.
    if (Variant.MaxBytes >= 0)
        s.MaxBytes = Variant.MaxBytes;
    if (!Variant.NameTemplate.isNull())
        s.NameTemplate = Variant.NameTemplate;
    return s;
}

QString VariantProblem(const ConversionSettings &Run, const OutputVariant &Variant)
{
    const ConversionSettings applied = ApplyVariant(Run, Variant);
    const QString text = quoted(VariantText(Variant));
    // The format may come from the run, so max-size=300K alone passes on a JPG run and fails on a
    // PNG one. Only the variant's own limit is refused; one inherited from the run is no error, as
    // HasSizeLimit ignores it for such formats.
    if (Variant.MaxBytes > 0 && !TakesSizeLimit(applied.SaveFormat))
        return QStringLiteral("variant %1: max-size does not apply to %2")
            .arg(text, applied.SaveFormat);
    // Checks the template in effect, so a problem in the run's own is reported under this variant
    // as well.
    if (const QString problem = NameTemplateProblem(applied.NameTemplate); !problem.isEmpty())
        return QStringLiteral("variant %1: %2").arg(text, problem);
    if (const QString problem = ResizeOptionsProblem(applied); !problem.isEmpty())
        return QStringLiteral("variant %1: %2").arg(text, problem);
    return {};
}

QString VariantLabel(const ConversionSettings &Applied)
{
    QString size;
    switch (Applied.ResizeMode) {
    case ResizeModes::Width:
        size = QStringLiteral("%1 wide").arg(Applied.ResizeValue);
        break;
    case ResizeModes::Height:
        size = QStringLiteral("%1 high").arg(Applied.ResizeValue);
        break;
    case ResizeModes::LongEdge:
        size = QStringLiteral("long edge %1").arg(Applied.ResizeValue);
        break;
    case ResizeModes::Percent:
        size = QStringLiteral("%1%").arg(Applied.ResizeValue);
        break;
    case ResizeModes::Box:
    case ResizeModes::Fill:
        size = QStringLiteral("%1 %2x%3")
                   .arg(Applied.ResizeMode == ResizeModes::Box ? QStringLiteral("fit")
                                                               : QStringLiteral("fill"))
                   .arg(Applied.ResizeBoxWidth)
                   .arg(Applied.ResizeBoxHeight);
        break;
    default:
        break;
    }
    // Gives "WEBP, fit 800x600" for a box, or the format alone when the mode is none of those
    // above.
    return size.isEmpty() ? Applied.SaveFormat : Applied.SaveFormat + QStringLiteral(", ") + size;
}
