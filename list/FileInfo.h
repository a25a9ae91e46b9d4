#pragma once

#include <QString>

// One list entry, fixed when it is made.
struct TFileInfo
{
    QString FileName; // the path exactly as it was offered
    QString Title;    // the text after the last '/' of FileName
    QString Format;   // the detected type name, such as "JPG", "PDF", "AI", "UltraHDR"
    QString Root;     // the folder as given whose walk found this file; empty for a file given
                      // by its own path
};
