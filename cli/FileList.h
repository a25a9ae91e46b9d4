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
};

// Walks Paths in order the way the window's list does (folders depth-first in the order the file
// system lists them, link cycles cut) and keeps each path the first time it comes. Files are not
// opened, so every machine given the same paths and folders computes the same list.
QList<CliEntry> CollectFiles(const QStringList &Paths);

// The entries at the positions k with k mod Count == Index, in order.
QList<CliEntry> TakeShard(const QList<CliEntry> &Entries, int Index, int Count);

// The paths in Data, one per line, or separated by NUL bytes. Names are taken byte for byte
// (a carriage return or a blank belongs to the name; bytes that are not UTF-8 are kept as
// DecodeNativePath keeps them); empty entries are left out.
QStringList SplitPathList(const QByteArray &Data, bool NullSeparated);

// The paths of the list file Source ("-": standard input, read to its end). False with Error set
// when it cannot be read.
bool ReadPathList(const QString &Source, bool NullSeparated, QStringList *Paths, QString *Error);

// The type the window would give the file at Path. Empty with Reason set when it gets none:
// "file name is not valid UTF-8; rename it" for a name with bytes that are not UTF-8 (a failure,
// unlike the others), "no such file" when nothing is there, "unknown type" when no signature or
// extension fits and Probe (when set) reads it as nothing either.
QString EntryType(const QString &Path, QString *Reason, const TypeProbe &Probe = {});
