#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Reading a source: only a regular file, never waiting on it, never more than a set size.
//
// A named pipe opened for reading waits for a writer, a device may never end (/dev/zero) or do
// something when opened, a socket cannot be opened at all, and a folder has no bytes. Each of
// them may stand under a picture's name, put there by a link or by someone else meanwhile.

// Why Path is no file to read as a source, links followed: "not a regular file: a named pipe"
// (a character device, a block device, a socket, a folder); empty for a regular file, and for a
// name that cannot be looked at, whose readers then say why. Only a name that stat() calls a
// regular file is opened (with O_NONBLOCK, so nothing waits), and fstat() on that descriptor
// must agree: a pipe put in its place meanwhile is caught too.
QString IrregularSourceReason(const QString &Path);

// Opens the regular file at Path for reading, the same way: without waiting, and only when
// fstat() on the open descriptor says it is a regular file. False with *Error (when given) set
// otherwise.
bool OpenSource(QFile &File, const QString &Path, QString *Error = nullptr);

// The bytes of the regular file at Path, at most Limit of them, read from a descriptor that
// OpenSource gave.
struct SourceBytes
{
    QByteArray Data;
    QString Error;         // why it could not be read; empty when it was
    bool TooLarge = false; // the file holds more than Limit bytes (Data is then empty)
};
SourceBytes ReadSourceBytes(const QString &Path, qint64 Limit);

// The first bytes of the regular file at Path, at most Bytes of them, read as OpenSource opens
// it; empty when it is no regular file, cannot be read or holds fewer than MinimumFileBytes.
QByteArray ReadSourceHead(const QString &Path, qint64 Bytes, qint64 MinimumFileBytes = 0);
