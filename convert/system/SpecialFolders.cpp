/*
 * Looks up user folders through QStandardPaths and the external tools' folder by probing the disk.
 * Nothing is remembered between calls, so a folder created later is found by the next one.
 */
#include "convert/system/SpecialFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

QString GetSpecialFolder(int Csidl)
{
    QString path;
    switch (Csidl) {
    case CSIDL_DESKTOP:
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case CSIDL_FONTS: {
        const QStringList candidates =
            QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
        const auto found = std::find_if(candidates.begin(), candidates.end(),
                                        [](const QString &dir) { return QFileInfo(dir).isDir(); });
        path = found != candidates.end() ? *found : QStringLiteral("/usr/share/fonts");
        break;
    }
    case CSIDL_INTERNET_CACHE:
        path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (!path.isEmpty())
            QDir().mkpath(path);
        break;
    default:
        break;
    }
    // Stops at one character, so the root "/" stays itself rather than becoming empty, the result
    // for an unknown value.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString ToolFolderFor(const QString &ExecutableFolder)
{
    const QString beside = ExecutableFolder + QStringLiteral("/vendor/");
    if (QFileInfo(beside).isDir())
        return beside;
    // An installed program lives in <prefix>/bin and its tool links in <prefix>/lib/pictrail.
    const QString installed =
        QDir::cleanPath(ExecutableFolder + QStringLiteral("/../lib/pictrail/vendor")) +
        QLatin1Char('/');
    // cleanPath resolves the ".." as text and drops a trailing '/', hence the one added back:
    // /usr/bin gives /usr/lib/pictrail/vendor/.
    if (QFileInfo(installed).isDir())
        return installed;
    // Neither folder exists here, so a non-empty result does not prove that the folder is there.
    return beside;
}

QString DefaultToolFolder()
{
    return ToolFolderFor(QCoreApplication::applicationDirPath());
}
