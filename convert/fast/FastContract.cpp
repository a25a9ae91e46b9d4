// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include "convert/fast/FastContract.h"

#include "convert/output/ConversionJob.h"
#include "convert/output/JobScratch.h"
#include "convert/output/Metadata.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cctype>

namespace FastVips {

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
bool ApplyContract(const ConversionContract &Contract, Ref<VipsImage> &Image)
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
bool DropAlpha(const ConversionContract &Contract, Ref<VipsImage> &Image)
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
bool KeepAvifMetadata(ConversionJob &Job, const ConversionContract &Contract, const QString &Source,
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

} // namespace FastVips
