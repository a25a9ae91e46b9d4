#include "convert/fast/VipsSupport.h"

#include "convert/fast/VipsProbe.h"
#include "convert/system/ToolText.h"
#include "convert/tools/JxlArguments.h"
#include "convert/tools/ToolWarnings.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace FastVips {

const VipsLibrary *lib = nullptr;

namespace {

std::once_flag startOnce;
bool started = false;
QString startError;

// Tiles libvips could not decode, in the whole process (see DecodeWatch).
std::atomic<quint64> failedTiles{0};

} // namespace

// libvips' warnings of the last while, for the watches running (see DecodeWatch). Bounded: a file
// that warns without end keeps only the newest, and one such line already fails it.
struct WarningLog
{
    struct Line
    {
        quint64 number;
        std::thread::id thread;
        QString text; // empty: libjpeg's count of warnings for a decoder freed on thread
    };
    static constexpr int kKept = 256;
    std::mutex lock;
    std::deque<Line> lines;
    quint64 next = 0;
    std::set<DecodeWatch *> watches;

    static WarningLog &instance()
    {
        static WarningLog log;
        return log;
    }
    void add(QString Text)
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (watches.empty())
            return; // nobody converts: a probe's header read, say
        lines.push_back({next++, std::this_thread::get_id(), std::move(Text)});
        if (lines.size() > kKept)
            lines.pop_front();
    }
    void enter(DecodeWatch *Watch)
    {
        const std::lock_guard<std::mutex> hold(lock);
        Watch->m_startWarning = next;
        for (DecodeWatch *other : watches)
            other->m_overlapped = true;
        Watch->m_overlapped = !watches.empty();
        // Alone, the watch starts libvips' error buffer afresh, so what libjpeg's count copies
        // out of it later is this file's alone.
        if (!Watch->m_overlapped)
            lib->vips_error_clear();
        watches.insert(Watch);
    }
    void leave(DecodeWatch *Watch)
    {
        const std::lock_guard<std::mutex> hold(lock);
        watches.erase(Watch);
    }
};

namespace {

// libvips reports a damaged file as a warning on the console too; its error says the same. The
// one warning that may be all there is of a damage is counted (libvips has no translation of
// it); the others are logged for the watches. "read gave N warnings" only counts the ones said.
void quietWarning(const gchar *, GLogLevelFlags, const gchar *Message, gpointer)
{
    if (!Message)
        return;
    if (std::strncmp(Message, "error in tile", 13) == 0) {
        ++failedTiles;
        return;
    }
    static const QRegularExpression summary(QStringLiteral("^read gave [0-9]+ warnings?$"));
    const QString text = QString::fromUtf8(Message).trimmed();
    if (summary.match(text).hasMatch()) {
        WarningLog::instance().add({});
        return;
    }
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            WarningLog::instance().add(line.trimmed());
    }
}

// Poppler's messages, numbered in the order they came, the latest few kept (see PopplerWatch),
// each with the thread that logged it and whether a watch was on that thread.
struct PopplerMessage
{
    quint64 number;
    std::thread::id thread;
    bool watched;
    QString text;
};
constexpr std::size_t kPopplerKept = 16;
std::mutex popplerMutex;
quint64 popplerCount = 0;
std::deque<PopplerMessage> popplerMessages;
std::multiset<std::thread::id> watchingThreads;

void popplerMessage(const gchar *, GLogLevelFlags, const gchar *Message, gpointer)
{
    const std::thread::id thread = std::this_thread::get_id();
    const std::lock_guard<std::mutex> lock(popplerMutex);
    popplerMessages.push_back({++popplerCount, thread, watchingThreads.count(thread) > 0,
                               QString::fromUtf8(Message ? Message : "")});
    if (popplerMessages.size() > kPopplerKept)
        popplerMessages.pop_front();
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
    // Poppler's GLib binding logs what poppler reports of a file under its own domain.
    lib->g_log_set_handler("Poppler", GLogLevelFlags(G_LOG_LEVEL_MASK), popplerMessage, nullptr);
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
    , m_thread(std::this_thread::get_id())
{
    WarningLog::instance().enter(this);
}

DecodeWatch::~DecodeWatch()
{
    WarningLog::instance().leave(this);
}

DecodeWatch::Heard DecodeWatch::heard(bool Strict) const
{
    WarningLog &log = WarningLog::instance();
    Heard result;
    bool counted = false;
    QStringList text;
    {
        const std::lock_guard<std::mutex> hold(log.lock);
        for (const WarningLog::Line &line : log.lines) {
            if (line.number < m_startWarning || line.thread != m_thread)
                continue;
            if (line.text.isEmpty())
                counted = true;
            else if (!text.contains(line.text))
                text.append(line.text);
        }
    }
    // The copied buffer may hold another file's lines too; with no other watch running, the
    // buffer was cleared when this one began.
    if (counted && (m_overlapped || text.isEmpty())) {
        result.unsure = true;
        return result;
    }
    for (const QString &line : text) {
        const ToolWarnings sorted = ClassifyToolWarnings(line, Strict);
        (sorted.Fatal ? result.failures : result.notes).append(QStringLiteral("libvips: ") + line);
    }
    return result;
}

QString DecodeWatch::UnsureReason()
{
    return QStringLiteral("libvips warned of the picture while other files were read");
}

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

PopplerWatch::PopplerWatch()
    : m_thread(std::this_thread::get_id())
{
    const std::lock_guard<std::mutex> lock(popplerMutex);
    m_start = popplerCount;
    watchingThreads.insert(m_thread);
}

PopplerWatch::~PopplerWatch()
{
    const std::lock_guard<std::mutex> lock(popplerMutex);
    watchingThreads.erase(watchingThreads.find(m_thread));
}

QString PopplerWatch::messages() const
{
    constexpr int shown = 4;
    QStringList lines;
    const std::lock_guard<std::mutex> lock(popplerMutex);
    for (const PopplerMessage &message : popplerMessages) {
        // Poppler opens a document on the thread that converts it and draws its pages on
        // libvips' threads: a message from another conversion's own thread is that one's.
        const bool ours = message.thread == m_thread || !message.watched;
        if (message.number > m_start && ours && lines.size() < shown)
            lines.append(message.text);
    }
    return lines.join(QLatin1Char('\n'));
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

namespace {

// Whether a picture holds a field its saver writes as metadata: a profile, EXIF or XMP.
bool carriesMetadata(VipsImage *Image)
{
    return lib->vips_image_get_typeof(Image, "icc-profile-data") ||
           lib->vips_image_get_typeof(Image, "exif-data") ||
           lib->vips_image_get_typeof(Image, "xmp-data");
}

} // namespace

const Target targets[] = {
    // cjpeg's choices: 4:2:0 chroma and optimised Huffman tables (the same pixels, smaller). The
    // profile stays; the rest of the metadata is the contract's to write. Like heifsave, jpegsave
    // builds an EXIF block of its own for a picture without one, which the contract would only
    // take out again by rewriting the file: a picture with nothing to keep is saved without any.
    // (webpsave in libvips 8.14 writes its block even when told to strip.)
    {TargetId::Jpg, "jpegsave_target",
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &s) {
         return lib->vips_jpegsave_target(in, out, "Q", s.Quality, "subsample_mode",
                                          VIPS_FOREIGN_SUBSAMPLE_ON, "optimize_coding", TRUE,
                                          "strip", !carriesMetadata(in), nullptr);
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
    {TargetId::Png, "pngsave_target",
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &) {
         return lib->vips_pngsave_target(in, out, "compression", 2, "filter",
                                         VIPS_FOREIGN_PNG_FILTER_AVG, nullptr);
     }},
    {TargetId::Gif, "gifsave_target",
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &) {
         return lib->vips_gifsave_target(in, out, nullptr);
     }},
    // Quality 100 means lossless, as on the tools' route.
    {TargetId::Webp, "webpsave_target",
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
    {TargetId::Tiff, "tiffsave_target",
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &s) {
         // A resolution asked for is stated in the unit it was asked in; otherwise the source's
         // stays as libvips states it.
         return lib->vips_tiffsave_target(
             in, out, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, "resunit",
             s.Dpi > 0 ? VIPS_FOREIGN_TIFF_RESUNIT_INCH : VIPS_FOREIGN_TIFF_RESUNIT_CM, nullptr);
     }},
    // heifsave builds an EXIF block of its own (resolution, orientation, colour space) when the
    // picture has none; a picture with nothing to keep is saved without any.
    {TargetId::Avif, "heifsave_target",
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &s) {
         return lib->vips_heifsave_target(in, out, "Q", s.Quality, "compression",
                                          VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "lossless",
                                          s.Quality >= 100, "strip", !carriesMetadata(in), nullptr);
     },
     [](VipsImage *in, void **buf, size_t *len, int Quality) {
         return lib->vips_heifsave_buffer(in, buf, len, "Q", Quality, "compression",
                                          VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "lossless",
                                          Quality >= 100, "strip", !carriesMetadata(in), nullptr);
     }},
    // libjxl's distance for the quality, as cjxl maps it; 100 is lossless. A JPEG that cjxl would
    // recompress losslessly never comes here (see FastConverter::plan).
    {TargetId::Jxl, "jxlsave_target",
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &s) {
         return lib->vips_jxlsave_target(in, out, "distance", JxlDistance(s.Quality), "lossless",
                                         s.Quality >= 100, nullptr);
     }},
};

const Target *findTarget(const QString &Format)
{
    const TargetFormat *format = FindTargetFormat(Format);
    for (const Target &target : targets) {
        if (format && target.id == format->id)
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
