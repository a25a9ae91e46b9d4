#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ConversionSettings;

// One more output of every input, as "format=WEBP,long-edge=1600,name={name}-1600w" gives it: the
// keys it names replace the run's options for that output, every other option is the run's. A
// web page's srcset wants each picture at several widths, often in two formats, from one run.
struct OutputVariant
{
    QString Format;      // a target format's name; empty: the run's
    int Quality = 0;     // 0: the run's
    int ResizeMode = -1; // one of ResizeModes; -1: the run's resize, whatever it is
    int ResizeValue = 0; // as ConversionSettings reads it for ResizeMode
    int BoxWidth = 0;    // for ResizeModes::Box and ResizeModes::Fill
    int BoxHeight = 0;
    qint64 MaxBytes = -1; // -1: the run's size limit
    QString NameTemplate; // null: the run's
    bool operator==(const OutputVariant &) const = default;
};

// The keys a variant may hold, in the order its text gives them back.
QStringList VariantKeys();

// The variant Text describes; nothing, with Error saying why ("unknown key 'size' in variant
// ...; use format, quality, ..."), when it describes none. A value holds a comma as "\,".
std::optional<OutputVariant> ParseVariant(const QString &Text, QString *Error);

// The text ParseVariant reads back as Variant.
QString VariantText(const OutputVariant &Variant);

// The run's options as Variant makes them for its outputs; the variant list is left out.
ConversionSettings ApplyVariant(const ConversionSettings &Run, const OutputVariant &Variant);

// Why Variant cannot be made on top of Run (its size limit on a format that takes none, its name
// template, its size); empty when it can. The command line refuses it before a run.
QString VariantProblem(const ConversionSettings &Run, const OutputVariant &Variant);

// What the user reads of the variant's outputs: "WEBP, long edge 800", "JPG, 800 wide".
QString VariantLabel(const ConversionSettings &Applied);
