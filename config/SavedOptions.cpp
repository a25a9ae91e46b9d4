#include "config/SavedOptions.h"

#include "config/Config.h"
#include "convert/output/Contract.h"
#include "convert/output/ConversionSettings.h"
#include "convert/output/NameTemplate.h"
#include "convert/system/SpecialFolders.h"

#include <algorithm>

QString SavedOptionsStore()
{
    return QStringLiteral("Vantorel\\Pictrail");
}

QString DefaultSavePath()
{
    return GetSpecialFolder(CSIDL_DESKTOP) + QStringLiteral("/Pictrail");
}

SavedOptions ReadSavedOptions()
{
    using namespace SavedLimit;
    TConfig config(SavedOptionsStore());
    SavedOptions saved;
    saved.Format = config.ReadString(SavedKey::Format, QStringLiteral("JPG"));
    saved.Quality =
        std::clamp(config.ReadInteger(SavedKey::Quality, DefaultQuality), MinQuality, MaxQuality);
    saved.ResizeMode = config.ReadInteger(SavedKey::Resize, 0);
    if (saved.ResizeMode == 1)
        saved.ResizeValue = config.ReadInteger(SavedKey::ResizeWidth, DefaultWidth);
    else if (saved.ResizeMode == 2)
        saved.ResizeValue = config.ReadInteger(SavedKey::ResizeHeight, DefaultHeight);
    else
        saved.ResizeMode = 0;
    saved.ToFolder = config.ReadInteger(SavedKey::Save, -1) == SaveToChosenFolder;
    saved.Folder = config.ReadString(SavedKey::SavePath, DefaultSavePath());
    const int jobs = config.ReadInteger(SavedKey::Jobs, 0);
    saved.Jobs = jobs > 0 ? std::min(jobs, MaxJobs) : 0;
    // The window stores 0 or 1; any other number is taken as on, as the check box reads it.
    saved.KeepTree = config.ReadInteger(SavedKey::KeepTree, 0) != 0;
    saved.Engine =
        config.ReadString(SavedKey::Engine, EngineTools) == EngineFast ? EngineFast : EngineTools;
    saved.Metadata = MetadataPolicyText(
        MetadataPolicyFromText(config.ReadString(SavedKey::Metadata, QStringLiteral("keep"))));
    saved.KeepDates = config.ReadInteger(SavedKey::KeepDates, 0) != 0;
    saved.Strict = config.ReadInteger(SavedKey::Strict, 0) != 0;
    const int maxKb = config.ReadInteger(SavedKey::MaxKb, 0);
    saved.MaxKb = maxKb > 0 && maxKb <= SavedLimit::MaxKb ? maxKb : 0;
    saved.RawSource = config.ReadString(SavedKey::RawSource, QStringLiteral("develop")) ==
                              QLatin1String("preview")
                          ? QStringLiteral("preview")
                          : QStringLiteral("develop");
    const QString name = config.ReadString(SavedKey::Name, saved.NameTemplate);
    if (NameTemplateProblem(name).isEmpty())
        saved.NameTemplate = name;
    return saved;
}
