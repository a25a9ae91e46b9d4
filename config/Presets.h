#pragma once

#include "convert/output/ConversionSettings.h"

#include <QString>
#include <QStringList>

// Named, complete sets of options, kept in the options' own store under "presets/NAME/": the
// target format, quality, size and resize mode with its values, metadata, name template, output
// folder, engine, files at once and every other option a run reads. A preset stands where a
// format would (`/auto NAME PATH...`), so its name may not be a format's.

struct Preset
{
    ConversionSettings Settings; // SavePath empty: beside the source
    int Jobs = 0;                // files at once; 0: one per processor core
};

// The presets' names, sorted without regard to case.
QStringList PresetNames();

// Why Name cannot name a preset (empty, a format's name, '/' or '\', spaces around it, a
// control character, longer than 64 characters); empty when it can.
QString PresetNameProblem(const QString &Name);

// The preset called Name (in any letter case); false when there is none. What was stored out
// of its options' bounds reads as the default, as the window's controls would hold it.
bool ReadPreset(const QString &Name, Preset *Out);
// Stores Preset under Name, replacing one of that name; false with Error when the name cannot
// be used or the store cannot be written.
bool SavePreset(const QString &Name, const Preset &Preset, QString *Error = nullptr);
bool DeletePreset(const QString &Name);
// False with Error when From does not exist or To cannot be used or is taken by another.
bool RenamePreset(const QString &From, const QString &To, QString *Error = nullptr);

// The name a stored preset goes by, for Name in any letter case; empty when none.
QString FindPreset(const QString &Name);

// Makes Preset the window's stored options (format, quality, size, output folder, files at once,
// engine, tree, metadata, dates, strict, size limit, RAW source, name template, variants), so the
// window, after LoadSettings, shows and runs it.
void StorePresetAsOptions(const Preset &Preset);

// What the file-manager actions offer, one line each: "format JPG" for every target format, then
// "preset NAME" for every preset; the word after the kind is what `/auto` takes.
QStringList FileManagerActions();
