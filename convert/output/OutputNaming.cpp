/*
 * Works out where an output goes and what it is called, as text put together from the options, the
 * source's path and the walked root. OutputStem and KeptTreeFolder choose the folder, and
 * OutputCandidate numbers the names. MakeOutputName joins them by way of TemplatedStem, which
 * itself calls back into OutputStem; it looks at the disk for a free name but creates nothing.
 */
#include "convert/output/OutputNaming.h"

#include "convert/formats/TargetFormat.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/NameTemplate.h"
#include "convert/output/PathText.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

QString OutputStem(const ConversionSettings &Settings, const QString &FileName, const QString &Root)
{
    QString folder = folderPart(FileName);
    if (!Settings.SavePath.isEmpty()) {
        folder = Settings.SavePath;
        if (!folder.endsWith(QLatin1Char('/')))
            folder.append(QLatin1Char('/'));
        if (Settings.KeepTree)
            folder += KeptTreeFolder(FileName, Root);
    }
    return folder + changeExtension(fileNamePart(FileName), QString());
}

QString OutputExtension(const QString &TargetFormat)
{
    const struct TargetFormat *row = FindTargetFormat(TargetFormat);
    return row ? QLatin1String(row->extension) : asciiLower(TargetFormat);
}

QString OutputCandidate(const QString &Stem, const QString &Ext, qint64 Counter)
{
    if (Counter == 0)
        return Stem + QLatin1Char('.') + Ext;
    return QStringLiteral("%1 (%2).%3").arg(Stem).arg(Counter).arg(Ext);
}

QString MakeOutputName(const ConversionSettings &Settings, const QString &FileName,
                       const QString &Root, const QString &TargetFormat)
{
    // A job made just to carry the options: its page, list place and size stay at their defaults.
    ConversionJob job;
    job.settings = Settings;
    job.root = Root;
    const QString stem = TemplatedStem(job, FileName, TargetFormat);
    if (stem.isEmpty())
        return {};
    const QString ext = OutputExtension(TargetFormat);
    QString candidate = OutputCandidate(stem, ext, 0);
    for (qint64 counter = 1; QFileInfo::exists(candidate); ++counter)
        candidate = OutputCandidate(stem, ext, counter);
    return candidate;
}

QString KeptTreeFolder(const QString &FileName, const QString &Root)
{
    if (Root.isEmpty())
        return {};
    QString root = Root;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    // The closing slash makes the match end at a folder's name, so the root "/pics" does not take
    // in "/pics2/a.png". A root of "/" already has it.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!FileName.startsWith(prefix))
        return {};
    // Only the names of real subfolders: nothing may lead out of the output folder.
    QString kept;
    // "2023/05/a.png" leaves "2023/05/", whose split ends in an empty part; that one is skipped
    // below, as are doubled slashes.
    const QStringList parts = folderPart(FileName.mid(prefix.size())).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return {};
        if (!part.isEmpty() && part != QLatin1String("."))
            kept += part + QLatin1Char('/');
    }
    // The given folder's own name, also when it was given as "." or with "..".
    const QString name = QFileInfo(QDir::cleanPath(QFileInfo(root).absoluteFilePath())).fileName();
    // The root "/" has no name of its own, so just the subfolders are kept.
    return name.isEmpty() ? kept : name + QLatin1Char('/') + kept;
}

// NameFieldsFor looks for this same "-001" at the end of the stem, so change the format in both
// places.
QString DocumentPageName(const QString &FileName, qint64 Page)
{
    return folderPart(FileName) + changeExtension(fileNamePart(FileName), QString()) +
           QStringLiteral("-%1.bmp").arg(Page, 3, 10, QLatin1Char('0'));
}
