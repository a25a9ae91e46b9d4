#include "list/List.h"

#include "list/Detect.h"
#include "list/FileListModel.h"
#include "list/NativeName.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX

// The walk works from open folder handles, never from the whole path: a folder nested so deep
// that its path passes PATH_MAX is still listed, so every file below a given folder is offered,
// however long its path has grown (it then fails with its reason; see IsPathTooLong).
struct FolderId
{
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId &Other) const
    {
        return device == Other.device && inode == Other.inode;
    }
};

// The entries of the open folder Fd, links to folders included, by their exact bytes: a name that
// is not UTF-8 keeps them (see NativeName.h) instead of turning into a name that no file has.
// They come sorted by those bytes, not in the order the file system keeps them: which of two
// sources gets the plain output name ("a.webp" from a.jpg, "a (1).webp" from a.png) is then the
// same on every file system and every run. Fd stays open.
QList<QByteArray> folderEntries(int Fd, int *Error)
{
    QList<QByteArray> names;
    const int listFd = ::dup(Fd);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    *Error = dir ? 0 : errno;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

QString errorText(int Error)
{
    return QString::fromLocal8Bit(::strerror(Error));
}

// Walks the open folder Fd, named Folder (with a trailing '/'). Ancestors holds the folders on
// the current walk path, this one included, so a link back into one of them is not entered.
void walkFolder(int Fd, const QString &Folder, const QString &Given, QList<FolderId> &Ancestors,
                const WalkVisit &Visit, const WalkUnlisted &Unlisted)
{
    int error = 0;
    const QList<QByteArray> names = folderEntries(Fd, &error);
    if (error != 0) {
        if (Unlisted)
            Unlisted(Folder, errorText(error));
        return;
    }
    for (const QByteArray &name : names) {
        const QString path = Folder + DecodeNativePath(name);
        struct stat st
        {
        };
        // Links are followed, as they are for the folder given itself.
        if (::fstatat(Fd, name.constData(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) {
            Visit(path, Given);
            continue;
        }
        if (Ancestors.contains(FolderId{st.st_dev, st.st_ino}))
            continue;
        // A handle a level: a tree deeper than the open-file limit ends in folders told as
        // unlisted ("Too many open files"), never in files left out without a word.
        const int child = ::openat(Fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (child < 0) {
            const int error = errno;
            if (Unlisted)
                Unlisted(path + QLatin1Char('/'), errorText(error));
            continue;
        }
        Ancestors.append(FolderId{st.st_dev, st.st_ino});
        walkFolder(child, path + QLatin1Char('/'), Given, Ancestors, Visit, Unlisted);
        Ancestors.removeLast();
        ::close(child);
    }
}

void walk(const QString &Path, const WalkVisit &Visit, const WalkUnlisted &Unlisted)
{
    const QByteArray native = EncodeNativePath(Path);
    struct stat st
    {
    };
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Visit(Path, QString());
        return;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    const QString folder = Path.endsWith(QLatin1Char('/')) ? Path : Path + QLatin1Char('/');
    if (fd < 0) {
        if (Unlisted)
            Unlisted(folder, errorText(error));
        return;
    }
    QList<FolderId> ancestors{FolderId{st.st_dev, st.st_ino}};
    walkFolder(fd, folder, Path, ancestors, Visit, Unlisted);
    ::close(fd);
}

#else

QStringList folderEntries(const QString &Folder)
{
    QStringList names;
    QDirIterator entries(Folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        names.append(entries.fileName());
    }
    // In the byte order of the names, as on Unix.
    std::sort(names.begin(), names.end(),
              [](const QString &A, const QString &B) { return A.toUtf8() < B.toUtf8(); });
    return names;
}

// Ancestors holds the real locations of the folders on the current walk path.
void walkEntry(const QString &Path, const QString &Given, QStringList &Ancestors,
               const WalkVisit &Visit)
{
    if (!QFileInfo(Path).isDir()) {
        Visit(Path, Given);
        return;
    }
    const QString real = QFileInfo(Path).canonicalFilePath();
    if (real.isEmpty() || Ancestors.contains(real))
        return;
    const QString folder = Path.endsWith(QLatin1Char('/')) ? Path : Path + QLatin1Char('/');
    Ancestors.append(real);
    for (const QString &name : folderEntries(folder))
        walkEntry(folder + name, Given, Ancestors, Visit);
    Ancestors.removeLast();
}

void walk(const QString &Path, const WalkVisit &Visit, const WalkUnlisted &)
{
    QStringList ancestors;
    walkEntry(Path, QFileInfo(Path).isDir() ? Path : QString(), ancestors, Visit);
}

#endif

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

} // namespace

void WalkPath(const QString &Path, const WalkVisit &Visit, const WalkUnlisted &Unlisted)
{
    // An empty path would otherwise turn into "/" and walk the whole file system.
    if (Path.isEmpty() || !Visit)
        return;
    walk(Path, Visit, Unlisted);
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
    // A name or a path no tool can open is still listed, without a type, so it fails with its
    // reason rather than vanishing from the count.
    const bool unopenable = HasInvalidNameBytes(Path) || IsPathTooLong(Path);
    const QString type = unopenable ? QString() : DetectImageType(Path, List->typeProbe());
    if (type.isEmpty() && !unopenable)
        return;
    auto info = std::make_unique<TFileInfo>();
    info->FileName = Path;
    info->Title = FileTitle(Path);
    info->Format = type;
    info->Root = Root;
    List->append(std::move(info), FileStatus::Ready, fileBytes(Path));
}
