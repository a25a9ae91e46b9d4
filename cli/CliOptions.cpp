/*
 * Turns a command line into one CliOptions that a caller can run with, or into a one-line message
 * saying why it cannot. The settings are built in layers: the defaults, then the window's saved
 * options or a preset, then the options given, which write over both. The helpers read single
 * values and the group of shape options, and report a problem as text or as an empty optional. The
 * order of the steps matters, because the size limit is checked against the format already settled
 * and variants against the other settings. The result is gathered in a local object and handed out
 * once nothing can fail any more.
 */
#include "cli/CliOptions.h"

#include "config/Presets.h"
#include "config/SavedOptions.h"
#include "convert/formats/TargetFormat.h"
#include "convert/output/Contract.h"
#include "convert/output/ConversionSettings.h"
#include "convert/output/NameTemplate.h"
#include "convert/output/OutputFolder.h"
#include "convert/output/Shape.h"
#include "convert/output/SizeLimit.h"
#include "convert/output/Variant.h"

#include <QColor>
#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

QString quoted(const QString &Text)
{
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

// A whole decimal number, nothing around it.
std::optional<int> wholeNumber(const QString &Text)
{
    // toInt fails on letters, on an empty text and on a number too large for an int, such as
    // 3000000000, so overflow ends up refused like any other bad input.
    bool ok = false;
    const int value = Text.toInt(&ok, 10);
    // toInt by itself would accept " 5" and "+5", which the second and third tests refuse. A minus
    // sign gets through: "-5" comes back as -5, so a caller that wants a lower bound has to check
    // it.
    if (!ok || Text.trimmed() != Text || Text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return value;
}

// The formats a size limit applies to: "JPG, WEBP and AVIF".
QString sizeLimitFormats()
{
    // The names are filtered from the table of targets and not written out, so the help text and
    // the error about --max-size follow TakesSizeLimit when it changes.
    QStringList names;
    for (const QString &name : TargetFormats()) {
        if (TakesSizeLimit(name))
            names << name;
    }
    // The last name is taken off so that it can follow "and" while the others are joined by
    // commas. takeLast must not be called on an empty list, so at least one target has to take a
    // size limit, and two are needed for the phrase to read as one.
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// "JPG, PNG, GIF, WEBP or TIFF".
QString formatChoices()
{
    // A copy of the table's names, as takeLast below shortens the list it works on.
    QStringList names = TargetFormats();
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// Looks a format up in any case and gives it back in upper case, the spelling used in the
// settings: "webp" becomes "WEBP". An unknown name gives nullopt, and the caller words the error,
// since a name typed and a name saved need different advice.
std::optional<QString> knownFormat(const QString &Name)
{
    const QString upper = Name.toUpper();
    if (TargetFormats().contains(upper))
        return upper;
    return std::nullopt;
}

// The options that shape a picture: the size modes (one at most) and what is done to the picture
// besides its size.
struct ShapeOptions
{
    QCommandLineOption width{QStringLiteral("width"),
                             QStringLiteral("resize to a fixed width in pixels"),
                             QStringLiteral("N")};
    QCommandLineOption height{QStringLiteral("height"),
                              QStringLiteral("resize to a fixed height in pixels"),
                              QStringLiteral("N")};
    QCommandLineOption fit{QStringLiteral("fit"),
                           QStringLiteral("resize to fit within W by H pixels, aspect kept"),
                           QStringLiteral("WxH")};
    QCommandLineOption longEdge{QStringLiteral("long-edge"),
                                QStringLiteral("resize so that the longer side is N pixels"),
                                QStringLiteral("N")};
    QCommandLineOption percent{QStringLiteral("percent"),
                               QStringLiteral("resize each side to P percent (1 to 1000)"),
                               QStringLiteral("P")};
    QCommandLineOption fill{QStringLiteral("fill"),
                            QStringLiteral("resize to cover W by H pixels, then cut its centre "
                                           "to exactly W by H (one size option at most)"),
                            QStringLiteral("WxH")};
    QCommandLineOption noEnlarge{
        QStringLiteral("no-enlarge"),
        QStringLiteral("a picture already within the size asked keeps its size")};
    QCommandLineOption background{
        QStringLiteral("background"),
        QStringLiteral("the colour transparency is flattened onto: #rrggbb, #rgb or a CSS colour "
                       "name (default white)"),
        QStringLiteral("COLOR")};
    QCommandLineOption flatten{
        QStringLiteral("flatten"),
        QStringLiteral("flatten onto the background for targets with alpha too")};
    QCommandLineOption rotate{
        QStringLiteral("rotate"),
        QStringLiteral("turn clockwise by 90, 180 or 270 degrees, after the EXIF orientation"),
        QStringLiteral("DEG")};
    QCommandLineOption mirror{
        QStringLiteral("mirror"),
        QStringLiteral("mirror 'horizontal' (left to right) or 'vertical' (top to bottom)"),
        QStringLiteral("AXIS")};
    // The upper bound in the help comes from the same constant that readShapeOptions tests
    // against, so the two cannot drift apart.
    QCommandLineOption dpi{QStringLiteral("dpi"),
                           QStringLiteral("write N dots per inch (1 to %1) into outputs that "
                                          "carry it; 'keep' (the default) keeps the source's")
                               .arg(SavedLimit::MaxDpi),
                           QStringLiteral("N")};
    QCommandLineOption skipLarger{
        QStringLiteral("skip-larger"),
        QStringLiteral("do not place an output larger than its source; the file is skipped")};

    // The parser learns of the shape options through this list alone. A new member must be added
    // here as well as read in readShapeOptions; left out here, it would be refused on the command
    // line as an unknown option.
    QList<QCommandLineOption> all() const
    {
        return {width,      height,  fit,    longEdge, percent, fill,      noEnlarge,
                background, flatten, rotate, mirror,   dpi,     skipLarger};
    }
};

// Copies the window's saved shape as the starting point, without checking it. It has to run before
// readShapeOptions, which then replaces the parts the command line names and leaves the rest.
void applySavedShape(const SavedOptions &Saved, ConversionSettings &Settings)
{
    Settings.ResizeMode = Saved.ResizeMode;
    // With no resizing saved, the value that Settings already holds stays in place and the saved
    // number is not carried over.
    if (Saved.ResizeMode != ResizeModes::Original)
        Settings.ResizeValue = Saved.ResizeValue;
    Settings.ResizeBoxWidth = Saved.ResizeBoxWidth;
    Settings.ResizeBoxHeight = Saved.ResizeBoxHeight;
    Settings.NoEnlarge = Saved.NoEnlarge;
    Settings.Background = Saved.Background;
    Settings.Flatten = Saved.Flatten;
    Settings.Rotate = Saved.Rotate;
    Settings.Mirror = Saved.Mirror;
    Settings.Dpi = Saved.Dpi;
    Settings.SkipLarger = Saved.SkipLarger;
}

// A CSS colour: "#rgb", "#rrggbb" or a name; "#rrggbb" in lower case. QColor knows the names
// without a display; its other forms (with alpha, 12 bits a channel) are not colours of CSS.
std::optional<QString> cssColour(const QString &Text)
{
    // Three or six digits and nothing else, which keeps out the forms with 8, 9 or 12 digits that
    // QColor would also read.
    static const QRegularExpression hex(QStringLiteral("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$"));
    // Qt lists "transparent" among its colour names, but it cannot serve as a colour to flatten
    // onto, so it is taken out by hand.
    const bool named = QColor::colorNames().contains(Text.toLower()) &&
                       Text.compare(QLatin1String("transparent"), Qt::CaseInsensitive) != 0;
    if (!named && !hex.match(Text).hasMatch())
        return std::nullopt;
    const QColor colour(Text.toLower());
    if (!colour.isValid())
        return std::nullopt;
    // Whatever the form given, one spelling is stored: "#F80" becomes "#ff8800" and "Gold" becomes
    // "#ffd700".
    return colour.name(QColor::HexRgb);
}

// Reads the shape options into Settings; the problem in one line when they cannot be used.
QString readShapeOptions(const QCommandLineParser &Parser, const ShapeOptions &Options,
                         ConversionSettings &Settings)
{
    // The shape options have one name each, the long one, so the last name is what the user typed
    // after the two dashes.
    const auto named = [](const QCommandLineOption &Option) {
        return QStringLiteral("--") + Option.names().constLast();
    };
    // Pairs each size option with its mode. The order here also decides how a clash is worded:
    // "--fill 10x10 --width 5" is reported as "--width and --fill", whichever came first on the
    // command line.
    const std::pair<const QCommandLineOption *, int> modes[] = {
        {&Options.width, ResizeModes::Width},     {&Options.height, ResizeModes::Height},
        {&Options.fit, ResizeModes::Box},         {&Options.longEdge, ResizeModes::LongEdge},
        {&Options.percent, ResizeModes::Percent}, {&Options.fill, ResizeModes::Fill}};
    const QCommandLineOption *chosen = nullptr;
    int mode = ResizeModes::Original;
    // The loop goes on after a match, because a second size option must be found and refused, not
    // silently ignored. With none given, the mode already in Settings, perhaps from a preset, is
    // left alone.
    for (const auto &[option, optionMode] : modes) {
        if (!Parser.isSet(*option))
            continue;
        if (chosen)
            return QStringLiteral("%1 and %2 cannot be used together")
                .arg(named(*chosen), named(*option));
        chosen = option;
        mode = optionMode;
    }
    if (chosen) {
        const QString text = Parser.value(*chosen);
        // The new size is tried on a copy, so Settings takes it over only after
        // ResizeOptionsProblem has no objection. The copy starts from Settings so that the other
        // fields keep their values.
        ConversionSettings asked = Settings;
        asked.ResizeMode = mode;
        if (mode == ResizeModes::Box || mode == ResizeModes::Fill) {
            const std::optional<QSize> box = BoxFromText(text);
            if (!box)
                return QStringLiteral("%1 must be WxH, two numbers of pixels, not %2")
                    .arg(named(*chosen), quoted(text));
            asked.ResizeBoxWidth = box->width();
            asked.ResizeBoxHeight = box->height();
        } else {
            QString number = text;
            // "50%" is read as 50. One sign is dropped at most, so "50%%" leaves "50%", which
            // wholeNumber refuses. Other modes do not get this treatment: "--width 50%" is an
            // error.
            if (mode == ResizeModes::Percent && number.endsWith(QLatin1Char('%')))
                number.chop(1);
            const std::optional<int> value = wholeNumber(number);
            if (!value)
                return QStringLiteral("%1 must be a whole number, not %2")
                    .arg(named(*chosen), quoted(text));
            // No range is tested at this point. Zero and negative numbers pass wholeNumber, so
            // judging them is left to the ResizeOptionsProblem call below.
            asked.ResizeValue = *value;
        }
        const QString problem = ResizeOptionsProblem(asked);
        if (!problem.isEmpty())
            return named(*chosen) + QStringLiteral(": ") + problem;
        Settings = asked;
    }

    // A switch can only turn its setting on. When the saved options or a preset already have it
    // on, leaving the switch out does not turn it off; the same goes for --flatten and
    // --skip-larger below.
    if (Parser.isSet(Options.noEnlarge))
        Settings.NoEnlarge = true;
    if (Parser.isSet(Options.background)) {
        const std::optional<QString> colour = cssColour(Parser.value(Options.background));
        if (!colour)
            return QStringLiteral("--background must be #rrggbb, #rgb or a CSS colour name, not %1")
                .arg(quoted(Parser.value(Options.background)));
        Settings.Background = *colour;
    }
    if (Parser.isSet(Options.flatten))
        Settings.Flatten = true;
    if (Parser.isSet(Options.rotate)) {
        // 0 is taken too, so that a command line can undo a saved turn.
        const std::optional<int> degrees = wholeNumber(Parser.value(Options.rotate));
        // The test for a missing value comes first because the others read through the optional.
        // Turns outside the four listed, such as 45, -90 or 360, are refused and not rounded or
        // wrapped.
        if (!degrees || (*degrees != 0 && *degrees != 90 && *degrees != 180 && *degrees != 270))
            return QStringLiteral("--rotate must be 90, 180 or 270, not %1")
                .arg(quoted(Parser.value(Options.rotate)));
        Settings.Rotate = *degrees;
    }
    if (Parser.isSet(Options.mirror)) {
        const std::optional<MirrorMode> axis =
            MirrorModeFromText(Parser.value(Options.mirror).toLower());
        if (!axis)
            return QStringLiteral("--mirror must be horizontal or vertical, not %1")
                .arg(quoted(Parser.value(Options.mirror)));
        Settings.Mirror = *axis;
    }
    if (Parser.isSet(Options.dpi)) {
        const QString text = Parser.value(Options.dpi);
        // "keep" is stored as 0, which lets a command line undo a resolution that came from the
        // saved options or a preset.
        const bool keep = text.compare(QLatin1String("keep"), Qt::CaseInsensitive) == 0;
        const std::optional<int> value = keep ? std::optional<int>(0) : wholeNumber(text);
        // A typed 0 is refused although "keep" is stored as 0: "keep" skips the range test, while
        // "0" fails it as below 1. Text that is no number leaves value empty and is caught by the
        // first test.
        if (!value || (!keep && (*value < 1 || *value > SavedLimit::MaxDpi)))
            return QStringLiteral("--dpi must be 1 to %1 or keep, not %2")
                .arg(SavedLimit::MaxDpi)
                .arg(quoted(text));
        Settings.Dpi = *value;
    }
    if (Parser.isSet(Options.skipLarger))
        Settings.SkipLarger = true;
    // An empty string means success. When a problem is returned instead, Settings may already hold
    // some of the options read before it, so the caller must not go on using them.
    return {};
}

} // namespace

// Both pointers must be valid. Options is written only when Ok is returned, and Error only when
// Error is returned, so after Help or Version neither has changed. Printing, exiting and the
// conversion itself are left to the caller.
CliParseResult parseCommandLine(QCommandLineParser &Parser, const QStringList &Arguments,
                                CliOptions *Options, QString *Error)
{
    Parser.setApplicationDescription(
        QStringLiteral("Converts image files the way Pictrail's window does, without a window.\n"
                       "Exit codes: 0 all converted or skipped (not a picture), 1 some file "
                       "failed or a path named nothing or could not be read, 2 usage error, 130 "
                       "stopped by SIGINT or SIGTERM, 141 standard output closed."));
    const QCommandLineOption format({QStringLiteral("f"), QStringLiteral("format")},
                                    formatChoices() + QStringLiteral(", in any case (default JPG)"),
                                    QStringLiteral("FMT"));
    // The bounds and the default shown in the help are taken from SavedLimit, whose bounds are
    // also what the check of --quality further down uses.
    const QCommandLineOption quality({QStringLiteral("q"), QStringLiteral("quality")},
                                     QStringLiteral("%1..%2 (default %3)")
                                         .arg(SavedLimit::MinQuality)
                                         .arg(SavedLimit::MaxQuality)
                                         .arg(SavedLimit::DefaultQuality),
                                     QStringLiteral("N"));
    const QCommandLineOption output(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("write into DIR, created with its parents, instead of beside each source"),
        QStringLiteral("DIR"));
    const QCommandLineOption jobs({QStringLiteral("j"), QStringLiteral("jobs")},
                                  QStringLiteral("files at once (default: the number of cores)"),
                                  QStringLiteral("N"));
    const QCommandLineOption filesFrom(
        QStringLiteral("files-from"),
        QStringLiteral("also read paths from F ('-' is standard input), one per line (a "
                       "closing CR is dropped)"),
        QStringLiteral("F"));
    const QCommandLineOption null(
        {QStringLiteral("0"), QStringLiteral("null")},
        QStringLiteral("with --files-from: paths are separated by NUL bytes instead"));
    const QCommandLineOption shard(QStringLiteral("shard"),
                                   QStringLiteral("convert only the files at positions k (0-based, "
                                                  "in list order) with k mod N = I-1"),
                                   QStringLiteral("I/N"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("one JSON object per file on standard output"));
    const QCommandLineOption settings(
        QStringLiteral("settings"),
        QStringLiteral("start from the options saved by the window instead of the defaults"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("no progress output"));
    const QCommandLineOption keepStructure(
        QStringLiteral("keep-structure"),
        QStringLiteral("with --output: files found in a given folder keep their place below DIR, "
                       "under that folder's name"));
    const QCommandLineOption engine(
        QStringLiteral("engine"),
        QStringLiteral("'tools' (ImageMagick, cjpeg, Ghostscript; the default) or 'fast' "
                       "(libvips in worker processes, the tools for what it does not read)"),
        QStringLiteral("NAME"));
    const QCommandLineOption metadata(
        QStringLiteral("metadata"),
        QStringLiteral("what outputs keep of EXIF, XMP, IPTC and comments: 'keep' (the default), "
                       "'no-location' (without GPS) or 'strip' (none; the colour profile stays)"),
        QStringLiteral("POLICY"));
    const QCommandLineOption keepDates(
        QStringLiteral("keep-dates"),
        QStringLiteral("give each output its source's modification time"));
    const QCommandLineOption strict(
        QStringLiteral("strict"),
        QStringLiteral("any warning of a tool fails the file, not only damaged pixel data"));
    const QCommandLineOption maxSize(
        QStringLiteral("max-size"),
        QStringLiteral("at most SIZE bytes per output (K and M suffixes: 1K = 1024 bytes), for %1: "
                       "the highest quality up to --quality that fits, then a smaller picture")
            .arg(sizeLimitFormats()),
        QStringLiteral("SIZE"));
    const QCommandLineOption raw(
        QStringLiteral("raw"),
        QStringLiteral("what a camera RAW file is converted from: 'develop' (LibRaw develops it; "
                       "the default) or 'preview' (the camera's embedded JPEG when it is at least "
                       "the size asked, else developed)"),
        QStringLiteral("SOURCE"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("the version"));
    const QCommandLineOption name(
        QStringLiteral("name"),
        QStringLiteral("name outputs by TEMPLATE (before the extension; default {name}): {name} "
                       "the source's name, {ext} the target's extension, {format}, {width} and "
                       "{height} of the output, {n} the place in the list (001...), {date} the "
                       "EXIF date taken (else the file's date) as YYYY-MM-DD, {parent} the "
                       "source's folder name"),
        QStringLiteral("TEMPLATE"));
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"),
        QStringLiteral("tell the outputs a run would write (with --json as JSON), write nothing"));
    const QCommandLineOption preset(
        QStringLiteral("preset"),
        QStringLiteral("start from the saved preset NAME; options given beside it override it"),
        QStringLiteral("NAME"));
    const QCommandLineOption listPresets(QStringLiteral("list-presets"),
                                         QStringLiteral("print the saved presets' names"));
    const QCommandLineOption savePreset(
        QStringLiteral("save-preset"),
        QStringLiteral("save the options given as preset NAME and convert nothing"),
        QStringLiteral("NAME"));
    const QCommandLineOption variant(
        QStringLiteral("variant"),
        QStringLiteral(
            "one more output of each input, KEYS its key=value pairs over the options given: "
            "format, quality, width, height, fit=WxH, long-edge, percent, fill=WxH, "
            "max-size, name (e.g. 'format=WEBP,long-edge=800,name={name}-800w'); "
            "repeatable, and with it each input gives only the variants' outputs"),
        QStringLiteral("KEYS"));
    Parser.addOption(variant);
    // A new option goes into this list and is read into Options below.
    Parser.addOptions({format, quality});
    // The same object registers the shape options and later reads them in readShapeOptions, so
    // names cannot differ between the two steps.
    const ShapeOptions shape;
    Parser.addOptions(shape.all());
    Parser.addOptions({output, jobs,          filesFrom, null,     shard,       json,      settings,
                       quiet,  keepStructure, engine,    metadata, keepDates,   strict,    maxSize,
                       raw,    name,          dryRun,    preset,   listPresets, savePreset});
    // The option is kept so that it can be asked for after parsing. Its text is not printed here;
    // the caller learns of it through CliParseResult::Help.
    const QCommandLineOption help = Parser.addHelpOption();
    Parser.addOption(version);
    Parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("files and folders to convert"),
                                 QStringLiteral("PATH..."));

    // Lets each failing check leave in one statement: it stores the message and gives back the
    // value to return. It does not leave the function by itself, so the call has to stand behind a
    // return.
    const auto failWith = [Error](const QString &Text) {
        *Error = Text;
        return CliParseResult::Error;
    };
    // parse reports errors and returns, where QCommandLineParser's process would print and end the
    // program itself. An unknown option fails here, before help is looked at, so "--help --bogus"
    // gives an error.
    if (!Parser.parse(Arguments))
        return failWith(Parser.errorText());
    // Help and version are answered before any value is checked, so "--help --quality abc" still
    // shows the help.
    if (Parser.isSet(help))
        return CliParseResult::Help;
    if (Parser.isSet(version))
        return CliParseResult::Version;

    CliOptions result;
    // Saved values that cannot be used are only a problem when no option overrides them.
    QString savedFormat;
    // Remembers that the window writes to a folder but has none saved. Refusing at once would be
    // too early, since --output may still supply one.
    bool savedFolderEmpty = false;
    // These are starting values, so the block has to come before the options are read; placed
    // later, it would overwrite what the user typed.
    if (Parser.isSet(settings)) {
        const SavedOptions saved = ReadSavedOptions();
        savedFormat = saved.Format;
        result.Settings.Quality = saved.Quality;
        applySavedShape(saved, result.Settings);
        if (saved.ToFolder) {
            savedFolderEmpty = saved.Folder.isEmpty();
            if (!savedFolderEmpty)
                result.Settings.SavePath = OutputFolderPath(saved.Folder);
        }
        result.Jobs = saved.Jobs;
        result.Settings.KeepTree = saved.KeepTree;
        result.Settings.Engine = saved.Engine;
        result.Settings.Metadata = saved.Metadata;
        result.Settings.KeepDates = saved.KeepDates;
        result.Settings.Strict = saved.Strict;
        result.Settings.RawSource = saved.RawSource;
        result.Settings.NameTemplate = saved.NameTemplate;
        // Saved for a target it does not apply to, it is simply not used, as in the window.
        result.Settings.MaxBytes = qint64(saved.MaxKb) * 1024;
        // The window's outputs per file, which --variant replaces as it replaces a preset's.
        result.Settings.Variants = saved.Variants;
    }

    if (Parser.isSet(preset)) {
        // Both replace the starting settings as a whole, so with the two together one would
        // silently wipe out the other.
        if (Parser.isSet(settings))
            return failWith(QStringLiteral("--preset and --settings cannot be used together"));
        Preset stored;
        if (!ReadPreset(Parser.value(preset), &stored))
            return failWith(QStringLiteral("no preset is called %1 (see --list-presets)")
                                .arg(quoted(Parser.value(preset))));
        // The preset takes the place of all settings gathered so far. Any option read above this
        // point would be lost, which is why the single options follow below.
        result.Settings = stored.Settings;
        if (!result.Settings.SavePath.isEmpty())
            result.Settings.SavePath = OutputFolderPath(result.Settings.SavePath);
        result.Jobs = stored.Jobs;
    }

    // The format given wins, and then the saved one is not even looked up, so an unusable saved
    // name does no harm. The format is settled early because --max-size and the variants are
    // checked against it.
    if (Parser.isSet(format)) {
        const QString name = Parser.value(format);
        const std::optional<QString> known = knownFormat(name);
        if (!known)
            return failWith(
                QStringLiteral("unknown format %1 (use %2)").arg(quoted(name), formatChoices()));
        result.Settings.SaveFormat = *known;
    } else if (!savedFormat.isNull()) {
        const std::optional<QString> known = knownFormat(savedFormat);
        if (!known)
            return failWith(QStringLiteral("the saved format %1 is unknown (give --format)")
                                .arg(quoted(savedFormat)));
        result.Settings.SaveFormat = *known;
    }

    if (Parser.isSet(quality)) {
        const std::optional<int> value = wholeNumber(Parser.value(quality));
        if (!value || *value < SavedLimit::MinQuality || *value > SavedLimit::MaxQuality)
            return failWith(QStringLiteral("quality must be a number from %1 to %2, not %3")
                                .arg(SavedLimit::MinQuality)
                                .arg(SavedLimit::MaxQuality)
                                .arg(quoted(Parser.value(quality))));
        result.Settings.Quality = *value;
    }

    // Works directly on result.Settings, so the size options override what was saved. A failure
    // may leave it half changed, which does not matter because result is then dropped.
    if (const QString problem = readShapeOptions(Parser, shape, result.Settings);
        !problem.isEmpty())
        return failWith(problem);

    if (Parser.isSet(output)) {
        const QString folder = Parser.value(output);
        // An empty name, as a script gives when its variable is unset, is refused so that the
        // outputs do not land somewhere unexpected.
        if (folder.isEmpty())
            return failWith(QStringLiteral("--output needs a folder name"));
        result.Settings.SavePath = OutputFolderPath(folder);
    } else if (savedFolderEmpty) {
        // Reached only without --output, when the saved folder is really needed.
        return failWith(QStringLiteral("the saved output folder is empty (give --output)"));
    }

    if (Parser.isSet(jobs)) {
        const std::optional<int> value = wholeNumber(Parser.value(jobs));
        // There is a lower bound but no upper one here. Without the option, Jobs keeps the default
        // or the number from the saved options or preset.
        if (!value || *value < 1)
            return failWith(QStringLiteral("--jobs must be a number above 0, not %1")
                                .arg(quoted(Parser.value(jobs))));
        result.Jobs = *value;
    }

    if (Parser.isSet(filesFrom)) {
        result.FilesFrom = Parser.value(filesFrom);
        // An empty FilesFrom stands for "not given" in the checks of -0 and of missing paths
        // below, so an empty name must not get through as if it were one.
        if (result.FilesFrom.isEmpty())
            return failWith(QStringLiteral("--files-from needs a file name ('-' for standard "
                                           "input)"));
    }
    result.NullSeparated = Parser.isSet(null);
    if (result.NullSeparated && result.FilesFrom.isEmpty())
        return failWith(QStringLiteral("-0 only works with --files-from"));

    if (Parser.isSet(shard)) {
        // Digits only on both sides of the slash, so signs and spaces fail here. wholeNumber still
        // has work to do: a number of digits too large for an int matches the pattern but comes
        // back empty.
        static const QRegularExpression pattern(QStringLiteral("^([0-9]+)/([0-9]+)$"));
        const QString text = Parser.value(shard);
        const QRegularExpressionMatch match = pattern.match(text);
        const std::optional<int> index =
            match.hasMatch() ? wholeNumber(match.captured(1)) : std::nullopt;
        const std::optional<int> count =
            match.hasMatch() ? wholeNumber(match.captured(2)) : std::nullopt;
        // The two tests for missing values stand first because the rest read through the
        // optionals. "0/3" and "4/3" are refused, "3/3" is the last valid part of three.
        if (!index || !count || *count < 1 || *index < 1 || *index > *count)
            return failWith(
                QStringLiteral("--shard must be I/N with 1 <= I <= N, not %1").arg(quoted(text)));
        // Counted from 1 on the command line and from 0 inside: "2/3" gives index 1 of 3, the
        // files at positions 1, 4, 7 and so on.
        result.ShardIndex = *index - 1;
        result.ShardCount = *count;
    }

    if (Parser.isSet(keepStructure))
        result.Settings.KeepTree = true;
    if (Parser.isSet(engine)) {
        const QString name = Parser.value(engine).toLower();
        if (name != EngineFast && name != EngineTools)
            return failWith(QStringLiteral("--engine must be fast or tools, not %1")
                                .arg(quoted(Parser.value(engine))));
        result.Settings.Engine = name;
    }
    if (Parser.isSet(metadata)) {
        const QString policy = Parser.value(metadata).toLower();
        // The word is turned into a policy and back again. Only a name that is known returns
        // unchanged, so the comparison finds misspelt words without a second list of names here.
        if (MetadataPolicyText(MetadataPolicyFromText(policy)) != policy)
            return failWith(QStringLiteral("--metadata must be keep, no-location or strip, not %1")
                                .arg(quoted(Parser.value(metadata))));
        result.Settings.Metadata = policy;
    }
    if (Parser.isSet(maxSize)) {
        const std::optional<qint64> bytes = ParseByteSize(Parser.value(maxSize));
        if (!bytes)
            return failWith(
                QStringLiteral("--max-size must be a number of bytes above 0, with K or "
                               "M for KiB or MiB, not %1")
                    .arg(quoted(Parser.value(maxSize))));
        // Needs the final format, so it must stay below the reading of --format. Only a limit
        // typed here is refused for such a target; one that came with the saved options or a
        // preset does not stop the run.
        if (!TakesSizeLimit(result.Settings.SaveFormat))
            return failWith(QStringLiteral("--max-size applies to %1 only, not %2")
                                .arg(sizeLimitFormats(), result.Settings.SaveFormat));
        result.Settings.MaxBytes = *bytes;
    }
    if (Parser.isSet(keepDates))
        result.Settings.KeepDates = true;
    if (Parser.isSet(strict))
        result.Settings.Strict = true;
    if (Parser.isSet(raw)) {
        const QString source = Parser.value(raw).toLower();
        if (source != QLatin1String("develop") && source != QLatin1String("preview"))
            return failWith(QStringLiteral("--raw must be develop or preview, not %1")
                                .arg(quoted(Parser.value(raw))));
        result.Settings.RawSource = source;
    }

    if (Parser.isSet(name)) {
        const QString pattern = Parser.value(name);
        if (const QString problem = NameTemplateProblem(pattern); !problem.isEmpty())
            return failWith(problem);
        result.Settings.NameTemplate = pattern;
    }
    // Stands after the other settings on purpose, since VariantProblem judges each variant over
    // them. An option read further down would be missing from that check.
    if (Parser.isSet(variant)) {
        // Given variants replace a preset's; each is checked over the options as given.
        result.Settings.Variants.clear();
        for (const QString &text : Parser.values(variant)) {
            QString problem;
            const std::optional<OutputVariant> parsed = ParseVariant(text, &problem);
            // The first bad variant ends the parsing, with the message ParseVariant left in
            // problem.
            if (!parsed)
                return failWith(problem);
            if (problem = VariantProblem(result.Settings, *parsed); !problem.isEmpty())
                return failWith(problem);
            // Variants are kept in the order given. Those before this one are already in
            // result.Settings when the next is checked.
            result.Settings.Variants << *parsed;
        }
    }
    result.DryRun = Parser.isSet(dryRun);
    result.ListPresets = Parser.isSet(listPresets);
    // By now the options to be saved have passed the checks above, so a preset is not saved from a
    // command line that would be refused for a run.
    if (Parser.isSet(savePreset)) {
        result.SavePreset = Parser.value(savePreset);
        if (const QString problem = PresetNameProblem(result.SavePreset); !problem.isEmpty())
            return failWith(problem);
    }

    result.Json = Parser.isSet(json);
    result.Quiet = Parser.isSet(quiet);
    result.Paths = Parser.positionalArguments();
    // Listing or saving presets converts nothing, so it needs no paths.
    if (result.ListPresets || !result.SavePreset.isEmpty()) {
        *Options = result;
        // The early return skips only the demand for paths. The other options were checked all the
        // same, so "--list-presets --quality abc" is still an error.
        return CliParseResult::Ok;
    }
    // A list file counts as input even though it has not been opened yet. A dry run needs input
    // too, because it tells the outputs of real files.
    if (result.Paths.isEmpty() && result.FilesFrom.isEmpty())
        return failWith(QStringLiteral("no paths given (see --help)"));

    *Options = result;
    return CliParseResult::Ok;
}
