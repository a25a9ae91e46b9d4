#pragma once

#include <QString>

// The output folder a run writes into, as the window and the command line both make it before
// anything is converted.

// Folder with a '/' at its end, the form ConversionSettings::SavePath takes.
QString OutputFolderPath(const QString &Folder);

// Makes Folder with its parents unless it is already a folder. False when it cannot be made, and
// for an empty name, which would otherwise turn into the file system's root.
bool MakeOutputFolder(const QString &Folder);
