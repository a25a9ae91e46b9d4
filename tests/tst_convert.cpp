/*
 * Drives the converter from the choice of an output name to the finished file, in two ways. With
 * copies of a recording program in place of the tools, the tests compare exact command lines and
 * stage warnings, failures and files that appear in mid-run; with the real tools they look at the
 * picture that comes out. A typical test makes a fresh folder, fills the shared settings through
 * configure, runs a Converter, and then inspects the log, the output folder and the cache folder.
 * The fixtures and tool folders must exist first, and the cache folder must be empty again when a
 * test ends, because init checks it before the next one.
 */
#include "HostileFiles.h"
#include "TestEnv.h"
#include "TestPdf.h"
#include "TestTools.h"

#include "convert/input/TiffHeader.h"
#include "convert/output/OutputFolder.h"
#include "convert/output/OutputNaming.h"
#include "convert/system/Runner.h"
#include "convert/tools/Converter.h"
#include "convert/tools/IconDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using CallList = QList<QStringList>;

namespace {

QString vendorTool(const QString &name)
{
    // The path starts from the executable's folder and not from the working directory, so the
    // tests may be started from anywhere.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vendor/") + name;
}

QString runMagick(const QStringList &args)
{
    // The captured text is the only result. The fixtures compare it with an empty string, so a
    // silent run counts as success and any message as a failure; describe and colourAt parse it
    // instead.
    return RunAndCapture(vendorTool(QStringLiteral("magick")), args);
}

// ImageMagick expands wildcards in names, so the checks below read each file through a link
// with a plain name.
class PlainLink
{
public:
    // The link keeps the suffix of the real file, so a format that ImageMagick recognises by its
    // extension is still recognised under the plain name.
    explicit PlainLink(const QString &path)
        : m_path(m_dir.filePath(QStringLiteral("probe.") + QFileInfo(path).suffix()))
    {
        // The target is made absolute because a relative one would be resolved from the folder
        // that holds the link and would point nowhere.
        QFile::link(QFileInfo(path).absoluteFilePath(), m_path);
    }
    QString path() const { return m_path; }

private:
    // Declared before m_path because members are initialised in the order of declaration and
    // m_path is built from this folder. The folder goes with the object, so a PlainLink must
    // outlive the tool run that reads through it.
    QTemporaryDir m_dir;
    QString m_path;
};

// "FORMAT WxH frames" of a picture file, as ImageMagick reads it.
QString describe(const QString &file)
{
    const PlainLink link(file);
    const QString path = link.path();
    const QString text = runMagick(
        {QStringLiteral("-define"), QStringLiteral("filename:literal=true"), path,
         QStringLiteral("-format"), QStringLiteral("%m %wx%h %n\n"), QStringLiteral("info:")});
    // The format is printed once for each frame, so an animation of three frames gives "GIF 24x16
    // 3" three times. The first line already holds the total.
    return text.section(QLatin1Char('\n'), 0, 0);
}

// "red", "green" or "blue" for a pixel clearly of that colour, else the channel values.
QString colourAt(const QString &file, int x, int y)
{
    const PlainLink link(file);
    const QString path = link.path();
    const QString p = QStringLiteral("p{%1,%2}").arg(x).arg(y);
    const QString text = runMagick(
        {QStringLiteral("-define"), QStringLiteral("filename:literal=true"), path,
         QStringLiteral("-format"),
         QStringLiteral("%[fx:int(255*%1.r)] %[fx:int(255*%1.g)] %[fx:int(255*%1.b)]").arg(p),
         QStringLiteral("info:")});
    // Three words are expected. An error message or the values of several frames have another
    // count and are returned as they are, so that a failed comparison shows what ImageMagick said.
    const QStringList values = text.split(QLatin1Char(' '));
    if (values.size() != 3)
        return text;
    const int r = values[0].toInt(), g = values[1].toInt(), b = values[2].toInt();
    // The limits leave room for lossy encoding: 238 0 17 is still red. A colour in between falls
    // through all three tests and is returned as numbers, which greyEncapsulated relies on.
    if (r > 200 && g < 60 && b < 60)
        return QStringLiteral("red");
    if (g > 200 && r < 60 && b < 60)
        return QStringLiteral("green");
    if (b > 200 && r < 60 && g < 60)
        return QStringLiteral("blue");
    return text;
}

// A PDF with one 1 x 1 inch page per colour ("1 0 0" is red), filled with that colour.
QByteArray makePdf(const QList<QByteArray> &colours)
{
    QList<QByteArray> objects;
    QByteArray kids;
    // Object numbers follow the order of the list: 1 is the catalogue, 2 the page tree, and then
    // each page is followed by its content. Three colours give pages 3, 5 and 7 with contents 4, 6
    // and 8, so the appends below must keep that order.
    for (int i = 0; i < colours.size(); ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(colours.size()) +
                   " >>";
    for (int i = 0; i < colours.size(); ++i) {
        // A PDF unit is 1/72 inch, so the rectangle of 72 by 72 covers the whole page of one inch.
        // The colour goes in front of the rg operator, which sets the fill.
        const QByteArray stream = colours[i] + " rg 0 0 72 72 re f";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents " +
                       QByteArray::number(4 + 2 * i) + " 0 R /Resources << >> >>";
        // The length counts the bytes between the line breaks around the stream, so it is taken
        // from the stream itself and not from the assembled object.
        objects << "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream +
                       "\nendstream";
    }
    return pdfFromObjects(objects);
}

// A drawing of 72 x 48 points, red in its left half and blue in its right, placed at (x, y) and
// declared by its bounding box; FirstLine is the file's header line.
QByteArray makeEps(int x, int y, const QByteArray &firstLine = "%!PS-Adobe-3.0 EPSF-3.0")
{
    // For x = 5000 and y = 4000 the box reads 5000 4000 5072 4048, and the blue half starts at
    // 5036. A caller that passes a first line without EPSF gets the same drawing as plain
    // PostScript, which the converter treats differently.
    const QByteArray left = QByteArray::number(x), bottom = QByteArray::number(y);
    return firstLine + "\n%%Creator: Pictrail tests\n%%BoundingBox: " + left + " " + bottom + " " +
           QByteArray::number(x + 72) + " " + QByteArray::number(y + 48) +
           "\n%%EndComments\n"
           "1 0 0 setrgbcolor " +
           left + " " + bottom + " 36 48 rectfill\n0 0 1 setrgbcolor " +
           QByteArray::number(x + 36) + " " + bottom + " 36 48 rectfill\nshowpage\n%%EOF\n";
}

// heif-info's report of a HEIF or AVIF file; empty when the tool is missing.
QString heifInfo(const QString &file)
{
    // Searched for on the PATH and not in the vendor folder, since the converter itself does not
    // need it. realAvif turns the empty result into a failure that names the missing program.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("heif-info"));
    return tool.isEmpty() ? QString() : RunAndCapture(tool, {file});
}

// True means that all the bytes were accepted, not just some. An existing file is emptied first,
// and the folder has to be there already because opening a file does not create one.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file apart from an empty one, so comparing the content of a file
    // that was not written fails with a readable message.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString &folder)
{
    // Hidden names are listed as well, because an output in progress has one: a leftover would
    // otherwise go unnoticed. The list is sorted since directory order is arbitrary, and expected
    // lists have to be in the same order. A folder that does not exist gives an empty list too.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                               QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

QString cacheFolder()
{
    // Asked for anew on each call and not stored, because the lookup also creates the folder if it
    // has gone, as specialFolders checks.
    return GetSpecialFolder(CSIDL_INTERNET_CACHE);
}

// The calls the recording tools logged: each list starts with the tool's name.
CallList readCalls(const QString &log)
{
    // A line "--- magick" opens a call and the lines after it are its arguments, one to a line, so
    // {"magick", "-strip", "out.png"} comes from three lines. A missing log gives no calls:
    // readFile then returns its marker, a single line, and that line is dropped below as the last
    // one.
    CallList calls;
    QStringList lines = QString::fromUtf8(readFile(log)).split(QLatin1Char('\n'));
    lines.removeLast(); // the empty text after the last line break
    for (const QString &line : std::as_const(lines)) {
        if (line.startsWith(QLatin1String("--- ")))
            calls.append({line.mid(4)});
        else if (!calls.isEmpty())
            calls.last().append(line);
    }
    // A file whose header this program cannot read is measured by ImageMagick's -ping first
    // (tst_inputlimits checks that call); the conversion's own calls are the ones here.
    calls.removeIf([](const QStringList &call) { return call.contains(QLatin1String("-ping")); });
    return calls;
}

// A tool writes an output under a hidden name beside it, ".<stem>.pictrail-XXXXXX.<ext>" for
// "<stem>.<ext>", until it is complete. The real name such a path stands for; empty for any other.
QString realNameOf(const QString &path)
{
    // The three captures are the folder, the stem and the extension, which may be absent:
    // "/w/.cat.pictrail-a1B2c3.png" becomes "/w/cat.png". A slash is required, so ordinary
    // switches such as -strip do not match and give an empty string.
    static const QRegularExpression hidden(
        QStringLiteral("^(.*/)\\.(.*)\\.pictrail-[A-Za-z0-9]{6}(\\.[^./]*)?$"));
    const QRegularExpressionMatch match = hidden.match(path);
    return match.hasMatch() ? match.captured(1) + match.captured(2) + match.captured(3) : QString();
}

// The calls with each hidden output name replaced by the real name it stands for; *count says
// how many were replaced.
CallList withRealNames(CallList calls, int *count = nullptr)
{
    // Counts replaced arguments, not calls. The tests use the number to show that an output really
    // was written under a hidden name, since after the replacement the lists alone could no longer
    // tell. The list is taken by value, so the caller's own copy keeps the hidden names.
    int replaced = 0;
    for (QStringList &call : calls) {
        for (QString &arg : call) {
            const QString real = realNameOf(arg);
            if (!real.isEmpty()) {
                arg = real;
                ++replaced;
            }
        }
    }
    if (count)
        *count = replaced;
    return calls;
}

// The ImageMagick call that turns the raster Ghostscript wrote (its "-sOutputFile=" argument)
// into Output, as a PNG input at its own size.
QStringList rasterToImage(const QString &OutputFileArg, const QString &Output)
{
    // Ghostscript is given each percent sign doubled, because it reads a single one as a page
    // number pattern, but the file on disk has the single sign. An argument ending in
    // "50%%-%%s.png" is therefore passed to ImageMagick as "50%-%s.png[0]".
    const QString raster =
        OutputFileArg.mid(QStringLiteral("-sOutputFile=").size()).replace("%%", "%");
    return {"magick", "-define", "filename:literal=true", raster + "[0]", "-auto-orient", "+repage",
            "-strip", Output};
}

// An icon file's directory, and at each entry's place the start of its picture: a bitmap header
// (40 bytes, then the bit count) or a PNG's signature and IHDR. Each entry: width and height
// bytes (0 for 256 or more), bits per pixel, and whether it is a PNG of that real size.
struct IconEntry
{
    int width;
    int height;
    // Goes into the directory entry for both kinds of picture. For a PNG it appears nowhere else,
    // as the PNG header written below has fixed depth and colour bytes.
    int bits;
    bool png;
};

QByteArray bytes(std::initializer_list<int> Values)
{
    // Each number is cut to its low eight bits, which lets the caller pass shifted values without
    // masking them: 0x0100 split into four numbers gives 0, 0, 1, 0.
    QByteArray out;
    for (const int value : Values)
        out.append(char(value & 0xFF));
    return out;
}

QByteArray iconFile(const QList<IconEntry> &Entries)
{
    // Icon directories and bitmap headers store the low byte first, so 40 in four bytes is 40, 0,
    // 0, 0. PNG stores the high byte first, hence the second helper below.
    const auto le = [](quint32 Value, int Bytes) {
        QByteArray out;
        for (int i = 0; i < Bytes; ++i)
            out.append(char((Value >> (8 * i)) & 0xFF));
        return out;
    };
    const auto be = [](quint32 Value) {
        return bytes({int(Value >> 24), int(Value >> 16), int(Value >> 8), int(Value)});
    };
    QByteArray head = le(0, 2) + le(1, 2) + le(quint32(Entries.size()), 2);
    QByteArray pictures;
    // The pictures start after the 6-byte header and 16 bytes for each entry, so with three
    // entries the first one begins at byte 54.
    const int start = 6 + 16 * int(Entries.size());
    for (const IconEntry &e : Entries) {
        // Taken before this entry's picture is appended, so it is the place where that picture
        // will start. Moving it below the append would point each entry at the end of its own
        // picture.
        const int offset = start + int(pictures.size());
        // One byte cannot hold 256, so a side of 256 or more is written as 0. Two different
        // pictures can thus have the same size bytes, and a reader must look at the picture itself
        // to tell them apart.
        head += bytes({e.width >= 256 ? 0 : e.width, e.height >= 256 ? 0 : e.height, 0, 0}) +
                le(1, 2) + le(quint32(e.bits), 2) + le(40, 4) + le(quint32(offset), 4);
        // A PNG states its real size in its own header. A bitmap inside an icon states twice its
        // height, because the rows of its mask are counted too; the fields and the 24 zero bytes
        // make up the 40-byte header, and no pixels follow, since the directory and headers are
        // all that is under test.
        if (e.png)
            pictures += QByteArray("\x89PNG\r\n\x1a\n", 8) + be(13) + "IHDR" +
                        be(quint32(e.width)) + be(quint32(e.height)) + bytes({8, 6, 0, 0, 0}) +
                        QByteArray(14, 0);
        else
            pictures += le(40, 4) + le(quint32(e.width), 4) + le(quint32(e.height * 2), 4) +
                        le(1, 2) + le(quint32(e.bits), 2) + QByteArray(24, 0);
    }
    return head + pictures;
}

QString lowerAscii(const QString &text)
{
    return text.toLower(); // the formats in these tests are ASCII
}

} // namespace

class TestConvert : public QObject
{
    Q_OBJECT

private:
    // Holds the fixtures, the tool folders and the work folders, and removes them all when the
    // test object is destroyed. Whatever must outlive a single test belongs under it.
    QTemporaryDir m_dir;
    QString m_fixtures;
    QString m_fakeTools;  // magick, cjpeg and gs all recording
    QString m_fakeMagick; // recording magick, real Ghostscript
    // A Converter built on this object sees later changes: hostileNames and optionsReadForEachFile
    // alter the settings between two files that go through the same converter.
    SharedConversionSettings m_settings;

    void configure(const QString &format, int quality = 75, int mode = 0, int value = 0,
                   const QString &savePath = {})
    {
        // Strict and SavePath are reset as well, so nothing leaks in from an earlier test. For the
        // same reason a test that wants strict handling must set it after this call, or it would
        // be switched off again. An empty SavePath puts the output beside the source.
        m_settings.update([&](ConversionSettings &s) {
            s.SaveFormat = format;
            s.Quality = quality;
            s.ResizeMode = mode;
            s.ResizeValue = value;
            s.SavePath = savePath;
            s.Strict = false;
        });
    }

    QString fixture(const QString &name) const { return m_fixtures + QLatin1Char('/') + name; }

    // A fresh folder for one test row.
    QString newFolder()
    {
        // The counter is static, so it runs on across all tests and rows. The names are work-1,
        // work-2 and so on, and no row finds files left by another, which matters because output
        // names depend on what already exists.
        static int counter = 0;
        const QString path = m_dir.filePath(QStringLiteral("work-%1").arg(++counter));
        QDir().mkpath(path);
        return path;
    }

    static bool makeToolFolder(const QString &folder, const QStringList &recording,
                               const QStringList &real)
    {
        const QString recorder =
            QCoreApplication::applicationDirPath() + QStringLiteral("/recording_tool");
        if (!QDir().mkpath(folder))
            return false;
        // The same program is copied under each tool's name. QFile::copy carries the permissions
        // over, so the copies can be executed, and it refuses to overwrite, so a folder can be
        // filled once.
        for (const QString &name : recording) {
            if (!QFile::copy(recorder, folder + QLatin1Char('/') + name))
                return false;
        }
        // Real tools are linked instead of copied. The canonical path follows any link in the
        // vendor folder to the final file, so the new link does not depend on a relative target.
        for (const QString &name : real) {
            if (!QFile::link(QFileInfo(vendorTool(name)).canonicalFilePath(),
                             folder + QLatin1Char('/') + name))
                return false;
        }
        return true;
    }

private slots:
    // ImageMagick reads an icon's entries in the directory's order; the largest is the one asked
    // for: the most pixels (a PNG inside says its own size past 255), then the most bits.
    void largestIconEntry_data()
    {
        QTest::addColumn<QByteArray>("file");
        // Entries are counted from 0, the way ImageMagick numbers frames, and -1 means that there
        // is no icon to choose from.
        QTest::addColumn<int>("entry");
        // The areas are 256, 2304 and 1024 pixels, so entry 1 wins. With the largest in the
        // middle, taking simply the first or the last entry would fail.
        QTest::newRow("largest in the middle")
            << iconFile({{16, 16, 32, false}, {48, 48, 32, false}, {32, 32, 32, false}}) << 1;
        // Both entries say 0, 256 pixels a side.
        QTest::newRow("a PNG of 300 pixels after a bitmap of 256")
            << iconFile({{256, 256, 32, false}, {300, 300, 0, true}}) << 1;
        // All three have 1024 pixels, so the bit count decides, and 32 beats 4 and 8.
        QTest::newRow("one size, more bits last")
            << iconFile({{32, 32, 4, false}, {32, 32, 8, false}, {32, 32, 32, false}}) << 2;
        QTest::newRow("not an icon") << QByteArray("GIF89a not an icon at all") << -1;
    }
    void largestIconEntry()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, entry);
        const QString path = newFolder() + QStringLiteral("/icon.ico");
        QVERIFY(writeFile(path, file));
        QCOMPARE(LargestIconEntry(path), entry);
    }

    // Qt Test runs this once before the other tests and skips them all if a check in it fails, so
    // a missing tool is reported here and not as a long list of failed conversions.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_fixtures = m_dir.filePath(QStringLiteral("fixtures"));
        QVERIFY(QDir().mkpath(m_fixtures));
        const QString literal = QStringLiteral("filename:literal=true");
        // The gradient runs from red at the top to blue at the bottom. The TIFF samples below use
        // the same picture, and tiffDepth checks it by the colours near both ends.
        QCOMPARE(runMagick({"-size", "24x16", "gradient:red-blue", fixture("photo.jpg")}),
                 QString());
        // Columns 0 to 11 are red and the rest stays transparent, so the picture has an alpha
        // channel that matters, as realAvif checks.
        QCOMPARE(runMagick({"-size", "24x16", "xc:none", "-fill", "red", "-draw",
                            "rectangle 0,0 11,15", fixture("alpha.png")}),
                 QString());
        QCOMPARE(runMagick({"-size", "24x16", "-delay", "10", "xc:red", "xc:lime", "xc:blue",
                            fixture("anim.gif")}),
                 QString());
        // Its 5x5 size differs from the 24x16 of the other pictures, so an output made from the
        // wrong file would give itself away by its size alone.
        QCOMPARE(runMagick({"-size", "5x5", "xc:yellow", fixture("decoy.png")}), QString());
        QVERIFY(writeFile(fixture("drawing.svg"),
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"16\" "
                          "viewBox=\"0 0 24 16\"><rect width=\"12\" height=\"16\" "
                          "fill=\"#ff0000\"/></svg>\n"));
        QVERIFY(writeFile(fixture("three.pdf"), makePdf({"1 0 0", "0 1 0", "0 0 1"})));
        QVERIFY(writeFile(fixture("one.pdf"), makePdf({"0 0 1"})));
        // Samples of 8 and 16 bits as integers, of 32 and 64 bits as floating point.
        QCOMPARE(runMagick(
                     {"-size", "24x16", "gradient:red-blue", "-depth", "8", fixture("deep8.tiff")}),
                 QString());
        QCOMPARE(runMagick({"-size", "24x16", "gradient:red-blue", "-depth", "16",
                            fixture("deep16.tiff")}),
                 QString());
        for (const char *depth : {"32", "64"}) {
            // ImageMagick complains of a predictor tag it cannot set, but writes the file.
            runMagick({"-size", "24x16", "gradient:red-blue", "-define",
                       "quantum:format=floating-point", "-depth", depth,
                       fixture(QStringLiteral("deep%1.tiff").arg(depth))});
        }
        // These checks do double duty: they prove that the samples have the intended depth, which
        // matters for the two floating-point files whose messages were ignored, and they test the
        // header reader itself. A file that is not a TIFF gives 0, and tiffDepth uses that for its
        // PNG row.
        QCOMPARE(TiffBitsPerSample(fixture("deep8.tiff")), 8);
        QCOMPARE(TiffBitsPerSample(fixture("deep16.tiff")), 16);
        QCOMPARE(TiffBitsPerSample(fixture("deep32.tiff")), 32);
        QCOMPARE(TiffBitsPerSample(fixture("deep64.tiff")), 64);
        QCOMPARE(TiffBitsPerSample(fixture("photo.jpg")), 0);
        QCOMPARE(describe(fixture("photo.jpg")), QStringLiteral("JPEG 24x16 1"));
        QCOMPARE(describe(fixture("alpha.png")), QStringLiteral("PNG 24x16 1"));
        QCOMPARE(describe(fixture("anim.gif")), QStringLiteral("GIF 24x16 3"));

        // The blank in the folder's name is useful: a tool path that was split at blanks somewhere
        // on the way to the process would not be found.
        m_fakeTools = m_dir.filePath(QStringLiteral("fake tools"));
        QVERIFY(makeToolFolder(m_fakeTools, {"magick", "cjpeg", "gs"}, {}));
        // With the real Ghostscript beside a recording ImageMagick, pages are truly rendered while
        // the calls that turn them into images are logged and can be made to fail.
        m_fakeMagick = m_dir.filePath(QStringLiteral("fake magick"));
        QVERIFY(makeToolFolder(m_fakeMagick, {"magick", "cjpeg"}, {"gs"}));
    }

    // Runs before each test and each row, so private folders left behind by one conversion fail
    // the very next check. A test that puts files into the cache folder on purpose has to delete
    // them itself, as documentPages does.
    void init() { QCOMPARE(entries(cacheFolder()), QStringList()); }

    void specialFolders()
    {
        const QString cache = cacheFolder();
        QVERIFY(cache.startsWith(qEnvironmentVariable("XDG_CACHE_HOME") + QLatin1Char('/')));
        QVERIFY(!cache.endsWith(QLatin1Char('/')));
        // The folder is deleted and then asked for again: the lookup must create it and return the
        // same path, so callers can write into it without checking first.
        QVERIFY(QDir(cache).removeRecursively());
        QCOMPARE(cacheFolder(), cache);
        QVERIFY(QFileInfo(cache).isDir());

        QCOMPARE(GetSpecialFolder(CSIDL_DESKTOP),
                 qEnvironmentVariable("HOME") + QStringLiteral("/Desktop"));
        const QString fonts = GetSpecialFolder(CSIDL_FONTS);
        QVERIFY(QFileInfo(fonts).isDir());
        QVERIFY(!fonts.endsWith(QLatin1Char('/')));
        // An unknown folder number gives an empty string and not some default folder.
        QCOMPARE(GetSpecialFolder(0x1234), QString());
    }

    // Where the tools are looked for, from the executable's folder "bin" in a fresh tree that
    // holds the listed folders (a name ending in '=' is made a plain file instead).
    void toolFolderLookup_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("expected");

        QTest::newRow("build tree") << QStringList{"bin/vendor"} << "bin/vendor/";
        QTest::newRow("installed")
            << QStringList{"bin", "lib/pictrail/vendor"} << "lib/pictrail/vendor/";
        QTest::newRow("both: beside wins")
            << QStringList{"bin/vendor", "lib/pictrail/vendor"} << "bin/vendor/";
        // When neither place has the folder, the one beside the executable is still returned. The
        // result is where the tools are expected, not a promise that they are there.
        QTest::newRow("neither: beside") << QStringList{"bin"} << "bin/vendor/";
        // Mere existence is not enough: a plain file called vendor beside the executable is passed
        // over and the installed folder is used.
        QTest::newRow("a file named vendor is no folder")
            << QStringList{"bin", "bin/vendor=", "lib/pictrail/vendor"} << "lib/pictrail/vendor/";
        QTest::newRow("a file in place of the installed folder")
            << QStringList{"bin", "lib/pictrail/vendor="} << "bin/vendor/";
    }

    void toolFolderLookup()
    {
        QFETCH(QStringList, tree);
        QFETCH(QString, expected);

        const QString root = newFolder();
        for (const QString &entry : std::as_const(tree)) {
            const QString path = root + QLatin1Char('/') + entry;
            // The trailing = asks for a plain file: its parent folder is made, and the mark is cut
            // off before writing, so "bin/vendor=" becomes a file named bin/vendor.
            if (entry.endsWith(QLatin1Char('='))) {
                QVERIFY(QDir().mkpath(QFileInfo(path).path()));
                QVERIFY(writeFile(path.chopped(1), "not a folder"));
            } else {
                QVERIFY(QDir().mkpath(path));
            }
        }
        QCOMPARE(ToolFolderFor(root + QStringLiteral("/bin")), root + QLatin1Char('/') + expected);
    }

    // The running test sits beside the build's vendor/ folder, which is taken first.
    void defaultToolFolder()
    {
        QCOMPARE(DefaultToolFolder(), QCoreApplication::applicationDirPath() + "/vendor/");
    }

    void outputName_data()
    {
        // All names in the rows are relative to a fresh folder that outputName puts in front of
        // them.
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("savePath");
        QTest::addColumn<QString>("expected");

        QTest::newRow("free name") << QStringList{} << "cat.png"
                                   << "PNG" << QString() << "cat.png";
        QTest::newRow("source exists") << QStringList{"cat.png"} << "cat.png"
                                       << "PNG" << QString() << "cat (1).png";
        QTest::newRow("counter rises") << QStringList{"cat.png", "cat (1).png"} << "cat.png"
                                       << "PNG" << QString() << "cat (2).png";
        // The search starts at 1 and takes the first gap: "cat (1).png" is free although "cat
        // (2).png" is not, so the counter does not continue from the highest number in use.
        QTest::newRow("first free counter") << QStringList{"cat.png", "cat (2).png"} << "cat.png"
                                            << "PNG" << QString() << "cat (1).png";
        // The counter depends on the name with its new extension. cat.png does not stand in the
        // way of cat.tiff, so no number is added.
        QTest::newRow("TIFF") << QStringList{"cat.png"} << "cat.png"
                              << "TIFF" << QString() << "cat.tiff";
        QTest::newRow("JPG") << QStringList{} << "cat.png"
                             << "JPG" << QString() << "cat.jpg";
        // The extension is the format in lower case, however the format was typed.
        QTest::newRow("typed in lower case") << QStringList{} << "cat.png"
                                             << "webp" << QString() << "cat.webp";
        // The last extension alone is replaced; the earlier dots belong to the stem.
        QTest::newRow("several dots") << QStringList{"a.b.c.png"} << "a.b.c.png"
                                      << "GIF" << QString() << "a.b.c.gif";
        QTest::newRow("no extension") << QStringList{} << "README"
                                      << "PNG" << QString() << "README.png";
        // The last dot must be looked for in the file name, not in the whole path, or "d.x/name"
        // would lose part of its folder.
        QTest::newRow("dot in the folder only") << QStringList{} << "d.x/name"
                                                << "PNG" << QString() << "d.x/name.png";
        // With a chosen folder the output drops the source's own folder, so the source cat.png is
        // no obstacle and no counter is needed.
        QTest::newRow("chosen folder") << QStringList{"src/cat.png"} << "src/cat.png"
                                       << "PNG"
                                       << "out/"
                                       << "out/cat.png";
        // A folder given without its final slash must not run into the name and give "outcat.png".
        QTest::newRow("chosen folder without delimiter") << QStringList{} << "src/cat.png"
                                                         << "PNG"
                                                         << "out"
                                                         << "out/cat.png";
        QTest::newRow("taken in the chosen folder")
            << QStringList{"out/cat.png", "out/cat (1).png"} << "src/cat.png"
            << "PNG"
            << "out/"
            << "out/cat (2).png";
    }

    void outputName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, fileName);
        QFETCH(QString, format);
        QFETCH(QString, savePath);
        QFETCH(QString, expected);
        const QString folder = newFolder() + QLatin1Char('/');
        QVERIFY(QDir().mkpath(folder + QStringLiteral("out")));
        for (const QString &name : existing) {
            QVERIFY(QDir().mkpath(QFileInfo(folder + name).path()));
            QVERIFY(writeFile(folder + name, "x"));
        }
        // The settings say PNG in every row while MakeOutputName is given the row's format, so the
        // rows for other formats also show that the name follows the argument and not the
        // settings.
        configure(QStringLiteral("PNG"), 75, 0, 0,
                  savePath.isEmpty() ? QString() : folder + savePath);
        const Converter converter(m_settings);
        QCOMPARE(converter.MakeOutputName(folder + fileName, format), folder + expected);
    }

    // The exact argument list each tool receives, for each kind of target and source.
    void arguments_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("inputType");
        QTest::addColumn<int>("percent");
        QTest::addColumn<CallList>("expected");

        // Stands at the front of each ImageMagick call below, so the file name is always at index
        // 3 or later; several tests count on that when they pick arguments by position.
        const QStringList lit{"-define", "filename:literal=true"};
        // The BMP3: prefix sets the format of the intermediate file by name. The words in braces
        // are placeholders that arguments() replaces with the real paths before comparing.
        const QStringList toBitmap{"-colorspace", "sRGB",      "-compress", "none",
                                   "-type",       "TrueColor", "BMP3:{bmp}"};
        // JPG has no transparency: the picture is composed onto white first.
        const QStringList onWhite{"-background", "#ffffff", "-alpha", "remove", "-alpha", "off"};
        auto magick = [&](const QStringList &args) { return QStringList{"magick"} + lit + args; };

        // Quality is missing from the first call because the bitmap is not compressed; it goes to
        // cjpeg, which does the encoding.
        QTest::newRow("JPG: bitmap, then cjpeg")
            << "JPG" << 75 << 0 << 0 << "PNG" << 0
            << CallList{
                   magick(QStringList{"{in}[0]", "-auto-orient", "+repage"} + onWhite + toBitmap),
                   {"cjpeg", "-quality", "75", "-optimize", "-outfile", "{out}", "{bmp}"}};
        QTest::newRow("jpg typed, animated source")
            << "jpg" << 90 << 0 << 0 << "GIF" << 0
            << CallList{
                   magick(QStringList{"{in}[0]", "-auto-orient", "+repage"} + onWhite + toBitmap),
                   {"cjpeg", "-quality", "90", "-optimize", "-outfile", "{out}", "{bmp}"}};
        // The density stands before the input because it affects how the SVG is drawn, while
        // -resize stands after it and works on the finished picture. The height of 600 is used for
        // both.
        QTest::newRow("JPG from SVG, fixed height")
            << "JPG" << 75 << 2 << 600 << "SVG" << 0
            << CallList{magick(QStringList{"-background", "none", "-density", "600", "{in}[0]",
                                           "-auto-orient", "+repage"} +
                               onWhite + QStringList{"-resize", "x600"} + toBitmap),
                        {"cjpeg", "-quality", "75", "-optimize", "-outfile", "{out}", "{bmp}"}};
        // ImageMagick gives an animation's frames whole, and their delays; libwebp makes the file.
        QTest::newRow("WEBP from animated GIF")
            << "WEBP" << 75 << 0 << 0 << "GIF" << 0
            << CallList{
                   magick({"{in}", "-coalesce", "-auto-orient", "+repage", "-depth", "8", "-format",
                           "%T\\n", "-write", "info:{delays}", "-strip", "{frames}"})};
        // The pages of a TIFF are separate pictures and not changes to the one before. Background
        // disposal clears each page before the next, so that -coalesce does not let an earlier
        // page show through.
        QTest::newRow("WEBP from TIFF: every page alone")
            << "WEBP" << 75 << 0 << 0 << "TIFF" << 0
            << CallList{magick({"-dispose", "Background", "{in}", "-layers", "trim-bounds",
                                "-coalesce", "-auto-orient", "+repage", "-depth", "8", "-format",
                                "%T\\n", "-write", "info:{delays}", "-strip", "{frames}"})};
        // A layered file lists its composite first, so [0] asks for the picture as it is meant to
        // be seen and leaves out the single layers.
        QTest::newRow("WEBP from PSD: the composite")
            << "WEBP" << 75 << 0 << 0 << "PSD" << 0
            << CallList{magick(
                   {"{in}[0]", "-auto-orient", "+repage", "-quality", "75", "-strip", "{out}"})};
        // The XCF: prefix names the format outright. The layers are then merged over a transparent
        // background, since this source is read without a frame index.
        QTest::newRow("GIF from XCF: read as XCF, the layers flattened")
            << "GIF" << 75 << 0 << 0 << "XCF" << 0
            << CallList{magick({"XCF:{in}", "-background", "none", "-flatten", "-auto-orient",
                                "+repage", "-strip", "{out}"})};
        // Quality 100 is replaced by the lossless switch and no number is passed. The next row
        // pins the border: 99 is still an ordinary quality.
        QTest::newRow("WEBP quality 100")
            << "WEBP" << 100 << 0 << 0 << "PNG" << 0
            << CallList{magick({"{in}", "-auto-orient", "+repage", "-define", "webp:lossless=true",
                                "-strip", "{out}"})};
        QTest::newRow("WEBP quality 99") << "WEBP" << 99 << 0 << 0 << "PNG" << 0
                                         << CallList{magick({"{in}", "-auto-orient", "+repage",
                                                             "-quality", "99", "-strip", "{out}"})};
        // The spelling matters: WEBP in capitals turns an animated GIF into an animation, while
        // webp in lower case takes {in}[0], the first frame. The same pair exists for GIF further
        // down.
        QTest::newRow("webp typed: first frame")
            << "webp" << 75 << 0 << 0 << "GIF" << 0
            << CallList{magick(
                   {"{in}[0]", "-auto-orient", "+repage", "-quality", "75", "-strip", "{out}"})};
        // This row has no +repage, unlike the still pictures: it would wipe the offsets that tell
        // where each frame's patch sits on the canvas. animationFramesKeepTheirPlace checks the
        // effect with real files.
        QTest::newRow("GIF from GIF")
            << "GIF" << 75 << 0 << 0 << "GIF" << 0
            << CallList{magick({"{in}", "-auto-orient", "-quality", "75", "-strip", "{out}"})};
        QTest::newRow("GIF from PNG: no quality")
            << "GIF" << 75 << 0 << 0 << "PNG" << 0
            << CallList{magick({"{in}", "-auto-orient", "+repage", "-strip", "{out}"})};
        QTest::newRow("gif typed: first frame")
            << "gif" << 75 << 0 << 0 << "GIF" << 0
            << CallList{magick(
                   {"{in}[0]", "-auto-orient", "+repage", "-quality", "75", "-strip", "{out}"})};
        QTest::newRow("PNG from PNG")
            << "PNG" << 75 << 0 << 0 << "PNG" << 0
            << CallList{magick({"{in}[0]", "-auto-orient", "+repage", "-strip", "{out}"})};
        // In these rows a JPG, RAW or GIF source brings -quality into the call for a TIFF or GIF
        // target, while PNG, BMP and SVG sources going to PNG, GIF or TIFF do without it.
        QTest::newRow("TIFF from JPG") << "TIFF" << 60 << 0 << 0 << "JPG" << 0
                                       << CallList{magick({"{in}[0]", "-auto-orient", "+repage",
                                                           "-quality", "60", "-strip", "{out}"})};
        QTest::newRow("TIFF from RAW") << "TIFF" << 75 << 0 << 0 << "RAW" << 0
                                       << CallList{magick({"{in}[0]", "-auto-orient", "+repage",
                                                           "-quality", "75", "-strip", "{out}"})};
        QTest::newRow("SVG with a width")
            << "PNG" << 75 << 1 << 800 << "SVG" << 0
            << CallList{magick({"-background", "none", "-density", "800", "{in}[0]", "-auto-orient",
                                "+repage", "-resize", "800x", "-strip", "{out}"})};
        // In mode 0 the value is ignored, so the 800 appears neither as a density nor as a size.
        QTest::newRow("SVG, size kept")
            << "PNG" << 75 << 0 << 800 << "SVG" << 0
            << CallList{magick({"-background", "none", "{in}[0]", "-auto-orient", "+repage",
                                "-strip", "{out}"})};
        QTest::newRow("percent") << "PNG" << 75 << 0 << 0 << "BMP" << 25
                                 << CallList{magick({"{in}[0]", "-auto-orient", "+repage",
                                                     "-resize", "25%", "-strip", "{out}"})};
        // The two sizes do not add up: with a fixed width of 40 the 25 percent is dropped, and a
        // single -resize remains. Document pages depend on this, because they are passed in with
        // 25 percent.
        QTest::newRow("fixed width wins over percent")
            << "PNG" << 75 << 1 << 40 << "BMP" << 25
            << CallList{magick(
                   {"{in}[0]", "-auto-orient", "+repage", "-resize", "40x", "-strip", "{out}"})};
        QTest::newRow("fixed height") << "TIFF" << 75 << 2 << 30 << "PNG" << 0
                                      << CallList{magick({"{in}[0]", "-auto-orient", "+repage",
                                                          "-resize", "x30", "-strip", "{out}"})};
    }

    void arguments()
    {
        QFETCH(QString, format);
        QFETCH(int, quality);
        QFETCH(int, mode);
        QFETCH(int, value);
        QFETCH(QString, inputType);
        QFETCH(int, percent);
        QFETCH(CallList, expected);

        const QString folder = newFolder();
        const QString input = folder + QStringLiteral("/in.") + lowerAscii(inputType);
        // An SVG is read before any tool gets it, so it is one.
        QVERIFY(
            writeFile(input, inputType == "SVG"
                                 ? "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>"
                                 : "not read by the recording tool"));
        const QString log = folder + QStringLiteral("/log.txt");
        ToolEnvironment env;
        env.set("RECORDING_TOOL_LOG", log.toUtf8());
        env.set("RECORDING_TOOL_LOG_NAME", "1");
        configure(format, quality, mode, value);
        Converter converter(m_settings, m_fakeTools);
        const QString output = converter.MakeOutputName(input, format);

        // The recording tools have not been told to write anything, so there is no output and the
        // conversion has to report failure. What counts in this test is the logged calls.
        QVERIFY(!converter.ConvertImage(input, inputType, percent));

        // The output is written under its hidden name, which stands for {out} below.
        int hidden = 0;
        const CallList calls = withRealNames(readCalls(log), &hidden);
        // Frames for an animated WEBP go to the private folder; the output is written after.
        const QString frames = calls.value(0).value(calls.value(0).size() - 1);
        const bool animation = frames.endsWith(QLatin1String(".pam"));
        // An animation hands its frames to a private folder, so no hidden output name occurs in
        // its calls. In the other rows there is exactly one, either the last argument of magick or
        // the one after -outfile.
        QCOMPARE(hidden, animation ? 0 : 1);
        // The call ends in info:{delays}, -strip and {frames}, so the delays are third from the
        // end, and mid(5) cuts off "info:".
        const QString delays = animation ? calls[0].at(calls[0].size() - 3).mid(5) : QString();
        // The bitmap's name holds a time stamp and lies in the conversion's private folder; take
        // it from the calls, check its form.
        QString bitmap;
        if (calls.size() == 2) {
            // mid(5) removes the BMP3: prefix, leaving the path that cjpeg gets as its input.
            bitmap = calls[0].last().mid(5);
            const QString cache = QRegularExpression::escape(cacheFolder());
            QVERIFY2(
                QRegularExpression(QStringLiteral("^%1/job-[^/]+/\\d{8}_\\d{9}\\.bmp$").arg(cache))
                    .match(bitmap)
                    .hasMatch(),
                qPrintable(bitmap));
        }
        // The paths cannot be known when the rows are made, so they are filled in here. The
        // bitmap, frames and delays are taken from the calls themselves, so the comparison proves
        // that they are used consistently, while the form of the bitmap's name is checked
        // separately above.
        for (QStringList &call : expected) {
            for (QString &arg : call) {
                arg.replace(QLatin1String("{in}"), input)
                    .replace(QLatin1String("{out}"), output)
                    .replace(QLatin1String("{bmp}"), bitmap);
                if (animation)
                    arg.replace(QLatin1String("{frames}"), frames)
                        .replace(QLatin1String("{delays}"), delays);
            }
        }
        QCOMPARE(calls, expected);
        // Nothing is left beside the input, hidden or not.
        QCOMPARE(entries(folder), (QStringList{QFileInfo(input).fileName(), "log.txt"}));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Names that ImageMagick would expand as wildcards reach it under plain names in a private
    // folder; the result is moved to its real name afterwards.
    void wildcardNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        // The two flags say which side of the call is expected under a plain name. For JPG the
        // output flag is not looked at, because the first call writes a bitmap and not the output.
        QTest::addColumn<bool>("plainInput");
        QTest::addColumn<bool>("plainOutput");
        QTest::newRow("brackets") << "b[1].png"
                                  << "PNG" << true << true;
        QTest::newRow("star, to JPG") << "c*.png"
                                      << "JPG" << true << false;
        QTest::newRow("braces and question mark") << "{a,b}?.gif"
                                                  << "GIF" << true << true;
        // The folder part may hold brackets without harm here: the file's own name decides, so the
        // real path is passed on.
        QTest::newRow("wildcard in the folder only") << "d[1]/plain.png"
                                                     << "PNG" << false << false;
        // Only the source is affected, because its odd extension is replaced and the output
        // becomes e.png, a name without wildcards.
        QTest::newRow("wildcard in the extension") << "e.p[n]g"
                                                   << "PNG" << true << false;
    }

    void wildcardNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(bool, plainInput);
        QFETCH(bool, plainOutput);
        const QString folder = newFolder() + QLatin1Char('/');
        const QString source = folder + name;
        QVERIFY(QDir().mkpath(QFileInfo(source).path()));
        QVERIFY(writeFile(source, "picture"));
        const QString log = folder + QStringLiteral("log.txt");
        ToolEnvironment env;
        env.set("RECORDING_TOOL_LOG", log.toUtf8());
        env.set("RECORDING_TOOL_LOG_NAME", "1");
        // Makes the tool write "converted" to its last argument, so this time there is a file to
        // move to the real name.
        env.set("RECORDING_TOOL_WRITE_LAST", "converted");
        configure(format);
        Converter converter(m_settings, m_fakeTools);
        const QString output = converter.MakeOutputName(source, format);

        const bool result = converter.ConvertImage(source, QStringLiteral("PNG"));

        const CallList calls = readCalls(log);
        QVERIFY(!calls.isEmpty());
        // Index 3 is the first argument after magick, -define and its value, which is the input
        // file.
        const QString input = calls[0].value(3);
        const QString frame = format == "GIF" ? QString() : QStringLiteral("[0]");
        if (plainInput) {
            // Both values are filled in by a single arg() call, so a percent sign inside the
            // folder's path cannot be taken for the second placeholder. The extension is optional
            // in the pattern, since one with a wildcard cannot be kept as it is.
            const QRegularExpression plain(QStringLiteral("^%1/names-[^/]+/input(\\.[a-z]+)?%2$")
                                               .arg(QRegularExpression::escape(cacheFolder()),
                                                    QRegularExpression::escape(frame)));
            QVERIFY2(plain.match(input).hasMatch(), qPrintable(input));
        } else {
            QCOMPARE(input, source + frame);
        }
        if (format != "JPG") {
            const QString written = calls[0].last();
            // The output lies in the private folder exactly when its own name has wildcards.
            // Otherwise it is written beside its final place under a hidden name, which must stand
            // for the name MakeOutputName gave.
            QCOMPARE(written.startsWith(cacheFolder() + "/names-"), plainOutput);
            if (!plainOutput)
                QCOMPARE(realNameOf(written), output);
            // The recording tool wrote under the plain name; the file now has its real name.
            QVERIFY(result);
            QCOMPARE(readFile(output), QByteArray("converted"));
        }
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // A change to the options during a run applies from the next file on.
    void optionsReadForEachFile()
    {
        const QString folder = newFolder();
        const QString input = folder + QStringLiteral("/in.jpg");
        QVERIFY(writeFile(input, "x"));
        const QString log = folder + QStringLiteral("/log.txt");
        ToolEnvironment env;
        env.set("RECORDING_TOOL_LOG", log.toUtf8());
        env.set("RECORDING_TOOL_LOG_NAME", "1");
        configure(QStringLiteral("PNG"), 75);
        // One converter serves both files, and that is the point: it must look at the shared
        // settings for each file and not keep the values it saw when it was built.
        Converter converter(m_settings, m_fakeTools);
        converter.ConvertImage(input, QStringLiteral("JPG"));
        m_settings.update([](ConversionSettings &s) {
            s.Quality = 50;
            s.ResizeMode = 1;
            s.ResizeValue = 10;
        });
        converter.ConvertImage(input, QStringLiteral("JPG"));
        const CallList calls = readCalls(log);
        QCOMPARE(calls.size(), 2);
        // Skips magick, -define and its value. The second call is two arguments longer because the
        // new fixed width adds -resize and 10x before the quality. The results of the conversions
        // are ignored, as the recording tool writes no output here.
        QCOMPARE(calls[0].mid(3, 5),
                 (QStringList{input + "[0]", "-auto-orient", "+repage", "-quality", "75"}));
        QCOMPARE(calls[1].mid(3, 7), (QStringList{input + "[0]", "-auto-orient", "+repage",
                                                  "-resize", "10x", "-quality", "50"}));
    }

    // Console text from ImageMagick on the direct route fails the conversion, removing whatever
    // it wrote, only when it means damaged pixels or the options are strict; any other warning
    // leaves the file converted and goes with it as a note.
    void consoleTextMeansFailure_data()
    {
        QTest::addColumn<QByteArray>("console");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QStringList>("warnings");
        const QByteArray notice("magick: some warning `x' @ warning/png.c\n");
        // ImageMagick labels this message a warning just like the one above, so the label cannot
        // decide; the text about a premature end is what marks lost pixels and fails the file even
        // without strict handling.
        const QByteArray damaged("magick: Premature end of JPEG file `x' @ warning/jpeg.c\n");
        QTest::newRow("silent") << QByteArray() << false << true << QStringList();
        QTest::newRow("warning") << notice << false << true
                                 << QStringList{"magick: some warning `x' @ warning/png.c"};
        // The same text that was a note in the row before becomes the reason for failure, and the
        // list of warnings then stays empty.
        QTest::newRow("warning, strict") << notice << true << false << QStringList();
        QTest::newRow("damaged pixels") << damaged << false << false << QStringList();
    }

    void consoleTextMeansFailure()
    {
        QFETCH(QByteArray, console);
        QFETCH(bool, strict);
        QFETCH(bool, expected);
        QFETCH(QStringList, warnings);
        const QString folder = newFolder();
        const QString input = folder + QStringLiteral("/in.png");
        QVERIFY(writeFile(input, "x"));
        ToolEnvironment env;
        env.set("RECORDING_TOOL_WRITE_LAST", "picture");
        if (!console.isEmpty())
            env.set("RECORDING_TOOL_STDERR", console);
        configure(QStringLiteral("GIF"));
        // Set after configure, which switches strict handling off. The tool writes its output in
        // all rows, so a failure here comes from the console text and not from a missing file.
        m_settings.update([strict](ConversionSettings &s) { s.Strict = strict; });
        Converter converter(m_settings, m_fakeTools);
        QCOMPARE(converter.ConvertImage(input, QStringLiteral("PNG")), expected);
        QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/in.gif")), expected);
        // Two entries are the source and the GIF; one means that the file ImageMagick did write
        // has been removed again.
        QCOMPARE(entries(folder).size(), expected ? 2 : 1);
        QCOMPARE(converter.warnings(), warnings);
        // The reason has to carry ImageMagick's own words, trimmed of the line break at the end,
        // so a user can see what was wrong.
        if (!expected)
            QVERIFY(converter.errorDescription().contains(QString::fromUtf8(console).trimmed()));
    }

    // An output is never written over a file that appeared under its name meanwhile: the JPG
    // route copies the encoded file to the output name, and a name ImageMagick would expand is
    // written under a plain name and then moved to its own. Either way the conversion then fails.
    void outputNeverReplaces_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("inputName");
        QTest::addColumn<QString>("outputName");
        QTest::addColumn<QByteArray>("writeSwitch"); // how the fake tool writes its output
        QTest::addColumn<QByteArray>("writeValue");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("intruder");
        // Each route runs both ways. The run with a free name is the control: without it, a route
        // that failed for some other reason would look as if it had protected the file.
        for (const bool intruder : {false, true}) {
            const char *when = intruder ? "file appeared meanwhile" : "name still free";
            QTest::addRow("jpg copy, %s", when)
                << "JPG"
                << "in.png"
                << "in.jpg" << QByteArray("RECORDING_TOOL_WRITE_AFTER") << QByteArray("-outfile")
                << QByteArray("written") << intruder;
            QTest::addRow("plain name moved, %s", when)
                << "GIF"
                << "b[1].png"
                << "b[1].gif" << QByteArray("RECORDING_TOOL_WRITE_LAST") << QByteArray("converted")
                << QByteArray("converted") << intruder;
        }
    }

    void outputNeverReplaces()
    {
        QFETCH(QString, format);
        QFETCH(QString, inputName);
        QFETCH(QString, outputName);
        QFETCH(QByteArray, writeSwitch);
        QFETCH(QByteArray, writeValue);
        QFETCH(QByteArray, written);
        QFETCH(bool, intruder);
        const QString folder = newFolder();
        const QString input = folder + QLatin1Char('/') + inputName;
        QVERIFY(writeFile(input, "x"));
        const QString output = folder + QLatin1Char('/') + outputName;
        ToolEnvironment env;
        // The switch's name comes from the row because the two routes name their output
        // differently: cjpeg after -outfile, ImageMagick as its last argument.
        env.set(writeSwitch.constData(), writeValue);
        // The tool itself creates this file while it runs, so it appears after the converter has
        // already picked the name. Creating it beforehand would just make MakeOutputName choose
        // another one.
        if (intruder)
            env.set("RECORDING_TOOL_WRITE_FILE", output.toUtf8());
        configure(format);
        Converter converter(m_settings, m_fakeTools);
        QCOMPARE(converter.ConvertImage(input, QStringLiteral("PNG")), !intruder);
        // The intruder's content must be intact: a failed conversion may remove its own output,
        // but not a file that someone else put under that name.
        QCOMPARE(readFile(output), intruder ? QByteArray("intruder") : written);
        QStringList expected{inputName, outputName};
        expected.sort();
        // Both cases leave the same two names. When the name was taken meanwhile, the conversion
        // gives up and does not move on to "in (1).jpg" or leave its hidden file behind.
        QCOMPARE(entries(folder), expected);
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Until it is complete, an output is written under a hidden name beside it, so a crash in
    // the middle of a write never leaves a cut file under the real name.
    void hiddenOutputName_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("hidden"); // a regular expression for the name's last part
        // With ".gif" the name has 254 characters. The hidden form adds one dot in front and 16
        // characters for ".pictrail-" and the six random ones, 271 in all, so the stem is cut to
        // 234: 1 + 234 + 16 + 4 = 255.
        const QString longStem(250, QLatin1Char('n'));
        // The source holds cat.png already, so the hidden name is built from the numbered one,
        // "cat (1).png".
        QTest::newRow("counter") << "PNG"
                                 << "cat.png"
                                 << "\\.cat \\(1\\)\\.pictrail-[A-Za-z0-9]{6}\\.png";
        QTest::newRow("through cjpeg") << "JPG"
                                       << "cat.png"
                                       << "\\.cat\\.pictrail-[A-Za-z0-9]{6}\\.jpg";
        // "<250 letters>.gif" fits a file name of 255 bytes; with the hidden name's 17 more it
        // would not, so the stem gives way.
        QTest::newRow("long name") << "GIF" << longStem + ".png"
                                   << "\\.n{234}\\.pictrail-[A-Za-z0-9]{6}\\.gif";
    }

    void hiddenOutputName()
    {
        QFETCH(QString, format);
        QFETCH(QString, source);
        QFETCH(QString, hidden);
        const QString folder = newFolder() + QLatin1Char('/');
        QVERIFY(writeFile(folder + source, "picture"));
        const QString log = folder + QStringLiteral("log.txt");
        ToolEnvironment env;
        env.set("RECORDING_TOOL_LOG", log.toUtf8());
        env.set("RECORDING_TOOL_LOG_NAME", "1");
        // Both switches are set so that one body serves both routes. They leave different
        // contents, "written" after -outfile and "converted" as last argument, which shows below
        // which tool made the final file.
        env.set("RECORDING_TOOL_WRITE_AFTER", "-outfile");
        env.set("RECORDING_TOOL_WRITE_LAST", "converted");
        configure(format);
        Converter converter(m_settings, m_fakeTools);
        const QString output = converter.MakeOutputName(folder + source, format);

        QVERIFY(converter.ConvertImage(folder + source, QStringLiteral("PNG")));

        const CallList calls = readCalls(log);
        const QStringList &last = calls.last();
        // In the cjpeg call the output follows -outfile and the bitmap comes last, so its position
        // depends on the route. The path is checked before any hidden name is replaced, since the
        // hidden form is what this test is about.
        const QString written =
            format == "JPG" ? last.value(last.indexOf("-outfile") + 1) : last.last();
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^%1%2$").arg(QRegularExpression::escape(folder), hidden))
                     .match(written)
                     .hasMatch(),
                 qPrintable(written));
        QCOMPARE(readFile(output), QByteArray(format == "JPG" ? "written" : "converted"));
        QStringList expected{source, QFileInfo(output).fileName(), "log.txt"};
        expected.sort();
        QCOMPARE(entries(folder), expected);
    }

    // The tools keep their temporary files in the conversion's private folder, which goes when
    // it ends: ImageMagick would otherwise leave a link to every SVG in the system's folder.
    void toolTemporaryFilesStayPrivate()
    {
        QTemporaryDir systemTemp;
        QVERIFY(systemTemp.isValid());
        ToolEnvironment env;
        env.set("TMPDIR", systemTemp.path().toUtf8());
        const QString out = newFolder() + QLatin1Char('/');
        // ImageMagick run directly, with this program's environment, leaves its link there.
        QCOMPARE(runMagick({fixture("drawing.svg"), out + "direct.png"}), QString());
        const QStringList left = entries(systemTemp.path());
        // A check of the premise: if ImageMagick left nothing behind when run directly, the empty
        // folder at the end would prove nothing. What it left is then removed so that the
        // conversions start from an empty folder.
        QVERIFY(!left.isEmpty());
        for (const QString &name : left)
            QVERIFY(QFile::remove(systemTemp.filePath(name)));

        // PNG is written by ImageMagick directly and JPG goes through a bitmap and cjpeg, so both
        // routes have to point their tools at the private folder.
        for (const QString &format : {QStringLiteral("PNG"), QStringLiteral("JPG")}) {
            configure(format, 75, 0, 0, out);
            Converter converter(m_settings);
            QVERIFY(converter.ConvertImage(fixture("drawing.svg"), QStringLiteral("SVG")));
        }
        QCOMPARE(entries(systemTemp.path()), QStringList());
        QCOMPARE(entries(out), (QStringList{"direct.png", "drawing.jpg", "drawing.png"}));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Ghostscript's argument lists; '%' from a file name reaches it doubled.
    void ghostscriptArguments_data()
    {
        QTest::addColumn<bool>("document");
        QTest::addColumn<QString>("name");
        // The expected name is the one Ghostscript sees. A document gets a page number and a
        // bitmap, an illustration a single PNG, and in both each percent sign of the source is
        // doubled.
        QTest::addColumn<QString>("outputFile");
        QTest::newRow("document") << true << "report.pdf"
                                  << "report-001.bmp";
        QTest::newRow("document with percent signs") << true << "100% a%d.pdf"
                                                     << "100%% a%%d-001.bmp";
        QTest::newRow("illustration") << false << "art.ai"
                                      << "art.png";
        QTest::newRow("illustration with percent signs") << false << "50%-%s.ai"
                                                         << "50%%-%%s.png";
    }

    void ghostscriptArguments()
    {
        QFETCH(bool, document);
        QFETCH(QString, name);
        QFETCH(QString, outputFile);
        const QString folder = newFolder();
        const QString source = folder + QLatin1Char('/') + name;
        QVERIFY(writeFile(source, "x"));
        const QString log = folder + QStringLiteral("/log.txt");
        ToolEnvironment env;
        env.set("RECORDING_TOOL_LOG", log.toUtf8());
        env.set("RECORDING_TOOL_LOG_NAME", "1");
        configure(QStringLiteral("PNG"));
        Converter converter(m_settings, m_fakeTools);

        // The recording Ghostscript writes nothing: a document then has no page to convert, and
        // ImageMagick fails on the missing raster of an illustration. Neither file tells its
        // size, so Ghostscript measures it first, and the page it renders on is fixed.
        QVERIFY(!(document ? converter.ConvertDocument(source)
                           : converter.ConvertIllustration(source)));

        CallList calls = withRealNames(readCalls(log));
        // A document logs the measuring call and the first page, then stops because no page file
        // appeared. An illustration goes on to the ImageMagick call, which makes three.
        QCOMPARE(calls.size(), document ? 2 : 3);
        // Ghostscript is asked for the page boxes with the file's name as a value of its own,
        // never inside the program it runs.
        const QStringList measure = calls.takeFirst();
        QVERIFY(measure.contains(QStringLiteral("-sFile=") + source));
        // The word after -c is the PostScript program. A file name inside it would be run as code,
        // so the program must find the name through the separate -sFile= value.
        QCOMPARE(measure.value(measure.indexOf(QStringLiteral("-c")) + 1).contains(source), false);
        // A document's page runs are not quiet: only then does Ghostscript list what it repaired.
        QStringList expected{"gs", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-dNOPROMPT"};
        // A page is its crop box, as a viewer shows it.
        expected << (document ? "-dUseCropBox" : "-dQUIET");
        // The index counts the fixed switches in front of the output name: 13 for a document and 9
        // for an illustration. A switch added to either list below moves it, and the check of the
        // folder would then look at the wrong argument.
        QString outputArg = calls[0].value(document ? 13 : 9);
        if (document) {
            // One page at a time.
            expected << "-sFONTPATH=" + GetSpecialFolder(CSIDL_FONTS) << "-dTextAlphaBits=4"
                     << "-dGraphicsAlphaBits=4"
                     << "-sDEVICE=bmp16m"
                     << "-r384"
                     << "-dFirstPage=1"
                     << "-dLastPage=1";
            // The pages go into a private folder inside the cache folder.
            const QRegularExpression pageFolder(
                QStringLiteral("^-sOutputFile=%1/pages-[^/]+/")
                    .arg(QRegularExpression::escape(cacheFolder())));
            const QRegularExpressionMatch match = pageFolder.match(outputArg);
            QVERIFY2(match.hasMatch(), qPrintable(outputArg));
            QCOMPARE(outputArg.mid(match.capturedLength()), outputFile);
        } else {
            // An illustration is drawn at the final 96 dpi in one step, with transparency. A
            // document page is drawn at 384 dpi and reduced to a quarter afterwards.
            expected << "-sDEVICE=pngalpha"
                     << "-r96"
                     << "-dFIXEDMEDIA";
            // The raster goes into the conversion's private folder.
            const QRegularExpression rasterFolder(
                QStringLiteral("^-sOutputFile=%1/job-[^/]+/")
                    .arg(QRegularExpression::escape(cacheFolder())));
            const QRegularExpressionMatch match = rasterFolder.match(outputArg);
            QVERIFY2(match.hasMatch(), qPrintable(outputArg));
            QCOMPARE(outputArg.mid(match.capturedLength()), outputFile);
        }
        // The folder in the output argument has a random part, so it was checked by pattern above
        // and the argument is then put into the expected list as it is. The rest of the call can
        // be compared exactly.
        expected << outputArg << source;
        QCOMPARE(calls[0], expected);
        if (!document) {
            QCOMPARE(calls[1], rasterToImage(outputArg, converter.MakeOutputName(source, "PNG")));
        }
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Pages run in page order, each through ImageMagick at 25 percent; the first failed page
    // fails the document, no later page runs and the pages placed before it go; files in the
    // cache folder are never taken for pages.
    void documentPages_data()
    {
        // Text from the file name of the page whose conversion is to fail. The number of pages run
        // shows that the work stops there: one for the first page, three for the last.
        QTest::addColumn<QString>("failingPage");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("pagesRun");
        QTest::newRow("all pages convert") << QString() << true << 3;
        QTest::newRow("first page fails") << "-001.bmp" << false << 1;
        QTest::newRow("last page fails") << "-003.bmp" << false << 3;
    }

    void documentPages()
    {
        QFETCH(QString, failingPage);
        QFETCH(bool, expected);
        QFETCH(int, pagesRun);
        const QString folder = newFolder();
        const QString source = folder + QStringLiteral("/three.pdf");
        QVERIFY(QFile::copy(fixture("three.pdf"), source));
        // Pages left behind by an earlier, interrupted run.
        const QStringList stale{"three-001.bmp", "three-004.bmp"};
        for (const QString &name : stale)
            QVERIFY(writeFile(cacheFolder() + QLatin1Char('/') + name, "stale"));
        const QString log = folder + QStringLiteral("/log.txt");
        ToolEnvironment env;
        env.set("RECORDING_TOOL_LOG", log.toUtf8());
        env.set("RECORDING_TOOL_LOG_NAME", "1");
        env.set("RECORDING_TOOL_WRITE_LAST", "page");
        if (!failingPage.isEmpty())
            env.set("RECORDING_TOOL_FAIL_IF", failingPage.toUtf8());
        configure(QStringLiteral("PNG"));
        Converter converter(m_settings, m_fakeMagick);

        QCOMPARE(converter.ConvertDocument(source), expected);

        int hidden = 0;
        const CallList calls = withRealNames(readCalls(log), &hidden);
        QCOMPARE(hidden, pagesRun);
        // Ghostscript is real here and leaves no log, so the calls are ImageMagick's alone, one
        // for each page. The hidden count shows that each page was written under a hidden name
        // first.
        QCOMPARE(calls.size(), pagesRun);
        // The fourth character of "-003.bmp" is the page digit, so the reason must begin with
        // "page 3: ".
        if (!expected)
            QVERIFY(converter.errorDescription().startsWith(
                QStringLiteral("page %1: ").arg(failingPage.mid(3, 1))));
        const QRegularExpression pageFolder(
            QStringLiteral("^%1/pages-[^/]+/$").arg(QRegularExpression::escape(cacheFolder())));
        for (int page = 1; page <= pagesRun; ++page) {
            // Pads the number to three digits with zeros: page 1 becomes three-001.
            const QString pageName = QStringLiteral("three-%1").arg(page, 3, 10, QLatin1Char('0'));
            const QStringList &call = calls[page - 1];
            const QString input = call.value(3);
            const QString suffix = pageName + QStringLiteral(".bmp[0]");
            QVERIFY2(input.endsWith(suffix), qPrintable(input));
            // Cutting off the page's name leaves the folder, which must be a private one inside
            // the cache folder and not the cache folder itself.
            QVERIFY2(pageFolder.match(input.chopped(suffix.size())).hasMatch(), qPrintable(input));
            const QString output = folder + QLatin1Char('/') + pageName + QStringLiteral(".png");
            // A page states the 96 dpi it is made at, not its bitmap's 384.
            QCOMPARE(call, (QStringList{"magick", "-define", "filename:literal=true", input,
                                        "-auto-orient", "+repage", "-resize", "25%", "-units",
                                        "PixelsPerInch", "-density", "96", "-define",
                                        "png:include-chunk=pHYs", "-strip", output}));
            // All or nothing: when the third page fails, the first two have already been placed
            // and must be gone again.
            QCOMPARE(QFileInfo::exists(output), expected);
        }
        QCOMPARE(entries(cacheFolder()), stale);
        for (const QString &name : stale) {
            QCOMPARE(readFile(cacheFolder() + QLatin1Char('/') + name), QByteArray("stale"));
            // Removed here because init expects an empty cache folder before the next row.
            QVERIFY(QFile::remove(cacheFolder() + QLatin1Char('/') + name));
        }
    }

    // Real tools on small pictures: every source type to every target.
    void realImages_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("expected");

        const QList<std::pair<QString, QString>> sources{{"photo.jpg", "JPG"},
                                                         {"alpha.png", "PNG"},
                                                         {"anim.gif", "GIF"},
                                                         {"drawing.svg", "SVG"}};
        const QList<std::pair<QString, QString>> targets{
            {"JPG", "JPEG"}, {"PNG", "PNG"}, {"GIF", "GIF"}, {"WEBP", "WEBP"}, {"TIFF", "TIFF"}};
        // Four sources and five targets give 20 rows. ImageMagick reports JPG as JPEG, so the
        // second list pairs each format with the name it is reported by.
        for (const auto &[source, type] : sources) {
            for (const auto &[format, magickName] : targets) {
                // GIF and WEBP can hold an animation, so an animated source keeps its three frames
                // there; in the other targets one picture is left.
                const bool animated = type == "GIF" && (format == "GIF" || format == "WEBP");
                QTest::addRow("%s to %s", qPrintable(source), qPrintable(format))
                    << source << type << format << 0 << 0
                    << magickName + (animated ? " 24x16 3" : " 24x16 1");
            }
        }
        // The free side follows the proportions of 24x16: a width of 12 gives a height of 8.
        QTest::newRow("JPG source, fixed width") << "photo.jpg"
                                                 << "JPG"
                                                 << "PNG" << 1 << 12 << "PNG 12x8 1";
        QTest::newRow("PNG source to JPG, fixed height") << "alpha.png"
                                                         << "PNG"
                                                         << "JPG" << 2 << 8 << "JPEG 12x8 1";
        QTest::newRow("animated GIF, fixed width") << "anim.gif"
                                                   << "GIF"
                                                   << "GIF" << 1 << 12 << "GIF 12x8 3";
        QTest::newRow("SVG to WEBP, fixed width") << "drawing.svg"
                                                  << "SVG"
                                                  << "WEBP" << 1 << 48 << "WEBP 48x32 1";
        // A height of 36 gives 24 * 36 / 16 = 54 in width. The drawing is enlarged here, which the
        // SVG's own size of 24x16 does not prevent.
        QTest::newRow("SVG to JPG, fixed height") << "drawing.svg"
                                                  << "SVG"
                                                  << "JPG" << 2 << 36 << "JPEG 54x36 1";
    }

    void realImages()
    {
        QFETCH(QString, source);
        QFETCH(QString, type);
        QFETCH(QString, format);
        QFETCH(int, mode);
        QFETCH(int, value);
        QFETCH(QString, expected);
        const QString out = newFolder() + QLatin1Char('/');
        // The output goes to a folder of its own, so the fixtures stay as they are and the folder
        // listing below shows just what this conversion made.
        configure(format, 75, mode, value, out);
        Converter converter(m_settings);

        QVERIFY(converter.ConvertImage(fixture(source), type));

        const QString name = QFileInfo(source).completeBaseName() + "." + format.toLower();
        // One file with the plain name: no counter, no hidden leftover and no separate file for
        // each frame.
        QCOMPARE(entries(out), QStringList{name});
        QCOMPARE(describe(out + name), expected);
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // An optimised animation: later frames are small patches at offsets on the first frame's
    // canvas. Each target must keep them where they were.
    void animationFramesKeepTheirPlace_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("quality");
        QTest::newRow("GIF") << "GIF" << 75;
        // Lossless because the colours are compared as exact text; ordinary WEBP compression would
        // shift them slightly.
        QTest::newRow("WEBP, lossless") << "WEBP" << 100;
    }

    void animationFramesKeepTheirPlace()
    {
        QFETCH(QString, format);
        QFETCH(int, quality);
        const QString source = m_dir.filePath(QStringLiteral("patches.gif"));
        // The first frame is a white canvas of 40x30. The red patch of 8x8 is placed at 20,15 and
        // the blue one at 30,20, so their centres are at 24,19 and 34,24, the two points looked at
        // below.
        QCOMPARE(
            runMagick({"-delay",  "10",   "-size", "40x30",  "xc:white", "(",     "-size", "8x8",
                       "xc:red",  "-set", "page",  "+20+15", ")",        "(",     "-size", "8x8",
                       "xc:blue", "-set", "page",  "+30+20", ")",        "-loop", "0",     source}),
            QString());
        // Each frame as shown: the colours at the two patches' centres.
        const auto shown = [](const QString &file) {
            const PlainLink link(file);
            return runMagick({"-define", "filename:literal=true", link.path(), "-coalesce",
                              "-format", "%[pixel:p{24,19}] %[pixel:p{34,24}]\n", "info:"});
        };
        const QString expected = shown(source);
        // Checks the source before it serves as the measure. Once drawn, the red patch stays, so
        // it shows in two of the three frames; another count would mean that the fixture is not
        // the animation intended.
        QCOMPARE(expected.count(QStringLiteral("(255,0,0)")),
                 2); // frames 2 and 3 show the red patch
        const QString out = newFolder() + QLatin1Char('/');
        configure(format, quality, 0, 0, out);
        Converter converter(m_settings);

        QVERIFY(converter.ConvertImage(source, QStringLiteral("GIF")));

        // Compared with what ImageMagick shows for the source, frame by frame, and not with fixed
        // text. A patch moved to the corner would change the colour at one of the points.
        QCOMPARE(shown(out + "patches." + format.toLower()), expected);
    }

    void realDocument_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("expected");
        // The page is one inch a side: 384 pixels when rendered, and 96 after the reduction to 25
        // percent. In the last row the fixed width of 40 takes the place of the 25 percent.
        QTest::newRow("PNG, 384 dpi scaled to a quarter") << "PNG" << 0 << 0 << "PNG 96x96 1";
        QTest::newRow("JPG") << "JPG" << 0 << 0 << "JPEG 96x96 1";
        QTest::newRow("PNG, fixed width") << "PNG" << 1 << 40 << "PNG 40x40 1";
    }

    void realDocument()
    {
        QFETCH(QString, format);
        QFETCH(int, mode);
        QFETCH(int, value);
        QFETCH(QString, expected);
        const QString folder = newFolder() + QLatin1Char('/');
        QVERIFY(QFile::copy(fixture("three.pdf"), folder + "three.pdf"));
        configure(format, 75, mode, value);
        Converter converter(m_settings);

        QVERIFY(converter.ConvertDocument(folder + "three.pdf"));

        const QString ext = format.toLower();
        // The list is in sorted order: the hyphen sorts before the dot, so the pages come before
        // three.pdf.
        QCOMPARE(entries(folder), (QStringList{"three-001." + ext, "three-002." + ext,
                                               "three-003." + ext, "three.pdf"}));
        const QStringList colours{"red", "green", "blue"};
        for (int page = 1; page <= 3; ++page) {
            const QString output = folder + QStringLiteral("three-00%1.").arg(page) + ext;
            QCOMPARE(describe(output), expected);
            // The pages are red, green and blue in that order, so the colour proves that page
            // numbers and contents have not been mixed up. The three sizes alone would be equal
            // either way.
            QCOMPARE(colourAt(output, 5, 5), colours[page - 1]);
        }
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    void realIllustration_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("PNG") << "PNG"
                             << "PNG 96x96 1";
        QTest::newRow("JPG") << "JPG"
                             << "JPEG 96x96 1";
    }

    void realIllustration()
    {
        QFETCH(QString, format);
        QFETCH(QString, expected);
        const QString folder = newFolder() + QLatin1Char('/');
        // The file is a PDF under the name of an Illustrator file, the kind with a PDF body. The
        // legacy kind with a PostScript body is covered by realEncapsulated.
        QVERIFY(QFile::copy(fixture("one.pdf"), folder + "art.ai"));
        configure(format);
        Converter converter(m_settings);

        QVERIFY(converter.ConvertIllustration(folder + "art.ai"));

        const QString output = "art." + format.toLower();
        QCOMPARE(entries(folder), (QStringList{"art.ai", output}));
        QCOMPARE(describe(folder + output), expected);
        QCOMPARE(colourAt(folder + output, 48, 48), QStringLiteral("blue"));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // File names that a tool could read as options, patterns or several words: each converts to
    // the name the rules give, reading only its own file and writing only its outputs.
    void hostileNames_data()
    {
        QTest::addColumn<QString>("name");
        // Files the source's name could be mistaken for when read as a pattern. They must be
        // neither read nor changed.
        QTest::addColumn<QStringList>("decoys");
        QTest::newRow("blanks") << "with  two blanks.png" << QStringList{};
        QTest::newRow("double quote") << "say \"cheese\".png" << QStringList{};
        QTest::newRow("leading dash") << "-monochrome.png" << QStringList{};
        // Read as a numbered sequence, this name would stand for a0.png and a1.png.
        QTest::newRow("frame pattern") << "a%d.png" << QStringList{"a0.png", "a1.png"};
        QTest::newRow("percent") << "100%.png" << QStringList{};
        // As a wildcard, b[1].png matches b1.png and not the file itself, and c*.png in the next
        // row matches cat.png as well.
        QTest::newRow("brackets") << "b[1].png" << QStringList{"b1.png"};
        QTest::newRow("wildcard") << "c*.png" << QStringList{"cat.png"};
        QTest::newRow("non-ASCII letters") << "Übersicht 猫 ё.png" << QStringList{};
        // Harmless as long as no shell is involved: if the name went through one, it would run the
        // commands and a file named x could appear in the listing.
        QTest::newRow("shell text") << "$(touch x);`y`.png" << QStringList{};
    }

    void hostileNames()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, decoys);
        const QString folder = newFolder() + QLatin1Char('/');
        QVERIFY(QFile::copy(fixture("alpha.png"), folder + name));
        for (const QString &decoy : std::as_const(decoys))
            QVERIFY(QFile::copy(fixture("decoy.png"), folder + decoy));
        const QByteArray decoyBytes = readFile(fixture("decoy.png"));

        const QString stem = folder + QFileInfo(name).completeBaseName();
        configure(QStringLiteral("GIF"));
        Converter converter(m_settings);
        QVERIFY(converter.ConvertImage(folder + name, QStringLiteral("PNG")));
        // The same converter then makes a JPG, so each name goes through the direct route and also
        // through the bitmap and cjpeg.
        configure(QStringLiteral("JPG"));
        QVERIFY(converter.ConvertImage(folder + name, QStringLiteral("PNG")));

        // The size of 24x16 shows that the source itself was read, as a decoy has 5x5. The frame
        // count of 1 rules out that several matching files were gathered into one animation.
        QCOMPARE(describe(stem + ".gif"), QStringLiteral("GIF 24x16 1"));
        QCOMPARE(describe(stem + ".jpg"), QStringLiteral("JPEG 24x16 1"));
        QStringList expected = decoys;
        expected << name << QFileInfo(stem + ".gif").fileName()
                 << QFileInfo(stem + ".jpg").fileName();
        expected.sort();
        // The full listing catches stray files, for example an output written under a name in
        // which %d had been filled in.
        QCOMPARE(entries(folder), expected);
        for (const QString &decoy : std::as_const(decoys))
            QCOMPARE(readFile(folder + decoy), decoyBytes);
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // The same through Ghostscript, whose output names treat '%' as a pattern.
    void hostileDocumentNames_data()
    {
        QTest::addColumn<bool>("document");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("output");
        // The final name has the single percent sign of the source. Doubling is for Ghostscript
        // alone and must not be carried into the name of the output.
        QTest::newRow("document, percent") << true << "100%.pdf"
                                           << "100%-001.png";
        // A leading dash, blanks, brackets and two number patterns in one name. The page number is
        // added after them, so it must be the converter's own and not something filled in for %d
        // or %03d.
        QTest::newRow("document, pattern and blanks") << true << "-r9 %d [1] %03d.pdf"
                                                      << "-r9 %d [1] %03d-001.png";
        QTest::newRow("illustration, pattern") << false << "-x %d ü.ai"
                                               << "-x %d ü.png";
    }

    void hostileDocumentNames()
    {
        QFETCH(bool, document);
        QFETCH(QString, name);
        QFETCH(QString, output);
        const QString folder = newFolder() + QLatin1Char('/');
        QVERIFY(QFile::copy(fixture("one.pdf"), folder + name));
        configure(QStringLiteral("PNG"));
        Converter converter(m_settings);

        QVERIFY(document ? converter.ConvertDocument(folder + name)
                         : converter.ConvertIllustration(folder + name));

        QStringList expected{name, output};
        expected.sort();
        QCOMPARE(entries(folder), expected);
        QCOMPARE(describe(folder + output), QStringLiteral("PNG 96x96 1"));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Ghostscript crops an EPS to its bounding box; a PostScript file whose first line does not
    // say EPSF (a legacy Illustrator file) gets the page and placement of its bounding box.
    void encapsulatedArguments_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("prologue");
        // The header says EPSF, so Ghostscript's own cropping does the work and needs neither a
        // page size nor a shift, even with negative coordinates.
        QTest::newRow("EPSF") << makeEps(-60, -30) << QStringList{"-dEPSCrop"} << QStringList{};
        // The box 5000 4000 5072 4048 gives a page of 72 by 48 points, and the shift by -5000 and
        // -4000 brings the drawing's corner to the origin. The -f after it ends the inline
        // program, so that the next word is read as a file again.
        QTest::newRow("PostScript, far from the origin")
            << makeEps(5000, 4000, "%!PS-Adobe-3.0")
            << QStringList{"-dEPSCrop", "-dFIXEDMEDIA", "-dDEVICEWIDTHPOINTS=72",
                           "-dDEVICEHEIGHTPOINTS=48"}
            << QStringList{"-c", "-5000 -4000 translate", "-f"};
        // Without a size to check, the drawing gets Ghostscript's default page and no other.
        QTest::newRow("PostScript, box at the end")
            << QByteArray("%!PS-Adobe-3.0\n%%BoundingBox: (atend)\n%%EndComments\nshowpage\n")
            << QStringList{"-dEPSCrop", "-dFIXEDMEDIA"} << QStringList{};
        // The third number is not one, so the box as a whole is ignored and no partial size is
        // used.
        QTest::newRow("PostScript, box not numbers")
            << QByteArray("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 (x) 9\nshowpage\n")
            << QStringList{"-dEPSCrop", "-dFIXEDMEDIA"} << QStringList{};
    }

    void encapsulatedArguments()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, options);
        QFETCH(QStringList, prologue);
        const QString folder = newFolder();
        const QString source = folder + QStringLiteral("/50% art.eps");
        QVERIFY(writeFile(source, content));
        const QString log = folder + QStringLiteral("/log.txt");
        ToolEnvironment env;
        env.set("RECORDING_TOOL_LOG", log.toUtf8());
        env.set("RECORDING_TOOL_LOG_NAME", "1");
        configure(QStringLiteral("PNG"));
        Converter converter(m_settings, m_fakeTools);

        QVERIFY(!converter.ConvertEncapsulated(source));

        const CallList calls = withRealNames(readCalls(log));
        // Rendering and conversion only: here the size comes from the file's header lines, so no
        // measuring call is made as there is for the illustration in ghostscriptArguments.
        QCOMPARE(calls.size(), 2);
        // The source is "50% art.eps", so Ghostscript must get the percent sign doubled. arg()
        // leaves the pair alone, because it looks for a percent sign followed by a digit.
        const QRegularExpression rasterArg(
            QStringLiteral("^-sOutputFile=%1/job-[^/]+/50%% art\\.png$")
                .arg(QRegularExpression::escape(cacheFolder())));
        // Eight fixed words, from gs to -r96, stand before the row's own options, and the output
        // argument comes right after these. The prologue follows later and does not count.
        const QString outputArg = calls[0].value(8 + options.size());
        QVERIFY2(rasterArg.match(outputArg).hasMatch(), qPrintable(outputArg));
        const QStringList expected =
            QStringList{"gs",         "-dSAFER", "-dNOPAUSE",         "-dBATCH",
                        "-dNOPROMPT", "-dQUIET", "-sDEVICE=pngalpha", "-r96"} +
            options + QStringList{outputArg} + prologue + QStringList{source};
        QCOMPARE(calls[0], expected);
        QCOMPARE(calls[1], rasterToImage(outputArg, converter.MakeOutputName(source, "PNG")));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Real Ghostscript: the drawing comes out whole, at the size of its bounding box at 96 dpi.
    void realEncapsulated_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        // The box of 72 by 48 points becomes 96 by 64 pixels at 96 dpi, since a point is 1/72
        // inch. The position of the box must make no difference, so all rows expect this size.
        QTest::newRow("box at negative coordinates") << "neg.eps" << makeEps(-60, -30) << "PNG"
                                                     << "PNG 96x64 1";
        QTest::newRow("box far from the origin") << "far.eps" << makeEps(5000, 4000) << "PNG"
                                                 << "PNG 96x64 1";
        QTest::newRow("Illustrator file with an EPS body") << "art.ai" << makeEps(-20, 700) << "PNG"
                                                           << "PNG 96x64 1";
        // The first line lacks EPSF, so this row takes the path with an explicit page and shift,
        // while the .ai row above it has the EPSF line and is cropped.
        QTest::newRow("legacy Illustrator file, far from the origin")
            << "legacy.ai" << makeEps(5000, 4000, "%!PS-Adobe-3.0 ") << "PNG"
            << "PNG 96x64 1";
        QTest::newRow("to JPG") << "far.eps" << makeEps(5000, 4000) << "JPG"
                                << "JPEG 96x64 1";
    }

    void realEncapsulated()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        const QString folder = newFolder() + QLatin1Char('/');
        QVERIFY(writeFile(folder + name, content));
        configure(format);
        Converter converter(m_settings);

        QVERIFY2(converter.ConvertEncapsulated(folder + name),
                 qPrintable(converter.errorDescription()));

        const QString output = QFileInfo(name).completeBaseName() + "." + format.toLower();
        QStringList expectedEntries{name, output};
        expectedEntries.sort();
        QCOMPARE(entries(folder), expectedEntries);
        QCOMPARE(describe(folder + output), expected);
        // Red on the left, blue on the right, up to the corners: nothing blank, nothing cut.
        for (const QPoint &p : {QPoint(2, 2), QPoint(45, 61), QPoint(2, 61)})
            QCOMPARE(colourAt(folder + output, p.x(), p.y()), QStringLiteral("red"));
        // The halves meet at x = 48, so 50 is just inside the blue one, as 45 above is just inside
        // the red one. The points near x = 93 and y = 61 lie close to the far corner of 96x64 and
        // would be blank if the drawing were shifted or cut.
        for (const QPoint &p : {QPoint(50, 2), QPoint(93, 61), QPoint(93, 2)})
            QCOMPARE(colourAt(folder + output, p.x(), p.y()), QStringLiteral("blue"));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // A grey drawing converts too: Ghostscript's colour profile on its grey raster no longer
    // makes ImageMagick refuse the PNG it writes.
    void greyEncapsulated_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        // 30 by 24 points at 96 dpi are 40 by 32 pixels.
        QTest::newRow("PNG") << "PNG"
                             << "PNG 40x32 1";
        QTest::newRow("TIFF") << "TIFF"
                              << "TIFF 40x32 1";
        QTest::newRow("JPG") << "JPG"
                             << "JPEG 40x32 1";
    }
    void greyEncapsulated()
    {
        QFETCH(QString, format);
        QFETCH(QString, expected);
        const QString folder = newFolder() + QLatin1Char('/');
        QVERIFY(writeFile(folder + "grey.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 30 "
                                               "24\n0.5 setgray 0 0 30 24 rectfill\nshowpage\n"));
        configure(format);
        Converter converter(m_settings);

        QVERIFY2(converter.ConvertEncapsulated(folder + "grey.eps"),
                 qPrintable(converter.errorDescription()));

        const QString output = folder + "grey." + format.toLower();
        QCOMPARE(describe(output), expected);
        // colourAt has no name for grey and so returns the three channel values as text, which is
        // split here. If there are not three, the text was an error message.
        const QStringList grey = colourAt(output, 20, 15).split(QLatin1Char(' '));
        QCOMPARE(grey.size(), 3);
        // Half grey is about 127. The margin of 8 allows for rounding and for JPEG, and the values
        // are joined again just for the failure message.
        for (const QString &value : grey)
            QVERIFY2(std::abs(value.toInt() - 127) <= 8, qPrintable(grey.join(' ')));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // What a hostile file claims in its header, or a size asked for past the limit, fails the
    // file before any tool runs, with a reason that names the limit.
    void limitsBeforeAnyTool_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("width"); // a fixed output width; 0 keeps the size
        QTest::addColumn<QString>("reason");
        const QString limit =
            QStringLiteral(" (the limit is 16000 pixels a side and 128 megapixels)");
        // The picture is nothing more than a header that claims 100000 pixels a side, so the size
        // has to be read from the file without decoding it.
        QTest::newRow("PNG header") << "huge.png" << pngHeader(100000, 100000) << 0
                                    << "picture too large: 100000 x 100000 pixels" + limit;
        QTest::newRow("GIF frames") << "many.gif" << gif(20000) << 0
                                    << QStringLiteral("too many frames: 20000 (the limit is 1000)");
        // The size is judged as rendered: 14400 points are 200 inches, and at 384 dpi that makes
        // 76800 pixels. The later reduction to a quarter does not help.
        QTest::newRow("PDF page") << "page.pdf" << pdf({}, "/MediaBox [0 0 14400 14400]") << 0
                                  << "picture too large: 76800 x 76800 pixels" + limit;
        // 100000 points at 96 dpi are 133333.3 pixels, and the size is rounded up to 133334.
        QTest::newRow("EPS box") << "box.eps" << bigEps(100000) << 0
                                 << "picture too large: 133334 x 133334 pixels" + limit;
        // The source is small. The fixed width of 20000 enlarges it, and the height follows the
        // proportions, so the limit has to cover the result as well as the input.
        QTest::newRow("made too large") << "small.png" << pngHeader(100, 100) << 20000
                                        << "picture too large: 20000 x 20000 pixels" + limit;
    }
    void limitsBeforeAnyTool()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(int, width);
        QFETCH(QString, reason);
        const QString folder = newFolder() + QLatin1Char('/');
        QVERIFY(writeFile(folder + name, data));
        const QString log = folder + QStringLiteral("log.txt");
        ToolEnvironment env;
        env.set("RECORDING_TOOL_LOG", log.toUtf8());
        configure(QStringLiteral("WEBP"), 75, width > 0 ? 1 : 0, width);
        Converter converter(m_settings, m_fakeTools);

        const QString type = QFileInfo(name).suffix().toUpper();
        // The entry point follows the file's type as it would in a real run, because the document,
        // the PostScript and the image route each measure their input in a different way.
        const bool converted = type == "PDF"   ? converter.ConvertDocument(folder + name)
                               : type == "EPS" ? converter.ConvertEncapsulated(folder + name)
                                               : converter.ConvertImage(folder + name, type);

        QVERIFY(!converted);
        QCOMPARE(converter.errorDescription(), reason);
        // The recording tools create the log when they run, so its absence shows that not even a
        // measuring call was made.
        QVERIFY(!QFileInfo::exists(log));
        QCOMPARE(entries(folder), (QStringList{name}));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // A TIFF keeps at most 16 bits per sample, so viewers and ImageMagick itself can read it;
    // 8 and 16 bits stay as they are.
    void tiffDepth_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("format");
        // The depth expected in the output; 0 is what TiffBitsPerSample gives for a file that is
        // not a TIFF, and so it fits the PNG row.
        QTest::addColumn<int>("bits");
        QTest::newRow("8 bits") << "deep8.tiff"
                                << "TIFF" << 8;
        QTest::newRow("16 bits") << "deep16.tiff"
                                 << "TIFF" << 16;
        QTest::newRow("32-bit floating point") << "deep32.tiff"
                                               << "TIFF" << 16;
        QTest::newRow("64-bit floating point") << "deep64.tiff"
                                               << "TIFF" << 16;
        // The short, lower-case spelling must fall under the same limit, and it also gives the
        // file the extension .tif.
        QTest::newRow("64 bits, typed tif") << "deep64.tiff"
                                            << "tif" << 16;
        QTest::newRow("64 bits to PNG") << "deep64.tiff"
                                        << "PNG" << 0;
    }

    void tiffDepth()
    {
        QFETCH(QString, source);
        QFETCH(QString, format);
        QFETCH(int, bits);
        const QString out = newFolder() + QLatin1Char('/');
        configure(format, 75, 0, 0, out);
        Converter converter(m_settings);

        QVERIFY2(converter.ConvertImage(fixture(source), QStringLiteral("TIFF")),
                 qPrintable(converter.errorDescription()));

        const QString output = out + QStringLiteral("%1.%2").arg(
                                         QFileInfo(source).completeBaseName(), format.toLower());
        QCOMPARE(entries(out), QStringList{QFileInfo(output).fileName()});
        QCOMPARE(TiffBitsPerSample(output), bits);
        // Drops the format's name, which differs between the rows, and compares size and frame
        // count.
        QCOMPARE(describe(output).section(' ', 1), QStringLiteral("24x16 1"));
        // One row below the top, the gradient is at 14/15 of full red, about 238, with about 17 of
        // blue, so colourAt still says red. Reduced samples that were scaled wrongly would come
        // out black, white or blended.
        QCOMPARE(colourAt(output, 1, 1), QStringLiteral("red"));
        QCOMPARE(colourAt(output, 1, 14), QStringLiteral("blue"));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // The AVIF encoder's arguments: quality as for WEBP, 100 meaning lossless.
    void avifArguments_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<QStringList>("options");
        // The encoder's scale runs the other way, from 0 for the best to 63. The numbers fit (100
        // - quality) * 63 / 100, rounded: 75 gives 15.75 and so 16, 40 gives 37.8 and so 38, and
        // 99 gives 0.63 and so 1. Equal ends pin the encoder to one value.
        QTest::newRow("75") << 75 << QStringList{"--depth", "8", "--min", "16", "--max", "16"};
        QTest::newRow("40") << 40 << QStringList{"--depth", "8", "--min", "38", "--max", "38"};
        QTest::newRow("99") << 99 << QStringList{"--depth", "8", "--min", "1", "--max", "1"};
        QTest::newRow("100") << 100 << QStringList{"--depth", "8", "--lossless"};
    }

    void avifArguments()
    {
        QFETCH(int, quality);
        QFETCH(QStringList, options);
        const QString folder = newFolder();
        const QString tools = folder + QStringLiteral("/tools");
        // ImageMagick is real and makes the intermediate PNG, while the encoder just records its
        // call. That is why a single call is logged.
        QVERIFY(makeToolFolder(tools, {"avifenc"}, {"magick"}));
        const QString log = folder + QStringLiteral("/log.txt");
        ToolEnvironment env;
        env.set("RECORDING_TOOL_LOG", log.toUtf8());
        env.set("RECORDING_TOOL_LOG_NAME", "1");
        env.set("RECORDING_TOOL_WRITE_LAST", "encoded");
        configure(QStringLiteral("AVIF"), quality);
        Converter converter(m_settings, tools);
        // No output folder is set, so the result lands beside the fixture. The name is asked for
        // before the conversion, since afterwards it would be taken and a number would be added.
        const QString output = converter.MakeOutputName(fixture("alpha.png"), "AVIF");

        QVERIFY2(converter.ConvertImage(fixture("alpha.png"), QStringLiteral("PNG")),
                 qPrintable(converter.errorDescription()));

        const CallList calls = readCalls(log);
        QCOMPARE(calls.size(), 1);
        // The encoder's last two arguments are its input and its output. Both lie in the private
        // folder, so the finished file is put under its real name afterwards.
        const QString png = calls[0].value(calls[0].size() - 2);
        const QString avif = calls[0].last();
        const QString job = QStringLiteral("^%1/job-[^/]+/\\d{8}_\\d{9}\\.")
                                .arg(QRegularExpression::escape(cacheFolder()));
        QVERIFY2(QRegularExpression(job + "png$").match(png).hasMatch(), qPrintable(png));
        QVERIFY2(QRegularExpression(job + "avif$").match(avif).hasMatch(), qPrintable(avif));
        const QStringList expected = QStringList{"avifenc"} + options + QStringList{png, avif};
        QCOMPARE(calls[0], expected);
        // The encoded file fills the claimed name.
        QCOMPARE(readFile(output), QByteArray("encoded"));
        // The fixtures are shared: left in place, this file would make the next row's output
        // "alpha (1).avif".
        QVERIFY(QFile::remove(output));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Real encoder: the AVIF brand, the size asked for, and the alpha channel where the source
    // has one (ImageMagick 6 cannot tell; heif-info can).
    void realAvif_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("JPEG") << "photo.jpg"
                              << "JPG"
                              << "AVIF" << 75 << 0 << "24x16" << false;
        QTest::newRow("PNG with transparency") << "alpha.png"
                                               << "PNG"
                                               << "AVIF" << 75 << 0 << "24x16" << true;
        // Lower case has to work here too, together with the lossless setting.
        QTest::newRow("lossless, typed avif") << "alpha.png"
                                              << "PNG"
                                              << "avif" << 100 << 0 << "24x16" << true;
        // One picture is made from the animation, at 12x8 for the width of 12. Its frames are
        // opaque, so no alpha channel is expected.
        QTest::newRow("animated GIF, fixed width") << "anim.gif"
                                                   << "GIF"
                                                   << "AVIF" << 75 << 12 << "12x8" << false;
        // The drawing fills just its left half, and the rest is transparent, so the alpha channel
        // must survive the way from SVG to the encoder.
        QTest::newRow("SVG, fixed width") << "drawing.svg"
                                          << "SVG"
                                          << "AVIF" << 60 << 48 << "48x32" << true;
    }

    void realAvif()
    {
        QFETCH(QString, source);
        QFETCH(QString, type);
        QFETCH(QString, format);
        QFETCH(int, quality);
        QFETCH(int, width);
        QFETCH(QString, size);
        QFETCH(bool, alpha);
        const QString out = newFolder() + QLatin1Char('/');
        configure(format, quality, width > 0 ? 1 : 0, width, out);
        Converter converter(m_settings);

        QVERIFY2(converter.ConvertImage(fixture(source), type),
                 qPrintable(converter.errorDescription()));

        const QString name = QFileInfo(source).completeBaseName() + QStringLiteral(".avif");
        QCOMPARE(entries(out), QStringList{name});
        const QString info = heifInfo(out + name);
        // The tool is needed to judge the result, so its absence fails the test openly and is not
        // passed over.
        QVERIFY2(!info.isEmpty(), "heif-info is missing");
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("main brand: avif\\b"))),
                 qPrintable(info));
        // The blank after the size keeps 12x8 from matching a longer number such as 12x80.
        QVERIFY2(info.contains(QStringLiteral("image: %1 ").arg(size)), qPrintable(info));
        const QString expectedAlpha =
            alpha ? QStringLiteral("alpha channel: yes") : QStringLiteral("alpha channel: no");
        QVERIFY2(info.contains(expectedAlpha), qPrintable(info));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Without its encoder an AVIF conversion fails, says why, and leaves nothing.
    void avifWithoutEncoder()
    {
        const QString folder = newFolder();
        const QString tools = folder + QStringLiteral("/tools");
        // ImageMagick is there, so the first step could succeed; the missing encoder alone is what
        // makes the conversion fail.
        QVERIFY(makeToolFolder(tools, {}, {"magick"}));
        const QString out = folder + QStringLiteral("/out/");
        QVERIFY(QDir().mkpath(out));
        configure(QStringLiteral("AVIF"), 75, 0, 0, out);
        Converter converter(m_settings, tools);
        QVERIFY(!converter.ConvertImage(fixture("alpha.png"), QStringLiteral("PNG")));
        // The reason gives the full path at which the encoder was expected, which tells a user
        // where to put it.
        QCOMPARE(converter.errorDescription(),
                 QStringLiteral("tool not found: %1/avifenc").arg(tools));
        QCOMPARE(entries(out), QStringList());
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // The subfolder that keeps a file's place in the tree walked from its given folder.
    void keptTreeFolder_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("root");
        // Relative to the output folder and ending in a slash, so it can be put directly in front
        // of a file name. Empty means that the file goes straight into the output folder.
        QTest::addColumn<QString>("expected");
        QTest::newRow("single file") << "/in/a.png" << QString() << QString();
        // The given folder's own name is kept as the first level, so two given folders do not mix
        // their files.
        QTest::newRow("top of the folder") << "/in/Photos/a.png"
                                           << "/in/Photos"
                                           << "Photos/";
        QTest::newRow("given with a delimiter") << "/in/Photos/2023/a.png"
                                                << "/in/Photos/"
                                                << "Photos/2023/";
        QTest::newRow("three levels") << "/in/Photos/2023/june/a.png"
                                      << "/in/Photos"
                                      << "Photos/2023/june/";
        QTest::newRow("relative") << "Photos/2023/a.png"
                                  << "Photos"
                                  << "Photos/2023/";
        // The path is tidied before comparison: "/in/Photos/../Photos" is /in/Photos, and its last
        // name, Photos, begins the result.
        QTest::newRow("given as dot-dot") << "/in/Photos/../Photos/x/a.png"
                                          << "/in/Photos/../Photos"
                                          << "Photos/x/";
        // The root folder has no name of its own, so the result starts with the first folder below
        // it.
        QTest::newRow("the root folder") << "/Photos/a.png"
                                         << "/"
                                         << "Photos/";
        QTest::newRow("not below the folder") << "/elsewhere/a.png"
                                              << "/in/Photos" << QString();
        // A comparison of the bare text would find /in/Photos at the start of /in/Photos2, so the
        // match has to end at a slash.
        QTest::newRow("a name that only starts alike") << "/in/Photos2/a.png"
                                                       << "/in/Photos" << QString();
        // As text the path begins with the given folder, but tidied it is /etc/a.png, outside it.
        // The result must be empty and not a path that climbs out of the output folder.
        QTest::newRow("leading out") << "/in/Photos/../../etc/a.png"
                                     << "/in/Photos" << QString();
    }

    void keptTreeFolder()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, root);
        QFETCH(QString, expected);
        QCOMPARE(KeptTreeFolder(fileName, root), expected);
    }

    // A source that is gone by the time its turn comes fails without running anything that
    // could read other files in its place.
    void missingSource()
    {
        const QString folder = newFolder() + QLatin1Char('/');
        QVERIFY(QFile::copy(fixture("alpha.png"), folder + "cat.png"));
        configure(QStringLiteral("GIF"));
        Converter converter(m_settings);
        // No file has this name, but as a wildcard it matches cat.png. The conversion must fail
        // and not quietly convert the other picture.
        QVERIFY(!converter.ConvertImage(folder + "c*.png", QStringLiteral("PNG")));
        QVERIFY(!converter.ConvertIllustration(folder + "missing.ai"));
        QVERIFY(!converter.ConvertDocument(folder + "missing.pdf"));
        QCOMPARE(entries(folder), QStringList{"cat.png"});
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Without its tools a conversion fails and writes nothing.
    void missingTools()
    {
        const QString folder = newFolder() + QLatin1Char('/');
        QVERIFY(QFile::copy(fixture("alpha.png"), folder + "cat.png"));
        QVERIFY(QFile::copy(fixture("three.pdf"), folder + "three.pdf"));
        // An existing folder without tools, so the failure comes from the missing programs and not
        // from a missing folder.
        const QString empty = newFolder();
        // The two formats use different tools, and the document needs Ghostscript besides, so each
        // route meets its missing program.
        for (const QString &format : {QStringLiteral("GIF"), QStringLiteral("JPG")}) {
            configure(format);
            Converter converter(m_settings, empty);
            QVERIFY(!converter.ConvertImage(folder + "cat.png", QStringLiteral("PNG")));
            QVERIFY(!converter.ConvertDocument(folder + "three.pdf"));
        }
        QCOMPARE(entries(folder), (QStringList{"cat.png", "three.pdf"}));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // The output folder is made with its parents before a run; what cannot be a folder is
    // refused, and nothing is made then.
    void makeOutputFolder_data()
    {
        QTest::addColumn<QString>("folder"); // below the test folder; "" for no name at all
        QTest::addColumn<bool>("made");
        QTest::newRow("existing") << QStringLiteral(".") << true;
        QTest::newRow("new, with its parents") << QStringLiteral("a/b/c") << true;
        QTest::newRow("new, ending in a slash") << QStringLiteral("d/e/") << true;
        QTest::newRow("a regular file") << QStringLiteral("plain.txt") << false;
        // A folder cannot be made below a file, so this fails part of the way down the path; the
        // count of entries afterwards shows that nothing was left behind.
        QTest::newRow("below a regular file") << QStringLiteral("plain.txt/out") << false;
        QTest::newRow("no name") << QString() << false;
    }
    void makeOutputFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, made);
        const QString base = newFolder() + QLatin1Char('/');
        QFile plain(base + QStringLiteral("plain.txt"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // The empty name is passed on as it is. Put behind the base folder it would name that
        // existing folder, and the row would test something else.
        const QString path = folder.isEmpty() ? QString() : base + folder;

        QCOMPARE(MakeOutputFolder(path), made);
        // The disk has to agree with the return value: a folder exists exactly when success was
        // reported, also for plain.txt, which exists but is a file.
        if (!path.isEmpty())
            QCOMPARE(QFileInfo(path).isDir(), made);
        // plain.txt is there in every row and counts as one. A new path adds one entry however
        // deep it goes, since a/b/c shows here as a, and "." adds none.
        QCOMPARE(entries(base).size(), made && folder != QLatin1String(".") ? 2 : 1);
    }
    void outputFolderPath()
    {
        QCOMPARE(OutputFolderPath(QStringLiteral("out")), QStringLiteral("out/"));
        // A slash that is already there is not doubled, and in both cases a relative path stays
        // relative.
        QCOMPARE(OutputFolderPath(QStringLiteral("out/")), QStringLiteral("out/"));
    }
};

PICTRAIL_TEST_MAIN_CORE(TestConvert)
#include "tst_convert.moc"
