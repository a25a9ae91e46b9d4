// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include "convert/fast/FastConverter.h"
#include "convert/fast/FastFit.h"

#include "convert/input/InputLimits.h"
#include "convert/input/SvgSafety.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/HiddenOutput.h"
#include "convert/output/JobScratch.h"
#include "convert/output/JxlBoxes.h"
#include "convert/output/Metadata.h"
#include "convert/output/OutputClaim.h"
#include "convert/output/OutputFidelity.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/SizeFit.h"
#include "convert/output/ToolsFallback.h"
#include "convert/output/WebpChunks.h"
#include "convert/tools/CameraRaw.h"
#include "convert/tools/DocumentPages.h"
#include "convert/tools/JxlArguments.h"
#include "convert/tools/RunBounds.h"
#include "list/CameraTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>

using namespace FastVips;

namespace {

// ImageMagick reads a source's XMP packet as XML and warns "CorruptImageProfile" when it is not
// well formed (a note, or a failure when strict); libvips keeps the packet as bytes. The same
// check here gives the fast engine the same note.
QString MalformedXmpNote(VipsImage *Image)
{
    const void *data = nullptr;
    size_t length = 0;
    if (!lib->vips_image_get_typeof(Image, "xmp-data") ||
        lib->vips_image_get_blob(Image, "xmp-data", &data, &length) != 0 || !data) {
        lib->vips_error_clear();
        return {};
    }
    QByteArray packet = QByteArray::fromRawData(static_cast<const char *>(data), qsizetype(length));
    while (!packet.isEmpty() && (packet.back() == '\0' || std::isspace(uchar(packet.back()))))
        packet.chop(1);
    QXmlStreamReader xml(packet);
    while (!xml.atEnd())
        xml.readNext();
    if (!xml.hasError())
        return {};
    return QStringLiteral("CorruptImageProfile (XMP): the packet is not well-formed XML (%1)")
        .arg(xml.errorString());
}

// The pixels and fields libvips saves, as the contract wants them: through the profile to sRGB
// where the target cannot carry it or the source is CMYK, and without the source's EXIF, XMP and
// IPTC (libvips would copy them whole, preview, GPS and all): what is kept of those is written
// into the output afterwards, as on the tools. False with libvips' error pending.
bool applyContract(const ConversionContract &Contract, Ref<VipsImage> &Image)
{
    const bool cmyk = Image.get()->Type == VIPS_INTERPRETATION_CMYK;
    if (Contract.Colour == ColourAction::ToSrgb ||
        (Contract.Colour == ColourAction::CmykToSrgb && cmyk)) {
        // A CMYK source without a profile of its own goes through the default one.
        const QByteArray fallback = QFile::encodeName(DefaultCmykProfile());
        Ref<VipsImage> srgb;
        const int status =
            cmyk && !fallback.isEmpty()
                ? lib->vips_icc_transform(Image.get(), srgb.out(), "srgb", "embedded", TRUE,
                                          "input_profile", fallback.constData(), nullptr)
                : lib->vips_icc_transform(Image.get(), srgb.out(), "srgb", "embedded", TRUE,
                                          nullptr);
        if (status != 0)
            return false;
        Image.swap(srgb);
    }
    // Fields are removed from a copy: the loaded image may be shared with libvips' own caches.
    Ref<VipsImage> copy;
    if (lib->vips_copy(Image.get(), copy.out(), nullptr) != 0)
        return false;
    gchar **fields = lib->vips_image_get_fields(copy.get());
    for (gchar **field = fields; field && *field; ++field) {
        const QByteArray name(*field);
        if (name.startsWith("exif-") || name == "xmp-data" || name == "iptc-data" ||
            name == "jpeg-thumbnail-data" || (name == "icc-profile-data" && !Contract.KeepIcc))
            lib->vips_image_remove(copy.get(), *field);
    }
    lib->g_strfreev(fields);
    Image.swap(copy);
    return true;
}

// The picture without its alpha channel. A target without transparency gets it composed onto
// the contract's background by its alpha, as the tools do; a page is on white already.
bool dropAlpha(const ConversionContract &Contract, Ref<VipsImage> &Image)
{
    VipsImage *in = Image.get();
    Ref<VipsImage> opaque;
    if (!Contract.Flatten) {
        if (lib->vips_extract_band(in, opaque.out(), 0, "n", in->Bands - 1, nullptr) != 0)
            return false;
        Image.swap(opaque);
        return true;
    }
    // The background in the picture's own range: 16 bits a channel count to 65535.
    const double scale = in->BandFmt == VIPS_FORMAT_USHORT ? 257.0 : 1.0;
    const Rgb8 &c = Contract.Background;
    double colour[3] = {c.Red * scale, c.Green * scale, c.Blue * scale};
    int bands = 3;
    if (in->Bands - 1 < 3) {
        colour[0] = (0.2126 * c.Red + 0.7152 * c.Green + 0.0722 * c.Blue) * scale;
        bands = 1;
    }
    VipsArrayDouble *background = lib->vips_array_double_new(colour, bands);
    const int status =
        lib->vips_flatten(in, opaque.out(), "background", background, "max_alpha",
                          in->BandFmt == VIPS_FORMAT_USHORT ? 65535.0 : 255.0, nullptr);
    lib->vips_area_unref(reinterpret_cast<VipsArea *>(background));
    if (status != 0)
        return false;
    Image.swap(opaque);
    return true;
}

// An AVIF takes its metadata from libvips as it writes: what the contract keeps of the source,
// cleaned, goes into the image's fields. False with the job failed.
bool keepAvifMetadata(ConversionJob &Job, const ConversionContract &Contract, const QString &Source,
                      VipsImage *Image)
{
    JobScratch scratch(Job, "job");
    if (scratch.path().isEmpty())
        return Job.fail(JobScratch::NoFolderReason());
    MetadataFiles kept;
    QString error;
    if (!ExtractKeptMetadata(Source, Contract, scratch.path(), &kept, &error, &Job.warnings))
        return Job.fail(error);
    const auto setBlob = [Image](const char *Field, const QString &Path, const QByteArray &Prefix) {
        QFile file(Path);
        if (Path.isEmpty() || !file.open(QIODevice::ReadOnly))
            return;
        // libvips keeps EXIF as a JPEG's APP1 holds it, after its "Exif" header.
        const QByteArray data = Prefix + file.readAll();
        lib->vips_image_set_blob_copy(Image, Field, data.constData(), size_t(data.size()));
    };
    setBlob("exif-data", kept.Exif, QByteArray("Exif\0\0", 6));
    setBlob("xmp-data", kept.Xmp, {});
    return true;
}

// The frames of an animation (a strip of pages one above the other) as the one WebP animation
// writer both engines share makes them into a file: 8 bits a channel, sRGB with alpha, each
// frame's delay as libvips read it, played as often as the source says. False with the job's
// error set.
bool writeWebpAnimation(ConversionJob &Job, VipsImage *Image, const QString &Source, int Quality,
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

} // namespace

// What one output is made from, decided from the file's header.
struct FastConverter::Plan
{
    QString input;
    QString inputType;
    // The file whose metadata is kept: the input itself, or the camera file it was developed from.
    QString source;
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

FastConverter::FastConverter(ConversionJob &Job, ToolsFallback &Tools)
    : m_job(Job)
    , m_tools(Tools)
{}

bool FastConverter::Start()
{
    return FastVips::Start();
}

QString FastConverter::StartError()
{
    return FastVips::StartError();
}

bool FastConverter::isStopping() const
{
    return m_job.isStopping();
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
    // Radiance and float netpbm stay with the tools: libvips turns their linear light into sRGB,
    // where ImageMagick keeps the values as they are, so the two engines would differ.
    static const QStringList types{
        QStringLiteral("JPG"),  QStringLiteral("PNG"),      QStringLiteral("GIF"),
        QStringLiteral("WEBP"), QStringLiteral("TIFF"),     QStringLiteral("HEIC"),
        QStringLiteral("HEIF"), QStringLiteral("AVIF"),     QStringLiteral("SVG"),
        QStringLiteral("PDF"),  QStringLiteral("RAW"),      QStringLiteral("PBM"),
        QStringLiteral("PGM"),  QStringLiteral("PPM"),      QStringLiteral("J2K"),
        QStringLiteral("JP2"),  QStringLiteral("JPEG2000"), QStringLiteral("JXL")};
    return types.contains(InputType) || IsCameraType(InputType);
}

bool FastConverter::WritesFormat(const QString &TargetFormat)
{
    const Target *target = findTarget(TargetFormat);
    return target && hasOperation(target->operation);
}

FastConverter::Outcome FastConverter::decline(const QString &Reason)
{
    m_engine = EngineTools;
    m_toolsReason = Reason;
    m_job.error = Reason;
    return Declined;
}

FastConverter::Outcome FastConverter::fail(const QString &Reason)
{
    m_job.fail(Reason);
    return Failed;
}

FastConverter::Outcome FastConverter::Convert(const QString &FileName, const QString &InputType)
{
    const ConversionSettings &s = m_job.settings;
    m_engine = EngineFast;
    m_toolsReason.clear();
    m_handedOver = false;
    m_refused = false;
    m_job.begin();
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
    p.source = FileName;
    p.inputType = InputType;
    p.target = findTarget(s.SaveFormat);
    p.page = Page;
    // As on the tools: only the format's own spelling keeps every frame.
    p.allFrames = KeepsEveryFrame(s.SaveFormat) && Page < 0;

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
    // A file named .raw may still be a HEIF photo; only what libheif reads is taken, and camera
    // formats stay with the tools.
    if (InputType == QLatin1String("RAW") && !QByteArray(loader).startsWith("VipsForeignLoadHeif"))
        return decline(QStringLiteral("the fast engine does not read RAW"));
    // ImageMagick takes such samples to sRGB where the output needs it and composes them onto
    // the background as light; libvips would show them as sRGB numbers, far darker.
    if (InputType == QLatin1String("PNG") && SourceColourOf(FileName).Linear)
        return decline(QStringLiteral("a PNG of linear samples is converted by the tools"));
    // libvips here decodes an animated JPEG XL to one of its later frames, not the first the
    // tools take; it says nothing of its frames, so the header decides.
    const auto animatedOrUnread = [&FileName] {
        const JxlHeader header = ReadJxlHeader(FileName);
        return !header.Valid || header.Animated;
    };
    if (QByteArray(loader).startsWith("VipsForeignLoadJxl") && animatedOrUnread())
        return decline(QStringLiteral("an animated JPEG XL is converted by the tools"));
    // Quality 100 is lossless: avifenc stores the RGB samples as they are (identity matrix,
    // 4:4:4), where libvips 8.14 always goes through YCbCr and loses a little.
    if (p.target->id == TargetId::Avif && s.Quality >= 100)
        return decline(QStringLiteral("a lossless AVIF is written by avifenc"));
    // cjxl keeps what rebuilds the JPEG byte for byte; libvips' writer would store its pixels.
    if (p.target->id == TargetId::Jxl && RecompressesJpeg(InputType, s.Quality, s.ResizeMode != 0))
        return decline(QStringLiteral("a JPEG is recompressed losslessly by cjxl"));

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
    // heifsave writes every picture as colour, which a grey profile cannot describe (libavif's
    // reader refuses such a file); avifenc writes the grey picture as grey.
    if (p.target->id == TargetId::Avif && image->Bands < 3 &&
        lib->vips_image_get_typeof(image, "icc-profile-data")) {
        const void *data = nullptr;
        size_t length = 0;
        if (lib->vips_image_get_blob(image, "icc-profile-data", &data, &length) == 0 && data &&
            ProfileColourSpace(QByteArray(static_cast<const char *>(data), qsizetype(length))) ==
                "GRAY")
            return decline(QStringLiteral("a grey AVIF with a grey profile is written by avifenc"));
        lib->vips_error_clear();
    }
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
    // Shrink-on-load turns CMYK into RGB on its own, past the file's profile; the contract's
    // transform goes through it instead.
    if (image->Type == VIPS_INTERPRETATION_CMYK)
        p.thumbnail = false;

    // The size the tools would make: a document page comes at a quarter of its 384-dpi raster.
    const InputExtent made = ResizedExtent({true, p.sourceWidth, p.sourceHeight, 1}, s,
                                           InputType == QLatin1String("PDF") ? 25 : 0);
    p.width = int(made.Width);
    p.height = int(made.Height);

    // The limit holds for what is decoded and for what is made, and for the frames an animation
    // holds. Such a file goes nowhere else: the tools refuse it too.
    const qint64 decodedWidth = Page >= 0 && p.thumbnail ? p.width : width;
    const qint64 decodedHeight = Page >= 0 && p.thumbnail ? p.height : frameHeight;
    QString tooLarge = PixelLimitReason(decodedWidth, decodedHeight);
    if (tooLarge.isEmpty())
        tooLarge = PixelLimitReason(p.width, p.height);
    if (tooLarge.isEmpty() && frameHeight > 0)
        tooLarge = FrameLimitReason(image->Ysize / frameHeight);
    if (!tooLarge.isEmpty())
        return fail(tooLarge);
    // A size limit shrinks every frame of an animation alike, which only the tools do.
    if (HasSizeLimit(s) && p.allFrames && frameHeight > 0 && image->Ysize / frameHeight > 1)
        return decline(QStringLiteral("the tools fit an animation to a size"));
    return Converted;
}

bool FastConverter::write(const ConversionSettings &s, const Plan &p, const QString &Output)
{
    const DecodeWatch decoding;
    InputFile file(p.input);
    Ref<VipsSource> source(file.source());
    if (!source) {
        m_job.error = QStringLiteral("cannot read %1").arg(p.input);
        return false;
    }
    // A damaged or cut file fails here rather than coming out half grey, and the tools then have
    // their try; strict, any warning does.
    const VipsFailOn failOn = s.Strict ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_TRUNCATED;
    QByteArray options = s.Strict ? "fail_on=warning" : "fail_on=truncated";
    if (p.page >= 0)
        options += ",page=" + QByteArray::number(p.page) + (p.thumbnail ? "" : ",dpi=384");
    else if (p.allFrames)
        options += ",n=-1";

    Ref<VipsImage> image;
    int status = 0;
    if (p.thumbnail) {
        // Decodes at the smallest size that still covers the output (a JPEG's shrink-on-load,
        // a vector's render at size), turns it upright, then resizes to the exact size.
        status = lib->vips_thumbnail_source(source.get(), image.out(), p.width, "height", p.height,
                                            "size", VIPS_SIZE_FORCE, "fail_on", failOn,
                                            "option_string", options.constData(), nullptr);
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
        m_job.error = takeVipsError();
        return false;
    }
    const QString xmpNote = MalformedXmpNote(image.get());
    const ConversionContract contract = ContractForSource(m_job, p.source);
    if ((p.page >= 0 || p.target->format().alpha == Transparency::None) &&
        lib->vips_image_hasalpha(image.get()) && !dropAlpha(contract, image)) {
        m_job.error = takeVipsError();
        return false;
    }
    if (!applyContract(contract, image)) {
        m_job.error = takeVipsError();
        return false;
    }
    if (p.target->format().metadata == MetadataWriter::Encoder &&
        !keepAvifMetadata(m_job, contract, p.source, image.get()))
        return false;
    // heifsave writes an EXIF block of its own when the picture has a profile but no EXIF, and
    // drops the profile too when told to write no metadata: avifenc writes the profile alone.
    if (p.target->id == TargetId::Avif &&
        lib->vips_image_get_typeof(image.get(), "icc-profile-data") &&
        !lib->vips_image_get_typeof(image.get(), "exif-data")) {
        m_job.error = QStringLiteral("libvips cannot write a colour profile without EXIF");
        return false;
    }
    WatchStop(m_job.stop, image.get());
    // What libvips warned of counts as the tools' console text does: a note kept with the file,
    // or (damage, or anything when strict) a failure the tools then judge for themselves. It is
    // heard once the decoder is freed.
    QStringList notes;
    const auto heardCleanly = [&] {
        DecodeWatch::Heard heard = decoding.heard(s.Strict);
        if (!xmpNote.isEmpty())
            (s.Strict ? heard.failures : heard.notes).append(xmpNote);
        if (!heard.failures.isEmpty())
            m_job.error = heard.failures.join(QLatin1Char('\n'));
        else if (heard.unsure)
            m_job.error = DecodeWatch::UnsureReason();
        notes = heard.notes;
        return heard.failures.isEmpty() && !heard.unsure;
    };
    const auto keepNotes = [&] {
        for (const QString &note : notes) {
            if (!m_job.warnings.contains(note))
                m_job.warnings.append(note);
        }
        return true;
    };
    if (HasSizeLimit(s)) {
        // Decoded here, so the decoder is gone before the search begins; the search's own copy
        // of a picture in memory is the same picture.
        Ref<VipsImage> decoded(lib->vips_image_copy_memory(image.get()));
        image.reset();
        if (!decoded) {
            m_job.error = takeVipsError();
            return false;
        }
        if (decoding.tileFailed()) {
            m_job.error = DecodeWatch::Reason();
            return false;
        }
        return heardCleanly() &&
               WriteToFit(m_job, *p.target, contract, p.source, decoded.get(), Output,
                          &m_refused) &&
               keepNotes();
    }

    // Into a hidden file beside the claimed one, moved over the claim once whole: a crash or a
    // stop never leaves a cut file under the real name.
    // An animation to WEBP is written where the tools' is, by the same writer.
    const int frameHeight = lib->vips_image_get_page_height(image.get());
    const bool animation = p.allFrames && p.target->id == TargetId::Webp && frameHeight > 0 &&
                           image.get()->Ysize / frameHeight > 1;
    return WriteThroughHidden(
               m_job, Output,
               [&](QFile &out) {
                   if (animation) {
                       if (!writeWebpAnimation(m_job, image.get(), p.input, s.Quality, out))
                           return false;
                   } else {
                       Ref<VipsTarget> target(lib->vips_target_new_to_descriptor(out.handle()));
                       if (!target || p.target->save(image.get(), target.get(), s) != 0) {
                           m_job.error = takeVipsError();
                           return false;
                       }
                   }
                   image.reset();
                   if (decoding.tileFailed()) {
                       m_job.error = DecodeWatch::Reason();
                       return false;
                   }
                   if (!heardCleanly())
                       return false;
                   out.flush();
                   if (out.size() <= 0) {
                       m_job.error = QStringLiteral("libvips wrote no output");
                       return false;
                   }
                   return WriteContractMetadata(m_job, contract, p.source, out.fileName());
               }) &&
           keepNotes();
}

FastConverter::Outcome FastConverter::convertImage(const ConversionSettings &s,
                                                   const QString &FileName,
                                                   const QString &InputType)
{
    // libvips reads an SVG only unpacked and without references to other files; a file handed
    // to the tools is prepared there again from FileName.
    JobScratch scratch(m_job, "job");
    QString input = FileName;
    QString inputType = InputType;
    // A camera RAW file is developed by the tools, as they develop it for themselves, and
    // libvips reads the picture that comes of it.
    if (IsCameraType(InputType)) {
        const QString folder = scratch.path();
        if (folder.isEmpty())
            return fail(JobScratch::NoFolderReason());
        const CameraPicture picture = m_tools.prepareCamera(m_job, FileName, folder);
        if (picture.Path.isEmpty())
            return fail(m_job.error);
        input = picture.Path;
        inputType = picture.Type;
    }
    if (InputType == QLatin1String("SVG")) {
        const QString folder = scratch.path();
        if (folder.isEmpty())
            return fail(JobScratch::NoFolderReason());
        const SafeSvg safe = PrepareSvg(FileName, folder);
        if (safe.Path.isEmpty())
            return fail(safe.Reason);
        input = safe.Path;
    }
    Plan p;
    const Outcome planned = plan(s, input, inputType, -1, &p);
    if (planned != Converted)
        return planned;
    if (IsCameraType(InputType))
        p.source = FileName;
    const QString output = ClaimInTurn(m_job, FileName, s.SaveFormat);
    if (output.isEmpty())
        return fail(m_job.error);
    if (write(s, p, output)) {
        m_job.outputs.append(output);
        return Converted;
    }
    if (isStopping()) {
        QFile::remove(output);
        return fail(QStringLiteral("stopped"));
    }
    if (QFileInfo(output).size() != 0)
        return fail(m_job.error);
    // No picture allowed fits the size limit: the tools would only find that out again.
    if (m_refused) {
        dropClaim(output);
        return fail(m_job.error);
    }
    // libvips gave up on the pixels (a damaged file, say): the tools try, under the same name.
    handOver(m_job.error);
    return m_tools.convertClaimed(m_job, output, InputType, FileName) ? Converted : Failed;
}

FastConverter::Outcome FastConverter::convertDocument(const ConversionSettings &s,
                                                      const QString &FileName)
{
    // The pages are counted as the tools count them, so both engines make the same number of
    // pages and refuse the same documents: one past the page limit fails here with the limit's
    // reason. A count that is not sure leaves the document to the tools, which render until
    // Ghostscript makes no page.
    InputExtent pages;
    const QString refused = CheckInputLimits(FileName, QStringLiteral("PDF"), 384, &pages,
                                             {{}, m_tools.documentRenderer(), m_job.stop});
    if (isStopping())
        return fail(QStringLiteral("stopped"));
    if (!refused.isEmpty())
        return fail(refused);
    if (!pages.Known)
        return decline(QStringLiteral("the page count is not known for sure"));
    const PopplerWatch poppler;
    Plan first;
    const Outcome planned = plan(s, FileName, QStringLiteral("PDF"), 0, &first);
    if (planned != Converted)
        return planned;
    if (first.pages != pages.Frames)
        return decline(QStringLiteral("libvips reads %1 pages, Ghostscript %2")
                           .arg(first.pages)
                           .arg(pages.Frames));

    // Pages get their names only once they exist; the files after this one need not wait.
    ReleaseTurn(m_job);
    // The private folder where each page's claim is noted the moment it is made.
    JobScratch scratch(m_job, "job");
    for (int page = 0; page < first.pages; ++page) {
        const QString pageName = DocumentPageName(FileName, page + 1);
        Plan p;
        Outcome outcome =
            page == 0 ? Converted : plan(s, FileName, QStringLiteral("PDF"), page, &p);
        if (page == 0)
            p = first;
        QString output;
        if (outcome == Converted && !isStopping()) {
            m_job.page = page + 1;
            output = ClaimOutputName(m_job, pageName, s.SaveFormat);
            m_job.page = 0;
            if (output.isEmpty())
                outcome = fail(m_job.error);
            else if (write(s, p, output)) {
                m_job.outputs.append(output);
                // Killed before the last page, the next start removes this one, as a stop does.
                scratch.noteCreated(output, PrivateFolder::Kind::Placed);
                // The tools' rule for a page, over what poppler said while it was read: an error
                // (strict, any word) means the page may lack parts. Poppler's log names no file,
                // so the words may be another document's: the tools render this one again and
                // Ghostscript's word decides. Poppler's notes are not kept for the same reason.
                const PageVerdict verdict =
                    JudgeDocumentPage(pages, page + 1, true, poppler.messages(), s.Strict);
                if (verdict.Result != PageVerdict::Counts) {
                    removeWritten();
                    handOver(QStringLiteral("poppler: ") + verdict.Reason);
                    return m_tools.convertDocument(m_job, FileName) ? Converted : Failed;
                }
            } else if (m_refused) {
                dropClaim(output);
                outcome = fail(m_job.error);
            } else
                outcome = Declined;
        }
        if (isStopping()) {
            // A document stopped half-way is not converted: its pages go too.
            if (!output.isEmpty() && !m_job.outputs.contains(output))
                QFile::remove(output);
            removeWritten();
            m_job.stopped = true;
            return fail(QStringLiteral("stopped"));
        }
        if (outcome == Failed && !m_job.error.isEmpty()) {
            // The pixel limit, or no name for a page: the document fails as a whole.
            m_job.error = QStringLiteral("page %1: %2").arg(page + 1).arg(m_job.error);
            removeWritten();
            return Failed;
        }
        if (outcome == Declined) {
            // libvips gave up on a page: the tools render the whole document again, under the
            // same names, so nothing of the two engines is mixed.
            if (!output.isEmpty() && QFileInfo(output).size() == 0)
                QFile::remove(output);
            removeWritten();
            handOver(QStringLiteral("page %1: %2").arg(page + 1).arg(m_job.error));
            return m_tools.convertDocument(m_job, FileName) ? Converted : Failed;
        }
    }
    return Converted;
}

void FastConverter::handOver(const QString &Reason)
{
    m_toolsReason = Reason;
    m_handedOver = true;
    m_engine = EngineTools;
}

void FastConverter::removeWritten()
{
    for (const QString &written : std::as_const(m_job.outputs))
        QFile::remove(written);
    m_job.outputs.clear();
}
