#pragma once

#include <QString>

struct ConversionJob;
struct ToolRun;

// The external tools one conversion may run, found in one folder: ImageMagick, cjpeg,
// jpegtran, Ghostscript, the AVIF encoder, the JPEG XL encoder and decoder, and LibRaw's programs
// for camera RAW files.
class ToolSet
{
public:
    // Folder gets a trailing '/' when it has none.
    explicit ToolSet(QString Folder);

    QString ImageMagickPath() const;
    QString CjpegPath() const;
    QString JpegtranPath() const;
    QString GhostscriptPath() const;
    QString AvifEncoderPath() const;
    QString JxlEncoderPath() const;
    QString JxlDecoderPath() const;
    // LibRaw's developer (dcraw_emu), its header reader (raw-identify) and the program that
    // writes a RAW's embedded preview (simple_dcraw -e).
    QString RawDeveloperPath() const;
    QString RawIdentifyPath() const;
    QString RawPreviewPath() const;

private:
    QString m_folder;
};

// Fails Job for a tool run that did not work out, with the tool's own words when it said any;
// Tool is the name the user knows it by. Returns false.
bool failTool(ConversionJob &Job, const QString &Tool, const QString &ToolPath, const ToolRun &Run);
