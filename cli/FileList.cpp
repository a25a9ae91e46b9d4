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
                entries.append(
                    CliEntry{Folder, path, QStringLiteral("cannot list the folder: ") + Reason});
            });
    }
    return entries;
}

QList<CliEntry> TakeShard(const QList<CliEntry> &Entries, int Index, int Count)
{
    if (Count <= 1)
        return Entries;
    QList<CliEntry> shard;
    shard.reserve(Entries.size() / Count + 1);
    for (qsizetype k = Index; k < Entries.size(); k += Count)
        shard.append(Entries.at(k));
    return shard;
}

QStringList SplitPathList(const QByteArray &Data, bool NullSeparated)
{
    QStringList paths;
    for (QByteArray name : Data.split(NullSeparated ? '\0' : '\n')) {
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
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *Error = QStringLiteral("cannot read the path list %1: %2").arg(Source, file.errorString());
        return false;
    }
    *Paths = SplitPathList(data, NullSeparated);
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
    if (::access(EncodeNativePath(Path).constData(), R_OK) != 0) {
        *Reason = QStringLiteral("cannot read: ") + QString::fromLocal8Bit(::strerror(errno));
        return {};
    }
    const QString type = DetectImageType(Path, Probe);
    if (const QString untyped = UntypedReason(type); !untyped.isEmpty())
        *Reason = untyped;
    return type;
}

bool IsSkipReason(const QString &Reason)
{
    return Reason == UntypedReason(QString());
}
