#pragma once

#include "convert/output/ConversionSettings.h"

#include <QString>
#include <QStringList>

class QCommandLineParser;

// Everything one pictrail-cli run was asked to do.
struct CliOptions
{
    ConversionSettings Settings; // what every conversion reads (format, quality, resize, folder)
    int Jobs = 0;                // files at once; 0: one per processor core
    QStringList Paths;           // the PATH arguments, in the order given
    QString FilesFrom;           // a file of more paths, "-" for standard input; empty: none
    bool NullSeparated = false;  // FilesFrom separates paths by NUL bytes instead of newlines
    int ShardIndex = 0;          // convert the positions k with k mod ShardCount == ShardIndex
    int ShardCount = 1;
    bool Json = false;  // one JSON object per file on standard output
    bool Quiet = false; // no progress output (failures are still told)
    // Tell the outputs a run would write, writing nothing.
    bool DryRun = false;
    // Print the presets' names and do nothing else.
    bool ListPresets = false;
    // Save the options given as this preset and convert nothing; empty: no.
    QString SavePreset;
};

enum class CliParseResult { Ok, Error, Help, Version };

// Sets up Parser with pictrail-cli's options and reads Arguments (the program name first) into
// Options. Error comes back with one line saying what is wrong; nothing is created or written
// here. With --settings the options saved by the window are the starting point, and every option
// given on the command line overrides them.
CliParseResult parseCommandLine(QCommandLineParser &Parser, const QStringList &Arguments,
                                CliOptions *Options, QString *Error);
