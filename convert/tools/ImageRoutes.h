#pragma once

#include "convert/output/Contract.h"
#include "convert/output/HiddenOutput.h"
#include "convert/system/Runner.h"

#include <QString>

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

// The quantizer (0 best .. 63 worst) the AVIF encoder gets for a quality of 0..100.
int AvifQuantizer(int Quality);

// How a finished output that lies elsewhere reaches its claimed name: listed when Placed, else
// the job fails with the reason.
bool PlaceOutput(ConversionJob &Job, const QString &Output, Placed Result);

// The ImageMagick options the run's colour rule asks for.
QStringList RunColourOptions(const ImageRun &Run);

// A name for an intermediate file, unique within one private folder at a time.
QString TimeStamp();
