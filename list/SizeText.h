#pragma once

#include <QLocale>
#include <QString>

// A file size in Locale's own words and units ("2.4 MB", "310 KB", "512 bytes"; "2,4 МБ" in
// Russian): three figures at most, counted in steps of 1024, as the size limit is.
QString SizeText(qint64 Bytes, const QLocale &Locale);

// How much Output is larger (positive) or smaller (negative) than Input, in whole percent of
// Input. Input must be above 0.
qint64 SizeChangePercent(qint64 InputBytes, qint64 OutputBytes);

// What a conversion made of a size: "2.4 MB → 310 KB (−87 %)", "+12 %" for a file that grew,
// "0 %" for one that stayed within half a percent. A source of 0 bytes has no percentage.
QString SizeChangeText(qint64 InputBytes, qint64 OutputBytes, const QLocale &Locale);
