#pragma once

#include <QString>

// The day a picture was taken as "YYYY-MM-DD": its EXIF DateTimeOriginal (else DateTime) where
// Exiv2 reads one that is a real date, else the file's modification date in local time. Empty
// only when neither can be read.
QString TakenDate(const QString &Path);

// "2024:06:01 12:00:00" (EXIF's own form) as "2024-06-01"; empty for anything that is not a
// real date (cameras write "0000:00:00 00:00:00" when their clock was never set).
QString ExifDateAsDay(const QString &Text);
