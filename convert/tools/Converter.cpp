#include "convert/tools/Converter.h"

#include "convert/formats/TargetFormat.h"
#include "convert/input/SourceShape.h"
#include "convert/input/SvgSafety.h"
#include "convert/output/HiddenOutput.h"
#include "convert/output/JobScratch.h"
#include "convert/output/OutputClaim.h"
#include "convert/output/OutputFidelity.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/PathText.h"
#include "convert/tools/CameraRaw.h"
#include "convert/tools/ImageRoutes.h"
#include "convert/tools/MagickArguments.h"
#include "convert/tools/PictureStep.h"
#include "convert/tools/RasterCoders.h"
#include "convert/tools/RunBounds.h"
#include "convert/tools/SharedPicture.h"
#include "list/CameraTypes.h"

#include <QFile>

#include <utility>

Converter::Converter(const SharedConversionSettings &settings, QString toolFolder)
    : m_settings(&settings)
    , m_tools(std::move(toolFolder))
{}

Converter::Converter(QString toolFolder)
    : m_tools(std::move(toolFolder))
{}

QStringList Converter::DirectArguments(const ConversionSettings &Settings, const QString &InputType,
                                       int ResizePercent, const QString &InputPath,
                                       const QString &OutputPath)
{
    return ::DirectArguments(Settings, InputType, ResizePercent, InputPath, OutputPath);
}

Converter::Route Converter::RouteFor(const QString &InputType)
{
    // A new type that needs more than ImageMagick is one row here.
    static const std::pair<QLatin1String, Route> routes[] = {
        {QLatin1String("PDF"), &Converter::convertDocument},
        {QLatin1String("AI"), &Converter::convertIllustration},
        {QLatin1String("EPS"), &Converter::convertEncapsulated},
    };
    for (const auto &[type, route] : routes) {
        if (InputType == type)
            return route;
    }
    return nullptr;
}

bool Converter::Convert(ConversionJob &Job, const QString &FileName, const QString &InputType)
{
    if (const Route route = RouteFor(InputType))
        return (this->*route)(Job, FileName);
    return convertImage(Job, FileName, InputType, 0, QString());
}

ConversionJob &Converter::ownJob()
{
    if (m_settings)
        m_own.settings = m_settings->snapshot();
    return m_own;
}

QString Converter::MakeOutputName(const QString &FileName, const QString &TargetFormat) const
{
    const ConversionSettings s = m_settings ? m_settings->snapshot() : m_own.settings;
    return ::MakeOutputName(s, FileName, m_own.root, TargetFormat);
}

QString Converter::ClaimOutputName(const QString &FileName, const QString &TargetFormat)
{
    return ::ClaimOutputName(ownJob(), FileName, TargetFormat);
}

bool Converter::ConvertImage(const QString &FileName, const QString &InputType, int ResizePercent,
                             const QString &InputFile)
{
    return convertImage(ownJob(), FileName, InputType, ResizePercent, InputFile);
}

bool Converter::ConvertIllustration(const QString &FileName)
{
    return convertIllustration(ownJob(), FileName);
}

bool Converter::ConvertEncapsulated(const QString &FileName)
{
    return convertEncapsulated(ownJob(), FileName);
}

bool Converter::ConvertDocument(const QString &FileName)
{
    return convertDocument(ownJob(), FileName);
}

CameraPicture Converter::prepareCamera(ConversionJob &Job, const QString &FileName,
                                       const QString &Folder)
{
    return PrepareCameraPicture(m_tools, Job, FileName, Folder);
}

bool Converter::convertPicture(ConversionJob &Job, const QString &FileName,
                               const std::function<bool(const QString &Output)> &Encode)
{
    class ToolsPicture final : public PictureEncoder
    {
    public:
        ToolsPicture(ConversionJob &Job, const std::function<bool(const QString &)> &Encode)
            : m_job(Job)
            , m_encode(Encode)
        {}

        EncodeStep make(const QString &Output) override
        {
            if (m_encode(Output))
                return {EncodeStep::Done};
            return {m_job.stopped ? EncodeStep::Stopped : EncodeStep::Failed, m_job.error};
        }

    private:
        ConversionJob &m_job;
        const std::function<bool(const QString &)> &m_encode;
    };

    ToolsPicture picture(Job, Encode);
    return ConvertPicture(Job, FileName, picture).Result == PictureOutcome::Converted;
}

bool Converter::convertImage(ConversionJob &Job, const QString &FileName, const QString &InputType,
                             int ResizePercent, const QString &InputFile)
{
    // The private folder exists before the claim, so the claim is noted the moment it is made.
    JobScratch scratch(Job, "job");
    // A file's variants share one decode of it, made before this one claims its name: a variant
    // waiting for the picture must not hold a turn the one making it waits for.
    const SharedPicture shared =
        InputFile.isEmpty() && ResizePercent == 0
            ? ShareToolsPicture(m_tools, Job, absolute(FileName), InputType)
            : SharedPicture{};
    Job.begin();
    // The picture goes through the target format's route straight into the claimed name.
    const QString input = absolute(InputFile.isEmpty() ? FileName : InputFile);
    return convertPicture(Job, FileName, [&](const QString &Output) {
        return encodeInto(Job, Output, InputType, ResizePercent, input, shared);
    });
}

bool Converter::convertClaimed(ConversionJob &Job, const QString &Output, const QString &InputType,
                               const QString &InputFile)
{
    Job.begin();
    if (Job.isStopping()) {
        QFile::remove(Output);
        return Job.fail(QStringLiteral("stopped"));
    }
    return convertInto(Job, Output, InputType, 0, absolute(InputFile));
}

bool Converter::convertInto(ConversionJob &Job, const QString &Output, const QString &InputType,
                            int ResizePercent, const QString &Input)
{
    if (encodeInto(Job, Output, InputType, ResizePercent, Input, {}))
        return true;
    // The claimed name must not stay behind as an empty file.
    dropClaim(Output);
    return false;
}

bool Converter::encodeInto(ConversionJob &Job, const QString &Output, const QString &InputType,
                           int ResizePercent, const QString &Input, const SharedPicture &Shared)
{
    JobScratch scratch(Job, "job");
    PlainNames plainNames;
    // The tools keep their own temporary files in here, so those go with it too.
    const QString folder = scratch.path();
    if (folder.isEmpty())
        return Job.fail(scratch.error());
    // A crash while a tool writes leaves a hidden file and the claim; the next start removes them.
    const std::function<void(const QString &)> note = [&scratch](const QString &Hidden) {
        scratch.noteCreated(Hidden, PrivateFolder::Kind::Hidden);
    };

    // An SVG reaches a renderer only unpacked and without references to other files.
    QString source = Input;
    if (InputType == QLatin1String("SVG")) {
        const SafeSvg safe = PrepareSvg(Input, folder);
        if (safe.Path.isEmpty())
            return Job.fail(safe.Reason);
        source = safe.Path;
    }
    QString magickInput = source;
    if (HasWildcard(source)) {
        magickInput = plainNames.input(source);
        if (magickInput.isEmpty())
            return Job.fail(QStringLiteral("cannot read %1 under a plain name").arg(source));
    }
    QString inputType = InputType;
    // ImageMagick reads no camera RAW file here: LibRaw develops it (or gives its preview) first,
    // and the metadata kept is still the camera file's.
    if (IsCameraType(InputType)) {
        const CameraPicture picture = PrepareCameraPicture(m_tools, Job, Input, folder);
        if (picture.Path.isEmpty())
            return false;
        if (picture.Path != Input)
            magickInput = picture.Path;
        inputType = picture.Type;
    }
    // ImageMagick here reads no JPEG XL: djxl turns it into a PNG first.
    if (InputType == QLatin1String("JXL")) {
        magickInput = DecodeThroughDjxl(m_tools, Job, Input, folder);
        if (magickInput.isEmpty())
            return false;
        inputType = QStringLiteral("PNG");
    }
    // What the header claims is checked before any tool decodes a pixel of it.
    const RunBounds bounds = BoundsFor(magickInput, inputType, Job.settings, ResizePercent,
                                       m_tools.ImageMagickPath(), Job.stop, Job.shape);
    if (!bounds.Reason.isEmpty() || Job.isStopping())
        return Job.fail(bounds.Reason);
    // The engine planned the source's shape; a picture made from it here first (a camera file
    // developed, a JPEG XL decoded, a drawing rendered) or a file given by itself is planned from
    // what ImageMagick reads now, as the engine plans any picture.
    const ShapePlan shape =
        !Job.shape.Upright.isEmpty() ? Job.shape
        : ResizePercent > 0          ? ShapePlan{}
                            : PlanSourceShape(Job.settings, magickInput, inputType, bounds.Read);
    // A type the list took from a probe is read with that coder only, never one ImageMagick's
    // own sniffing would pick.
    magickInput = ForcedCoderInput(inputType, magickInput);
    // A camera file converted as the TIFF it is: ImageMagick would pick its RAW delegate by the
    // camera extension.
    if (IsCameraType(InputType) && inputType == QLatin1String("TIFF"))
        magickInput = QStringLiteral("TIFF:") + magickInput;
    // What the variants share is the source read as it would be read here, already decoded;
    // what is kept of the source is still read from the source itself.
    if (!Shared.Input.isEmpty())
        magickInput = Shared.Input;

    const SourceColour colour = SourceColourOf(Input);
    const ConversionContract contract = ContractFor(Job.settings, Job.settings.SaveFormat, colour);
    // The shared picture was read at the size every variant needs: a JPEG's decoder has no
    // smaller size to give of it.
    const QSize stored = Shared.Input.isEmpty() && bounds.Read.Known &&
                                 bounds.Read.Width <= 65535 && bounds.Read.Height <= 65535
                             ? QSize(int(bounds.Read.Width), int(bounds.Read.Height))
                             : QSize();
    const ImageRun run{m_tools,
                       Job,
                       inputType,
                       ResizePercent,
                       magickInput,
                       Output,
                       folder,
                       note,
                       plainNames,
                       Input,
                       colour,
                       contract,
                       bounds.TimeLimitMs,
                       bounds.Frames,
                       shape,
                       stored,
                       Shared.ColourDone};
    // A format typed after /auto that is no target's is ImageMagick's to write as it can.
    const TargetFormat *target = FindTargetFormat(Job.settings.SaveFormat);
    bool converted = false;
    switch (target ? target->route : ToolsRoute::ImageMagick) {
    case ToolsRoute::Avifenc:
        converted = ConvertThroughAvifenc(run);
        break;
    case ToolsRoute::Cjpeg:
        converted = ConvertThroughCjpeg(run);
        break;
    case ToolsRoute::Cjxl:
        converted = ConvertThroughCjxl(run);
        break;
    case ToolsRoute::ImageMagick:
        converted = ConvertDirect(run);
        break;
    }
    if (!converted && !Job.stopped) {
        const QString why = UnreadableVersionReason(inputType, ReadRasterHead(Input));
        if (!why.isEmpty())
            Job.error = Job.error.isEmpty() ? why : why + QStringLiteral(" (") + Job.error + ')';
    }
    return converted;
}
