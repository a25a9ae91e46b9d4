#pragma once

// Photo-like sources the benchmarks share, made with the program's own ImageMagick.
#include "convert/system/Runner.h"
#include "convert/system/SpecialFolders.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace BenchPhotos {

inline QString Magick()
{
    return DefaultToolFolder() + QStringLiteral("magick");
}

inline bool HaveMagick()
{
    if (QFileInfo(Magick()).isExecutable())
        return true;
    std::fprintf(stderr, "no ImageMagick at %s\n", qPrintable(Magick()));
    return false;
}

inline bool Run(const QStringList &Arguments)
{
    return RunAndCapture(Magick(), Arguments).isEmpty();
}

// A 12 MP photo: smooth shapes with grain, as a camera gives them (Grain 0.4), or as one at its
// lowest sensitivity does (0.1). Arguments for ImageMagick, the output still to add.
inline QStringList PhotoArguments(const char *Grain)
{
    return {"-size",  "4000x3000", "-seed",    "7", "plasma:tan-navy", "-attenuate", Grain,
            "+noise", "Gaussian",  "-quality", "92"};
}

// Makes Name0.Ext with ImageMagick's Arguments (the output last) and Count - 1 copies of it.
inline bool MakeCopies(const QStringList &Arguments, const QString &Folder, const QString &Name,
                       const QString &Ext, int Count)
{
    const QString first = Folder + QStringLiteral("/%1%2.%3").arg(Name).arg(0).arg(Ext);
    if (!Run(Arguments + QStringList{first}))
        return false;
    for (int i = 1; i < Count; ++i) {
        if (!QFile::copy(first, Folder + QStringLiteral("/%1%2.%3").arg(Name).arg(i).arg(Ext)))
            return false;
    }
    return true;
}

// Count different 12 MP photos Name0.jpg, Name1.jpg, ... in Folder: one scene, each framed
// elsewhere and with grain of its own from light to heavy, so their sizes spread as a camera's
// do.
inline bool MakeVariedPhotos(const QString &Folder, const QString &Name, int Count)
{
    const QString scene = Folder + QStringLiteral("/scene.miff");
    if (!Run({"-size", "4000x3000", "-seed", "7", "plasma:tan-navy", scene}))
        return false;
    bool made = true;
    for (int i = 0; i < Count && made; ++i) {
        const double grain = 0.15 + 0.3 * i / std::max(1, Count - 1);
        made = Run({scene, "-roll", QStringLiteral("+%1+%2").arg(i * 331).arg(i * 217), "-seed",
                    QString::number(100 + i), "-attenuate", QString::number(grain), "+noise",
                    "Gaussian", "-quality", "92",
                    Folder + QStringLiteral("/%1%2.jpg").arg(Name).arg(i)});
    }
    QFile::remove(scene);
    return made;
}

} // namespace BenchPhotos
