#include "convert/tools/ImageRoutes.h"

#include "convert/formats/TargetFormat.h"
#include "convert/input/SourceResolution.h"
#include "convert/input/TiffHeader.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/Metadata.h"
#include "convert/output/OutputFidelity.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/PathText.h"
#include "convert/output/SizeFit.h"
#include "convert/output/WebpChunks.h"
#include "convert/system/Runner.h"
#include "convert/tools/MagickArguments.h"
#include "convert/tools/ToolSet.h"
#include "convert/tools/ToolVerdict.h"

#include <QFile>
#include <QScopeGuard>

namespace {

// A TIFF that ImageMagick wrote with more than 16 bits per sample (a floating-point source) is
// written again at 16, which viewers and ImageMagick itself can read. False when that second
// write fails.
bool keepTiffReadable(const ImageRun &Run, const QStringList &Args, const QString &Written)
{
    if (TiffBitsPerSample(Written) <= 16)
        return true;
    QStringList args = Args;
    args.insert(args.size() - 1, QStringLiteral("-depth"));
    args.insert(args.size() - 1, QStringLiteral("16"));
    const QString magick = Run.tools.ImageMagickPath();
    const ToolRun run = RunTool(magick, args, Run.options());
    if (!AcceptToolRun(Run.job, QStringLiteral("ImageMagick"), magick, run))
        return false;
    if (TiffBitsPerSample(Written) > 16)
        return failTool(Run.job, QStringLiteral("ImageMagick"), magick, run);
    return true;
}

// One picture of a file of PAM pictures one after the other, as ImageMagick writes a list of
// frames: its header, then its samples. False at the end of the file or on a header it cannot
// take (not 8 bits, more than four channels, a size that is not the first frame's).
struct PamFrame
{
    int width = 0;
    int height = 0;
    int depth = 0;
};

bool readPamHeader(QFile &File, PamFrame *Frame)
{
    if (File.readLine(8).trimmed() != "P7")
        return false;
    PamFrame frame;
    int maxval = 0;
    for (int lines = 0; lines < 32; ++lines) {
        const QByteArray line = File.readLine(256).trimmed();
        if (line == "ENDHDR") {
            if (frame.width <= 0 || frame.height <= 0 || frame.depth < 1 || frame.depth > 4 ||
                maxval != 255)
                return false;
            *Frame = frame;
            return true;
        }
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 2)
            continue;
        const int value = words.at(1).toInt();
        if (words.at(0) == "WIDTH")
            frame.width = value;
        else if (words.at(0) == "HEIGHT")
            frame.height = value;
        else if (words.at(0) == "DEPTH")
            frame.depth = value;
        else if (words.at(0) == "MAXVAL")
            maxval = value;
    }
    return false;
}

// The samples of one row as R, G, B, A: grey, grey and alpha, RGB or RGBA.
void toRgba(const uchar *In, int Depth, int Width, uchar *Out)
{
    for (int x = 0; x < Width; ++x, In += Depth, Out += 4) {
        const bool grey = Depth < 3;
        Out[0] = In[0];
        Out[1] = grey ? In[0] : In[1];
        Out[2] = grey ? In[0] : In[2];
        Out[3] = Depth == 2 ? In[1] : Depth == 4 ? In[3] : 255;
    }
}

// Makes the animated WEBP Output from the frames and delays ImageMagick wrote (see
// WebpFrameArguments), played as often as Source says. One frame is read at a time, so the
// frames never all sit in this process. False with the job failed.
bool writeWebpFrames(ConversionJob &Job, const QString &Frames, const QString &Delays,
                     const QString &Source, int Quality, const QString &Output)
{
    QFile delayFile(Delays);
    QList<int> delays;
    if (delayFile.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : delayFile.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                delays.append(line.trimmed().toInt() * 10);
    }
    const QList<int> stated = SourceFrameDelays(Source);
    if (stated.size() == delays.size())
        delays = stated;
    QFile frames(Frames);
    if (!frames.open(QIODevice::ReadOnly))
        return Job.fail(QStringLiteral("ImageMagick wrote no frames of %1").arg(Source));
    PamFrame first;
    if (!readPamHeader(frames, &first))
        return Job.fail(QStringLiteral("ImageMagick wrote no frames of %1").arg(Source));
    WebpAnimationWriter writer(first.width, first.height, SourceLoopCount(Source), Quality);
    QByteArray samples(qsizetype(first.width) * first.depth, Qt::Uninitialized);
    QByteArray rgba(qsizetype(first.width) * first.height * 4, Qt::Uninitialized);
    PamFrame frame = first;
    for (int index = 0;; ++index) {
        if (Job.isStopping())
            return Job.fail(QStringLiteral("stopped"));
        if (frame.width != first.width || frame.height != first.height)
            return Job.fail(QStringLiteral("frame %1 of %2 is %3 x %4 pixels, not %5 x %6")
                                .arg(index + 1)
                                .arg(Source)
                                .arg(frame.width)
                                .arg(frame.height)
                                .arg(first.width)
                                .arg(first.height));
        samples.resize(qsizetype(frame.width) * frame.depth);
        for (int y = 0; y < frame.height; ++y) {
            if (frames.read(samples.data(), samples.size()) != samples.size())
                return Job.fail(QStringLiteral("ImageMagick wrote frame %1 of %2 short")
                                    .arg(index + 1)
                                    .arg(Source));
            toRgba(reinterpret_cast<const uchar *>(samples.constData()), frame.depth, frame.width,
                   reinterpret_cast<uchar *>(rgba.data()) + qsizetype(y) * frame.width * 4);
        }
        if (!writer.add(reinterpret_cast<const uchar *>(rgba.constData()), frame.width * 4,
                        delays.value(index)))
            return Job.fail(writer.error());
        if (frames.atEnd() || !readPamHeader(frames, &frame))
            break;
    }
    const QByteArray webp = writer.finish();
    if (webp.isEmpty())
        return Job.fail(writer.error());
    QFile out(Output);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(webp) != webp.size() ||
        !out.flush())
        return Job.fail(QStringLiteral("cannot write %1").arg(Output));
    return true;
}

// An animated WEBP: ImageMagick decodes the frames into the private folder, libwebp makes the
// file. False with the job failed.
bool assembleWebp(const ImageRun &Run, const QStringList &Decode, const QString &Frames,
                  const QString &Delays, int Quality, const QString &Output)
{
    const auto removeFrames = qScopeGuard([&] {
        QFile::remove(Frames);
        QFile::remove(Delays);
    });
    const QString magick = Run.tools.ImageMagickPath();
    const ToolRun run = RunTool(magick, Decode, Run.options());
    if (!AcceptToolOutput(Run.job, QStringLiteral("ImageMagick"), magick, run, Frames))
        return false;
    return writeWebpFrames(Run.job, Frames, Delays, Run.source, Quality, Output);
}

// An animation to WEBP, unless its header says it is one picture: that one ImageMagick writes
// whole itself, and its frame never passes through this process.
bool assemblesFrames(const ImageRun &Run)
{
    return AssemblesWebpAnimation(Run.job.settings, Run.inputType) && Run.frames != 1;
}

// With a size limit: ImageMagick decodes every frame once into a MIFF in the private folder, as
// the direct arguments would have them just before encoding, then writes the target from it at
// each quality tried, stripped, with the kept profile given back and the rest of what is kept
// written after, as below.
bool convertDirectToFit(const ImageRun &Run)
{
    ConversionJob &job = Run.job;
    const ConversionSettings &s = job.settings;
    const QString magick = Run.tools.ImageMagickPath();
    MetadataFiles kept;
    QString error;
    if (Run.contract.KeepIcc &&
        !ExtractKeptMetadata(Run.source, Run.contract, Run.folder, &kept, &error))
        return job.fail(error);
    const QString picture = Run.folder + TimeStamp() + QStringLiteral("_picture.miff");
    const auto removePicture = qScopeGuard([&picture] { QFile::remove(picture); });
    // Only an animation is made of whole frames: on a single picture the copy costs more than
    // the decode (0.7 s on a 12 MP photo).
    const bool animation = assemblesFrames(Run);
    QStringList input = PictureInput(Run.inputType, Run.input, animation, Run.source);
    if (animation)
        input << QStringLiteral("-coalesce");
    const ToolRun decode =
        RunTool(magick,
                LiteralNames() + RunPreInputOptions(Run) + input + RunPostInputOptions(Run) +
                    QStringList{QStringLiteral("MIFF:") + picture},
                Run.options());
    if (!AcceptToolOutput(job, QStringLiteral("ImageMagick"), magick, decode, picture))
        return false;

    const QString format = s.SaveFormat.toUpper();
    const FitEncoding fit{
        picture,
        QStringLiteral("MIFF"),
        animation,
        QStringList{},
        QLatin1Char('.') + OutputExtension(s.SaveFormat),
        [&](const QString &Picture, int Quality, const QString &Encoded, bool Whole) {
            if (animation) {
                const QString frames = Encoded + QStringLiteral(".pam");
                const QString delays = Encoded + QStringLiteral(".txt");
                return assembleWebp(Run,
                                    LiteralNames() +
                                        QStringList{QStringLiteral("MIFF:") + Picture} +
                                        WebpFrameOutput(frames, delays),
                                    frames, delays, Quality, Encoded) &&
                       (!Whole || WriteContractMetadata(job, Run.contract, Run.source, Encoded));
            }
            QStringList args = LiteralNames() + QStringList{QStringLiteral("MIFF:") + Picture};
            if (Quality >= 100)
                args << QStringLiteral("-define") << QStringLiteral("webp:lossless=true");
            else
                args << QStringLiteral("-quality") << QString::number(Quality);
            args << QStringLiteral("-strip");
            if (Whole && !kept.Icc.isEmpty())
                args << QStringLiteral("-profile") << kept.Icc;
            args << format + QLatin1Char(':') + Encoded;
            const ToolRun encode = RunTool(magick, args, Run.options());
            if (!AcceptToolOutput(job, QStringLiteral("ImageMagick"), magick, encode, Encoded))
                return false;
            return !Whole || WriteContractMetadata(job, Run.contract, Run.source, Encoded);
        }};
    return ConvertToFit(Run, fit);
}

} // namespace

bool ConvertDirect(const ImageRun &Run)
{
    if (HasSizeLimit(Run.job.settings))
        return convertDirectToFit(Run);
    const QString &output = Run.output;
    // ImageMagick writes a hidden file beside the output, or one under a plain name in a private
    // folder when the output's own name would be expanded as a wildcard.
    const bool plainOutput = HasWildcard(output);
    const QString magickOutput = plainOutput ? Run.plainNames.output(output)
                                             : createHiddenOutput(absolute(output), Run.note);
    if (magickOutput.isEmpty())
        return Run.job.fail(QStringLiteral("cannot write %1").arg(output));
    // ImageMagick's whole file takes the claimed name, or goes.
    const auto place = [&] {
        if (SkipLargerOutput(Run.job, magickOutput))
            return false;
        const Placed placed = plainOutput ? copyOverClaim(magickOutput, output, Run.note)
                                          : moveOverClaim(magickOutput, output);
        if (placed != Placed::Done)
            QFile::remove(magickOutput);
        return PlaceOutput(Run.job, output, placed);
    };
    // The kept profile is given back to the stripped picture, so ImageMagick writes it the way
    // its format wants it (a PNG's iCCP chunk needs a name Exiv2 would not give it). Stripping
    // also keeps ImageMagick from writing a PNG's profile chunk.
    MetadataFiles kept;
    QString error;
    if (Run.contract.KeepIcc &&
        !ExtractKeptMetadata(Run.source, Run.contract, Run.folder, &kept, &error)) {
        QFile::remove(magickOutput);
        return Run.job.fail(error);
    }
    if (assemblesFrames(Run)) {
        // The private folder is this conversion's own: plain names are enough.
        const QString frames = Run.folder + QStringLiteral("frames.pam");
        const QString delays = Run.folder + QStringLiteral("frames.txt");
        const QStringList decode =
            WebpFrameArguments(Run.job.settings, Run.inputType, Run.resizePercent, Run.input,
                               RunColourOptions(Run), frames, delays, Run.shape);
        if (!assembleWebp(Run, decode, frames, delays, Run.job.settings.Quality, magickOutput) ||
            !WriteContractMetadata(Run.job, Run.contract, Run.source, magickOutput)) {
            QFile::remove(magickOutput);
            return false;
        }
        return place();
    }
    QStringList args =
        DirectArguments(Run.job.settings, Run.inputType, Run.resizePercent, Run.input, magickOutput,
                        RunColourOptions(Run), Run.source, Run.shape, Run.stored);
    // Stripping drops a PNG's resolution chunk, and with it the source's resolution; a DPI asked
    // for lets it through already.
    const TargetFormat *pngTarget = FindTargetFormat(Run.job.settings.SaveFormat);
    if (pngTarget && pngTarget->id == TargetId::Png && Run.job.settings.Dpi <= 0 &&
        SourceStatesResolution(Run.source, Run.inputType)) {
        args.insert(args.size() - 2, QStringLiteral("-define"));
        args.insert(args.size() - 2, QStringLiteral("png:include-chunk=pHYs"));
    }
    if (!kept.Icc.isEmpty()) {
        args.insert(args.size() - 1, QStringLiteral("-profile"));
        args.insert(args.size() - 1, kept.Icc);
        const TargetFormat *target = FindTargetFormat(Run.job.settings.SaveFormat);
        if (target && target->id == TargetId::Png) {
            // Only this lets the chunk through again; the dates stay out, and the rest that
            // comes back describes the profile.
            args.insert(args.size() - 1, QStringLiteral("-define"));
            args.insert(args.size() - 1, QStringLiteral("png:exclude-chunk=none,date"));
            // ImageMagick would swap an sRGB profile for an sRGB chunk, and libpng refuses an
            // RGB profile on pixels ImageMagick writes as grey because they all are: either way
            // the file came out without the chunk, and Exiv2 then added one without the name
            // the chunk needs, which readers drop.
            args.insert(args.size() - 1, QStringLiteral("-define"));
            args.insert(args.size() - 1, QStringLiteral("png:preserve-iCCP=true"));
            if (Run.colour.RgbProfile && Run.contract.Colour == ColourAction::Keep) {
                // RGB with alpha only where a pixel is not opaque, as ImageMagick itself picks.
                args.insert(args.size() - 1, QStringLiteral("-set"));
                args.insert(args.size() - 1, QStringLiteral("option:png:color-type"));
                args.insert(args.size() - 1, QStringLiteral("%[fx:minima.a<1?6:2]"));
            }
        }
    }
    const QString magick = Run.tools.ImageMagickPath();
    const ToolRun run = RunTool(magick, args, Run.options());
    if (!AcceptToolOutput(Run.job, QStringLiteral("ImageMagick"), magick, run, magickOutput)) {
        QFile::remove(magickOutput);
        return false;
    }
    if (!keepTiffReadable(Run, args, magickOutput) ||
        !WriteContractMetadata(Run.job, Run.contract, Run.source, magickOutput)) {
        QFile::remove(magickOutput);
        return false;
    }
    return place();
}
