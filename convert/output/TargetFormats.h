#pragma once

#include <QString>
#include <QStringList>

// The formats a conversion writes, in the order the window, the format menu and --help list
// them. A new target goes here once, and every list of targets follows.
const QStringList &TargetFormats();

// Name is one of TargetFormats(), in any letter case.
bool IsTargetFormat(const QString &Name);
