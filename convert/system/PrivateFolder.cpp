#include "convert/system/PrivateFolder.h"

#include "convert/system/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

namespace {

const QLatin1String kLockSuffix(".lock");
// The outputs in the making, one line each: the claim and the hidden file, percent-encoded.
const QLatin1String kOutputsName("outputs");

// The prefixes of the private folders; nothing else in the cache folder is ever removed.
const QRegularExpression &privateName()
{
    static const QRegularExpression name(
        QStringLiteral("^((?:job|pages|names)-[A-Za-z0-9]{6})(?:\\.lock)?$"));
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

// A lock that only the death of its owner makes stale, never its age: a conversion may well take
// longer than any fixed time.
std::unique_ptr<QLockFile> makeLock(const QString &Folder)
{
    auto lock = std::make_unique<QLockFile>(Folder + kLockSuffix);
    lock->setStaleLockTime(0);
    return lock;
}

// Removes what the outputs noted in Folder left: every hidden file, and every claim that is
// still the empty file it was made as (one that was filled is a finished output, or someone
// else's).
void dropNotedOutputs(const QString &Folder)
{
    QFile notes(Folder + QLatin1Char('/') + kOutputsName);
    if (!notes.open(QIODevice::ReadOnly))
        return;
    static const QRegularExpression hiddenName(
        QStringLiteral("^\\..*\\.pictrail-[A-Za-z0-9]{6}(\\.[^./]*)?$"));
    while (!notes.atEnd()) {
        const QList<QByteArray> paths = notes.readLine().trimmed().split(' ');
        if (paths.size() != 2)
            continue;
        const QString claim = QString::fromUtf8(QByteArray::fromPercentEncoding(paths.at(0)));
        const QString hidden = QString::fromUtf8(QByteArray::fromPercentEncoding(paths.at(1)));
        const QFileInfo hiddenInfo(hidden);
        if (hiddenInfo.isFile() && !hiddenInfo.isSymLink() &&
            hiddenName.match(hiddenInfo.fileName()).hasMatch())
            QFile::remove(hidden);
        const QFileInfo claimInfo(claim);
        if (claimInfo.isFile() && !claimInfo.isSymLink() && claimInfo.size() == 0)
            QFile::remove(claim);
    }
}

} // namespace

PrivateFolder::PrivateFolder(const QString &Prefix)
{
    const QString base = GetSpecialFolder(CSIDL_INTERNET_CACHE);
    if (base.isEmpty())
        return;
    constexpr int attempts = 100;
    for (int i = 0; i < attempts; ++i) {
        const QString candidate =
            base + QLatin1Char('/') + Prefix + QLatin1Char('-') + randomLetters(6);
        // The lock comes first, so no one reclaims the folder between its making and its lock.
        std::unique_ptr<QLockFile> lock = makeLock(candidate);
        if (!lock->tryLock(0)) {
            if (lock->error() == QLockFile::LockFailedError)
                continue; // a live process owns this name
            return;       // the cache folder cannot be written
        }
        if (QDir().mkdir(candidate, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner)) {
            m_path = candidate;
            m_lock = std::move(lock);
            return;
        }
        // A leftover of that name (or something else) is in the way; it is reclaimed in time.
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink())
            return;
    }
}

PrivateFolder::~PrivateFolder()
{
    if (m_path.isEmpty())
        return;
    QDir(m_path).removeRecursively();
    m_lock->unlock();
}

void PrivateFolder::noteOutput(const QString &Claim, const QString &Hidden)
{
    if (m_path.isEmpty())
        return;
    QFile notes(m_path + QLatin1Char('/') + kOutputsName);
    if (!notes.open(QIODevice::Append))
        return;
    // Percent-encoded, a path holds no blank and no line break.
    notes.write(QFileInfo(Claim).absoluteFilePath().toUtf8().toPercentEncoding() + ' ' +
                QFileInfo(Hidden).absoluteFilePath().toUtf8().toPercentEncoding() + '\n');
}

void ReclaimLeftovers()
{
    const QString base = GetSpecialFolder(CSIDL_INTERNET_CACHE);
    if (base.isEmpty())
        return;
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
        const QFileInfo info(folder);
        if (info.isDir() && !info.isSymLink()) {
            dropNotedOutputs(folder);
            QDir(folder).removeRecursively();
        }
        lock->unlock();
    }
}
