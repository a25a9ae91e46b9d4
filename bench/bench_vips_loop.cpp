// libvips alone in a bare loop, the yardstick of bench_worker: each file decoded and written
// the way the fast engine writes it (JPG with 4:2:0 chroma and optimised Huffman tables, WEBP
// lossy), at libvips' own thread count.
//
// Usage: bench_vips_loop FORMAT QUALITY OUTDIR FILE...
#include <vips/vips.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    if (VIPS_INIT(argv[0]) != 0 || argc < 5)
        return 2;
    const std::string format = argv[1];
    const int quality = std::atoi(argv[2]);
    const std::string folder = argv[3];
    for (int i = 4; i < argc; ++i) {
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        name = folder + "/" + name.substr(0, name.find_last_of('.'));
        VipsImage *image =
            vips_image_new_from_file(argv[i], "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        int status = image ? 0 : -1;
        if (status == 0 && format == "JPG")
            status = vips_jpegsave(image, (name + ".jpg").c_str(), "Q", quality, "subsample_mode",
                                   VIPS_FOREIGN_SUBSAMPLE_ON, "optimize_coding", TRUE, nullptr);
        else if (status == 0)
            status = vips_webpsave(image, (name + ".webp").c_str(), "Q", quality, nullptr);
        if (image)
            g_object_unref(image);
        if (status != 0) {
            std::fprintf(stderr, "%s: %s\n", argv[i], vips_error_buffer());
            return 1;
        }
    }
    vips_shutdown();
    return 0;
}
