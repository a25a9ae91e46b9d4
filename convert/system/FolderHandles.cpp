/*
 * Lists and deletes folder trees through open descriptors, each entry named relative to the folder
 * that holds it. removeFolderAt opens the folder, has removeContents empty it depth first, then
 * removes the folder itself. Removal is best effort: failures are not reported, and what could not
 * be deleted stays.
 */
#include "convert/system/FolderHandles.h"

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FolderHandles {

int openFolderAt(int Parent, const QByteArray &Name)
{
    // O_NOFOLLOW refuses a symbolic link as the last part of Name, so a removal never descends
    // into a link's target.
    return ::openat(Parent, Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

QList<QByteArray> entriesOf(int Folder, bool *Listed)
{
    QList<QByteArray> names;
    // closedir closes the descriptor the stream was made from, so the stream gets a copy and
    // Folder stays open for the caller.
    const int listFd = ::dup(Folder);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    *Listed = dir != nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    // The copy shares its position with Folder: a folder listed before is listed from its start.
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

void removeContents(int Folder, int Depth)
{
    constexpr int maxDepth = 64;
    bool listed = false;
    const QList<QByteArray> names = entriesOf(Folder, &listed);
    if (!listed)
        return;
    for (const QByteArray &name : std::as_const(names)) {
        struct stat st
        {
        };
        if (::fstatat(Folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // At depth 64 a subfolder is no longer opened; the unlinkat after it then removes it
            // only if it is empty.
            const int child = Depth < maxDepth ? openFolderAt(Folder, name) : -1;
            if (child >= 0) {
                removeContents(child, Depth + 1);
                ::close(child);
            }
            ::unlinkat(Folder, name.constData(), AT_REMOVEDIR);
        } else {
            ::unlinkat(Folder, name.constData(), 0);
        }
    }
}

bool holdsOnly(int Folder, const QByteArray &Kept)
{
    bool listed = false;
    const QList<QByteArray> names = entriesOf(Folder, &listed);
    // An empty folder passes too, while one that could not be listed does not.
    return listed && (names.isEmpty() || (names.size() == 1 && names.first() == Kept));
}

void removeFolderAt(int Parent, const QByteArray &Name)
{
    const int folder = openFolderAt(Parent, Name);
    if (folder < 0) {
        // A file or link under this name is deleted itself; a folder that would not open is left
        // alone.
        struct stat st
        {
        };
        if (::fstatat(Parent, Name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(st.st_mode))
            ::unlinkat(Parent, Name.constData(), 0);
        return;
    }
    removeContents(folder);
    ::close(folder);
    ::unlinkat(Parent, Name.constData(), AT_REMOVEDIR);
}

} // namespace FolderHandles

#endif
