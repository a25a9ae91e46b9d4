// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include "convert/fast/FastAnimation.h"
#include "convert/fast/FastContract.h"
#include "convert/fast/FastConverter.h"
#include "convert/fast/FastFit.h"
#include "convert/fast/FastPlan.h"
#include "convert/fast/FastShape.h"
#include "convert/fast/JfifDensity.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/HiddenOutput.h"
#include "convert/output/Metadata.h"
#include "convert/output/OutputFidelity.h"
#include "convert/output/SizeFit.h"
#include "convert/output/WebpChunks.h"

#include <QFile>
#include <QStringList>

#include <cmath>

using namespace FastVips;

namespace {

// A still WebP of Image encoded into memory, libvips' own EXIF block taken out, written to Out.
// False with Job's error set.
bool writeWithoutMetadata(ConversionJob &Job, VipsImage *Image, int Quality, QFile &Out)
{
    void *buffer = nullptr;
    size_t length = 0;
    const Target *webp = findTarget(QStringLiteral("WEBP"));
    if (webp->saveBuffer(Image, &buffer, &length, Quality) != 0) {
        Job.error = takeVipsError();
        return false;
    }
    QByteArray file(static_cast<const char *>(buffer), qsizetype(length));
    lib->g_free(buffer);
    QString error;
    if (!DropWebpMetadata(&file, &error)) {
        Job.error = error;
        return false;
    }
    if (Out.write(file) != file.size()) {
        Job.error = QStringLiteral("cannot write %1").arg(Out.fileName());
        return false;
    }
    return true;
}

// The picture the file's variants share, opened where it lies: already decoded, mapped rather
// than read, at the shrink on load of the largest variant, and resized from there. A smaller
// variant that alone would shrink more on load is resized from the larger picture instead, at
// least as sharp. (Averaging blocks first to match its shrink on load costs it more than its own
// decode would.)
int fromShared(const QString &Path, bool Thumbnail, QSize Size, Ref<VipsImage> &Image)
{
    Ref<VipsImage> loaded(lib->vips_image_new_mode(QFile::encodeName(Path).constData(), "r"));
    if (!loaded)
        return -1;
    if (Thumbnail)
        return lib->vips_thumbnail_image(loaded.get(), Image.out(), Size.width(), "height",
                                         Size.height(), "size", VIPS_SIZE_FORCE, nullptr);
    Ref<VipsImage> upright;
    if (lib->vips_autorot(loaded.get(), upright.out(), nullptr) != 0)
        return -1;
    const VipsImage *at = upright.get();
    if (Size == QSize(at->Xsize, at->Ysize)) {
        Image.swap(upright);
        return 0;
    }
    return lib->vips_resize(upright.get(), Image.out(), double(Size.width()) / at->Xsize, "vscale",
                            double(Size.height()) / at->Ysize, nullptr);
}

} // namespace

bool FastConverter::write(const ConversionSettings &s, const Plan &p, const QString &Output)
{
    const DecodeWatch decoding;
    Ref<VipsImage> image;
    int status = 0;
    if (p.shared) {
        status = fromShared(p.input, p.thumbnail, QSize(p.width, p.height), image);
    } else {
        ++m_job.decodes;
        InputFile file(p.input);
        Ref<VipsSource> source(file.source());
        if (!source) {
            m_job.error = QStringLiteral("cannot read %1").arg(p.input);
            return false;
        }
        // A damaged or cut file fails here rather than coming out half grey, and the tools then
        // have their try; strict, any warning does.
        const VipsFailOn failOn = s.Strict ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_TRUNCATED;
        QByteArray options = s.Strict ? "fail_on=warning" : "fail_on=truncated";
        if (p.page >= 0)
            options += ",page=" + QByteArray::number(p.page) + (p.thumbnail ? "" : ",dpi=384");
        else if (p.allFrames)
            options += ",n=-1";
        if (p.jpegShrink > 1)
            options += ",shrink=" + QByteArray::number(p.jpegShrink);

        if (p.thumbnail) {
            // Decodes at the smallest size that still covers the output (a JPEG's shrink-on-load,
            // a vector's render at size), turns it upright, then resizes to the exact size.
            status = lib->vips_thumbnail_source(
                source.get(), image.out(), p.width, "height", p.height, "size", VIPS_SIZE_FORCE,
                "fail_on", failOn, "option_string", options.constData(), nullptr);
        } else {
            Ref<VipsImage> loaded(lib->vips_image_new_from_source(
                source.get(), options.constData(), "access",
                p.random ? VIPS_ACCESS_RANDOM : VIPS_ACCESS_SEQUENTIAL, nullptr));
            Ref<VipsImage> upright;
            status = loaded ? lib->vips_autorot(loaded.get(), upright.out(), nullptr) : -1;
            // A JPEG's shrink on load made it smaller already: the resize goes from what was
            // decoded (a single picture: a strip of frames is never shrunk on load).
            const bool shrunk = status == 0 && p.jpegShrink > 1;
            const int decodedWidth = shrunk ? upright.get()->Xsize : p.sourceWidth;
            const int decodedHeight = shrunk ? upright.get()->Ysize : p.sourceHeight;
            if (status == 0 && (p.width != decodedWidth || p.height != decodedHeight))
                status =
                    lib->vips_resize(upright.get(), image.out(), double(p.width) / decodedWidth,
                                     "vscale", double(p.height) / decodedHeight, nullptr);
            else if (status == 0)
                image.swap(upright);
        }
    }
    // Then the turn, the mirror and a fill's centre cut, on the resized picture.
    if (status != 0 || !ShapeResized(image, s, p.shape.Output, m_job.stop)) {
        m_job.error = takeVipsError();
        return false;
    }
    const QString xmpNote = MalformedXmpNote(image.get());
    const ConversionContract contract = ContractForSource(m_job, p.source);
    // A target with alpha keeps it unless the options ask for an opaque picture.
    if ((p.page >= 0 || contract.Flatten) && lib->vips_image_hasalpha(image.get()) &&
        !DropAlpha(contract, image)) {
        m_job.error = takeVipsError();
        return false;
    }
    if (!ApplyContract(contract, image) || !SetResolution(image, contract.Dpi)) {
        m_job.error = takeVipsError();
        return false;
    }
    if (p.target->format().metadata == MetadataWriter::Encoder &&
        !KeepAvifMetadata(m_job, contract, p.source, image.get()))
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
        heard.notes = p.sharedNotes + heard.notes;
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
    // The resolution a JPEG is to state: the one asked, else the source's where it stated one.
    const bool statesResolution =
        contract.Dpi > 0 || lib->vips_image_get_typeof(image.get(), "resolution-unit");
    const int dpi = !statesResolution || p.target->id != TargetId::Jpg ? 0
                    : contract.Dpi > 0                                 ? contract.Dpi
                                       : int(std::lround(image.get()->Xres * 25.4));
    // libvips' WebP saver writes an EXIF block of its own even for a picture without one, which
    // the contract takes out again: with nothing to keep, that happens in memory, and the file is
    // written once. Pictures far larger than a WebP of small files stay on the disk's way.
    constexpr qint64 inMemoryPixels = 16 * 1000 * 1000;
    const bool inMemory = !animation && p.target->id == TargetId::Webp && p.target->saveBuffer &&
                          qint64(image.get()->Xsize) * image.get()->Ysize <= inMemoryPixels &&
                          !HasKeptMetadata(p.source, contract);
    return WriteThroughHidden(
               m_job, Output,
               [&](QFile &out) {
                   if (animation) {
                       if (!WriteWebpAnimation(m_job, image.get(), p.input, s.Quality, out))
                           return false;
                   } else if (inMemory) {
                       if (!writeWithoutMetadata(m_job, image.get(), s.Quality, out))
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
                   // Written without metadata already, as the contract has it.
                   if (!inMemory &&
                       !WriteContractMetadata(m_job, contract, p.source, out.fileName()))
                       return false;
                   if (dpi > 0 && !StateJfifDensity(out.fileName(), dpi)) {
                       m_job.error =
                           QStringLiteral("cannot state the resolution in %1").arg(out.fileName());
                       return false;
                   }
                   return true;
               }) &&
           keepNotes();
}
