// JPEG XL through libjxl's tools: quality to distance, cjxl's argument lists, and what the
// encoder and decoder here make of them.
#include "TestEnv.h"
#include "TestFiles.h"

#include "convert/engine/BatchEngine.h"
#include "convert/fast/FastConverter.h"
#include "convert/system/Runner.h"
#include "convert/system/SpecialFolders.h"
#include "convert/tools/JxlArguments.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// The folder and the name are joined without a separator, so DefaultToolFolder() has to end in
// one.
QString tool(const char *Name)
{
    return DefaultToolFolder() + QLatin1String(Name);
}

// Runs a tool; true when it ended cleanly by itself.
bool run(const char *Name, const QStringList &Args)
{
    const ToolRun result = RunTool(tool(Name), Args);
    // The three conditions tell apart a tool that could not be launched, one that crashed and one
    // that reported an error. All of them end up as false, so the warning carries the arguments
    // and both output streams; without it the log would show no more than a failed QVERIFY.
    if (!result.Started || result.Crashed || result.ExitCode != 0) {
        qWarning().noquote() << Name << Args << result.Output << result.ErrorText;
        return false;
    }
    return true;
}

// A smooth synthetic photo of Width x Height as a JPEG of quality Quality.
bool makePhoto(const QString &Path, int Width, int Height, int Quality, int Seed)
{
    // ImageMagick applies settings to what comes after them, so -seed and -size have to stand
    // before plasma:fractal, which takes its dimensions and its random pattern from them. The
    // "JPG:" prefix fixes the output format independently of the file's extension.
    return run("magick",
               {QStringLiteral("-seed"), QString::number(Seed), QStringLiteral("-size"),
                QStringLiteral("%1x%2").arg(Width).arg(Height), QStringLiteral("plasma:fractal"),
                QStringLiteral("-blur"), QStringLiteral("0x1.5"), QStringLiteral("-quality"),
                QString::number(Quality), QStringLiteral("JPG:") + Path});
}

// Peak signal-to-noise ratio in decibels between two images; higher means closer. Identical pixels
// give "inf", which is turned into INFINITY by hand. Output that is no number becomes NAN, and
// since every comparison with NAN is false, a check such as db > 35 then fails instead of passing
// by accident.
double psnr(const QString &A, const QString &B)
{
    const QString value =
        RunAndCapture(tool("magick"), {A, B, QStringLiteral("-metric"), QStringLiteral("PSNR"),
                                       QStringLiteral("-compare"), QStringLiteral("-format"),
                                       QStringLiteral("%[distortion]"), QStringLiteral("info:")})
            .trimmed();
    if (value == QLatin1String("inf"))
        return INFINITY;
    bool ok = false;
    const double db = value.toDouble(&ok);
    return ok ? db : NAN;
}

// "FORMAT WIDTH HEIGHT" as ImageMagick reads the file (a JPEG XL file through djxl first).
QString describe(const QString &Path)
{
    return RunAndCapture(tool("magick"), {Path, QStringLiteral("-format"),
                                          QStringLiteral("%m %w %h"), QStringLiteral("info:")});
}

// One file of type Type through the batch engine on Engine into the folder Out.
BatchResult convert(const QString &Engine, const QString &Path, const QString &Type,
                    const QString &Format, int Quality, const QString &Out)
{
    // Both spies are connected before start(), so no signal of the run can be missed. The result
    // is the second argument of the single jobFinished signal. A run that does not start, does not
    // finish within 120 seconds or reports another number of jobs gives a default BatchResult. Out
    // is handed over as it is, and the callers pass it with a trailing '/'.
    SharedConversionSettings settings;
    settings.update([&](ConversionSettings &s) {
        s.SaveFormat = Format;
        s.Quality = Quality;
        s.SavePath = Out;
        s.Engine = Engine;
    });
    BatchEngine engine(settings);
    QSignalSpy jobs(&engine, &BatchEngine::jobFinished);
    QSignalSpy finished(&engine, &BatchEngine::finished);
    const TFileInfo file{Path, QFileInfo(Path).fileName(), Type};
    if (!engine.start({file}) || !finished.wait(120000) || jobs.size() != 1)
        return {};
    return jobs.first().at(1).value<BatchResult>();
}

} // namespace

// Qt Test calls each private slot as a test; a slot named like a test with _data added fills the
// table whose rows that test then runs through, one call per row. The tests go from the pure rules
// (distance, arguments) over direct cjxl and djxl runs to whole conversions through BatchEngine.
class TestJxl : public QObject
{
    Q_OBJECT

private slots:
    void distance_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<double>("distance");
        QTest::newRow("100 lossless") << 100 << 0.0;
        QTest::newRow("over 100") << 120 << 0.0;
        QTest::newRow("99") << 99 << 0.19;
        QTest::newRow("90 visually lossless") << 90 << 1.0;
        QTest::newRow("75") << 75 << 2.35;
        QTest::newRow("30") << 30 << 6.4;
        // Below 30 a quadratic takes over. At 29 it gives about 6.51, just above the 6.4 of
        // quality 30, so there is no jump where the two formulas meet; at 10 it gives about 15.27
        // and at 0 its constant 25.
        QTest::newRow("29, the curve") << 29 << 53.0 / 3000 * 29 * 29 - 23.0 / 20 * 29 + 25;
        QTest::newRow("10") << 10 << 53.0 / 30 - 11.5 + 25;
        QTest::newRow("0") << 0 << 25.0;
        // Qualities outside 0 to 100 are clamped: -5 counts as 0 here, as 120 counts as 100 above.
        QTest::newRow("below 0") << -5 << 25.0;
    }
    void distance()
    {
        QFETCH(int, quality);
        QFETCH(double, distance);
        QVERIFY2(std::abs(JxlDistance(quality) - distance) < 1e-9,
                 qPrintable(QString::number(JxlDistance(quality))));
    }

    void recompresses_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("resized");
        QTest::addColumn<bool>("recompresses");
        // The original JPEG data can be kept only if nothing has to change: the source is a JPEG
        // under either type name, the quality is exactly 100 and the image is not resized. Each of
        // the last three rows breaks one of these conditions.
        QTest::newRow("JPG at 100") << "JPG" << 100 << false << true;
        QTest::newRow("JPEG at 100") << "JPEG" << 100 << false << true;
        QTest::newRow("JPG at 99") << "JPG" << 99 << false << false;
        QTest::newRow("JPG resized") << "JPG" << 100 << true << false;
        QTest::newRow("PNG at 100") << "PNG" << 100 << false << false;
    }
    void recompresses()
    {
        QFETCH(QString, type);
        QFETCH(int, quality);
        QFETCH(bool, resized);
        QFETCH(bool, recompresses);
        QCOMPARE(RecompressesJpeg(type, quality, resized), recompresses);
    }

    void arguments_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("jpeg");
        QTest::addColumn<QStringList>("arguments");
        // A recompressed JPEG gets no -d at all. A JPEG below 100 needs --lossless_jpeg=0, because
        // cjxl otherwise repacks JPEG input without loss. For other sources the switch is left out
        // and the distance alone decides, with 0 for lossless.
        QTest::newRow("JPEG recompressed")
            << 100 << true << QStringList{"/in.jpg", "/out.jxl", "--lossless_jpeg=1"};
        QTest::newRow("JPEG decoded")
            << 90 << true << QStringList{"/in.jpg", "/out.jxl", "-d", "1", "--lossless_jpeg=0"};
        QTest::newRow("pixels lossless")
            << 100 << false << QStringList{"/in.jpg", "/out.jxl", "-d", "0"};
        QTest::newRow("pixels at 75")
            << 75 << false << QStringList{"/in.jpg", "/out.jxl", "-d", "2.35"};
    }
    void arguments()
    {
        QFETCH(int, quality);
        QFETCH(bool, jpeg);
        QFETCH(QStringList, arguments);
        QCOMPARE(JxlArguments(quality, jpeg, QStringLiteral("/in.jpg"), QStringLiteral("/out.jxl")),
                 arguments);
    }

    // A JPEG at quality 100 comes back from djxl byte for byte, from a smaller file. The ratios
    // go to the log for the record.
    void jpegRoundTrip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("sourceQuality");
        QTest::newRow("640x480 q92") << 640 << 480 << 92;
        QTest::newRow("800x600 q85") << 800 << 600 << 85;
        QTest::newRow("1024x768 q75") << 1024 << 768 << 75;
    }
    void jpegRoundTrip()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, sourceQuality);
        QTemporaryDir dir;
        const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
        // The width doubles as the seed, so each row gets its own picture, and the same one on
        // every run.
        QVERIFY(makePhoto(jpeg, width, height, sourceQuality, width));
        QVERIFY(RecompressesJpeg(QStringLiteral("JPG"), 100, false));
        const QString jxl = dir.filePath(QStringLiteral("photo.jxl"));
        QVERIFY(run("cjxl", JxlArguments(100, true, jpeg, jxl)));
        const QString back = dir.filePath(QStringLiteral("back.jpg"));
        QVERIFY(run("djxl", {jxl, back}));
        // Comparing bytes rather than pixels proves that the JPEG file itself was rebuilt, headers
        // included; a decode and a fresh encode could look alike and still fail here.
        QCOMPARE(readFile(back), readFile(jpeg));
        const qint64 source = QFileInfo(jpeg).size();
        const qint64 packed = QFileInfo(jxl).size();
        QVERIFY2(packed < source, qPrintable(QStringLiteral("%1 >= %2").arg(packed).arg(source)));
        qInfo("JPEG %lld bytes, JXL %lld bytes: %.1f %%", source, packed, 100.0 * packed / source);
    }

    // Pixels: quality 100 gives them back exactly, a lower quality smaller and close.
    void pixels()
    {
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("in.png"));
        // PNG24: writes 8-bit RGB without alpha, so both cjxl runs start from plain colour pixels.
        QVERIFY(run("magick", {QStringLiteral("-size"), QStringLiteral("160x120"),
                               QStringLiteral("gradient:orange-navy"), QStringLiteral("-swirl"),
                               QStringLiteral("90"), QStringLiteral("PNG24:") + png}));
        const QString lossless = dir.filePath(QStringLiteral("lossless.jxl"));
        const QString lossy = dir.filePath(QStringLiteral("lossy.jxl"));
        QVERIFY(run("cjxl", JxlArguments(100, false, png, lossless)));
        QVERIFY(run("cjxl", JxlArguments(80, false, png, lossy)));
        const QString losslessPng = dir.filePath(QStringLiteral("lossless.png"));
        const QString lossyPng = dir.filePath(QStringLiteral("lossy.png"));
        QVERIFY(run("djxl", {lossless, losslessPng}));
        QVERIFY(run("djxl", {lossy, lossyPng}));
        QCOMPARE(psnr(png, losslessPng), INFINITY);
        const double db = psnr(png, lossyPng);
        // The isfinite() part demands that something was really lost: an encoder that ignored the
        // quality and stayed lossless would give INFINITY, which passes the 35 dB limit alone.
        QVERIFY2(db > 35 && std::isfinite(db), qPrintable(QString::number(db)));
        QVERIFY(QFileInfo(lossy).size() < QFileInfo(lossless).size());
    }

    // The JXL target on either engine: a JPEG at quality 100 is recompressed by cjxl (the fast
    // engine leaves it to the tools), so djxl gives the JPEG back byte for byte.
    void jpegTargetRoundTrip_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << EngineTools;
        QTest::newRow("fast") << EngineFast;
    }
    void jpegTargetRoundTrip()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(makePhoto(jpeg, 320, 240, 88, 7));
        // The output goes into the source's own folder, which is no clash because photo.jxl and
        // photo.jpg differ. QTemporaryDir::path() has no trailing '/', so it is added here.
        const BatchResult result =
            convert(engine, jpeg, QStringLiteral("JPG"), QStringLiteral("JXL"), 100,
                    dir.path() + QLatin1Char('/'));
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        // The expected engine is EngineTools in both rows, not the one asked for: with EngineFast
        // set, the result must still name the tools as the engine that did the work.
        QCOMPARE(result.engine, EngineTools);
        QCOMPARE(result.outputs, QStringList{dir.filePath(QStringLiteral("photo.jxl"))});
        const QString back = dir.filePath(QStringLiteral("back.jpg"));
        QVERIFY(run("djxl", {result.outputs.first(), back}));
        QCOMPARE(readFile(back), readFile(jpeg));
        QVERIFY(QFileInfo(result.outputs.first()).size() < QFileInfo(jpeg).size());
    }

    // Pixels to JXL on each engine: lossless at 100, close and smaller below it; the size kept.
    void pixelTarget_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("quality");
        QTest::newRow("tools 100") << EngineTools << 100;
        QTest::newRow("tools 75") << EngineTools << 75;
        QTest::newRow("fast 100") << EngineFast << 100;
        QTest::newRow("fast 75") << EngineFast << 75;
    }
    void pixelTarget()
    {
        QFETCH(QString, engine);
        QFETCH(int, quality);
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("in.png"));
        QVERIFY(run("magick", {QStringLiteral("-size"), QStringLiteral("160x120"),
                               QStringLiteral("gradient:orange-navy"), QStringLiteral("-swirl"),
                               QStringLiteral("90"), QStringLiteral("PNG24:") + png}));
        // The '/' at the end stays in the string, which is what convert() passes on as the save
        // path.
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        const BatchResult result =
            convert(engine, png, QStringLiteral("PNG"), QStringLiteral("JXL"), quality, out);
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        // Unlike the JPEG case, a PNG stays with the engine that was asked for, so each encoder is
        // really the one tested.
        QCOMPARE(result.engine, engine);
        QCOMPARE(result.outputs.size(), 1);
        const QString back = dir.filePath(QStringLiteral("back.png"));
        QVERIFY(run("djxl", {result.outputs.first(), back}));
        QCOMPARE(describe(back), QStringLiteral("PNG 160 120"));
        const double db = psnr(png, back);
        // At 100 the pixels must match exactly. At 75 the limit is 30 dB, and isfinite() again
        // rules out a result that is lossless in spite of the lower quality.
        if (quality == 100)
            QCOMPARE(db, INFINITY);
        else
            QVERIFY2(db > 30 && std::isfinite(db), qPrintable(QString::number(db)));
    }

    // A JPEG XL source converts on each engine: djxl for the tools, libvips' loader on the fast
    // engine, the pixels kept.
    void jxlSource_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << EngineTools;
        QTest::newRow("fast") << EngineFast;
    }
    void jxlSource()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("in.png"));
        QVERIFY(run("magick",
                    {QStringLiteral("-size"), QStringLiteral("90x60"),
                     QStringLiteral("gradient:teal-yellow"), QStringLiteral("PNG24:") + png}));
        const QString jxl = dir.filePath(QStringLiteral("picture.jxl"));
        // The source is encoded without loss, so any difference found at the end comes from the
        // conversion under test and not from this step.
        QVERIFY(run("cjxl", JxlArguments(100, false, png, jxl)));
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        // The quality of 75 must leave no trace: PNG is lossless, and the last check asks for
        // INFINITY.
        const BatchResult result =
            convert(engine, jxl, QStringLiteral("JXL"), QStringLiteral("PNG"), 75, out);
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        QCOMPARE(result.engine, engine);
        QCOMPARE(result.outputs, QStringList{out + QStringLiteral("picture.png")});
        QCOMPARE(describe(result.outputs.first()), QStringLiteral("PNG 90 60"));
        QCOMPARE(psnr(png, result.outputs.first()), INFINITY);
    }
};

PICTRAIL_TEST_MAIN_CORE(TestJxl)
#include "tst_jxl.moc"
