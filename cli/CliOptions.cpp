#include "cli/CliOptions.h"

#include "config/Presets.h"
#include "config/SavedOptions.h"
#include "convert/formats/TargetFormat.h"
#include "convert/output/Contract.h"
#include "convert/output/ConversionSettings.h"
#include "convert/output/NameTemplate.h"
#include "convert/output/OutputFolder.h"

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
    bool ok = false;
    const int value = Text.toInt(&ok, 10);
    if (!ok || Text.trimmed() != Text || Text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return value;
}

// Bytes from "300000", "300K" or "2M" (1K = 1024 bytes, in any case); nothing for zero, a sign,
// anything else or a number too large to hold.
std::optional<qint64> byteSize(const QString &Text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)([KkMm]?)$"));
    const QRegularExpressionMatch match = pattern.match(Text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok, 10);
    const QString unit = match.captured(2).toUpper();
    const qint64 factor = unit == QLatin1String("K")   ? 1024
                          : unit == QLatin1String("M") ? 1024 * 1024
                                                       : 1;
    if (!ok || number <= 0 || number > std::numeric_limits<qint64>::max() / factor)
        return std::nullopt;
    return number * factor;
}

// The formats a size limit applies to: "JPG, WEBP and AVIF".
QString sizeLimitFormats()
{
    QStringList names;
    for (const QString &name : TargetFormats()) {
        if (TakesSizeLimit(name))
            names << name;
    }
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// "JPG, PNG, GIF, WEBP or TIFF".
QString formatChoices()
{
    QStringList names = TargetFormats();
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

std::optional<QString> knownFormat(const QString &Name)
{
    const QString upper = Name.toUpper();
    if (TargetFormats().contains(upper))
        return upper;
    return std::nullopt;
}

} // namespace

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
    const QCommandLineOption quality({QStringLiteral("q"), QStringLiteral("quality")},
                                     QStringLiteral("%1..%2 (default %3)")
                                         .arg(SavedLimit::MinQuality)
                                         .arg(SavedLimit::MaxQuality)
                                         .arg(SavedLimit::DefaultQuality),
                                     QStringLiteral("N"));
    const QCommandLineOption width(QStringLiteral("width"),
                                   QStringLiteral("resize to a fixed width in pixels"),
                                   QStringLiteral("N"));
    const QCommandLineOption height(
        QStringLiteral("height"),
        QStringLiteral("resize to a fixed height in pixels (not with --width)"),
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
    // A new option goes into this list and is read into Options below.
    Parser.addOptions({format,        quality, width,    height,    output,      jobs,
                       filesFrom,     null,    shard,    json,      settings,    quiet,
                       keepStructure, engine,  metadata, keepDates, strict,      maxSize,
                       raw,           name,    dryRun,   preset,    listPresets, savePreset});
    const QCommandLineOption help = Parser.addHelpOption();
    Parser.addOption(version);
    Parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("files and folders to convert"),
                                 QStringLiteral("PATH..."));

    const auto failWith = [Error](const QString &Text) {
        *Error = Text;
        return CliParseResult::Error;
    };
    if (!Parser.parse(Arguments))
        return failWith(Parser.errorText());
    if (Parser.isSet(help))
        return CliParseResult::Help;
    if (Parser.isSet(version))
        return CliParseResult::Version;

    CliOptions result;
    // Saved values that cannot be used are only a problem when no option overrides them.
    QString savedFormat;
    bool savedFolderEmpty = false;
    if (Parser.isSet(settings)) {
        const SavedOptions saved = ReadSavedOptions();
        savedFormat = saved.Format;
        result.Settings.Quality = saved.Quality;
        result.Settings.ResizeMode = saved.ResizeMode;
        if (saved.ResizeMode != 0)
            result.Settings.ResizeValue = saved.ResizeValue;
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
    }

    if (Parser.isSet(preset)) {
        if (Parser.isSet(settings))
            return failWith(QStringLiteral("--preset and --settings cannot be used together"));
        Preset stored;
        if (!ReadPreset(Parser.value(preset), &stored))
            return failWith(QStringLiteral("no preset is called %1 (see --list-presets)")
                                .arg(quoted(Parser.value(preset))));
        result.Settings = stored.Settings;
        if (!result.Settings.SavePath.isEmpty())
            result.Settings.SavePath = OutputFolderPath(result.Settings.SavePath);
        result.Jobs = stored.Jobs;
    }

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

    if (Parser.isSet(width) && Parser.isSet(height))
        return failWith(QStringLiteral("--width and --height cannot be used together"));
    for (const auto &[option, mode] : {std::pair{&width, 1}, std::pair{&height, 2}}) {
        if (!Parser.isSet(*option))
            continue;
        const std::optional<int> value = wholeNumber(Parser.value(*option));
        if (!value || *value < 1)
            return failWith(QStringLiteral("--%1 must be a number of pixels above 0, not %2")
                                .arg(option->names().constLast(), quoted(Parser.value(*option))));
        result.Settings.ResizeMode = mode;
        result.Settings.ResizeValue = *value;
    }

    if (Parser.isSet(output)) {
        const QString folder = Parser.value(output);
        if (folder.isEmpty())
            return failWith(QStringLiteral("--output needs a folder name"));
        result.Settings.SavePath = OutputFolderPath(folder);
    } else if (savedFolderEmpty) {
        return failWith(QStringLiteral("the saved output folder is empty (give --output)"));
    }

    if (Parser.isSet(jobs)) {
        const std::optional<int> value = wholeNumber(Parser.value(jobs));
        if (!value || *value < 1)
            return failWith(QStringLiteral("--jobs must be a number above 0, not %1")
                                .arg(quoted(Parser.value(jobs))));
        result.Jobs = *value;
    }

    if (Parser.isSet(filesFrom)) {
        result.FilesFrom = Parser.value(filesFrom);
        if (result.FilesFrom.isEmpty())
            return failWith(QStringLiteral("--files-from needs a file name ('-' for standard "
                                           "input)"));
    }
    result.NullSeparated = Parser.isSet(null);
    if (result.NullSeparated && result.FilesFrom.isEmpty())
        return failWith(QStringLiteral("-0 only works with --files-from"));

    if (Parser.isSet(shard)) {
        static const QRegularExpression pattern(QStringLiteral("^([0-9]+)/([0-9]+)$"));
        const QString text = Parser.value(shard);
        const QRegularExpressionMatch match = pattern.match(text);
        const std::optional<int> index =
            match.hasMatch() ? wholeNumber(match.captured(1)) : std::nullopt;
        const std::optional<int> count =
            match.hasMatch() ? wholeNumber(match.captured(2)) : std::nullopt;
        if (!index || !count || *count < 1 || *index < 1 || *index > *count)
            return failWith(
                QStringLiteral("--shard must be I/N with 1 <= I <= N, not %1").arg(quoted(text)));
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
        if (MetadataPolicyText(MetadataPolicyFromText(policy)) != policy)
            return failWith(QStringLiteral("--metadata must be keep, no-location or strip, not %1")
                                .arg(quoted(Parser.value(metadata))));
        result.Settings.Metadata = policy;
    }
    if (Parser.isSet(maxSize)) {
        const std::optional<qint64> bytes = byteSize(Parser.value(maxSize));
        if (!bytes)
            return failWith(
                QStringLiteral("--max-size must be a number of bytes above 0, with K or "
                               "M for KiB or MiB, not %1")
                    .arg(quoted(Parser.value(maxSize))));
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
    result.DryRun = Parser.isSet(dryRun);
    result.ListPresets = Parser.isSet(listPresets);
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
        return CliParseResult::Ok;
    }
    if (result.Paths.isEmpty() && result.FilesFrom.isEmpty())
        return failWith(QStringLiteral("no paths given (see --help)"));

    *Options = result;
    return CliParseResult::Ok;
}
