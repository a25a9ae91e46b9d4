#include "convert/output/Metadata.h"

#include "convert/output/JxlBoxes.h"
#include "convert/output/WebpChunks.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <exception>
#include <mutex>
#include <string>

// Exiv2 0.27 still hands out std::auto_ptr; its headers are used as they are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace {

std::mutex xmpLock;

void lockXmp(void *, bool Lock)
{
    if (Lock)
        xmpLock.lock();
    else
        xmpLock.unlock();
}

// The XMP toolkit under Exiv2 is not thread-safe by itself: it must be set up once, with a lock,
// before any conversion thread reads XMP. Exiv2's own log would go to our standard error, in
// the middle of the command line's output; what matters reaches the caller as an error instead.
void initialiseExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmp, nullptr);
        // Photos from phones come as HEIF and AVIF too; Exiv2 reads them only when asked to.
        Exiv2::enableBMFF(true);
    });
}

std::string nativeName(const QString &Path)
{
    return QFile::encodeName(Path).toStdString();
}

QByteArray toBytes(const Exiv2::DataBuf &Buffer)
{
    return QByteArray(reinterpret_cast<const char *>(Buffer.pData_), int(Buffer.size_));
}

void setError(QString *Error, const QString &Text)
{
    if (Error)
        *Error = Text;
}

// Everything of one file's metadata the contract may keep, read once.
struct Kept
{
    Exiv2::ExifData Exif;
    Exiv2::XmpData Xmp;
    Exiv2::IptcData Iptc;
    std::string Comment;
    QByteArray Icc;
};

void cleanExif(Exiv2::ExifData &Exif, const ConversionContract &Contract, int Width, int Height)
{
    if (Contract.DropExifThumbnail)
        Exiv2::ExifThumb(Exif).erase();
    for (auto it = Exif.begin(); it != Exif.end();) {
        const bool gps = it->groupName() == "GPSInfo" || it->key() == "Exif.Image.GPSTag";
        // An entry of a type no TIFF reader knows (a camera's or editor's slip, type 0 and
        // the like) holds nothing readable, and written on it makes a TIFF's directory invalid.
        const bool untyped = it->typeId() < Exiv2::unsignedByte || it->typeId() > Exiv2::tiffIfd;
        // A developed camera file's sensor description (its CFA pattern, the DNG tags: levels,
        // colour matrices, crop) no longer says anything true of the pixels.
        const bool sensor =
            it->groupName() == "Image" && (it->tag() == 0x828d || it->tag() == 0x828e ||
                                           (it->tag() >= 0xc612 && it->tag() <= 0xcd49));
        if (untyped || sensor || (Contract.DropGps && gps))
            it = Exif.erase(it);
        else
            ++it;
    }
    if (Contract.ResetOrientation) {
        const auto orientation = Exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation != Exif.end())
            *orientation = uint16_t(1);
    }
    // The size the EXIF states must be the output's: readers check it against the pixels.
    if (Width > 0 && Height > 0 && !Exif.empty()) {
        Exif["Exif.Photo.PixelXDimension"] = uint32_t(Width);
        Exif["Exif.Photo.PixelYDimension"] = uint32_t(Height);
    }
}

void cleanXmp(Exiv2::XmpData &Xmp, const ConversionContract &Contract)
{
    for (auto it = Xmp.begin(); it != Xmp.end();) {
        if (Contract.DropGps && it->key().rfind("Xmp.exif.GPS", 0) == 0)
            it = Xmp.erase(it);
        else
            ++it;
    }
    if (Contract.ResetOrientation) {
        const auto orientation = Xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        if (orientation != Xmp.end())
            *orientation = "1";
    }
}

// What Contract keeps of Image, cleaned for an output of the given size.
Kept keptOf(Exiv2::Image &Image, const ConversionContract &Contract, int Width, int Height)
{
    Kept kept;
    if (Contract.KeepExif) {
        kept.Exif = Image.exifData();
        // In a TIFF the EXIF block is the image's own first directory; only what describes the
        // photograph goes on, not the source's strips, sizes and profile.
        if (Image.mimeType() == "image/tiff") {
            static const char *const structure[] = {"Exif.Image.ImageWidth",
                                                    "Exif.Image.ImageLength",
                                                    "Exif.Image.BitsPerSample",
                                                    "Exif.Image.Compression",
                                                    "Exif.Image.PhotometricInterpretation",
                                                    "Exif.Image.StripOffsets",
                                                    "Exif.Image.StripByteCounts",
                                                    "Exif.Image.RowsPerStrip",
                                                    "Exif.Image.SamplesPerPixel",
                                                    "Exif.Image.PlanarConfiguration",
                                                    "Exif.Image.TileWidth",
                                                    "Exif.Image.TileLength",
                                                    "Exif.Image.TileOffsets",
                                                    "Exif.Image.TileByteCounts",
                                                    "Exif.Image.InterColorProfile",
                                                    "Exif.Image.ExtraSamples",
                                                    "Exif.Image.SampleFormat",
                                                    "Exif.Image.Predictor",
                                                    "Exif.Image.NewSubfileType",
                                                    "Exif.Image.XMLPacket",
                                                    "Exif.Image.IPTCNAA",
                                                    "Exif.Image.ImageResources"};
            for (const char *key : structure) {
                const auto it = kept.Exif.findKey(Exiv2::ExifKey(key));
                if (it != kept.Exif.end())
                    kept.Exif.erase(it);
            }
            // A multi-page TIFF's further pages are directories of their own: written on, they
            // would point at strips the output does not have, and readers stop there.
            for (auto it = kept.Exif.begin(); it != kept.Exif.end();) {
                const std::string group = it->groupName();
                if (group == "Thumbnail" || (group.rfind("Image", 0) == 0 && group != "Image") ||
                    group.rfind("SubImage", 0) == 0)
                    it = kept.Exif.erase(it);
                else
                    ++it;
            }
        }
        cleanExif(kept.Exif, Contract, Width, Height);
    }
    if (Contract.KeepXmp) {
        kept.Xmp = Image.xmpData();
        cleanXmp(kept.Xmp, Contract);
    }
    if (Contract.KeepIptc)
        kept.Iptc = Image.iptcData();
    if (Contract.KeepComment)
        kept.Comment = Image.comment();
    if (Contract.KeepIcc && Image.iccProfileDefined())
        kept.Icc = toBytes(*Image.iccProfile());
    return kept;
}

// The source as Exiv2 reads it; null for a kind of file it does not know (BMP, GIF, HEIC, ...).
Exiv2::Image::AutoPtr openSource(const QString &Source)
{
    try {
        // A JPEG XL file's compressed boxes are read from an unpacked copy of them.
        const QByteArray plain = JxlPlainMetadata(Source);
        if (!plain.isEmpty()) {
            Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo);
            io->write(reinterpret_cast<const Exiv2::byte *>(plain.constData()), long(plain.size()));
            io->seek(0, Exiv2::BasicIo::beg);
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
            if (image.get())
                image->readMetadata();
            return image;
        }
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(nativeName(Source));
        if (image.get())
            image->readMetadata();
        return image;
    } catch (const Exiv2::AnyError &) {
        return Exiv2::Image::AutoPtr();
    }
}

// The kept EXIF as a block that starts with its TIFF header, the form AVIF and WebP want.
QByteArray exifBlock(const Exiv2::ExifData &Exif, Exiv2::ByteOrder Order)
{
    if (Exif.empty())
        return {};
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, nullptr, 0,
                              Order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : Order, Exif);
    return QByteArray(reinterpret_cast<const char *>(blob.data()), int(blob.size()));
}

// The kept XMP as a packet; empty when there is none. Throws when it cannot be encoded.
QByteArray xmpPacket(const Exiv2::XmpData &Xmp)
{
    if (Xmp.empty())
        return {};
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, Xmp, Exiv2::XmpParser::useCompactFormat) != 0)
        throw Exiv2::Error(Exiv2::kerErrorMessage, "cannot encode XMP");
    return QByteArray::fromStdString(packet);
}

// These describe a JPEG's compressed data; a TIFF states its own in its image directory, and
// readers reject them there.
void dropJpegOnlyTags(Exiv2::ExifData &Exif)
{
    for (const char *key : {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension",
                            "Exif.Photo.ComponentsConfiguration"}) {
        const auto it = Exif.findKey(Exiv2::ExifKey(key));
        if (it != Exif.end())
            Exif.erase(it);
    }
}

void noteOnce(QStringList *Notes, const QString &Note)
{
    if (Notes && !Notes->contains(Note))
        Notes->append(Note);
}

// Exiv2 encodes EXIF for every format but TIFF within one JPEG segment's 64 KB: past that it
// leaves out each tag over 4 KB, silently. Read back, the block tells which went; those are taken
// out of Exif here and noted, with Why.
void noteExifLeftOut(Exiv2::ExifData &Exif, Exiv2::ByteOrder Order, const QString &Why,
                     QStringList *Notes)
{
    if (Exif.empty())
        return;
    const QByteArray block = exifBlock(Exif, Order);
    Exiv2::ExifData back;
    Exiv2::ExifParser::decode(back, reinterpret_cast<const Exiv2::byte *>(block.constData()),
                              uint32_t(block.size()));
    for (auto it = Exif.begin(); it != Exif.end();) {
        if (it->size() > 4096 && back.findKey(Exiv2::ExifKey(it->key())) == back.end()) {
            noteOnce(Notes, QStringLiteral("EXIF %1 of %2 KB not kept: %3")
                                .arg(QString::fromStdString(it->tagName()))
                                .arg((qsizetype(it->size()) + 512) / 1024)
                                .arg(Why));
            it = Exif.erase(it);
        } else {
            ++it;
        }
    }
}

const QString kLargerThanExiv2 = QStringLiteral("larger than Exiv2 writes into an EXIF block");

// One JPEG segment holds at most this many bytes, its two-byte length included.
constexpr qsizetype kJpegSegment = 65535;

// Drops from Kept each block one JPEG segment cannot hold, with a note that says so. Exiv2 would
// refuse the whole file for it, and it writes no Adobe extended XMP (which would also split
// the packet's properties between segments), so the picture goes without the block rather than
// not at all.
void fitJpegSegments(Kept &Kept, Exiv2::ByteOrder Order, QStringList *Notes)
{
    const auto drop = [Notes](const QString &Block, qsizetype Bytes) {
        noteOnce(Notes, QStringLiteral("%1 of %2 KB not kept: larger than a JPEG segment holds")
                            .arg(Block)
                            .arg((Bytes + 512) / 1024));
    };
    if (!Kept.Xmp.empty()) {
        // As Exiv2 writes it, after the "http://ns.adobe.com/xap/1.0/" name and its NUL.
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, Kept.Xmp,
                                     Exiv2::XmpParser::useCompactFormat |
                                         Exiv2::XmpParser::omitAllFormatting) == 0 &&
            qsizetype(packet.size()) + 29 + 2 > kJpegSegment) {
            drop(QStringLiteral("XMP"), qsizetype(packet.size()));
            Kept.Xmp.clear();
        }
    }
    if (!Kept.Exif.empty()) {
        noteExifLeftOut(Kept.Exif, Order, QStringLiteral("larger than a JPEG segment holds"),
                        Notes);
        const QByteArray exif = exifBlock(Kept.Exif, Order);
        // After "Exif" and two NULs.
        if (exif.size() + 6 + 2 > kJpegSegment) {
            drop(QStringLiteral("EXIF"), exif.size());
            Kept.Exif.clear();
        }
    }
    if (!Kept.Iptc.empty()) {
        // In a Photoshop resource block: "Photoshop 3.0", a NUL and a resource header.
        const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(Kept.Iptc);
        if (qsizetype(iptc.size_) + 14 + 14 + 2 > kJpegSegment) {
            drop(QStringLiteral("IPTC"), qsizetype(iptc.size_));
            Kept.Iptc.clear();
        }
    }
    if (qsizetype(Kept.Comment.size()) + 1 + 2 > kJpegSegment) {
        drop(QStringLiteral("Comment"), qsizetype(Kept.Comment.size()));
        Kept.Comment.clear();
    }
}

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
    Exiv2::Image::AutoPtr source = openSource(Source);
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

        Exiv2::Image::AutoPtr source = openSource(Source);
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

        output->setExifData(kept.Exif);
        output->setIptcData(kept.Iptc);
        output->clearXmpPacket();
        output->setXmpData(kept.Xmp);
        output->writeXmpFromPacket(false);
        if (kept.Comment.empty())
            output->clearComment();
        else
            output->setComment(kept.Comment);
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
        Exiv2::Image::AutoPtr source = openSource(Source);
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
        copy->setExifData(kept.Exif);
        copy->setIptcData(kept.Iptc);
        copy->clearXmpPacket();
        copy->setXmpData(kept.Xmp);
        copy->writeXmpFromPacket(false);
        if (kept.Comment.empty())
            copy->clearComment();
        else
            copy->setComment(kept.Comment);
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
    Exiv2::Image::AutoPtr source = openSource(Source);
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
    Exiv2::Image::AutoPtr source = openSource(Source);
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
    Exiv2::Image::AutoPtr image = openSource(Path);
    if (!image.get() || !image->iccProfileDefined())
        return {};
    return toBytes(*image->iccProfile());
}

QByteArray ProfileColourSpace(const QByteArray &Profile)
{
    // The data colour space signature sits at bytes 16..19 of every ICC header.
    return Profile.size() >= 20 ? Profile.mid(16, 4) : QByteArray();
}

#pragma GCC diagnostic pop
