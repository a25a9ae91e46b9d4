/*
 * Exercises the file list from the bottom up: typing an image by its bytes or name, adding paths
 * and walking folders into the model, the model's rows and size text, and finally the view with
 * its filter, sort, menu, tool tips and scrolling. Qt Test runs the private slots in declaration
 * order after initTestCase, and feeds each data-driven slot from the table built by its "_data"
 * partner. Fixtures are written into temporary folders, mostly from two byte samples: one that is
 * recognised as JPG and one that matches nothing. The view tests change the model by its own row
 * numbers and then look at the result through the view, whose rows may be sorted or left out. A
 * few tests change state that outlasts them, such as the language or the thread's file-system
 * user, and put it back before they end.
 */
#include "TestEnv.h"

#include "list/Detect.h"
#include "list/FileListModel.h"
#include "list/List.h"
#include "list/ListFileView.h"
#include "list/ListFilter.h"
#include "list/SizeText.h"
#include "translate/Translate.h"
#include "translate/TranslateComponent.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>

#include <limits>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts bytes at offset and fills up behind them to size. Padded(4, eight bytes) is 4 dots, the 8
// bytes and 6 dots, 18 in all. Data already longer than size is returned whole, never cut.
QByteArray Padded(int offset, const QByteArray &bytes, int size = 18)
{
    // '.' starts no signature and is none of the bytes that tell overlapping rows apart.
    QByteArray data(offset, '.');
    data += bytes;
    if (data.size() < size)
        data += QByteArray(size - data.size(), '.');
    return data;
}

// False for a file that cannot be opened and also for a short write, so callers can wrap it in
// QVERIFY. The parent folder must exist already, because opening a file creates no folders.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// This sample is 19 bytes long, just over the 18 the detection needs, so left(18) and left(17)
// give the two sides of that limit.
const QByteArray kJpeg = QByteArray::fromHex("FFD8FFE000104A464946000101000001000100");
// At 36 bytes this is long enough to be read, so a type found for it can come from the file's name
// alone.
const QByteArray kPlain = QByteArrayLiteral("plain text, no image signature here\n");

// Gives the names in the model's own row order, which lets a comparison check order as well as
// content. Tests that care only about the set sort the result themselves.
QStringList FileNames(const FileListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.count(); ++row)
        names.append(model.info(row)->FileName);
    return names;
}

// Root passes every permission check, so a file or folder closed by its permissions alone does
// not stop it, and CI runs the tests as root. While one of these lives, the calling thread meets
// the file system as an ordinary user (Linux keeps that identity per thread, and drops root's
// override of permissions with it), so such a fixture stops root too. Others are left as they are.
class OrdinaryUserFiles
{
public:
    OrdinaryUserFiles()
    {
        // An ordinary user is already stopped by permissions and may not switch to another id, so
        // the object then does nothing, at the start and at the end.
        if (geteuid() != 0)
            return;
        setfsgid(kNobody);
        setfsuid(kNobody);
        // setfsuid and setfsgid return the previous id whether or not they worked, so there is no
        // error to test here. That is why the tests check current() themselves once the object
        // exists.
        m_changed = true;
    }
    ~OrdinaryUserFiles()
    {
        if (!m_changed)
            return;
        // Only the file-system ids were changed, so the effective ids still hold the identity to
        // go back to and nothing had to be saved.
        setfsuid(geteuid());
        setfsgid(getegid());
    }
    // A copy would put the ids back when it died, while the first object was still meant to hold
    // them changed.
    OrdinaryUserFiles(const OrdinaryUserFiles &) = delete;
    OrdinaryUserFiles &operator=(const OrdinaryUserFiles &) = delete;

    // The thread's file-system user now (an invalid id changes nothing and returns the current).
    static uid_t current() { return uid_t(setfsuid(uid_t(-1))); }

private:
    // Serves as both user and group id. It must not be 0, since the tests take current() != 0 as
    // proof that root's identity is off.
    static constexpr uid_t kNobody = 65534;
    // Set only when the constructor switched the ids, so the destructor undoes nothing that was
    // not done.
    bool m_changed = false;
};

// A fixture folder others may enter and read, whatever the umask.
bool OpenToOthers(const QString &path)
{
    // This is mode 0705: the owner keeps full access, the group gets none, others may list and
    // enter. QTemporaryDir makes its folder for the owner alone, so without this the switched user
    // could not even reach a fixture inside it.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
}

} // namespace

class TestList : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Makes the folders and files named relative to base; a name ending in '/' is a folder.
    void makeTree(const QString &base, const QStringList &entries)
    {
        for (const QString &entry : entries) {
            if (entry.endsWith('/')) {
                // A failed QVERIFY returns from makeTree alone. The test is marked as failed, but
                // the calling slot goes on with an incomplete tree.
                QVERIFY(QDir().mkpath(base + '/' + entry));
            } else {
                // The parents are made first, so "sub/deeper/e.dat" needs no entries of its own
                // for "sub/" and "sub/deeper/".
                QVERIFY(QDir().mkpath(QFileInfo(base + '/' + entry).path()));
                // Each file gets JPEG bytes whatever its name, so "b.dat" is listed as an image
                // too.
                QVERIFY(WriteFile(base + '/' + entry, kJpeg));
            }
        }
    }

private slots:
    // These four are defined after the class. Being declared first, they run right after
    // initTestCase and before the tests written out below.
    void filterAndSortKeepModelRows();
    void deleteAllUndoRestoresRows();
    void toolTipsWrapAndNameCutShort();
    void runKeepsTheCurrentRowInView();
    // Qt Test calls this before any other slot, wherever it is declared. If a check fails here the
    // remaining tests are not run. Later checks compare English text such as "Ready", so they rest
    // on the language being "en".
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        InitTranslation();
        QCOMPARE(CurrentLanguage(), QStringLiteral("en"));
    }

    void matchBytes_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<bool>("match");
        QTest::newRow("at start") << QByteArray("abcdef") << 0 << QByteArray("abc") << true;
        QTest::newRow("ends at the end") << QByteArray("abcdef") << 3 << QByteArray("def") << true;
        // Offset 4 plus 3 bytes makes 7, one more than the buffer's 6, so the comparison has to be
        // refused before it reads past the end.
        QTest::newRow("one past the end")
            << QByteArray("abcdef") << 4 << QByteArray("ef?") << false;
        QTest::newRow("last byte differs")
            << QByteArray("abcdef") << 0 << QByteArray("abd") << false;
        // The length is passed explicitly because a QByteArray made from a plain C string stops at
        // the first zero byte. These rows show that the comparison itself does not stop there.
        QTest::newRow("zero bytes compared")
            << QByteArray("a\0b", 3) << 1 << QByteArray("\0b", 2) << true;
        QTest::newRow("zero byte differs")
            << QByteArray("a\0b", 3) << 1 << QByteArray("\0c", 2) << false;
        // An empty pattern matches wherever its offset lies within the buffer or exactly at its
        // end: 2 of 2 is a match, 3 of 2 is not.
        QTest::newRow("empty pattern at end") << QByteArray("ab") << 2 << QByteArray() << true;
        QTest::newRow("empty pattern past end") << QByteArray("ab") << 3 << QByteArray() << false;
        QTest::newRow("negative offset") << QByteArray("abc") << -1 << QByteArray("a") << false;
        QTest::newRow("empty buffer") << QByteArray() << 0 << QByteArray("a") << false;
    }
    void matchBytes()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(int, offset);
        QFETCH(QByteArray, pattern);
        QFETCH(bool, match);
        QCOMPARE(MatchBytes(buffer, offset, pattern), match);
    }

    void detect_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");

        // Every signature once, each in an 18-byte file whose name gives no type.
        const struct
        {
            int offset;
            // fromHex skips characters that are not hex digits, so the row written with spaces
            // gives the same bytes as it would without them.
            const char *hex;
            const char *type;
        } rows[] = {
            {0, "FFD8FF", "JPG"},
            {0, "424D", "BMP"},
            {0, "47494638", "GIF"},
            {8, "57454250", "WEBP"},
            {0, "492049", "TIFF"},
            {0, "49492A00", "TIFF"},
            {0, "4D4D002A", "TIFF"},
            {0, "4D4D002B", "TIFF"},
            {0, "49492B00", "TIFF"},
            {0, "38425053", "PSD"},
            {0, "49495500", "RAW"},
            {0, "25504446", "PDF"},
            {0, "89504E470D0A1A0A", "PNG"},
            {4, "66 74 79 70 68 65 69 63 66 74 79 70 6C", "HEIC"},
            {4, "6674797068656963", "HEIC"},
            {0, "233F5241", "HDR"},
            {0, "55484452", "UltraHDR"},
            {0, "25215053", "EPS"},
            {0, "00000100", "ICO"},
            {0, "D7CDC69A", "WMF"},
            {0, "59A66A95", "RAS"},
            {0, "4949BC", "JXR"},
            {0, "6A502020", "JP2"},
            {0, "0000000C", "JPEG2000"},
            {0, "464C4946", "FLIF"},
            {0, "537072697465", "SPRITE"},
            {0, "767277616C", "VICAR"},
            {0, "4F524341", "ORF"},
            {0, "46585456", "FTV"},
            {0, "414149", "AAI"},
            {0, "415254", "ART"},
            {0, "43696E65", "CIN"},
            {0, "444358", "DCX"},
            {0, "444453", "DDS"},
            {0, "494955", "IIQ"},
            {0, "4A424947", "JBIG"},
            {0, "4A4E47", "JNG"},
            {0, "504358", "PCX"},
            {0, "504943", "PICT"},
            {0, "56494646", "VIFF"},
            {0, "58465456", "XCF"},
            {0, "59555659", "YUV"},
            {0, "0000001C6674797061766966", "AVIF"},
        };
        // Several rows share a type, for example TIFF, so the running number is what keeps the row
        // names distinct and tells which signature failed.
        int number = 1;
        for (const auto &row : rows) {
            // "sample.dat" yields no type, so a signature that is missed shows up as an empty
            // result and is not covered up by the name.
            QTest::addRow("signature %d %s", number++, row.type)
                << "sample.dat" << Padded(row.offset, QByteArray::fromHex(row.hex))
                << QString::fromLatin1(row.type);
        }

        // An ISO base media file by its brands: the major one at offset 8, compatible ones from
        // 16 to the end of the box (whose size the first four bytes give). A real HEIC's minor
        // version (00 00 00 00) follows its "heic"; the table once typed that "RAW".
        const QByteArray heic = QByteArray::fromHex("6674797068656963");
        // The longer HEIC row in the table ends in 6C. Here 6D stands in that place, so the type
        // has to come from the eight shorter bytes.
        QTest::newRow("HEIC brand, any minor version")
            << "a.dat" << Padded(4, heic + QByteArray::fromHex("667479706D")) << "HEIC";
        // The same bytes count only at offset 4, behind the box size.
        QTest::newRow("HEIC brand at offset 0 is nothing") << "a.dat" << Padded(0, heic) << "";
        // Builds a complete box: 4 size bytes, "ftyp", the major brand, 4 zero bytes of minor
        // version, then the compatible brands from offset 16. The size includes its own 4 bytes
        // and is written high byte first. With "mif1heic" as compatible brands it is 4 + 4 + 4 + 4
        // + 8 = 24, so the box starts 00 00 00 18. The first byte is fixed at zero, which limits
        // the size to below 2^24.
        const auto ftyp = [](const char *Major, const QByteArray &Compatible) {
            QByteArray box = QByteArray("ftyp") + Major + QByteArray(4, '\0') + Compatible;
            const int size = int(box.size()) + 4;
            return QByteArray(1, '\0') + char(size >> 16) + char(size >> 8) + char(size) + box;
        };
        // Here "mif1" and "msf1" decide nothing by themselves; a compatible brand has to name the
        // format. Where AVIF and HEIC brands meet, AVIF wins, even with "heic" listed first as in
        // "heicavif" or when only the major brand says AVIF. An empty type means the file is not
        // taken for an image.
        const struct
        {
            const char *name;
            const char *major;
            const char *compatible;
            const char *type;
        } brands[] = {
            {"heic", "heic", "mif1heic", "HEIC"},
            {"heix", "heix", "mif1heix", "HEIC"},
            {"heim", "heim", "", "HEIC"},
            {"heis", "heis", "msf1", "HEIC"},
            {"hevc", "hevc", "msf1hevc", "HEIC"},
            {"hevx", "hevx", "", "HEIC"},
            {"mif1 with heic", "mif1", "mif1heic", "HEIC"},
            {"msf1 with hevc", "msf1", "msf1hevc", "HEIC"},
            {"mif1 with avif", "mif1", "mif1avifmiaf", "AVIF"},
            {"mif1 with avif and heic", "mif1", "heicavif", "AVIF"},
            {"avif", "avif", "avifmif1miaf", "AVIF"},
            {"avis", "avis", "avismsf1", "AVIF"},
            {"avif major, HEVC compatible", "avif", "heic", "AVIF"},
            {"mif1 alone", "mif1", "mif1miaf", ""},
            {"mif1 with jpeg", "mif1", "mif1jpeg", ""},
            {"MP4 video", "isom", "isomiso2avc1mp41", ""},
            {"QuickTime", "qt  ", "qt  ", ""},
            // A camera file of its own brand, typed by its camera format for LibRaw.
            {"Canon CR3", "crx ", "crx isom", "CR3"},
        };
        for (const auto &brand : brands) {
            // Boxes without compatible brands are 16 bytes long, below the 18 the detection needs.
            // Padded adds two dots behind them, outside the size the box states.
            QTest::addRow("ftyp %s", brand.name)
                << "a.dat" << Padded(0, ftyp(brand.major, brand.compatible))
                << QString::fromLatin1(brand.type);
        }
        // The compatible brands end with the box; what follows it is another box.
        QByteArray shortBox = ftyp("mif1", "mif1");
        // The first box ends at byte 20. The next one has its size at 20 and "heic" at 24, which
        // falls on the same four-byte step as a brand, so only the box size keeps it from being
        // read as one.
        QTest::newRow("brand after the ftyp box")
            << "a.dat" << Padded(0, shortBox + QByteArray("\0\0\0\x10heic", 8)) << "";
        QByteArray wholeFile = ftyp("mif1", "miaf");
        // The first three size bytes are zero already, so clearing the fourth makes the whole size
        // 0. "heic" at offset 20, behind the stated brands, then belongs to the box.
        wholeFile[3] = 0; // size 0: the box runs to the end of the file
        QTest::newRow("ftyp to the end of the file")
            << "a.dat" << Padded(0, wholeFile + "heic") << "HEIC";
        // The 48 filler bytes reach from 16 to 64, so "heic" starts at 64. It lies inside the box,
        // whose size is 68, yet has no effect: the search for brands does not go that far.
        QTest::newRow("brand past 64 bytes")
            << "a.dat" << Padded(0, ftyp("mif1", QByteArray(48, 'x') + "heic")) << "";
        // This row and the next share their first three bytes with the table's IIQ signature. The
        // fourth byte decides, so the longer RAW signature has to be tried before the shorter one.
        QTest::newRow("IIU 00 is RAW")
            << "a.dat" << Padded(0, QByteArray::fromHex("49495500")) << "RAW";
        QTest::newRow("IIU 01 is IIQ")
            << "a.dat" << Padded(0, QByteArray::fromHex("49495501")) << "IIQ";
        // Both signatures are present, TIFF at 0 and WEBP at 8, and the name says TIFF as well.
        // The result depends on the order in which signatures are tried.
        QTest::newRow("WEBP before TIFF")
            << "a.tif" << QByteArray::fromHex("49492A00") + Padded(4, "WEBP") << "WEBP";
        QTest::newRow("RIFF WEBP") << "a.dat" << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 18) << "WEBP";
        // The 8 bytes kept from the JPEG sample leave "WEBP" at offset 8, so both signatures match
        // and JPG has to come first.
        QTest::newRow("JPG before WEBP") << "a.dat" << kJpeg.left(8) + Padded(0, "WEBP") << "JPG";

        // Only files of 18 bytes or more are read; the 18th byte is never looked at.
        QTest::newRow("18 bytes, any name") << "x.dat" << kJpeg.left(18) << "JPG";
        // One byte below the limit the content is ignored, although it begins as a JPEG. The name
        // alone decides: nothing for .dat here, and PNG for .png in the next row.
        QTest::newRow("17 bytes, .dat") << "x.dat" << kJpeg.left(17) << "";
        QTest::newRow("17 bytes, .png") << "x.png" << kJpeg.left(17) << "PNG";
        // Offset 4 plus 13 signature bytes ends at byte 17, the last one looked at. The 18th is
        // padding that makes the file long enough to be read.
        QTest::newRow("HEIC ends at byte 17")
            << "x.dat" << Padded(4, QByteArray::fromHex("6674797068656963667479706C"), 18)
            << "HEIC";
        QTest::newRow("HEIC in 18 bytes") << "x.dat" << Padded(4, heic, 18) << "HEIC";
        QTest::newRow("empty file, .gif") << "x.gif" << QByteArray() << "GIF";

        const QByteArray pdf = Padded(0, "%PDF-1.4");
        // PDF bytes become AI when the last extension is "ai" in any case. With ".ai.bak" the last
        // extension is "bak" and the type stays PDF. EPS bytes are left as EPS even under an .ai
        // name.
        QTest::newRow("PDF as .ai") << "drawing.ai" << pdf << "AI";
        QTest::newRow("PDF as .AI") << "drawing.AI" << pdf << "AI";
        QTest::newRow("PDF as .Ai") << "drawing.Ai" << pdf << "AI";
        QTest::newRow("PDF as .pdf") << "drawing.pdf" << pdf << "PDF";
        QTest::newRow("PDF as .ai.bak") << "drawing.ai.bak" << pdf << "PDF";
        QTest::newRow("EPS as .ai") << "drawing.ai" << Padded(0, "%!PS-Adobe") << "EPS";
        QTest::newRow("JPG as .png") << "photo.png" << kJpeg << "JPG";

        // Extensions accepted as a type when the bytes tell nothing. The files are named in lower
        // case and the expected type is in upper case, so the extension is also checked to be
        // raised.
        const char *fallback[] = {"AI",  "JPG", "PNG", "GIF",  "BMP",  "RAW",  "PSD",
                                  "PDF", "SVG", "TGA", "JPEG", "WEBP", "HEIC", "AVIF"};
        for (const char *ext : fallback) {
            const QString upper = QString::fromLatin1(ext);
            QTest::addRow("fallback .%s", qPrintable(upper.toLower()))
                << "file." + upper.toLower() << kPlain << upper;
        }
        QTest::newRow("mixed case extension") << "photo.JpEg" << kPlain << "JPEG";
        // Compressed bytes are no type by themselves. The name has to end in .svgz or .svg.gz to
        // make them SVG, and a real signature still comes before such a name, as the PNG row
        // shows.
        const QByteArray gzip = Padded(0, QByteArray::fromHex("1F8B0800"));
        QTest::newRow("gzip SVG .svgz") << "drawing.svgz" << gzip << "SVG";
        QTest::newRow("gzip SVG .SVG.GZ") << "drawing.SVG.GZ" << gzip << "SVG";
        QTest::newRow("other .gz") << "notes.txt.gz" << gzip << "";
        QTest::newRow("PNG named .svgz")
            << "drawing.svgz" << Padded(0, QByteArray::fromHex("89504E470D0A1A0A")) << "PNG";
        QTest::newRow("JPEG XL codestream")
            << "a.dat" << Padded(0, QByteArray::fromHex("FF0A")) << "JXL";
        // These bytes begin with the same four as the table's JPEG2000 signature, so the longer
        // match must be tried first or this file would be typed JPEG2000.
        QTest::newRow("JPEG XL container")
            << "a.dat" << Padded(0, QByteArray::fromHex("0000000C4A584C200D0A870A")) << "JXL";
        QTest::newRow("fallback .jxl") << "file.jxl" << kPlain << "JXL";
        QTest::newRow("txt") << "notes.txt" << kPlain << "";
        QTest::newRow("tiff is no fallback") << "scan.tiff" << kPlain << "";
        QTest::newRow("no extension") << "README" << kPlain << "";
        // The dot belongs to the folder, so "cover" has no extension, though the path does contain
        // ".jpg".
        QTest::newRow("dot in a folder name") << "album.jpg/cover" << kPlain << "";
        QTest::newRow("hidden file's name") << ".png" << kPlain << "PNG";
        // The first letter of the extension is a full-width p and not the ASCII one, so the
        // extension does not equal PNG in either case.
        QTest::newRow("non-ASCII stays") << "x.ｐng" << kPlain << "";
    }
    void detect()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        // Some names contain a folder, such as "album.jpg/cover", which has to exist before the
        // file can be written.
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(WriteFile(file, bytes));
        QCOMPARE(DetectImageType(file), type);
    }

    // Real files from Debian packages (tests/fixtures/types/SOURCES.tsv), under a name that
    // gives no type, so only their bytes tell.
    void detectRealFiles_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("type");
        QTest::newRow("HEIC photo") << "go4-rotate.heic"
                                    << "HEIC";
        QTest::newRow("AVIF, 24-byte ftyp") << "mimetype-avif.avif"
                                            << "AVIF";
        QTest::newRow("AVIF sequence") << "mimetype-avifsequence.avif"
                                       << "AVIF";
        QTest::newRow("AVIF, 28-byte ftyp") << "sdl2-sample.avif"
                                            << "AVIF";
        QTest::newRow("BigTIFF II") << "bigtiff-ii.tif"
                                    << "TIFF";
        QTest::newRow("BigTIFF MM") << "bigtiff-mm.tif"
                                    << "TIFF";
        // An XCF's real signature is no row of the table: the allow-list types it.
        QTest::newRow("XCF") << "hardinfo-logo.xcf"
                             << "";
    }
    void detectRealFiles()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, type);
        QTemporaryDir dir;
        const QString copy = dir.filePath("picture.dat");
        // PICTRAIL_FIXTURES must be a string literal, because it is joined to "/types/" when
        // compiled. QFile::copy does not overwrite, so the fresh temporary folder also guarantees
        // that the target is free.
        QVERIFY(QFile::copy(QStringLiteral(PICTRAIL_FIXTURES "/types/") + fixture, copy));
        QCOMPARE(DetectImageType(copy), type);
    }

    void detectUnreadable()
    {
        QTemporaryDir dir;
        // A file that does not exist is still typed by its name, so it can be listed and fail
        // later on. Without a known extension the result is empty.
        QCOMPARE(DetectImageType(dir.filePath("gone.jpg")), QStringLiteral("JPG"));
        QCOMPARE(DetectImageType(dir.filePath("gone.dat")), QString());
        QCOMPARE(DetectImageType(dir.filePath("gone")), QString());

        // A named pipe would block a reader until some writer comes; it is typed by its name.
        const QString pipe = dir.filePath("pipe.png");
        // mkfifo returns 0 on success. No writer is ever attached, so a detection that opened the
        // pipe in the ordinary way would hang the test and not merely fail it.
        QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QCOMPARE(DetectImageType(pipe), QStringLiteral("PNG"));
        QCOMPARE(DetectImageType(dir.filePath("pipe.dat")), QString());

        // A file this user may see but not read: JPEG bytes, typed by its name alone.
        const QString locked = dir.filePath("locked.png");
        // JPEG bytes under a .png name keep the outcomes apart: JPG would mean that the file was
        // read, PNG that its name was used.
        QVERIFY(WriteFile(locked, kJpeg));
        // With write permission alone the file is closed to its owner too, so the test also works
        // when it is not run as root.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        QVERIFY(OpenToOthers(dir.path()));
        // The file and its permissions have to be in place before the identity changes. Being
        // declared after dir, this object is destroyed first, so the folder is removed under the
        // old identity again.
        const OrdinaryUserFiles asUser;
        QVERIFY(OrdinaryUserFiles::current() != 0);
        // Shows that the switched user can see the file, so the failed open below comes from the
        // file's own permissions and not from an unreachable folder.
        QVERIFY(QFileInfo(locked).isFile());
        QFile probe(locked);
        QVERIFY(!probe.open(QIODevice::ReadOnly));
        QCOMPARE(DetectImageType(locked), QStringLiteral("PNG"));
    }

    // The title is what follows the last '/', and the extension is what follows the last dot of
    // the title. "photo.tar.gz" therefore gives GZ, and "/a/b.png/" gives neither. Only ASCII
    // letters are raised, so "jpä" becomes "JPä" with its umlaut unchanged.
    void titleAndExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("extension");
        QTest::newRow("plain") << "/a/b/photo.jpg"
                               << "photo.jpg"
                               << "JPG";
        QTest::newRow("relative") << "photo.tar.gz"
                                  << "photo.tar.gz"
                                  << "GZ";
        QTest::newRow("colon is a character") << "/a/b:c.png"
                                              << "b:c.png"
                                              << "PNG";
        QTest::newRow("backslash is a character") << "/a/b\\c.png"
                                                  << "b\\c.png"
                                                  << "PNG";
        QTest::newRow("dot in folder") << "/a.b/c"
                                       << "c"
                                       << "";
        QTest::newRow("trailing slash") << "/a/b.png/"
                                        << ""
                                        << "";
        QTest::newRow("ends in a dot") << "/a/b."
                                       << "b."
                                       << "";
        QTest::newRow("umlaut kept") << "/a/b.jpä"
                                     << "b.jpä"
                                     << "JPä";
    }
    void titleAndExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QFETCH(QString, extension);
        QCOMPARE(FileTitle(path), title);
        QCOMPARE(FileExtension(path), extension);
    }

    void addListEntry()
    {
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath("photo.dat"), kJpeg));
        QVERIFY(WriteFile(dir.filePath("notes.txt"), kPlain));
        FileListModel model;
        AddListEntry(&model, dir.filePath("photo.dat"));
        AddListEntry(&model, dir.filePath("notes.txt"));
        AddListEntry(&model, dir.filePath("gone.jpg"));
        // Three files are offered and two are listed: notes.txt has no image type and adds no row.
        // That makes gone.jpg, typed by its name, row 1.
        QCOMPARE(model.count(), 2);
        const TFileInfo *first = model.info(0);
        QCOMPARE(first->FileName, dir.filePath("photo.dat"));
        QCOMPARE(first->Title, QStringLiteral("photo.dat"));
        QCOMPARE(first->Format, QStringLiteral("JPG"));
        QCOMPARE(model.info(1)->Format, QStringLiteral("JPG"));
        QCOMPARE(model.info(1)->Title, QStringLiteral("gone.jpg"));
        for (int row = 0; row < 2; ++row)
            QCOMPARE(model.state(row), FileStatus::Ready);
        QCOMPARE(model.data(model.index(0, FileListModel::ColumnFileName)).toString(),
                 QStringLiteral("photo.dat"));
        QCOMPARE(model.data(model.index(0, FileListModel::ColumnType)).toString(),
                 QStringLiteral("JPG"));
        // The list holds the status; the words come from whoever shows it.
        QCOMPARE(model.data(model.index(0, FileListModel::ColumnStatus)).toString(), QString());
        // Until this function is set the status cell is empty; afterwards the same stored status
        // appears as words, without the row being touched.
        model.setStatusText(StatusText);
        QCOMPARE(model.status(0), QStringLiteral("Ready"));
        QCOMPARE(model.data(model.index(0, FileListModel::ColumnStatus)).toString(),
                 QStringLiteral("Ready"));
        // The source's size is taken when the file is listed; a missing file has none.
        model.setSizeLocale(QLocale(QLocale::English));
        QCOMPARE(model.sourceBytes(0), qint64(kJpeg.size()));
        QCOMPARE(model.data(model.index(0, FileListModel::ColumnSize)).toString(),
                 QStringLiteral("%1 bytes").arg(kJpeg.size()));
        // -1 means that the size is unknown, which differs from a file of 0 bytes. The cell then
        // stays empty and does not show a number.
        QCOMPARE(model.sourceBytes(1), qint64(-1));
        QCOMPARE(model.data(model.index(1, FileListModel::ColumnSize)).toString(), QString());
    }

    void sizeText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("input");
        QTest::addColumn<qint64>("output");
        QTest::addColumn<QString>("expected");
        // A true minus sign, U+2212, is expected in the text. An ASCII hyphen would not compare
        // equal.
        const QString minus(QChar(0x2212));
        // Units go by 1024: 2516582 / 1048576 is 2.4 and 317440 / 1024 is 310. The change is
        // (317440 - 2516582) / 2516582, about -0.874, shown as 87 % with a minus.
        QTest::newRow("shrunk") << "en" << qint64(2516582) << qint64(317440)
                                << "2.4 MB → 310 kB (" + minus + "87 %)";
        QTest::newRow("shrunk, Russian")
            << "ru" << qint64(2516582) << qint64(317440) << "2,4 МБ → 310 кБ (" + minus + "87 %)";
        // 1000 is below 1024 and stays in bytes, while 1120 / 1024 is 1.09 and shows as 1.1 kB.
        // The percentage comes from the byte counts, 120 / 1000, and not from the rounded texts.
        QTest::newRow("grown") << "en" << qint64(1000) << qint64(1120)
                               << "1,000 bytes → 1.1 kB (+12 %)";
        QTest::newRow("equal") << "en" << qint64(40055193) << qint64(40055193)
                               << "38.2 MB → 38.2 MB (0 %)";
        // The growth is 0.4 %, which rounds to 0 and then carries no sign, though the two sizes do
        // read differently.
        QTest::newRow("less than half a percent")
            << "en" << qint64(100000) << qint64(100400) << "97.7 kB → 98.0 kB (0 %)";
        // No percentage can be taken of a source of 0 bytes, so the part in brackets is left out.
        QTest::newRow("zero-byte source")
            << "en" << qint64(0) << qint64(500) << "0 bytes → 500 bytes";
        QTest::newRow("summary total") << "fr" << qint64(40055193) << qint64(6396314)
                                       << "38,2 Mo → 6,1 Mo (" + minus + "84 %)";
    }

    // What the size column and the run's summary say of a conversion.
    void sizeText()
    {
        QFETCH(QString, language);
        QFETCH(qint64, input);
        QFETCH(qint64, output);
        QFETCH(QString, expected);
        QCOMPARE(SizeChangeText(input, output, QLocale(language)), expected);
    }

    // Before a conversion and after one that failed the row shows its source's size; after a
    // success, what the conversion made of it. A new run forgets the old output.
    void sizeColumn()
    {
        FileListModel model;
        model.setSizeLocale(QLocale(QLocale::English));
        for (const char *name : {"a", "b"}) {
            auto info = std::make_unique<TFileInfo>();
            info->FileName = QString::fromLatin1(name);
            // The third argument is the source's size as measured when listing, here 2.4 MB for
            // both rows.
            QVERIFY(model.append(std::move(info), FileStatus::Ready, 2516582));
        }
        const auto sizeCell = [&model](int row) {
            return model.data(model.index(row, FileListModel::ColumnSize)).toString();
        };
        QCOMPARE(sizeCell(0), QStringLiteral("2.4 MB"));
        // Created after the rows were added, so it records changes to existing cells alone.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setSizes(0, 2516582, 317440);
        model.setState(0, FileStatus::Done);
        model.setState(1, FileStatus::Failed);
        QCOMPARE(sizeCell(0), SizeChangeText(2516582, 317440, QLocale(QLocale::English)));
        // Row 1 failed and has no output, so the size of its source remains on show.
        QCOMPARE(sizeCell(1), QStringLiteral("2.4 MB"));
        // The view hears of each change of the size cell.
        QVERIFY(changed.count() >= 2);
        // Argument 1 is the last cell of the changed range. A new status may also change the size
        // text, so the range has to reach as far as the size column for the view to repaint it.
        for (const QList<QVariant> &signal : std::as_const(changed))
            QVERIFY(signal.at(1).toModelIndex().column() == FileListModel::ColumnSize);
        QCOMPARE(model.outputBytes(0), qint64(317440));

        // The engine's measure of the source replaces the listed one.
        model.setSizes(1, 1024, -1);
        QCOMPARE(sizeCell(1), QStringLiteral("1.0 kB"));
        model.setState(0, FileStatus::Ready);
        // The two -1 do different things: for the source it keeps the size already known, so the
        // cell still says 2.4 MB, and for the output it clears the old result.
        model.setSizes(0, -1, -1);
        QCOMPARE(model.outputBytes(0), qint64(-1));
        QCOMPARE(sizeCell(0), QStringLiteral("2.4 MB"));
        // Done without a known output size still shows the source alone, so stale numbers from the
        // earlier run cannot return.
        model.setState(0, FileStatus::Done);
        QCOMPARE(sizeCell(0), QStringLiteral("2.4 MB"));
    }

    // Same path twice: one row. Other spellings of the same file are other rows.
    void duplicates()
    {
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath("a.jpg"), kJpeg));
        FileListModel model;
        const QString file = dir.filePath("a.jpg");
        AddPath(&model, file);
        AddPath(&model, file);
        QCOMPARE(model.count(), 1);
        // Paths are compared as text, case included. No file of this name was made, so the row is
        // typed by its name.
        AddPath(&model, dir.filePath("A.JPG"));
        AddPath(&model, dir.path() + "/./a.jpg");
        AddPath(&model, dir.path() + "/./a.jpg");
        QCOMPARE(FileNames(model),
                 (QStringList{file, dir.filePath("A.JPG"), dir.path() + "/./a.jpg"}));
        // The folder offered again adds nothing; with a trailing '/' the paths are the same.
        AddPath(&model, dir.path());
        AddPath(&model, dir.path() + '/');
        QCOMPARE(model.count(), 3);
        // Once a row is gone its path may come back.
        model.removeRowsAt({0});
        QVERIFY(!model.contains(file));
        AddPath(&model, file);
        QCOMPARE(model.count(), 3);
        QCOMPARE(model.info(2)->FileName, file);
    }

    void walk()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("root");
        makeTree(root, {"a.jpg", "b.dat", ".hidden.jpg", "sub/c.jpg", "sub/.hid/d.jpg",
                        "sub/deeper/e.dat", "empty/", "album.jpg/f.dat", "z/y/x/w.jpg"});
        // Neither this file nor short.dat may be listed: one has no image type, and the other is
        // 17 bytes long, too short to be read, with a name that gives no type.
        QVERIFY(WriteFile(root + "/notes.txt", kPlain));
        QVERIFY(WriteFile(root + "/sub/short.dat", kJpeg.left(17)));

        FileListModel model;
        AddPath(&model, root);

        // find(1) lists every file, in the order the file system gives them: the rows are the
        // same files, depth-first with each folder's entries in the byte order of their names.
        QProcess find;
        find.start(QStringLiteral("find"), {root, "-mindepth", "1", "-type", "f"});
        QVERIFY(find.waitForFinished(10000));
        QStringList found;
        for (const QString &line : QString::fromUtf8(find.readAllStandardOutput()).split('\n')) {
            // The two files that are not images are taken out, so what remains of find's output
            // should be exactly the model's rows.
            if (!line.isEmpty() && !line.endsWith("notes.txt") && !line.endsWith("short.dat"))
                found.append(line);
        }
        QStringList expected;
        // Files and folders are mixed in one order: '.' sorts before 'a', and "a.jpg" before
        // "album.jpg" because '.' comes before 'l'. A folder's content stands where the folder's
        // own name falls.
        for (const char *name : {".hidden.jpg", "a.jpg", "album.jpg/f.dat", "b.dat",
                                 "sub/.hid/d.jpg", "sub/c.jpg", "sub/deeper/e.dat", "z/y/x/w.jpg"})
            expected.append(root + '/' + QLatin1String(name));
        // Order is checked here, before both lists are sorted. find gives no fixed order, so the
        // comparison with its output can check the set alone.
        QCOMPARE(FileNames(model), expected);
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);
        // Every row found by the walk knows the folder it was given as; a file given by its own
        // path has none.
        for (int row = 0; row < model.count(); ++row)
            QCOMPARE(model.info(row)->Root, root);
        AddPath(&model, root + "/notes.txt");
        AddPath(&model, root + "/a.jpg"); // already listed: keeps its folder
        // Still 8, because notes.txt has no type and a.jpg is listed already.
        QCOMPARE(model.count(), 8);
        const QString single = dir.filePath("single.jpg");
        QVERIFY(WriteFile(single, kJpeg));
        AddPath(&model, single);
        QCOMPARE(model.count(), 9);
        QCOMPARE(model.info(8)->Root, QString());

        FileListModel empty;
        AddPath(&empty, root + "/empty");
        QCOMPARE(empty.count(), 0);
    }

    void walkLinks()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("root");
        makeTree(root, {"sub/a.jpg", "other/b.jpg"});
        // Back into an ancestor, into itself, and across to a folder off the walk path.
        QVERIFY(QFile::link(root, root + "/sub/up"));
        // The target is relative to the folder that holds the link, so "." is "sub" itself and
        // "../other" below is root/other.
        QVERIFY(QFile::link(".", root + "/sub/self"));
        QVERIFY(QFile::link("../other", root + "/sub/across"));
        QVERIFY(QFile::link("sub/a.jpg", root + "/link.jpg"));
        QVERIFY(QFile::link("nowhere.jpg", root + "/broken.jpg"));

        FileListModel model;
        AddPath(&model, root);
        QStringList names = FileNames(model);
        // Sorted because this test is about which files are reached, not about their order.
        names.sort();
        // "other/b.jpg" appears twice, directly and through "sub/across". A folder is skipped when
        // it is already on the path being walked, as with "up" and "self", but not merely because
        // it was visited elsewhere.
        QCOMPARE(names,
                 (QStringList{root + "/broken.jpg", root + "/link.jpg", root + "/other/b.jpg",
                              root + "/sub/a.jpg", root + "/sub/across/b.jpg"}));
        // The broken link cannot be read and is typed by its name.
        for (int row = 0; row < model.count(); ++row)
            QCOMPARE(model.info(row)->Format, QStringLiteral("JPG"));

        // Starting at the link itself: the walk goes round once and stops.
        FileListModel fromLink;
        // This link leads to root itself, so root's files are listed under the link's spelling.
        // Inside, "sub/up" leads back to the starting folder and is not entered again.
        AddPath(&fromLink, root + "/sub/up");
        names = FileNames(fromLink);
        names.sort();
        QCOMPARE(names, (QStringList{root + "/sub/up/broken.jpg", root + "/sub/up/link.jpg",
                                     root + "/sub/up/other/b.jpg", root + "/sub/up/sub/a.jpg",
                                     root + "/sub/up/sub/across/b.jpg"}));
    }

    void walkUnlistable()
    {
        QTemporaryDir dir;
        makeTree(dir.path(), {"open/a.jpg", "closed/b.jpg"});
        QVERIFY(OpenToOthers(dir.path()));
        QVERIFY(OpenToOthers(dir.filePath("open")));
        // Write permission alone allows neither listing nor entering the folder, for its owner as
        // well as for others.
        QVERIFY(QFile::setPermissions(dir.filePath("closed"), QFileDevice::WriteOwner));
        FileListModel model;
        QStringList closedSeen;
        {
            // The block keeps the changed identity to the two readings below. Their results are
            // stored outside it and compared only after the permissions are back.
            const OrdinaryUserFiles asUser;
            QVERIFY(OrdinaryUserFiles::current() != 0);
            closedSeen = QDir(dir.filePath("closed")).entryList(QDir::Files);
            AddPath(&model, dir.path());
        }
        // Gives the owner access again before the comparisons, which may leave the function early.
        // Without it QTemporaryDir could not empty the folder when an ordinary user runs the
        // tests.
        QFile::setPermissions(dir.filePath("closed"), QFileDevice::ReadOwner |
                                                          QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner);
        // Confirms that the folder really was closed to the reader. Otherwise a missing b.jpg
        // would prove nothing about the walk.
        QVERIFY2(closedSeen.isEmpty(), qPrintable(closedSeen.join(' ')));
        // The closed folder costs only its own files; the walk goes on to its neighbour.
        QCOMPARE(FileNames(model), QStringList{dir.filePath("open/a.jpg")});
    }

    void emptyPathAddsNothing()
    {
        FileListModel model;
        AddPath(&model, QString());
        AddListEntry(&model, QString());
        QCOMPARE(model.count(), 0);
    }

    void modelRows()
    {
        FileListModel model;
        for (const char *name : {"a", "b", "c", "d", "e", "f"}) {
            auto info = std::make_unique<TFileInfo>();
            info->FileName = QString::fromLatin1(name);
            info->Title = info->FileName;
            info->Format = QStringLiteral("JPG");
            QVERIFY(model.append(std::move(info)));
        }
        auto twin = std::make_unique<TFileInfo>();
        twin->FileName = QStringLiteral("c");
        // append refuses a name that is already listed and returns false. The existing row is not
        // updated with the status passed along.
        QVERIFY(!model.append(std::move(twin), FileStatus::Failed));
        QCOMPARE(model.count(), 6);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setState(2, FileStatus::Done);
        QCOMPARE(model.state(2), FileStatus::Done);
        QCOMPARE(changed.count(), 1);
        // Argument 0 is the first cell of the changed range: one status change sends one signal,
        // starting at the status column.
        QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(2, FileListModel::ColumnStatus));
        // Row numbers outside the list are harmless throughout: setting does nothing, info gives
        // null, status gives an empty text and state gives Ready.
        model.setState(9, FileStatus::Failed);
        QCOMPARE(model.info(9), nullptr);
        QCOMPARE(model.status(-1), QString());
        QCOMPARE(model.state(-1), FileStatus::Ready);

        // The numbers refer to the rows as they are before the call, in any order and with
        // repeats: 0, 1 and 4 are a, b and e. The Done status set on "c" at row 2 has to move with
        // it to row 0.
        model.removeRowsAt({4, 0, 1, 4});
        QCOMPARE(FileNames(model), (QStringList{"c", "d", "f"}));
        QCOMPARE(model.state(0), FileStatus::Done);
        QVERIFY(!model.contains("a"));
        QVERIFY(model.contains("d"));
        QVERIFY(model.removeRows(1, 2));
        // One row is left, so row 1 no longer exists and the call reports false.
        QVERIFY(!model.removeRows(1, 1));
        QCOMPARE(FileNames(model), QStringList{"c"});
        model.clear();
        QCOMPARE(model.count(), 0);
        QVERIFY(!model.contains("c"));
    }

    // Rows a to f; the indexes as a selection or a caller may give them.
    void removeRowsAt_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("removals"); // one per run of neighbouring rows

        const QStringList all = {"a", "b", "c", "d", "e", "f"};
        QTest::newRow("none") << QList<int>{} << all << 0;
        // Sorted, the rows are 0, 1, 3 and 5. That makes the runs 0 to 1, 3, and 5, hence three
        // signals, with "c" and "e" left.
        QTest::newRow("runs and a single row")
            << QList<int>{5, 1, 0, 3} << QStringList{"c", "e"} << 3;
        QTest::newRow("repeats within a run")
            << QList<int>{2, 3, 3, 2} << QStringList{"a", "b", "e", "f"} << 1;
        QTest::newRow("run going past the last row")
            << QList<int>{4, 5, 6} << QStringList{"a", "b", "c", "d"} << 1;
        // Row -1 is dropped, and what remains of the run, 0 to 1, is still removed in one step.
        QTest::newRow("run starting before the first row")
            << QList<int>{-1, 0, 1} << QStringList{"c", "d", "e", "f"} << 1;
        QTest::newRow("every row and more on both sides")
            << QList<int>{-2, -1, 0, 1, 2, 3, 4, 5, 6, 7} << QStringList{} << 1;
        QTest::newRow("out of range only") << QList<int>{-1, 6, 100} << all << 0;
        // Looking for a neighbour by adding 1 to the greatest int, or taking 1 from the smallest,
        // would overflow. Both lie outside the list, so row 2 alone goes.
        QTest::newRow("the extremes of int")
            << QList<int>{std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 2}
            << QStringList{"a", "b", "d", "e", "f"} << 1;
    }
    void removeRowsAt()
    {
        QFETCH(QList<int>, rows);
        QFETCH(QStringList, left);
        QFETCH(int, removals);

        // Row n ("a" + n) gets status n mod 4 and its own name in capitals as its reason.
        const auto stateOf = [](const QString &Name) {
            return FileStatus((Name.at(0).unicode() - 'a') % 4);
        };
        FileListModel model;
        for (const char *name : {"a", "b", "c", "d", "e", "f"}) {
            auto info = std::make_unique<TFileInfo>();
            info->FileName = QString::fromLatin1(name);
            const FileStatus state = stateOf(info->FileName);
            QVERIFY(model.append(std::move(info), state));
            // count() - 1 is the row just appended, since append adds at the end.
            model.setReason(model.count() - 1, QString::fromLatin1(name).toUpper());
        }
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.removeRowsAt(rows);

        // Has to come before the loop, which reads left by the model's row numbers and relies on
        // both having the same length.
        QCOMPARE(FileNames(model), left);
        QCOMPARE(removed.count(), removals);
        for (int row = 0; row < model.count(); ++row) {
            // each row kept its own status and reason
            QCOMPARE(model.state(row), stateOf(left.at(row)));
            QCOMPARE(model.reason(row), left.at(row).toUpper());
        }
        for (const char *name : {"a", "b", "c", "d", "e", "f"})
            QCOMPARE(model.contains(QString::fromLatin1(name)),
                     left.contains(QString::fromLatin1(name)));
    }

    void view()
    {
        ListFileView view;
        QCOMPARE(view.objectName(), QStringLiteral("ListFile"));
        // The view shows its model through the filter, which sorts and leaves rows out.
        QCOMPARE(view.model(), view.filterModel());
        QCOMPARE(view.filterModel()->sourceModel(), view.fileModel());
        QCOMPARE(view.fileModel()->columnCount(), 4);
        QCOMPARE(view.columnWidth(1), 60);
        QCOMPARE(view.columnWidth(2), 60);
        // A long size change shows whole; the file name takes the room that is left.
        const QString longChange =
            SizeChangeText((qint64(999) << 20) + (qint64(900) << 10), (qint64(99) << 10) + 900,
                           QLocale(CurrentLanguage()));
        QVERIFY(view.columnWidth(3) > view.fontMetrics().horizontalAdvance(longChange));
        // The titles are Korean although the language is "en", because the view has not been
        // through TranslateComponent yet.
        const QStringList titles = {"파일이름", "타입", "상태", "크기"};
        for (int column = 0; column < 4; ++column)
            QCOMPARE(view.model()->headerData(column, Qt::Horizontal).toString(),
                     titles.at(column));
        QCOMPARE(view.selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!view.rootIsDecorated());
        QVERIFY(view.uniformRowHeights());
        // A header click sorts; until then the rows stand in the order they came.
        QVERIFY(view.isSortingEnabled());
        // -1 stands for no sorted column.
        QCOMPARE(view.header()->sortIndicatorSection(), -1);

        auto *menu = view.findChild<QMenu *>("PopList");
        QVERIFY(menu);
        QCOMPARE(menu, view.PopList);
        // The two deletions first, as always; undo, opening a result and copying reasons after.
        QStringList names;
        for (const QAction *action : menu->actions())
            names << action->objectName();
        // The empty string is a menu entry without an object name, between the deletions with
        // their undo and the rest.
        QCOMPARE(names, (QStringList{"BtnDelete", "BtnDeleteAll", "BtnUndo", "", "BtnOpen",
                                     "BtnShowInFolder", "BtnCopyReason"}));
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("선택된 목록 삭제"));
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("모든 목록 삭제"));
        QCOMPARE(view.BtnCopyReason->text(), QStringLiteral("이유 복사"));

        view.resize(420, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The four widths have to add up to the viewport exactly, with no gap and no sideways
        // scrolling. The window must be shown first so that the viewport has its real size.
        QCOMPARE(view.columnWidth(0) + view.columnWidth(1) + view.columnWidth(2) +
                     view.columnWidth(3),
                 view.viewport()->width());
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                view.viewport()->mapToGlobal(QPoint(10, 10)));
        // Sent straight to the viewport, as a right click there would be. The menu may open a
        // little later, so the check after it waits.
        QCoreApplication::sendEvent(view.viewport(), &event);
        QTRY_VERIFY(menu->isVisible());
        menu->hide();

        // Translated with the window: column titles and menu items.
        TranslateComponent(&view, QStringLiteral("ja"));
        QCOMPARE(view.model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("ファイル名"));
        QCOMPARE(view.header()->model()->headerData(2, Qt::Horizontal).toString(),
                 QStringLiteral("状態"));
        QCOMPARE(view.model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("サイズ"));
        QCOMPARE(view.BtnDelete->text(), QStringLiteral("削除"));
        QCOMPARE(view.BtnDeleteAll->text(), QStringLiteral("すべて削除"));
        // Puts back the language that initTestCase checked, so the Japanese texts do not carry
        // over to the tests that run later.
        SetCurrentLanguage(QStringLiteral("en"));
    }

    void viewEdits()
    {
        QTemporaryDir dir;
        makeTree(dir.path(), {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"});
        QStringList files;
        for (int i = 1; i <= 5; ++i)
            files.append(dir.filePath(QStringLiteral("%1.jpg").arg(i)));

        ListFileView view;
        bool running = false;
        // The view asks this function at the time of each edit, so flipping the variable is enough
        // to start and stop a run here.
        view.setRunActive([&running] { return running; });
        FileListModel *model = view.fileModel();

        view.AddFile({});
        QCOMPARE(model->count(), 0);
        running = true;
        // Files offered during a run are dropped, not kept for later: the list gets them only from
        // the second call, made after the run.
        view.AddFile(files);
        QCOMPARE(model->count(), 0);
        running = false;
        view.AddFile(files);
        QCOMPARE(FileNames(*model), files);

        // Delete with nothing selected changes nothing.
        view.BtnDelete->trigger();
        QCOMPARE(model->count(), 5);

        // Takes model rows and selects them through viewIndex, since the selection holds the
        // view's indexes, which belong to the filter model.
        auto selectRows = [&](std::initializer_list<int> rows) {
            view.selectionModel()->clearSelection();
            for (int row : rows)
                view.selectionModel()->select(view.viewIndex(row), QItemSelectionModel::Select |
                                                                       QItemSelectionModel::Rows);
        };
        selectRows({1, 3});
        running = true;
        // Both deletions are refused during a run, but the selection of rows 1 and 3 stays, so the
        // same click works once the run is over and removes 2.jpg and 4.jpg.
        view.BtnDelete->trigger();
        view.BtnDeleteAll->trigger();
        QCOMPARE(model->count(), 5);
        running = false;
        view.BtnDelete->trigger();
        QCOMPARE(FileNames(*model), (QStringList{files[0], files[2], files[4]}));
        // Deleting may stop repainting while it works. Painting must be on again afterwards, or
        // the view would stay frozen.
        QVERIFY(view.updatesEnabled());

        selectRows({0, 1, 2});
        view.BtnDeleteClick();
        QCOMPARE(model->count(), 0);

        view.AddFile({dir.path()});
        QCOMPARE(model->count(), 5);
        view.BtnDeleteAll->trigger();
        QCOMPARE(model->count(), 0);

        view.AddFile(files);
        view.FormClose();
        QCOMPARE(model->count(), 0);

        // Without the main window's test no run is ever active.
        view.setRunActive({});
        QVERIFY(!view.runActive());
        view.AddFile({files[0]});
        QCOMPARE(model->count(), 1);
    }
};

PICTRAIL_TEST_MAIN(TestList)

// The view's filter and sort change what shows where, never the model's rows: a run and the
// model's callers keep their row numbers.
void TestList::filterAndSortKeepModelRows()
{
    ListFileView view;
    FileListModel *model = view.fileModel();
    for (const char *name : {"b10.jpg", "b2.jpg", "a.png", "c.gif"}) {
        const QString title = QString::fromLatin1(name);
        // section('.', 1) takes what follows the first dot, so "b10.jpg" gets the format JPG.
        model->append(std::make_unique<TFileInfo>(
            TFileInfo{QStringLiteral("/x/") + title, title, title.section('.', 1).toUpper(), {}}));
    }
    QCOMPARE(model->count(), 4);
    // The sizes run 400, 100, 300, 200 by row, so ordering by size differs from the order of the
    // rows and from that of the names.
    model->setSizes(0, 400, -1);
    model->setSizes(1, 100, -1);
    model->setSizes(2, 300, -1);
    model->setSizes(3, 200, -1);
    model->setState(1, FileStatus::Failed);
    model->setState(2, FileStatus::Done);
    model->setState(3, FileStatus::Failed);

    // Reads the rows as the view shows them and maps each back with sourceRow, so it also checks
    // that mapping.
    const auto shown = [&view] {
        QStringList titles;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            titles << view.fileModel()->info(view.sourceRow(view.model()->index(row, 0)))->Title;
        return titles;
    };
    QCOMPARE(shown(), (QStringList{"b10.jpg", "b2.jpg", "a.png", "c.gif"}));
    view.sortByColumn(FileListModel::ColumnFileName, Qt::AscendingOrder);
    // Digits are compared as numbers, so b2 comes before b10. Compared by character, b10 would be
    // first.
    QCOMPARE(shown(), (QStringList{"a.png", "b2.jpg", "b10.jpg", "c.gif"}));
    view.sortByColumn(FileListModel::ColumnType, Qt::AscendingOrder);
    // Equal types go by name: b2 stands before b10 although b10 is row 0 of the model.
    QCOMPARE(shown(), (QStringList{"c.gif", "b2.jpg", "b10.jpg", "a.png"}));
    // Failures first.
    view.sortByColumn(FileListModel::ColumnStatus, Qt::AscendingOrder);
    // The order is failed, ready, done. Within the failures b2 precedes c.gif, by name again,
    // although the sort before this one had them the other way round.
    QCOMPARE(shown(), (QStringList{"b2.jpg", "c.gif", "b10.jpg", "a.png"}));
    view.sortByColumn(FileListModel::ColumnSize, Qt::DescendingOrder);
    QCOMPARE(shown(), (QStringList{"b10.jpg", "a.png", "c.gif", "b2.jpg"}));
    QCOMPARE(model->info(0)->Title, QStringLiteral("b10.jpg"));

    view.setFilter(FileFilterModel::ShowFailed);
    // The filter keeps the sort: still the largest first, with 200 for c.gif and 100 for b2.
    QCOMPARE(shown(), (QStringList{"c.gif", "b2.jpg"}));
    // A row that fails joins the failed view at once.
    model->setState(0, FileStatus::Failed);
    QCOMPARE(shown(), (QStringList{"b10.jpg", "c.gif", "b2.jpg"}));
    view.setFilter(FileFilterModel::ShowConverted);
    QCOMPARE(shown(), QStringList{"a.png"});
    // Model row 0 has failed and is hidden by this filter, so it has no index in the view. Callers
    // have to expect an invalid one.
    QVERIFY(!view.viewIndex(0).isValid());

    // Deleting the selection of a sorted, filtered view deletes those model rows.
    view.setFilter(FileFilterModel::ShowFailed);
    // The view's first row is b10.jpg at 400, which is also model row 0.
    view.selectionModel()->select(view.model()->index(0, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(view.selectedSourceRows(), QList<int>{0});
    view.BtnDeleteClick();
    view.setFilter(FileFilterModel::ShowAll);
    // Sorting by column -1 turns sorting off, and the rows stand in the model's order again.
    view.sortByColumn(-1, Qt::AscendingOrder);
    QCOMPARE(shown(), (QStringList{"b2.jpg", "a.png", "c.gif"}));
}

void TestList::deleteAllUndoRestoresRows()
{
    FileListModel model;
    for (const char *name : {"a", "b", "c"})
        model.append(std::make_unique<TFileInfo>(TFileInfo{name, name, "JPG", {}}));
    model.setState(1, FileStatus::Failed);
    model.setReason(1, QStringLiteral("why"));
    model.setOutputs(0, {QStringLiteral("/o/a.png")});
    model.setSizes(0, 10, 5);
    // takeAll empties the model and hands over the rows with their status, reason, outputs and
    // sizes, which is all that restore needs.
    const QList<FileListModel::SavedRow> saved = model.takeAll();
    QCOMPARE(model.count(), 0);
    QCOMPARE(saved.size(), 3);
    model.append(std::make_unique<TFileInfo>(TFileInfo{"c", "c", "JPG", {}}));
    model.append(std::make_unique<TFileInfo>(TFileInfo{"d", "d", "JPG", {}}));
    // "c" is listed again by now: it is not put back twice.
    QCOMPARE(model.restore(saved), 2);
    QCOMPARE(FileNames(model), (QStringList{"a", "b", "c", "d"}));
    QCOMPARE(model.state(1), FileStatus::Failed);
    QCOMPARE(model.reason(1), QStringLiteral("why"));
    QCOMPARE(model.outputs(0), QStringList{QStringLiteral("/o/a.png")});
    QCOMPARE(model.outputBytes(0), 5);
    // The row is looked up by its info and its name together. The same info with another name
    // gives -1.
    QCOMPARE(model.rowOf(model.info(3), QStringLiteral("d")), 3);
    QCOMPARE(model.rowOf(model.info(3), QStringLiteral("other")), -1);
}

void TestList::toolTipsWrapAndNameCutShort()
{
    QCOMPARE(WrappedToolTip(QStringLiteral("a/b\n<c>")),
             QStringLiteral("<qt>a/\u200Bb<br>&lt;c&gt;</qt>"));
    // Qt wraps the lines of a tool tip only when it takes the text for rich text, so even plain
    // words must pass this test.
    QVERIFY(Qt::mightBeRichText(WrappedToolTip(QStringLiteral("plain"))));
    // An empty text must stay empty. Wrapped in tags it would bring up an empty tip.
    QVERIFY(WrappedToolTip({}).isEmpty());

    QTemporaryDir dir;
    // The name has 124 characters, too wide for the 420-pixel window set below, so its cell is cut
    // short.
    const QString longName = QString(120, QLatin1Char('n')) + QStringLiteral(".jpg");
    makeTree(dir.path(), {"short.jpg", longName});
    ListFileView view;
    view.AddFile({dir.filePath("short.jpg"), dir.filePath(longName)});
    view.fileModel()->setReason(0, QStringLiteral("The file is damaged or incomplete"));
    view.resize(420, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Sends the help event directly, so no hovering time passes, and returns an empty text when no
    // tip came up.
    const auto tipAt = [&view](int row) {
        const QRect cell = view.visualRect(view.viewIndex(row));
        QHelpEvent help(QEvent::ToolTip, cell.center(),
                        view.viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(view.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Row 0 has a name that fits, and its tip gives the reason. Row 1 has no reason, and its tip
    // gives the full path of the name that was cut short.
    QCOMPARE(tipAt(0), WrappedToolTip(QStringLiteral("The file is damaged or incomplete")));
    QCOMPARE(tipAt(1), WrappedToolTip(dir.filePath(longName)));
    // The tip belongs to the application and not to this view, so it is closed here and cannot be
    // taken for the tip of a later test.
    QToolTip::hideText();
}

void TestList::runKeepsTheCurrentRowInView()
{
    FileListModel *model = nullptr;
    // Declared before the view, so the variable the view's function refers to still exists while
    // the view is being destroyed.
    bool running = true;
    ListFileView view;
    view.setRunActive([&running] { return running; });
    model = view.fileModel();
    for (int i = 0; i < 200; ++i)
        model->append(std::make_unique<TFileInfo>(
            TFileInfo{QString::number(i), QString::number(i), "JPG", {}}));
    view.resize(420, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // True only when the row's whole cell lies inside the viewport; a row cut by the edge does not
    // count.
    const auto inView = [&view](int row) {
        return view.viewport()->rect().contains(view.visualRect(view.viewIndex(row)));
    };
    // With 200 rows in a window 150 pixels high, row 150 starts out of view. Without this check
    // the one after the status change would prove nothing.
    QVERIFY(!inView(150));
    model->setState(150, FileStatus::Converting);
    QVERIFY(inView(150));
    // Without a run the list stays where the user put it.
    running = false;
    model->setState(20, FileStatus::Converting);
    // The list still stands near row 150, so row 20 stays out of view although it got the same
    // status.
    QVERIFY(!inView(20));
}

#include "tst_list.moc"
