#include "convert/tools/MagickArguments.h"

#include "convert/formats/TargetFormat.h"
#include "convert/output/PathText.h"
#include "convert/tools/IconDirectory.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// The extension of a file name when it is plain letters and digits (ImageMagick needs it for a
// few formats), else nothing.
QString plainExtension(const QString &Path)
{
    static const QRegularExpression plain(QStringLiteral("\\.[A-Za-z0-9]+$"));
    const QRegularExpressionMatch match = plain.match(fileNamePart(Path));
    return match.hasMatch() ? match.captured() : QString();
}

} // namespace

bool CanHaveFrames(const QString &InputType)
{
    return InputType == QLatin1String("GIF") || InputType == QLatin1String("WEBP");
}

bool KeepsFrames(const QString &InputType)
{
    return CanHaveFrames(InputType) || InputType == QLatin1String("TIFF");
}

QStringList PictureInput(const QString &InputType, const QString &Input, bool AllFrames,
                         const QString &Source)
{
    if (AllFrames && InputType == QLatin1String("TIFF")) {
        // A TIFF's pages are pictures of their own, often of different sizes (a scan and its
        // preview, an icon's sizes): each is shown alone, on a canvas that holds the largest.
        return {QStringLiteral("-dispose"), QStringLiteral("Background"), Input,
                QStringLiteral("-layers"), QStringLiteral("trim-bounds")};
    }
    if (AllFrames && KeepsFrames(InputType))
        return {Input};
    if (InputType == QLatin1String("XCF")) {
        // ImageMagick reads a GIMP file as its layers and no composite.
        return {Input, QStringLiteral("-background"), QStringLiteral("none"),
                QStringLiteral("-flatten")};
    }
    if (InputType == QLatin1String("ICO") || InputType == QLatin1String("CUR")) {
        const int largest = LargestIconEntry(Source.isEmpty() ? Input : Source);
        return {Input + QStringLiteral("[%1]").arg(std::max(0, largest))};
    }
    // A type of one picture needs no frame named; these hold more, read as further images.
    static const QStringList several{
        QStringLiteral("PSD"), QStringLiteral("DCX"), QStringLiteral("PAM"), QStringLiteral("PBM"),
        QStringLiteral("PGM"), QStringLiteral("PPM"), QStringLiteral("PFM")};
    if (!AllFrames || several.contains(InputType))
        return {Input + QStringLiteral("[0]")};
    return {Input};
}

const QStringList &LiteralNames()
{
    static const QStringList names{QStringLiteral("-define"),
                                   QStringLiteral("filename:literal=true")};
    return names;
}

QStringList PreInputOptions(const ConversionSettings &Settings, const QString &InputType,
                            const ShapePlan &Plan, QSize Stored)
{
    QStringList args;
    if (InputType == QLatin1String("SVG")) {
        args << QStringLiteral("-background") << QStringLiteral("none");
        // A vector source is rendered at a density that gives enough pixels for the size asked.
        const double dpi = VectorDensity(Settings, Plan);
        if (Settings.ResizeMode == ResizeModes::Width ||
            Settings.ResizeMode == ResizeModes::Height || dpi != 96)
            args << QStringLiteral("-density") << QString::number(dpi);
    }
    const QSize hint = JpegDecodeHint(InputType, Plan, Stored);
    if (!hint.isEmpty())
        args << QStringLiteral("-define")
             << QStringLiteral("jpeg:size=%1x%2").arg(hint.width()).arg(hint.height());
    return args;
}

double VectorDensity(const ConversionSettings &Settings, const ShapePlan &Plan)
{
    if ((Settings.ResizeMode == ResizeModes::Width || Settings.ResizeMode == ResizeModes::Height) &&
        Settings.ResizeValue > 0)
        return Settings.ResizeValue;
    if (Plan.Upright.isEmpty() || !Plan.Resized())
        return 96;
    // Rendered at the natural size or larger, never smaller: the resize then shrinks it smoothly.
    const double factor = std::max(double(Plan.Scaled.width()) / Plan.Upright.width(),
                                   double(Plan.Scaled.height()) / Plan.Upright.height());
    return factor <= 1 ? 96 : std::ceil(96 * factor);
}

QSize JpegDecodeHint(const QString &InputType, const ShapePlan &Plan, QSize Stored)
{
    const bool jpeg = InputType == QLatin1String("JPG") || InputType == QLatin1String("JPEG");
    if (!jpeg || Stored.isEmpty() || Plan.Upright.isEmpty() || !Plan.Resized())
        return {};
    const double factor = std::max(double(Plan.Scaled.width()) / Plan.Upright.width(),
                                   double(Plan.Scaled.height()) / Plan.Upright.height());
    // Twice the size asked keeps the resize's own filter doing the last step, as it would from the
    // whole picture; the decoder only skips what that step would throw away.
    if (factor * 2 >= 1)
        return {};
    return {int(std::ceil(Stored.width() * factor * 2)),
            int(std::ceil(Stored.height() * factor * 2))};
}

bool ReshapesFrames(const ConversionSettings &Settings)
{
    return Settings.Rotate != 0 || Settings.Mirror != MirrorMode::None ||
           Settings.ResizeMode > ResizeModes::Height;
}

QStringList ShapeOptions(const ConversionSettings &Settings, const ShapePlan &Plan,
                         int ResizePercent)
{
    QStringList args;
    if (Settings.Rotate == 90 || Settings.Rotate == 180 || Settings.Rotate == 270)
        args << QStringLiteral("-rotate") << QString::number(Settings.Rotate);
    if (Settings.Mirror == MirrorMode::Horizontal)
        args << QStringLiteral("-flop");
    else if (Settings.Mirror == MirrorMode::Vertical)
        args << QStringLiteral("-flip");
    const auto size = [](QSize Size) {
        return QStringLiteral("%1x%2").arg(Size.width()).arg(Size.height());
    };
    const auto cut = [&args, &size](QSize Box) {
        args << QStringLiteral("-gravity") << QStringLiteral("center") << QStringLiteral("-crop")
             << size(Box) + QStringLiteral("+0+0") << QStringLiteral("+repage")
             << QStringLiteral("+gravity");
    };
    if (!Plan.Upright.isEmpty()) {
        // The size planned for both engines, to the pixel. A fixed width or height keeps its own
        // geometry, which ImageMagick rounds as the plan does; every other size is given whole.
        if (Plan.Resized() && Settings.ResizeMode == ResizeModes::Width)
            args << QStringLiteral("-resize") << QString::number(Plan.Scaled.width()) + 'x';
        else if (Plan.Resized() && Settings.ResizeMode == ResizeModes::Height)
            args << QStringLiteral("-resize") << 'x' + QString::number(Plan.Scaled.height());
        else if (Plan.Resized())
            args << QStringLiteral("-resize") << size(Plan.Scaled) + QLatin1Char('!');
        else if (ResizePercent > 0)
            args << QStringLiteral("-resize") << QString::number(ResizePercent) + QLatin1Char('%');
        if (Plan.Cut())
            cut(Plan.Output);
        return args;
    }
    // The size is not known before ImageMagick reads the picture: its own geometry says the same.
    const QString value = QString::number(Settings.ResizeValue);
    const QString shrinkOnly = Settings.NoEnlarge ? QStringLiteral(">") : QString();
    const QSize box(Settings.ResizeBoxWidth, Settings.ResizeBoxHeight);
    switch (Settings.ResizeMode) {
    case ResizeModes::Width:
        args << QStringLiteral("-resize") << value + QLatin1Char('x') + shrinkOnly;
        break;
    case ResizeModes::Height:
        args << QStringLiteral("-resize") << QLatin1Char('x') + value + shrinkOnly;
        break;
    case ResizeModes::Box:
        if (!box.isEmpty())
            args << QStringLiteral("-resize") << size(box) + shrinkOnly;
        break;
    case ResizeModes::LongEdge:
        if (Settings.ResizeValue > 0)
            args << QStringLiteral("-resize") << value + QLatin1Char('x') + value + shrinkOnly;
        break;
    case ResizeModes::Percent:
        if (Settings.ResizeValue > 0 && !(Settings.NoEnlarge && Settings.ResizeValue > 100))
            args << QStringLiteral("-resize") << value + QLatin1Char('%');
        break;
    case ResizeModes::Fill:
        if (!box.isEmpty()) {
            args << QStringLiteral("-resize") << size(box) + QLatin1Char('^') + shrinkOnly;
            cut(box);
        }
        break;
    default:
        if (ResizePercent > 0)
            args << QStringLiteral("-resize") << QString::number(ResizePercent) + QLatin1Char('%');
        break;
    }
    return args;
}

QStringList PostInputOptions(const ConversionSettings &Settings, int ResizePercent,
                             const QStringList &ColourOptions, bool KeepFrameOffsets,
                             const ShapePlan &Plan)
{
    QStringList args{QStringLiteral("-auto-orient")};
    if (!KeepFrameOffsets)
        args << QStringLiteral("+repage");
    args << ColourOptions << ShapeOptions(Settings, Plan, ResizePercent);
    // Written in inches, which every target that carries a resolution reads back as such.
    if (Settings.Dpi > 0)
        args << QStringLiteral("-units") << QStringLiteral("PixelsPerInch")
             << QStringLiteral("-density") << QString::number(Settings.Dpi);
    return args;
}

QStringList ColourOptions(ColourAction Action, bool SourceHasProfile)
{
    switch (Action) {
    case ColourAction::ToSrgb:
        return {QStringLiteral("-profile"), SrgbProfile()};
    case ColourAction::CmykToSrgb:
        if (SourceHasProfile)
            return {QStringLiteral("-profile"), SrgbProfile()};
        return {QStringLiteral("-profile"), DefaultCmykProfile(), QStringLiteral("-profile"),
                SrgbProfile()};
    case ColourAction::GreyAsRgbToKeep:
        return {QStringLiteral("-define"), QStringLiteral("png:color-type=2")};
    case ColourAction::Keep:
        break;
    }
    return {};
}

QStringList FlattenOptions(const ConversionContract &Contract)
{
    if (!Contract.Flatten)
        return {};
    return {QStringLiteral("-background"), Contract.Background.name(), QStringLiteral("-alpha"),
            QStringLiteral("remove"),      QStringLiteral("-alpha"),   QStringLiteral("off")};
}

QStringList DirectArguments(const ConversionSettings &Settings, const QString &InputType,
                            int ResizePercent, const QString &InputPath, const QString &OutputPath,
                            const QStringList &ColourOptions, const QString &Source,
                            const ShapePlan &Plan, QSize Stored)
{
    const TargetFormat *target = FindTargetFormat(Settings.SaveFormat);
    // WEBP's own options, in any letter case.
    const bool webp = target && target->id == TargetId::Webp;
    // Animated targets take every frame; the others only the first frame or page.
    const bool allFrames = KeepsEveryFrame(Settings.SaveFormat);
    const bool animation = allFrames && KeepsFrames(InputType);
    // An animation going to WEBP is made of whole frames before they are turned, so each turns
    // with its own canvas. One going to GIF keeps its frames and their offsets as they are (a GIF
    // has no orientation to apply, and resetting the canvas would move every frame to the
    // corner). A single picture needs no whole-frame copy: the canvas reset after the turn is
    // enough, and a copy would double the memory of a large photo.
    // Turned, mirrored or cut frames need their whole canvas too, or each would be shaped alone.
    const bool coalesce = animation && (webp || ReshapesFrames(Settings));
    QStringList post;
    if (coalesce)
        post << QStringLiteral("-coalesce");
    post << PostInputOptions(Settings, ResizePercent, ColourOptions, animation && !coalesce, Plan);
    // Stripping drops a PNG's resolution chunk too, and with it the resolution asked for.
    if (target && target->id == TargetId::Png && Settings.Dpi > 0)
        post << QStringLiteral("-define") << QStringLiteral("png:include-chunk=pHYs");
    if (webp) {
        if (Settings.Quality == 100)
            post << QStringLiteral("-define") << QStringLiteral("webp:lossless=true");
        else
            post << QStringLiteral("-quality") << QString::number(Settings.Quality);
    } else if (InputType == QLatin1String("GIF") || InputType == QLatin1String("JPG") ||
               InputType == QLatin1String("RAW")) {
        post << QStringLiteral("-quality") << QString::number(Settings.Quality);
    }
    return LiteralNames() + PreInputOptions(Settings, InputType, Plan, Stored) +
           PictureInput(InputType, InputPath, allFrames, Source) + post +
           QStringList{QStringLiteral("-strip"), OutputPath};
}

bool AssemblesWebpAnimation(const ConversionSettings &Settings, const QString &InputType)
{
    const TargetFormat *target = FindTargetFormat(Settings.SaveFormat);
    return target && target->id == TargetId::Webp && KeepsEveryFrame(Settings.SaveFormat) &&
           KeepsFrames(InputType);
}

QStringList WebpFrameOutput(const QString &Frames, const QString &Delays)
{
    return {QStringLiteral("-depth"),  QStringLiteral("8"),
            QStringLiteral("-format"), QStringLiteral("%T\\n"),
            QStringLiteral("-write"),  QStringLiteral("info:") + Delays,
            QStringLiteral("-strip"),  Frames};
}

QStringList WebpFrameArguments(const ConversionSettings &Settings, const QString &InputType,
                               int ResizePercent, const QString &InputPath,
                               const QStringList &ColourOptions, const QString &Frames,
                               const QString &Delays, const ShapePlan &Plan)
{
    return LiteralNames() + PreInputOptions(Settings, InputType, Plan) +
           PictureInput(InputType, InputPath, true) + QStringList{QStringLiteral("-coalesce")} +
           PostInputOptions(Settings, ResizePercent, ColourOptions, false, Plan) +
           WebpFrameOutput(Frames, Delays);
}

bool HasWildcard(const QString &Path)
{
    static const QRegularExpression wildcard(QStringLiteral("[*?\\[\\]{}]"));
    return fileNamePart(Path).contains(wildcard);
}

QString PlainNames::input(const QString &Source)
{
    const QString dir = folder();
    if (dir.isEmpty())
        return {};
    const QString path = dir + QStringLiteral("input") + plainExtension(Source);
#ifdef Q_OS_WIN
    const bool made = QFile::copy(Source, path);
#else
    const bool made = QFile::link(Source, path);
#endif
    return made ? path : QString();
}

QString PlainNames::output(const QString &Target)
{
    const QString dir = folder();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("output") + plainExtension(Target);
}

QString PlainNames::folder()
{
    if (!m_dir)
        m_dir.emplace(QStringLiteral("names"));
    return m_dir->isValid() ? m_dir->path() + QLatin1Char('/') : QString();
}
