#pragma once

#include <QString>

// The most a gzip-compressed drawing may unpack to. A few kilobytes of gzip can stand for
// gigabytes of text, which the renderer would then parse.
constexpr qint64 MaxUnpackedDrawing = 64 * 1024 * 1024;

// Unpacks the gzip file Source (one member or several in a row) into Target, which must not exist
// yet. Stops as soon as the unpacked bytes would pass Limit. False with *Error set when Source is
// no whole gzip file, unpacks to more than Limit bytes, or Target cannot be written; Target is
// then removed.
bool GunzipFile(const QString &Source, const QString &Target, qint64 Limit, QString *Error);
