#include "convert/VipsLibrary.h"

#include "convert/FastConverter.h"

#include "convert/Convert.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// libvips' functions, once Start() has loaded them.
const VipsLibrary *lib = nullptr;

// Owns one reference to a GObject (a VipsImage, VipsSource or VipsTarget).
template<typename T> class Ref
{
public:
    Ref() = default;
    explicit Ref(T *object)
        : m_object(object)
    {}
    ~Ref() { reset(); }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;

    T *get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // For a libvips call that hands back a new reference.
    T **out()
    {
        reset();
        return &m_object;
    }
    void swap(Ref &Other) { std::swap(m_object, Other.m_object); }
    void reset()
    {
        if (m_object)
            lib->g_object_unref(m_object);
        m_object = nullptr;
    }

private:
    T *m_object = nullptr;
};

// An input file opened for reading, only when it is a regular file.
class InputFile
{
public:
    explicit InputFile(const QString &Path)
    {
        m_fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        struct stat info = {};
        if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~InputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    bool isOpen() const { return m_fd >= 0; }
    // A fresh source over the file from its start; libvips keeps its own descriptor.
    VipsSource *source() const
    {
        if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
            return nullptr;
        return lib->vips_source_new_from_descriptor(m_fd);
    }

private:
    int m_fd = -1;
};

std::once_flag startOnce;
bool started = false;
QString startError;

// libvips' own error text (its first lines), cleared for the next call.
QString takeVipsError()
{
    QString text = ToolMessage(QString::fromUtf8(lib->vips_error_buffer()));
    lib->vips_error_clear();
    return text.isEmpty() ? QStringLiteral("libvips failed") : text;
}

// libvips reports a damaged file as a warning on the console too; its error says the same.
void quietWarning(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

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
    // A batch opens every file once, so the operation cache would only hold memory and open
    // files from one file to the next.
    lib->vips_cache_set_max(0);
    lib->vips_cache_set_max_mem(0);
    lib->vips_cache_set_max_files(0);
    lib->vips_concurrency_set(1);
    started = true;
}

// The loaders the engine uses, by the start of their class names.
bool allowedLoader(const char *Loader)
{
    static const char *const allowed[] = {
        "VipsForeignLoadJpeg", "VipsForeignLoadPng",  "VipsForeignLoadNsgif", "VipsForeignLoadWebp",
        "VipsForeignLoadTiff", "VipsForeignLoadHeif", "VipsForeignLoadSvg",   "VipsForeignLoadPdf"};
    const QByteArray name(Loader ? Loader : "");
    return std::any_of(std::begin(allowed), std::end(allowed),
                       [&name](const char *prefix) { return name.startsWith(prefix); });
}

// One target format: how libvips writes it. A new target is one row.
struct Target
{
    const char *format;    // as in ConversionSettings::SaveFormat
    const char *operation; // the saver, to find out whether this libvips has it
    bool allFrames;        // animated targets take every frame, the others the first
    bool alpha;            // keeps transparency (else the colour under it shows)
    int (*save)(VipsImage *, VipsTarget *, const ConversionSettings &);
};

const Target targets[] = {
    // cjpeg's choices: 4:2:0 chroma, no metadata (the tools' bitmap carries none).
    {"JPG", "jpegsave_target", false, false,
     [](VipsImage *in, VipsTarget *out, const ConversionSettings &s) {
         return lib->vips_jpegsave_target(in, out, "Q", s.Quality, "subsample_mode",
                                          VIPS_FOREIGN_SUBSAMPLE_ON, "strip", TRUE, nullptr);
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
    return FastConverter::Start() && lib->vips_type_find("VipsOperation", Name) != 0;
}

// ImageMagick's "-resize": the other side in proportion, rounded half up, at least 1.
int scaled(int Side, double Factor)
{
    return std::max(1, int(std::floor(Side * Factor + 0.5)));
}

// Marks the pipeline killed once the stop flag is set, so libvips ends it between two tiles.
void onEval(VipsImage *Image, VipsProgress *, gpointer Stop)
{
    if (static_cast<const std::atomic_bool *>(Stop)->load())
        lib->vips_image_set_kill(Image, TRUE);
}

QString sizeText(qint64 Width, qint64 Height)
{
    return QStringLiteral("%1 x %2 pixels").arg(Width).arg(Height);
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

} // namespace

// What one output is made from, decided from the file's header.
struct FastConverter::Plan
{
    QString input;
    QString inputType;
    const Target *target = nullptr;
    int page = -1;          // a document's page (from 0), else -1
    bool allFrames = false; // every frame of an animation
    bool thumbnail = true;  // libvips' shrink-on-load path; false keeps 16 bits a channel
    bool random = false;    // the orientation needs the whole picture at once
    int width = 0;          // the output's size (one frame)
    int height = 0;
    int sourceWidth = 0; // upright, one frame
    int sourceHeight = 0;
    int pages = 1; // a document's page count
};

FastConverter::FastConverter(Converter &Tools)
    : m_tools(Tools)
{}

bool FastConverter::Start()
{
    std::call_once(startOnce, startVips);
    return started;
}

QString FastConverter::StartError()
{
    Start();
    return startError;
}

int FastConverter::ThreadsFor(int Jobs)
{
    return std::max(1, std::max(1, QThread::idealThreadCount()) / std::max(1, Jobs));
}

void FastConverter::SetJobs(int Jobs)
{
    if (Start())
        lib->vips_concurrency_set(ThreadsFor(Jobs));
}

bool FastConverter::ReadsType(const QString &InputType)
{
    static const QStringList types{QStringLiteral("JPG"),  QStringLiteral("PNG"),
                                   QStringLiteral("GIF"),  QStringLiteral("WEBP"),
                                   QStringLiteral("TIFF"), QStringLiteral("HEIC"),
                                   QStringLiteral("HEIF"), QStringLiteral("AVIF"),
                                   QStringLiteral("SVG"),  QStringLiteral("PDF")};
    return types.contains(InputType);
}

bool FastConverter::WritesFormat(const QString &TargetFormat)
{
    const Target *target = findTarget(TargetFormat);
    return target && hasOperation(target->operation);
}

FastConverter::Outcome FastConverter::decline(const QString &Reason)
{
    m_engine = EngineTools;
    m_error = Reason;
    return Declined;
}

FastConverter::Outcome FastConverter::fail(const QString &Reason)
{
    if (isStopping())
        m_stopped = true;
    m_error = m_stopped ? QStringLiteral("stopped") : Reason;
    return Failed;
}

FastConverter::Outcome FastConverter::Convert(const ConversionSettings &s, const QString &FileName,
                                              const QString &InputType)
{
    m_engine = EngineFast;
    m_error.clear();
    m_handOver.clear();
    m_stopped = false;
    if (isStopping())
        return fail(QStringLiteral("stopped"));
    if (!ReadsType(InputType))
        return decline(QStringLiteral("the fast engine does not read %1").arg(InputType));
    if (!Start())
        return decline(StartError());
    if (!WritesFormat(s.SaveFormat))
        return decline(QStringLiteral("the fast engine does not write %1").arg(s.SaveFormat));
    const Outcome outcome = InputType == QLatin1String("PDF")
                                ? convertDocument(s, FileName)
                                : convertImage(s, FileName, InputType);
    // libvips keeps buffers per thread; the pool's threads live on between files.
    lib->vips_thread_shutdown();
    return outcome;
}

FastConverter::Outcome FastConverter::plan(const ConversionSettings &s, const QString &FileName,
                                           const QString &InputType, int Page, Plan *Result)
{
    Plan &p = *Result;
    p.input = FileName;
    p.inputType = InputType;
    p.target = findTarget(s.SaveFormat);
    p.page = Page;
    p.allFrames = p.target->allFrames && Page < 0;

    InputFile file(FileName);
    if (!file.isOpen())
        return decline(QStringLiteral("the fast engine cannot open it"));
    Ref<VipsSource> source(file.source());
    if (!source)
        return decline(takeVipsError());
    const char *loader = lib->vips_foreign_find_load_source(source.get());
    if (!loader) {
        lib->vips_error_clear();
        return decline(QStringLiteral("libvips does not read it"));
    }
    if (!allowedLoader(loader))
        return decline(QStringLiteral("libvips reads it only with %1").arg(QLatin1String(loader)));

    // The header alone: no pixels are decoded until the output is written. A document's page
    // is measured at the document route's 384 dpi, whose quarter the output is.
    p.allFrames = p.allFrames && animated(InputType);
    QByteArray options;
    if (Page >= 0)
        options = "page=" + QByteArray::number(Page) + ",dpi=384";
    else if (p.allFrames)
        options = "n=-1";
    Ref<VipsImage> header(lib->vips_image_new_from_source(
        source.get(), options.constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header)
        return decline(QStringLiteral("libvips: ") + takeVipsError());
    VipsImage *image = header.get();
    const qint64 width = image->Xsize;
    const qint64 frameHeight = lib->vips_image_get_page_height(image);
    if (Page >= 0)
        p.pages = lib->vips_image_get_n_pages(image);
    const bool swap = !isVector(InputType) && lib->vips_image_get_orientation_swap(image);
    p.sourceWidth = int(swap ? frameHeight : width);
    p.sourceHeight = int(swap ? width : frameHeight);
    p.random = !isVector(InputType) && lib->vips_image_get_orientation(image) > 1;
    // 16 bits a channel stay 16 bits, as the tools keep them; shrink-on-load gives 8. A page
    // made smaller than the document route's 96 dpi is rendered at its 384 dpi and scaled down,
    // as there: a page rendered small has thinner edges than one scaled down.
    p.thumbnail = InputType == QLatin1String("SVG") ||
                  (Page >= 0 ? s.ResizeMode == 0 : image->BandFmt == VIPS_FORMAT_UCHAR);

    if (InputType == QLatin1String("PDF")) {
        p.width = scaled(p.sourceWidth, 0.25);
        p.height = scaled(p.sourceHeight, 0.25);
    } else {
        p.width = p.sourceWidth;
        p.height = p.sourceHeight;
    }
    if (s.ResizeMode == 1 && s.ResizeValue > 0) {
        p.height = scaled(p.sourceHeight, double(s.ResizeValue) / p.sourceWidth);
        p.width = s.ResizeValue;
    } else if (s.ResizeMode == 2 && s.ResizeValue > 0) {
        p.width = scaled(p.sourceWidth, double(s.ResizeValue) / p.sourceHeight);
        p.height = s.ResizeValue;
    }

    // The limit holds for what is decoded and for what is made. Such a file goes nowhere else:
    // the tools refuse it too.
    const auto tooLarge = [](qint64 w, qint64 h) {
        return w > MaxSide || h > MaxSide || w * h > MaxPixels;
    };
    const qint64 decodedWidth = Page >= 0 && p.thumbnail ? p.width : width;
    const qint64 decodedHeight = Page >= 0 && p.thumbnail ? p.height : frameHeight;
    if (tooLarge(decodedWidth, decodedHeight) || tooLarge(p.width, p.height)) {
        const bool source = tooLarge(decodedWidth, decodedHeight);
        return fail(
            QStringLiteral("picture too large: %1 (the limit is %2 pixels a side and %3 "
                           "megapixels)")
                .arg(source ? sizeText(decodedWidth, decodedHeight) : sizeText(p.width, p.height))
                .arg(MaxSide)
                .arg(MaxPixels / 1000000));
    }
    return Converted;
}

bool FastConverter::write(const ConversionSettings &s, const Plan &p, const QString &Output)
{
    InputFile file(p.input);
    Ref<VipsSource> source(file.source());
    if (!source) {
        m_error = QStringLiteral("cannot read %1").arg(p.input);
        return false;
    }
    // A damaged file fails here rather than coming out half grey; the tools then have their try.
    QByteArray options = "fail_on=warning";
    if (p.page >= 0)
        options += ",page=" + QByteArray::number(p.page) + (p.thumbnail ? "" : ",dpi=384");
    else if (p.allFrames)
        options += ",n=-1";

    Ref<VipsImage> image;
    int status = 0;
    if (p.thumbnail) {
        // Decodes at the smallest size that still covers the output (a JPEG's shrink-on-load,
        // a vector's render at size), turns it upright, then resizes to the exact size.
        status = lib->vips_thumbnail_source(
            source.get(), image.out(), p.width, "height", p.height, "size", VIPS_SIZE_FORCE,
            "fail_on", VIPS_FAIL_ON_WARNING, "option_string", options.constData(), nullptr);
    } else {
        Ref<VipsImage> loaded(lib->vips_image_new_from_source(
            source.get(), options.constData(), "access",
            p.random ? VIPS_ACCESS_RANDOM : VIPS_ACCESS_SEQUENTIAL, nullptr));
        Ref<VipsImage> upright;
        status = loaded ? lib->vips_autorot(loaded.get(), upright.out(), nullptr) : -1;
        if (status == 0 && (p.width != p.sourceWidth || p.height != p.sourceHeight))
            status = lib->vips_resize(upright.get(), image.out(), double(p.width) / p.sourceWidth,
                                      "vscale", double(p.height) / p.sourceHeight, nullptr);
        else if (status == 0)
            image.swap(upright);
    }
    if (status != 0) {
        m_error = takeVipsError();
        return false;
    }
    // A page is painted on white already; a target without transparency shows the colour
    // stored under it, as the tools' bitmap does.
    if ((p.page >= 0 || !p.target->alpha) && lib->vips_image_hasalpha(image.get())) {
        Ref<VipsImage> opaque;
        if (lib->vips_extract_band(image.get(), opaque.out(), 0, "n", image.get()->Bands - 1,
                                   nullptr) != 0) {
            m_error = takeVipsError();
            return false;
        }
        image.swap(opaque);
    }
    if (m_stop) {
        lib->vips_image_set_progress(image.get(), TRUE);
        lib->g_signal_connect_data(image.get(), "eval", G_CALLBACK(onEval),
                                   const_cast<std::atomic_bool *>(m_stop), nullptr,
                                   GConnectFlags(0));
    }

    // Into a hidden file beside the claimed one, moved over the claim once whole: a crash or a
    // stop never leaves a cut file under the real name.
    bool saved = false;
    const bool placed = m_tools.WriteThroughHidden(Output, [&](QFile &out) {
        Ref<VipsTarget> target(lib->vips_target_new_to_descriptor(out.handle()));
        if (!target || p.target->save(image.get(), target.get(), s) != 0) {
            m_error = takeVipsError();
            return false;
        }
        target.reset();
        if (out.size() <= 0) {
            m_error = QStringLiteral("libvips wrote no output");
            return false;
        }
        saved = true;
        return true;
    });
    if (!placed && saved)
        m_error = m_tools.errorDescription();
    return placed;
}

FastConverter::Outcome FastConverter::convertImage(const ConversionSettings &s,
                                                   const QString &FileName,
                                                   const QString &InputType)
{
    Plan p;
    const Outcome planned = plan(s, FileName, InputType, -1, &p);
    if (planned != Converted)
        return planned;
    const QString output = m_tools.claimInTurn(FileName, s.SaveFormat);
    if (output.isEmpty()) {
        m_stopped = m_tools.stopped();
        return fail(m_tools.errorDescription());
    }
    if (write(s, p, output)) {
        m_outputs.append(output);
        return Converted;
    }
    if (isStopping()) {
        QFile::remove(output);
        return fail(QStringLiteral("stopped"));
    }
    if (QFileInfo(output).size() != 0)
        return fail(m_error);
    // libvips gave up on the pixels (a damaged file, say): the tools try, under the same name.
    m_handOver = m_error;
    m_engine = EngineTools;
    const bool converted = m_tools.ConvertClaimed(s, output, InputType, FileName);
    m_stopped = m_tools.stopped();
    m_error = m_tools.errorDescription();
    m_outputs = m_tools.outputs();
    return converted ? Converted : Failed;
}

FastConverter::Outcome FastConverter::convertDocument(const ConversionSettings &s,
                                                      const QString &FileName)
{
    Plan first;
    const Outcome planned = plan(s, FileName, QStringLiteral("PDF"), 0, &first);
    if (planned != Converted)
        return planned;

    // Pages get their names only once they exist; the files after this one need not wait.
    m_tools.releaseTurn();
    for (int page = 0; page < first.pages; ++page) {
        const QString pageName = Converter::DocumentPageName(FileName, page + 1);
        Plan p;
        Outcome outcome =
            page == 0 ? Converted : plan(s, FileName, QStringLiteral("PDF"), page, &p);
        if (page == 0)
            p = first;
        QString output;
        if (outcome == Converted && !isStopping()) {
            output = m_tools.ClaimOutputName(pageName, s.SaveFormat);
            if (output.isEmpty())
                outcome = fail(m_tools.errorDescription());
            else if (write(s, p, output))
                m_outputs.append(output);
            else
                outcome = Declined;
        }
        if (isStopping()) {
            // A document stopped half-way is not converted: its pages go too.
            if (!output.isEmpty() && !m_outputs.contains(output))
                QFile::remove(output);
            for (const QString &written : std::as_const(m_outputs))
                QFile::remove(written);
            m_outputs.clear();
            m_stopped = true;
            return fail(QStringLiteral("stopped"));
        }
        if (outcome == Failed && !m_error.isEmpty()) {
            // The pixel limit, or no name for a page: the document fails as a whole.
            m_error = QStringLiteral("page %1: %2").arg(page + 1).arg(m_error);
            for (const QString &written : std::as_const(m_outputs))
                QFile::remove(written);
            m_outputs.clear();
            return Failed;
        }
        if (outcome == Declined) {
            // libvips gave up on a page: the tools render the whole document again, under the
            // same names, so nothing of the two engines is mixed.
            if (!output.isEmpty() && QFileInfo(output).size() == 0)
                QFile::remove(output);
            for (const QString &written : std::as_const(m_outputs))
                QFile::remove(written);
            m_outputs.clear();
            m_handOver = QStringLiteral("page %1: %2").arg(page + 1).arg(m_error);
            m_engine = EngineTools;
            const bool converted = m_tools.ConvertDocument(FileName);
            m_stopped = m_tools.stopped();
            m_error = m_tools.errorDescription();
            m_outputs = m_tools.outputs();
            return converted ? Converted : Failed;
        }
    }
    return Converted;
}
