#pragma once

#include "convert/ConversionSettings.h"

#include <QString>
#include <QStringList>

// Shell folder identifiers, kept under their Windows names and values.
enum { CSIDL_DESKTOP = 0, CSIDL_FONTS = 0x14, CSIDL_INTERNET_CACHE = 0x20 };

// The desktop, the fonts folder (the first existing one, else /usr/share/fonts) or the cache
// folder for intermediate files (created when missing); no trailing '/'. Empty for other values.
QString GetSpecialFolder(int Csidl);

// The folder the tools are looked for in, with a trailing '/', for a program whose executable is
// in ExecutableFolder: vendor/ beside it when that exists (a build tree), else
// ../lib/pictrail/vendor/ when that exists (an installed program), else vendor/ beside it.
QString ToolFolderFor(const QString &ExecutableFolder);

// ToolFolderFor() the running program's folder.
QString DefaultToolFolder();

// Turns one source file into its output file(s) with ImageMagick, cjpeg and Ghostscript. Every
// conversion reads a fresh copy of the shared options, so a change made while a batch runs
// applies from the next file on. Outputs never replace an existing file: the name gets a counter.
class Converter
{
public:
    explicit Converter(const SharedConversionSettings &settings,
                       QString toolFolder = DefaultToolFolder());

    // The output path for FileName in TargetFormat: in the chosen output folder (or beside the
    // source), named after the source, with the first free " (n)" counter.
    QString MakeOutputName(const QString &FileName, const QString &TargetFormat) const;

    // Converts InputFile (or FileName when empty) of type InputType; the output is named after
    // FileName. True when the output file exists afterwards.
    bool ConvertImage(const QString &FileName, const QString &InputType, int ResizePercent = 0,
                      const QString &InputFile = {});
    // An Illustrator file, rasterised by Ghostscript at 96 dpi, then converted as a PNG.
    bool ConvertIllustration(const QString &FileName);
    // A PDF, one output per page (name-001, name-002, ...). True when Ghostscript produced at
    // least one page and every page converted.
    bool ConvertDocument(const QString &FileName);

    // The argument list ImageMagick gets when it writes the target format itself (every target
    // but JPG). Paths are used as given.
    static QStringList DirectArguments(const ConversionSettings &Settings, const QString &InputType,
                                       int ResizePercent, const QString &InputPath,
                                       const QString &OutputPath);

    QString ImageMagickPath() const;
    QString CjpegPath() const;
    QString GhostscriptPath() const;

private:
    const SharedConversionSettings &m_settings;
    QString m_toolFolder;
};
