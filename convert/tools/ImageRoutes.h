#pragma once

#include "convert/output/Contract.h"
#include "convert/output/HiddenOutput.h"
#include "convert/output/Shape.h"
#include "convert/system/Runner.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class PlainNames;
class ToolSet;
struct ConversionJob;

// One picture on its way through the tools into its claimed output, as every route by target
// gets it.
struct ImageRun
{
    const ToolSet &tools;
    ConversionJob &job;
    const QString &inputType;
    int resizePercent;
    const QString &input;  // as ImageMagick reads it: a plain name when its own has wildcards
    const QString &output; // claimed, still empty
    const QString &folder; // the conversion's private folder, with a trailing '/'
    // Hears of each hidden output the moment it exists, so a crash leaves nothing unnoted.
    const std::function<void(const QString &)> &note;
    PlainNames &plainNames;
    const QString &source; // the picture as it lies on disk, whose metadata is kept
    const SourceColour &colour;
    const ConversionContract &contract; // what the output keeps of the source
    qint64 timeLimitMs;                 // each tool run's, from the picture's size
    qint64 frames = 0;                  // as the header says; 0 when not known
    // What the options make of the picture's size (see PlanShape); empty when ImageMagick's own
    // geometry decides it.
    ShapePlan shape = {};
    QSize stored = {}; // the picture's size as its header gives it, before any orientation
    // The input is the picture the variants share, already in its output colours.
    bool colourDone = false;

    // How each tool of this picture runs: the job's stop, the private folder, the time limit.
    ToolRunOptions options() const;
};

// The routes by target format. Each leaves the output whole under its claimed name and listed in
// the job's outputs, or fails the job; what is left of the claim is then the caller's to drop.

// ImageMagick writes the target itself.
bool ConvertDirect(const ImageRun &Run);
// ImageMagick decodes to a bitmap, cjpeg encodes it.
bool ConvertThroughCjpeg(const ImageRun &Run);
// ImageMagick decodes to a PNG, the AVIF encoder encodes it.
bool ConvertThroughAvifenc(const ImageRun &Run);

// ImageMagick decodes to a PNG, cjxl encodes it; a JPEG kept at its size at quality 100 goes to
// cjxl itself, which recompresses it losslessly.
bool ConvertThroughCjxl(const ImageRun &Run);

// djxl decodes the JPEG XL file Input into a PNG in Folder (the conversion's private folder),
// for ImageMagick to read as any PNG. The PNG's path, or empty with Job failed.
QString DecodeThroughDjxl(const ToolSet &Tools, ConversionJob &Job, const QString &Input,
                          const QString &Folder);

// How a route meets the options' size limit: it decodes the picture once into the private folder
// (upright, in its output colours, at the size the options make, stripped), then encodes that
// at each quality the search asks for (see FitToSize).
struct FitEncoding
{
    QString picture; // the decoded picture, a plain path with extension
    QString format;  // its ImageMagick format ("BMP3", "PNG", "MIFF")
    // It may hold several frames (an animation): its sample is then the middle of each frame.
    bool frames = false;
    // The options ImageMagick writes a smaller copy of it with, before the output.
    QStringList writeOptions;
    QString encodedExtension; // ".jpg"
    // Encodes Picture (a path like picture's) at Quality into Encoded: Whole, with what is kept
    // of the metadata in it, as it would be placed; else a sample, without. False with the job
    // failed.
    std::function<bool(const QString &Picture, int Quality, const QString &Encoded, bool Whole)>
        encode;
};

// Encodes Encoding's picture at the qualities and scales the search picks, and places the one
// chosen over the claim: the trials stay in the private folder. Fails the job with the search's
// reason when not even the smallest picture fits.
bool ConvertToFit(const ImageRun &Run, const FitEncoding &Encoding);

// The quantizer (0 best .. 63 worst) the AVIF encoder gets for a quality of 0..100.
int AvifQuantizer(int Quality);

// How a finished output that lies elsewhere reaches its claimed name: listed when Placed, else
// the job fails with the reason.
bool PlaceOutput(ConversionJob &Job, const QString &Output, Placed Result);

// The ImageMagick options the run's colour rule asks for.
QStringList RunColourOptions(const ImageRun &Run);
// The options before and after the run's input (see PreInputOptions, PostInputOptions): how it
// is read, then upright, in its colours, in the shape and at the resolution asked.
QStringList RunPreInputOptions(const ImageRun &Run);
QStringList RunPostInputOptions(const ImageRun &Run, bool KeepFrameOffsets = false);
// The pixels are anything but the source's own at its size: a lossless recompression is out.
bool RunReshapes(const ImageRun &Run);

// A name for an intermediate file, unique within one private folder at a time.
QString TimeStamp();
