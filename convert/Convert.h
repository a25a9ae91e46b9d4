#pragma once

#include "convert/ConversionSettings.h"
#include "convert/Runner.h"

#include <QString>
#include <QStringList>

#include <atomic>

class ClaimTicket;

// Shell folder identifiers, kept under their Windows names and values.
enum { CSIDL_DESKTOP = 0, CSIDL_FONTS = 0x14, CSIDL_INTERNET_CACHE = 0x20 };

// The desktop, the fonts folder (the first existing one, else /usr/share/fonts) or the cache
// folder for intermediate files (created when missing); no trailing '/'. Empty for other values.
QString GetSpecialFolder(int Csidl);

// vendor/ beside the executable, with a trailing '/': the only place the tools are looked for.
QString DefaultToolFolder();

// Turns one source file into its output file(s) with ImageMagick, cjpeg and Ghostscript. Every
// conversion reads a fresh copy of the shared options, so a change made while a batch runs
// applies from the next file on. Outputs never replace an existing file: the name gets a counter,
// and it is claimed on the file system (created empty, exclusively) before a tool writes to it,
// so neither a second conversion nor a second program can take it meanwhile. Intermediate files
// live in a private folder of the conversion, gone when it ends.
//
// One Converter serves one file at a time; after a call, errorDescription() says why it failed
// and outputs() lists what it wrote.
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

    // Tool runs end early once *Stop is set; the conversion then fails, removing what it wrote.
    void setStopFlag(const std::atomic_bool *Stop) { m_stop = Stop; }
    // Output names are claimed only in the ticket's turn (see ClaimOrder).
    void setClaimTicket(ClaimTicket *Ticket) { m_ticket = Ticket; }
    // Gives the turn up without claiming (a document's pages are named once they exist).
    void releaseTurn();

    // Creates the output file for FileName in TargetFormat empty, under the first name of the
    // MakeOutputName sequence that nothing (not even a dangling link) holds. Empty when no file
    // could be created; errorDescription() then says why.
    QString ClaimOutputName(const QString &FileName, const QString &TargetFormat);
    // ClaimOutputName in this converter's turn (see setClaimTicket), then gives the turn up.
    // Empty when the run is stopping or no name could be had; errorDescription() says why.
    QString claimInTurn(const QString &FileName, const QString &TargetFormat);
    // ConvertImage with the options s into Output, a name already claimed for it and still
    // empty (another engine handing a file back); the claim goes when the conversion fails.
    bool ConvertClaimed(const ConversionSettings &s, const QString &Output,
                        const QString &InputType, const QString &InputFile);
    // The name the document route gives the raster of page Page of FileName (its output is named
    // after it): "folder/name-001.bmp" for page 1.
    static QString DocumentPageName(const QString &FileName, qint64 Page);

    // Why the last conversion failed: the tool's own first lines, or this program's words (tool
    // not found, no pages produced, output name taken, stopped). Empty after a success.
    QString errorDescription() const { return m_error; }
    // The files the conversions of this object wrote, in order.
    QStringList outputs() const { return m_outputs; }
    // The last conversion was ended by the stop flag.
    bool stopped() const { return m_stopped; }

    // The argument list ImageMagick gets when it writes the target format itself (every target
    // but JPG). Paths are used as given.
    static QStringList DirectArguments(const ConversionSettings &Settings, const QString &InputType,
                                       int ResizePercent, const QString &InputPath,
                                       const QString &OutputPath);

    QString ImageMagickPath() const;
    QString CjpegPath() const;
    QString GhostscriptPath() const;

private:
    class Scratch;

    // The output folder and the source's name without its extension.
    QString outputStem(const QString &FileName) const;
    // ConvertImage into an output that is already claimed; removes the claim when it fails.
    bool convertInto(const ConversionSettings &s, const QString &Output, const QString &InputType,
                     int ResizePercent, const QString &Input);
    bool isStopping() const { return m_stop && m_stop->load(); }
    bool fail(const QString &Reason);
    // Fails for a tool run that did not work out; Tool is the name the user knows it by.
    bool failTool(const QString &Tool, const QString &ToolPath, const ToolRun &Run);

    const SharedConversionSettings &m_settings;
    QString m_toolFolder;
    const std::atomic_bool *m_stop = nullptr;
    ClaimTicket *m_ticket = nullptr;
    Scratch *m_scratch = nullptr; // the private folder of the conversion in hand
    QString m_error;
    QStringList m_outputs;
    bool m_stopped = false;
};

// The first lines of a tool's console text, trimmed, for a failure reason.
QString ToolMessage(const QString &Output);
