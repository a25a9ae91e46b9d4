#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Sets the metadata chunks of a WebP file (still or animated) through libwebp's own muxer: Exif
// (a TIFF-header EXIF block, as the WebP container wants it, without the JPEG "Exif" prefix), XMP
// and the ICC profile. An empty block removes its chunk. ImageMagick's misnamed "XMP\0" chunk
// goes too, so a file never carries two XMP packets. The file is rewritten in place, so it must be
// one no one sees yet (a hidden output, or one in a private folder). False with Error when the
// file could not be read, assembled or written.
bool SetWebpChunks(const QString &Path, const QByteArray &Exif, const QByteArray &Xmp,
                   const QByteArray &Icc, QString *Error = nullptr);
// The same with no EXIF and no XMP, the file's own profile kept: what a WebP written from a source
// with nothing to keep gets, without reading its profile out first.
bool DropWebpMetadata(const QString &Path, QString *Error = nullptr);
// The same for a WebP file in memory, before it is written.
bool DropWebpMetadata(QByteArray *File, QString *Error = nullptr);

// Every animated WebP Pictrail writes is assembled here, by libwebp's own animation encoder, on
// either engine: ImageMagick 6 writes a RIFF size shorter than its animated files, which libwebp's
// reader (and so every browser) refuses, and it drops the loop count. Frames come whole (the
// canvas already composed), so the encoder picks each frame's rectangle, blending and disposal
// itself and the pictures shown are the frames given.
class WebpAnimationWriter
{
public:
    // Quality as for every WEBP: 100 is lossless. LoopCount 0 plays for ever.
    WebpAnimationWriter(int Width, int Height, int LoopCount, int Quality);
    ~WebpAnimationWriter();
    WebpAnimationWriter(const WebpAnimationWriter &) = delete;
    WebpAnimationWriter &operator=(const WebpAnimationWriter &) = delete;

    // Adds one frame of Width x Height pixels, four bytes each (R, G, B, A), rows Stride bytes
    // apart, shown for DelayMs (see WebpFrameDuration). False with error() set.
    bool add(const uchar *Rgba, int Stride, int DelayMs);
    // The whole file; empty with error() set. A single frame comes out as a still picture.
    QByteArray finish();
    int frames() const { return m_frames; }
    QString error() const { return m_error; }

private:
    struct Encoder;
    Encoder *m_encoder = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_frames = 0;
    int m_timestamp = 0;
    QString m_error;
};

// How long a frame shows: a delay of 10 ms or less is shown as 100 ms, as browsers show such a
// GIF frame and as libwebp's gif2webp writes it.
int WebpFrameDuration(int DelayMs);

// How often the animation in Path plays, as a WebP stores it (0: for ever): a GIF's Netscape
// loop count counts the repeats after the first play, so it plays one time more than that (0
// stays for ever, and a GIF without one plays once), as browsers, ImageMagick and libvips read
// it; a WebP's own count; 0 for any other file.
int SourceLoopCount(const QString &Path);

// The delay of each frame of the WebP animation in Path, in ms, as it states them (ImageMagick 6
// reads them to the hundredth of a second only); empty for any other file.
QList<int> SourceFrameDelays(const QString &Path);
