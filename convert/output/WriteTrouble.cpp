/*
 * Turns a failed write into a cause the user can act on, by asking the folders involved.
 * WithWriteTrouble reads the state of each non-empty folder through ReadFolderState, and
 * WriteTroubleFor words the first cause that state shows. Only when no folder shows one does the
 * failure's own text count, matched against the system's message for a full disk. States are read
 * after the failure, so they tell how the disk stands now, not at the moment of the write.
 */
#include "convert/output/WriteTrouble.h"

#include "list/SizeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace {

// The system's own words, as tools print them (strerror), in this program's locale.
QString systemWords(int Error)
{
    return QString::fromLocal8Bit(::strerror(Error));
}

QString folderText(QString Folder)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

QString sizeText(qint64 Bytes)
{
    return SizeText(std::max<qint64>(Bytes, 0), QLocale::c());
}

} // namespace

FolderState ReadFolderState(const QString &Folder)
{
    FolderState state;
    QString folder = QDir::cleanPath(QDir(Folder).absolutePath());
    // The root is its own parent, so the climb ends there, with Known still false. When only /out
    // exists, /out/a/b is answered with the state of /out.
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).path();
        if (up == folder)
            return state;
        folder = up;
    }
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(folder);
    struct statvfs fs
    {
    };
    if (::statvfs(native.constData(), &fs) != 0)
        return state;
    state.Known = true;
    state.ReadOnly = (fs.f_flag & ST_RDONLY) != 0;
    // Only EACCES counts as a missing permission: access failing for another reason, such as EROFS
    // on a read-only mount, leaves Writable true. errno is looked at only once access has failed.
    state.Writable = ::access(native.constData(), W_OK | X_OK) == 0 || errno != EACCES;
    // f_bavail counts blocks of f_frsize bytes open to ordinary users: 3 blocks of 4096 give
    // 12288.
    state.FreeBytes = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    // Some file systems (btrfs, many network ones) count no inodes: 0 files of 0.
    state.FreeInodes = fs.f_files == 0 ? -1 : qint64(fs.f_favail);
#else
    state.Known = true;
    state.Writable = QFileInfo(folder).isWritable();
    state.FreeBytes = std::numeric_limits<qint64>::max();
    state.FreeInodes = -1;
#endif
    return state;
}

QString WriteTroubleFor(const QString &Folder, const FolderState &State, qint64 NeededBytes,
                        const QString &Reason)
{
    if (!State.Known)
        return {};
    const QString folder = folderText(Folder);
    if (State.ReadOnly)
        return QStringLiteral("read-only folder %1").arg(folder);
    if (!State.Writable)
        return QStringLiteral("no permission to write in %1").arg(folder);
    constexpr qint64 kNearlyNothing = qint64(1) << 20;
    // With 5 MiB needed, 3 MiB free counts as full; with 0 needed, 12 KB free still does.
    if (State.FreeBytes < std::max(NeededBytes, kNearlyNothing) ||
        (!Reason.isEmpty() && Reason.contains(systemWords(ENOSPC))))
        return QStringLiteral("disk full in %1 (%2 free)").arg(folder, sizeText(State.FreeBytes));
    if (State.FreeInodes == 0)
        return QStringLiteral("no room for more files in %1 (no inodes left)").arg(folder);
    return {};
}

QString WithWriteTrouble(const QString &Reason, const QStringList &Folders, qint64 NeededBytes)
{
    // First from what the folders say; then, when a tool gave the system's word for a full disk
    // without saying where, the folder with the least room is the one it ran out of.
    QList<std::pair<QString, FolderState>> states;
    for (const QString &folder : Folders) {
        if (!folder.isEmpty())
            states.append({folder, ReadFolderState(folder)});
    }
    const auto withCause = [&Reason](const QString &Trouble) {
        return Reason.isEmpty() ? Trouble : Trouble + QStringLiteral(": ") + Reason;
    };
    // Reason is held back in this pass: its words for a full disk would match whatever the folder,
    // and so could blame the first one for another's full disk.
    for (const auto &[folder, state] : std::as_const(states)) {
        if (const QString trouble = WriteTroubleFor(folder, state, NeededBytes, QString());
            !trouble.isEmpty())
            return withCause(trouble);
    }
    const auto fullest = std::min_element(states.cbegin(), states.cend(), [](auto &a, auto &b) {
        return a.second.FreeBytes < b.second.FreeBytes;
    });
    if (fullest != states.cend() && fullest->second.Known && Reason.contains(systemWords(ENOSPC)))
        return withCause(WriteTroubleFor(fullest->first, fullest->second, NeededBytes, Reason));
    return Reason;
}
