// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include "convert/fast/FastAnimation.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/WebpChunks.h"

#include <QFile>

namespace FastVips {

// The frames of an animation (a strip of pages one above the other) as the one WebP animation
// writer both engines share makes them into a file: 8 bits a channel, sRGB with alpha, each
// frame's delay as libvips read it, played as often as the source says. False with the job's
// error set.
bool WriteWebpAnimation(ConversionJob &Job, VipsImage *Image, const QString &Source, int Quality,
                        QFile &Out)
{
    const auto failed = [&Job](const QString &Reason) {
        Job.error = Reason;
        return false;
    };
    Ref<VipsImage> srgb;
    Ref<VipsImage> bytes;
    Ref<VipsImage> rgba;
    if (lib->vips_colourspace(Image, srgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0 ||
        lib->vips_cast_uchar(srgb.get(), bytes.out(), nullptr) != 0)
        return failed(takeVipsError());
    if (lib->vips_image_hasalpha(bytes.get()))
        rgba.swap(bytes);
    else if (lib->vips_bandjoin_const1(bytes.get(), rgba.out(), 255, nullptr) != 0)
        return failed(takeVipsError());
    VipsImage *image = rgba.get();
    if (image->Bands != 4)
        return failed(
            QStringLiteral("libvips made %1 channels of an animation, not 4").arg(image->Bands));
    const int width = image->Xsize;
    const int frameHeight = lib->vips_image_get_page_height(image);
    const int frames = frameHeight > 0 ? image->Ysize / frameHeight : 0;
    int *delays = nullptr;
    int delayCount = 0;
    if (lib->vips_image_get_array_int(Image, "delay", &delays, &delayCount) != 0) {
        lib->vips_error_clear();
        delayCount = 0;
    }
    WebpAnimationWriter writer(width, frameHeight, SourceLoopCount(Source), Quality);
    for (int frame = 0; frame < frames; ++frame) {
        if (Job.isStopping())
            return failed(QStringLiteral("stopped"));
        // Frame after frame from the top, as a sequential read allows.
        Ref<VipsImage> area;
        if (lib->vips_extract_area(image, area.out(), 0, frame * frameHeight, width, frameHeight,
                                   nullptr) != 0)
            return failed(takeVipsError());
        size_t size = 0;
        void *pixels = lib->vips_image_write_to_memory(area.get(), &size);
        if (!pixels)
            return failed(takeVipsError());
        const bool added = size == size_t(width) * size_t(frameHeight) * 4 &&
                           writer.add(static_cast<const uchar *>(pixels), width * 4,
                                      frame < delayCount ? delays[frame] : 0);
        lib->g_free(pixels);
        if (!added)
            return failed(writer.error().isEmpty() ? QStringLiteral("libvips made a short frame")
                                                   : writer.error());
    }
    const QByteArray webp = writer.finish();
    if (webp.isEmpty())
        return failed(writer.error());
    if (Out.write(webp) != webp.size())
        return failed(QStringLiteral("cannot write %1").arg(Out.fileName()));
    return true;
}

} // namespace FastVips
