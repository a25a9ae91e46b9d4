#include "convert/fast/FastCamera.h"

#include "convert/input/InputLimits.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/ToolsFallback.h"

#include <libraw/libraw.h>

#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <mutex>
#include <type_traits>

namespace {

// The LibRaw functions read here, from the LibRaw the build compiled against (its soname): the
// structures are read as its headers lay them out.
struct RawLibrary
{
    decltype(&::libraw_init) init = nullptr;
    decltype(&::libraw_open_file) openFile = nullptr;
    decltype(&::libraw_adjust_sizes_info_only) adjustSizes = nullptr;
    decltype(&::libraw_unpack_thumb) unpackThumb = nullptr;
    decltype(&::libraw_dcraw_make_mem_thumb) makeMemThumb = nullptr;
    decltype(&::libraw_dcraw_clear_mem) clearMem = nullptr;
    decltype(&::libraw_close) close = nullptr;
    decltype(&::libraw_strerror) strerror = nullptr;
};

std::once_flag loadOnce;
RawLibrary functions;
const RawLibrary *loaded = nullptr;
QString loadError;

void load()
{
    // Never unloaded: the worker reads file after file with it.
    auto *library = new QLibrary(QStringLiteral(PICTRAIL_RAW_SONAME));
    if (!library->load()) {
        loadError = QStringLiteral("LibRaw cannot be loaded (%1)").arg(library->errorString());
        delete library;
        return;
    }
    const auto resolve = [library](auto &Function, const char *Name) {
        Function =
            reinterpret_cast<std::remove_reference_t<decltype(Function)>>(library->resolve(Name));
        if (!Function && loadError.isEmpty())
            loadError = QStringLiteral("this LibRaw lacks %1").arg(QLatin1String(Name));
    };
    resolve(functions.init, "libraw_init");
    resolve(functions.openFile, "libraw_open_file");
    resolve(functions.adjustSizes, "libraw_adjust_sizes_info_only");
    resolve(functions.unpackThumb, "libraw_unpack_thumb");
    resolve(functions.makeMemThumb, "libraw_dcraw_make_mem_thumb");
    resolve(functions.clearMem, "libraw_dcraw_clear_mem");
    resolve(functions.close, "libraw_close");
    resolve(functions.strerror, "libraw_strerror");
    if (loadError.isEmpty())
        loaded = &functions;
}

const RawLibrary *rawLibrary()
{
    std::call_once(loadOnce, load);
    return loaded;
}

QString rawError(const RawLibrary &Lib, int Code)
{
    const char *text = Lib.strerror(Code);
    return text ? QString::fromUtf8(text) : QStringLiteral("LibRaw error %1").arg(Code);
}

} // namespace

struct CameraFile::Data
{
    const RawLibrary *lib = nullptr;
    libraw_data_t *raw = nullptr;
    qint64 fileBytes = 0;
};

CameraFile::CameraFile(const QString &Path)
    : m_data(std::make_unique<Data>())
{
    Data &d = *m_data;
    d.lib = rawLibrary();
    if (!d.lib) {
        m_header.Reason = loadError;
        return;
    }
    // Without LibRaw's callbacks for memory and data errors (flags 1 and 2, whose names its
    // versions spell differently): their messages would only end up in the worker's log.
    d.raw = d.lib->init(1 | 2);
    if (!d.raw) {
        m_header.Reason = QStringLiteral("LibRaw cannot start");
        return;
    }
    d.fileBytes = QFileInfo(Path).size();
    const int opened = d.lib->openFile(d.raw, QFile::encodeName(Path).constData());
    // The sizes as raw-identify -v states them: the output upright, sides swapped for a quarter
    // turn.
    const int adjusted = opened == LIBRAW_SUCCESS ? d.lib->adjustSizes(d.raw) : opened;
    if (adjusted != LIBRAW_SUCCESS) {
        m_header.Reason = rawError(*d.lib, adjusted);
        return;
    }
    const libraw_image_sizes_t &sizes = d.raw->sizes;
    m_header.Opened = sizes.iwidth > 0 && sizes.iheight > 0;
    if (!m_header.Opened) {
        m_header.Reason = QStringLiteral("LibRaw names no size");
        return;
    }
    m_header.Width = sizes.iwidth;
    m_header.Height = sizes.iheight;
    m_header.Flip = sizes.flip;
    if (d.raw->thumbnail.tlength > 0) {
        m_header.PreviewWidth = d.raw->thumbnail.twidth;
        m_header.PreviewHeight = d.raw->thumbnail.theight;
    }
}

CameraFile::~CameraFile()
{
    if (m_data->raw)
        m_data->lib->close(m_data->raw);
}

QByteArray CameraFile::preview()
{
    Data &d = *m_data;
    // What it says of its preview's length is held to the file's own size before any of it is
    // read into memory.
    if (!m_header.Opened || d.raw->thumbnail.tlength == 0 ||
        qint64(d.raw->thumbnail.tlength) > d.fileBytes || d.lib->unpackThumb(d.raw) != 0 ||
        d.raw->thumbnail.tformat != LIBRAW_THUMBNAIL_JPEG)
        return {};
    int error = 0;
    libraw_processed_image_t *made = d.lib->makeMemThumb(d.raw, &error);
    if (!made)
        return {};
    QByteArray jpeg;
    if (made->type == LIBRAW_IMAGE_JPEG)
        jpeg = QByteArray(reinterpret_cast<const char *>(made->data), qsizetype(made->data_size));
    d.lib->clearMem(made);
    return jpeg.startsWith("\xFF\xD8") ? jpeg : QByteArray();
}

CameraPicture PrepareCameraInWorker(ConversionJob &Job, ToolsFallback &Tools, const QString &Input,
                                    const QString &Folder)
{
    // A development takes dcraw_emu a third of a second and more; raw-identify's header read
    // first is a small part of it, and the tools then develop as for themselves.
    if (Job.settings.RawSource != QLatin1String("preview"))
        return Tools.prepareCamera(Job, Input, Folder);
    CameraFile camera(QFileInfo(Input).absoluteFilePath());
    const CameraHeader &header = camera.header();
    // The tools tell why LibRaw refuses it, or convert the TIFF it is.
    if (!header.Opened)
        return Tools.prepareCamera(Job, Input, Folder);
    if (Job.isStopping()) {
        Job.fail(QStringLiteral("stopped"));
        return {};
    }
    const QString tooLarge = PixelLimitReason(header.Width, header.Height);
    if (!tooLarge.isEmpty()) {
        Job.fail(tooLarge);
        return {};
    }
    if (!PreviewServes(header, Job.settings))
        return Tools.prepareCamera(Job, Input, Folder);
    const QByteArray preview = camera.preview();
    if (preview.isEmpty())
        return Tools.prepareCamera(Job, Input, Folder);
    // The private folder may be one that several conversions of the file share.
    QFile file;
    for (int n = 0; !file.isOpen(); ++n) {
        file.setFileName(Folder + QStringLiteral("camera-preview%1.jpg")
                                      .arg(n > 0 ? QStringLiteral("-%1").arg(n) : QString()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !file.exists())
            break;
    }
    if (!file.isOpen() || file.write(preview) != preview.size() || !file.flush()) {
        Job.fail(QStringLiteral("cannot write the embedded preview in %1: %2")
                     .arg(Folder, file.errorString()));
        return {};
    }
    Job.note = PreviewNote(header);
    return {file.fileName(), QStringLiteral("JPG")};
}
