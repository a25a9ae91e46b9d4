#include "convert/output/MetadataKept.h"

#include "convert/output/JxlBoxes.h"
#include "convert/output/MetadataCache.h"

#include <QFile>

#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace KeptMetadata {

namespace {

std::mutex xmpLock;

void lockXmp(void *, bool Lock)
{
    if (Lock)
        xmpLock.lock();
    else
        xmpLock.unlock();
}

} // namespace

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

namespace {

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
    // Readers take the EXIF's resolution before the file's own: it must say what was asked.
    if (Contract.Dpi > 0 && !Exif.empty()) {
        Exif["Exif.Image.XResolution"] = Exiv2::URational(Contract.Dpi, 1);
        Exif["Exif.Image.YResolution"] = Exiv2::URational(Contract.Dpi, 1);
        Exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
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

} // namespace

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

namespace {

std::shared_ptr<Exiv2::Image> readSource(const QString &Source)
{
    try {
        // A JPEG XL file's compressed boxes are read from an unpacked copy of them.
        const QByteArray plain = JxlPlainMetadata(Source);
        Exiv2::Image::AutoPtr image;
        if (!plain.isEmpty()) {
            Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo);
            io->write(reinterpret_cast<const Exiv2::byte *>(plain.constData()), long(plain.size()));
            io->seek(0, Exiv2::BasicIo::beg);
            image = Exiv2::ImageFactory::open(io);
        } else {
            image = Exiv2::ImageFactory::open(nativeName(Source));
        }
        if (image.get())
            image->readMetadata();
        return std::shared_ptr<Exiv2::Image>(image.release());
    } catch (const Exiv2::AnyError &) {
        return {};
    }
}

} // namespace

std::shared_ptr<Exiv2::Image> openSource(const QString &Source)
{
    thread_local LastRead<std::shared_ptr<Exiv2::Image>> last;
    return last.get(Source, [&Source] { return readSource(Source); });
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

namespace {

void noteOnce(QStringList *Notes, const QString &Note)
{
    if (Notes && !Notes->contains(Note))
        Notes->append(Note);
}

} // namespace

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

namespace {

// One JPEG segment holds at most this many bytes, its two-byte length included.
constexpr qsizetype kJpegSegment = 65535;

} // namespace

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

} // namespace KeptMetadata

#pragma GCC diagnostic pop
