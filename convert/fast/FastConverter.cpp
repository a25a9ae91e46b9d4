// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include "convert/fast/FastCamera.h"
#include "convert/fast/FastConverter.h"
#include "convert/fast/FastFit.h"
#include "convert/fast/FastPlan.h"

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
#include "convert/tools/CameraRaw.h"
#include "convert/tools/JxlArguments.h"
#include "convert/tools/PictureStep.h"
#include "convert/tools/RunBounds.h"
#include "list/CameraTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <algorithm>

using namespace FastVips;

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
    // A picture resized, turned or mirrored has new pixels either way.
    const bool reshapes =
        s.ResizeMode != ResizeModes::Original || s.Rotate != 0 || s.Mirror != MirrorMode::None;
    if (p.target->id == TargetId::Jxl && RecompressesJpeg(InputType, s.Quality, reshapes))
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

    // The shape both engines plan from the upright size: a document page comes at a quarter of
    // its 384-dpi raster. The resize makes the plan's size as it stands before the turn.
    const InputExtent base =
        ResizedExtent({true, p.sourceWidth, p.sourceHeight, 1}, ConversionSettings{},
                      InputType == QLatin1String("PDF") ? 25 : 0);
    p.shape = PlanShape(s, QSize(int(base.Width), int(base.Height)));
    const QSize scaled = p.shape.ScaledBeforeTurn(s.Rotate);
    p.width = scaled.width();
    p.height = scaled.height();
    // A JPEG decodes to a half, a quarter or an eighth of its size from the coefficients alone,
    // far faster than whole: the smallest of those that still covers the size planned, the
    // exact resize after it. libvips' thumbnail keeps twice the size planned, which for a photo
    // brought to a third of its size decodes it whole.
    if (p.thumbnail && Page < 0 && !p.allFrames &&
        QByteArray(loader).startsWith("VipsForeignLoadJpeg")) {
        const double factor = std::min(double(p.sourceWidth) / std::max(1, p.width),
                                       double(p.sourceHeight) / std::max(1, p.height));
        for (const int shrink : {8, 4, 2}) {
            if (factor >= shrink) {
                p.jpegShrink = shrink;
                p.thumbnail = false;
                break;
            }
        }
    }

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

// libvips decodes, resizes and encodes the picture into its claim, from the picture the variants
// share when there is one; what it gives up on, the tools take over under the same name.
class FastConverter::VipsPicture final : public PictureEncoder
{
public:
    VipsPicture(FastConverter &Fast, const ConversionSettings &Settings, const Plan &Own,
                const Plan *Shared)
        : m_fast(Fast)
        , m_settings(Settings)
        , m_own(Own)
        , m_shared(Shared)
    {}

    EncodeStep make(const QString &Output) override
    {
        ConversionJob &job = m_fast.m_job;
        if (m_fast.write(m_settings, m_shared ? *m_shared : m_own, Output))
            return {EncodeStep::Done};
        // Whatever went wrong with the shared picture, the source is decoded as without variants
        // before the tools are asked.
        if (m_shared && !m_fast.isStopping() && !m_fast.m_refused && !job.skipped &&
            QFileInfo(Output).size() == 0) {
            job.error.clear();
            if (m_fast.write(m_settings, m_own, Output))
                return {EncodeStep::Done};
        }
        if (m_fast.isStopping()) {
            QFile::remove(Output);
            return {EncodeStep::Stopped};
        }
        // No picture allowed fits the size limit, or the output came out larger than its source:
        // the tools would only find that out again. A claim filled meanwhile is not ours to hand.
        if (QFileInfo(Output).size() != 0 || m_fast.m_refused || job.skipped)
            return {EncodeStep::Failed, job.error};
        return {EncodeStep::Declined, job.error};
    }

private:
    FastConverter &m_fast;
    const ConversionSettings &m_settings;
    const Plan &m_own;
    const Plan *m_shared;
};

FastConverter::Outcome FastConverter::convertImage(const ConversionSettings &s,
                                                   const QString &FileName,
                                                   const QString &InputType)
{
    // libvips reads an SVG only unpacked and without references to other files; a file handed
    // to the tools is prepared there again from FileName.
    JobScratch scratch(m_job, "job");
    QString input = FileName;
    QString inputType = InputType;
    // A camera RAW file is developed by the tools, as they develop it for themselves, or its
    // embedded preview is taken here; libvips reads the picture that comes of it.
    if (IsCameraType(InputType)) {
        const QString folder = scratch.path();
        if (folder.isEmpty())
            return fail(JobScratch::NoFolderReason());
        const CameraPicture picture = PrepareCameraInWorker(m_job, m_tools, FileName, folder);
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
    // The picture the file's variants share stands for the source's pixels; what the plan read
    // from the source's header stands, and the metadata still comes from the source.
    Plan fromShared = p;
    const bool shared = !m_sharedPicture.isEmpty() && SharesPicture(InputType);
    if (shared) {
        fromShared.input = m_sharedPicture;
        fromShared.shared = true;
        fromShared.sharedNotes = SharedNotes(m_sharedPicture);
    }
    VipsPicture picture(*this, s, p, shared ? &fromShared : nullptr);
    const PictureOutcome outcome = ConvertPicture(m_job, FileName, picture);
    if (outcome.Result != PictureOutcome::Declined)
        return outcome.Result == PictureOutcome::Converted ? Converted : Failed;
    // libvips gave up on the pixels (a damaged file, say): the tools try, under the same name.
    handOver(outcome.Reason);
    return m_tools.convertClaimed(m_job, outcome.Output, InputType, FileName) ? Converted : Failed;
}

void FastConverter::handOver(const QString &Reason)
{
    m_toolsReason = Reason;
    m_handedOver = true;
    m_engine = EngineTools;
}
