#pragma once

#include "convert/output/ConversionJob.h"
#include "convert/output/ConversionSettings.h"
#include "convert/output/ToolsFallback.h"
#include "convert/system/SpecialFolders.h"
#include "convert/tools/SharedPicture.h"
#include "convert/tools/ToolSet.h"

#include <QString>
#include <QStringList>

#include <functional>

// Turns one source file into its output file(s) with ImageMagick, cjpeg, Ghostscript and the
// AVIF encoder, by the route its detected type and the target format take. Outputs are claimed
// in turn (see OutputClaim) and written through a hidden file (see HiddenOutput); intermediate
// files, the tools' own temporary files included, live in a private folder of the conversion,
// gone when it ends (see JobScratch).
//
// A batch converts each file on its own ConversionJob (Convert). The single-file calls below
// (ConvertImage, ...) work on a job of the converter's own that reads a fresh copy of the shared
// options at each call; afterwards errorDescription() says why it failed and outputs() lists
// what it wrote.
class Converter : public ToolsFallback
{
public:
    explicit Converter(const SharedConversionSettings &settings,
                       QString toolFolder = DefaultToolFolder());
    // For a batch: no options of its own, every conversion gets its job.
    explicit Converter(QString toolFolder);

    // Converts FileName, detected as InputType, on Job by the route its type takes: documents
    // page by page, illustrations and EPS through a raster, everything else directly.
    bool Convert(ConversionJob &Job, const QString &FileName, const QString &InputType);

    // The output path for FileName in TargetFormat: in the chosen output folder (or beside the
    // source), named after the source, with the first free " (n)" counter.
    QString MakeOutputName(const QString &FileName, const QString &TargetFormat) const;
    // Creates the output file for FileName in TargetFormat empty, under the first name of the
    // MakeOutputName sequence that nothing (not even a dangling link) holds. Empty when no file
    // could be created; errorDescription() then says why.
    QString ClaimOutputName(const QString &FileName, const QString &TargetFormat);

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

    // Why the last single-file conversion failed: the tool's own first lines, or this program's
    // words (tool not found, no pages produced, output name taken, stopped). Empty after a
    // success.
    QString errorDescription() const { return m_own.error; }
    // The files the single-file conversions of this object wrote, in order.
    QStringList outputs() const { return m_own.outputs; }
    bool stopped() const { return m_own.stopped; }
    // What the tools warned of without failing, over the calls so far.
    QStringList warnings() const { return m_own.warnings; }

    // The argument list ImageMagick gets when it writes the target format itself (every target
    // but JPG and AVIF). Paths are used as given.
    static QStringList DirectArguments(const ConversionSettings &Settings, const QString &InputType,
                                       int ResizePercent, const QString &InputPath,
                                       const QString &OutputPath);

    QString ImageMagickPath() const { return m_tools.ImageMagickPath(); }
    QString CjpegPath() const { return m_tools.CjpegPath(); }
    QString GhostscriptPath() const { return m_tools.GhostscriptPath(); }
    QString AvifEncoderPath() const { return m_tools.AvifEncoderPath(); }

private:
    // ToolsFallback: the fast engine hands a file back.
    bool convertClaimed(ConversionJob &Job, const QString &Output, const QString &InputType,
                        const QString &InputFile) override;
    bool convertDocument(ConversionJob &Job, const QString &FileName) override;
    QString documentRenderer() const override { return m_tools.GhostscriptPath(); }
    CameraPicture prepareCamera(ConversionJob &Job, const QString &FileName,
                                const QString &Folder) override;

    // The route of each detected type that does not go straight to ImageMagick.
    using Route = bool (Converter::*)(ConversionJob &, const QString &);
    static Route RouteFor(const QString &InputType);

    // The single-file calls' job, with the options as they are now.
    ConversionJob &ownJob();
    // Claims the output named after FileName and has Encode make the picture into it, through the
    // one claim-encode-place step of both engines (ConvertPicture). Encode leaves the claim to
    // the step; false with the job's reason.
    bool convertPicture(ConversionJob &Job, const QString &FileName,
                        const std::function<bool(const QString &Output)> &Encode);
    bool convertImage(ConversionJob &Job, const QString &FileName, const QString &InputType,
                      int ResizePercent, const QString &InputFile);
    // Converts Input into an output that is already claimed, by the route of the target format;
    // removes the claim when it fails.
    bool convertInto(ConversionJob &Job, const QString &Output, const QString &InputType,
                     int ResizePercent, const QString &Input);
    // convertInto, the claim left to the caller when it fails. Shared, when set, is read where
    // Input would be.
    bool encodeInto(ConversionJob &Job, const QString &Output, const QString &InputType,
                    int ResizePercent, const QString &Input, const SharedPicture &Shared);
    bool convertIllustration(ConversionJob &Job, const QString &FileName);
    bool convertEncapsulated(ConversionJob &Job, const QString &FileName);
    // Ghostscript renders FileName into a PNG in the conversion's private folder with Options
    // added to its usual ones, then the raster is converted as a PNG named after FileName.
    bool convertRendered(ConversionJob &Job, const QString &FileName, const QStringList &Options);
    // The drawing rendered into the raster's Folder and converted into the claimed Output.
    bool renderInto(ConversionJob &Job, const QString &FileName, const QStringList &Options,
                    const QString &Folder, const QString &Output);

    const SharedConversionSettings *m_settings = nullptr;
    ToolSet m_tools;
    ConversionJob m_own;
};
