// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/FastFit.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/HiddenOutput.h"
#include "convert/output/JobScratch.h"
#include "convert/output/OutputFidelity.h"
#include "convert/output/OutputNaming.h"
#include "convert/output/SizeFit.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace FastVips;

namespace {

// Writes Data through a hidden file beside the claimed Output with what the contract keeps of
// Source's metadata, as the target savers' outputs are written.
bool writeEncoded(ConversionJob &Job, const ConversionContract &Contract, const QString &Source,
                  const QString &Output, const QByteArray &Data, qint64 MaxBytes)
{
    return WriteThroughHidden(Job, Output, [&](QFile &out) {
        if (out.write(Data) != Data.size() || !out.flush()) {
            Job.error = QStringLiteral("cannot write %1").arg(Output);
            return false;
        }
        if (!WriteContractMetadata(Job, Contract, Source, out.fileName()))
            return false;
        // The metadata was measured once on the first encode; it must not have grown since.
        if (QFileInfo(out.fileName()).size() > MaxBytes) {
            Job.error = QStringLiteral("the output came out over %1").arg(FitSizeText(MaxBytes));
            return false;
        }
        return true;
    });
}

// In made Size, held by Holder. Null with the job's error set. The linear kernel takes two
// thirds of the default's time on a photo; its picture, a little smoother, packs a little
// closer, so a larger one fits.
VipsImage *resizedTo(ConversionJob &Job, VipsImage *In, const QSize &Size, Ref<VipsImage> &Holder)
{
    if (lib->vips_resize(In, Holder.out(), double(Size.width()) / In->Xsize, "vscale",
                         double(Size.height()) / In->Ysize, "kernel", VIPS_KERNEL_LINEAR,
                         nullptr) != 0) {
        Job.error = takeVipsError();
        return nullptr;
    }
    return Holder.get();
}

// In at Scale of its width and height (each side at least a pixel), held by Holder; In itself
// at 1. Null with the job's error set.
VipsImage *atScale(ConversionJob &Job, VipsImage *In, double Scale, Ref<VipsImage> &Holder)
{
    if (Scale >= 1)
        return In;
    return resizedTo(Job, In, QSize(ScaledSide(In->Xsize, Scale), ScaledSide(In->Ysize, Scale)),
                     Holder);
}

// Parts in rows of Across into Out, in memory, as TilePlace puts them. False with the job's error
// set.
bool joinInMemory(ConversionJob &Job, std::vector<VipsImage *> &Parts, int Across,
                  Ref<VipsImage> &Out)
{
    Ref<VipsImage> joined;
    if (lib->vips_arrayjoin(Parts.data(), joined.out(), int(Parts.size()), "across",
                            std::max(1, Across), nullptr) != 0) {
        Job.error = takeVipsError();
        return false;
    }
    Ref<VipsImage> copy(lib->vips_image_copy_memory(joined.get()));
    if (!copy) {
        Job.error = takeVipsError();
        return false;
    }
    Out.swap(copy);
    return true;
}

// Sample's tiles of In put together (see PictureSample), into Out, in memory. False with the job's
// error set.
bool joinTiles(ConversionJob &Job, VipsImage *In, const PictureSample &Sample, Ref<VipsImage> &Out)
{
    std::vector<Ref<VipsImage>> tiles(size_t(Sample.tiles.size()));
    std::vector<VipsImage *> parts;
    for (qsizetype i = 0; i < Sample.tiles.size(); ++i) {
        const QRect &tile = Sample.tiles.at(i);
        if (lib->vips_extract_area(In, tiles[size_t(i)].out(), tile.x(), tile.y(), tile.width(),
                                   tile.height(), nullptr) != 0) {
            Job.error = takeVipsError();
            return false;
        }
        parts.push_back(tiles[size_t(i)].get());
    }
    return joinInMemory(Job, parts, Sample.across, Out);
}

// The Sample (its tiles put together in In by joinTiles) made smaller as Scaled says, tile by
// tile, into Out. False with the job's error set.
bool scaleTiles(ConversionJob &Job, VipsImage *In, const PictureSample &Sample,
                const ScaledSample &Scaled, Ref<VipsImage> &Out)
{
    const int count = int(Sample.tiles.size());
    const QSize tile = Sample.tiles.constFirst().size();
    std::vector<Ref<VipsImage>> tiles(static_cast<size_t>(count));
    std::vector<Ref<VipsImage>> smaller(static_cast<size_t>(count));
    std::vector<VipsImage *> parts;
    for (int i = 0; i < count; ++i) {
        const QPoint at = TilePlace(i, Sample.across, tile);
        if (lib->vips_extract_area(In, tiles[size_t(i)].out(), at.x(), at.y(), tile.width(),
                                   tile.height(), nullptr) != 0) {
            Job.error = takeVipsError();
            return false;
        }
        VipsImage *part = resizedTo(Job, tiles[size_t(i)].get(), Scaled.tile, smaller[size_t(i)]);
        if (!part)
            return false;
        parts.push_back(part);
    }
    return joinInMemory(Job, parts, Sample.across, Out);
}

} // namespace

// With a size limit: the picture, decoded once into memory, is encoded into memory at each
// quality and scale the search picks, and only the one chosen is written. What the kept
// metadata adds is measured once, on the first encode written into the private folder; the
// placed file is checked against the limit once more. False with the job's error set; *Refused
// when no picture allowed fits, which the tools would find out again.
bool WriteToFit(ConversionJob &Job, const FastVips::Target &Format,
                const ConversionContract &Contract, const QString &Source, VipsImage *Image,
                const QString &Output, bool *Refused)
{
    const ConversionSettings &s = Job.settings;
    // Image is still to be decoded: that happens here, once.
    const DecodeWatch decoding;
    Ref<VipsImage> picture(lib->vips_image_copy_memory(Image));
    if (!picture) {
        Job.error = takeVipsError();
        return false;
    }
    if (decoding.tileFailed()) {
        Job.error = DecodeWatch::Reason();
        return false;
    }
    WatchStop(Job.stop, picture.get());
    const int width = picture.get()->Xsize;
    const int height = picture.get()->Ysize;
    JobScratch scratch(Job, "job");
    qint64 metadataBytes = -1;
    QList<QByteArray> fitting; // by trial; empty for those that did not fit
    QList<QSize> sizes;
    // The last smaller picture, in memory: the search raises its quality once it fits.
    double lastScale = 1;
    Ref<VipsImage> scaled;
    const SizeEncoder encode = [&](int Quality, double Scale) -> qint64 {
        if (Job.isStopping()) {
            Job.fail(QStringLiteral("stopped"));
            return -1;
        }
        VipsImage *in = picture.get();
        if (Scale < 1 && Scale == lastScale) {
            in = scaled.get();
        } else if (Scale < 1) {
            Ref<VipsImage> resized;
            in = atScale(Job, picture.get(), Scale, resized);
            if (!in)
                return -1;
            WatchStop(Job.stop, in);
            Ref<VipsImage> copy(lib->vips_image_copy_memory(in));
            if (!copy) {
                const QString error = takeVipsError();
                Job.error = Job.isStopping() ? QStringLiteral("stopped") : error;
                return -1;
            }
            scaled.swap(copy);
            lastScale = Scale;
            in = scaled.get();
        }
        ++Job.encodes;
        void *buffer = nullptr;
        size_t length = 0;
        if (Format.saveBuffer(in, &buffer, &length, Quality) != 0) {
            const QString error = takeVipsError();
            Job.error = Job.isStopping() ? QStringLiteral("stopped") : error;
            return -1;
        }
        const QByteArray data(static_cast<const char *>(buffer), qsizetype(length));
        lib->g_free(buffer);
        if (metadataBytes < 0) {
            const QString folder = scratch.path();
            if (folder.isEmpty()) {
                Job.error = scratch.error();
                return -1;
            }
            const QString probe =
                folder + QStringLiteral("metadata.") + OutputExtension(s.SaveFormat);
            QFile file(probe);
            const bool written =
                file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
            file.close();
            const bool kept = written && WriteContractMetadata(Job, Contract, Source, probe);
            metadataBytes = QFileInfo(probe).size() - data.size();
            QFile::remove(probe);
            if (!kept) {
                if (Job.error.isEmpty())
                    Job.error = QStringLiteral("cannot write %1").arg(probe);
                return -1;
            }
        }
        const qint64 bytes = data.size() + std::max<qint64>(0, metadataBytes);
        fitting.append(bytes <= s.MaxBytes ? data : QByteArray());
        sizes.append(QSize(in->Xsize, in->Ysize));
        return bytes;
    };
    // Tiles of the picture, which the sizes of the whole are predicted from.
    SizeEstimator estimate;
    Ref<VipsImage> sample;
    double sampleScale = 1;
    Ref<VipsImage> scaledSample;
    if (WorthASample(width, height)) {
        const PictureSample tiles = SampleOf(width, height);
        estimate = [&, tiles](int Quality, double Scale) -> qint64 {
            if (Job.isStopping()) {
                Job.fail(QStringLiteral("stopped"));
                return -1;
            }
            if (!sample && !joinTiles(Job, picture.get(), tiles, sample))
                return -1;
            // The sample of a smaller picture: the sample made smaller, tile by tile, kept while
            // the search tries qualities at that size.
            VipsImage *in = sample.get();
            double share = tiles.share;
            if (Scale < 1) {
                const ScaledSample smaller = SampleAtScale(tiles, width, height, Scale);
                if (Scale != sampleScale &&
                    !scaleTiles(Job, sample.get(), tiles, smaller, scaledSample))
                    return -1;
                sampleScale = Scale;
                in = scaledSample.get();
                share = smaller.share;
            }
            ++Job.sampleEncodes;
            void *buffer = nullptr;
            size_t length = 0;
            if (Format.saveBuffer(in, &buffer, &length, Quality) != 0) {
                Job.error = takeVipsError();
                return -1;
            }
            lib->g_free(buffer);
            return qint64(double(length) * share);
        };
    }
    const SizeFitResult fit =
        FitToSize(s.MaxBytes, s.Quality, MinFitScale(width, height), encode, estimate);
    if (fit.outcome == SizeFitResult::TooLarge) {
        *Refused = true;
        Job.error = fit.reason;
        return false;
    }
    if (fit.outcome != SizeFitResult::Fits)
        return false;
    const SizeTrial &chosen = fit.result();
    if (!writeEncoded(Job, Contract, Source, Output, fitting.at(fit.chosen), s.MaxBytes))
        return false;
    Job.quality = Job.quality > 0 ? std::min(Job.quality, chosen.quality) : chosen.quality;
    if (chosen.scale < 1)
        Job.scaledToFit = sizes.at(fit.chosen);
    return true;
}
