/*
 * Runs the resize planning through two tables of cases, with no picture file or encoder involved.
 * Each data function fills rows that Qt Test hands one by one to the test function of the same
 * name, which fetches the values by column name. One table pins the sizes PlanShape computes from
 * settings and a source size, the other the text ResizeOptionsProblem returns for settings. Both
 * build their settings through the same helper.
 */
#include "convert/output/Shape.h"

#include <QTest>

// A table column needs a type known to Qt's meta-type system. The macro has to stand outside any
// namespace and before the first addColumn with this type.
Q_DECLARE_METATYPE(ConversionSettings)

// The sizes the resize options make of a picture, which both engines then make.
class TestShape : public QObject
{
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void problems_data();
    void problems();
};

namespace {

// A row that leaves Box out gets a default QSize, whose sides are -1 rather than 0.
ConversionSettings settingsOf(int Mode, int Value, QSize Box = {}, bool NoEnlarge = false,
                              int Rotate = 0)
{
    ConversionSettings s;
    s.ResizeMode = Mode;
    s.ResizeValue = Value;
    s.ResizeBoxWidth = Box.width();
    s.ResizeBoxHeight = Box.height();
    s.NoEnlarge = NoEnlarge;
    s.Rotate = Rotate;
    return s;
}

} // namespace

void TestShape::plan_data()
{
    QTest::addColumn<ConversionSettings>("settings");
    QTest::addColumn<QSize>("source");
    // The size before any cut. It differs from the output only in the fill rows, where the part
    // outside the box is cut off.
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<QSize>("output");
    using namespace ResizeModes;
    const QSize landscape(4000, 3000), portrait(3000, 4000), icon(100, 60);
    QTest::newRow("original") << settingsOf(Original, 540) << landscape << landscape << landscape;
    QTest::newRow("width") << settingsOf(Width, 1200) << portrait << QSize(1200, 1600)
                           << QSize(1200, 1600);
    QTest::newRow("width enlarges")
        << settingsOf(Width, 1200) << icon << QSize(1200, 720) << QSize(1200, 720);
    QTest::newRow("width never enlarged")
        << settingsOf(Width, 1200, {}, true) << icon << icon << icon;
    QTest::newRow("height") << settingsOf(Height, 600) << landscape << QSize(800, 600)
                            << QSize(800, 600);
    // The smaller of the two factors wins, so both sides stay within the box: 1200/4000 = 0.3
    // against 1200/3000 = 0.4 gives 1200 x 900.
    QTest::newRow("box landscape")
        << settingsOf(Box, 0, {1200, 1200}) << landscape << QSize(1200, 900) << QSize(1200, 900);
    QTest::newRow("box portrait") << settingsOf(Box, 0, {1200, 1200}) << portrait
                                  << QSize(900, 1200) << QSize(900, 1200);
    QTest::newRow("box never enlarged")
        << settingsOf(Box, 0, {1200, 1200}, true) << icon << icon << icon;
    QTest::newRow("long edge") << settingsOf(LongEdge, 1000) << portrait << QSize(750, 1000)
                               << QSize(750, 1000);
    QTest::newRow("percent") << settingsOf(Percent, 25) << landscape << QSize(1000, 750)
                             << QSize(1000, 750);
    // One percent of 50 x 1 is less than a pixel each way, yet a side never drops below 1.
    QTest::newRow("percent of 1 px")
        << settingsOf(Percent, 1) << QSize(50, 1) << QSize(1, 1) << QSize(1, 1);
    // Here the larger factor wins, so the box is covered: 800/3000 makes 4000 into 1066.7, rounded
    // to 1067, and the width is then cut to 800.
    QTest::newRow("fill") << settingsOf(Fill, 0, {800, 800}) << landscape << QSize(1067, 800)
                          << QSize(800, 800);
    QTest::newRow("fill wide box")
        << settingsOf(Fill, 0, {800, 200}) << portrait << QSize(800, 1067) << QSize(800, 200);
    // Within the box on one side only: nothing grows, and the cut keeps what there is.
    QTest::newRow("fill never enlarged") << settingsOf(Fill, 0, {800, 800}, true)
                                         << QSize(100, 2000) << QSize(100, 2000) << QSize(100, 800);
    // The size asked is the output's: a quarter turn comes first.
    QTest::newRow("turned, width")
        << settingsOf(Width, 600, {}, false, 90) << landscape << QSize(600, 800) << QSize(600, 800);
    QTest::newRow("turned, original")
        << settingsOf(Original, 0, {}, false, 270) << icon << QSize(60, 100) << QSize(60, 100);
}

void TestShape::plan()
{
    QFETCH(ConversionSettings, settings);
    QFETCH(QSize, source);
    QFETCH(QSize, scaled);
    QFETCH(QSize, output);
    const ShapePlan plan = PlanShape(settings, source);
    QCOMPARE(plan.Scaled, scaled);
    QCOMPARE(plan.Output, output);
    // Compared with the upright size, not the source: a quarter turn alone swaps the sides but
    // does not count as resizing.
    QCOMPARE(plan.Resized(), plan.Scaled != plan.Upright);
    // An engine that turns last needs the output with its sides swapped back: 600 x 800 at 90
    // degrees is 800 x 600 before the turn.
    QCOMPARE(plan.OutputBeforeTurn(settings.Rotate),
             TurnsQuarter(settings.Rotate) ? output.transposed() : output);
}

void TestShape::problems_data()
{
    QTest::addColumn<ConversionSettings>("settings");
    QTest::addColumn<QString>("problem");
    using namespace ResizeModes;
    QTest::newRow("width 0") << settingsOf(Width, 0) << "width must be 1 to 65535, not 0";
    QTest::newRow("negative height")
        << settingsOf(Height, -5) << "height must be 1 to 65535, not -5";
    QTest::newRow("percent 0") << settingsOf(Percent, 0) << "percent must be 1 to 1000, not 0";
    QTest::newRow("percent 1001") << settingsOf(Percent, 1001)
                                  << "percent must be 1 to 1000, not 1001";
    QTest::newRow("box without height")
        << settingsOf(Box, 0, {800, 0}) << "a side of the box must be 1 to 65535, not 0";
    QTest::newRow("unknown mode") << settingsOf(9, 10) << "no such resize mode: 9";
    QTest::newRow("fill fine") << settingsOf(Fill, 0, {800, 800}) << QString();
    // The same -1 would be refused as a width; this mode does not look at the value.
    QTest::newRow("original ignores value") << settingsOf(Original, -1) << QString();
}

void TestShape::problems()
{
    QFETCH(ConversionSettings, settings);
    QFETCH(QString, problem);
    QCOMPARE(ResizeOptionsProblem(settings), problem);
}

QTEST_APPLESS_MAIN(TestShape)
#include "tst_shape.moc"
