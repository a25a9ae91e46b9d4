#pragma once

#include <QString>
#include <QStringList>

// The formats a conversion writes, in the order the window, the format menu and --help list
// them. A new target goes here once, and every list of targets follows.
const QStringList &TargetFormats();

// Name is one of TargetFormats(), in any letter case.
bool IsTargetFormat(const QString &Name);

// The options' quality changes what Name's encoder writes (JPG, WEBP, AVIF and JXL).
bool UsesQuality(const QString &Name);
// A size limit per output applies to Name: the lossy targets a lower quality makes smaller
// (JPG, WEBP and AVIF).
bool TakesSizeLimit(const QString &Name);
