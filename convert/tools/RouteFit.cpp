#include "convert/tools/ImageRoutes.h"

#include "convert/input/RasterExtent.h"
#include "convert/output/ConversionJob.h"
#include "convert/output/SizeFit.h"
#include "convert/system/Runner.h"
#include "convert/tools/BitmapTiles.h"
#include "convert/tools/MagickArguments.h"
#include "convert/tools/ToolSet.h"
#include "convert/tools/ToolVerdict.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>

namespace {

// The width and height of the decoded picture: from its header for a BMP or PNG, from the text
// header ImageMagick starts a MIFF with otherwise. Invalid when neither tells.
QSize pictureSize(const QString &Path)
{
    const InputExtent extent = ReadRasterExtent(Path);
    if (extent.Known)
        return QSize(int(extent.Width), int(extent.Height));
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString header = QString::fromLatin1(file.read(4096));
    static const QRegularExpression columns(QStringLiteral("\\bcolumns=([0-9]+)"));
    static const QRegularExpression rows(QStringLiteral("\\brows=([0-9]+)"));
    const QRegularExpressionMatch width = columns.match(header);
    const QRegularExpressionMatch height = rows.match(header);
    if (!width.hasMatch() || !height.hasMatch())
        return {};
    return QSize(width.captured(1).toInt(), height.captured(1).toInt());
}

// ImageMagick's options that cut each of Crops out of the picture read first, then apply Each
// to it, and put the pieces together in rows of Across, as TilePlace puts them.
QStringList piecesInRows(const QStringList &Crops, const QStringList &Each, int Across)
{
    QStringList options;
    for (const QString &crop : Crops)
        options << QStringLiteral("(") << QStringLiteral("-clone") << QStringLiteral("0")
                << QStringLiteral("-crop") << crop << QStringLiteral("+repage") << Each
                << QStringLiteral(")");
    options << QStringLiteral("-delete") << QStringLiteral("0");
    const int count = int(Crops.size());
    const int across = std::clamp(Across, 1, std::max(1, count));
    if (across >= count)
        return options << QStringLiteral("+append");
    for (int first = 0; first < count; first += across)
        options << QStringLiteral("(") << QStringLiteral("-clone")
                << QStringLiteral("%1-%2").arg(first).arg(std::min(count, first + across) - 1)
                << QStringLiteral("+append") << QStringLiteral(")");
    return options << QStringLiteral("-delete") << QStringLiteral("0-%1").arg(count - 1)
                   << QStringLiteral("-append");
}

// ImageMagick's options that cut Sample's tiles out of the picture read first and put them
// together; the one tile of a middle sample out of every frame.
QStringList tileOptions(const PictureSample &Sample)
{
    QStringList crops;
    for (const QRect &tile : Sample.tiles)
        crops << QStringLiteral("%1x%2+%3+%4")
                     .arg(tile.width())
                     .arg(tile.height())
                     .arg(tile.x())
                     .arg(tile.y());
    if (crops.size() == 1)
        return {QStringLiteral("-crop"), crops.constFirst(), QStringLiteral("+repage")};
    return piecesInRows(crops, {}, Sample.across);
}

// ImageMagick's options that make the sample read first (Sample's tiles put together) smaller as
// Scaled says, tile by tile; one tile (the middle of every frame of an animation) as it is.
QStringList scaledTileOptions(const PictureSample &Sample, const ScaledSample &Scaled)
{
    const QStringList scale{
        QStringLiteral("-scale"),
        QStringLiteral("%1x%2!").arg(Scaled.tile.width()).arg(Scaled.tile.height())};
    if (Sample.tiles.size() == 1)
        return scale;
    const QSize tile = Sample.tiles.constFirst().size();
    QStringList crops;
    for (int i = 0; i < Sample.tiles.size(); ++i) {
        const QPoint at = TilePlace(i, Sample.across, tile);
        crops << QStringLiteral("%1x%2+%3+%4")
                     .arg(tile.width())
                     .arg(tile.height())
                     .arg(at.x())
                     .arg(at.y());
    }
    return piecesInRows(crops, scale, Sample.across);
}

// Cuts Sample's tiles out of the decoded picture into Out in this process where its format
// allows: cjpeg's bitmap and a single picture's MIFF. An animation's frames and the AVIF
// encoder's PNG are ImageMagick's to cut (false).
bool cutInProcess(const FitEncoding &Encoding, const PictureSample &Sample, const QString &Out)
{
    if (Encoding.format == QLatin1String("BMP3"))
        return CutBitmapTiles(Encoding.picture, Sample, Out);
    return Encoding.format == QLatin1String("MIFF") && !Encoding.frames &&
           CutMiffTiles(Encoding.picture, Sample, Out);
}

} // namespace

bool ConvertToFit(const ImageRun &Run, const FitEncoding &Encoding)
{
    ConversionJob &job = Run.job;
    const QString magick = Run.tools.ImageMagickPath();
    const QSize size = pictureSize(Encoding.picture);
    // A picture whose size cannot be read is only encoded at its own size.
    const double minScale = size.isValid() ? MinFitScale(size.width(), size.height()) : 1.0;
    const QString base = Run.folder + TimeStamp() + QStringLiteral("_fit");
    const QString extension = QLatin1Char('.') + QFileInfo(Encoding.picture).suffix();

    QStringList encoded;                    // one per trial the search has, in its order
    QStringList made;                       // everything written here, to remove at the end
    QHash<QString, QString> scaledPictures; // by name: each is made once
    const auto removeMade = qScopeGuard([&made] {
        for (const QString &path : std::as_const(made))
            QFile::remove(path);
    });
    // A copy of From (the picture or its sample) made by ImageMagick with Options; empty with
    // the job failed.
    const auto derived = [&](const QString &From, const QString &Name,
                             const QStringList &Options) -> QString {
        const QString path = base + Name + extension;
        made << path;
        const QString prefix = Encoding.format + QLatin1Char(':');
        const ToolRun run = RunTool(magick,
                                    LiteralNames() + QStringList{prefix + From} + Options +
                                        Encoding.writeOptions + QStringList{prefix + path},
                                    Run.options());
        if (!AcceptToolOutput(job, QStringLiteral("ImageMagick"), magick, run, path))
            return {};
        return path;
    };
    // A copy of From made by ImageMagick with Options under Name, made once: the search comes
    // back to a smaller picture, and to its sample, when it raises the quality at that size.
    const auto madeOnce = [&](const QString &From, const QString &Name,
                              const QStringList &Options) -> QString {
        if (const auto found = scaledPictures.constFind(Name); found != scaledPictures.cend())
            return *found;
        const QString path = derived(From, Name, Options);
        if (!path.isEmpty())
            scaledPictures.insert(Name, path);
        return path;
    };
    const SizeEncoder encode = [&](int Quality, double Scale) -> qint64 {
        if (job.isStopping()) {
            job.fail(QStringLiteral("stopped"));
            return -1;
        }
        QString picture = Encoding.picture;
        if (Scale < 1) {
            const QSize scaled(ScaledSide(size.width(), Scale), ScaledSide(size.height(), Scale));
            const QString dimensions =
                QStringLiteral("%1x%2").arg(scaled.width()).arg(scaled.height());
            // Averaging the pixels each new one covers takes half the time of a triangle filter
            // and a third of the default one on a photo, and comes as close to the default's
            // picture as the triangle does; the little grain it smooths away more is made up by
            // the quality the search raises at this size.
            picture = madeOnce(Encoding.picture, QLatin1Char('_') + dimensions,
                               {QStringLiteral("-scale"), dimensions + QLatin1Char('!')});
            if (picture.isEmpty())
                return -1;
        }
        const QString out = base + QString::number(encoded.size()) + Encoding.encodedExtension;
        made << out;
        ++job.encodes;
        if (!Encoding.encode(picture, Quality, out, true))
            return -1;
        encoded << out;
        return QFileInfo(out).size();
    };
    // Tiles of the picture, which the sizes of the whole are predicted from.
    SizeEstimator estimate;
    QString sample;
    const PictureSample tiles = !size.isValid()   ? PictureSample()
                                : Encoding.frames ? MiddleSampleOf(size.width(), size.height())
                                                  : SampleOf(size.width(), size.height());
    if (size.isValid() && WorthASample(size.width(), size.height())) {
        estimate = [&](int Quality, double Scale) -> qint64 {
            if (job.isStopping()) {
                job.fail(QStringLiteral("stopped"));
                return -1;
            }
            if (sample.isEmpty()) {
                const QString cut = base + QStringLiteral("_sample") + extension;
                made << cut;
                sample =
                    cutInProcess(Encoding, tiles, cut)
                        ? cut
                        : derived(Encoding.picture, QStringLiteral("_sample"), tileOptions(tiles));
            }
            if (sample.isEmpty())
                return -1;
            // The sample of a smaller picture: the sample made smaller, tile by tile, once.
            QString picture = sample;
            double share = tiles.share;
            if (Scale < 1) {
                const ScaledSample smaller =
                    SampleAtScale(tiles, size.width(), size.height(), Scale);
                const QString name = QStringLiteral("_sample_%1x%2")
                                         .arg(smaller.size.width())
                                         .arg(smaller.size.height());
                picture = madeOnce(sample, name, scaledTileOptions(tiles, smaller));
                if (picture.isEmpty())
                    return -1;
                share = smaller.share;
            }
            const QString out = base + QStringLiteral("_sample") + Encoding.encodedExtension;
            made << out;
            ++job.sampleEncodes;
            if (!Encoding.encode(picture, Quality, out, false))
                return -1;
            const qint64 bytes = qint64(double(QFileInfo(out).size()) * share);
            QFile::remove(out);
            return bytes;
        };
    }
    const SizeFitResult fit =
        FitToSize(job.settings.MaxBytes, job.settings.Quality, minScale, encode, estimate);
    // Each trial's tools said the same of the picture.
    job.warnings.removeDuplicates();
    if (fit.outcome == SizeFitResult::Failed)
        return job.error.isEmpty() ? job.fail(QStringLiteral("cannot encode %1").arg(Run.output))
                                   : false;
    if (fit.outcome == SizeFitResult::TooLarge)
        return job.fail(fit.reason);

    const SizeTrial &chosen = fit.result();
    // A document's pages report the lowest quality any of them needed.
    job.quality = job.quality > 0 ? std::min(job.quality, chosen.quality) : chosen.quality;
    if (chosen.scale < 1)
        job.scaledToFit =
            QSize(ScaledSide(size.width(), chosen.scale), ScaledSide(size.height(), chosen.scale));
    if (SkipLargerOutput(job, encoded.at(fit.chosen)))
        return false;
    return PlaceOutput(job, Run.output,
                       copyOverClaim(encoded.at(fit.chosen), Run.output, Run.note));
}
