/*
 * Takes a picture's day from its EXIF text, DateTimeOriginal before DateTime, and falls back to
 * the file's modification time when neither gives a day.
 */
#include "convert/output/TakenDate.h"

#include "convert/output/Metadata.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

QString ExifDateAsDay(const QString &Text)
{
    // Anchored at the start only, so the time behind the day is ignored.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4}):(\\d{2}):(\\d{2})"));
    const QRegularExpressionMatch match = pattern.match(Text.trimmed());
    if (!match.hasMatch())
        return {};
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(),
                    match.captured(3).toInt());
    // Digits can match and still be no day: "2023:02:30" gives empty, and TakenDate tries its next
    // source.
    return day.isValid() ? day.toString(Qt::ISODate) : QString();
}

QString TakenDate(const QString &Path)
{
    for (const char *key : {"Exif.Photo.DateTimeOriginal", "Exif.Image.DateTime"}) {
        const QString day = ExifDateAsDay(ReadExifText(Path, key));
        if (!day.isEmpty())
            return day;
    }
    const QDateTime modified = QFileInfo(Path).lastModified();
    return modified.isValid() ? modified.date().toString(Qt::ISODate) : QString();
}
