#include "convert/fast/VipsSupport.h"

#include "convert/fast/VipsProbe.h"
#include "convert/system/ToolText.h"
#include "convert/tools/JxlArguments.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace FastVips {

const VipsLibrary *lib = nullptr;

namespace {

std::once_flag startOnce;
bool started = false;
QString startError;

// Tiles libvips could not decode, in the whole process (see DecodeWatch).
std::atomic<quint64> failedTiles{0};

// libvips reports a damaged file as a warning on the console too; its error says the same. The
// one warning that may be all there is of a damage is counted (libvips has no translation of
// it).
void quietWarning(const gchar *, GLogLevelFlags, const gchar *Message, gpointer)
{
    if (Message && std::strncmp(Message, "error in tile", 13) == 0)
        ++failedTiles;
}

void startVips()
{
    lib = VipsLibrary::Load(&startError);
    if (!lib)
        return;
    if (lib->vips_init("pictrail") != 0) {
        startError = QStringLiteral("libvips could not start: ") + takeVipsError();
        return;
    }
    lib->g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, quietWarning, nullptr);
    // Only the loaders libvips fuzzes itself. Its SVG and PDF loaders (librsvg, poppler) are
    // marked untrusted as well; they read two of the types this engine takes, so they are let
    // back in by name. Everything else untrusted (ImageMagick, Matlab, FITS, ...) stays blocked.
    lib->vips_block_untrusted_set(TRUE);
    lib->vips_operation_block_set("VipsForeignLoadSvg", FALSE);
    lib->vips_operation_block_set("VipsForeignLoadPdf", FALSE);
    // JPEG XL through libjxl, and the raster formats of the allow-list that libvips reads with
    // loaders of its own: the tools read the same files with the same libraries.
    lib->vips_operation_block_set("VipsForeignLoadJxl", FALSE);
    lib->vips_operation_block_set("VipsForeignSaveJxl", FALSE);
    EnableRasterLoaders(*lib);
    // A batch opens every file once, so the operation cache would only hold memory and open
    // files from one file to the next.
    lib->vips_cache_set_max(0);
    lib->vips_cache_set_max_mem(0);
    lib->vips_cache_set_max_files(0);
    lib->vips_concurrency_set(1);
    started = true;
}

} // namespace

bool Start()
{
    std::call_once(startOnce, startVips);
    return started;
}

QString StartError()
{
    Start();
    return startError;
}

// libvips' own error text (its first lines), cleared for the next call.
QString takeVipsError()
{
    QString text = ToolMessage(QString::fromUtf8(lib->vips_error_buffer()));
    lib->vips_error_clear();
    return text.isEmpty() ? QStringLiteral("libvips failed") : text;
}

DecodeWatch::DecodeWatch()
    : m_start(failedTiles.load())
{}

bool DecodeWatch::tileFailed() const
{
    return failedTiles.load() != m_start;
}

QString DecodeWatch::Reason()
{
    const QString error = QString::fromUtf8(lib->vips_error_buffer()).trimmed();
    return error.isEmpty() ? QStringLiteral("libvips could not decode part of the picture")
                           : takeVipsError();
}

// The loaders the engine uses, by the start of their class names.
bool allowedLoader(const char *Loader)
{
    static const char *const allowed[] = {
        "VipsForeignLoadJpeg", "VipsForeignLoadPng",  "VipsForeignLoadNsgif", "VipsForeignLoadWebp",
        "VipsForeignLoadTiff", "VipsForeignLoadHeif", "VipsForeignLoadSvg",   "VipsForeignLoadPdf",
        "VipsForeignLoadPpm",  "VipsForeignLoadJp2k", "VipsForeignLoadJxl"};
    const QByteArray name(Loader ? Loader : "");
    return std::any_of(std::begin(allowed), std::end(allowed),
                       [&name](const char *prefix) { return name.startsWith(prefix); });
}

const Target targets[] = {
    // cjpeg's choices: 4:2:0 chroma and optimised Huffman tables (the same pixels, smaller). The
    // profile stays; the rest of the metadata is the contract's to write.
    {"JPG", "jpegsave_target", false, false,
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &s) {
         return lib->vips_jpegsave_target(in, out, "Q", s.Quality, "subsample_mode",
                                          VIPS_FOREIGN_SUBSAMPLE_ON, "optimize_coding", TRUE,
                                          nullptr);
     },
     [](VipsImage *in, void **buf, size_t *len, int Quality) {
         return lib->vips_jpegsave_buffer(in, buf, len, "Q", Quality, "subsample_mode",
                                          VIPS_FOREIGN_SUBSAMPLE_ON, "optimize_coding", TRUE,
                                          nullptr);
     }},
    // zlib level 2 with the Average row filter: on 12 MP photos 2 to 9 times as fast as the
    // tools' level 7 with adaptive filters (the smoother the photo, the longer the matches the
    // higher levels chase), for files 6 to 16 percent larger. Adaptive filters at level 6 take
    // as long as the tools; rows without a filter make files a third larger.
    {"PNG", "pngsave_target", false, true,
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &) {
         return lib->vips_pngsave_target(in, out, "compression", 2, "filter",
                                         VIPS_FOREIGN_PNG_FILTER_AVG, nullptr);
     }},
    {"GIF", "gifsave_target", true, true,
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &) {
         return lib->vips_gifsave_target(in, out, nullptr);
     }},
    // Quality 100 means lossless, as on the tools' route.
    {"WEBP", "webpsave_target", true, true,
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &s) {
         if (s.Quality >= 100)
             return lib->vips_webpsave_target(in, out, "lossless", TRUE, nullptr);
         return lib->vips_webpsave_target(in, out, "Q", s.Quality, nullptr);
     },
     [](VipsImage *in, void **buf, size_t *len, int Quality) {
         if (Quality >= 100)
             return lib->vips_webpsave_buffer(in, buf, len, "lossless", TRUE, nullptr);
         return lib->vips_webpsave_buffer(in, buf, len, "Q", Quality, nullptr);
     }},
    {"TIFF", "tiffsave_target", false, true,
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &) {
         return lib->vips_tiffsave_target(in, out, "compression",
                                          VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, nullptr);
     }},
    {"AVIF", "heifsave_target", false, true,
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &s) {
         return lib->vips_heifsave_target(in, out, "Q", s.Quality, "compression",
                                          VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "lossless",
                                          s.Quality >= 100, nullptr);
     },
     [](VipsImage *in, void **buf, size_t *len, int Quality) {
         return lib->vips_heifsave_buffer(in, buf, len, "Q", Quality, "compression",
                                          VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "lossless",
                                          Quality >= 100, nullptr);
     }},
    // libjxl's distance for the quality, as cjxl maps it; 100 is lossless. A JPEG that cjxl would
    // recompress losslessly never comes here (see FastConverter::plan).
    {"JXL", "jxlsave_target", false, true,
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &s) {
         return lib->vips_jxlsave_target(in, out, "distance", JxlDistance(s.Quality), "lossless",
                                         s.Quality >= 100, nullptr);
     }},
};

const Target *findTarget(const QString &Format)
{
    for (const Target &target : targets) {
        if (Format.compare(QLatin1String(target.format), Qt::CaseInsensitive) == 0)
            return &target;
    }
    return nullptr;
}

bool hasOperation(const char *Name)
{
    return Start() && lib->vips_type_find("VipsOperation", Name) != 0;
}

// Marks the pipeline killed once the stop flag is set, so libvips ends it between two tiles.
void onEval(VipsImage *Image, VipsProgress *, gpointer Stop)
{
    if (static_cast<const std::atomic_bool *>(Stop)->load())
        lib->vips_image_set_kill(Image, TRUE);
}

void WatchStop(const std::atomic_bool *Stop, VipsImage *Image)
{
    if (!Stop)
        return;
    lib->vips_image_set_progress(Image, TRUE);
    lib->g_signal_connect_data(Image, "eval", G_CALLBACK(onEval),
                               const_cast<std::atomic_bool *>(Stop), nullptr, GConnectFlags(0));
}

// Types whose files may hold several frames of one size.
bool animated(const QString &InputType)
{
    return InputType == QLatin1String("GIF") || InputType == QLatin1String("WEBP") ||
           InputType == QLatin1String("TIFF");
}

bool isVector(const QString &InputType)
{
    return InputType == QLatin1String("SVG") || InputType == QLatin1String("PDF");
}

} // namespace FastVips
