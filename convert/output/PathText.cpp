/*
 * Cuts paths at one point, the last delimiter, so folderPart and fileNamePart put together give
 * the path back unchanged, and converts paths for tools and std::filesystem.
 */
#include "convert/output/PathText.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

qsizetype lastDelimiter(const QString &Path)
{
#ifdef Q_OS_WIN
    return std::max(Path.lastIndexOf(QLatin1Char('/')), Path.lastIndexOf(QLatin1Char('\\')));
#else
    return Path.lastIndexOf(QLatin1Char('/'));
#endif
}

QString fileNamePart(const QString &Path)
{
    // A bare name gives -1 + 1 = 0, so the whole text is kept.
    return Path.mid(lastDelimiter(Path) + 1);
}

QString folderPart(const QString &Path)
{
    return Path.left(lastDelimiter(Path) + 1);
}

QString changeExtension(const QString &FileName, const QString &Ext)
{
    // Searches the whole text, so a dot in a folder's name would count: pass fileNamePart's
    // result.
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    return (dot >= 0 ? FileName.left(dot) : FileName) + Ext;
}

QString asciiLower(QString Text)
{
    for (QChar &c : Text) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return Text;
}

QString absolute(const QString &Path)
{
    return QFileInfo(Path).absoluteFilePath();
}

std::filesystem::path nativePath(const QString &Path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(Path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(Path).toStdString());
#endif
}
