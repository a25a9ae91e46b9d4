/*
 * Drives the command-line converter as a separate process and checks its exit code, JSON lines,
 * standard error and the files it leaves behind; a few tests also call the parser, the list code
 * or the batch engine in this process. A typical test makes pictures in a temporary folder, starts
 * the program through runCli or a QProcess, pairs JSON lines with inputs by path and reads the
 * outputs back with other tools. The tests share saved options and a cache folder on disk, so init
 * clears both before every data row. Many expected reasons are exact wording, so changing a
 * message in the program means changing it here.
 */
#include "CliRun.h"
#include "DeepFolders.h"
#include "ShapeText.h"
#include "TestEnv.h"
#include "TestFiles.h"

#include "cli/CliOptions.h"

#include "config/Config.h"
#include "convert/engine/BatchEngine.h"
#include "convert/system/Runner.h"
#include "convert/tools/Converter.h"
#include "list/Detect.h"
#include "list/FileListModel.h"
#include "list/List.h"
#include "update/UpdateRequest.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

// pictrail-cli is driven as a user's script drives it: the real executable in a process of its
// own, with no display in its environment.

namespace {

// Milliseconds, so two minutes. It bounds waits whose length is not under test; where speed is the
// point, as after a signal, the tests use their own shorter figures.
constexpr int RunTimeout = 120000;

// The result ends in a slash, so callers append a relative name directly. Qt needs the application
// object to answer this, so it can be called from inside a test but not from a static initialiser.
QString binFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

// ImageMagick picks the format from the extension of the path, so the same gradient serves for
// PNG, JPG, GIF and the rest. Success needs both no captured text and a file with bytes in it,
// since silence alone would not prove that a picture was written.
bool makePicture(const QString &path, const QString &size = QStringLiteral("16x12"))
{
    return RunAndCapture(binFolder() + QStringLiteral("vendor/magick"),
                         {QStringLiteral("-size"), size, QStringLiteral("gradient:red-blue"), path})
               .isEmpty() &&
           QFileInfo(path).size() > 0;
}

// A small photo-like picture: smooth shapes under grain, as a camera makes them.
bool makePhoto(const QString &path)
{
    // The fixed seed makes plasma and noise come out alike from call to call, so the sizes the
    // limit tests measure are repeatable. The grain matters as well: a smooth picture would
    // compress so well that changing the quality would hardly move its size, and it would not
    // overfill the 64 KB disk used in writeTroubleNamed.
    return RunAndCapture(
               binFolder() + QStringLiteral("vendor/magick"),
               {QStringLiteral("-size"), QStringLiteral("600x400"), QStringLiteral("-seed"),
                QStringLiteral("5"), QStringLiteral("plasma:tan-navy"),
                QStringLiteral("-attenuate"), QStringLiteral("0.4"), QStringLiteral("+noise"),
                QStringLiteral("Gaussian"), QStringLiteral("-quality"), QStringLiteral("92"), path})
               .isEmpty() &&
           QFileInfo(path).size() > 0;
}

// "FORMAT WxH" of a picture file as ImageMagick reads it. ImageMagick reads AVIF here through
// libheif, as HEIC in YCbCr, so an AVIF file is decoded by avifdec into Scratch first, which
// proves it an AVIF file as well.
QString describePicture(const QString &path, const QString &scratch, QString *pixels)
{
    *pixels = path;
    // The caller gets back in pixels the file to compare: the decoded PNG for AVIF, the path
    // itself otherwise. psnr has to be given that file and not the AVIF.
    if (path.endsWith(QLatin1String(".avif"))) {
        *pixels = scratch + QStringLiteral("/decoded.png");
        // The decoded picture has one fixed name per scratch folder. Removing the old one first
        // keeps a failed decode from leaving the previous picture to be compared, and it also
        // means that a second AVIF described in the same folder replaces the pixels of the first.
        QFile::remove(*pixels);
        QProcess avifdec;
        avifdec.start(QStringLiteral("avifdec"), {path, *pixels});
        // An empty description equals no expected "FORMAT WxH" text, so a decoder that is absent,
        // hangs or fails makes the caller's comparison fail.
        if (!avifdec.waitForFinished(RunTimeout) || avifdec.exitCode() != 0)
            return QString();
        return QStringLiteral("AVIF ") +
               RunAndCapture(binFolder() + QStringLiteral("vendor/magick"),
                             {*pixels, QStringLiteral("-format"), QStringLiteral("%wx%h"),
                              QStringLiteral("info:")});
    }
    // The [0] selects the first frame. Without it an animation would print its format and size
    // once per frame, and the text would not match a single "GIF 16x12".
    return RunAndCapture(binFolder() + QStringLiteral("vendor/magick"),
                         {path + QStringLiteral("[0]"), QStringLiteral("-format"),
                          QStringLiteral("%m %wx%h"), QStringLiteral("info:")});
}

// The PSNR in dB of two pictures of one size; infinity for identical ones, 0 when they cannot
// be compared.
double psnr(const QString &a, const QString &b)
{
    // Both sides are cut to their first frame, so for an animation this measures frame one only;
    // animationToFit counts and sizes the frames separately.
    const QString value = RunAndCapture(binFolder() + QStringLiteral("vendor/magick"),
                                        {a + QStringLiteral("[0]"), b + QStringLiteral("[0]"),
                                         QStringLiteral("-metric"), QStringLiteral("PSNR"),
                                         QStringLiteral("-compare"), QStringLiteral("-format"),
                                         QStringLiteral("%[distortion]"), QStringLiteral("info:")})
                              .trimmed();
    if (value == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    return value.toDouble();
}

// Everything below Folder, with paths relative to it, sorted.
QStringList tree(const QString &folder)
{
    // Folders are listed as entries of their own beside the files in them: a kept tree gives
    // "Photos", "Photos/2023", "Photos/2023/a.gif". Hidden names are included so that a leftover
    // temporary output shows up. A folder that does not exist gives an empty list, so an empty
    // result does not prove that the folder is there.
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so sorting is what lets tests compare whole lists. The order
    // is by character code: a space comes before a dot, which puts "p1-32w (1).webp" ahead of
    // "p1-32w.webp" in expected lists.
    names.sort();
    return names;
}

// Read from this process's environment at each call. A test that hands the program a different
// XDG_CACHE_HOME, as unreadablePathsFail does, cannot use this path to look at what that run left.
QString cliCacheFolder()
{
    // The command line names its cache folder as the window does.
    return qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Vantorel/Pictrail");
}

// JSON lines arrive as files finish, so tests look them up by input and not by position. The match
// is on the exact path text. With no match the result is an empty object whose fields read as
// empty strings, so the comparison that follows fails instead of crashing. Only the first match is
// returned; use inputsOf to notice duplicates.
QJsonObject lineFor(const QList<QJsonObject> &lines, const QString &input)
{
    for (const QJsonObject &line : lines)
        if (line.value(QStringLiteral("input")).toString() == input)
            return line;
    return {};
}

// Keeps arrival order and duplicates, so callers sort before comparing and can count how often an
// input was reported.
QStringList inputsOf(const QList<QJsonObject> &lines)
{
    QStringList inputs;
    for (const QJsonObject &line : lines)
        inputs << line.value(QStringLiteral("input")).toString();
    return inputs;
}

// A line without an "outputs" array gives an empty list, the same as a line whose array is empty.
QStringList outputsOf(const QJsonObject &line)
{
    QStringList outputs;
    for (const QJsonValue &value : line.value(QStringLiteral("outputs")).toArray())
        outputs << value.toString();
    return outputs;
}

// A copy of pictrail-cli beside a vendor/ folder of recording tools: the command line finds its
// tools beside itself, so this is how it is pointed at the stand-ins.
class FakeInstall
{
public:
    FakeInstall()
    {
        // The folder has to exist before the tools are copied, because QFile::copy does not create
        // parents. From here on m_ok gathers the result of each step, and after the first failure
        // the remaining copies are skipped.
        m_ok = QDir().mkpath(vendor()) && QFile::copy(cliPath(), program());
        // The recorder is copied, not linked, under each tool's name. The kernel reports a running
        // program by its real file, so a linked tool would appear to run from the build folder and
        // processesIn(vendor()) would miss it.
        const QString recorder = binFolder() + QStringLiteral("recording_tool");
        for (const char *name : {"magick", "cjpeg", "gs"})
            m_ok = m_ok && QFile::copy(recorder, vendor() + QLatin1String(name));
    }
    // A constructor cannot fail a test, so it only records what happened. Tests check this before
    // starting program(), as a half-made install would fail later with a misleading reason.
    bool isValid() const { return m_ok && m_dir.isValid(); }
    QString program() const { return m_dir.filePath(QStringLiteral("pictrail-cli")); }
    QString vendor() const { return m_dir.filePath(QStringLiteral("vendor/")); }

private:
    // Deletes the program and its tools when the object goes, so a FakeInstall has to live as long
    // as the run started from it.
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// The processes still running a program from Folder.
QList<int> processesIn(const QString &folder)
{
    // Linux only: /proc has one folder per process, and its exe link leads to the program file.
    // Folder is matched as a plain prefix, so pass it with its trailing slash, as vendor() gives
    // it, or a sibling whose name merely begins alike would match too.
    QList<int> found;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // The target is empty for entries of /proc that are no process, for processes that ended
        // since the listing and for those this user may not inspect. All of them are passed over.
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (!exe.isEmpty() && exe.startsWith(folder))
            found << pid.toInt();
    }
    return found;
}

// The list the window makes of Paths, in its order.
QList<TFileInfo> windowList(const QStringList &paths)
{
    FileListModel model;
    for (const QString &path : paths)
        AddPath(&model, path);
    QList<TFileInfo> files;
    // The rows are copied out by value because the model is local and goes away on return.
    for (int row = 0; row < model.count(); ++row)
        files << *model.info(row);
    return files;
}

// This is the file in which QSettings keeps the options on Linux. A missing file is the normal
// case, so the result of the removal is not looked at.
void clearSavedOptions()
{
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") +
                  QStringLiteral("/Vantorel/Pictrail.conf"));
}

// CRC-32 as PNG chunks carry it.
quint32 pngCrc(const QByteArray &Bytes)
{
    // Starts from all ones and is inverted at the end, as PNG requires. A handy check when
    // touching this: the four bytes "IEND" alone give 0xAE426082, the value that closes every PNG
    // file.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : Bytes) {
        // Without the cast a byte above 0x7F would be sign-extended where char is signed, and
        // would flip the upper 24 bits of the register as well.
        crc ^= quint8(byte);
        // Works bit by bit from the lowest. Subtracting the low bit from zero gives a mask:
        // 0xFFFFFFFF when the bit is 1, so the polynomial is mixed in, and 0 when it is 0, so the
        // step is a plain shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A black PNG of one bit a pixel: 16000 x 8000 of it is 16 KB on disk and 16 MB to make.
QByteArray flatPng(int Width, int Height)
{
    // PNG stores numbers with the high byte first. The shifts run 24, 16, 8, 0, so a width of
    // 16000, which is 0x3E80, becomes the bytes 00 00 3E 80.
    const auto be32 = [](quint32 v) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(v >> (24 - 8 * i));
        return bytes;
    };
    // The length counts the data alone, while the CRC covers the type and the data but not the
    // length. Mixing these up gives a file that readers reject.
    const auto chunk = [&](const QByteArray &type, const QByteArray &data) {
        return be32(quint32(data.size())) + type + data + be32(pngCrc(type + data));
    };
    // One filter byte of 0, meaning unfiltered, then the pixels packed eight to a byte and rounded
    // up. For a width of 16000 that is 1 + 2000 = 2001 bytes, and 8000 such rows make 16,008,000
    // bytes before compression.
    const QByteArray row(1 + (Width + 7) / 8, '\0');
    const QByteArray rows = row.repeated(Height);
    // qCompress puts the length before the zlib stream PNG wants.
    const QByteArray stream = qCompress(rows, 9).mid(4);
    // The last five bytes are bit depth 1, greyscale, and the standard compression, filter and
    // no-interlace values, 13 bytes in all with the two sizes. The explicit length is needed
    // because the literal holds zero bytes, at which a plain C string would end.
    const QByteArray header =
        be32(quint32(Width)) + be32(quint32(Height)) + QByteArray("\x01\x00\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", stream) +
           chunk("IEND", {});
}

// A tmpfs of Options mounted on Folder for as long as this lives; only root may mount one.
class TestMount
{
public:
    // The constructor waits for mount to finish, up to ten seconds. If the command is absent, is
    // refused or takes too long, isMounted stays false and the test can skip itself.
    TestMount(const QString &Folder, const QString &Options)
        : m_folder(Folder)
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), Options,
                     QStringLiteral("tmpfs"), Folder});
        m_mounted = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
                    mount.exitCode() == 0;
    }
    ~TestMount()
    {
        // Unmounts only what this object mounted. A TestMount has to be declared after the
        // QTemporaryDir that holds its folder, so that it is destroyed first and the folder is
        // free again when the temporary directory is deleted.
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_folder});
    }
    bool isMounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};
} // namespace

// QtTest finds the private slots by name: initTestCase runs once at the start, init before every
// row of every test, and a slot ending in _data fills the rows for the test of the same name. The
// class has no data members, so whatever one test could leave for the next is on disk or in the
// environment.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // When this fails QtTest runs none of the tests, so a program that was not built gives one
        // clear failure and not dozens.
        QVERIFY(QFileInfo(cliPath()).isExecutable());
        // The engine run here keeps its intermediates where the command line keeps its own.
        QCoreApplication::setOrganizationName(QStringLiteral("Vantorel"));
        QCoreApplication::setApplicationName(QStringLiteral("Pictrail"));
    }
    void init()
    {
        // Runs before each data row, so neither saved options nor presets nor cache contents carry
        // over. That is what lets a test read an empty cache folder at its end as proof that its
        // own run cleaned up. A cache folder that does not exist yet is fine here.
        clearSavedOptions();
        QDir(cliCacheFolder()).removeRecursively();
    }

    void helpAndVersion()
    {
        const CliRunResult help = runCli({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        // A plain substring search of the help text; the option's own name is the failure message.
        for (const char *option :
             {"--format", "--quality", "--width", "--height", "--output", "--jobs", "--files-from",
              "--null", "--shard", "--json", "--settings", "--quiet", "--version", "--max-size"})
            QVERIFY2(help.out.contains(option), option);

        const CliRunResult version = runCli({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        // The expected number comes from the same GetVersionText that is linked in here, so a new
        // version needs no change to the test. What is pinned is the program's name, the four-part
        // form and the closing newline.
        QCOMPARE(
            QString::fromUtf8(version.out),
            QStringLiteral("pictrail-cli %1\n").arg(GetVersionText(QStringLiteral("%d.%d.%d.%d"))));
    }

    // A usage error says what is wrong in one line, exits with 2 and writes nothing: no output
    // folder, no converted file.
    void usageErrors_data()
    {
        // SRC, OUT and NOLIST are replaced inside longer arguments as well, which is what lets a
        // row ask for "SRC/sub".
        QTest::addColumn<QStringList>("args"); // SRC and OUT stand for a picture and a new folder
        QTest::addColumn<QString>("message");  // a regular expression

        // The message is searched for anywhere in the error line, so a row may give as little as
        // the option's name. Characters with a meaning in regular expressions need escaping, as in
        // the row for the unknown token.
        const auto row = [](const char *name, const QStringList &args, const char *message) {
            QTest::newRow(name) << args << QString::fromLatin1(message);
        };
        row("unknown option", {"--frobnicate", "-o", "OUT", "SRC"}, "[Uu]nknown option");
        row("unknown format", {"-f", "BMP", "-o", "OUT", "SRC"}, "unknown format \"BMP\"");
        row("format without value", {"-o", "OUT", "SRC", "-f"}, "[Mm]issing value");
        // 39 and this row's neighbour 101 are the first values outside the accepted 40 to 100, so
        // a limit moved by one is noticed.
        row("quality too low", {"-q", "39", "-o", "OUT", "SRC"}, "quality .* 40 to 100");
        row("quality too high", {"-q", "101", "-o", "OUT", "SRC"}, "quality .* 40 to 100");
        row("quality not a number", {"-q", "high", "-o", "OUT", "SRC"}, "quality");
        row("width with height", {"--width", "10", "--height", "10", "-o", "OUT", "SRC"},
            "--width and --height");
        row("width zero", {"--width", "0", "-o", "OUT", "SRC"}, "--width");
        row("no paths", {"-o", "OUT"}, "no paths");
        row("shard zero", {"--shard", "0/3", "-o", "OUT", "SRC"}, "--shard");
        row("shard past count", {"--shard", "4/3", "-o", "OUT", "SRC"}, "--shard");
        row("shard count zero", {"--shard", "1/0", "-o", "OUT", "SRC"}, "--shard");
        row("shard without count", {"--shard", "3", "-o", "OUT", "SRC"}, "--shard");
        row("shard with letters", {"--shard", "a/b", "-o", "OUT", "SRC"}, "--shard");
        row("shard with three parts", {"--shard", "1/3/3", "-o", "OUT", "SRC"}, "--shard");
        row("shard negative", {"--shard", "-1/3", "-o", "OUT", "SRC"}, "--shard");
        row("jobs zero", {"-j", "0", "-o", "OUT", "SRC"}, "--jobs");
        // The option only says how a path list is separated, so without --files-from it has
        // nothing to apply to.
        row("null without a list", {"-0", "-o", "OUT", "SRC"}, "-0");
        row("missing path list", {"--files-from", "NOLIST", "-o", "OUT", "SRC"},
            "cannot read the path list .*/nolist");
        // Read no further than a list can be: never until memory runs out.
        row("path list of endless zeros", {"--files-from", "/dev/zero", "-o", "OUT"},
            "the path list /dev/zero holds an entry longer than 64 KB, which no path is");
        // With -0 each zero byte ends an entry, so the entries are all empty and the 64 KB limit
        // on one entry is never reached; the limit on the whole list has to stop the reading.
        // Without -0, as in the row above, the same zeros form one endless entry and the entry
        // limit strikes first.
        row("NUL-separated list of endless zeros", {"-0", "--files-from", "/dev/zero", "-o", "OUT"},
            "the path list /dev/zero is larger than 32 MB");
        // SRC is a file, so a folder below it cannot be made by anyone. Unlike a folder closed by
        // its permissions, this fails for root too.
        row("output folder cannot be made", {"-o", "SRC/sub", "SRC"}, "output folder");
        row("unknown engine", {"--engine", "turbo", "-o", "OUT", "SRC"}, "--engine");
        row("unknown metadata policy", {"--metadata", "some", "-o", "OUT", "SRC"},
            "--metadata must be keep, no-location or strip");
        row("size limit for PNG", {"-f", "png", "--max-size", "100K", "-o", "OUT", "SRC"},
            "--max-size applies to JPG, WEBP and AVIF only, not PNG");
        row("size limit zero", {"--max-size", "0", "-o", "OUT", "SRC"}, "--max-size .* not \"0\"");
        row("size limit negative", {"--max-size=-5K", "-o", "OUT", "SRC"}, "--max-size .*\"-5K\"");
        row("size limit junk", {"--max-size", "12Q", "-o", "OUT", "SRC"}, "--max-size .*\"12Q\"");
        // Sizes are whole numbers with an optional unit, so a fraction is refused and not rounded.
        row("size limit fraction", {"--max-size", "1.5M", "-o", "OUT", "SRC"}, "--max-size");
        // The number by itself still fits 64 bits, but times 1,048,576 it is about 1.05e23, past
        // the 9.2e18 a signed 64-bit value holds. The row therefore tests the multiplication and
        // not just the reading of digits.
        row("size limit overflow", {"--max-size", "99999999999999999M", "-o", "OUT", "SRC"},
            "--max-size");
        row("name template with a folder", {"--name", "web/{name}", "-o", "OUT", "SRC"},
            "names a folder");
        row("name template with an unknown token", {"--name", "{name}-{size}", "-o", "OUT", "SRC"},
            "unknown token \\{size\\}");
        row("name template empty", {"--name", "", "-o", "OUT", "SRC"}, "empty name");
        // The template is not empty as written, but {parent} has nothing to give for a file named
        // on its own, so the emptiness shows only once the name is worked out.
        row("name template empty after expansion", {"--name", "{parent}", "-o", "OUT", "SRC"},
            "empty name");
        row("preset unknown", {"--preset", "nosuch", "-o", "OUT", "SRC"},
            "no preset is called \"nosuch\"");
        row("preset named as a format", {"--save-preset", "webp", "-f", "webp"},
            "WEBP|webp is a format's name");
        row("preset with settings", {"--preset", "x", "--settings", "-o", "OUT", "SRC"},
            "--preset and --settings");
        // One size mode at most, each value within what a run can make.
        row("fit with width", {"--width", "10", "--fit", "9x9", "-o", "OUT", "SRC"},
            "--width and --fit cannot be used together");
        // The options stand in the other order here than in the message: the program names the
        // pair in an order of its own, not in that of the command line. The next row does the same
        // with --fill and --fit.
        row("long edge with percent", {"--percent", "5", "--long-edge", "9", "-o", "OUT", "SRC"},
            "--long-edge and --percent cannot be used together");
        row("fill with fit", {"--fill", "9x9", "--fit", "9x9", "-o", "OUT", "SRC"},
            "--fit and --fill cannot be used together");
        row("percent zero", {"--percent", "0", "-o", "OUT", "SRC"},
            "--percent: percent must be 1 to 1000, not 0");
        row("percent too high", {"--percent", "1001", "-o", "OUT", "SRC"},
            "--percent: percent must be 1 to 1000, not 1001");
        // 65535 is accepted, as the rows of shapeOptions show, so this is the first width that is
        // not.
        row("width too wide", {"--width", "65536", "-o", "OUT", "SRC"},
            "--width: width must be 1 to 65535, not 65536");
        row("long edge negative", {"--long-edge=-3", "-o", "OUT", "SRC"},
            "--long-edge: long edge must be 1 to 65535, not -3");
        row("long edge not a number", {"--long-edge", "big", "-o", "OUT", "SRC"},
            "--long-edge must be a whole number, not \"big\"");
        // The first side is valid, so the row shows that each side of the box is checked by
        // itself.
        row("box side zero", {"--fit", "1200x0", "-o", "OUT", "SRC"},
            "--fit: a side of the box must be 1 to 65535, not 0");
        row("box one number", {"--fill", "800", "-o", "OUT", "SRC"},
            "--fill must be WxH, two numbers of pixels, not \"800\"");
        row("box with spaces", {"--fit", "800 x 600", "-o", "OUT", "SRC"}, "--fit must be WxH");
        row("background unknown name", {"--background", "reddish", "-o", "OUT", "SRC"},
            "--background must be #rrggbb, #rgb or a CSS colour name, not \"reddish\"");
        // QColor reads an eight-digit value as alpha plus colour, and knows "transparent" as a
        // name. Both would pass a check that only asks QColor whether the text is valid, so this
        // row and the next hold the rule that a background has no alpha.
        row("background with alpha", {"--background", "#80ff0000", "-o", "OUT", "SRC"},
            "--background");
        row("background transparent", {"--background", "transparent", "-o", "OUT", "SRC"},
            "--background");
        row("rotate not a quarter", {"--rotate", "45", "-o", "OUT", "SRC"},
            "--rotate must be 90, 180 or 270, not \"45\"");
        row("rotate negative", {"--rotate=-90", "-o", "OUT", "SRC"}, "--rotate");
        row("mirror both", {"--mirror", "both", "-o", "OUT", "SRC"},
            "--mirror must be horizontal or vertical, not \"both\"");
        row("dpi zero", {"--dpi", "0", "-o", "OUT", "SRC"},
            "--dpi must be 1 to 10000 or keep, not \"0\"");
        row("dpi too high", {"--dpi", "10001", "-o", "OUT", "SRC"}, "--dpi .* not \"10001\"");
    }

    // What each shaping option makes of the settings every conversion reads, alone, together and
    // over the saved options.
    void shapeOptions_data()
    {
        QTest::addColumn<QVariantMap>("stored"); // in the store before the run, as the window
                                                 // writes them
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected"); // ShapeText

        // The shape settings when no option is given, written the way ShapeText writes them. A
        // dash stands where the mode uses no value or no box. A setting added to ShapeText has to
        // be added here and in the rows that spell out the whole line.
        const QString plain = QStringLiteral("mode=0 value=- box=- no_enlarge=0 background=#ffffff "
                                             "flatten=0 rotate=0 mirror=none dpi=0 skip_larger=0");
        // The plain line with some of its words replaced.
        const auto with = [&plain](const QStringList &Words) {
            // Replaces the words of the plain line that have the same key: {"mode=1",
            // "value=1200"} gives "mode=1 value=1200 box=- no_enlarge=0" and the rest unchanged. A
            // key that the line does not have is dropped without notice, so a misspelt word shows
            // up only as a failed comparison.
            QStringList line = plain.split(QLatin1Char(' '));
            for (const QString &word : Words) {
                const QString key = word.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
                for (QString &part : line)
                    if (part.startsWith(key))
                        part = word;
            }
            return line.join(QLatin1Char(' '));
        };
        const QVariantMap none;
        const auto row = [&](const char *name, const QVariantMap &stored, const QStringList &args,
                             const QString &expected) {
            QTest::newRow(name) << stored << args << expected;
        };
        row("none", none, {}, plain);
        row("width", none, {"--width", "1200"}, with({"mode=1", "value=1200"}));
        row("height", none, {"--height", "300"}, with({"mode=2", "value=300"}));
        row("fit", none, {"--fit", "1200x900"}, with({"mode=3", "box=1200x900"}));
        row("fit, capital X", none, {"--fit=640X480"}, with({"mode=3", "box=640x480"}));
        row("long edge", none, {"--long-edge", "1000"}, with({"mode=4", "value=1000"}));
        row("percent", none, {"--percent", "25"}, with({"mode=5", "value=25"}));
        row("percent with its sign", none, {"--percent", "25%"}, with({"mode=5", "value=25"}));
        row("percent at the top", none, {"--percent", "1000"}, with({"mode=5", "value=1000"}));
        row("fill", none, {"--fill", "800x800"}, with({"mode=6", "box=800x800"}));
        // Both ends of the allowed range in one box, 65535 on one side and 1 on the other.
        row("largest box", none, {"--fill", "65535x1"}, with({"mode=6", "box=65535x1"}));
        row("never enlarge", none, {"--fit", "1200x1200", "--no-enlarge"},
            with({"mode=3", "box=1200x1200", "no_enlarge=1"}));
        row("background", none, {"--background", "#FF0000"}, with({"background=#ff0000"}));
        // Each digit of the short form is doubled: 0, f and 8 become 00, ff and 88.
        row("background, short", none, {"--background", "#0f8"}, with({"background=#00ff88"}));
        row("background, name", none, {"--background", "Navy"}, with({"background=#000080"}));
        row("flatten", none, {"--flatten"}, with({"flatten=1"}));
        row("rotate", none, {"--rotate", "90"}, with({"rotate=90"}));
        row("rotate 270", none, {"--rotate", "270"}, with({"rotate=270"}));
        row("mirror", none, {"--mirror", "horizontal"}, with({"mirror=horizontal"}));
        row("mirror, any case", none, {"--mirror", "Vertical"}, with({"mirror=vertical"}));
        row("dpi", none, {"--dpi", "300"}, with({"dpi=300"}));
        row("skip larger", none, {"--skip-larger"}, with({"skip_larger=1"}));
        row("everything", none,
            {"--long-edge", "640", "--no-enlarge", "--background", "black", "--flatten", "--rotate",
             "180", "--mirror", "vertical", "--dpi", "72", "--skip-larger"},
            QStringLiteral("mode=4 value=640 box=- no_enlarge=1 background=#000000 flatten=1 "
                           "rotate=180 mirror=vertical dpi=72 skip_larger=1"));

        // Holds a width as well as a box on purpose. Mode 6 uses the box, so the stored resize_w
        // of 1000 must not appear in the result, whose value stays a dash.
        const QVariantMap saved{{"resize", 6},     {"resize_box", "800x600"}, {"resize_w", 1000},
                                {"no_enlarge", 1}, {"background", "#00FF00"}, {"flatten", 1},
                                {"rotate", 270},   {"mirror", "horizontal"},  {"dpi", 150},
                                {"skip_larger", 1}};
        row("saved, not asked for", saved, {},
            plain); // without --settings the saved options are not read
        row("saved", saved, {"--settings"},
            QStringLiteral("mode=6 value=- box=800x600 no_enlarge=1 background=#00ff00 flatten=1 "
                           "rotate=270 mirror=horizontal dpi=150 skip_larger=1"));
        // "0", "none" and "keep" are how a saved rotation, mirroring and resolution are switched
        // off from the command line. The saved no_enlarge, flatten and skip_larger stay at 1,
        // since nothing given in this row touches them.
        row("saved, overridden", saved,
            {"--settings", "--percent", "40", "--background", "#123456", "--rotate", "0",
             "--mirror", "none", "--dpi", "keep"},
            QStringLiteral("mode=5 value=40 box=- no_enlarge=1 background=#123456 flatten=1 "
                           "rotate=0 mirror=none dpi=0 skip_larger=1"));
        // The modes keep their numbers under separate keys: mode 4 takes its value from
        // resize_long, where the row below stores resize_w for mode 1.
        row("saved long edge", QVariantMap{{"resize", 4}, {"resize_long", 2000}}, {"--settings"},
            with({"mode=4", "value=2000"}));
        // A size option replaces the saved size mode as a whole: the value of 2000 is gone and
        // does not linger beside the new box.
        row("saved width, a box given", QVariantMap{{"resize", 1}, {"resize_w", 2000}},
            {"--settings", "--fit", "300x200"}, with({"mode=3", "box=300x200"}));
    }
    // Calls the parser directly and starts no process, so the picture named at the end need not
    // exist. It checks what the options mean, not what a conversion does with them.
    void shapeOptions()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        {
            // The block ends the life of the store before the parser runs. QSettings writes its
            // changes out when it is destroyed, and the parser has to find them there.
            QSettings store(QStringLiteral("Vantorel"), QStringLiteral("Pictrail"));
            for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                store.setValue(it.key(), it.value());
        }
        QCommandLineParser parser;
        CliOptions options;
        QString error;
        // The first word takes the place of the program's name, which the parser does not read as
        // an option. A path has to follow the options because a command line without one is a
        // usage error, even in the row that gives no options.
        const CliParseResult result = parseCommandLine(
            parser, QStringList{QStringLiteral("pictrail-cli")} + args + QStringList{"pic.png"},
            &options, &error);
        QVERIFY2(result == CliParseResult::Ok, qPrintable(error));
        QCOMPARE(ShapeText(options.Settings), expected);
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("pic.png"));
        QVERIFY(makePicture(src));
        // args is this row's own copy, so it can be changed in place.
        for (QString &arg : args) {
            arg.replace(QLatin1String("SRC"), src);
            arg.replace(QLatin1String("OUT"), dir.filePath(QStringLiteral("out")));
            arg.replace(QLatin1String("NOLIST"), dir.filePath(QStringLiteral("nolist")));
        }
        const CliRunResult run = runCli(args);
        QCOMPARE(run.status, QProcess::NormalExit);
        // 2 is kept for a command line that cannot be run at all; a run in which a file failed
        // exits with 1.
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QByteArray());
        // One newline in all, together with the check below that the text ends in it, means
        // exactly one line.
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(run.err.startsWith("pictrail-cli: ") && run.err.endsWith('\n'), run.err);
        QVERIFY2(QRegularExpression(message).match(QString::fromUtf8(run.err)).hasMatch(), run.err);
        // Compared with the whole tree, so an output folder made before the error was noticed
        // fails the row even if it is empty.
        QCOMPARE(tree(dir.path()), QStringList{QStringLiteral("pic.png")});
        QVERIFY(!QFileInfo::exists(cliCacheFolder()) || tree(cliCacheFolder()).isEmpty());
    }

    // The options that reach past the window's first formats: AVIF out, the fast engine, and a
    // given folder's tree kept below the output folder.
    void formatsEnginesAndTrees_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("expected"); // below the output folder
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("format");   // of every output, as read back
        QTest::addColumn<double>("leastPsnr"); // dB, each output against its source
        // The floors differ with the format: AVIF is lossy and needs 30 dB, PNG is lossless and is
        // held to 50, while GIF with its palette gets 40. Raising one needs a look at what the
        // encoder really delivers.
        QTest::newRow("AVIF") << QStringList{"-f", "avif"} << QStringList{"a.avif", "b.avif"}
                              << "tools"
                              << "AVIF" << 30.0;
        // The engine's name is given in capitals and reported in small letters, so the row also
        // covers reading it in any case.
        QTest::newRow("fast engine") << QStringList{"-f", "png", "--engine", "FAST"}
                                     << QStringList{"a.png", "b.png"} << "fast"
                                     << "PNG" << 50.0;
        // The given folder's own name is kept as the top of the tree, not just what lies below it.
        // The folders are in the expected list because tree names them too.
        QTest::newRow("tree kept")
            << QStringList{"-f", "gif", "--keep-structure"}
            << QStringList{"Photos", "Photos/2023", "Photos/2023/a.gif", "Photos/b.gif"} << "tools"
            << "GIF" << 40.0;
    }
    void formatsEnginesAndTrees()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, expected);
        QFETCH(QString, engine);
        QFETCH(QString, format);
        QFETCH(double, leastPsnr);
        QTemporaryDir dir;
        const QString photos = dir.filePath(QStringLiteral("Photos/"));
        QVERIFY(QDir().mkpath(photos + QStringLiteral("2023")));
        QVERIFY(makePicture(photos + QStringLiteral("2023/a.png")));
        QVERIFY(makePicture(photos + QStringLiteral("b.jpg")));
        const QString out = dir.filePath(QStringLiteral("out"));

        // chopped(1) takes the closing slash off, so the folder is passed as "Photos". With one
        // job the two files are converted one after the other.
        const CliRunResult run =
            runCli(options + QStringList{"--json", "-j1", "-o", out, photos.chopped(1)});
        QCOMPARE(run.exitCode, 0);
        const QList<QJsonObject> lines = run.json();
        QCOMPARE(lines.size(), 2);
        for (const QJsonObject &line : lines) {
            QCOMPARE(line.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
            QCOMPARE(line.value(QStringLiteral("engine")).toString(), engine);
        }
        const QStringList written = tree(out);
        QCOMPARE(written, expected);
        // Each output is its source's picture, whole, in the format asked for.
        for (const QString &name : written) {
            const QString path = out + QLatin1Char('/') + name;
            if (QFileInfo(path).isDir())
                continue;
            // The outputs carry only the base names a and b, which is enough to tell which source
            // each one came from.
            const QString source = QFileInfo(path).baseName() == QLatin1String("a")
                                       ? photos + QStringLiteral("2023/a.png")
                                       : photos + QStringLiteral("b.jpg");
            QString pixels;
            // The decoded AVIF lands in the temporary folder itself, outside the output folder, so
            // it cannot turn up among the files under test.
            QCOMPARE(describePicture(path, dir.path(), &pixels), format + QStringLiteral(" 16x12"));
            const double db = psnr(pixels, source);
            QVERIFY2(db >= leastPsnr, qPrintable(QStringLiteral("%1: %2 dB").arg(name).arg(db)));
        }
    }

    // libvips is loaded only when the fast engine runs: on the tools the program starts and
    // converts without it, and where the fast engine cannot load it, the tools convert every
    // file and the reason says why.
    void withoutLibvips_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("reason"); // its start
        QTest::newRow("tools") << "tools"
                               << "";
        // Only the start is compared, because what follows the bracket is the loader's own message
        // and depends on the system.
        QTest::newRow("fast") << "fast"
                              << "tools: libvips cannot be loaded (";
    }
    void withoutLibvips()
    {
        QFETCH(QString, engine);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src/"));
        QVERIFY(QDir().mkpath(src));
        QVERIFY(makePicture(src + QStringLiteral("a.png")));
        // The library path is searched first: a broken libvips there is the one found.
        const QString libs = dir.filePath(QStringLiteral("libs"));
        QVERIFY(QDir().mkpath(libs));
        QVERIFY(writeFile(libs + QStringLiteral("/" PICTRAIL_VIPS_SONAME), "not a library"));
        // Given to the child alone. Setting the path in this process would reach the other tools
        // the test starts as well.
        QProcessEnvironment env = cliEnvironment();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), libs);

        const CliRunResult run = runCli({QStringLiteral("--json"), QStringLiteral("--engine"),
                                         engine, QStringLiteral("-f"), QStringLiteral("webp"), src},
                                        {}, cliPath(), env);
        QCOMPARE(run.exitCode, 0);
        const QList<QJsonObject> lines = run.json();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        QCOMPARE(lines[0].value(QStringLiteral("engine")).toString(), QStringLiteral("tools"));
        const QString said = lines[0].value(QStringLiteral("reason")).toString();
        // On the tools the reason must be empty, not merely different: it would otherwise show
        // that loading the library had been tried. For the fast engine the fallback is a success
        // with an explanation, which is why the exit code above is 0 in both rows.
        QVERIFY2(reason.isEmpty() ? said.isEmpty() : said.startsWith(reason), qPrintable(said));
        // No output folder was given, so the picture is written beside its source.
        QVERIFY(QFileInfo(src + QStringLiteral("a.webp")).size() > 0);
    }

    // A tool that fails names the file it was given, a hidden output or a file in a private
    // folder: the reason on the command line and in the JSON names the user's files instead,
    // in the tool's own words.
    void failureReasonsNameTheUsersFiles_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("source"); // from the corpus; empty: a file of no bytes
        QTest::addColumn<QString>("words");
        for (const char *engine : {"tools", "fast"}) {
            QTest::addRow("%s truncated HEIC", engine) << engine << "heic-truncated-iphone.heic"
                                                       << "no images defined";
            QTest::addRow("%s empty PNG", engine) << engine << ""
                                                  << "improper image header";
        }
    }
    void failureReasonsNameTheUsersFiles()
    {
        QFETCH(QString, engine);
        QFETCH(QString, source);
        QFETCH(QString, words);
        QTemporaryDir dir;
        const QString input = dir.filePath(source.isEmpty() ? QStringLiteral("x.png") : source);
        // An empty file has no bytes to be recognised by, so its name has to carry the extension.
        // The other inputs keep the name they have in the corpus.
        if (source.isEmpty())
            QVERIFY(writeFile(input, QByteArray()));
        else
            QVERIFY(QFile::copy(QStringLiteral(PICTRAIL_CORPUS "/") + source, input));
        const QString out = dir.filePath(QStringLiteral("out"));
        const CliRunResult run =
            runCli({QStringLiteral("--json"), QStringLiteral("--engine"), engine,
                    QStringLiteral("-f"), QStringLiteral("PNG"), QStringLiteral("-o"), out, input});
        QCOMPARE(run.exitCode, 1);
        const QJsonObject line = lineFor(run.json(), input);
        QCOMPARE(line.value(QStringLiteral("status")).toString(), QStringLiteral("fail"));
        const QString reason = line.value(QStringLiteral("reason")).toString();
        // The expected words are ImageMagick's in both rows of both engines, so the fast engine
        // ends up with the same explanation as the tools.
        QVERIFY2(reason.contains(words), qPrintable(reason));
        // The output it would have made, by its own name.
        QVERIFY2(reason.contains(out + QLatin1Char('/') + QFileInfo(input).completeBaseName() +
                                 QStringLiteral(".png")),
                 qPrintable(reason));
        // Hidden outputs carry ".pictrail-" in their names and intermediates lie in the cache
        // folder. Either one in the reason would point the user to a file that no longer exists.
        // The last check covers all the text the program printed, not just this field.
        QVERIFY2(!reason.contains(QLatin1String(".pictrail-")), qPrintable(reason));
        QVERIFY2(!reason.contains(cliCacheFolder()), qPrintable(reason));
        QVERIFY2(!QString::fromUtf8(run.err + run.out).contains(QLatin1String(".pictrail-")),
                 qPrintable(QString::fromUtf8(run.err)));
    }

    // Good, damaged and unknown files and a path that names nothing: the good ones are converted
    // (beside their sources, never over a file), the damaged one and the path of nothing fail
    // with their reasons, the file that is no picture is skipped with its own, and the exit code
    // says that something failed.
    void goodDamagedAndUnknown_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("progress lines") << false;
        QTest::newRow("quiet") << true;
    }
    void goodDamagedAndUnknown()
    {
        QFETCH(bool, quiet);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src/"));
        QVERIFY(QDir().mkpath(src));
        QVERIFY(makePicture(src + QStringLiteral("good.png")));
        QVERIFY(makePicture(src + QStringLiteral("photo.jpg")));
        // Cut off right after its header: no route can make a picture of it.
        QVERIFY(makePicture(src + QStringLiteral("damaged.jpg"), QStringLiteral("64x48")));
        QFile damaged(src + QStringLiteral("damaged.jpg"));
        // Thirty bytes keep the start by which the file is still recognised as a JPG, so it
        // reaches a tool and fails there instead of being skipped as unknown.
        QVERIFY(damaged.resize(30));
        QVERIFY(writeFile(src + QStringLiteral("notes.txt"), "nothing here to convert, really"));
        const QString gone = dir.filePath(QStringLiteral("gone.png"));
        // Kept to show afterwards that converting a JPG to JPG in its own folder left the source
        // byte for byte as it was.
        const QByteArray photo = readFile(src + QStringLiteral("photo.jpg"));

        // Neither a format nor an output folder is given, so this covers the defaults: JPG,
        // written beside the source. For photo.jpg that name is taken by the source itself, hence
        // "photo (1).jpg".
        QStringList args{QStringLiteral("--json"), src.chopped(1), gone};
        if (quiet)
            args << QStringLiteral("--quiet");
        QElapsedTimer wall;
        wall.start();
        const CliRunResult run = runCli(args);
        const double wholeRun = wall.elapsed() / 1000.0;
        QCOMPARE(run.exitCode, 1);

        const QList<QJsonObject> lines = run.json();
        // Four files in the folder and the path that names nothing.
        QCOMPARE(lines.size(), 5);
        // A failed check inside the lambda leaves only the lambda. The test is still marked as
        // failed, but the calls after it go on, so one run can report several wrong lines.
        const auto check = [&](const QString &input, const char *type, const char *status,
                               const QStringList &outputs, const QString &reason) {
            const QJsonObject line = lineFor(lines, input);
            QCOMPARE(line.value(QStringLiteral("type")).toString(), QLatin1String(type));
            QCOMPARE(line.value(QStringLiteral("status")).toString(), QLatin1String(status));
            QCOMPARE(outputsOf(line), outputs);
            QVERIFY2(QRegularExpression(reason)
                         .match(line.value(QStringLiteral("reason")).toString())
                         .hasMatch(),
                     qPrintable(line.value(QStringLiteral("reason")).toString()));
            // A file a tool worked on took some time, and no more than the whole run; a skipped
            // one, or one that failed before any tool (it got no type), took none.
            QVERIFY(line.value(QStringLiteral("seconds")).isDouble());
            // Always there, empty when the tools warned of nothing.
            QCOMPARE(line.value(QStringLiteral("warnings")).toArray(), QJsonArray());
            QVERIFY(line.value(QStringLiteral("warnings")).isArray());
            // The time in the line is compared with the clock around the whole process, which also
            // includes its start, so no single file can have taken longer.
            const double seconds = line.value(QStringLiteral("seconds")).toDouble();
            if (QLatin1String(status) == QLatin1String("skipped") || QLatin1String(type).isEmpty())
                QCOMPARE(seconds, 0.0);
            else
                QVERIFY2(seconds > 0 && seconds <= wholeRun,
                         qPrintable(QStringLiteral("%1 s of %2").arg(seconds).arg(wholeRun)));
        };
        check(src + QStringLiteral("good.png"), "PNG", "success",
              {src + QStringLiteral("good.jpg")}, QStringLiteral("^$"));
        check(src + QStringLiteral("photo.jpg"), "JPG", "success",
              {src + QStringLiteral("photo (1).jpg")}, QStringLiteral("^$"));
        check(src + QStringLiteral("damaged.jpg"), "JPG", "fail", {},
              QStringLiteral("insufficient image data"));
        check(src + QStringLiteral("notes.txt"), "", "skipped", {},
              QStringLiteral("^unknown type$"));
        check(gone, "", "fail", {}, QStringLiteral("^no such file$"));

        // FF D8 opens every JPEG file, so this checks the contents and not just the name.
        QVERIFY(readFile(src + QStringLiteral("good.jpg")).startsWith("\xFF\xD8"));
        QVERIFY(readFile(src + QStringLiteral("photo (1).jpg")).startsWith("\xFF\xD8"));
        QCOMPARE(readFile(src + QStringLiteral("photo.jpg")), photo);
        QCOMPARE(tree(src),
                 QStringList({QStringLiteral("damaged.jpg"), QStringLiteral("good.jpg"),
                              QStringLiteral("good.png"), QStringLiteral("notes.txt"),
                              QStringLiteral("photo (1).jpg"), QStringLiteral("photo.jpg")}));
        QVERIFY(tree(cliCacheFolder()).isEmpty());

        // Standard error is no terminal here: a plain line per file and a summary, or with
        // --quiet only the failure, which always tells its reason.
        const QStringList err = run.errLines();
        const QString failure = QStringLiteral("fail %1: magick: insufficient image data")
                                    .arg(src + QStringLiteral("damaged.jpg"));
        // Both failures are still told with --quiet, while the skipped file and the summary are
        // left out. That is 2 lines against 6: five files and the summary.
        if (quiet) {
            QCOMPARE(err.size(), 2);
            QVERIFY2(err.filter(failure).size() == 1, qPrintable(err.join(QLatin1Char('\n'))));
            QVERIFY(
                err.contains(QStringLiteral("fail ") + gone + QStringLiteral(": no such file")));
        } else {
            QCOMPARE(err.size(), 6);
            // The number counts files as they finish, so which file stands on which line is not
            // fixed. The loop checks the numbering alone; the failures are looked for anywhere
            // below.
            for (int i = 0; i < 5; ++i)
                QVERIFY2(err.at(i).startsWith(QStringLiteral("[%1/5] ").arg(i + 1)),
                         qPrintable(err.at(i)));
            QVERIFY(err.filter(QStringLiteral("] ") + failure).size() == 1);
            QVERIFY(err.filter(QStringLiteral("] fail ") + gone + QStringLiteral(": no such file"))
                        .size() == 1);
            // The compared text is 36 characters long and the time taken follows it, so the rest
            // of the line is not looked at.
            QCOMPARE(err.last().left(36), QStringLiteral("2 converted, 2 failed, 1 skipped in "));
        }
    }

    // The shards of a list are its positions k mod N: together they are the whole list, each
    // place once, whatever types the files have; a path given twice counts once.
    void shardsPartitionTheList()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src/"));
        QVERIFY(QDir().mkpath(src + QStringLiteral("sub")));
        for (const char *name : {"a.png", "b.gif", "sub/c.png", "sub/d.png", "e.png"})
            QVERIFY(makePicture(src + QLatin1String(name)));
        QVERIFY(writeFile(src + QStringLiteral("f.txt"), "not a picture of any kind at all"));
        QVERIFY(writeFile(src + QStringLiteral("sub/g.dat"), "not a picture of any kind at all"));
        // a.png is reached through the folder and named again, and gone.png does not exist: the
        // duplicate must not take a place, while the missing path must.
        const QStringList paths{src.chopped(1), src + QStringLiteral("a.png"),
                                dir.filePath(QStringLiteral("gone.png"))};

        // Builds the expected list with the same walker the program's list code offers, keeping
        // the first place of each path. The order counts, since the shards are cut by position.
        QStringList list;
        for (const QString &path : paths)
            WalkPath(path, [&](const QString &file, const QString &) {
                if (!list.contains(file))
                    list << file;
            });
        // Five pictures, two files of no known type and the missing path; a.png counts once
        // although it is met twice.
        QCOMPARE(list.size(), 8);

        const CliRunResult whole = runCli(
            QStringList{QStringLiteral("--json"), QStringLiteral("-f"), QStringLiteral("png"),
                        QStringLiteral("-o"), dir.filePath(QStringLiteral("whole"))} +
            paths);
        // The path of nothing fails; it still has its place in the list.
        QCOMPARE(whole.exitCode, 1);
        QStringList wholeInputs = inputsOf(whole.json());
        QCOMPARE(wholeInputs.size(), 8);
        wholeInputs.sort();
        QStringList sortedList = list;
        // Lines come in the order files finish, so both sides are sorted before they are compared.
        sortedList.sort();
        QCOMPARE(wholeInputs, sortedList);

        QStringList together;
        for (int shard = 1; shard <= 3; ++shard) {
            const CliRunResult run =
                runCli(QStringList{QStringLiteral("--json"), QStringLiteral("--shard"),
                                   QStringLiteral("%1/3").arg(shard), QStringLiteral("-f"),
                                   QStringLiteral("PNG"), QStringLiteral("-o"),
                                   dir.filePath(QStringLiteral("shard%1").arg(shard))} +
                       paths);
            QStringList inputs = inputsOf(run.json());
            QStringList expected;
            // Shard numbers start at 1 and positions at 0. With eight entries and three shards,
            // shard 1 takes positions 0, 3 and 6, shard 2 takes 1, 4 and 7, and shard 3 takes 2
            // and 5.
            for (qsizetype k = shard - 1; k < list.size(); k += 3)
                expected << list.at(k);
            // Only the shard that holds the missing path may fail. The path was given last, so it
            // is at position 7 and falls to shard 2. Files of unknown type are skipped and do not
            // raise the exit code.
            QCOMPARE(run.exitCode, expected.contains(paths.last()) ? 1 : 0);
            inputs.sort();
            expected.sort();
            QCOMPARE(inputs, expected);
            together += inputs;
        }
        together.sort();
        // Compared as sorted lists, not as sets, so a file handled by two shards would make the
        // list too long and be noticed.
        QCOMPARE(together, sortedList);
    }

    // --dry-run names what the run that follows writes (a taken name and two sources of one stem
    // among them) and writes nothing before it, not even the output folder; --name in both.
    void dryRunNamesTheRun_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("JSON, tools") << QStringList{"--json"};
        QTest::newRow("JSON, fast engine") << QStringList{"--json", "--engine", "fast"};
    }
    void dryRunNamesTheRun()
    {
        QFETCH(QStringList, options);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src/"));
        QVERIFY(QDir().mkpath(src));
        // p1.png and p1.jpg both want the name p1-32w.webp, so one of them has to get a number,
        // and the plan must say which one.
        for (const char *name : {"p1.png", "p1.jpg", "p2.png", "p3.png", "p4.png"})
            QVERIFY(makePicture(src + QLatin1String(name), QStringLiteral("64x48")));
        const QString out = dir.filePath(QStringLiteral("out"));
        const QStringList args =
            options + QStringList{"-f", "webp", "--width",     "32", "--name", "{name}-{width}w",
                                  "-o", out,    src.chopped(1)};
        // This first dry run comes before the output folder exists, so the check below can tell
        // that planning does not create it.
        const CliRunResult planned = runCli(args + QStringList{QStringLiteral("--dry-run")});
        QCOMPARE(planned.exitCode, 0);
        QVERIFY(!QFileInfo::exists(out));
        QCOMPARE(tree(src).size(), 5);

        // A name taken before the run: the dry run and the run both pass it by.
        QVERIFY(QDir().mkpath(out));
        QVERIFY(writeFile(out + QStringLiteral("/p2-32w.webp"), "taken"));
        // Planned again with the taken name in place, because a plan only holds for the folder as
        // it is when it is made.
        const CliRunResult again = runCli(args + QStringList{QStringLiteral("--dry-run")});
        const CliRunResult run = runCli(args);
        QCOMPARE(run.exitCode, 0);
        const QList<QJsonObject> plannedLines = again.json();
        const QList<QJsonObject> lines = run.json();
        QCOMPARE(plannedLines.size(), 5);
        QCOMPARE(lines.size(), 5);
        QStringList written;
        for (const QJsonObject &line : lines) {
            const QJsonObject plan =
                lineFor(plannedLines, line.value(QStringLiteral("input")).toString());
            QCOMPARE(plan.value(QStringLiteral("status")).toString(), QStringLiteral("planned"));
            QCOMPARE(plan.value(QStringLiteral("dry_run")).toBool(), true);
            // Compared for each input, not as a whole, so the two sources called p1 may not swap
            // names between the plan and the run.
            QCOMPARE(outputsOf(plan), outputsOf(line));
            written += outputsOf(line);
        }
        for (const QString &output : std::as_const(written)) {
            QVERIFY2(QFileInfo(output).fileName().contains(QLatin1String("-32w")),
                     qPrintable(output));
            // 64x48 brought to a width of 32 keeps its proportions and is 24 high.
            QCOMPARE(exifSize(output), QStringLiteral("32x24"));
        }
        QStringList names = tree(out);
        // Five outputs and the file that was there before. The numbered names come first because a
        // space sorts before a dot.
        QCOMPARE(names, (QStringList{"p1-32w (1).webp", "p1-32w.webp", "p2-32w (1).webp",
                                     "p2-32w.webp", "p3-32w.webp", "p4-32w.webp"}));
        QCOMPARE(readFile(out + QStringLiteral("/p2-32w.webp")), QByteArray("taken"));
    }

    // `pictrail --actions` lists what the file-manager actions offer: the formats, then the
    // presets, without a display.
    void fileManagerActionsListPresets()
    {
        // Starts the window's program, not the command line, with the same runCli helper. It has
        // to answer and exit before it needs a display.
        const QString window = binFolder() + QStringLiteral("pictrail");
        QVERIFY(QFileInfo(window).isExecutable());
        const QStringList formats = {"format JPG",  "format PNG",  "format GIF", "format WEBP",
                                     "format TIFF", "format AVIF", "format JXL"};
        const CliRunResult before = runCli({QStringLiteral("--actions")}, {}, window);
        QCOMPARE(before.exitCode, 0);
        QCOMPARE(QString::fromUtf8(before.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 formats);
        // Saving a preset needs no paths. The name holds a space, which has to come through
        // unbroken in the listing below.
        QCOMPARE(runCli({"--save-preset", "web 1600", "-f", "webp", "--width", "1600"}).exitCode,
                 0);
        const CliRunResult after = runCli({QStringLiteral("--actions")}, {}, window);
        QCOMPARE(after.exitCode, 0);
        QCOMPARE(QString::fromUtf8(after.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 formats + QStringList{QStringLiteral("preset web 1600")});
    }

    // A saved preset runs as the options given directly: the same names and pictures. It is
    // listed, saving it writes no file, and options given beside it override it.
    void presetRunsAsTheOptionsGiven()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src/"));
        QVERIFY(QDir().mkpath(src));
        for (int i = 1; i <= 12; ++i)
            QVERIFY(makePicture(src + QStringLiteral("p%1.png").arg(i), QStringLiteral("40x30")));
        // One option from each group a preset has to carry: format, quality, size, engine,
        // metadata and name template. The name template shows whether the preset reaches the
        // naming of files and not just their contents.
        const QStringList given = {"-f",         "webp",  "-q",       "60",
                                   "--width",    "20",    "--engine", "fast",
                                   "--metadata", "strip", "--name",   "{name}-web"};
        const CliRunResult save =
            runCli(given + QStringList{QStringLiteral("--save-preset"), QStringLiteral("web")});
        QCOMPARE(save.exitCode, 0);
        QCOMPARE(tree(src).size(), 12);
        const CliRunResult list = runCli({QStringLiteral("--list-presets")});
        QCOMPARE(list.exitCode, 0);
        // Compared whole, so a preset left over from another test would be noticed too.
        QCOMPARE(list.out, QByteArray("web\n"));

        const QString direct = dir.filePath(QStringLiteral("direct"));
        const QString byPreset = dir.filePath(QStringLiteral("preset"));
        const CliRunResult one =
            runCli(given + QStringList{QStringLiteral("--json"), QStringLiteral("-o"), direct,
                                       src.chopped(1)});
        const CliRunResult two =
            runCli({QStringLiteral("--json"), QStringLiteral("--preset"), QStringLiteral("web"),
                    QStringLiteral("-o"), byPreset, src.chopped(1)});
        QCOMPARE(one.exitCode, 0);
        QCOMPARE(two.exitCode, 0);
        QCOMPARE(tree(direct).size(), 12);
        QCOMPARE(tree(byPreset), tree(direct));
        for (const QString &name : tree(direct)) {
            QVERIFY(name.endsWith(QLatin1String("-web.webp")));
            // The same pixels, as ImageMagick reads them (libvips wrote them).
            QString first, second;
            // 40x30 at a width of 20 is 15 high.
            QCOMPARE(describePicture(direct + QLatin1Char('/') + name, dir.path(), &first),
                     QStringLiteral("WEBP 20x15"));
            QCOMPARE(describePicture(byPreset + QLatin1Char('/') + name, dir.path(), &second),
                     QStringLiteral("WEBP 20x15"));
            // Infinity means not one pixel differs. WEBP at quality 60 is lossy, so equal pixels
            // show that the quality and the size came through the preset unchanged.
            QVERIFY(std::isinf(psnr(first, second)));
        }
        for (const QJsonObject &line : two.json())
            QCOMPARE(line.value(QStringLiteral("engine")).toString(), QStringLiteral("fast"));

        // Beside it, an option given wins.
        const QString png = dir.filePath(QStringLiteral("png"));
        // The name is given in capitals to show that presets are found in any case. The format
        // given beside it wins, while the rest of the preset still holds, which is why the output
        // is called p1-web.png.
        const CliRunResult over =
            runCli({QStringLiteral("--json"), QStringLiteral("--preset"), QStringLiteral("WEB"),
                    QStringLiteral("-f"), QStringLiteral("png"), QStringLiteral("-o"), png,
                    src + QStringLiteral("p1.png")});
        QCOMPARE(over.exitCode, 0);
        QCOMPARE(tree(png), QStringList{QStringLiteral("p1-web.png")});
    }

    // Real files from Debian packages (tests/fixtures/types/SOURCES.tsv), named so only their
    // bytes tell: the JSON line's type, on both engines, and whether they convert.
    void realFileTypes_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason"); // a pattern, for a failure
        // The pattern is a single dot, so any reason will do as long as there is one.
        QTest::newRow("HEIC (its first 4 KB only)") << "go4-rotate.heic"
                                                    << "HEIC"
                                                    << "fail"
                                                    << ".";
        QTest::newRow("AVIF") << "sdl2-sample.avif"
                              << "AVIF"
                              << "success"
                              << "";
        QTest::newRow("BigTIFF II") << "bigtiff-ii.tif"
                                    << "TIFF"
                                    << "success"
                                    << "";
        QTest::newRow("BigTIFF MM") << "bigtiff-mm.tif"
                                    << "TIFF"
                                    << "success"
                                    << "";
        QTest::newRow("XCF version 1") << "anjuta-made-v001.xcf"
                                       << "XCF"
                                       << "success"
                                       << "";
        // The type is recognised and the file fails all the same, with a reason about its version.
        // Knowing a format and being able to convert it are separate questions here.
        QTest::newRow("XCF version 11") << "sdl2-sample-v011.xcf"
                                        << "XCF"
                                        << "fail"
                                        << "^XCF version 11 \\(saved by GIMP 2\\.10";
    }
    void realFileTypes()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, type);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // The extension says nothing about the contents, so the type reported can only come from
        // the bytes.
        const QString source = dir.filePath(QStringLiteral("picture.dat"));
        QVERIFY(QFile::copy(QStringLiteral(PICTRAIL_FIXTURES "/types/") + fixture, source));
        for (const QString &engine : {QStringLiteral("tools"), QStringLiteral("fast")}) {
            const QString out = dir.filePath(engine);
            const CliRunResult run = runCli({QStringLiteral("--json"), QStringLiteral("--engine"),
                                             engine, QStringLiteral("-f"), QStringLiteral("PNG"),
                                             QStringLiteral("-o"), out, source});
            const QList<QJsonObject> lines = run.json();
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines[0].value(QStringLiteral("type")).toString(), type);
            const QString said = lines[0].value(QStringLiteral("reason")).toString();
            QVERIFY2(lines[0].value(QStringLiteral("status")).toString() == status,
                     qPrintable(engine + ": " + said));
            // The exit code is worked out from the expected status, so a row cannot pass with a
            // line that says one thing and an exit code that says another.
            QCOMPARE(run.exitCode, status == QLatin1String("success") ? 0 : 1);
            if (!reason.isEmpty())
                QVERIFY2(QRegularExpression(reason).match(said).hasMatch(), qPrintable(said));
        }
    }

    // A named pipe given as a picture fails at once with its reason, and the run goes on (the
    // wait is runCli's; the program has no time-out for it).
    void namedPipeSource()
    {
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("pipe.png"));
        // Opening a pipe to read it blocks until someone opens it for writing, and nobody does
        // here. The program therefore has to notice what the file is before it or a tool opens it.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString sound = dir.filePath(QStringLiteral("sound.png"));
        QVERIFY(makePicture(sound));
        for (const QString &engine : {QStringLiteral("tools"), QStringLiteral("fast")}) {
            const QString out = dir.filePath(engine);
            // The pipe is named before the good picture, so a run that got stuck on it would never
            // reach the second file.
            const CliRunResult run = runCli({QStringLiteral("--json"), QStringLiteral("--engine"),
                                             engine, QStringLiteral("-o"), out, pipe, sound});
            QCOMPARE(run.status, QProcess::NormalExit);
            QCOMPARE(run.exitCode, 1);
            const QList<QJsonObject> lines = run.json();
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lineFor(lines, pipe).value(QStringLiteral("status")).toString(),
                     QStringLiteral("fail"));
            QCOMPARE(lineFor(lines, pipe).value(QStringLiteral("reason")).toString(),
                     QStringLiteral("not a regular file: a named pipe"));
            QCOMPARE(lineFor(lines, sound).value(QStringLiteral("status")).toString(),
                     QStringLiteral("success"));
        }
    }

    // Names from a list may hold anything but the separator: with -0 a newline is part of a name.
    void filesFromStandardInput_data()
    {
        QTest::addColumn<bool>("nul");
        QTest::newRow("NUL separated") << true;
        QTest::newRow("one per line") << false;
    }
    void filesFromStandardInput()
    {
        QFETCH(bool, nul);
        QTemporaryDir dir;
        const QString odd = dir.filePath(QStringLiteral("new\nline.png"));
        const QString plain = dir.filePath(QStringLiteral("plain.png"));
        QVERIFY(makePicture(odd));
        QVERIFY(makePicture(plain));
        // A separator follows the last name too, as find -print0 and ordinary text files have it.
        // It must not count as one more, empty name, which the number of lines below would show.
        const char separator = nul ? '\0' : '\n';
        const QByteArray input =
            QFile::encodeName(odd) + separator + QFile::encodeName(plain) + separator;
        const QString out = dir.filePath(QStringLiteral("out"));
        QStringList args{QStringLiteral("--json"),
                         QStringLiteral("-f"),
                         QStringLiteral("PNG"),
                         QStringLiteral("-o"),
                         out,
                         QStringLiteral("--files-from"),
                         QStringLiteral("-")};
        if (nul)
            args << QStringLiteral("-0");
        const CliRunResult run = runCli(args, input);
        // Split at the newline, the odd name becomes two names of nothing, which fail.
        QCOMPARE(run.exitCode, nul ? 0 : 1);
        const QList<QJsonObject> lines = run.json();
        if (nul) {
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lineFor(lines, odd).value(QStringLiteral("status")).toString(),
                     QStringLiteral("success"));
            QCOMPARE(outputsOf(lineFor(lines, odd)),
                     QStringList{out + QStringLiteral("/new\nline.png")});
            QCOMPARE(tree(out),
                     QStringList({QStringLiteral("new\nline.png"), QStringLiteral("plain.png")}));
        } else {
            // Split at the newline, the odd name becomes two names of nothing.
            QCOMPARE(lines.size(), 3);
            // The first half keeps its folder, so it is reported as a full path. The second half,
            // "line.png", has none and is looked for as a relative name, and so it is reported
            // bare.
            QCOMPARE(lineFor(lines, dir.filePath(QStringLiteral("new")))
                         .value(QStringLiteral("reason"))
                         .toString(),
                     QStringLiteral("no such file"));
            QCOMPARE(lineFor(lines, QStringLiteral("line.png"))
                         .value(QStringLiteral("status"))
                         .toString(),
                     QStringLiteral("fail"));
            QCOMPARE(tree(out), QStringList{QStringLiteral("plain.png")});
        }
        QCOMPARE(lineFor(lines, plain).value(QStringLiteral("status")).toString(),
                 QStringLiteral("success"));
    }

    // SIGINT or SIGTERM while tools are at work: within a second the run ends with 130, the
    // tools are gone, their partial outputs and intermediates removed, the finished file kept
    // and told, the stopped ones not.
    // A tool killed half-way through its write leaves a file that looks whole by its size: the
    // file fails with the signal, nothing stays under its name, and the exit status says so.
    void killedToolFailsTheFile_data()
    {
        QTest::addColumn<QString>("tool");    // the one stand-in among the real tools
        QTest::addColumn<QString>("writeTo"); // where it writes its half file
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("reason");
        // An empty writeTo leaves RECORDING_TOOL_PARTIAL_AFTER unset. The rows that fill it in
        // give the argument that goes with the output's name: cjpeg takes -outfile and Ghostscript
        // has the name joined to -sOutputFile=.
        QTest::newRow("ImageMagick") << "magick"
                                     << ""
                                     << "photo.png"
                                     << "TIFF"
                                     << "ImageMagick was killed by signal 9";
        QTest::newRow("cjpeg") << "cjpeg"
                               << "-outfile"
                               << "photo.png"
                               << "JPG"
                               << "cjpeg was killed by signal 9";
        QTest::newRow("avifenc") << "avifenc"
                                 << ""
                                 << "photo.png"
                                 << "AVIF"
                                 << "avifenc was killed by signal 9";
        QTest::newRow("Ghostscript") << "gs"
                                     << "-sOutputFile="
                                     << "drawing.eps"
                                     << "PNG"
                                     << "Ghostscript was killed by signal 9";
    }
    void killedToolFailsTheFile()
    {
        QFETCH(QString, tool);
        QFETCH(QString, writeTo);
        QFETCH(QString, source);
        QFETCH(QString, format);
        QFETCH(QString, reason);
        QTemporaryDir install, work;
        const QString vendor = install.filePath(QStringLiteral("vendor/"));
        QVERIFY(QDir().mkpath(vendor));
        QVERIFY(QFile::copy(cliPath(), install.filePath(QStringLiteral("pictrail-cli"))));
        // Only the tool under test is the recorder; the others are links to the real ones, so the
        // steps before and after the killed tool work as usual and the failure can come from
        // nothing else.
        for (const char *name : {"magick", "cjpeg", "gs", "avifenc"}) {
            const QString at = vendor + QLatin1String(name);
            QVERIFY(name == tool
                        ? QFile::copy(binFolder() + QStringLiteral("recording_tool"), at)
                        : QFile::link(binFolder() + QStringLiteral("vendor/") + QLatin1String(name),
                                      at));
        }
        const QString input = work.filePath(source);
        // A filled rectangle of 40 by 30 points. Being PostScript, it takes the route through
        // Ghostscript, which a PNG would not.
        if (source.endsWith(QLatin1String(".eps")))
            QVERIFY(writeFile(input, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 30\n"
                                     "0.5 setgray 0 0 40 30 rectfill\nshowpage\n"));
        else
            QVERIFY(makePicture(input, QStringLiteral("64x48")));
        const QString out = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));

        QProcessEnvironment env = cliEnvironment();
        env.insert(QStringLiteral("RECORDING_TOOL_PARTIAL"), QStringLiteral("half a file"));
        // SIGKILL cannot be caught, so the tool has no chance to remove its half-written file; the
        // cleaning up is left to the program that started it.
        env.insert(QStringLiteral("RECORDING_TOOL_KILL_SELF"), QString::number(SIGKILL));
        if (!writeTo.isEmpty())
            env.insert(QStringLiteral("RECORDING_TOOL_PARTIAL_AFTER"), writeTo);
        const CliRunResult run = runCli({QStringLiteral("--json"), QStringLiteral("-f"), format,
                                         QStringLiteral("-o"), out, input},
                                        {}, install.filePath(QStringLiteral("pictrail-cli")), env);

        // The tool died of a signal, but the command line itself must end in the ordinary way and
        // report it.
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        const QJsonObject line = lineFor(run.json(), input);
        QCOMPARE(line.value(QStringLiteral("status")).toString(), QStringLiteral("fail"));
        QVERIFY2(line.value(QStringLiteral("reason")).toString().contains(reason),
                 qPrintable(line.value(QStringLiteral("reason")).toString()));
        // Neither the claim, nor the half file under its hidden name, nor a cut output.
        QCOMPARE(entries(out), QStringList());
    }

    // A cache folder others may write to, with a note planted in it that names a file outside:
    // the run says why it refuses the folder, fails the file with that reason and deletes
    // nothing.
    void sharedCacheFolderRefused()
    {
        QTemporaryDir work, outside;
        const QString victim = outside.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(writeFile(victim, QByteArray()));
        const QString base = cliCacheFolder();
        QVERIFY(QDir().mkpath(base + QStringLiteral("/job-Plantd")));
        struct stat st
        {
        };
        // The note names its file by device and inode as well as by path. Taking the real numbers
        // makes the note match the file, so what keeps the file is the refusal of the folder and
        // not a mismatch.
        QCOMPARE(::stat(QFile::encodeName(victim).constData(), &st), 0);
        // One line of four words: claim, device, inode and path. The path is percent-encoded, so
        // spaces and newlines in it cannot break the line apart.
        QVERIFY(writeFile(base + QStringLiteral("/job-Plantd/outputs"),
                          "claim " + QByteArray::number(quint64(st.st_dev)) + ' ' +
                              QByteArray::number(quint64(st.st_ino)) + ' ' +
                              victim.toUtf8().toPercentEncoding() + '\n'));
        // Set with chmod because the mode mkpath gives depends on the umask. 0770 lets the group
        // write, which is enough for the folder to be refused.
        QCOMPARE(::chmod(QFile::encodeName(base).constData(), 0770), 0);
        const QString input = work.filePath(QStringLiteral("photo.png"));
        QVERIFY(makePicture(input));
        const QString out = work.filePath(QStringLiteral("out"));

        const CliRunResult run = runCli({QStringLiteral("--json"), QStringLiteral("-f"),
                                         QStringLiteral("PNG"), QStringLiteral("-o"), out, input});

        const QString reason =
            QStringLiteral("the cache folder %1 is writable by others; nothing in it is used or "
                           "removed until it is made private (chmod 700)")
                .arg(base);
        QCOMPARE(run.exitCode, 1);
        // The refusal is told once for the run on standard error and again as the reason of the
        // file, in the same words.
        QVERIFY2(run.errLines().contains(QStringLiteral("pictrail-cli: ") + reason),
                 run.err.constData());
        const QJsonObject line = lineFor(run.json(), input);
        QCOMPARE(line.value(QStringLiteral("status")).toString(), QStringLiteral("fail"));
        QCOMPARE(line.value(QStringLiteral("reason")).toString(), reason);
        QCOMPARE(entries(out), QStringList());
        // Both the file named in the note and the note itself must still be there: a refused
        // folder is neither acted on nor tidied up.
        QVERIFY(QFileInfo::exists(victim));
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/job-Plantd/outputs")));
        // Makes the folder private again so that it is usable for whatever runs next; init then
        // removes it together with the planted note.
        QCOMPARE(::chmod(QFile::encodeName(base).constData(), 0700), 0);
    }

    // Names that are not UTF-8 in a walked folder are listed and fail, each with its reason and
    // its bytes escaped in the JSON line; the count and the exit status include them.
    void undecodableNamesFail()
    {
        QTemporaryDir work;
        const QByteArray root = QFile::encodeName(work.filePath(QStringLiteral("in")));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("in"))));
        QVERIFY(makePicture(work.filePath(QStringLiteral("in/good.png"))));
        // Made from the bytes themselves: Qt would write such a name as UTF-8.
        for (const QByteArray &name : {QByteArray("caf\xe9.png"), QByteArray("\xff\xfe.jpg")}) {
            // The files stay empty, as it is the name that has to make them fail. O_EXCL makes the
            // test fail if such a file is already there.
            const int fd =
                ::open((root + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        const QString out = work.filePath(QStringLiteral("out"));

        const CliRunResult run =
            runCli({QStringLiteral("--json"), QStringLiteral("-f"), QStringLiteral("PNG"),
                    QStringLiteral("-o"), out, work.filePath(QStringLiteral("in"))});

        QCOMPARE(run.exitCode, 1);
        const QList<QJsonObject> lines = run.json();
        QCOMPARE(lines.size(), 3);
        const QString in = work.filePath(QStringLiteral("in/"));
        // JSON text is UTF-8 and cannot hold the raw bytes, so each undecodable byte is written as
        // four characters: the byte E9 becomes a backslash, x, e and 9. The doubled backslash here
        // is one in the string.
        for (const QString &name :
             {QStringLiteral("caf\\xe9.png"), QStringLiteral("\\xff\\xfe.jpg")}) {
            const QJsonObject line = lineFor(lines, in + name);
            QCOMPARE(line.value(QStringLiteral("status")).toString(), QStringLiteral("fail"));
            QCOMPARE(line.value(QStringLiteral("reason")).toString(),
                     QStringLiteral("file name is not valid UTF-8; rename it"));
        }
        QCOMPARE(lineFor(lines, in + QStringLiteral("good.png"))
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("success"));
        QVERIFY2(run.err.contains("1 converted, 2 failed"), run.err.constData());
    }

    void signalStopsTheRun_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void signalStopsTheRun()
    {
        QFETCH(int, signal);
        FakeInstall install;
        QVERIFY(install.isValid());
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src/"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(src));
        // The contents are no picture, which is enough because the tools of this install are
        // recorders and decode nothing.
        for (const char *name : {"quick.png", "slow1.png", "slow2.png", "slow3.png"})
            QVERIFY(writeFile(src + QLatin1String(name), "source"));
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        QProcessEnvironment env = cliEnvironment();
        env.insert(QStringLiteral("RECORDING_TOOL_LOG"), log);
        env.insert(QStringLiteral("RECORDING_TOOL_SLEEP_IF"), QStringLiteral("slow"));
        // A minute is far beyond the one second allowed below, so a tool that is gone in time was
        // stopped and did not simply finish.
        env.insert(QStringLiteral("RECORDING_TOOL_SLEEP_MS"), QStringLiteral("60000"));
        env.insert(QStringLiteral("RECORDING_TOOL_PARTIAL"), QStringLiteral("half"));
        env.insert(QStringLiteral("RECORDING_TOOL_WRITE_LAST"), QStringLiteral("converted"));

        QProcess process;
        process.setProcessEnvironment(env);
        // Two at once: the quick file finishes, then two slow ones are at work.
        process.start(install.program(),
                      {QStringLiteral("--json"), QStringLiteral("-j"), QStringLiteral("2"),
                       QStringLiteral("-f"), QStringLiteral("PNG"), QStringLiteral("-o"), out,
                       src + QStringLiteral("quick.png"), src + QStringLiteral("slow1.png"),
                       src + QStringLiteral("slow2.png"), src + QStringLiteral("slow3.png")});
        QVERIFY(process.waitForStarted());
        // The quick file is done and two slow ones are at work.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).count("---\n") == 3, RunTimeout);
        // The log shows that the calls began; this shows that exactly two are still running. Both
        // are needed, or the signal might arrive before there is anything to stop.
        QTRY_VERIFY_WITH_TIMEOUT(processesIn(install.vendor()).size() == 2, RunTimeout);
        QTest::qWait(200);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        // The wait is longer than the second that is allowed, so a slow stop fails below with its
        // measured time and not with a bare time-out.
        QVERIFY(process.waitForFinished(5000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // 130 is the shell's way of saying "ended by SIGINT", 128 plus signal 2. The program uses
        // it for SIGTERM as well, and it exits by itself with that code instead of dying of the
        // signal.
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(processesIn(install.vendor()), QList<int>());

        // Filled in by hand because the process was not started through runCli; this gives access
        // to the same reading of JSON and error lines.
        CliRunResult run;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        const QList<QJsonObject> lines = run.json();
        // Only the finished file has a line. The two that were stopped and the one that never
        // began are not reported as failures.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().value(QStringLiteral("status")).toString(),
                 QStringLiteral("success"));
        QCOMPARE(tree(out), QStringList{QStringLiteral("quick.png")});
        QCOMPARE(readFile(out + QStringLiteral("/quick.png")), QByteArray("converted"));
        QVERIFY(tree(cliCacheFolder()).isEmpty());
        QVERIFY2(run.errLines().last().startsWith(QStringLiteral("stopped: 1 converted")), run.err);
    }

    // Before any tool runs there is nothing to clean up: a signal while the list is still being
    // read ends the program at once, even though the list never ends.
    void signalWhileReadingTheList()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out"));
        QProcess process;
        process.setProcessEnvironment(cliEnvironment());
        process.start(cliPath(), {QStringLiteral("--files-from"), QStringLiteral("-"),
                                  QStringLiteral("-o"), out});
        QVERIFY(process.waitForStarted());
        // One complete line is sent and the channel is left open, so the program goes on waiting
        // for more and never reaches the end of its list.
        process.write(QFile::encodeName(dir.filePath(QStringLiteral("a.png"))) + '\n');
        // Standard input stays open. Once SIGINT is caught, the program is past its start.
        const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
        // SigCgt is a hexadecimal mask of the signals a process handles, with signal n at bit n -
        // 1. SIGINT is 2, so a mask of 4002 shifted right by one is 2001, whose lowest bit is 1:
        // caught. Sending the signal earlier would kill the program by default and give no exit
        // code.
        const auto catchesSigint = [&] {
            for (const QByteArray &line : readFile(status).split('\n'))
                if (line.startsWith("SigCgt:"))
                    return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGINT - 1)) & 1;
            // Written as 0ULL because a lambda without a stated return type needs the same type
            // from each return. This one also answers when the process is gone and the file is
            // empty.
            return 0ULL;
        };
        QTRY_VERIFY_WITH_TIMEOUT(catchesSigint(), RunTimeout);
        QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        // Nothing was converted, so there is no line to print, not even for the name already sent.
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

    // A reader that stops reading the JSON lines (`| head -1`) ends the run the way a signal
    // does, instead of killing it with its tools at work and empty claims left behind.
    void closedOutputStopsTheRun()
    {
        FakeInstall install;
        QVERIFY(install.isValid());
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src/"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(src));
        for (const char *name : {"quick.png", "slow1.png", "slow2.png"})
            QVERIFY(writeFile(src + QLatin1String(name), "source"));
        QProcessEnvironment env = cliEnvironment();
        env.insert(QStringLiteral("RECORDING_TOOL_SLEEP_IF"), QStringLiteral("slow"));
        env.insert(QStringLiteral("RECORDING_TOOL_SLEEP_MS"), QStringLiteral("60000"));
        env.insert(QStringLiteral("RECORDING_TOOL_PARTIAL"), QStringLiteral("half"));
        env.insert(QStringLiteral("RECORDING_TOOL_WRITE_LAST"), QStringLiteral("converted"));

        // Standard output is a pipe whose reading end is already closed.
        int ends[2];
        // The reading end is closed at once, so the first write to the other end fails with a
        // broken pipe, as it would after head has exited.
        QCOMPARE(::pipe(ends), 0);
        ::close(ends[0]);
        QProcess process;
        process.setProcessEnvironment(env);
        // Runs in the child between fork and exec, after QProcess has set up the standard
        // channels, so it replaces the output pipe Qt made. Only calls that are allowed after a
        // fork belong here; dup2 is one.
        process.setChildProcessModifier([end = ends[1]] { ::dup2(end, STDOUT_FILENO); });
        // With one job the order is fixed: the quick file is finished and kept, and its JSON line
        // is the first thing written. That write fails while the slow files are still to be done.
        process.start(install.program(),
                      {QStringLiteral("--json"), QStringLiteral("--quiet"), QStringLiteral("-j"),
                       QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("PNG"),
                       QStringLiteral("-o"), out, src + QStringLiteral("quick.png"),
                       src + QStringLiteral("slow1.png"), src + QStringLiteral("slow2.png")});
        ::close(ends[1]);
        QVERIFY(process.waitForStarted());
        // Ten seconds is well below the minute a slow tool sleeps, so a run that waited for its
        // tools would fail here.
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // 141 is 128 plus 13, the number of SIGPIPE, as a shell reports a program that died of it.
        // Here the program exits with it in the ordinary way, after cleaning up.
        QCOMPARE(process.exitCode(), 141);
        QCOMPARE(processesIn(install.vendor()), QList<int>());
        QCOMPARE(tree(out), QStringList{QStringLiteral("quick.png")});
        QVERIFY(tree(cliCacheFolder()).isEmpty());
    }

    // One file at a time, the command line makes exactly the tool calls the window's engine
    // makes for the same list and options, given as flags or saved by the window.
    void oneJobMakesTheWindowsCalls_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("options as flags") << false;
        QTest::newRow("options saved by the window, format given") << true;
    }
    void oneJobMakesTheWindowsCalls()
    {
        QFETCH(bool, saved);
        FakeInstall install;
        QVERIFY(install.isValid());
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src/"));
        QVERIFY(QDir().mkpath(src + QStringLiteral("deeper")));
        // The recorders decode nothing, so any contents will do; the different extensions send the
        // files along different routes and give different calls to compare.
        for (const char *name : {"a.png", "b.ai", "deeper/c.gif", "d.jpg"})
            QVERIFY(writeFile(src + QLatin1String(name), "source"));
        // An SVG is read before a tool gets it, so it is one.
        QVERIFY(writeFile(src + QStringLiteral("e.svg"),
                          "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>"));
        const QString out = dir.filePath(QStringLiteral("out/"));
        const QString log = dir.filePath(QStringLiteral("log.txt"));
        QProcessEnvironment env = cliEnvironment();
        env.insert(QStringLiteral("RECORDING_TOOL_LOG"), log);
        env.insert(QStringLiteral("RECORDING_TOOL_LOG_NAME"), QStringLiteral("1"));
        // A one-pixel PAM: what an animation's frames to WEBP are read from.
        env.insert(QStringLiteral("RECORDING_TOOL_WRITE_LAST"),
                   QStringLiteral("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\nabc"));

        QStringList args{QStringLiteral("--json"), QStringLiteral("-j"), QStringLiteral("1")};
        if (saved) {
            TConfig config(QStringLiteral("Vantorel\\Pictrail"));
            // An option given on the command line wins over the saved one.
            config.WriteString(QStringLiteral("format"), QStringLiteral("GIF"));
            config.WriteInteger(QStringLiteral("quality"), 90);
            config.WriteInteger(QStringLiteral("resize"), 1);
            config.WriteInteger(QStringLiteral("resize_w"), 300);
            // Stands for saving into the folder of the next entry, which gives the same result as
            // -o in the other row.
            config.WriteInteger(QStringLiteral("save"), 2);
            config.WriteString(QStringLiteral("savepath"), out);
            args << QStringLiteral("--settings") << QStringLiteral("-f") << QStringLiteral("WEBP");
        } else {
            args << QStringLiteral("-f") << QStringLiteral("webp") << QStringLiteral("-q")
                 << QStringLiteral("90") << QStringLiteral("--width") << QStringLiteral("300")
                 << QStringLiteral("-o") << out;
        }
        const CliRunResult run = runCli(args << src, {}, install.program(), env);
        QVERIFY2(run.exitCode == 0, run.err);
        const QByteArray cliCalls = readFile(log);
        const QList<QJsonObject> cliLines = run.json();
        // The second run has to start from the same state. Old outputs would push its names on to
        // "(1)", and the old log would be mixed with the new one.
        QVERIFY(QDir(out).removeRecursively());
        QVERIFY(QFile::remove(log));

        // The window's engine over the list the window makes.
        SharedConversionSettings settings;
        // The same choices as the flags or the saved options above, set directly. The two have to
        // be kept in step, as any difference shows up as a different tool call.
        settings.update([&](ConversionSettings &s) {
            s.SaveFormat = QStringLiteral("WEBP");
            s.Quality = 90;
            s.ResizeMode = 1;
            s.ResizeValue = 300;
            s.SavePath = out;
        });
        QVERIFY(QDir().mkpath(out));
        const QList<TFileInfo> files = windowList({src});
        QCOMPARE(files.size(), 5);
        BatchEngine engine(settings);
        // The engine gets the very folder the command line used, so the paths of the tools in the
        // log are alike.
        engine.setToolFolder(install.vendor());
        engine.setJobs(1);
        // Set up before the start, so the signal cannot be missed even if the engine finishes at
        // once.
        QSignalSpy finished(&engine, &BatchEngine::finished);
        // Here the tools are started from this process and take its environment, so the variables
        // handed to the program above have to be set in this one. They are removed after the run
        // so that later tests do not log or write by them.
        for (const char *name :
             {"RECORDING_TOOL_LOG", "RECORDING_TOOL_LOG_NAME", "RECORDING_TOOL_WRITE_LAST"})
            qputenv(name, env.value(QLatin1String(name)).toUtf8());
        QVERIFY(engine.start(files));
        QVERIFY(finished.wait(RunTimeout));
        for (const char *name :
             {"RECORDING_TOOL_LOG", "RECORDING_TOOL_LOG_NAME", "RECORDING_TOOL_WRITE_LAST"})
            qunsetenv(name);
        const QByteArray engineCalls = readFile(log);

        // Private folders are named differently from run to run.
        // Private folders and the hidden names outputs are written under differ from run to run.
        const auto normalise = [](const QByteArray &calls) {
            return QString::fromUtf8(calls)
                .replace(QRegularExpression(QStringLiteral("/[a-z]+-[A-Za-z0-9]{6}/")),
                         QStringLiteral("/scratch/"))
                .replace(QRegularExpression(QStringLiteral("\\.pictrail-[A-Za-z0-9]{6}\\.")),
                         QStringLiteral(".pictrail-XXXXXX."));
        };
        // At least one call for each of the five files. Without this, two empty logs would count
        // as a match.
        QVERIFY(engineCalls.count("---") >= 5);
        QCOMPARE(normalise(cliCalls), normalise(engineCalls));
        QCOMPARE(cliLines.size(), 5);
    }

    // GNU parallel running two shards into one folder gives the names and types one run gives.
    void gnuParallelMatchesOneRun()
    {
        const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
        QVERIFY2(!parallel.isEmpty(), "GNU parallel is missing: scripts/setup.sh installs it");
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src/"));
        QVERIFY(QDir().mkpath(src + QStringLiteral("sub")));
        // a.png and sub/a.png want the same name in one flat folder. In the sharded run they may
        // fall to two processes at work at the same time, which then have to agree on who takes
        // the number.
        for (const char *name :
             {"a.png", "b.gif", "sub/c.png", "sub/a.png", "d.jpg", "e.tiff", "sub/f.webp"})
            QVERIFY(makePicture(src + QLatin1String(name)));
        QVERIFY(writeFile(src + QStringLiteral("g.txt"), "not a picture of any kind at all"));
        const QString one = dir.filePath(QStringLiteral("one"));
        const QString sharded = dir.filePath(QStringLiteral("sharded"));

        const CliRunResult single =
            runCli({QStringLiteral("-f"), QStringLiteral("PNG"), QStringLiteral("-o"), one, src});
        // The text file is skipped, and a skipped file does not make the run fail.
        QCOMPARE(single.exitCode, 0);

        QProcess process;
        process.setProcessEnvironment(cliEnvironment());
        // parallel puts each word after ::: in place of the braces, so it starts the program twice
        // at the same time, once with 1/2 and once with 2/2.
        process.start(parallel,
                      {QStringLiteral("--will-cite"), QStringLiteral("-q"), QStringLiteral("-j2"),
                       cliPath(), QStringLiteral("--shard"), QStringLiteral("{}/2"),
                       QStringLiteral("-f"), QStringLiteral("PNG"), QStringLiteral("-o"), sharded,
                       src, QStringLiteral(":::"), QStringLiteral("1"), QStringLiteral("2")});
        QVERIFY(process.waitForFinished(RunTimeout));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError());

        const QStringList names = tree(one);
        // Seven pictures and nothing else; the sources in sub land beside the others because the
        // tree is not kept.
        QCOMPARE(names.size(), 7);
        // The names must agree, but a numbered name may belong to the other source in the sharded
        // run, as that depends on which process came first. So types are compared below, and
        // pictures are not.
        QCOMPARE(tree(sharded), names);
        for (const QString &name : names) {
            QCOMPARE(DetectImageType(sharded + QLatin1Char('/') + name), QStringLiteral("PNG"));
            QCOMPARE(DetectImageType(one + QLatin1Char('/') + name), QStringLiteral("PNG"));
        }
    }

    // Every line tells the sizes before and after; with a size limit the quality it was written
    // at, within the limit and not needlessly below it. Limits are set from a plain run's size,
    // so each lands between the lowest quality and the ceiling.
    void sizesAndLimits_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<double>("share");  // of the plain run's output; 0: no limit
        QTest::addColumn<bool>("saved");    // the limit comes from the window's max_kb
        QTest::addColumn<bool>("metadata"); // the photo carries some 12 KB of text, kept
        // Share is a factor on the plain output's size: 0.6 asks for a file of at most six tenths
        // of it, 2.0 for one that the limit does not constrain.
        const auto row = [](const char *Name, const char *Format, const char *Engine, double Share,
                            bool Saved, bool Metadata = false) {
            QTest::newRow(Name) << QString::fromLatin1(Format) << QString::fromLatin1(Engine)
                                << Share << Saved << Metadata;
        };
        row("plain JPG", "JPG", "tools", 0, false);
        row("JPG", "JPG", "tools", 0.6, false);
        row("WEBP", "WEBP", "tools", 0.6, false);
        row("AVIF", "AVIF", "tools", 0.8, false);
        row("JPG, fast", "JPG", "fast", 0.6, false);
        row("WEBP, fast", "WEBP", "fast", 0.6, false);
        row("AVIF, fast", "AVIF", "fast", 0.8, false);
        row("JPG, saved max_kb", "JPG", "tools", 0.6, true);
        // A limit above what the options' quality makes: that quality is kept.
        row("JPG, roomy", "JPG", "tools", 2.0, false);
        // What the output keeps of the source's metadata counts toward the limit.
        row("JPG, kept metadata", "JPG", "tools", 0.6, false, true);
        row("WEBP, fast, kept metadata", "WEBP", "fast", 0.6, false, true);
    }
    void sizesAndLimits()
    {
        QFETCH(QString, format);
        QFETCH(QString, engine);
        QFETCH(double, share);
        QFETCH(bool, saved);
        QFETCH(bool, metadata);
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(makePhoto(photo));
        // Written into two fields below, which adds some 12,000 bytes that no quality setting can
        // shrink.
        const QString description(6000, QLatin1Char('d'));
        if (metadata) {
            QProcess exiftool;
            exiftool.start(QStringLiteral("exiftool"),
                           {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                            QStringLiteral("-EXIF:ImageDescription=") + description,
                            QStringLiteral("-EXIF:Artist=") + description, photo});
            QVERIFY(exiftool.waitForFinished(60000) && exiftool.exitCode() == 0);
        }
        const QString out = dir.filePath(QStringLiteral("out"));
        const QStringList common{QStringLiteral("--json"),
                                 QStringLiteral("--engine"),
                                 engine,
                                 QStringLiteral("-f"),
                                 format,
                                 QStringLiteral("-o"),
                                 out};
        const CliRunResult plain = runCli(common + QStringList{photo});
        QCOMPARE(plain.exitCode, 0);
        const QJsonObject plainLine = plain.json().value(0);
        const QString plainOutput = outputsOf(plainLine).value(0);
        QCOMPARE(plainLine.value(QStringLiteral("input_bytes")).toInteger(),
                 QFileInfo(photo).size());
        QCOMPARE(plainLine.value(QStringLiteral("output_bytes")).toInteger(),
                 QFileInfo(plainOutput).size());
        // The quality is reported only when a limit made the program choose it, so a plain line
        // must not have the field at all.
        QVERIFY(!plainLine.contains(QStringLiteral("quality")));
        QVERIFY(!plainLine.contains(QStringLiteral("scaled_to")));
        if (share == 0)
            return;

        // Rounded down to whole kilobytes, the unit in which the limit is given. A plain output of
        // 100,000 bytes with a share of 0.6 gives 58, and the target worked out below is then
        // 59,392 bytes.
        const qint64 kb = qint64(share * QFileInfo(plainOutput).size() / 1024);
        QStringList args = common;
        if (saved) {
            TConfig config(QStringLiteral("Vantorel\\Pictrail"));
            config.WriteInteger(QStringLiteral("max_kb"), int(kb));
            // With --settings the quality comes from the store too. 75 is the ceiling the checks
            // below count on, so it is saved beside the limit.
            config.WriteInteger(QStringLiteral("quality"), 75);
            args << QStringLiteral("--settings");
        } else {
            args << QStringLiteral("--max-size") << QStringLiteral("%1k").arg(kb);
        }
        // Goes to the same folder as the plain run, whose output is still there, so the new file
        // gets another name. That is why its path is taken from the JSON line.
        const CliRunResult run = runCli(args + QStringList{photo});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject line = run.json().value(0);
        const QString output = outputsOf(line).value(0);
        const qint64 bytes = QFileInfo(output).size();
        const qint64 target = kb * 1024;
        const int quality = line.value(QStringLiteral("quality")).toInt();
        QCOMPARE(line.value(QStringLiteral("output_bytes")).toInteger(), bytes);
        QCOMPARE(line.value(QStringLiteral("engine")).toString(), engine);
        QVERIFY2(bytes <= target, qPrintable(QStringLiteral("%1 > %2").arg(bytes).arg(target)));
        QVERIFY(quality >= 40 && quality <= 75);
        // Meeting the limit is easy with a needlessly poor picture. So the file has to use at
        // least nine tenths of the target, unless the quality is already at its ceiling and there
        // is nothing left to raise.
        QVERIFY2(bytes >= 0.9 * target || quality == 75,
                 qPrintable(QStringLiteral("%1 of %2 at %3").arg(bytes).arg(target).arg(quality)));
        // Ties the result to the row: the ceiling is reached exactly when the limit lies above the
        // plain size. In the other rows the quality has to have come down.
        QCOMPARE(quality == 75, share > 1);
        QVERIFY(!line.contains(QStringLiteral("scaled_to")));
        // The picture is whole and still the photo.
        QString pixels;
        // Drops the format in front, as the size is what matters here: the limit was met by
        // quality alone and not by scaling.
        QCOMPARE(describePicture(output, dir.path(), &pixels).section(QLatin1Char(' '), 1),
                 QStringLiteral("600x400"));
        QVERIFY(psnr(pixels, photo) > 20);
        if (metadata) {
            QProcess exiftool;
            exiftool.start(
                QStringLiteral("exiftool"),
                {QStringLiteral("-s3"), QStringLiteral("-EXIF:ImageDescription"), output});
            QVERIFY(exiftool.waitForFinished(60000));
            // The long text has to come back whole, which shows that the limit was not met by
            // dropping metadata.
            QCOMPARE(QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed(), description);
        }
        QVERIFY2(run.errLines().constLast().contains(QStringLiteral(" encodes and ")),
                 run.err.constData());
    }

    // A limit no quality meets makes the picture smaller and says so; one no picture meets fails
    // the file with the reason and leaves nothing behind.
    void tooSmallLimits_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("tiny");     // a limit no picture allowed meets
        QTest::addColumn<QString>("tinyText"); // as the reason says it
        const auto row = [](const char *Format, const char *Engine, const char *Tiny,
                            const char *Text) {
            // addRow builds the name from format and engine, so each pair may appear once.
            QTest::addRow("%s, %s", Format, Engine)
                << QString::fromLatin1(Format) << QString::fromLatin1(Engine)
                << QString::fromLatin1(Tiny) << QString::fromLatin1(Text);
        };
        row("JPG", "tools", "1K", "1 KB");
        row("JPG", "fast", "1k", "1 KB");
        // WEBP and AVIF pack even a grainy thumbnail into about a kilobyte.
        row("WEBP", "tools", "200", "200 bytes");
        row("AVIF", "fast", "200", "200 bytes");
    }
    void tooSmallLimits()
    {
        QFETCH(QString, format);
        QFETCH(QString, engine);
        QFETCH(QString, tiny);
        QFETCH(QString, tinyText);
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(makePhoto(photo));
        const QString out = dir.filePath(QStringLiteral("out"));
        const QStringList common{QStringLiteral("--json"),
                                 QStringLiteral("--engine"),
                                 engine,
                                 QStringLiteral("-f"),
                                 format,
                                 QStringLiteral("-o"),
                                 out};
        // Measures the smallest file that quality alone can give, 40 being the lowest allowed.
        // Half of that is then out of reach without making the picture smaller.
        const CliRunResult lowest =
            runCli(common + QStringList{QStringLiteral("-q"), QStringLiteral("40"), photo});
        QCOMPARE(lowest.exitCode, 0);
        const QString lowestOutput = outputsOf(lowest.json().value(0)).value(0);
        const qint64 kb = QFileInfo(lowestOutput).size() / 2 / 1024;
        QVERIFY(QFile::remove(lowestOutput));

        // The limit is given as a bare number here, which is read as bytes; the other tests use a
        // unit.
        const CliRunResult run = runCli(
            common + QStringList{QStringLiteral("--max-size"), QString::number(kb * 1024), photo});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject line = run.json().value(0);
        const QString output = outputsOf(line).value(0);
        QVERIFY(QFileInfo(output).size() <= kb * 1024);
        // The smaller picture's quality is raised toward the limit again; AVIF's quantizer moves
        // in steps too coarse on so small a photo to promise the band.
        const int quality = line.value(QStringLiteral("quality")).toInt();
        QVERIFY2(quality >= 40 && quality <= 75, qPrintable(QString::number(quality)));
        if (format != QLatin1String("AVIF") && quality < 75)
            QVERIFY2(QFileInfo(output).size() >= 0.9 * kb * 1024,
                     qPrintable(QStringLiteral("%1 bytes at %2 under a limit of %3 KiB")
                                    .arg(QFileInfo(output).size())
                                    .arg(quality)
                                    .arg(kb)));
        const QString scaled = line.value(QStringLiteral("scaled_to")).toString();
        const QStringList sides = scaled.split(QLatin1Char('x'));
        QCOMPARE(sides.size(), 2);
        // The width has to shrink from 600 but not below 128, so there is a size under which the
        // program would rather fail than go on scaling.
        QVERIFY2(sides.at(0).toInt() < 600 && sides.at(0).toInt() >= 128, qPrintable(scaled));
        // The field for scripts uses a plain x between the sides, and the note for people uses the
        // multiplication sign.
        QCOMPARE(line.value(QStringLiteral("note")).toString(),
                 QStringLiteral("scaled to %1\u00d7%2 to fit").arg(sides.at(0), sides.at(1)));
        QString pixels;
        // The size told in the line is compared with the picture itself, so the report cannot
        // drift from what was written.
        QCOMPARE(describePicture(output, dir.path(), &pixels).section(QLatin1Char(' '), 1), scaled);
        // Clears the folder before the attempt that must fail, so that the empty listing at the
        // end speaks of that attempt alone.
        QVERIFY(QFile::remove(output));

        const CliRunResult refused =
            runCli(common + QStringList{QStringLiteral("--max-size"), tiny, photo});
        QCOMPARE(refused.exitCode, 1);
        const QJsonObject failed = refused.json().value(0);
        QCOMPARE(failed.value(QStringLiteral("status")).toString(), QStringLiteral("fail"));
        const QString reason = failed.value(QStringLiteral("reason")).toString();
        // The smallest size reached depends on the encoder, so only its form is checked, while the
        // limit has to be repeated in the words of the row.
        QVERIFY2(QRegularExpression(QStringLiteral("^cannot fit %1: the smallest output is "
                                                   "[0-9.]+ (KB|bytes)")
                                        .arg(tinyText))
                     .match(reason)
                     .hasMatch(),
                 qPrintable(reason));
        QVERIFY(refused.err.contains(("cannot fit " + tinyText).toUtf8()));
        QCOMPARE(tree(out), QStringList());
        QVERIFY(!QFileInfo::exists(cliCacheFolder()) || tree(cliCacheFolder()).isEmpty());
    }

    // An animation fitted to a size keeps every frame at its size; the fast engine hands it to
    // the tools, which treat every frame alike.
    void animationToFit_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << QStringLiteral("tools");
        QTest::newRow("fast") << QStringLiteral("fast");
    }
    void animationToFit()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString gif = dir.filePath(QStringLiteral("moving.gif"));
        // Three frames of a grainy scene moving sideways, large enough to be sampled.
        const QString magick = binFolder() + QStringLiteral("vendor/magick");
        // Each bracket copies the last frame and rolls it 40 pixels to the right, so the three
        // frames are shifted by 0, 40 and 80. The roll wraps around, so all of them keep the full
        // 640x480.
        QVERIFY(
            RunAndCapture(magick, {"-size",      "640x480", "-seed",  "3",        "plasma:red-blue",
                                   "-attenuate", "0.3",     "+noise", "Gaussian", "(",
                                   "+clone",     "-roll",   "+40+0",  ")",        "(",
                                   "+clone",     "-roll",   "+40+0",  ")",        "-set",
                                   "delay",      "20",      gif})
                .isEmpty());
        const QString out = dir.filePath(QStringLiteral("out"));
        const QStringList common{
            QStringLiteral("--json"), QStringLiteral("--engine"), engine, QStringLiteral("-f"),
            QStringLiteral("WEBP"),   QStringLiteral("-o"),       out};
        const CliRunResult plain = runCli(common + QStringList{gif});
        QCOMPARE(plain.exitCode, 0);
        const QString plainOutput = outputsOf(plain.json().value(0)).value(0);
        // Six tenths of the plain size in whole kilobytes. Multiplying before dividing keeps the
        // integer arithmetic from losing the fraction.
        const qint64 kb = QFileInfo(plainOutput).size() * 6 / 10 / 1024;
        QVERIFY(QFile::remove(plainOutput));

        const CliRunResult run = runCli(
            common + QStringList{QStringLiteral("--max-size"), QStringLiteral("%1K").arg(kb), gif});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject line = run.json().value(0);
        const QString output = outputsOf(line).value(0);
        const qint64 bytes = QFileInfo(output).size();
        QVERIFY2(bytes <= kb * 1024 && bytes >= 0.9 * kb * 1024,
                 qPrintable(QStringLiteral("%1 bytes for %2 KiB").arg(bytes).arg(kb)));
        QVERIFY(!line.contains(QStringLiteral("scaled_to")));
        // The format ends in a newline and is printed once per frame, so the number of lines is
        // the number of frames. Here no [0] is given, as every frame has to be looked at.
        const QStringList frames =
            RunAndCapture(magick, {output, QStringLiteral("-format"), QStringLiteral("%wx%h\n"),
                                   QStringLiteral("info:")})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(frames, QStringList(3, QStringLiteral("640x480")));
        QVERIFY(psnr(output, gif) > 20);
    }

    // A path given that names nothing fails, so a script learns of a typo or a missing mount
    // from the exit code; the files that are there still convert.
    void missingPathFails_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << "tools";
        QTest::newRow("fast") << "fast";
    }
    void missingPathFails()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.png"));
        QVERIFY(makePicture(good));
        const QString gone = dir.filePath(QStringLiteral("gone.png"));
        const QString dangling = dir.filePath(QStringLiteral("dangling.png"));
        // A link whose target does not exist. It has an entry in the folder but names no file, and
        // is expected to be reported like a path that is simply not there.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere.png")), dangling));
        const QString out = dir.filePath(QStringLiteral("out"));
        const CliRunResult run = runCli({QStringLiteral("--json"), QStringLiteral("--engine"),
                                         engine, QStringLiteral("-f"), QStringLiteral("PNG"),
                                         QStringLiteral("-o"), out, gone, good, dangling});
        QCOMPARE(run.exitCode, 1);
        const QList<QJsonObject> lines = run.json();
        QCOMPARE(lines.size(), 3);
        for (const QString &missing : {gone, dangling}) {
            QCOMPARE(lineFor(lines, missing).value(QStringLiteral("status")).toString(),
                     QStringLiteral("fail"));
            QCOMPARE(lineFor(lines, missing).value(QStringLiteral("reason")).toString(),
                     QStringLiteral("no such file"));
        }
        QCOMPARE(lineFor(lines, good).value(QStringLiteral("status")).toString(),
                 QStringLiteral("success"));
        QCOMPARE(exifSize(out + QStringLiteral("/good.png")), QStringLiteral("16x12"));
        QVERIFY2(run.err.contains("1 converted, 2 failed, 0 skipped"), run.err.constData());
    }

    // A file this user may not read, and a folder below a given one that it may not list, fail
    // with the system's reason and count; they are not skipped, nor silently left out. Root may
    // read anything, so as root the command line runs as nobody.
    void unreadablePathsFail()
    {
        QTemporaryDir dir;
        // QTemporaryDir makes its folder for the owner alone. Others need to read and enter it, or
        // the run as another user would fail at the top and never reach the two closed paths.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
        const QString src = dir.filePath(QStringLiteral("src"));
        QVERIFY(QDir().mkpath(src + QStringLiteral("/closed")));
        const QString good = src + QStringLiteral("/good.png");
        const QString secret = src + QStringLiteral("/secret.png");
        QVERIFY(makePicture(good));
        QVERIFY(makePicture(secret));
        QVERIFY(makePicture(src + QStringLiteral("/closed/inside.png")));
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                          QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(src, open));
        QVERIFY(QFile::setPermissions(good, QFile::ReadOwner | QFile::ReadOther));
        // No rights for others on this file, and none on the folder below it, whose picture must
        // not be reported by name since the folder cannot be listed.
        QVERIFY(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(src + QStringLiteral("/closed"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(src + QStringLiteral("/closed"), open);
            QFile::setPermissions(secret, open);
        });
        // The output and cache folders the run may write to, whoever it runs as.
        const QString out = dir.filePath(QStringLiteral("out"));
        const QString cache = dir.filePath(QStringLiteral("cache"));
        for (const QString &folder : {out, cache})
            QVERIFY(QDir().mkpath(folder));
        QProcessEnvironment env = cliEnvironment();
        // The usual cache folder belongs to the user running the tests, so the run gets one of its
        // own that can be handed over together with the output folder.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        QString program = cliPath();
        QStringList args{QStringLiteral("--json"),
                         QStringLiteral("-f"),
                         QStringLiteral("PNG"),
                         QStringLiteral("-o"),
                         out,
                         src,
                         secret};
        if (::geteuid() == 0) {
            // Outputs and intermediates have to be writable for the user the run is switched to;
            // the sources stay with their owner.
            for (const QString &folder : {out, cache})
                QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
            // The program's path becomes an argument of setpriv, so this has to come before
            // program is overwritten just below. The supplementary groups are cleared too, as one
            // of them might still give access.
            args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), program} +
                   args;
            program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (program.isEmpty())
                QSKIP("running as another user needs setpriv");
        }
        const CliRunResult run = runCli(args, {}, program, env);
        QCOMPARE(run.exitCode, 1);
        const QList<QJsonObject> lines = run.json();
        // The system's own words for "permission denied", taken the same way the reason is made
        // and not spelled out, so that another language does not break the test.
        const QString denied = QString::fromLocal8Bit(::strerror(EACCES));
        // A folder that cannot be listed is reported as an input of its own, with a closing slash
        // that tells it from a file.
        const QJsonObject closed = lineFor(lines, src + QStringLiteral("/closed/"));
        QCOMPARE(closed.value(QStringLiteral("status")).toString(), QStringLiteral("fail"));
        QCOMPARE(closed.value(QStringLiteral("reason")).toString(),
                 QStringLiteral("cannot list the folder: ") + denied);
        // Found by the walk and named on its own: one place in the list, failed once.
        QCOMPARE(inputsOf(lines).count(secret), 1);
        QCOMPARE(lineFor(lines, secret).value(QStringLiteral("reason")).toString(),
                 QStringLiteral("cannot read: ") + denied);
        QCOMPARE(lineFor(lines, good).value(QStringLiteral("status")).toString(),
                 QStringLiteral("success"));
        // The closed folder, the unreadable file and the good one. The picture inside the closed
        // folder cannot be known, so it adds no line.
        QCOMPARE(lines.size(), 3);
    }

    // A list written on Windows ends its lines in CR LF: the CR is not part of the name.
    void windowsListLines_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << "tools";
        QTest::newRow("fast") << "fast";
    }
    void windowsListLines()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.png"));
        const QString b = dir.filePath(QStringLiteral("b c.png"));
        QVERIFY(makePicture(a));
        QVERIFY(makePicture(b, QStringLiteral("20x10")));
        const QString list = dir.filePath(QStringLiteral("list.txt"));
        // With the CR left on, the first name would be "a.png" plus a carriage return, which names
        // no file. The second name also holds a space, which must not split it.
        QVERIFY(writeFile(list, QFile::encodeName(a) + "\r\n" + QFile::encodeName(b) + "\r\n"));
        const QString out = dir.filePath(QStringLiteral("out"));
        const CliRunResult run =
            runCli({QStringLiteral("--json"), QStringLiteral("--engine"), engine,
                    QStringLiteral("-f"), QStringLiteral("PNG"), QStringLiteral("-o"), out,
                    QStringLiteral("--files-from"), list});
        QCOMPARE(run.exitCode, 0);
        QStringList inputs = inputsOf(run.json());
        inputs.sort(); // lines come as files finish
        QCOMPARE(inputs, (QStringList{a, b}));
        // The two pictures differ in size, so a mix-up between the names would be noticed.
        QCOMPARE(exifSize(out + QStringLiteral("/a.png")), QStringLiteral("16x12"));
        QCOMPARE(exifSize(out + QStringLiteral("/b c.png")), QStringLiteral("20x10"));
    }

    // A picture 4,500 bytes deep in a given folder is walked to, listed and counted: it fails
    // with "path too long", as no tool can be handed its path, and the exit code says so.
    void deepFolderWalkedWhole_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << "tools";
        QTest::newRow("fast") << "fast";
    }
    void deepFolderWalkedWhole()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        // QTemporaryDir cannot be relied on to delete a tree whose paths are longer than the
        // system accepts. The guard is declared after dir, so it runs first and leaves a folder
        // that can be removed in the ordinary way.
        const auto cleanup = qScopeGuard([&dir] { removeDeepContents(dir.path()); });
        const QString src = dir.filePath(QStringLiteral("src"));
        QVERIFY(QDir().mkpath(src));
        const QString shallow = src + QStringLiteral("/shallow.png");
        QVERIFY(makePicture(shallow));
        // Returns the full path of the file, or an empty text if it could not be made. The
        // contents are those of the good picture, so only the length of the path can make it fail.
        const QString deep = makeDeepFile(src, 4500, "deep.png", readFile(shallow));
        QVERIFY(!deep.isEmpty());
        QVERIFY(QFile::encodeName(deep).size() >= 4500);

        // The window lists it too, so its row fails with the reason instead of missing.
        const QList<TFileInfo> window = windowList({src});
        QCOMPARE(window.size(), 2);
        // The order of a walk is not fixed here, so the deep file may be in either row.
        QVERIFY(window.at(0).FileName == deep || window.at(1).FileName == deep);

        const QString out = dir.filePath(QStringLiteral("out"));
        const CliRunResult run =
            runCli({QStringLiteral("--json"), QStringLiteral("--engine"), engine,
                    QStringLiteral("-f"), QStringLiteral("JPG"), QStringLiteral("-o"), out, src});
        QCOMPARE(run.exitCode, 1);
        const QList<QJsonObject> lines = run.json();
        QCOMPARE(lines.size(), 2);
        const QJsonObject deepLine = lineFor(lines, deep);
        QCOMPARE(deepLine.value(QStringLiteral("status")).toString(), QStringLiteral("fail"));
        // The length is counted in encoded bytes, not in characters. 4095 is what is left of
        // Linux's limit of 4096 once the closing zero byte is taken off.
        QCOMPARE(deepLine.value(QStringLiteral("reason")).toString(),
                 QStringLiteral("path too long: %1 bytes (the system opens paths of up to 4095)")
                     .arg(QFile::encodeName(deep).size()));
        QCOMPARE(lineFor(lines, shallow).value(QStringLiteral("status")).toString(),
                 QStringLiteral("success"));
        QCOMPARE(tree(out), QStringList{QStringLiteral("shallow.jpg")});
        QVERIFY2(run.err.contains("1 converted, 1 failed, 0 skipped"), run.err.constData());
    }

    // More jobs than make sense run as the cap allows, with a note that says so; --quiet
    // leaves the note out.
    void jobsCapped_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("told") << false;
        QTest::newRow("quiet") << true;
    }
    void jobsCapped()
    {
        QFETCH(bool, quiet);
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.png"));
        QVERIFY(makePicture(a));
        QStringList args{QStringLiteral("-j"),
                         QStringLiteral("100000"),
                         QStringLiteral("-f"),
                         QStringLiteral("PNG"),
                         QStringLiteral("-o"),
                         dir.filePath(QStringLiteral("out")),
                         a};
        if (quiet)
            args.prepend(QStringLiteral("--quiet"));
        const CliRunResult run = runCli(args);
        QCOMPARE(run.exitCode, 0);
        // The numbers come from the engine, since the cap depends on the cores of the machine the
        // test runs on.
        const QString note =
            QStringLiteral("pictrail-cli: 100000 files at once asked, %1 run: at most %2 per core")
                .arg(BatchEngine::MaxJobs())
                .arg(BatchEngine::JobsPerCore);
        // Counted, not just looked for, so a note printed once per file or per job would fail as
        // well.
        QCOMPARE(run.errLines().filter(note).size(), quiet ? 0 : 1);
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("out/a.png"))));
    }

    // Out of disk, or into a read-only folder, the reason names the cause and the folder before
    // what the tool or the write said; nothing is left in the folder.
    void writeTroubleNamed_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("options"); // of the tmpfs the outputs go to
        QTest::addColumn<QString>("cause");
        for (const char *engine : {"tools", "fast"}) {
            // A tmpfs of 64 KB is full almost at once, and one mounted read-only refuses the first
            // write, so both troubles come without touching the real disk.
            QTest::addRow("%s, full disk", engine) << engine << "size=64k"
                                                   << "disk full in ";
            QTest::addRow("%s, read-only", engine) << engine << "ro"
                                                   << "read-only folder ";
        }
    }
    void writeTroubleNamed()
    {
        QFETCH(QString, engine);
        QFETCH(QString, options);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
        // The photo is written before the mount and outside it, so the small disk holds outputs
        // only.
        QVERIFY(makePhoto(photo));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const TestMount mount(out, options);
        if (!mount.isMounted())
            QSKIP("mounting a small tmpfs needs root");
        // A noisy photo of 600 x 400 makes a PNG of several times the disk's 64 KB.
        const CliRunResult run =
            runCli({QStringLiteral("--json"), QStringLiteral("--engine"), engine,
                    QStringLiteral("-f"), QStringLiteral("PNG"), QStringLiteral("-o"), out, photo});
        QCOMPARE(run.exitCode, 1);
        const QString reason =
            lineFor(run.json(), photo).value(QStringLiteral("reason")).toString();
        // The cause and the folder have to come first. What the tool or the write said may follow,
        // and it differs between the engines.
        QVERIFY2(reason.startsWith(cause + out + QStringLiteral("/")), qPrintable(reason));
        // Read while the mount is still in place, so it lists the small disk itself and not the
        // empty folder beneath it.
        QCOMPARE(entries(out), QStringList());
    }

    // A picture exactly at the limits (16000 x 8000, 128 megapixels) converts: the limits the
    // header is checked against are the ones ImageMagick runs with.
    void pictureAtTheLimitConverts_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << "tools";
        QTest::newRow("fast") << "fast";
    }
    void pictureAtTheLimitConverts()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.png"));
        // 16000 times 8000 is 128,000,000 pixels, exactly the limit. One bit a pixel keeps the
        // file small on disk while the picture a tool has to hold is of full size.
        QVERIFY(writeFile(big, flatPng(16000, 8000)));
        // Checks the hand-built header first, so a mistake in flatPng is not taken for a failure
        // of the converter.
        QCOMPARE(exifSize(big), QStringLiteral("16000x8000"));
        const QString out = dir.filePath(QStringLiteral("out"));
        const CliRunResult run =
            runCli({QStringLiteral("--json"), QStringLiteral("--engine"), engine,
                    QStringLiteral("-f"), QStringLiteral("PNG"), QStringLiteral("-o"), out, big});
        QVERIFY2(run.exitCode == 0, run.out.constData());
        QCOMPARE(exifSize(out + QStringLiteral("/big.png")), QStringLiteral("16000x8000"));
        QVERIFY(tree(cliCacheFolder()).isEmpty());
    }

    // --metadata no-location keeps the date taken and drops GPS; --keep-dates gives the output
    // its source's time; the policy's name is checked.
    void metadataAndDates_data()
    {
        QTest::addColumn<QString>("format");
        for (const char *format : {"JPG", "PNG", "WEBP", "TIFF", "AVIF"})
            QTest::newRow(format) << QString::fromLatin1(format);
    }
    void metadataAndDates()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(makePicture(photo, QStringLiteral("64x48")));
        QProcess exiftool;
        exiftool.start(QStringLiteral("exiftool"),
                       {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                        QStringLiteral("-DateTimeOriginal=2024:05:17 10:11:12"),
                        QStringLiteral("-GPSLatitude=48.85"), QStringLiteral("-GPSLatitudeRef=N"),
                        photo});
        QVERIFY(exiftool.waitForFinished(60000) && exiftool.exitCode() == 0);
        // 03:04:05 UTC on that day. Being well in the past, it cannot be mistaken for the time of
        // the run, and whole seconds compare exactly after being read back.
        const QDateTime then = QDateTime::fromSecsSinceEpoch(1577934245); // 2020-01-02
        {
            // The time is set after exiftool has rewritten the photo, which would otherwise give
            // it a new one. The block closes the file before the program reads it.
            QFile file(photo);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(then, QFileDevice::FileModificationTime));
        }
        const QString out = dir.filePath(QStringLiteral("out"));
        const CliRunResult run =
            runCli({QStringLiteral("--quiet"), QStringLiteral("--metadata"),
                    QStringLiteral("no-location"), QStringLiteral("--keep-dates"),
                    QStringLiteral("-f"), format, QStringLiteral("-o"), out, photo});
        QCOMPARE(run.exitCode, 0);
        const QString output =
            out + QStringLiteral("/photo.") +
            (format == QLatin1String("TIFF") ? QStringLiteral("tiff") : format.toLower());
        QCOMPARE(QFileInfo(output).lastModified(), then);
        // -s3 prints bare values, one to a line, and nothing for a tag that is absent. The date
        // alone in the answer therefore shows both that it was kept and that the latitude is gone.
        exiftool.start(QStringLiteral("exiftool"),
                       {QStringLiteral("-s3"), QStringLiteral("-DateTimeOriginal"),
                        QStringLiteral("-GPSLatitude"), output});
        QVERIFY(exiftool.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed(),
                 QStringLiteral("2024:05:17 10:11:12"));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates for it has to be included after the class, as the next line does.
PICTRAIL_TEST_MAIN_CORE(TestCli)
#include "tst_cli.moc"
