#include "convert/system/SourceFile.h"

#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
QString kindOf(mode_t Mode)
{
    if (S_ISFIFO(Mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(Mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(Mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(Mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(Mode))
        return QStringLiteral("a folder");
    return QStringLiteral("no kind of file this program reads");
}

QString notRegular(mode_t Mode)
{
    return QStringLiteral("not a regular file: ") + kindOf(Mode);
}

// A descriptor for reading the regular file at Path, or -1 with *Error set (empty when the name
// cannot be looked at: its readers say why).
int openRegular(const QString &Path, QString *Error)
{
    Error->clear();
    const QByteArray native = QFile::encodeName(Path);
    struct stat info;
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0)
        return -1;
    // Anything else is never opened: opening some devices has effects of its own.
    if (!S_ISREG(info.st_mode)) {
        *Error = notRegular(info.st_mode);
        return -1;
    }
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *Error = notRegular(info.st_mode);
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never wait anyway; a plain descriptor is what readers expect.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
#endif

} // namespace

#ifdef Q_OS_UNIX
QString IrregularSourceReason(const QString &Path)
{
    QString error;
    const int fd = openRegular(Path, &error);
    if (fd >= 0)
        ::close(fd);
    return error;
}

bool OpenSource(QFile &File, const QString &Path, QString *Error)
{
    QString error;
    const int fd = openRegular(Path, &error);
    if (fd < 0 || !File.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            error = File.errorString();
            ::close(fd);
        } else if (error.isEmpty()) {
            error = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (Error)
            *Error = error;
        return false;
    }
    return true;
}
#else
QString IrregularSourceReason(const QString &Path)
{
    const QFileInfo info(Path);
    if (info.exists() && !info.isFile())
        return info.isDir() ? QStringLiteral("not a regular file: a folder")
                            : QStringLiteral("not a regular file");
    return {};
}

bool OpenSource(QFile &File, const QString &Path, QString *Error)
{
    const QString irregular = IrregularSourceReason(Path);
    File.setFileName(Path);
    if (irregular.isEmpty() && File.open(QIODevice::ReadOnly))
        return true;
    if (Error)
        *Error = irregular.isEmpty() ? File.errorString() : irregular;
    return false;
}
#endif

SourceBytes ReadSourceBytes(const QString &Path, qint64 Limit)
{
    SourceBytes result;
    QFile file;
    if (!OpenSource(file, Path, &result.Error))
        return result;
    // One byte past the limit tells a file of exactly Limit bytes from a larger one, whatever
    // size the file claims (a file still growing claims too little).
    // Read in pieces: a buffer of the whole limit would be taken for every small file.
    constexpr qint64 piece = qint64(1) << 16;
    char buffer[piece];
    for (;;) {
        const qint64 got = file.read(buffer, std::min(piece, Limit + 1 - result.Data.size()));
        if (got < 0) {
            result.Error = file.errorString();
            result.Data.clear();
            return result;
        }
        if (got == 0)
            return result;
        result.Data.append(buffer, got);
        if (result.Data.size() > Limit) {
            result.TooLarge = true;
            result.Data.clear();
            return result;
        }
    }
}

QByteArray ReadSourceHead(const QString &Path, qint64 Bytes, qint64 MinimumFileBytes)
{
    QFile file;
    if (!OpenSource(file, Path) || file.size() < MinimumFileBytes)
        return {};
    return file.read(Bytes);
}
