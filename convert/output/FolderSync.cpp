#include "convert/output/FolderSync.h"

#include "convert/output/PathText.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QWaitCondition>

#include <map>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

void syncFolder(const QString &Folder)
{
#ifdef Q_OS_UNIX
    const int fd =
        ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(Folder);
#endif
}

// The syncs of one folder: each request is numbered, and a sync covers the requests made before
// it began.
struct FolderSyncs
{
    quint64 asked = 0; // the last request's number
    quint64 done = 0;  // every request up to this one is covered
    bool running = false;
};

class SyncGroups
{
public:
    void sync(const QString &Folder)
    {
        QMutexLocker lock(&m_mutex);
        // A map keeps its entries in place while others are added. They are never removed: one
        // per folder the run wrote into is little.
        FolderSyncs &folder = m_folders[Folder];
        const quint64 mine = ++folder.asked;
        while (folder.done < mine) {
            if (folder.running) {
                // A sync begun before this request may not cover its name: wait for the next.
                m_changed.wait(&m_mutex);
                continue;
            }
            folder.running = true;
            const quint64 covered = folder.asked;
            lock.unlock();
            syncFolder(Folder);
            lock.relock();
            folder.done = covered;
            folder.running = false;
            m_changed.wakeAll();
        }
    }

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    std::map<QString, FolderSyncs> m_folders;
};

SyncGroups &groups()
{
    static SyncGroups shared;
    return shared;
}

} // namespace

void SyncOutputFolders(const QStringList &Outputs)
{
    QSet<QString> seen;
    for (const QString &output : Outputs) {
        const QString folder = folderPart(absolute(output));
        if (folder.isEmpty() || seen.contains(folder))
            continue;
        seen.insert(folder);
        groups().sync(folder);
    }
}
