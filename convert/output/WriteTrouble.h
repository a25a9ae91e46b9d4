#pragma once

#include <QString>
#include <QStringList>

// What a folder that outputs or intermediates go to says about itself, read after a conversion
// failed: a tool that runs out of disk says "WriteBlob Failed" or "write error", and a claim in a
// read-only folder "cannot create ...", neither of which tells the user what to do.
struct FolderState
{
    bool Known = false;    // false: the folder (or the nearest one above it) could not be read
    bool ReadOnly = false; // mounted read-only
    bool Writable = true;  // this user may create files in it
    qint64 FreeBytes = 0;  // what this user may still write
    qint64 FreeInodes = 0; // files this user may still make; -1 where the file system has no count
};

// The state of Folder, or of the nearest folder above it that exists (a kept tree's subfolder
// may not be made yet).
FolderState ReadFolderState(const QString &Folder);

// The cause a failed write in Folder had, from its State: "disk full in /out/ (12 KB free)",
// "no room for more files in /out/ (no inodes left)", "read-only folder /out/", "no permission
// to write in /out/"; empty when none holds. The disk counts as full below NeededBytes free (at
// least 1 MiB), or whenever Reason carries the system's word for it ("No space left on device").
QString WriteTroubleFor(const QString &Folder, const FolderState &State, qint64 NeededBytes,
                        const QString &Reason);

// Reason with the cause put first, for the first of Folders (the output folder, then the
// private folders') that has one: "disk full in /out/ (12 KB free): cannot write /out/a.avif".
// When only Reason tells of a full disk, the folder with the least room gets it. Reason as it is
// when no folder has a cause.
QString WithWriteTrouble(const QString &Reason, const QStringList &Folders, qint64 NeededBytes);
