#include "convert/tools/RasterCoders.h"

#include <QFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kHeadBytes = 64;

bool startsWith(const QByteArray &Head, const char *Hex)
{
    return Head.startsWith(QByteArray::fromHex(Hex));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Netpbm's "P" and one letter, then blanks and comment lines, then a width that is no zero. A
// header libvips cannot parse a size from would otherwise read as a picture of one pixel.
bool netpbm(const QByteArray &Head, const char *Letters)
{
    if (Head.size() < 3 || Head.at(0) != 'P' || !isBlank(Head.at(2)) ||
        !QByteArray(Letters).contains(Head.at(1)))
        return false;
    qsizetype i = 2;
    while (i < Head.size()) {
        if (isBlank(Head.at(i))) {
            ++i;
        } else if (Head.at(i) == '#') {
            while (i < Head.size() && Head.at(i) != '\n' && Head.at(i) != '\r')
                ++i;
        } else {
            return Head.at(i) >= '1' && Head.at(i) <= '9';
        }
    }
    return false;
}

// The version of a GIMP XCF file from its first 14 bytes; -1 when Head is no XCF header.
int xcfVersion(const QByteArray &Head)
{
    if (!Head.startsWith("gimp xcf ") || Head.size() < 14)
        return -1;
    const QByteArray version = Head.mid(9, 4);
    if (version == "file")
        return 0;
    if (version.at(0) != 'v')
        return -1;
    bool ok = false;
    const int number = version.mid(1).toInt(&ok);
    return ok && version.mid(1).size() == 3 ? number : -1;
}

struct Entry
{
    RasterCoder coder;
    bool (*matches)(const QByteArray &);
};

// libvips reads PAM, SGI, cursors, PCX and DPX only through its ImageMagick loader, which the
// fast engine never uses; its FITS loader hands the file name to cfitsio, whose own file-name
// syntax would read more than the file; its OpenEXR loader takes only file names, and the fast
// engine reads from an open file. Those stay with the tools.
const QList<Entry> &entries()
{
    static const QList<Entry> table{
        {{"PBM", "VipsForeignLoadPpm"}, [](const QByteArray &h) { return netpbm(h, "14"); }},
        {{"PGM", "VipsForeignLoadPpm"}, [](const QByteArray &h) { return netpbm(h, "25"); }},
        {{"PPM", "VipsForeignLoadPpm"}, [](const QByteArray &h) { return netpbm(h, "36"); }},
        {{"PFM", "VipsForeignLoadPpm"}, [](const QByteArray &h) { return netpbm(h, "Ff"); }},
        {{"PAM", nullptr}, [](const QByteArray &h) { return h.startsWith("P7\n"); }},
        // Magic 474, then the storage (verbatim or RLE) and 1 or 2 bytes a channel.
        {{"SGI", nullptr},
         [](const QByteArray &h) {
             return startsWith(h, "01DA") && h.size() > 3 && uchar(h.at(2)) <= 1 &&
                    (h.at(3) == 1 || h.at(3) == 2);
         }},
        {{"CUR", nullptr}, [](const QByteArray &h) { return startsWith(h, "00000200"); }},
        {{"EXR", nullptr}, [](const QByteArray &h) { return startsWith(h, "762F3101"); }},
        {{"HDR", "VipsForeignLoadRad"},
         [](const QByteArray &h) { return h.startsWith("#?RADIANCE") || h.startsWith("#?RGBE"); }},
        {{"J2K", "VipsForeignLoadJp2k"},
         [](const QByteArray &h) { return startsWith(h, "FF4FFF51"); }},
        {{"FITS", nullptr}, [](const QByteArray &h) { return h.startsWith("SIMPLE  ="); }},
        // Manufacturer 10, a known version, run-length encoding, 1 to 8 bits a plane.
        {{"PCX", nullptr},
         [](const QByteArray &h) {
             static const QByteArray versions = QByteArray::fromHex("0002030405");
             static const QByteArray bits = QByteArray::fromHex("01020408");
             return h.size() > 3 && h.at(0) == 0x0A && versions.contains(h.at(1)) && h.at(2) == 1 &&
                    bits.contains(h.at(3));
         }},
        {{"DPX", nullptr},
         [](const QByteArray &h) { return h.startsWith("SDPX") || h.startsWith("XPDS"); }},
        // Read where the ImageMagick in vendor/ has the coder (version 7); otherwise the probe
        // finds no reader and the file stays untyped.
        {{"QOI", nullptr}, [](const QByteArray &h) { return h.startsWith("qoif"); }},
        // GIMP's own format, "gimp xcf " and a version ("file" for 0, else "v" and three
        // digits). libvips reads it only through its ImageMagick loader, so it is the tools'.
        {{"XCF", nullptr}, [](const QByteArray &h) { return xcfVersion(h) >= 0; }},
    };
    return table;
}

} // namespace

const QList<RasterCoder> &RasterCoders()
{
    static const QList<RasterCoder> coders = [] {
        QList<RasterCoder> list;
        for (const Entry &entry : entries())
            list.append(entry.coder);
        return list;
    }();
    return coders;
}

const RasterCoder *RasterCoderForHead(const QByteArray &Head)
{
    for (const Entry &entry : entries()) {
        if (entry.matches(Head))
            return &entry.coder;
    }
    return nullptr;
}

const RasterCoder *FindRasterCoder(const QString &Name)
{
    for (const Entry &entry : entries()) {
        if (Name == QLatin1String(entry.coder.Name))
            return &entry.coder;
    }
    return nullptr;
}

QStringList RasterCoderNames()
{
    QStringList names;
    for (const Entry &entry : entries())
        names.append(QLatin1String(entry.coder.Name));
    return names;
}

#ifdef Q_OS_UNIX
QByteArray ReadRasterHead(const QString &Path)
{
    // Only a regular file is opened: opening some device files has effects of its own.
    const QByteArray native = QFile::encodeName(Path);
    struct stat info;
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray head;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        head.resize(kHeadBytes);
        ssize_t got;
        do {
            got = ::pread(fd, head.data(), kHeadBytes, 0);
        } while (got < 0 && errno == EINTR);
        head.resize(got > 0 ? got : 0);
    }
    ::close(fd);
    return head;
}
#else
QByteArray ReadRasterHead(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || file.isSequential())
        return {};
    return file.read(kHeadBytes);
}
#endif

QString UnreadableVersionReason(const QString &Type, const QByteArray &Head)
{
    // GIMP 2.10 saves version 11 and later (64-bit offsets); ImageMagick 6's reader stops at
    // the first of them with "memory allocation failed", which says nothing of the cause.
    if (Type == QLatin1String("XCF") && xcfVersion(Head) >= 11)
        return QStringLiteral("XCF version %1 (saved by GIMP 2.10 or later), which this "
                              "ImageMagick cannot read; export it from GIMP as PNG or PSD")
            .arg(xcfVersion(Head));
    return {};
}

QString ForcedCoderInput(const QString &Type, const QString &Path)
{
    if (!FindRasterCoder(Type))
        return Path;
    return Type + QLatin1Char(':') + Path;
}
