// The engines' say on files the detection table leaves untyped: the raster allow-list, the
// ImageMagick and libvips probes, and the list and command line asking them.
#include "TestEnv.h"
#include "TestFiles.h"

#include "cli/FileList.h"
#include "convert/engine/BatchEngine.h"
#include "convert/engine/TypeProbe.h"
#include "convert/fast/FastConverter.h"
#include "convert/fast/VipsProbe.h"
#include "convert/system/PrivateFolder.h"
#include "convert/system/Runner.h"
#include "convert/system/SpecialFolders.h"
#include "convert/tools/MagickProbe.h"
#include "convert/tools/RasterCoders.h"
#include "list/FileListModel.h"
#include "list/List.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name is appended straight to the folder, so this relies on DefaultToolFolder() ending in a
// slash. The same binary makes the test pictures, checks the results and is handed to
// ProbeWithImageMagick().
QString magick()
{
    return DefaultToolFolder() + QStringLiteral("magick");
}

// Writes a 40 x 30 picture at Path in the format Format with ImageMagick.
bool makePicture(const QString &Format, const QString &Path)
{
    // The coder prefix decides what is written, so Path needs no matching extension. Success is
    // judged by silence: any output counts as a failure, and the size check catches a file that
    // was not written, since QFileInfo gives 0 for one that does not exist.
    const QString output = RunAndCapture(
        magick(), {QStringLiteral("-size"), QStringLiteral("40x30"),
                   QStringLiteral("gradient:red-blue"), Format + QLatin1Char(':') + Path});
    return output.isEmpty() && QFileInfo(Path).size() > 0;
}

// ImageMagick reads the first frame of Path, written as Format, back.
bool readsBack(const QString &Format, const QString &Path)
{
    // Runs QProcess itself because the exit code counts here as well as the output. With several
    // frames "%w" would print the widths run together, and "[0]" keeps it to one number. Empty or
    // non-numeric output becomes 0 and counts as unreadable.
    QProcess identify;
    identify.start(magick(),
                   {Format + QLatin1Char(':') + Path + QStringLiteral("[0]"),
                    QStringLiteral("-format"), QStringLiteral("%w"), QStringLiteral("info:")});
    return identify.waitForFinished(30000) && identify.exitCode() == 0 &&
           identify.readAllStandardOutput().toInt() > 0;
}

// Converts the file at Path, of type Type, to a PNG in the folder Out on the engine Engine, as a
// run of the window or the command line would.
BatchResult convertToPng(const QString &Engine, const QString &Path, const QString &Type,
                         const QString &Out)
{
    SharedConversionSettings settings;
    settings.update([&](ConversionSettings &s) {
        s.SaveFormat = QStringLiteral("PNG");
        s.SavePath = Out;
        s.Engine = Engine;
    });
    BatchEngine engine(settings);
    // Both spies are attached before start(), so a signal sent early in the run is still recorded.
    QSignalSpy jobs(&engine, &BatchEngine::jobFinished);
    QSignalSpy finished(&engine, &BatchEngine::finished);
    // A run that does not start, does not finish within two minutes or reports anything but
    // exactly one job gives a default-constructed BatchResult.
    if (!engine.start({TFileInfo{Path, FileTitle(Path), Type}}) || !finished.wait(120000) ||
        jobs.size() != 1)
        return {};
    return jobs.first().at(1).value<BatchResult>();
}

// A named pipe and a writer waiting on it: opened() tells whether anything opened the pipe to
// read from it.
class Tripwire
{
public:
    // Opening a named pipe for writing blocks until something opens it for reading. The thread
    // sits in that open() while nobody touches the pipe, and its waking up is the signal. If the
    // pipe cannot be made, no thread is started.
    explicit Tripwire(const QString &Path)
        : m_path(QFile::encodeName(Path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        if (m_made)
            m_writer = std::thread([this] {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC);
                // Waking while m_released is still false means that something other than the
                // destructor opened the pipe.
                if (!m_released.load())
                    m_opened = true;
                // Closing at once gives the reader an end of file instead of leaving it waiting
                // for data, so a probe that does open the pipe fails the test rather than hanging
                // it.
                if (fd >= 0)
                    ::close(fd);
            });
    }
    ~Tripwire()
    {
        // Without a pipe the thread was never started, and join() on such a thread throws.
        if (!m_made)
            return;
        // Lets the waiting writer go by opening the pipe ourselves.
        m_released = true;
        // m_released has to be set before this open, or the writer would take it for a stranger's.
        // O_NONBLOCK lets a read open return at once even with no writer there. The descriptor is
        // closed only after the join, so a writer thread that reaches its open() late still finds
        // a reader.
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_writer.join();
        if (fd >= 0)
            ::close(fd);
    }
    bool isValid() const { return m_made; }
    // Also false when the pipe could not be made, so a test has to check isValid() first or its
    // result proves nothing.
    bool opened() const { return m_opened.load(); }

private:
    QByteArray m_path;
    bool m_made = false;
    // Both flags are shared between the test's thread and the writer, hence atomic.
    std::atomic_bool m_opened{false};
    std::atomic_bool m_released{false};
    std::thread m_writer;
};

} // namespace

// Qt Test runs each slot once for each row its _data slot adds. The tests that write files each
// have a temporary folder of their own, so they can run in any order; probeLeavesNothing() also
// looks into the cache folder, which the probes share.
class TestProbe : public QObject
{
    Q_OBJECT

private slots:
    // An empty coder means that no entry may claim the head. Heads containing zero bytes are built
    // from hex or with an explicit length, because QByteArray would otherwise stop at the first
    // zero.
    void coderForHead_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("coder");
        QTest::newRow("P1") << QByteArray("P1\n4 4\n") << "PBM";
        QTest::newRow("P4") << QByteArray("P4\n4 4\n") << "PBM";
        QTest::newRow("P2") << QByteArray("P2 4 4 255") << "PGM";
        // The netpbm rows vary what follows the two-character signature: a newline, a space, a tab
        // or CR LF all count as white space.
        QTest::newRow("P5") << QByteArray("P5\r\n4 4") << "PGM";
        QTest::newRow("P3") << QByteArray("P3\t4 4") << "PPM";
        QTest::newRow("P6") << QByteArray("P6\n4 4\n255\n") << "PPM";
        QTest::newRow("Pf") << QByteArray("Pf\n4 4\n-1.0\n") << "PFM";
        QTest::newRow("PF") << QByteArray("PF\n4 4\n-1.0\n") << "PFM";
        QTest::newRow("P7") << QByteArray("P7\nWIDTH 4\n") << "PAM";
        QTest::newRow("SGI") << QByteArray::fromHex("01DA0001000300280000") << "SGI";
        // The third byte, 02, marks a cursor; an icon has 01 there. The same byte is patched in
        // probeReal().
        QTest::newRow("cursor") << QByteArray::fromHex("0000020001002020") << "CUR";
        QTest::newRow("OpenEXR") << QByteArray::fromHex("762F310102000000") << "EXR";
        QTest::newRow("Radiance RGBE") << QByteArray("#?RGBE\nFORMAT=") << "HDR";
        QTest::newRow("JPEG 2000 codestream") << QByteArray::fromHex("FF4FFF51002F") << "J2K";
        QTest::newRow("FITS") << QByteArray("SIMPLE  =                    T") << "FITS";
        QTest::newRow("PCX") << QByteArray::fromHex("0A05010800000000") << "PCX";
        QTest::newRow("DPX") << QByteArray("SDPX\0\0\0\0", 8) << "DPX";
        QTest::newRow("QOI") << QByteArray("qoif\0\0\0\x28", 8) << "QOI";
        QTest::newRow("XCF version 0") << QByteArray("gimp xcf file\0\0\0", 16) << "XCF";
        QTest::newRow("XCF v003") << QByteArray("gimp xcf v003\0\0\0", 16) << "XCF";
        QTest::newRow("XCF v011") << QByteArray("gimp xcf v011\0\0\0", 16) << "XCF";
        // The version has to be "file" or a "v" with digits after it, so letters there or a head
        // that ends too early give no coder, although "gimp xcf " matches in both.
        QTest::newRow("XCF of no version") << QByteArray("gimp xcf vxyz\0\0\0", 16) << "";
        QTest::newRow("XCF cut in its version") << QByteArray("gimp xcf v0") << "";

        // Text and drawings are on no row, whatever their name says.
        QTest::newRow("P6 in a sentence") << QByteArray("P6x is a plan\n") << "";
        // The comment line is skipped before the width is read, so this head still gives 4 x 4 and
        // stays a PPM. A width of 0 or one in words, as in the next two rows, is refused.
        QTest::newRow("P6 after a comment") << QByteArray("P6\n# made here\n4 4\n") << "PPM";
        QTest::newRow("P6 of no width") << QByteArray("P6\n0 4\n255\n") << "";
        QTest::newRow("P6 with words") << QByteArray("P6\nforty thirty\n") << "";
        QTest::newRow("text") << QByteArray("notes for the week\n") << "";
        QTest::newRow("MVG") << QByteArray("viewbox 0 0 10 10\n") << "";
        QTest::newRow("MSL") << QByteArray("<?xml version=\"1.0\"?><image>") << "";
        QTest::newRow("SVG") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\">") << "";
        QTest::newRow("PCX of an unknown version") << QByteArray::fromHex("0A01010800") << "";
        // The fourth byte is the number of bytes a channel: 3 here, against the 1 of the accepted
        // SGI row.
        QTest::newRow("SGI of 3 bytes a channel") << QByteArray::fromHex("01DA0003") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void coderForHead()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, coder);
        // A null pointer means no coder. It becomes an empty string, which compares equal to the
        // "" of the rows.
        const RasterCoder *found = RasterCoderForHead(head);
        QCOMPARE(found ? QString::fromLatin1(found->Name) : QString(), coder);
        // This compares addresses: looking the name up must lead to the same entry as looking at
        // the head, so the two functions cannot drift apart into separate tables.
        if (found)
            QCOMPARE(FindRasterCoder(coder), found);
    }

    void forcedCoderInput()
    {
        QCOMPARE(ForcedCoderInput(QStringLiteral("PPM"), QStringLiteral("/a/b.dat")),
                 QStringLiteral("PPM:/a/b.dat"));
        // A type that is not on the list leaves the path as it is, so ImageMagick gets no forced
        // coder for it.
        QCOMPARE(ForcedCoderInput(QStringLiteral("JPG"), QStringLiteral("/a/b.jpg")),
                 QStringLiteral("/a/b.jpg"));
        QCOMPARE(ForcedCoderInput(QStringLiteral("MVG"), QStringLiteral("/a/b.mvg")),
                 QStringLiteral("/a/b.mvg"));
        // None of these may ever be added to the list, since being listed is what lets a coder be
        // forced. MVG and MSL, for example, are scripts that can name other files for ImageMagick
        // to read.
        for (const char *never : {"TXT", "MVG", "MSL", "SVG", "URL", "EPHEMERAL", "LABEL",
                                  "CAPTION", "INLINE", "TEXT", "MIFF", "XPM"})
            QVERIFY2(!FindRasterCoder(QLatin1String(never)), never);
    }

    // The exact list ImageMagick gets: the coder forced in front of a plain name, the first
    // frame, the size only.
    void magickArguments()
    {
        // -ping is a setting for the reads that come after it, so it has to stand before the
        // input.
        QCOMPARE(MagickProbeArguments(QStringLiteral("SGI"), QStringLiteral("/c/probe-x/input")),
                 (QStringList{"-ping", "SGI:/c/probe-x/input[0]", "-format", "%w %h", "info:"}));
    }

    // Real files of each allow-listed kind, made by ImageMagick, named so nothing in the name
    // helps: both engines' probes and the conversion with the coder forced.
    void probeReal_data()
    {
        // The first column is the coder that writes the file, the second the name it then gets. An
        // empty vipsType means that ProbeWithVips() has no answer, while the type column still
        // holds for both engines.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("vipsType");
        QTest::newRow("PPM") << "PPM"
                             << "photo.ppm"
                             << "PPM"
                             << "PPM";
        QTest::newRow("PGM") << "PGM"
                             << "grey.pgm"
                             << "PGM"
                             << "PGM";
        QTest::newRow("PBM") << "PBM"
                             << "ink.pbm"
                             << "PBM"
                             << "PBM";
        QTest::newRow("PFM") << "PFM"
                             << "float.pfm"
                             << "PFM"
                             << "PFM";
        QTest::newRow("PAM") << "PAM"
                             << "alpha.pam"
                             << "PAM"
                             << "";
        QTest::newRow("SGI") << "SGI"
                             << "irix.rgb"
                             << "SGI"
                             << "";
        QTest::newRow("CUR") << "CUR"
                             << "pointer.cur"
                             << "CUR"
                             << "";
        QTest::newRow("EXR") << "EXR"
                             << "light.exr"
                             << "EXR"
                             << "";
        QTest::newRow("JPEG 2000 codestream") << "J2K"
                                              << "scan.j2k"
                                              << "J2K"
                                              << "J2K";
        QTest::newRow("FITS") << "FITS"
                              << "sky.fits"
                              << "FITS"
                              << "";
        QTest::newRow("PCX") << "PCX"
                             << "paint.pcx"
                             << "PCX"
                             << "";
        QTest::newRow("DPX") << "DPX"
                             << "film.dpx"
                             << "DPX"
                             << "";
        QTest::newRow("without a name") << "PPM"
                                        << "README"
                                        << "PPM"
                                        << "PPM";
        // To ImageMagick "[1]" picks a frame, "%d" stands for a frame number and a colon ends a
        // coder prefix, so this name handed over unchanged would mean something else.
        QTest::newRow("a name ImageMagick would expand") << "PGM"
                                                         << "g[1]%d:x.pgm"
                                                         << "PGM"
                                                         << "PGM";
    }
    void probeReal()
    {
        QFETCH(QString, format);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, vipsType);
        QTemporaryDir dir;
        // Made under a plain name and renamed later, because ImageMagick would interpret the
        // special characters of some rows' names while writing.
        const QString made = dir.filePath(QStringLiteral("made"));
        QVERIFY(makePicture(format, made));
        // Some of Debian's security updates of ImageMagick 6 write FITS but no longer read it
        // back; such a build has no FITS for Pictrail to probe.
        if (!readsBack(format, made))
            QSKIP("this ImageMagick cannot read the file it has just written");
        if (format == QLatin1String("CUR")) {
            // ImageMagick writes a cursor as an icon; type 2 in the header makes it a cursor.
            QFile file(made);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The header starts with two reserved bytes, then a little-endian type. Offset 2 is
            // its low byte, so changing that single byte turns 1 into 2.
            QVERIFY(file.seek(2));
            QCOMPARE(file.write(QByteArray("\x02", 1)), 1);
        }
        const QString path = dir.filePath(name);
        QVERIFY(QFile::rename(made, path));
        // The detection table must have no answer here. Otherwise the file would be typed without
        // a probe and the row would test nothing.
        QCOMPARE(DetectImageType(path), QString());

        QCOMPARE(ProbeWithImageMagick(path, magick()), type);
        QCOMPARE(ProbeWithVips(path), vipsType);
        QCOMPARE(TypeProbeFor(EngineTools, DefaultToolFolder())(path), type);
        // The fast engine's probe has to give the type even where vipsType is empty, as for SGI,
        // so it cannot rest on libvips alone.
        QCOMPARE(TypeProbeFor(EngineFast, DefaultToolFolder())(path), type);

        // Read with its coder forced, it converts to a PNG of its own size (under a plain name,
        // as the routes hand ImageMagick a name with wildcards).
        const QString plain = dir.filePath(QStringLiteral("plain"));
        QVERIFY(QFile::copy(path, plain));
        const QString png = dir.filePath(QStringLiteral("out.png"));
        QCOMPARE(RunAndCapture(magick(),
                               {QStringLiteral("-define"), QStringLiteral("filename:literal=true"),
                                ForcedCoderInput(type, plain) + QStringLiteral("[0]"),
                                QStringLiteral("PNG:") + png}),
                 QString());
        // 40 x 30 is the size makePicture() asks for. Reading the PNG back shows that the forced
        // coder decoded the whole file, not just its header.
        QCOMPARE(RunAndCapture(magick(), {png, QStringLiteral("-format"),
                                          QStringLiteral("%m %w %h"), QStringLiteral("info:")}),
                 QStringLiteral("PNG 40 30"));

        // Both engines convert it as typed: libvips where it has the loader, else the tools.
        for (const QString &engine : {EngineTools, EngineFast}) {
            const QString out = dir.filePath(engine + QLatin1Char('/'));
            QVERIFY(QDir().mkpath(out));
            const BatchResult result = convertToPng(engine, path, type, out);
            QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
            // The fast engine keeps the job only if libvips recognised this file and FastConverter
            // reads the type. PCX has an empty vipsType, for example, so a run asked of EngineFast
            // has to report EngineTools.
            const bool fast = !vipsType.isEmpty() && FastConverter::ReadsType(type);
            QCOMPARE(result.engine, engine == EngineFast && fast ? EngineFast : EngineTools);
            QCOMPARE(result.outputs.size(), 1);
            // Under a plain name: ImageMagick would expand the one a wildcard name gets.
            const QString made = dir.filePath(engine + QStringLiteral(".png"));
            QVERIFY(QFile::copy(result.outputs.first(), made));
            QCOMPARE(RunAndCapture(magick(), {made, QStringLiteral("-format"),
                                              QStringLiteral("%m %w %h"), QStringLiteral("info:")}),
                     QStringLiteral("PNG 40 30"));
            // The same pixels either way.
            const QString diff = RunAndCapture(
                magick(), {made, png, QStringLiteral("-metric"), QStringLiteral("PSNR"),
                           QStringLiteral("-compare"), QStringLiteral("-format"),
                           QStringLiteral("%[distortion]"), QStringLiteral("info:")});
            // Identical pixels give "inf", and over 30 dB leaves room for small rounding
            // differences. An error message instead of a number converts to 0 and fails as well.
            QVERIFY2(diff == QLatin1String("inf") || diff.toDouble() > 30, qPrintable(diff));
        }
    }

    // GIMP files from Debian packages (tests/fixtures/types/SOURCES.tsv), under a name that
    // tells nothing: typed XCF on both engines, converted by the tools (libvips reads XCF only
    // through ImageMagick), and a GIMP 2.10 file fails with the reason that ImageMagick 6 keeps
    // to itself.
    void xcfReal_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QSize>("size"); // empty: it fails
        QTest::newRow("version 0") << "hardinfo-logo.xcf" << QSize(48, 48);
        QTest::newRow("version 1") << "anjuta-made-v001.xcf" << QSize(98, 39);
        // A default QSize is invalid and counts as empty, which sends xcfReal() down its failure
        // branch.
        QTest::newRow("version 11") << "sdl2-sample-v011.xcf" << QSize();
    }
    void xcfReal()
    {
        QFETCH(QString, fixture);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("layers"));
        // The copy has no extension, so only the content can lead to XCF.
        QVERIFY(QFile::copy(QStringLiteral(PICTRAIL_FIXTURES "/types/") + fixture, path));
        QCOMPARE(DetectImageType(path), QString());
        QCOMPARE(ProbeWithVips(path), QString());
        for (const QString &engine : {EngineTools, EngineFast}) {
            QCOMPARE(TypeProbeFor(engine, DefaultToolFolder())(path), QStringLiteral("XCF"));
            const QString out = dir.filePath(engine + QLatin1Char('/'));
            QVERIFY(QDir().mkpath(out));
            const BatchResult result = convertToPng(engine, path, QStringLiteral("XCF"), out);
            // Checked before the status, so the failing file too has to be reported by the tools,
            // whichever engine was asked for.
            QCOMPARE(result.engine, EngineTools);
            if (size.isEmpty()) {
                QCOMPARE(result.status, BatchResult::Failed);
                QVERIFY2(result.reason.startsWith(QLatin1String("XCF version 11 (saved by GIMP "
                                                                "2.10 or later)")),
                         qPrintable(result.reason));
                // A failed conversion must not leave a partial output behind.
                QVERIFY(QDir(out).isEmpty());
                // Goes on to the other engine instead of returning, so that the failure is checked
                // on both.
                continue;
            }
            QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
            QCOMPARE(result.outputs.size(), 1);
            QCOMPARE(RunAndCapture(magick(), {result.outputs.first(), QStringLiteral("-format"),
                                              QStringLiteral("%m %wx%h"), QStringLiteral("info:")}),
                     QStringLiteral("PNG %1x%2").arg(size.width()).arg(size.height()));
        }
    }

    // Files that only look like a listed kind, or are text or drawings: no engine takes them.
    void probeRefused_data()
    {
        // Each row has to end without a type, whether its name, its first bytes or neither
        // suggests a picture.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text named .ppm") << "notes.ppm" << QByteArray("notes for the week\n");
        QTest::newRow("netpbm head, no picture")
            << "broken.ppm" << QByteArray("P6\nforty thirty\n255\n") + QByteArray(100, 'x');
        // Its right edge before its left.
        QTest::newRow("PCX head, no size")
            << "broken.pcx"
            << QByteArray::fromHex("0A0501080A000A0000000000") + QByteArray(200, '\xA7');
        // Six bytes only: the file stops before the width, so there is no size to read.
        QTest::newRow("SGI head only") << "cut.sgi" << QByteArray::fromHex("01DA00010003");
        // coderForHead() gives QOI for these first four bytes, yet the file must stay untyped: a
        // known signature is not enough, a probe has to read the picture too.
        QTest::newRow("QOI: no reader here") << "pic.qoi" << QByteArray("qoif") + QByteArray(60, 1);
        QByteArray random(4096, Qt::Uninitialized);
        // A fixed seed gives the same bytes on every run, so a failure can be repeated. The
        // unsigned arithmetic wraps at 32 bits, and the top byte is taken because the low bits of
        // such a generator repeat quickly.
        quint32 state = 12345;
        for (char &c : random) {
            state = state * 1103515245u + 12345u;
            c = char(state >> 24);
        }
        random[0] = char(0x9C); // no signature starts with it
        QTest::newRow("random bytes") << "noise.bin" << random;
    }
    void probeRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(writeFile(path, bytes));
        QCOMPARE(ProbeWithImageMagick(path, magick()), QString());
        QCOMPARE(ProbeWithVips(path), QString());
        QString reason;
        // The same question as the list and the command line ask, with the fast engine's probe. It
        // has to end in the plain reason, not in an error from one of the engines.
        QCOMPARE(EntryType(path, &reason, TypeProbeFor(EngineFast, DefaultToolFolder())),
                 QString());
        QCOMPARE(reason, QStringLiteral("unknown type"));
    }

    // A drawing or a text that names another file: nothing opens that file, on either engine.
    void probeReadsNothingElse_data()
    {
        // "@TRIP@" is replaced by the path of the named pipe when the test runs, as that path is
        // only known then.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("MVG") << "drawing.mvg"
                             << QByteArray("viewbox 0 0 10 10\nimage over 0,0 10,10 '@TRIP@'\n");
        // The same drawing under a listed kind's extension, so the name alone must not get it read
        // as a picture or as a drawing.
        QTest::newRow("MVG named .ppm")
            << "drawing.ppm" << QByteArray("viewbox 0 0 10 10\nimage over 0,0 10,10 '@TRIP@'\n");
        QTest::newRow("MSL") << "script.msl"
                             << QByteArray("<?xml version=\"1.0\"?><image><read filename=\"@TRIP@\""
                                           "/></image>");
        QTest::newRow("SVG without its extension")
            << "picture"
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" "
                          "height=\"9\"><image href=\"@TRIP@\" width=\"9\" "
                          "height=\"9\"/></svg>");
    }
    void probeReadsNothingElse()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("elsewhere.png"));
        Tripwire tripwire(pipe);
        // Without the pipe opened() would stay false and the test would pass for the wrong reason.
        QVERIFY(tripwire.isValid());
        const QString path = dir.filePath(name);
        QVERIFY(writeFile(path, text.replace("@TRIP@", QFile::encodeName(pipe))));
        for (const QString &engine : {EngineTools, EngineFast}) {
            QString reason;
            QCOMPARE(EntryType(path, &reason, TypeProbeFor(engine, DefaultToolFolder())),
                     QString());
        }
        // Asked after both engines have probed the file, so an open by either of them fails the
        // test.
        QVERIFY(!tripwire.opened());
    }

    // The probe's private folder goes with the probe; one a crash left behind goes at the next
    // start, like a conversion's.
    void probeLeavesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.ppm"));
        QVERIFY(makePicture(QStringLiteral("PPM"), path));
        // The cache folder may already hold entries, so it is compared with its own earlier state
        // instead of being expected empty.
        const QStringList before = entries(cacheFolder());
        QCOMPARE(ProbeWithImageMagick(path, magick()), QStringLiteral("PPM"));
        QCOMPARE(entries(cacheFolder()), before);

        const QString left = cacheFolder() + QStringLiteral("/probe-0ld0ne");
        QVERIFY(QDir().mkpath(left));
        // The leftover has the layout of a probe's folder, with "input" as a link to the picture.
        // Clearing it must remove the link and not follow it, which is why the picture itself is
        // checked at the end.
        QVERIFY(QFile::link(path, left + QStringLiteral("/input")));
        ReclaimLeftovers();
        QVERIFY(!QFileInfo::exists(left));
        QVERIFY(QFileInfo::exists(path));
    }

    // The list asks its probe about what the table leaves untyped, and shows the coder's name.
    void listUsesProbe()
    {
        QTemporaryDir dir;
        QVERIFY(makePicture(QStringLiteral("PPM"), dir.filePath(QStringLiteral("a.ppm"))));
        QVERIFY(makePicture(QStringLiteral("SGI"), dir.filePath(QStringLiteral("b.sgi"))));
        QVERIFY(makePicture(QStringLiteral("PNG"), dir.filePath(QStringLiteral("c.png"))));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("d.svgz")), QByteArray("\x1f\x8b", 2)));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("notes.ppm")), QByteArray("notes\n")));

        FileListModel plain;
        AddPath(&plain, dir.path());
        // The table types only the PNG and the .svgz; the PPM, the SGI and the text are left out
        // when no probe is set.
        QCOMPARE(plain.count(), 2); // c.png, d.svgz

        FileListModel probed;
        // Set before AddPath(), which decides while adding whether a file gets a row.
        probed.setTypeProbe(TypeProbeFor(EngineTools, DefaultToolFolder()));
        AddPath(&probed, dir.path());
        QMap<QString, QString> types;
        // Keyed by title, so the order of the rows does not matter. notes.ppm must not appear: the
        // probe was asked about it and found no picture.
        for (int row = 0; row < probed.count(); ++row)
            types.insert(probed.info(row)->Title, probed.info(row)->Format);
        QCOMPARE(types,
                 (QMap<QString, QString>{{QStringLiteral("a.ppm"), QStringLiteral("PPM")},
                                         {QStringLiteral("b.sgi"), QStringLiteral("SGI")},
                                         {QStringLiteral("c.png"), QStringLiteral("PNG")},
                                         {QStringLiteral("d.svgz"), QStringLiteral("SVG")}}));
    }
};

PICTRAIL_TEST_MAIN_CORE(TestProbe)
#include "tst_probe.moc"
