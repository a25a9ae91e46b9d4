// What the resize modes, never-enlarge, the background, the turn, the mirror, the resolution and
// skip-larger make of real pictures through the whole engine. Every output is judged by a reader
// other than its writer: Qt's own decoders (turned upright by the EXIF orientation they find) for
// the size and the pixels, ImageMagick's identify for the resolution.

#include "EngineRun.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "TestPdf.h"

#include "convert/engine/BatchEngine.h"
#include "convert/fast/FastConverter.h"
#include "convert/output/ConversionSettings.h"
#include "convert/output/Shape.h"
#include "convert/system/Runner.h"
#include "convert/tools/MagickArguments.h"
#include "list/Detect.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <utility>

namespace {

// Each engine's rows: one more engine is one more name here.
QStringList engines()
{
    return {EngineTools, EngineFast};
}

bool runs(const QString &Program, const QStringList &Args)
{
    QProcess process;
    process.start(Program, Args);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool magick(const QStringList &Args)
{
    return runs(QStringLiteral("convert"), Args);
}

// An EXIF segment of one entry, the orientation, put first after the JPEG's start, where a
// camera puts it.
bool setJpegOrientation(const QString &Path, quint16 Orientation)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray jpeg = file.readAll();
    file.close();
    if (!jpeg.startsWith(QByteArray("\xFF\xD8", 2)))
        return false;
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    const auto put16 = [&tiff](quint16 v) { tiff.append(char(v >> 8)).append(char(v & 0xff)); };
    const auto put32 = [&](quint32 v) {
        put16(quint16(v >> 16));
        put16(quint16(v & 0xffff));
    };
    put16(1);           // one entry
    put16(0x0112);      // orientation
    put16(3);           // SHORT
    put32(1);           // one value
    put16(Orientation); // the value, left-justified in its field
    put16(0);
    put32(0); // no next directory
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xff));
    segment += body;
    jpeg.insert(2, segment);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(jpeg) == jpeg.size();
}

// The picture as a viewer shows it: turned upright by its EXIF orientation.
QImage readUpright(const QString &Path)
{
    QImageReader reader(Path);
    reader.setAutoTransform(true);
    return reader.read();
}

bool near(QColor A, QColor B, int Tolerance = 24)
{
    return qAbs(A.red() - B.red()) <= Tolerance && qAbs(A.green() - B.green()) <= Tolerance &&
           qAbs(A.blue() - B.blue()) <= Tolerance;
}

QString colourText(QColor C)
{
    return QStringLiteral("%1,%2,%3,%4").arg(C.red()).arg(C.green()).arg(C.blue()).arg(C.alpha());
}

QString corpus(const QString &Name)
{
    return QStringLiteral(PICTRAIL_CORPUS "/") + Name;
}

} // namespace

class TestTransform : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_landscape; // upright 4000 x 3000, stored turned with orientation 6
    QString m_portrait;  // upright 3000 x 4000, stored turned with orientation 6
    QString m_small;     // 100 x 60 PNG, a red corner at the top left
    QString m_tiff;      // upright 400 x 300, stored 300 x 400 with orientation 6
    QString m_clear;     // 40 x 20 PNG, the left half transparent, the right half blue
    int m_run = 0;
    QString m_wrongEngine; // set by convert() when the other engine did the work

    // Bands across the long side as the picture stands upright: a tenth red at its start, a
    // tenth blue at its end, green between. A centre cut of a fill keeps only green.
    QString makePhoto(const QString &Name, bool Landscape)
    {
        const QString path = m_dir.filePath(Name);
        const QString band = Landscape ? QStringLiteral("400x3000") : QStringLiteral("3000x400");
        const QString middle =
            Landscape ? QStringLiteral("3200x3000") : QStringLiteral("3000x3200");
        const QString join = Landscape ? QStringLiteral("+append") : QStringLiteral("-append");
        // Stored turned back a quarter: orientation 6 turns it upright again.
        if (!magick({QStringLiteral("-size"), band, QStringLiteral("xc:#ff0000"),
                     QStringLiteral("-size"), middle, QStringLiteral("xc:#00ff00"),
                     QStringLiteral("-size"), band, QStringLiteral("xc:#0000ff"), join,
                     QStringLiteral("-rotate"), QStringLiteral("-90"), QStringLiteral("-quality"),
                     QStringLiteral("90"), path}) ||
            !setJpegOrientation(path, 6))
            return {};
        return path;
    }

    // A folder of its own for each conversion, so one's output never meets another's.
    BatchResult convert(const QString &Source, const QString &Engine,
                        const std::function<void(ConversionSettings &)> &Options)
    {
        const QString out = m_dir.filePath(QStringLiteral("out-%1/").arg(++m_run));
        QDir().mkpath(out);
        const BatchResult result =
            ConvertOneFile({Source, QFileInfo(Source).fileName(), DetectImageType(Source), {}},
                           [&](ConversionSettings &s) {
                               s.Engine = Engine;
                               s.SavePath = out;
                               Options(s);
                           });
        // A row of an engine is that engine's work, not the other's after a hand-over; a type
        // the fast engine never reads goes to the tools by design.
        const bool read = Engine != EngineFast || FastConverter::ReadsType(DetectImageType(Source));
        if (result.status == BatchResult::Done && read && result.engine != Engine)
            m_wrongEngine = QStringLiteral("%1 converted %2 for %3")
                                .arg(result.engine, QFileInfo(Source).fileName(), Engine);
        return result;
    }

private slots:
    void cleanup()
    {
        const QString wrong = std::exchange(m_wrongEngine, QString());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_landscape = makePhoto(QStringLiteral("landscape.jpg"), true);
        m_portrait = makePhoto(QStringLiteral("portrait.jpg"), false);
        QVERIFY(!m_landscape.isEmpty() && !m_portrait.isEmpty());
        // The fixtures stand as a viewer shows them.
        QCOMPARE(readUpright(m_landscape).size(), QSize(4000, 3000));
        QCOMPARE(readUpright(m_portrait).size(), QSize(3000, 4000));
        QCOMPARE(QImageReader(m_landscape).size(), QSize(3000, 4000));

        m_small = m_dir.filePath(QStringLiteral("small.png"));
        QVERIFY(
            magick({QStringLiteral("-size"), QStringLiteral("100x60"), QStringLiteral("xc:#808080"),
                    QStringLiteral("-fill"), QStringLiteral("#ff0000"), QStringLiteral("-draw"),
                    QStringLiteral("rectangle 0,0 19,9"), m_small}));
        m_tiff = m_dir.filePath(QStringLiteral("turned.tif"));
        QVERIFY(magick({QStringLiteral("-size"), QStringLiteral("300x400"),
                        QStringLiteral("xc:#808080"), QStringLiteral("-orient"),
                        QStringLiteral("RightTop"), m_tiff}));
        m_clear = m_dir.filePath(QStringLiteral("clear.png"));
        QVERIFY(
            magick({QStringLiteral("-size"), QStringLiteral("20x20"), QStringLiteral("xc:none"),
                    QStringLiteral("-size"), QStringLiteral("20x20"), QStringLiteral("xc:#0000ff"),
                    QStringLiteral("+append"), QStringLiteral("PNG32:") + m_clear}));
    }

    // The arguments ImageMagick gets for a shape: the plan's exact sizes when the source's size
    // is known beforehand, else its own geometry that means the same.
    void shapeArguments_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("value");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<bool>("noEnlarge");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QSize>("source"); // upright; empty: not known beforehand
        QTest::addColumn<QStringList>("expected");
        const QSize none;
        const QSize photo(4000, 3000);
        const QStringList cut{"-gravity", "center", "-crop", "800x800+0+0", "+repage", "+gravity"};
        QTest::newRow("fit, size known") << ResizeModes::Box << 0 << QSize(1200, 1200) << false << 0
                                         << photo << QStringList{"-resize", "1200x900!"};
        QTest::newRow("fit, size not known") << ResizeModes::Box << 0 << QSize(1200, 1200) << false
                                             << 0 << none << QStringList{"-resize", "1200x1200"};
        QTest::newRow("fit, never enlarged, size not known")
            << ResizeModes::Box << 0 << QSize(1200, 1200) << true << 0 << none
            << QStringList{"-resize", "1200x1200>"};
        QTest::newRow("fit, never enlarged, small") << ResizeModes::Box << 0 << QSize(1200, 1200)
                                                    << true << 0 << QSize(100, 60) << QStringList{};
        QTest::newRow("long edge, size not known")
            << ResizeModes::LongEdge << 1000 << none << false << 0 << none
            << QStringList{"-resize", "1000x1000"};
        QTest::newRow("percent, size not known") << ResizeModes::Percent << 25 << none << false << 0
                                                 << none << QStringList{"-resize", "25%"};
        QTest::newRow("percent past 100, never enlarged")
            << ResizeModes::Percent << 200 << none << true << 0 << none << QStringList{};
        QTest::newRow("fill, size known") << ResizeModes::Fill << 0 << QSize(800, 800) << false << 0
                                          << photo << QStringList{"-resize", "1067x800!"} + cut;
        QTest::newRow("fill, size not known")
            << ResizeModes::Fill << 0 << QSize(800, 800) << false << 0 << none
            << QStringList{"-resize", "800x800^"} + cut;
        QTest::newRow("width, size known") << ResizeModes::Width << 1200 << none << false << 0
                                           << photo << QStringList{"-resize", "1200x"};
        QTest::newRow("turned, then fit")
            << ResizeModes::Box << 0 << QSize(1200, 1200) << false << 90 << photo
            << QStringList{"-rotate", "90", "-resize", "900x1200!"};
    }

    void shapeArguments()
    {
        QFETCH(int, mode);
        QFETCH(int, value);
        QFETCH(QSize, box);
        QFETCH(bool, noEnlarge);
        QFETCH(int, rotate);
        QFETCH(QSize, source);
        QFETCH(QStringList, expected);
        ConversionSettings s;
        s.ResizeMode = mode;
        s.ResizeValue = value;
        s.ResizeBoxWidth = box.width();
        s.ResizeBoxHeight = box.height();
        s.NoEnlarge = noEnlarge;
        s.Rotate = rotate;
        QCOMPARE(ShapeOptions(s, PlanShape(s, source), 0), expected);
    }

    // A JPEG shrunk to a quarter or less is decoded at about twice the size planned.
    void jpegDecodeHint()
    {
        ConversionSettings s;
        s.ResizeMode = ResizeModes::LongEdge;
        s.ResizeValue = 1000;
        // Stored on its side: the hint is in the stored orientation.
        const ShapePlan plan = PlanShape(s, QSize(4000, 3000));
        QCOMPARE(JpegDecodeHint(QStringLiteral("JPG"), plan, QSize(3000, 4000)), QSize(1500, 2000));
        QCOMPARE(PreInputOptions(s, QStringLiteral("JPG"), plan, QSize(3000, 4000)),
                 (QStringList{"-define", "jpeg:size=1500x2000"}));
        QCOMPARE(JpegDecodeHint(QStringLiteral("PNG"), plan, QSize(3000, 4000)), QSize());
        s.ResizeValue = 3000;
        QCOMPARE(JpegDecodeHint(QStringLiteral("JPG"), PlanShape(s, QSize(4000, 3000)),
                                QSize(3000, 4000)),
                 QSize());
    }

    void sizes_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("value");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<bool>("noEnlarge");
        QTest::addColumn<QSize>("expected");
        const QSize none;
        for (const QString &engine : engines()) {
            const auto row = [&engine](const char *Name) -> QTestData & {
                return QTest::addRow("%s %s", qPrintable(engine), Name) << engine;
            };
            row("landscape fit") << "landscape" << ResizeModes::Box << 0 << QSize(1200, 1200)
                                 << false << QSize(1200, 900);
            row("portrait fit") << "portrait" << ResizeModes::Box << 0 << QSize(1200, 1200) << false
                                << QSize(900, 1200);
            row("landscape long edge") << "landscape" << ResizeModes::LongEdge << 1000 << none
                                       << false << QSize(1000, 750);
            row("portrait long edge")
                << "portrait" << ResizeModes::LongEdge << 1000 << none << false << QSize(750, 1000);
            row("landscape percent")
                << "landscape" << ResizeModes::Percent << 25 << none << false << QSize(1000, 750);
            row("portrait percent")
                << "portrait" << ResizeModes::Percent << 25 << none << false << QSize(750, 1000);
            row("landscape fill") << "landscape" << ResizeModes::Fill << 0 << QSize(800, 800)
                                  << false << QSize(800, 800);
            row("portrait fill") << "portrait" << ResizeModes::Fill << 0 << QSize(800, 800) << false
                                 << QSize(800, 800);
            row("small width, never enlarged")
                << "small" << ResizeModes::Width << 1200 << none << true << QSize(100, 60);
            row("small fit, never enlarged")
                << "small" << ResizeModes::Box << 0 << QSize(1200, 1200) << true << QSize(100, 60);
            row("small width, enlarged")
                << "small" << ResizeModes::Width << 1200 << none << false << QSize(1200, 720);
            row("turned TIFF fit")
                << "tiff" << ResizeModes::Box << 0 << QSize(120, 120) << false << QSize(120, 90);
            // A phone's own photo, stored 205 x 102 and turned by its EXIF.
            row("phone photo fit") << "jpg-gps-iphone-rot90.jpg" << ResizeModes::Box << 0
                                   << QSize(100, 100) << false << QSize(50, 100);
            // A 32 x 32 drawing rendered for the box, not enlarged from its own size.
            row("drawing fit") << "svg-sdl.svg" << ResizeModes::Box << 0 << QSize(200, 100) << false
                               << QSize(100, 100);
            // An EPS drawing whose bounding box (229 x 114 points) is 306 x 152 pixels at 96 dpi,
            // rendered for the box.
            row("EPS drawing fit") << "eps-pyxplot-polygon.eps" << ResizeModes::Box << 0
                                   << QSize(1000, 1000) << false << QSize(1000, 497);
            // Each page of a landscape document covers the box and is cut to it.
            row("document fill") << "pdf-fpdf-landscape.pdf" << ResizeModes::Fill << 0
                                 << QSize(300, 300) << false << QSize(300, 300);
        }
    }

    void sizes()
    {
        QFETCH(QString, engine);
        QFETCH(QString, source);
        QFETCH(int, mode);
        QFETCH(int, value);
        QFETCH(QSize, box);
        QFETCH(bool, noEnlarge);
        QFETCH(QSize, expected);
        const QString path = source == QLatin1String("landscape")  ? m_landscape
                             : source == QLatin1String("portrait") ? m_portrait
                             : source == QLatin1String("small")    ? m_small
                             : source == QLatin1String("tiff")     ? m_tiff
                                                                   : corpus(source);
        const BatchResult result = convert(path, engine, [&](ConversionSettings &s) {
            s.SaveFormat = QStringLiteral("JPG");
            s.ResizeMode = mode;
            s.ResizeValue = value;
            s.ResizeBoxWidth = box.width();
            s.ResizeBoxHeight = box.height();
            s.NoEnlarge = noEnlarge;
        });
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        QVERIFY(!result.outputs.isEmpty());
        for (const QString &output : result.outputs) {
            QCOMPARE(readUpright(output).size(), expected);
            // Upright in its pixels, not by a tag a reader may ignore.
            QCOMPARE(QImageReader(output).size(), expected);
        }
    }

    // The fill's cut is the middle of the covering picture: the red and blue ends are cut off,
    // and what is left is not squeezed.
    void fillKeepsCentre_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("landscape");
        for (const QString &engine : engines()) {
            QTest::addRow("%s landscape", qPrintable(engine)) << engine << true;
            QTest::addRow("%s portrait", qPrintable(engine)) << engine << false;
        }
    }

    void fillKeepsCentre()
    {
        QFETCH(QString, engine);
        QFETCH(bool, landscape);
        const BatchResult result =
            convert(landscape ? m_landscape : m_portrait, engine, [](ConversionSettings &s) {
                s.SaveFormat = QStringLiteral("PNG");
                s.ResizeMode = ResizeModes::Fill;
                s.ResizeBoxWidth = 800;
                s.ResizeBoxHeight = 800;
            });
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        const QImage image = readUpright(result.outputs.first());
        QCOMPARE(image.size(), QSize(800, 800));
        const QColor green(0, 255, 0);
        // The ends along the long side, a few pixels in, and the middle: all green.
        const QList<QPoint> points = landscape ? QList<QPoint>{{3, 400}, {400, 400}, {796, 400}}
                                               : QList<QPoint>{{400, 3}, {400, 400}, {400, 796}};
        for (const QPoint &p : points)
            QVERIFY2(near(image.pixelColor(p), green),
                     qPrintable(QStringLiteral("(%1,%2) is %3")
                                    .arg(p.x())
                                    .arg(p.y())
                                    .arg(colourText(image.pixelColor(p)))));
    }

    void transparency_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("background");
        QTest::addColumn<bool>("flatten");
        QTest::addColumn<QColor>("expected"); // the left half's pixel
        for (const QString &engine : engines()) {
            const auto row = [&engine](const char *Name) -> QTestData & {
                return QTest::addRow("%s %s", qPrintable(engine), Name) << engine;
            };
            row("JPG onto white") << "JPG"
                                  << "#ffffff" << false << QColor(255, 255, 255);
            row("JPG onto red") << "JPG"
                                << "#ff0000" << false << QColor(255, 0, 0);
            row("PNG kept clear") << "PNG"
                                  << "#ff0000" << false << QColor(0, 0, 0, 0);
            row("PNG flattened") << "PNG"
                                 << "#ffffff" << true << QColor(255, 255, 255);
            row("PNG flattened onto red") << "PNG"
                                          << "#ff0000" << true << QColor(255, 0, 0);
        }
    }

    void transparency()
    {
        QFETCH(QString, engine);
        QFETCH(QString, target);
        QFETCH(QString, background);
        QFETCH(bool, flatten);
        QFETCH(QColor, expected);
        const BatchResult result = convert(m_clear, engine, [&](ConversionSettings &s) {
            s.SaveFormat = target;
            s.Background = background;
            s.Flatten = flatten;
        });
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        const QImage image = readUpright(result.outputs.first());
        QCOMPARE(image.size(), QSize(40, 20));
        const QColor left = image.pixelColor(5, 10);
        if (expected.alpha() == 0) {
            QCOMPARE(left.alpha(), 0);
        } else {
            QVERIFY2(near(left, expected), qPrintable(colourText(left)));
            QCOMPARE(left.alpha(), 255);
            // Opaque all over: no alpha left to show anything through.
            QVERIFY(!image.hasAlphaChannel() ||
                    image.convertToFormat(QImage::Format_ARGB32).pixelColor(0, 0).alpha() == 255);
        }
        QVERIFY2(near(image.pixelColor(35, 10), QColor(0, 0, 255)),
                 qPrintable(colourText(image.pixelColor(35, 10))));
    }

    // The red corner of the 100 x 60 picture, after the turn or the mirror.
    void turnAndMirror_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<int>("mirror");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("red");  // inside the corner where it lands
        QTest::addColumn<QPoint>("grey"); // where it was, unless it stayed
        for (const QString &engine : engines()) {
            const auto row = [&engine](const char *Name) -> QTestData & {
                return QTest::addRow("%s %s", qPrintable(engine), Name) << engine;
            };
            row("rotate 90") << 90 << int(MirrorMode::None) << QSize(60, 100) << QPoint(55, 5)
                             << QPoint(5, 5);
            row("rotate 180") << 180 << int(MirrorMode::None) << QSize(100, 60) << QPoint(95, 55)
                              << QPoint(5, 5);
            row("rotate 270") << 270 << int(MirrorMode::None) << QSize(60, 100) << QPoint(5, 95)
                              << QPoint(55, 5);
            row("mirror horizontal") << 0 << int(MirrorMode::Horizontal) << QSize(100, 60)
                                     << QPoint(95, 5) << QPoint(5, 5);
            row("mirror vertical") << 0 << int(MirrorMode::Vertical) << QSize(100, 60)
                                   << QPoint(5, 55) << QPoint(5, 5);
            // Turned first, then mirrored: the corner goes to the top right, then back left.
            row("rotate 90, mirror horizontal") << 90 << int(MirrorMode::Horizontal)
                                                << QSize(60, 100) << QPoint(5, 5) << QPoint(55, 5);
        }
    }

    void turnAndMirror()
    {
        QFETCH(QString, engine);
        QFETCH(int, rotate);
        QFETCH(int, mirror);
        QFETCH(QSize, size);
        QFETCH(QPoint, red);
        QFETCH(QPoint, grey);
        const BatchResult result = convert(m_small, engine, [&](ConversionSettings &s) {
            s.SaveFormat = QStringLiteral("PNG");
            s.Rotate = rotate;
            s.Mirror = MirrorMode(mirror);
        });
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        const QImage image = readUpright(result.outputs.first());
        QCOMPARE(image.size(), size);
        QVERIFY2(near(image.pixelColor(red), QColor(255, 0, 0)),
                 qPrintable(colourText(image.pixelColor(red))));
        QVERIFY2(near(image.pixelColor(grey), QColor(128, 128, 128)),
                 qPrintable(colourText(image.pixelColor(grey))));
    }

    // Every frame of an animation turns alike, those drawn at an offset on the canvas too.
    void animationTurns_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("target");
        for (const QString &engine : engines())
            for (const char *target : {"GIF", "WEBP"})
                QTest::addRow("%s %s", qPrintable(engine), target) << engine << target;
    }

    void animationTurns()
    {
        QFETCH(QString, engine);
        QFETCH(QString, target);
        const QString source = corpus(QStringLiteral("gif-anim-fire.gif"));
        const BatchResult result = convert(source, engine, [&](ConversionSettings &s) {
            s.SaveFormat = target;
            s.Rotate = 90;
        });
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        if (target == QLatin1String("WEBP")) {
            // Qt reads no WEBP here: libwebp's own muxer tells the canvas and the frames, and its
            // decoder the first frame, which covers the canvas.
            const QString info = RunAndCapture(QStringLiteral("webpmux"),
                                               {QStringLiteral("-info"), result.outputs.first()});
            QVERIFY2(info.contains(QLatin1String("Canvas size: 64 x 65")), qPrintable(info));
            QVERIFY2(info.contains(QLatin1String("Number of frames: 20")), qPrintable(info));
            const QString first = m_dir.filePath(QStringLiteral("first-%1.webp").arg(++m_run));
            const QString png = first + QStringLiteral(".png");
            RunAndCapture(QStringLiteral("webpmux"),
                          {QStringLiteral("-get"), QStringLiteral("frame"), QStringLiteral("1"),
                           result.outputs.first(), QStringLiteral("-o"), first});
            RunAndCapture(QStringLiteral("dwebp"), {first, QStringLiteral("-o"), png});
            const QImage turned(png);
            const QImage before = QImageReader(source).read();
            QCOMPARE(turned.size(), QSize(64, 65));
            const QColor was = before.pixelColor(0, before.height() - 1);
            QVERIFY2(near(turned.pixelColor(0, 0), was, 40),
                     qPrintable(colourText(turned.pixelColor(0, 0)) + QStringLiteral(" against ") +
                                colourText(was)));
            return;
        }
        QImageReader reader(result.outputs.first());
        QImageReader original(source);
        int frames = 0;
        for (QImage before = original.read(); !before.isNull(); before = original.read()) {
            const QImage turned = reader.read();
            QVERIFY2(!turned.isNull(), qPrintable(QStringLiteral("frame %1 missing").arg(frames)));
            QCOMPARE(turned.size(), QSize(64, 65));
            // The source's bottom left corner is the output's top left.
            const QColor was = before.pixelColor(0, before.height() - 1);
            QVERIFY2(near(turned.pixelColor(0, 0), was, 40),
                     qPrintable(QStringLiteral("frame %1: %2 against %3")
                                    .arg(frames)
                                    .arg(colourText(turned.pixelColor(0, 0)), colourText(was))));
            ++frames;
        }
        QCOMPARE(frames, 20);
        QVERIFY(reader.read().isNull());
    }

    void dpi_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("exif"); // the source's EXIF, kept, states a resolution of its own
        for (const QString &engine : engines()) {
            for (const char *target : {"JPG", "PNG", "TIFF"}) {
                QTest::addRow("%s %s", qPrintable(engine), target) << engine << target << true;
                QTest::addRow("%s %s, no EXIF", qPrintable(engine), target)
                    << engine << target << false;
            }
        }
    }

    // A photo whose EXIF is kept and says 72 dpi: the resolution asked wins everywhere the
    // output states one.
    void dpi()
    {
        QFETCH(QString, engine);
        QFETCH(QString, target);
        QFETCH(bool, exif);
        const QString source = m_dir.filePath(QStringLiteral("dpi-%1.jpg").arg(++m_run));
        QVERIFY(
            magick({QStringLiteral("-size"), QStringLiteral("64x48"), QStringLiteral("xc:#336699"),
                    QStringLiteral("-units"), QStringLiteral("PixelsPerInch"),
                    QStringLiteral("-density"), QStringLiteral("72"), source}));
        if (exif) {
            QVERIFY(setJpegOrientation(source, 1));
            QVERIFY(runs(QStringLiteral("exiftool"),
                         {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                          QStringLiteral("-XResolution=72"), QStringLiteral("-YResolution=72"),
                          QStringLiteral("-ResolutionUnit=inches"), source}));
        }
        const BatchResult result = convert(source, engine, [&](ConversionSettings &s) {
            s.SaveFormat = target;
            s.Dpi = 300;
        });
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        // A PNG states pixels per metre; read in inches it is the same 300.
        const QString x =
            RunAndCapture(QStringLiteral("identify"),
                          {QStringLiteral("-units"), QStringLiteral("PixelsPerInch"),
                           QStringLiteral("-format"), QStringLiteral("%x"), result.outputs.first()})
                .trimmed();
        QCOMPARE(qRound(x.toDouble()), 300);
        if (target != QLatin1String("PNG"))
            QCOMPARE(RunAndCapture(QStringLiteral("identify"),
                                   {QStringLiteral("-format"), QStringLiteral("%x %U"),
                                    result.outputs.first()})
                         .trimmed(),
                     QStringLiteral("300 PixelsPerInch"));
    }

    void sourceDpi_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("target");
        for (const QString &engine : engines())
            for (const char *target : {"JPG", "PNG", "TIFF"})
                QTest::addRow("%s %s", qPrintable(engine), target) << engine << target;
    }

    // Without a resolution asked, a photo's own 150 dpi (in its JFIF header alone) stays in the
    // output, resized or not.
    void sourceDpi()
    {
        QFETCH(QString, engine);
        QFETCH(QString, target);
        const QString source = m_dir.filePath(QStringLiteral("dpi-%1.jpg").arg(++m_run));
        QVERIFY(magick({QStringLiteral("-size"), QStringLiteral("640x480"),
                        QStringLiteral("xc:#336699"), QStringLiteral("-units"),
                        QStringLiteral("PixelsPerInch"), QStringLiteral("-density"),
                        QStringLiteral("150"), source}));
        const BatchResult result = convert(source, engine, [&](ConversionSettings &s) {
            s.SaveFormat = target;
            s.ResizeMode = ResizeModes::Box;
            s.ResizeBoxWidth = 200;
            s.ResizeBoxHeight = 200;
        });
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        // Size and resolution as ImageMagick reads them: Qt here reads no TIFF.
        const QStringList read =
            RunAndCapture(QStringLiteral("identify"),
                          {QStringLiteral("-units"), QStringLiteral("PixelsPerInch"),
                           QStringLiteral("-format"), QStringLiteral("%wx%h %x"),
                           result.outputs.first()})
                .trimmed()
                .split(QLatin1Char(' '));
        QCOMPARE(read.size(), 2);
        QCOMPARE(read.first(), QStringLiteral("200x150"));
        QCOMPARE(qRound(read.last().toDouble()), 150);
    }

    void pageDpi_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("stated");
        for (const QString &engine : engines())
            for (const char *target : {"JPG", "PNG"}) {
                QTest::addRow("%s %s, kept", qPrintable(engine), target)
                    << engine << target << 0 << 96;
                QTest::addRow("%s %s, 300 asked", qPrintable(engine), target)
                    << engine << target << 300 << 300;
            }
    }

    // A document's page is made at 96 dpi (rendered at four times that and brought to a quarter)
    // and says so, unless a resolution is asked, which it then states: on both engines alike.
    void pageDpi()
    {
        QFETCH(QString, engine);
        QFETCH(QString, target);
        QFETCH(int, asked);
        QFETCH(int, stated);
        const QString source = m_dir.filePath(QStringLiteral("page-%1.pdf").arg(++m_run));
        QVERIFY(writeFile(source, pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                  "<< /Type /Page /Parent 2 0 R "
                                                  "/MediaBox [0 0 72 36] >>"})));
        const BatchResult result = convert(source, engine, [&](ConversionSettings &s) {
            s.SaveFormat = target;
            s.Dpi = asked;
        });
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        QCOMPARE(result.outputs.size(), 1);
        // Read back by Qt's own readers, neither engine's writer.
        const QImage page(result.outputs.first());
        QCOMPARE(page.size(), QSize(96, 48));
        QCOMPARE(qRound(page.dotsPerMeterX() * 0.0254), stated);
        QCOMPARE(qRound(page.dotsPerMeterY() * 0.0254), stated);
    }

    // Without the option the output is placed as always; with it, an output larger than its
    // source leaves nothing behind and says why.
    void skipLarger_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("skip");
        for (const QString &engine : engines()) {
            QTest::addRow("%s skip larger", qPrintable(engine)) << engine << true;
            QTest::addRow("%s keep larger", qPrintable(engine)) << engine << false;
        }
    }

    void skipLarger()
    {
        QFETCH(QString, engine);
        QFETCH(bool, skip);
        const QString out = m_dir.filePath(QStringLiteral("skip-%1/").arg(++m_run));
        QVERIFY(QDir().mkpath(out));
        const BatchResult result =
            ConvertOneFile({m_small, QFileInfo(m_small).fileName(), QStringLiteral("PNG"), {}},
                           [&](ConversionSettings &s) {
                               s.Engine = engine;
                               s.SavePath = out;
                               s.SaveFormat = QStringLiteral("TIFF");
                               s.SkipLarger = skip;
                           });
        if (!skip) {
            QCOMPARE(result.status, BatchResult::Done);
            QVERIFY(result.outputBytes > result.inputBytes);
            return;
        }
        QCOMPARE(result.status, BatchResult::Skipped);
        QVERIFY(result.outputs.isEmpty());
        QVERIFY2(result.reason.startsWith(QLatin1String("output ")) &&
                     result.reason.contains(QLatin1String(" is larger than the source's ")),
                 qPrintable(result.reason));
        // Neither the output nor a claim nor a hidden file stays.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

PICTRAIL_TEST_MAIN_CORE(TestTransform)
#include "tst_transform.moc"
