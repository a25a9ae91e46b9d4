/*
 * Builds the ordered list of files a run works on and decides, file by file, which picture type
 * each one has. Paths come as arguments or from a list read in blocks under size limits and split
 * into decoded names; the walk then expands them and drops repeats, and a shard is cut from the
 * result by position. Typing is a separate step that takes one path at a time. Nothing is kept
 * between calls: problems come back as text, in an output parameter or in the entry itself.
 */
#include "cli/FileList.h"

#include "list/Detect.h"
#include "list/List.h"
#include "list/NativeName.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

QList<CliEntry> CollectFiles(const QStringList &Paths)
{
    QList<CliEntry> entries;
    // Shared by both callbacks and by all given paths, so overlapping arguments such as a folder
    // and a file in it add no second entry.
    QSet<QString> seen;
    for (const QString &path : Paths) {
        WalkPath(
            path,
            [&](const QString &File, const QString &Folder) {
                if (seen.contains(File))
                    return;
                seen.insert(File);
                entries.append(CliEntry{File, Folder, {}});
            },
            [&](const QString &Folder, const QString &Reason) {
                if (seen.contains(Folder))
                    return;
                seen.insert(Folder);
                // A folder that failed holds a position like any file, so it counts when the list
                // is cut into shards.
                entries.append(
                    CliEntry{Folder, path, QStringLiteral("cannot list the folder: ") + Reason});
            });
    }
    return entries;
}

QList<CliEntry> TakeShard(const QList<CliEntry> &Entries, int Index, int Count)
{
    // Also keeps the loop below from a step of zero, which would never end.
    if (Count <= 1)
        return Entries;
    QList<CliEntry> shard;
    shard.reserve(Entries.size() / Count + 1);
    // Index counts from zero and must not be negative. With 7 entries and Count 3, Index 0 takes
    // 0, 3, 6 and Index 1 takes 1, 4; the indexes 0 to Count - 1 together cover each entry once.
    for (qsizetype k = Index; k < Entries.size(); k += Count)
        shard.append(Entries.at(k));
    return shard;
}

QStringList SplitPathList(const QByteArray &Data, bool NullSeparated)
{
    QStringList paths;
    for (QByteArray name : Data.split(NullSeparated ? '\0' : '\n')) {
        // Before the empty test, so a line holding just CR counts as blank.
        if (!NullSeparated)
            name = LineWithoutCr(name);
        if (!name.isEmpty())
            paths.append(DecodeNativePath(name));
    }
    return paths;
}

QByteArray LineWithoutCr(const QByteArray &Line)
{
    return Line.endsWith('\r') ? Line.chopped(1) : Line;
}

// Paths is assigned only on success, and a last entry without a closing separator still counts.
bool ReadPathList(const QString &Source, bool NullSeparated, QStringList *Paths, QString *Error)
{
    QFile file;
    bool opened = false;
    if (Source == QLatin1String("-"))
        opened = file.open(stdin, QIODevice::ReadOnly);
    else {
        file.setFileName(Source);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        *Error = QStringLiteral("cannot read the path list %1: %2").arg(Source, file.errorString());
        return false;
    }
    // Bounded, whatever the list is: a device or a pipe may never end. No path is longer than
    // kMaxPathListEntry, so a longer entry (/dev/zero without -0) ends the read at once. Split
    // as it comes, so only the paths are held, not runs of separators.
    const char separator = NullSeparated ? '\0' : '\n';
    QStringList paths;
    QByteArray entry; // the bytes since the last separator
    qint64 total = 0;
    char buffer[1 << 16];
    for (;;) {
        const qint64 got = file.read(buffer, sizeof buffer);
        if (got < 0) {
            *Error =
                QStringLiteral("cannot read the path list %1: %2").arg(Source, file.errorString());
            return false;
        }
        if (got == 0)
            break;
        total += got;
        // Separators count too, so a stream of blank lines also reaches the limit.
        if (total > kMaxPathListBytes) {
            *Error = QStringLiteral("the path list %1 is larger than %2 MB")
                         .arg(Source)
                         .arg(kMaxPathListBytes >> 20);
            return false;
        }
        const QByteArrayView piece(buffer, got);
        const qsizetype last = piece.lastIndexOf(separator);
        if (last >= 0) {
            // Only finished entries are decoded, so a block's edge never splits a name or a CR LF
            // pair. Blocks "a.png\nb.p" and "ng\n" give a.png first, with "b.p" carried over, then
            // b.png.
            paths += SplitPathList(entry + piece.first(last + 1).toByteArray(), NullSeparated);
            entry = piece.sliced(last + 1).toByteArray();
        } else {
            entry += piece.toByteArray();
        }
        if (entry.size() > kMaxPathListEntry) {
            *Error = QStringLiteral("the path list %1 holds an entry longer than %2 KB, which no "
                                    "path is")
                         .arg(Source)
                         .arg(kMaxPathListEntry >> 10);
            return false;
        }
    }
    *Paths = paths + SplitPathList(entry, NullSeparated);
    return true;
}

QString EntryType(const QString &Path, QString *Reason, const TypeProbe &Probe)
{
    // Such a name exists all the same, but neither Qt nor a tool could open it.
    if (HasInvalidNameBytes(Path)) {
        *Reason = InvalidNameReason();
        return {};
    }
    // The walk reaches such paths below a given folder; nothing can open them.
    if (IsPathTooLong(Path)) {
        *Reason = PathTooLongReason(Path);
        return {};
    }
    // A link to nothing names nothing either.
    if (!QFileInfo::exists(Path)) {
        *Reason = QStringLiteral("no such file");
        return {};
    }
    // Tested before detection, so a file this user may not read gets its own reason and counts as
    // failed, not skipped.
    if (::access(EncodeNativePath(Path).constData(), R_OK) != 0) {
        *Reason = QStringLiteral("cannot read: ") + QString::fromLocal8Bit(::strerror(errno));
        return {};
    }
    const QString type = DetectImageType(Path, Probe);
    // Reason is left as it was when there is nothing to tell, so callers should pass it in empty.
    if (const QString untyped = UntypedReason(type); !untyped.isEmpty())
        *Reason = untyped;
    return type;
}

bool IsSkipReason(const QString &Reason)
{
    // Compares the text itself, so it has to come from the same function EntryType uses.
    return Reason == UntypedReason(QString());
}
