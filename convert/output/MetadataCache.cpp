/*
 * Takes file stamps from file system data alone and holds, for each thread, the source path and
 * scope number that LastRead compares before it hands back a kept value.
 */
#include "convert/output/MetadataCache.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#else
#include <QFileInfo>
#endif

FileStamp FileStamp::Of(const QString &Path)
{
    FileStamp stamp;
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    // An empty path, a failed stat or a directory leaves Valid false, so LastRead reads afresh and
    // keeps nothing.
    if (Path.isEmpty() || ::stat(QFile::encodeName(Path).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return stamp;
    stamp.Valid = true;
    stamp.Device = quint64(st.st_dev);
    stamp.Inode = quint64(st.st_ino);
    stamp.Bytes = qint64(st.st_size);
    stamp.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.ChangedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
#else
    const QFileInfo info(Path);
    if (!info.isFile())
        return stamp;
    stamp.Valid = true;
    stamp.Bytes = info.size();
    // Milliseconds scaled to nanoseconds: 5 ms gives 5000000, so changes within one millisecond
    // look alike.
    stamp.ModifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    stamp.ChangedNs = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
#endif
    return stamp;
}

namespace {

struct ScopeState
{
    QString source;
    quint64 generation = 0;
};

thread_local ScopeState scope;

} // namespace

SourceReadScope::SourceReadScope(const QString &Source)
{
    // The first scope of a thread gets 1, its end makes 2, the next gets 3.
    ++scope.generation;
    scope.source = Source;
}

SourceReadScope::~SourceReadScope()
{
    ++scope.generation;
    scope.source.clear();
}

QString SourceReadScope::Current()
{
    return scope.source;
}

quint64 SourceReadScope::Generation()
{
    return scope.generation;
}
