#pragma once

// Folders nested deeper than a path can name (PATH_MAX), made and removed from folder handles:
// neither QDir nor a plain open() reaches into them.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Makes folders of 200-byte names below Base until the path of Name inside the last one is at
// least MinBytes long, then writes Data into Name there. The file's path, or empty on a failure.
inline QString makeDeepFile(const QString &Base, int MinBytes, const QByteArray &Name,
                            const QByteArray &Data)
{
    const QByteArray level(200, 'd');
    QByteArray path = QFile::encodeName(Base);
    int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0 && path.size() + 1 + Name.size() < MinBytes) {
        const int next = ::mkdirat(fd, level.constData(), 0700) == 0
                             ? ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        ::close(fd);
        fd = next;
        path += '/' + level;
    }
    if (fd < 0)
        return {};
    const int file = ::openat(fd, Name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written =
        file >= 0 && ::write(file, Data.constData(), size_t(Data.size())) == Data.size();
    if (file >= 0)
        ::close(file);
    ::close(fd);
    return written ? QFile::decodeName(path + '/' + Name) : QString();
}

// Removes everything in the open folder Fd, however deep.
inline void removeDeepContents(int Fd)
{
    const int listFd = ::dup(Fd);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir)
        return;
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    for (const QByteArray &name : names) {
        const int child =
            ::openat(Fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
            removeDeepContents(child);
            ::close(child);
            ::unlinkat(Fd, name.constData(), AT_REMOVEDIR);
        } else {
            ::unlinkat(Fd, name.constData(), 0);
        }
    }
}

// Empties Folder from its handle, so a QTemporaryDir can remove what is left.
inline void removeDeepContents(const QString &Folder)
{
    const int fd = ::open(QFile::encodeName(Folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    removeDeepContents(fd);
    ::close(fd);
}
