/*
 * Keeps named option sets as groups of keys in the settings store and copies one into the window's
 * own options on request. PresetNames lists the groups whose names pass PresetNameProblem, and
 * FindPreset matches a name against that list without regard to case, so reading, saving, deleting
 * and renaming agree on which group is meant. Reading replaces unusable values with defaults
 * rather than failing. Nothing is cached between calls, and SavePreset and DeletePreset sync the
 * store before they report success.
 */
#include "config/Presets.h"

#include "config/Config.h"
#include "config/SavedOptions.h"
#include "convert/formats/TargetFormat.h"
#include "convert/output/Contract.h"
#include "convert/output/NameTemplate.h"
#include "convert/output/Shape.h"
#include "convert/output/Variant.h"

#include <QSettings>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

constexpr qsizetype MaxNameLength = 64;

// The options' store, as TConfig opens "Vantorel\Pictrail".
std::unique_ptr<QSettings> openStore()
{
    return std::make_unique<QSettings>(QStringLiteral("Vantorel"), QStringLiteral("Pictrail"));
}

QString groupOf(const QString &Name)
{
    return QStringLiteral("presets/") + Name;
}

// Goes through text, so a registry number and an INI numeral read alike. A value out of bounds is
// replaced by Default, not clamped: a stored 3 where 0 to 2 is allowed and Default is 0 gives 0,
// not 2. A missing key gives an empty text, which fails to parse and so also gives Default.
int readInt(QSettings &Store, const char *Key, int Default, int Min, int Max)
{
    bool ok = false;
    const int value = Store.value(QLatin1String(Key)).toString().toInt(&ok);
    return ok && value >= Min && value <= Max ? value : Default;
}

// The bounds span the whole int range, so a nonzero numeral of either sign means true. A missing
// key, or a word such as "true", reads as false.
bool readFlag(QSettings &Store, const char *Key)
{
    return readInt(Store, Key, 0, std::numeric_limits<int>::min(),
                   std::numeric_limits<int>::max()) != 0;
}

// Only a missing key gives Default; an empty text that was stored is returned as it is.
QString readText(QSettings &Store, const char *Key, const QString &Default)
{
    const QVariant value = Store.value(QLatin1String(Key));
    return value.isValid() ? value.toString() : Default;
}

} // namespace

QStringList PresetNames()
{
    auto store = openStore();
    store->beginGroup(QStringLiteral("presets"));
    QStringList names = store->childGroups();
    // Groups that SavePreset would have refused, for instance ones added to the store by hand, are
    // dropped here, which hides them from FindPreset and so from reading and deleting too.
    names.erase(
        std::remove_if(names.begin(), names.end(),
                       [](const QString &Name) { return !PresetNameProblem(Name).isEmpty(); }),
        names.end());
    std::sort(names.begin(), names.end(), [](const QString &A, const QString &B) {
        return A.compare(B, Qt::CaseInsensitive) < 0;
    });
    return names;
}

QString PresetNameProblem(const QString &Name)
{
    if (Name.trimmed().isEmpty())
        return QStringLiteral("a preset needs a name");
    if (Name.trimmed() != Name)
        return QStringLiteral("a preset's name may not start or end with a space");
    // Counted in UTF-16 units: 64 pass, 65 do not, and a character outside the basic plane uses up
    // two.
    if (Name.size() > MaxNameLength)
        return QStringLiteral("a preset's name may be at most %1 characters").arg(MaxNameLength);
    if (IsTargetFormat(Name))
        return QStringLiteral("%1 is a format's name; a preset needs another").arg(Name);
    for (const QChar c : Name) {
        // QSettings takes '/' as its group separator: "a/b" would become a group "b" inside "a",
        // and childGroups would list only "a".
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return QStringLiteral("a preset's name may not hold '/', '\\' or control characters");
    }
    // The store's own words for its groups and keys would not read back as the name.
    if (Name.startsWith(QLatin1Char('.')) || Name.contains(QLatin1Char('%')) ||
        Name.contains(QLatin1Char('[')) || Name.contains(QLatin1Char(']')) ||
        Name.contains(QLatin1Char('=')))
        return QStringLiteral("a preset's name may not start with '.' nor hold %, [, ] or =");
    return {};
}

// Returns the spelling in the store, which the callers need to address the group. An empty result
// can only mean "none", since PresetNames never lists an empty name.
QString FindPreset(const QString &Name)
{
    for (const QString &stored : PresetNames()) {
        if (stored.compare(Name, Qt::CaseInsensitive) == 0)
            return stored;
    }
    return {};
}

bool ReadPreset(const QString &Name, Preset *Out)
{
    // *Out is assigned only at the very end, so a caller's preset is untouched when the name is
    // not found.
    const QString stored = FindPreset(Name);
    if (stored.isEmpty())
        return false;
    auto store = openStore();
    store->beginGroup(groupOf(stored));
    using namespace SavedLimit;
    Preset preset;
    ConversionSettings &s = preset.Settings;
    const ConversionSettings defaults;
    const QString format = readText(*store, "format", defaults.SaveFormat).toUpper();
    s.SaveFormat = IsTargetFormat(format) ? format : defaults.SaveFormat;
    s.Quality = readInt(*store, "quality", DefaultQuality, MinQuality, MaxQuality);
    s.ResizeMode = readInt(*store, "resize", 0, 0, ResizeModes::Last);
    s.ResizeValue = readInt(*store, "resize_value", defaults.ResizeValue, 1, ResizeModes::MaxSide);
    s.ResizeBoxWidth = readInt(*store, "resize_box_w", 0, 0, ResizeModes::MaxSide);
    s.ResizeBoxHeight = readInt(*store, "resize_box_h", 0, 0, ResizeModes::MaxSide);
    s.NoEnlarge = readFlag(*store, "no_enlarge");
    // Each size value has passed its own bounds by now; this judges them together. On a problem
    // only the mode falls back, and the numbers stay as read.
    if (!ResizeOptionsProblem(s).isEmpty())
        s.ResizeMode = ResizeModes::Original;
    s.SavePath = readText(*store, "savepath", {});
    s.KeepTree = readFlag(*store, "keep_tree");
    s.Engine = readText(*store, "engine", EngineTools) == EngineFast ? EngineFast : EngineTools;
    s.Metadata = MetadataPolicyText(MetadataPolicyFromText(readText(*store, "metadata", {})));
    s.KeepDates = readFlag(*store, "keep_dates");
    s.Strict = readFlag(*store, "strict");
    // Widened to 64 bits before multiplying: 2097152 KB times 1024 is 2147483648, one more than a
    // 32-bit int can hold.
    s.MaxBytes = qint64(readInt(*store, "max_kb", 0, 0, SavedLimit::MaxKb)) * 1024;
    s.RawSource = readText(*store, "raw_source", {}) == QLatin1String("preview")
                      ? QStringLiteral("preview")
                      : QStringLiteral("develop");
    s.Background = BackgroundFromText(readText(*store, "background", defaults.Background))
                       .value_or(defaults.Background);
    s.Flatten = readFlag(*store, "flatten");
    const int rotate = readInt(*store, "rotate", 0, 0, 270);
    // The bounds alone would let 45 through. Only 0, 90, 180 and 270 survive; 45 fails the
    // remainder test, and 360 was already turned into 0 by readInt.
    s.Rotate = rotate % 90 == 0 ? rotate : 0;
    s.Mirror = MirrorMode(readInt(*store, "mirror", 0, 0, 2));
    s.Dpi = readInt(*store, "dpi", 0, 0, SavedLimit::MaxDpi);
    s.SkipLarger = readFlag(*store, "skip_larger");
    const QString name = readText(*store, "name", defaults.NameTemplate);
    s.NameTemplate = NameTemplateProblem(name).isEmpty() ? name : defaults.NameTemplate;
    // A variant that no longer reads (edited by hand) is left out, as a bad value reads as the
    // default.
    for (const QString &text : store->value(QStringLiteral("variants")).toStringList()) {
        // A single variant may come back from an INI store as plain text; toStringList makes that
        // a list of one, so it is parsed like the others.
        if (const std::optional<OutputVariant> variant = ParseVariant(text, nullptr))
            s.Variants << *variant;
    }
    preset.Jobs = readInt(*store, "jobs", 0, 0, MaxJobs);
    *Out = preset;
    return true;
}

bool SavePreset(const QString &Name, const Preset &Preset, QString *Error)
{
    const auto fail = [Error](const QString &Text) {
        if (Error)
            *Error = Text;
        return false;
    };
    // Checked before the store is touched, so a refused name leaves an existing preset as it was.
    if (const QString problem = PresetNameProblem(Name); !problem.isEmpty())
        return fail(problem);
    // One name in any letter case: saving "Web" over "web" replaces it.
    const QString old = FindPreset(Name);
    auto store = openStore();
    // The whole group goes, not just the keys written below. Otherwise a replaced preset's
    // "variants" would survive when the new one has none, and the old spelling would remain beside
    // the new.
    if (!old.isEmpty())
        store->remove(groupOf(old));
    store->beginGroup(groupOf(Name));
    const ConversionSettings &s = Preset.Settings;
    const auto put = [&store](const char *Key, const QVariant &Value) {
        store->setValue(QLatin1String(Key), Value);
    };
    put("format", s.SaveFormat);
    put("quality", s.Quality);
    put("resize", s.ResizeMode);
    put("resize_value", s.ResizeValue);
    put("resize_box_w", s.ResizeBoxWidth);
    put("resize_box_h", s.ResizeBoxHeight);
    // Flags are written as 1 or 0 because readFlag parses a numeral; a bool kept as the text
    // "true" would read back as false.
    put("no_enlarge", int(s.NoEnlarge));
    put("savepath", s.SavePath);
    put("keep_tree", int(s.KeepTree));
    put("engine", s.Engine);
    put("metadata", s.Metadata);
    put("keep_dates", int(s.KeepDates));
    put("strict", int(s.Strict));
    // The cap is applied in 64 bits, before the conversion to int, so a huge limit becomes MaxKb
    // instead of wrapping.
    put("max_kb", int(std::min<qint64>(s.MaxBytes / 1024, SavedLimit::MaxKb)));
    put("raw_source", s.RawSource);
    put("background", s.Background);
    put("flatten", int(s.Flatten));
    put("rotate", s.Rotate);
    put("mirror", int(s.Mirror));
    put("dpi", s.Dpi);
    put("skip_larger", int(s.SkipLarger));
    put("name", s.NameTemplate);
    QStringList variants;
    for (const OutputVariant &variant : s.Variants)
        variants << VariantText(variant);
    if (!variants.isEmpty())
        put("variants", variants);
    put("jobs", Preset.Jobs);
    store->endGroup();
    // setValue only queues the change. Without this sync, status could not yet tell of a failed
    // write.
    store->sync();
    if (store->status() != QSettings::NoError)
        return fail(QStringLiteral("cannot write the settings store %1").arg(store->fileName()));
    return true;
}

// False both when no preset has the name and when the store could not be written.
bool DeletePreset(const QString &Name)
{
    const QString stored = FindPreset(Name);
    if (stored.isEmpty())
        return false;
    auto store = openStore();
    store->remove(groupOf(stored));
    store->sync();
    return store->status() == QSettings::NoError;
}

bool RenamePreset(const QString &From, const QString &To, QString *Error)
{
    Preset preset;
    if (!ReadPreset(From, &preset)) {
        if (Error)
            *Error = QStringLiteral("no preset is called %1").arg(From);
        return false;
    }
    const QString taken = FindPreset(To);
    // A preset may be renamed to another letter case of its own name: for "web" to "Web", the
    // preset found is the one being renamed, so it does not count as taken.
    if (!taken.isEmpty() && taken.compare(From, Qt::CaseInsensitive) != 0) {
        if (Error)
            *Error = QStringLiteral("a preset is already called %1").arg(taken);
        return false;
    }
    const QString old = FindPreset(From);
    // The copy is saved before the old preset is deleted, so a refused new name leaves the old one
    // in place.
    if (!SavePreset(To, preset, Error))
        return false;
    // For "web" to "Web", SavePreset has already replaced the old group. DeletePreset ignores
    // case, so calling it here would find "Web" and delete what was just saved.
    if (old != To && old.compare(To, Qt::CaseInsensitive) != 0)
        DeletePreset(old);
    return true;
}

namespace {

// The size modes' own keys and the rest of the shape, as the window stores them.
void StoreShapeAsOptions(const ConversionSettings &s, TConfig &config)
{
    // Only the key of the mode in use is written, so sizes remembered for other modes stay in the
    // store. Box and Fill share one key. Width and Height are handled by StorePresetAsOptions.
    if (s.ResizeMode == ResizeModes::LongEdge)
        config.WriteInteger(SavedKey::ResizeLong, s.ResizeValue);
    else if (s.ResizeMode == ResizeModes::Percent)
        config.WriteInteger(SavedKey::ResizePercent, s.ResizeValue);
    else if (s.ResizeMode == ResizeModes::Box || s.ResizeMode == ResizeModes::Fill)
        config.WriteString(SavedKey::ResizeBox,
                           BoxText(QSize(s.ResizeBoxWidth, s.ResizeBoxHeight)));
    config.WriteInteger(SavedKey::NoEnlarge, s.NoEnlarge ? 1 : 0);
    config.WriteString(SavedKey::Background, s.Background);
    config.WriteInteger(SavedKey::Flatten, s.Flatten ? 1 : 0);
    config.WriteInteger(SavedKey::Rotate, s.Rotate);
    config.WriteString(SavedKey::Mirror, MirrorModeText(s.Mirror));
    config.WriteInteger(SavedKey::Dpi, s.Dpi);
    config.WriteInteger(SavedKey::SkipLarger, s.SkipLarger ? 1 : 0);
}

} // namespace

void StorePresetAsOptions(const Preset &Preset)
{
    const ConversionSettings &s = Preset.Settings;
    TConfig config(SavedOptionsStore());
    config.WriteString(SavedKey::Format, s.SaveFormat);
    config.WriteInteger(SavedKey::Quality, s.Quality);
    config.WriteInteger(SavedKey::Resize, s.ResizeMode);
    if (s.ResizeMode == ResizeModes::Width)
        config.WriteInteger(SavedKey::ResizeWidth, s.ResizeValue);
    else if (s.ResizeMode == ResizeModes::Height)
        config.WriteInteger(SavedKey::ResizeHeight, s.ResizeValue);
    // The choice follows from the path alone. With an empty path the stored folder is left as it
    // was, and only the choice changes.
    config.WriteInteger(SavedKey::Save, s.SavePath.isEmpty() ? SavedLimit::SaveBesideSource
                                                             : SavedLimit::SaveToChosenFolder);
    if (!s.SavePath.isEmpty()) {
        QString folder = s.SavePath;
        // Trailing slashes are cut, "/a/b//" becoming "/a/b", but the last remaining character is
        // kept so that the root "/" does not turn into an empty path.
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        config.WriteString(SavedKey::SavePath, folder);
    }
    // 0 stays "one per core": no number is stored for it.
    if (Preset.Jobs > 0)
        config.WriteInteger(SavedKey::Jobs, Preset.Jobs);
    config.WriteString(SavedKey::Engine, s.Engine);
    config.WriteInteger(SavedKey::KeepTree, s.KeepTree ? 1 : 0);
    config.WriteString(SavedKey::Metadata, s.Metadata);
    config.WriteInteger(SavedKey::KeepDates, s.KeepDates ? 1 : 0);
    config.WriteInteger(SavedKey::Strict, s.Strict ? 1 : 0);
    config.WriteInteger(SavedKey::MaxKb,
                        int(std::min<qint64>(s.MaxBytes / 1024, SavedLimit::MaxKb)));
    config.WriteString(SavedKey::RawSource, s.RawSource);
    config.WriteString(SavedKey::Name, s.NameTemplate);
    // A preset without variants gives one output per file, whatever the window had before.
    QStringList variants;
    for (const OutputVariant &variant : s.Variants)
        variants << VariantText(variant);
    config.WriteStringList(SavedKey::Variants, variants);
    // Shares the config opened above, so the shape goes into the same batch of writes as the rest.
    StoreShapeAsOptions(s, config);
}

// Preset names may hold spaces inside, so only the first space of a line separates the kind from
// the name.
QStringList FileManagerActions()
{
    QStringList lines;
    for (const QString &format : TargetFormats())
        lines << QStringLiteral("format ") + format;
    for (const QString &name : PresetNames())
        lines << QStringLiteral("preset ") + name;
    return lines;
}
