#include "convert/system/PrivateFolder.h"

#ifndef Q_OS_UNIX
#include "convert/system/SpecialFolders.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include "convert/system/FolderHandles.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QLatin1String kLockSuffix(".lock");
// The files in the making, one line each: "<kind> <device> <inode> <percent-encoded path>".
const char kOutputsName[] = "outputs";

// The prefixes of the private folders; nothing else in the cache folder is ever removed.
const QRegularExpression &privateName()
{
    static const QRegularExpression name(
        QStringLiteral("^((?:job|pages|names|probe|worker|preview)-[A-Za-z0-9]{6})(?:\\.lock)?$"));
    return name;
}

const QRegularExpression &hiddenName()
{
    static const QRegularExpression name(
        QStringLiteral("^\\..*\\.pictrail-[A-Za-z0-9]{6}(\\.[^./]*)?$"));
    return name;
}

QString randomLetters(int Count)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString text;
    for (int i = 0; i < Count; ++i)
        text.append(QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]));
    return text;
}

// Whether Base lies inside a private folder, whose lock beside it governs everything below: a
// fast-engine worker's cache folder sits in its parent's "worker-" folder, and the parent
// reclaims what the worker noted when the worker dies, or the next start does when both do.
// Nothing else looks into such a folder while its holder lives, so a folder made there needs no
// lock of its own; taking one (written and synced to the disk) cost a small file's conversion a
// sixth of its time.
bool governedByOuterLock(const QString &Base)
{
    QDir folder(Base);
    for (int depth = 0; depth < 8 && !folder.isRoot(); ++depth) {
        const QString name = folder.dirName();
        const QRegularExpressionMatch match = privateName().match(name);
        if (!folder.cdUp())
            return false;
        if (match.hasMatch() && match.captured(1) == name &&
            QFileInfo::exists(folder.filePath(name + kLockSuffix)))
            return true;
    }
    return false;
}

// A lock that only the death of its owner makes stale, never its age: a conversion may well take
// longer than any fixed time.
std::unique_ptr<QLockFile> makeLock(const QString &Folder)
{
    auto lock = std::make_unique<QLockFile>(Folder + kLockSuffix);
    lock->setStaleLockTime(0);
    return lock;
}

#ifdef Q_OS_UNIX

using namespace FolderHandles;

QByteArray nativeName(const QString &Name)
{
    return QFile::encodeName(Name);
}

// Removes one noted file, only while it is what the note says: a plain file of this user, the
// same device and inode (or, noted by name only, a hidden output's name), empty for a claim.
void removeNoted(const QByteArray &Kind, quint64 Device, quint64 Inode, const QString &Path,
                 QStringList *KeptClaims = nullptr)
{
    const QFileInfo info(Path);
    const int folder =
        ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    const QByteArray name = nativeName(info.fileName());
    struct stat st
    {
    };
    const bool claim = Kind == "claim";
    const bool placed = Kind == "placed";
    if (!name.isEmpty() && ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (!claim || st.st_size == 0)) {
        // A placed output is only ever noted with its device and inode.
        const bool stamped = Device != 0 || Inode != 0 || placed;
        const bool same =
            stamped ? quint64(st.st_dev) == Device && quint64(st.st_ino) == Inode
                    : !claim && st.st_nlink == 1 && hiddenName().match(info.fileName()).hasMatch();
        if (same && claim && KeptClaims)
            KeptClaims->append(info.absoluteFilePath());
        else if (same)
            ::unlinkat(folder, name.constData(), 0);
    }
    ::close(folder);
}

void dropNotedOutputs(int Folder, QStringList *KeptClaims);

// dropNotedOutputs for the private folders kept below Folder (those of a worker process, whose
// cache folder is in its parent's private folder), at any depth, never through a link.
void dropNestedNotes(int Folder, QStringList *KeptClaims, int Depth = 0)
{
    constexpr int maxDepth = 8;
    bool listed = false;
    const QList<QByteArray> names = entriesOf(Folder, &listed);
    if (!listed)
        return;
    for (const QByteArray &name : std::as_const(names)) {
        const int child = Depth < maxDepth ? openFolderAt(Folder, name) : -1;
        if (child < 0)
            continue;
        if (privateName().match(QFile::decodeName(name)).hasMatch())
            dropNotedOutputs(child, KeptClaims);
        dropNestedNotes(child, KeptClaims, Depth + 1);
        ::close(child);
    }
}

// Removes what the outputs noted in the private folder Folder left behind.
void dropNotedOutputs(int Folder, QStringList *KeptClaims)
{
    const int fd = ::openat(Folder, kOutputsName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    QFile notes;
    if (!notes.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    while (!notes.atEnd()) {
        const QList<QByteArray> fields = notes.readLine().trimmed().split(' ');
        if (fields.size() != 4 ||
            (fields[0] != "claim" && fields[0] != "hidden" && fields[0] != "placed"))
            continue;
        bool deviceOk = false, inodeOk = false;
        const quint64 device = fields[1].toULongLong(&deviceOk);
        const quint64 inode = fields[2].toULongLong(&inodeOk);
        const QString path = QFile::decodeName(QByteArray::fromPercentEncoding(fields[3]));
        if (deviceOk && inodeOk && QFileInfo(path).isAbsolute())
            removeNoted(fields[0], device, inode, path, KeptClaims);
    }
}

#endif

} // namespace

QString PrivateCacheBase(QString *Reason)
{
    QString error;
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
#ifdef Q_OS_UNIX
    if (!base.isEmpty()) {
        // Made private from the start, whatever the umask says.
        QDir().mkpath(QFileInfo(base).path());
        ::mkdir(QFile::encodeName(base).constData(), 0700);
        const int fd = ::open(QFile::encodeName(base).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st
        {
        };
        if (fd < 0 || ::fstat(fd, &st) != 0)
            error = QStringLiteral("cannot use the cache folder %1: %2")
                        .arg(base, QString::fromLocal8Bit(::strerror(errno)));
        else if (st.st_uid != ::geteuid())
            error = QStringLiteral("the cache folder %1 belongs to another user; nothing in it is "
                                   "used or removed")
                        .arg(base);
        else if (st.st_mode & (S_IWGRP | S_IWOTH))
            error = QStringLiteral("the cache folder %1 is writable by others; nothing in it is "
                                   "used or removed until it is made private (chmod 700)")
                        .arg(base);
        else if ((st.st_mode & 07777) != 0700)
            ::fchmod(fd, 0700);
        if (fd >= 0)
            ::close(fd);
    }
#else
    base = GetSpecialFolder(CSIDL_INTERNET_CACHE);
#endif
    if (base.isEmpty())
        error = QStringLiteral("no cache folder");
    if (Reason)
        *Reason = error;
    return error.isEmpty() ? base : QString();
}

PrivateFolder::PrivateFolder(const QString &Prefix)
{
    const QString base = PrivateCacheBase(&m_error);
    if (base.isEmpty())
        return;
#ifdef Q_OS_UNIX
    m_baseFd = ::open(QFile::encodeName(base).constData(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_baseFd < 0) {
        m_error = QStringLiteral("cannot use the cache folder %1").arg(base);
        return;
    }
#endif
    const bool governed = governedByOuterLock(base);
    constexpr int attempts = 100;
    for (int i = 0; i < attempts; ++i) {
        const QString name = Prefix + QLatin1Char('-') + randomLetters(6);
        const QString candidate = base + QLatin1Char('/') + name;
        // The lock comes first, so no one reclaims the folder between its making and its lock.
        std::unique_ptr<QLockFile> lock = governed ? nullptr : makeLock(candidate);
        if (lock && !lock->tryLock(0)) {
            if (lock->error() == QLockFile::LockFailedError)
                continue; // a live process owns this name
            m_error = QStringLiteral("cannot write in the cache folder %1").arg(base);
            return;
        }
#ifdef Q_OS_UNIX
        if (::mkdirat(m_baseFd, QFile::encodeName(name).constData(), 0700) == 0) {
            m_fd = openFolderAt(m_baseFd, QFile::encodeName(name));
            if (m_fd < 0) {
                m_error = QStringLiteral("cannot open a folder in %1").arg(base);
                return;
            }
#else
        if (QDir().mkdir(candidate, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner)) {
#endif
            m_path = candidate;
            m_name = name;
            m_lock = std::move(lock);
            return;
        }
        // A leftover of that name (or something else) is in the way; it is reclaimed in time.
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink()) {
            m_error = QStringLiteral("cannot create a folder in %1").arg(base);
            return;
        }
    }
    m_error = QStringLiteral("cannot create a folder in %1").arg(base);
}

PrivateFolder::~PrivateFolder()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0) {
        // What the tools left goes through the folder's own handle, wherever it now is; the name
        // in the cache folder goes as what it is now, a link as a link.
        removeContents(m_fd);
        struct stat held
        {
        }, named{};
        const QByteArray name = QFile::encodeName(m_name);
        const bool same = ::fstat(m_fd, &held) == 0 &&
                          ::fstatat(m_baseFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                          held.st_dev == named.st_dev && held.st_ino == named.st_ino;
        if (same) {
            ::unlinkat(m_baseFd, name.constData(), AT_REMOVEDIR);
        } else if (::fstatat(m_baseFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(named.st_mode)) {
            ::unlinkat(m_baseFd, name.constData(), 0); // the link, not what it points to
        }
        ::close(m_fd);
    }
    if (m_baseFd >= 0)
        ::close(m_baseFd);
#else
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
#endif
    if (m_lock)
        m_lock->unlock();
}

bool PrivateFolder::recycle()
{
#ifdef Q_OS_UNIX
    if (m_fd < 0)
        return false;
    struct stat held
    {
    }, named{};
    const QByteArray name = QFile::encodeName(m_name);
    if (::fstat(m_fd, &held) != 0 ||
        ::fstatat(m_baseFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return false;
    // The notes are emptied rather than removed: a file made anew and removed again for every
    // conversion cost a small picture's conversion more than its notes do.
    const int notes = ::openat(m_fd, kOutputsName, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (notes >= 0) {
        const bool emptied = ::ftruncate(notes, 0) == 0;
        ::close(notes);
        if (!emptied)
            return false;
    }
    if (!holdsOnly(m_fd, kOutputsName)) {
        // What the tools left: the notes go with it, and are made again when needed.
        removeContents(m_fd);
        return holdsOnly(m_fd, {});
    }
    return true;
#else
    return false;
#endif
}

bool PrivateFolder::appendNote(const QByteArray &Line)
{
#ifdef Q_OS_UNIX
    if (m_fd < 0)
        return false;
    const int fd =
        ::openat(m_fd, kOutputsName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // One write of one line: a crash leaves whole lines.
    const bool written = ::write(fd, Line.constData(), size_t(Line.size())) == Line.size();
    ::close(fd);
    return written;
#else
    QFile notes(m_path + QLatin1Char('/') + QLatin1String(kOutputsName));
    return notes.open(QIODevice::Append) && notes.write(Line) == Line.size();
#endif
}

bool PrivateFolder::noteCreated(const QString &Path, Kind What)
{
    if (m_path.isEmpty())
        return false;
    quint64 device = 0, inode = 0;
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(Path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    device = quint64(st.st_dev);
    inode = quint64(st.st_ino);
#endif
    const QByteArray kind = What == Kind::Claim    ? "claim"
                            : What == Kind::Hidden ? "hidden"
                                                   : "placed";
    // Percent-encoded, a path holds no blank and no line break.
    return appendNote(
        kind + ' ' + QByteArray::number(device) + ' ' + QByteArray::number(inode) + ' ' +
        QFile::encodeName(QFileInfo(Path).absoluteFilePath()).toPercentEncoding() + '\n');
}

void PrivateFolder::noteOutput(const QString &Claim, const QString &Hidden)
{
    if (m_path.isEmpty())
        return;
    noteCreated(Claim, Kind::Claim);
    appendNote("hidden 0 0 " +
               QFile::encodeName(QFileInfo(Hidden).absoluteFilePath()).toPercentEncoding() + '\n');
}

QString ReclaimLeftovers()
{
    QString reason;
    const QString base = PrivateCacheBase(&reason);
    if (base.isEmpty())
        return reason;
#ifdef Q_OS_UNIX
    const int baseFd = ::open(QFile::encodeName(base).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (baseFd < 0)
        return {};
#endif
    QSet<QString> seen;
    const QStringList names =
        QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = privateName().match(name);
        if (!match.hasMatch())
            continue;
        const QString folderName = match.captured(1);
        if (seen.contains(folderName))
            continue;
        seen.insert(folderName);
        const QString folder = base + QLatin1Char('/') + folderName;
        // Taking the lock succeeds only when no live process holds it; a stale one is removed
        // on the way. Holding it, the folder is ours to remove, and no one can make it anew.
        std::unique_ptr<QLockFile> lock = makeLock(folder);
        if (!lock->tryLock(0))
            continue;
#ifdef Q_OS_UNIX
        const QByteArray native = QFile::encodeName(folderName);
        const int fd = openFolderAt(baseFd, native);
        if (fd >= 0) {
            dropNotedOutputs(fd, nullptr);
            dropNestedNotes(fd, nullptr);
            ::close(fd);
        }
        removeFolderAt(baseFd, native);
#else
        const QFileInfo info(folder);
        if (info.isDir() && !info.isSymLink())
            QDir(folder).removeRecursively();
#endif
        lock->unlock();
    }
#ifdef Q_OS_UNIX
    ::close(baseFd);
#endif
    return {};
}

QStringList ReclaimNestedLeftovers(const QString &Folder)
{
    QStringList claims;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(Folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return claims;
    dropNestedNotes(fd, &claims);
    ::close(fd);
#else
    Q_UNUSED(Folder);
#endif
    return claims;
}
