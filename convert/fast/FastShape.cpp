// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/FastShape.h"

#include <vector>

namespace FastVips {

namespace {

bool turns(const ConversionSettings &Settings)
{
    return Settings.Rotate == 90 || Settings.Rotate == 180 || Settings.Rotate == 270;
}

// One frame turned, mirrored and cut, in the order the tools apply them, so a centre cut of an
// odd margin leaves the same extra pixel on the same side.
bool shapeFrame(VipsImage *In, Ref<VipsImage> &Out, const ConversionSettings &Settings,
                QSize Output)
{
    Ref<VipsImage> turned;
    Ref<VipsImage> mirrored;
    Ref<VipsImage> cut;
    VipsImage *at = In;
    if (turns(Settings)) {
        // Clockwise, as ImageMagick's -rotate.
        const VipsAngle angle = Settings.Rotate == 90    ? VIPS_ANGLE_D90
                                : Settings.Rotate == 180 ? VIPS_ANGLE_D180
                                                         : VIPS_ANGLE_D270;
        if (lib->vips_rot(at, turned.out(), angle, nullptr) != 0)
            return false;
        at = turned.get();
    }
    if (Settings.Mirror != MirrorMode::None) {
        const VipsDirection direction = Settings.Mirror == MirrorMode::Horizontal
                                            ? VIPS_DIRECTION_HORIZONTAL
                                            : VIPS_DIRECTION_VERTICAL;
        if (lib->vips_flip(at, mirrored.out(), direction, nullptr) != 0)
            return false;
        at = mirrored.get();
    }
    if (!Output.isEmpty() && Output.width() <= at->Xsize && Output.height() <= at->Ysize &&
        Output != QSize(at->Xsize, at->Ysize)) {
        // The margin's odd pixel goes to the right and the bottom, as ImageMagick's centred crop
        // leaves it.
        if (lib->vips_extract_area(at, cut.out(), (at->Xsize - Output.width()) / 2,
                                   (at->Ysize - Output.height()) / 2, Output.width(),
                                   Output.height(), nullptr) != 0)
            return false;
        at = cut.get();
    }
    return lib->vips_copy(at, Out.out(), nullptr) == 0;
}

} // namespace

bool ShapeResized(Ref<VipsImage> &Image, const ConversionSettings &Settings, QSize Output,
                  const std::atomic_bool *Stop)
{
    VipsImage *in = Image.get();
    const int pageHeight = lib->vips_image_get_page_height(in);
    const int frames = pageHeight > 0 && in->Ysize % pageHeight == 0 ? in->Ysize / pageHeight : 1;
    const int frameHeight = frames > 1 ? pageHeight : in->Ysize;
    const QSize turned = TurnsQuarter(Settings.Rotate) ? QSize(frameHeight, in->Xsize)
                                                       : QSize(in->Xsize, frameHeight);
    const bool cuts = !Output.isEmpty() && Output != turned;
    if (!turns(Settings) && Settings.Mirror == MirrorMode::None && !cuts)
        return true;

    // A turn or a flip upside down reads the picture from its end, which a decoder streaming
    // from the top cannot give: the resized picture is held whole, at its output size.
    Ref<VipsImage> held;
    if (turns(Settings) || Settings.Mirror == MirrorMode::Vertical) {
        WatchStop(Stop, in);
        *held.out() = lib->vips_image_copy_memory(in);
        if (!held)
            return false;
        in = held.get();
    }
    if (frames == 1) {
        Ref<VipsImage> shaped;
        if (!shapeFrame(in, shaped, Settings, Output))
            return false;
        Image.swap(shaped);
        return true;
    }

    // Every frame of an animation alike, joined again one above the other.
    std::vector<Ref<VipsImage>> shaped(static_cast<size_t>(frames));
    std::vector<VipsImage *> list;
    for (int frame = 0; frame < frames; ++frame) {
        Ref<VipsImage> area;
        if (lib->vips_extract_area(in, area.out(), 0, frame * frameHeight, in->Xsize, frameHeight,
                                   nullptr) != 0 ||
            !shapeFrame(area.get(), shaped[size_t(frame)], Settings, Output))
            return false;
        list.push_back(shaped[size_t(frame)].get());
    }
    Ref<VipsImage> joined;
    Ref<VipsImage> strip;
    if (lib->vips_arrayjoin(list.data(), joined.out(), frames, "across", 1, nullptr) != 0 ||
        lib->vips_copy(joined.get(), strip.out(), nullptr) != 0)
        return false;
    lib->vips_image_set_int(strip.get(), VIPS_META_PAGE_HEIGHT, list.front()->Ysize);
    Image.swap(strip);
    return true;
}

bool SetResolution(Ref<VipsImage> &Image, int Dpi)
{
    if (Dpi <= 0)
        return true;
    // libvips keeps a resolution in pixels per millimetre.
    const double perMm = Dpi / 25.4;
    Ref<VipsImage> stated;
    if (lib->vips_copy(Image.get(), stated.out(), "xres", perMm, "yres", perMm, nullptr) != 0)
        return false;
    Image.swap(stated);
    return true;
}

} // namespace FastVips
