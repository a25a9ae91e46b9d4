#include "convert/output/Metadata.h"

#include "convert/output/JxlBoxes.h"
#include "convert/output/MetadataKept.h"
#include "convert/output/WebpChunks.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <exception>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace KeptMetadata;

namespace {

bool writeFile(const QString &Path, const QByteArray &Data)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(Data) == Data.size() && file.flush();
}

// Whether the file at Path is JPEG XL, which Exiv2 here reads at most and never writes.
bool isJxlFile(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) && IsJxl(file.read(12));
}

// A JPEG XL output gets its boxes written here. Its encoders were given no metadata, so with a
// source Exiv2 cannot read there is nothing of the encoder's to clean.
bool writeJxlMetadata(const QString &Source, const QString &Output,
                      const ConversionContract &Contract, QString *Error, QStringList *Notes)
{
    const std::shared_ptr<Exiv2::Image> source = openSource(Source);
    if (!source.get())
        return SetJxlBoxes(Output, {}, {}, Error);
    Kept kept = keptOf(*source, Contract, 0, 0);
    // The output's size is not known here, so no size is stated rather than the source's.
    dropJpegOnlyTags(kept.Exif);
    noteExifLeftOut(kept.Exif, source->byteOrder(), kLargerThanExiv2, Notes);
    return SetJxlBoxes(Output, exifBlock(kept.Exif, source->byteOrder()), xmpPacket(kept.Xmp),
                       Error);
}

// ImageMagick writes each of its properties into a PNG as a text chunk named after it
// ("exif:GPSLatitude", "icc:description"): copies of the source's metadata beside the blocks
// written here, which no policy would clean. Png without them; empty when it has none.
QByteArray withoutPropertyText(const QByteArray &Png)
{
    static const QRegularExpression property(QStringLiteral("^[a-z][a-z0-9-]*:"));
    QByteArray kept = Png.left(8);
    bool dropped = false;
    qsizetype at = 8;
    while (at + 12 <= Png.size()) {
        const quint32 length = qFromBigEndian<quint32>(Png.constData() + at);
        if (length > quint32(Png.size() - at - 12))
            return {}; // not whole: left as it is, for Exiv2 to say so
        const QByteArray type = Png.mid(at + 4, 4);
        const qsizetype size = 12 + qsizetype(length);
        bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
        if (text) {
            const QByteArray data = Png.mid(at + 8, qMin<qsizetype>(length, 80));
            const qsizetype end = data.indexOf('\0');
            text = property.match(QString::fromLatin1(end < 0 ? data : data.left(end))).hasMatch();
        }
        if (text)
            dropped = true;
        else
            kept += Png.mid(at, size);
        at += size;
    }
    return dropped ? kept : QByteArray();
}

// The kept tags in place of the image's own, written by the caller's writeMetadata().
void putKept(Exiv2::Image &Image, const Kept &Kept)
{
    Image.setExifData(Kept.Exif);
    Image.setIptcData(Kept.Iptc);
    Image.clearXmpPacket();
    Image.setXmpData(Kept.Xmp);
    Image.writeXmpFromPacket(false);
    if (Kept.Comment.empty())
        Image.clearComment();
    else
        Image.setComment(Kept.Comment);
}

} // namespace

bool WriteKeptMetadata(const QString &Source, const QString &Output,
                       const ConversionContract &Contract, QString *Error, QStringList *Notes)
{
    initialiseExiv2();
    try {
        if (isJxlFile(Output))
            return writeJxlMetadata(Source, Output, Contract, Error, Notes);
        Exiv2::Image::AutoPtr output = Exiv2::ImageFactory::open(nativeName(Output));
        if (!output.get())
            return setError(Error, QStringLiteral("cannot read %1").arg(Output)), false;
        output->readMetadata();
        const int width = output->pixelWidth();
        const int height = output->pixelHeight();
        const QByteArray written =
            output->iccProfileDefined() ? toBytes(*output->iccProfile()) : QByteArray();

        const std::shared_ptr<Exiv2::Image> source = openSource(Source);
        Kept kept = keptOf(source.get() ? *source : *output, Contract, width, height);
        if (output->mimeType() == "image/png") {
            QFile file(Output);
            const QByteArray clean =
                file.open(QIODevice::ReadOnly) ? withoutPropertyText(file.readAll()) : QByteArray();
            file.close();
            if (!clean.isEmpty()) {
                if (!writeFile(Output, clean))
                    return setError(Error, QStringLiteral("cannot write %1").arg(Output)), false;
                output = Exiv2::ImageFactory::open(nativeName(Output));
                output->readMetadata();
            }
        }
        // The encoder's profile describes the pixels it wrote; the source's only when they were
        // not converted, which is what KeepIcc says.
        const QByteArray &icc = written.isEmpty() ? kept.Icc : written;
        const Exiv2::ByteOrder order = source.get() ? source->byteOrder() : output->byteOrder();
        // A TIFF holds its EXIF in its own directories, whatever their size; a JPEG says why
        // in its own words below.
        if (output->mimeType() != "image/tiff" && output->mimeType() != "image/jpeg")
            noteExifLeftOut(kept.Exif, order, kLargerThanExiv2, Notes);

        // Exiv2 0.27 misnames a profile it adds to a simple WebP and keeps ImageMagick's
        // misnamed XMP chunk beside its own; libwebp's muxer knows the container.
        if (output->mimeType() == "image/webp") {
            return SetWebpChunks(Output, exifBlock(kept.Exif, order), xmpPacket(kept.Xmp), icc,
                                 Error);
        }
        if (output->mimeType() == "image/tiff")
            dropJpegOnlyTags(kept.Exif);
        if (output->mimeType() == "image/jpeg")
            fitJpegSegments(kept, order, Notes);

        putKept(*output, kept);
        if (icc.isEmpty()) {
            output->clearIccProfile();
        } else {
            Exiv2::DataBuf buffer(reinterpret_cast<const Exiv2::byte *>(icc.constData()),
                                  icc.size());
            output->setIccProfile(buffer, false);
        }
        output->writeMetadata();
        return true;
    } catch (const Exiv2::AnyError &e) {
        setError(Error, QStringLiteral("cannot write metadata into %1: %2")
                            .arg(Output, QString::fromStdString(e.what())));
    } catch (const std::exception &e) {
        setError(Error, QStringLiteral("cannot write metadata into %1: %2")
                            .arg(Output, QString::fromLocal8Bit(e.what())));
    }
    return false;
}

bool KeepForRecompression(const QString &Source, const QString &Copy,
                          const ConversionContract &Contract, QString *Error, QStringList *Notes)
{
    initialiseExiv2();
    try {
        const std::shared_ptr<Exiv2::Image> source = openSource(Source);
        Exiv2::Image::AutoPtr copy = Exiv2::ImageFactory::open(nativeName(Copy));
        if (!copy.get())
            return setError(Error, QStringLiteral("cannot read %1").arg(Copy)), false;
        copy->readMetadata();
        // The pixels are not turned: the orientation they need stays a tag, which cjxl takes
        // into the JPEG XL file and djxl gives back.
        ConversionContract contract = Contract;
        contract.ResetOrientation = false;
        Kept kept;
        int orientation = 1;
        if (source.get()) {
            kept = keptOf(*source, contract, copy->pixelWidth(), copy->pixelHeight());
            const Exiv2::ExifData &exif = source->exifData();
            const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            if (tag != exif.end() && tag->count() > 0)
                orientation = int(tag->toLong());
        }
        if (!Contract.KeepExif && orientation > 1 && orientation <= 8)
            kept.Exif["Exif.Image.Orientation"] = uint16_t(orientation);
        fitJpegSegments(kept, source.get() ? source->byteOrder() : copy->byteOrder(), Notes);
        putKept(*copy, kept);
        copy->writeMetadata();
        return true;
    } catch (const Exiv2::AnyError &e) {
        setError(Error, QStringLiteral("cannot write metadata into %1: %2")
                            .arg(Copy, QString::fromStdString(e.what())));
    } catch (const std::exception &e) {
        setError(Error, QStringLiteral("cannot write metadata into %1: %2")
                            .arg(Copy, QString::fromLocal8Bit(e.what())));
    }
    return false;
}

bool HasKeptMetadata(const QString &Source, const ConversionContract &Contract)
{
    initialiseExiv2();
    const std::shared_ptr<Exiv2::Image> source = openSource(Source);
    if (!source.get())
        return false;
    try {
        const Kept kept = keptOf(*source, Contract, 0, 0);
        return !kept.Exif.empty() || !kept.Xmp.empty() || !kept.Iptc.empty() ||
               !kept.Comment.empty() || !kept.Icc.isEmpty();
    } catch (const Exiv2::AnyError &) {
        return false;
    }
}

bool HoldsExif(const QString &Path)
{
    initialiseExiv2();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(nativeName(Path));
        if (!image.get())
            return false;
        image->readMetadata();
        return !image->exifData().empty();
    } catch (const Exiv2::AnyError &) {
        return false;
    }
}

bool ExtractKeptMetadata(const QString &Source, const ConversionContract &Contract,
                         const QString &Folder, MetadataFiles *Files, QString *Error,
                         QStringList *Notes)
{
    initialiseExiv2();
    *Files = {};
    const std::shared_ptr<Exiv2::Image> source = openSource(Source);
    if (!source.get())
        return true; // nothing Exiv2 can read, so nothing to hand on
    try {
        // The encoder has not written the output yet; its size is set by the encoder itself.
        Kept kept = keptOf(*source, Contract, 0, 0);
        noteExifLeftOut(kept.Exif, source->byteOrder(), kLargerThanExiv2, Notes);
        const QString dir = Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
        const QByteArray exif = exifBlock(kept.Exif, source->byteOrder());
        if (!exif.isEmpty()) {
            const QString path = dir + QStringLiteral("exif.bin");
            if (!writeFile(path, exif))
                return setError(Error, QStringLiteral("cannot write %1").arg(path)), false;
            Files->Exif = path;
        }
        const QByteArray xmp = xmpPacket(kept.Xmp);
        if (!xmp.isEmpty()) {
            const QString path = dir + QStringLiteral("metadata.xmp");
            if (!writeFile(path, xmp))
                return setError(Error, QStringLiteral("cannot write %1").arg(path)), false;
            Files->Xmp = path;
        }
        if (!kept.Icc.isEmpty()) {
            const QString path = dir + QStringLiteral("profile.icc");
            if (!writeFile(path, kept.Icc))
                return setError(Error, QStringLiteral("cannot write %1").arg(path)), false;
            Files->Icc = path;
        }
        return true;
    } catch (const Exiv2::AnyError &e) {
        setError(Error, QStringLiteral("cannot read the metadata of %1: %2")
                            .arg(Source, QString::fromStdString(e.what())));
    }
    return false;
}

QByteArray EmbeddedProfile(const QString &Path)
{
    initialiseExiv2();
    const std::shared_ptr<Exiv2::Image> image = openSource(Path);
    if (!image.get() || !image->iccProfileDefined())
        return {};
    return toBytes(*image->iccProfile());
}

QString ReadExifText(const QString &Path, const char *Key)
{
    initialiseExiv2();
    try {
        const std::shared_ptr<Exiv2::Image> image = openSource(Path);
        if (!image.get())
            return {};
        const Exiv2::ExifData &exif = image->exifData();
        const auto found = exif.findKey(Exiv2::ExifKey(Key));
        return found == exif.end() ? QString() : QString::fromStdString(found->toString());
    } catch (const Exiv2::AnyError &) {
        return {};
    }
}

QByteArray ProfileColourSpace(const QByteArray &Profile)
{
    // The data colour space signature sits at bytes 16..19 of every ICC header.
    return Profile.size() >= 20 ? Profile.mid(16, 4) : QByteArray();
}

#pragma GCC diagnostic pop
