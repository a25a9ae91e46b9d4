// libvips alone in a bare loop, the yardstick of bench_worker, doing the work the fast engine
// promises for each file and no more: decoded and written the way the fast engine writes it (JPG
// with 4:2:0 chroma and optimised Huffman tables, WEBP lossy; a JPEG brought to a width shrunk
// on load, then resized exactly; turned upright), at libvips' own thread count, and each output
// whole and durable as the engine's are: written under a name of its own, its data synced to the
// disk, renamed into place, the folder synced once at the end. A picture without metadata is
// saved without the EXIF block jpegsave would make up for it, as the engine saves it; webpsave in
// libvips 8.14 writes its block whatever it is told, so this loop keeps those 186 bytes, which the
// engine takes out.
//
// Usage: bench_vips_loop FORMAT QUALITY OUTDIR [--width N] FILE...
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool syncPath(const std::string &Path, int Flags)
{
    const int fd = ::open(Path.c_str(), Flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool carriesMetadata(VipsImage *Image)
{
    return vips_image_get_typeof(Image, "icc-profile-data") ||
           vips_image_get_typeof(Image, "exif-data") || vips_image_get_typeof(Image, "xmp-data");
}

// The picture as the engine encodes it: upright, at Width (0: as it is) with its aspect kept.
VipsImage *load(const char *File, int Width)
{
    VipsImage *header = vips_image_new_from_file(File, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!header)
        return nullptr;
    const char *loader = vips_foreign_find_load(File);
    const bool jpeg = loader && std::strncmp(loader, "VipsForeignLoadJpeg", 19) == 0;
    // The size upright: a quarter turn swaps the stored width and height, and Width is upright.
    int orientation = 1;
    if (vips_image_get_typeof(header, VIPS_META_ORIENTATION))
        vips_image_get_int(header, VIPS_META_ORIENTATION, &orientation);
    const bool quarter = orientation >= 5 && orientation <= 8;
    const int sourceWidth = quarter ? header->Ysize : header->Xsize;
    const int sourceHeight = quarter ? header->Xsize : header->Ysize;
    int shrink = 1;
    if (Width > 0 && jpeg) {
        for (const int candidate : {8, 4, 2}) {
            if (double(sourceWidth) / Width >= candidate) {
                shrink = candidate;
                break;
            }
        }
    }
    VipsImage *loaded = header;
    if (shrink > 1) {
        g_object_unref(header);
        loaded = vips_image_new_from_file(File, "access", VIPS_ACCESS_SEQUENTIAL, "shrink", shrink,
                                          nullptr);
        if (!loaded)
            return nullptr;
    }
    VipsImage *upright = nullptr;
    const int status = vips_autorot(loaded, &upright, nullptr);
    g_object_unref(loaded);
    if (status != 0 || Width <= 0)
        return status == 0 ? upright : nullptr;
    const int height = std::max(1, int(std::lround(double(sourceHeight) * Width / sourceWidth)));
    VipsImage *resized = nullptr;
    const int resizedStatus = vips_resize(upright, &resized, double(Width) / upright->Xsize,
                                          "vscale", double(height) / upright->Ysize, nullptr);
    g_object_unref(upright);
    return resizedStatus == 0 ? resized : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (VIPS_INIT(argv[0]) != 0 || argc < 5)
        return 2;
    const std::string format = argv[1];
    const int quality = std::atoi(argv[2]);
    const std::string folder = argv[3];
    int first = 4;
    int width = 0;
    if (argc > 6 && std::strcmp(argv[4], "--width") == 0) {
        width = std::atoi(argv[5]);
        first = 6;
    }
    for (int i = first; i < argc; ++i) {
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        name = name.substr(0, name.find_last_of('.')) + (format == "JPG" ? ".jpg" : ".webp");
        const std::string hidden = folder + "/." + name + ".part" + name.substr(name.rfind('.'));
        VipsImage *image = load(argv[i], width);
        int status = image ? 0 : -1;
        if (status == 0 && format == "JPG")
            status = vips_jpegsave(image, hidden.c_str(), "Q", quality, "subsample_mode",
                                   VIPS_FOREIGN_SUBSAMPLE_ON, "optimize_coding", TRUE, "strip",
                                   !carriesMetadata(image), nullptr);
        else if (status == 0)
            status = vips_webpsave(image, hidden.c_str(), "Q", quality, nullptr);
        if (image)
            g_object_unref(image);
        if (status != 0 || !syncPath(hidden, O_RDONLY) ||
            ::rename(hidden.c_str(), (folder + "/" + name).c_str()) != 0) {
            std::fprintf(stderr, "%s: %s\n", argv[i], vips_error_buffer());
            return 1;
        }
    }
    if (!syncPath(folder, O_RDONLY | O_DIRECTORY))
        return 1;
    vips_shutdown();
    return 0;
}
