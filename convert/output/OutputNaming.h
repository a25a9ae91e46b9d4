#pragma once

#include "convert/output/ConversionSettings.h"

#include <QString>

// Output names, decided from one snapshot of the options. Root is the folder as given whose walk
// found FileName (TFileInfo::Root); empty for a file given by itself.

// The output folder and the source's name without its extension: in the chosen output folder
// (below its kept tree, when the options keep it), else beside the source.
QString OutputStem(const ConversionSettings &Settings, const QString &FileName,
                   const QString &Root);

// The extension of an output in TargetFormat: its row's, else (a format typed after /auto) the
// name with A to Z in lower case.
QString OutputExtension(const QString &TargetFormat);

// "stem.ext", then "stem (1).ext", "stem (2).ext", ... for Counter 0, 1, 2, ...
QString OutputCandidate(const QString &Stem, const QString &Ext, qint64 Counter);

// The output path for FileName in TargetFormat with the first free " (n)" counter, named by the
// options' name template for the first file of a list of one; empty when the template cannot
// name it.
QString MakeOutputName(const ConversionSettings &Settings, const QString &FileName,
                       const QString &Root, const QString &TargetFormat);

// The subfolder (ending in '/') that keeps FileName's place in the tree walked from Root: Root's
// own name, then FileName's folders below Root ("Photos/2023/" for Photos/2023/a.png). Empty when
// Root is empty or FileName does not lie below it.
QString KeptTreeFolder(const QString &FileName, const QString &Root);

// The name a document's page Page goes by (its output is named after it): "folder/name-001.bmp"
// for page 1 of folder/name.pdf.
QString DocumentPageName(const QString &FileName, qint64 Page);
