/*
 * Puts a folder name into its slash-ended form, then checks for or creates the folder through that
 * same form.
 */
#include "convert/output/OutputFolder.h"

#include <QDir>

QString OutputFolderPath(const QString &Folder)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

bool MakeOutputFolder(const QString &Folder)
{
    if (Folder.isEmpty())
        return false;
    const QString path = OutputFolderPath(Folder);
    return QDir(path).exists() || QDir().mkpath(path);
}
