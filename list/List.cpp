#include "list/List.h"

#include "list/Detect.h"
#include "list/FileListModel.h"
#include "list/NativeName.h"

#include <QDirIterator>
#include <QFileInfo>

#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

// The folder's entries, links to folders included, in the order the file system lists them, by
// their exact bytes: a name that is not UTF-8 keeps them (see NativeName.h) instead of turning
// into a name that no file has.
QStringList folderEntries(const QString &Folder)
{
    QStringList names;
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(EncodeNativePath(Folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(DecodeNativePath(name));
    }
    ::closedir(dir);
#else
    QDirIterator entries(Folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        names.append(entries.fileName());
    }
#endif
    return names;
}

// Whether Path is a folder or a link to one.
bool isFolder(const QString &Path)
{
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    return ::stat(EncodeNativePath(Path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
#else
    return QFileInfo(Path).isDir();
#endif
}

// The file's size in bytes, by its exact name; -1 when it cannot be had.
qint64 fileBytes(const QString &Path)
{
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    if (::stat(EncodeNativePath(Path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
#else
    const QFileInfo file(Path);
    return file.isFile() ? file.size() : -1;
#endif
}

// The real location of a folder; empty when it cannot be had.
QString realLocation(const QString &Folder)
{
#ifdef Q_OS_UNIX
    char real[PATH_MAX];
    if (!::realpath(EncodeNativePath(Folder).constData(), real))
        return {};
    return DecodeNativePath(QByteArray(real));
#else
    return QFileInfo(Folder).canonicalFilePath();
#endif
}

// Ancestors holds the real locations of the folders on the current walk path.
void walk(const QString &Path, const QString &Given, QStringList &Ancestors,
          const std::function<void(const QString &, const QString &)> &Visit)
{
    if (!isFolder(Path)) {
        Visit(Path, Given);
        return;
    }

    const QString real = realLocation(Path);
    if (real.isEmpty() || Ancestors.contains(real))
        return;

    const QString folder = Path.endsWith(QLatin1Char('/')) ? Path : Path + QLatin1Char('/');
    Ancestors.append(real);
    for (const QString &name : folderEntries(folder))
        walk(folder + name, Given, Ancestors, Visit);
    Ancestors.removeLast();
}

} // namespace

void WalkPath(const QString &Path,
              const std::function<void(const QString &File, const QString &Folder)> &Visit)
{
    // An empty path would otherwise turn into "/" and walk the whole file system.
    if (Path.isEmpty() || !Visit)
        return;
    QStringList ancestors;
    const QString given = isFolder(Path) ? Path : QString();
    walk(Path, given, ancestors, Visit);
}

void AddPath(FileListModel *List, const QString &Path)
{
    if (!List)
        return;
    WalkPath(Path, [List](const QString &File, const QString &Folder) {
        AddListEntry(List, File, Folder);
    });
}

void AddListEntry(FileListModel *List, const QString &Path, const QString &Root)
{
    // The duplicate check comes first, so offering a folder again opens none of its listed files.
    if (!List || List->contains(Path))
        return;
    // A name no tool can open is still listed, without a type, so it fails with its reason
    // rather than vanishing from the count.
    const bool invalidName = HasInvalidNameBytes(Path);
    const QString type = invalidName ? QString() : DetectImageType(Path, List->typeProbe());
    if (type.isEmpty() && !invalidName)
        return;
    auto info = std::make_unique<TFileInfo>();
    info->FileName = Path;
    info->Title = FileTitle(Path);
    info->Format = type;
    info->Root = Root;
    List->append(std::move(info), FileStatus::Ready, fileBytes(Path));
}
