#include "convert/tools/SharedPicture.h"

#include "convert/formats/TargetFormat.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/OutputFidelity.h"
#include "convert/output/Shape.h"
#include "convert/output/SharedDecode.h"
#include "convert/system/Runner.h"
#include "convert/tools/MagickArguments.h"
#include "convert/tools/RasterCoders.h"
#include "convert/tools/RunBounds.h"
#include "convert/tools/ToolSet.h"
#include "convert/tools/ToolWarnings.h"
#include "list/CameraTypes.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// Where the notes of the shared read lie beside the picture.
QString notesOf(const QString &Picture)
{
    return Picture + QStringLiteral(".notes");
}

// The colour transform a variant makes of the pixels before anything else; the options that only
// say how a file is written stay the variant's own.
QStringList colourTransform(const ConversionSettings &Settings, const SourceColour &Colour)
{
    const ColourAction action = ContractFor(Settings, Settings.SaveFormat, Colour).Colour;
    if (action != ColourAction::ToSrgb && action != ColourAction::CmykToSrgb)
        return {};
    return ColourOptions(action, Colour.HasProfile);
}

// The size every variant can be resized from, or empty when one of them needs more of the
// picture. The largest variant's resize is shared when it at least halves the source, and each
// of the others is the largest itself or at most half of it: every resize then still does the
// last step of its filter, as from the whole picture (a second resize after one that hardly
// shrinks would soften fine detail). None may be turned or mirrored (that comes before the
// resize), and a fixed width or height must come out at the size planned when ImageMagick works
// out the other side from the largest.
QSize sharedSize(const QList<ConversionSettings> &Variants, QSize Oriented)
{
    QList<ShapePlan> plans;
    QSize largest;
    for (const ConversionSettings &v : Variants) {
        if (v.Rotate != 0 || v.Mirror != MirrorMode::None)
            return {};
        const ShapePlan plan = PlanShape(v, Oriented);
        if (!plan.Resized())
            return {};
        largest = largest.expandedTo(plan.Scaled);
        plans << plan;
    }
    if (largest.width() * 2 > Oriented.width() || largest.height() * 2 > Oriented.height())
        return {};
    bool someLargest = false;
    for (qsizetype i = 0; i < plans.size(); ++i) {
        const QSize scaled = plans.at(i).Scaled;
        if (scaled == largest) {
            someLargest = true;
            continue;
        }
        if (scaled.width() * 2 > largest.width() || scaled.height() * 2 > largest.height())
            return {};
        const int mode = Variants.at(i).ResizeMode;
        const auto side = [](int Known, int From, int Other) {
            return qint64(std::floor(double(Other) * Known / From + 0.5));
        };
        if (mode == ResizeModes::Width &&
            side(scaled.width(), largest.width(), largest.height()) != scaled.height())
            return {};
        if (mode == ResizeModes::Height &&
            side(scaled.height(), largest.height(), largest.width()) != scaled.width())
            return {};
    }
    return someLargest ? largest : QSize();
}

// ImageMagick decodes Source into the persistent cache Folder/tools.mpc, as Recipe says. The
// cache's path, or empty when it is not to be shared.
QString makePicture(const ToolSet &Tools, const ConversionJob &Job, const QString &Source,
                    const QString &InputType, const SharedRecipe &Recipe, QSize Oriented,
                    const QString &Folder)
{
    const QList<ConversionSettings> &variants = Job.shared->variants();
    PlainNames plainNames;
    QString input = Source;
    if (HasWildcard(Source)) {
        input = plainNames.input(Source);
        if (input.isEmpty())
            return {};
    }
    const QString magick = Tools.ImageMagickPath();
    // Refused or not measured here: each variant checks it again and says why.
    const RunBounds bounds =
        BoundsFor(input, InputType, Job.settings, 0, magick, Job.stop, Job.shape);
    if (!bounds.Reason.isEmpty() || !bounds.Read.Known || bounds.Read.Width > 65535 ||
        bounds.Read.Height > 65535)
        return {};
    const QSize stored(int(bounds.Read.Width), int(bounds.Read.Height));
    // ImageMagick's pixels are 16 bits a channel, four channels (a CMYK picture a fifth beside).
    const qint64 pixels = Recipe.Resized.isEmpty()
                              ? qint64(stored.width()) * stored.height()
                              : qint64(Recipe.Resized.width()) * Recipe.Resized.height();
    const bool cmyk = SourceColourOf(Source).Cmyk && Recipe.Colour.isEmpty();
    if (pixels * (cmyk ? 10 : 8) > SharedPictureBytes)
        return {};

    QStringList args = LiteralNames();
    const QSize hint = SharedReadHint(variants, InputType, Oriented, stored);
    if (!hint.isEmpty())
        args << QStringLiteral("-define")
             << QStringLiteral("jpeg:size=%1x%2").arg(hint.width()).arg(hint.height());
    args << PictureInput(InputType, ForcedCoderInput(InputType, input), false, Source)
         << QStringLiteral("-auto-orient") << QStringLiteral("+repage") << Recipe.Colour;
    if (!Recipe.Resized.isEmpty())
        args << QStringLiteral("-resize")
             << QStringLiteral("%1x%2!").arg(Recipe.Resized.width()).arg(Recipe.Resized.height());
    const QString picture = Folder + QStringLiteral("tools.mpc");
    const QString cache = Folder + QStringLiteral("tools.cache");
    args << QStringLiteral("MPC:") + picture;
    const ToolRun run = RunTool(magick, args, ToolRunOptions{Job.stop, Folder, bounds.TimeLimitMs});
    // A picture not shared must not hold its disk space until the file's last variant is done.
    const auto unshared = [&picture, &cache] {
        QFile::remove(picture);
        QFile::remove(cache);
        QFile::remove(notesOf(picture));
        return QString();
    };
    // A source that fails its read fails each variant with the reason its own read gives.
    const ToolWarnings warnings = ClassifyToolWarnings(run.Output, Job.settings.Strict);
    if (!run.succeeded() || warnings.Fatal || QFileInfo(picture).size() <= 0 ||
        QFileInfo(cache).size() <= 0 || QFileInfo(cache).size() > SharedPictureBytes)
        return unshared();
    // What the read noted, every variant notes as its own read would have.
    QFile notes(notesOf(picture));
    if (!warnings.Notes.isEmpty() &&
        (!notes.open(QIODevice::WriteOnly) ||
         notes.write(warnings.Notes.join(QLatin1Char('\n')).toUtf8()) < 0 || !notes.flush())) {
        notes.close();
        return unshared();
    }
    return picture;
}

} // namespace

SharedRecipe PlanSharedDecode(const QList<ConversionSettings> &Variants, const QString &InputType,
                              const SourceColour &Colour, QSize Oriented)
{
    SharedRecipe recipe;
    static const QStringList ownReads{
        QStringLiteral("SVG"), QStringLiteral("XCF"), QStringLiteral("ICO"),
        QStringLiteral("CUR"), QStringLiteral("JXL"), QStringLiteral("PDF"),
        QStringLiteral("AI"),  QStringLiteral("EPS"), QStringLiteral("PS")};
    if (Variants.size() < 2 || InputType.isEmpty() || ownReads.contains(InputType) ||
        IsCameraType(InputType))
        return recipe;
    QList<QStringList> transforms;
    for (const ConversionSettings &v : Variants) {
        if (KeepsFrames(InputType) && KeepsEveryFrame(v.SaveFormat))
            return recipe;
        transforms << colourTransform(v, Colour);
    }
    recipe.Shared = true;
    if (transforms.count(transforms.first()) != transforms.size())
        return recipe;
    recipe.Colour = transforms.first();
    if (!Oriented.isEmpty())
        recipe.Resized = sharedSize(Variants, Oriented);
    return recipe;
}

QSize SharedReadHint(const QList<ConversionSettings> &Variants, const QString &InputType,
                     QSize Oriented, QSize Stored)
{
    QSize largest;
    for (const ConversionSettings &v : Variants) {
        const QSize hint = JpegDecodeHint(InputType, PlanShape(v, Oriented), Stored);
        if (hint.isEmpty())
            return {};
        largest = largest.expandedTo(hint);
    }
    return largest;
}

SharedPicture ShareToolsPicture(const ToolSet &Tools, ConversionJob &Job, const QString &Source,
                                const QString &InputType)
{
    if (!Job.shared)
        return {};
    const QSize upright = Job.shape.Upright;
    const QSize oriented = TurnsQuarter(Job.settings.Rotate) ? upright.transposed() : upright;
    const SharedRecipe recipe =
        PlanSharedDecode(Job.shared->variants(), InputType, SourceColourOf(Source), oriented);
    if (!recipe.Shared)
        return {};
    const QString picture = Job.shared->picture(
        QStringLiteral("tools"),
        [&](const QString &Folder) {
            return makePicture(Tools, Job, Source, InputType, recipe, oriented, Folder);
        },
        true);
    if (picture.isEmpty())
        return {};
    QFile notes(notesOf(picture));
    if (notes.open(QIODevice::ReadOnly)) {
        for (const QString &note : QString::fromUtf8(notes.readAll()).split(QLatin1Char('\n'))) {
            if (!note.isEmpty() && !Job.warnings.contains(note))
                Job.warnings.append(note);
        }
    }
    return {QStringLiteral("MPC:") + picture, !recipe.Colour.isEmpty()};
}
