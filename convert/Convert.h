#pragma once

#include "convert/ConversionSettings.h"
#include "convert/Runner.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class ClaimTicket;
class QFile;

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
// applies from the next file on. Outputs never replace an existing file: the name gets a counter,
// and it is claimed on the file system (created empty, exclusively) before a tool runs, so neither
// a second conversion nor a second program can take it meanwhile. The tools write a hidden file
// beside it, which replaces the claim only once it is complete: whenever the program ends, a file
// under an output's name is either empty or whole. Intermediate files, the tools' own temporary
// files included, live in a private folder of the conversion, gone when it ends (see
// PrivateFolder).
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
    // Encapsulated PostScript (also an Illustrator file whose body is one): ImageMagick may not
    // read PostScript here, so Ghostscript rasterises the drawing's own bounding box at 96 dpi,
    // and that raster is converted as a PNG.
    bool ConvertEncapsulated(const QString &FileName);
    // A PDF, one output per page (name-001, name-002, ...). True when Ghostscript produced at
    // least one page and every page converted.
    bool ConvertDocument(const QString &FileName);

    // Tool runs end early once *Stop is set; the conversion then fails, removing what it wrote.
    void setStopFlag(const std::atomic_bool *Stop) { m_stop = Stop; }
    // Output names are claimed only in the ticket's turn (see ClaimOrder).
    void setClaimTicket(ClaimTicket *Ticket) { m_ticket = Ticket; }
    // The folder as given whose walk found the files converted next (TFileInfo::Root); empty for
    // a file given by itself. Decides the output's subfolder when the options keep the tree.
    void setSourceRoot(const QString &Root) { m_root = Root; }
    // Gives the turn up without claiming (a document's pages are named once they exist).
    void releaseTurn();
    // For a writer of this program's own (the fast engine): Write fills a hidden file beside the
    // claimed Output, which then moves over the claim as long as that is still the empty file
    // the claim made. False when Write fails (its reason is the caller's to give) or the move
    // does not happen (errorDescription() says why); the claim stays empty either way.
    bool WriteThroughHidden(const QString &Output, const std::function<bool(QFile &)> &Write);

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
    QString AvifEncoderPath() const;

    // The quantizer (0 best .. 63 worst) the AVIF encoder gets for a quality of 0..100.
    static int AvifQuantizer(int Quality);

private:
    class Scratch;

    // What every conversion of one file does first: a fresh state, the options as they are now,
    // and the output named after FileName claimed in turn. False, with the reason, when it
    // cannot go on.
    bool begin(const QString &FileName, ConversionSettings *Settings, QString *Output);
    // The output folder and the source's name without its extension.
    QString outputStem(const QString &FileName) const;
    // ConvertImage into an output that is already claimed; removes the claim when it fails.
    bool convertInto(const ConversionSettings &s, const QString &Output, const QString &InputType,
                     int ResizePercent, const QString &Input);
    // The AVIF target: ImageMagick writes a PNG in Folder (alpha kept), the AVIF encoder encodes
    // it. The encoded file in Folder, for the caller to move over the claim; empty when it fails.
    QString encodeAvif(const ConversionSettings &s, const QString &InputType, int ResizePercent,
                       const QString &Input, const QString &Folder);
    // A TIFF that ImageMagick wrote with more than 16 bits per sample (a floating-point source)
    // is written again at 16, which viewers and ImageMagick itself can read. False when that
    // second write fails.
    bool keepTiffReadable(const QStringList &Args, const QString &Written);
    // Ghostscript renders FileName into a PNG in this conversion's private folder with Options
    // added to its usual ones, then the raster is converted as a PNG named after FileName.
    bool convertRendered(const QString &FileName, const QStringList &Options);
    bool isStopping() const { return m_stop && m_stop->load(); }
    bool fail(const QString &Reason);
    // Fails for a tool run that did not work out; Tool is the name the user knows it by.
    bool failTool(const QString &Tool, const QString &ToolPath, const ToolRun &Run);

    const SharedConversionSettings &m_settings;
    QString m_toolFolder;
    const std::atomic_bool *m_stop = nullptr;
    ClaimTicket *m_ticket = nullptr;
    QString m_root;
    Scratch *m_scratch = nullptr; // the private folder of the conversion in hand
    QString m_error;
    QStringList m_outputs;
    bool m_stopped = false;
};

// The first lines of a tool's console text, trimmed, for a failure reason.
QString ToolMessage(const QString &Output);

// The subfolder (ending in '/') that keeps FileName's place in the tree walked from Root: Root's
// own name, then FileName's folders below Root ("Photos/2023/" for Photos/2023/a.png). Empty when
// Root is empty or FileName does not lie below it.
QString KeptTreeFolder(const QString &FileName, const QString &Root);

// The largest bits per sample of the first image of a TIFF file; 0 when Path is no TIFF.
int TiffBitsPerSample(const QString &Path);
