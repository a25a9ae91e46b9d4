#pragma once

#include "list/Detect.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One place of the command line's list: a file the walk found, or a path that names nothing.
struct CliEntry
{
    QString Path;   // as walked: a path as given, or a given folder's path and the names below it
    QString Folder; // the given folder the file was found below; empty when named itself
    QString Reason; // set for a folder that could not be listed: why; it stands for its files
};

// Walks Paths in order the way the window's list does (folders depth-first in the order the file
// system lists them, link cycles cut) and keeps each path the first time it comes. Files are not
// opened, so every machine given the same paths and folders computes the same list. A folder
// that cannot be listed is an entry of its own, with its Reason ("cannot list the folder: ...").
QList<CliEntry> CollectFiles(const QStringList &Paths);

// The entries at the positions k with k mod Count == Index, in order.
QList<CliEntry> TakeShard(const QList<CliEntry> &Entries, int Index, int Count);

// The paths in Data, one per line, or separated by NUL bytes. Names are taken byte for byte
// (a blank belongs to the name; bytes that are not UTF-8 are kept as DecodeNativePath keeps
// them), but for a line's closing carriage return (see LineWithoutCr); empty entries are left
// out.
QStringList SplitPathList(const QByteArray &Data, bool NullSeparated);

// Line without one carriage return at its end: a list written on Windows ends its lines in
// CR LF, and no one means a name ending in CR. With NUL separators names stay byte for byte.
QByteArray LineWithoutCr(const QByteArray &Line);

// The most a path list may hold, and the longest entry in it (no path is longer than
// PATH_MAX, 4 KB here): 32 MB are some half a million paths.
inline constexpr qint64 kMaxPathListBytes = qint64(32) << 20;
inline constexpr qint64 kMaxPathListEntry = qint64(64) << 10;

// The paths of the list file Source ("-": standard input, read to its end; a named pipe is read
// as it comes). False with Error set when it cannot be read, is larger than kMaxPathListBytes or
// holds an entry longer than kMaxPathListEntry.
bool ReadPathList(const QString &Source, bool NullSeparated, QStringList *Paths, QString *Error);

// The type the window would give the file at Path. Empty with Reason set when it gets none:
// "file name is not valid UTF-8; rename it" for a name with bytes that are not UTF-8, "path too
// long: ..." for a path the system cannot open (see IsPathTooLong), "no such file" when nothing
// is there, "cannot read: ..." when the file is there but this user may not read it, "unknown
// type" when no signature or extension fits and Probe (when set) reads it as nothing either.
// Only the last is a skip (see IsSkipReason); the others are failures.
QString EntryType(const QString &Path, QString *Reason, const TypeProbe &Probe = {});

// Whether an entry without a type, for Reason, is skipped rather than failed: only a file that
// is there, readable and no picture is skipped. A path that names nothing or cannot be read
// fails, so a script hears of a typo or a missing mount from the exit code.
bool IsSkipReason(const QString &Reason);
