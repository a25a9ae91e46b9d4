#pragma once

#include "convert/output/ConversionSettings.h"
#include "convert/output/Shape.h"
#include "convert/system/SpecialFolders.h"
#include "list/FileInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

struct InputExtent;

// What a run would write, found without writing anything: no output is claimed and no folder is
// made. Names are taken in list order, as the run claims them, from what is on disk and what the
// files before took, so the names are the ones a run that follows at once would give.

struct DryRunFile
{
    QStringList outputs; // the names a conversion would write, in order (a document: its pages)
    QString reason;      // why the file would fail before any name is taken; empty otherwise
    // With variants, each one's names and the reason it would fail, in the variants' order;
    // outputs holds all their names, reason all their reasons.
    struct Variant
    {
        QStringList outputs;
        QString reason;
    };
    QList<Variant> variants;
};

// One entry per file of Files. Places and ListLength as BatchEngine::setListPlaces takes them.
QList<DryRunFile> DryRunOutputs(const ConversionSettings &Settings, const QList<TFileInfo> &Files,
                                const QList<int> &Places = {}, int ListLength = 0,
                                const QString &ToolFolder = DefaultToolFolder());

// The shape a name's {width} and {height} read when no plan was made before the claim: the
// header's size as the route converts it (a document's pages are rendered at 384 dpi and made a
// quarter of that), planned through the options. Empty unless the template uses the size.
ShapePlan NamingShape(const ConversionSettings &Settings, const QString &Path,
                      const QString &InputType, const InputExtent &Extent);

// The resolution each route renders a vector file at: a document's pages at 384 dpi, everything
// else as the tools rasterise it.
double InputDpi(const ConversionSettings &Settings, const QString &InputType);
