#pragma once

#include <QString>

// Gives Output the modification time of Source, to the nanosecond where the file system keeps
// it. False when either time cannot be read or set.
bool KeepModificationTime(const QString &Source, const QString &Output);
