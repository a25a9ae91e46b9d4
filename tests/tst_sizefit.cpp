#include "FidelityFixtures.h"
#include "TestEnv.h"

#include "convert/output/SizeFit.h"
#include "convert/system/Runner.h"
#include "convert/tools/BitmapTiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// A picture's size as an encoder would make it: Bytes at quality 75 and full size, falling by
// the factor e every 1/Slope quality points, with a power of the scale, plus what does not
// shrink (headers, metadata). From StepAt on the size is three times as large: a curve with a
// cliff, as the AVIF encoder's coarse quantizer steps make one. Any smaller picture is Smoothing
// times the size the power gives: resampling smooths a photo's grain away.
struct SizeModel
{
    double bytes = 0;
    double slope = 0;
    double power = 2;
    double fixed = 0;
    int stepAt = 0;
    double smoothing = 1;

    qint64 operator()(int Quality, double Scale) const
    {
        double body = bytes * std::exp(slope * (Quality - 75)) * std::pow(Scale, power);
        if (stepAt > 0 && Quality >= stepAt)
            body *= 3;
        if (Scale < 1)
            body *= smoothing;
        return qint64(body + fixed);
    }
};

} // namespace

class TestSizeFit : public QObject
{
    Q_OBJECT

private slots:
    void search_data();
    void search();
    void encoderFailureEndsTheSearch();
    void minScaleKeepsALongerSideOfMinSide();
    void sampleTiles_data();
    void sampleTiles();
    void samplePredictsTheWhole_data();
    void samplePredictsTheWhole();
    void bitmapTiles_data();
    void bitmapTiles();
    void sizeText_data();
    void sizeText();

private:
    TestEnvironment m_env;
};

void TestSizeFit::search_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<double>("slope");
    QTest::addColumn<double>("power");
    QTest::addColumn<double>("fixed");
    QTest::addColumn<int>("stepAt");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<int>("ceiling");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("scaled");
    QTest::addColumn<int>("maxEncodes"); // of the whole picture
    // The sample's prediction: the model times this (0: no sample), with its cliff at
    // sampleStep instead (0: where the picture has it).
    QTest::addColumn<double>("sample");
    QTest::addColumn<int>("sampleStep");
    QTest::addColumn<double>("smoothing");

    const int fits = SizeFitResult::Fits;
    const int tooLarge = SizeFitResult::TooLarge;
    // Photo-like JPEG and WEBP curves: the size halves every 20 quality points.
    QTest::newRow("ceiling fits") << 200e3 << 0.035 << 2.0 << 0.0 << 0 << qint64(300 * 1024) << 75
                                  << fits << false << 1 << 0.0 << 0 << 1.0;
    QTest::newRow("jpeg-like, mid quality")
        << 1.5e6 << 0.03 << 2.0 << 0.0 << 0 << qint64(1000 * 1024) << 75 << fits << false << 4
        << 0.0 << 0 << 1.0;
    QTest::newRow("gentle curve, high ceiling")
        << 900e3 << 0.012 << 2.0 << 0.0 << 0 << qint64(800 * 1024) << 95 << fits << false << 4
        << 0.0 << 0 << 1.0;
    // An AVIF of a noisy photo: 6 MB at 75, 160 KB at 40.
    QTest::newRow("avif-like, steep") << 6.1e6 << 0.104 << 2.0 << 0.0 << 0 << qint64(300 * 1024)
                                      << 75 << fits << false << 5 << 0.0 << 0 << 1.0;
    // Quality changes nothing: the lowest quality says so at once, then the picture shrinks.
    QTest::newRow("flat curve") << 2e6 << 0.0 << 2.0 << 0.0 << 0 << qint64(300 * 1024) << 75 << fits
                                << true << 6 << 0.0 << 0 << 1.0;
    // No quality lands in the band: the highest that fits is the best there is.
    QTest::newRow("cliff at 60") << 250e3 << 0.001 << 2.0 << 0.0 << 60 << qint64(500 * 1024) << 75
                                 << fits << false << 7 << 0.0 << 0 << 1.0;
    QTest::newRow("needs scaling") << 1.5e6 << 0.03 << 1.8 << 0.0 << 0 << qint64(300 * 1024) << 75
                                   << fits << true << 6 << 0.0 << 0 << 1.0;
    QTest::newRow("needs much scaling") << 50e6 << 0.03 << 1.7 << 2000.0 << 0 << qint64(60 * 1024)
                                        << 90 << fits << true << 8 << 0.0 << 0 << 1.0;
    QTest::newRow("target below the smallest output")
        << 1.5e6 << 0.03 << 2.0 << 3000.0 << 0 << qint64(1024) << 75 << tooLarge << true << 6 << 0.0
        << 0 << 1.0;
    QTest::newRow("quality already at the floor")
        << 1.5e6 << 0.03 << 1.8 << 0.0 << 0 << qint64(400 * 1024) << 40 << fits << true << 5 << 0.0
        << 0 << 1.0;
    // A sample that predicts the curve's shape, off in level either way: one or two encodes of
    // the whole picture.
    QTest::newRow("jpeg-like, sample over")
        << 1.5e6 << 0.03 << 2.0 << 0.0 << 0 << qint64(1000 * 1024) << 75 << fits << false << 2
        << 1.4 << 0 << 1.0;
    QTest::newRow("jpeg-like, sample under")
        << 1.5e6 << 0.03 << 2.0 << 0.0 << 0 << qint64(1000 * 1024) << 75 << fits << false << 2
        << 0.7 << 0 << 1.0;
    QTest::newRow("avif-like, sample") << 6.1e6 << 0.104 << 2.0 << 0.0 << 0 << qint64(300 * 1024)
                                       << 75 << fits << false << 3 << 1.4 << 0 << 1.0;
    QTest::newRow("cliff at 60, sample") << 250e3 << 0.001 << 2.0 << 0.0 << 60 << qint64(500 * 1024)
                                         << 75 << fits << false << 2 << 1.0 << 0 << 1.0;
    // A quantizer so coarse that the quality under the aim comes out under the band (84 % of
    // the limit) and the next one up, at 96 %, over the aim: that one is encoded, and only that.
    QTest::newRow("coarse steps, sample") << 7.8e6 << 0.131 << 2.0 << 0.0 << 0 << qint64(300 * 1024)
                                          << 75 << fits << false << 1 << 1.0 << 0 << 1.0;
    // The sample steps elsewhere than the picture: the trials fall back on halving.
    QTest::newRow("cliff at 60, misleading sample")
        << 250e3 << 0.001 << 2.0 << 0.0 << 60 << qint64(500 * 1024) << 75 << fits << false << 8
        << 1.0 << 56 << 1.0;
    QTest::newRow("needs scaling, sample") << 1.5e6 << 0.03 << 1.8 << 0.0 << 0 << qint64(300 * 1024)
                                           << 75 << fits << true << 3 << 1.2 << 0 << 1.0;
    // The sample puts a smaller picture at half again its size: the first one lands at about
    // half the limit, and its quality is raised rather than a larger picture made.
    QTest::newRow("needs scaling, sample far over")
        << 1.5e6 << 0.03 << 1.8 << 0.0 << 0 << qint64(300 * 1024) << 75 << fits << true << 2 << 1.5
        << 0 << 1.0;
    // A fifth over the limit at the lowest quality, as the sample says: no whole encode there.
    QTest::newRow("just over at the lowest quality, sample")
        << 1.05e6 << 0.03 << 2.0 << 0.0 << 0 << qint64(300 * 1024) << 75 << fits << true << 2 << 1.0
        << 0 << 1.0;
    QTest::newRow("needs scaling, sample under")
        << 1.5e6 << 0.03 << 1.8 << 0.0 << 0 << qint64(300 * 1024) << 75 << fits << true << 3 << 0.7
        << 0 << 1.0;
    // The sample rules out the lowest quality at full size wrongly: the first smaller picture
    // calibrates it, the lowest quality is encoded whole after all, and the quality is searched.
    QTest::newRow("floor fits against the sample")
        << 1.5e6 << 0.03 << 1.8 << 0.0 << 0 << qint64(600 * 1024) << 75 << fits << false << 6 << 2.0
        << 0 << 1.0;
    // A photo whose grain any resampling smooths away: just over the limit at the lowest quality,
    // far under it a hair smaller; the smaller picture's quality makes up the difference.
    QTest::newRow("resampling smooths the grain")
        << 0.9e6 << 0.03 << 2.0 << 0.0 << 0 << qint64(300 * 1024) << 75 << fits << true << 5 << 0.0
        << 0 << 0.72;
    QTest::newRow("resampling smooths the grain, sample")
        << 0.9e6 << 0.03 << 2.0 << 0.0 << 0 << qint64(300 * 1024) << 75 << fits << true << 3 << 1.1
        << 0 << 0.72;
    // So much that even a hair smaller is far under the band: the largest smaller picture that
    // fits has its quality raised.
    QTest::newRow("resampling smooths much of the grain, sample")
        << 0.9e6 << 0.03 << 2.0 << 0.0 << 0 << qint64(300 * 1024) << 75 << fits << true << 4 << 1.0
        << 0 << 0.6;
    QTest::newRow("target below the smallest output, sample")
        << 1.5e6 << 0.03 << 2.0 << 3000.0 << 0 << qint64(1024) << 75 << tooLarge << true << 2 << 1.0
        << 0 << 1.0;
}

void TestSizeFit::search()
{
    QFETCH(double, bytes);
    QFETCH(double, slope);
    QFETCH(double, power);
    QFETCH(double, fixed);
    QFETCH(int, stepAt);
    QFETCH(qint64, target);
    QFETCH(int, ceiling);
    QFETCH(int, outcome);
    QFETCH(bool, scaled);
    QFETCH(int, maxEncodes);
    QFETCH(double, sample);
    QFETCH(int, sampleStep);
    QFETCH(double, smoothing);

    const SizeModel model{bytes, slope, power, fixed, stepAt, smoothing};
    const SizeModel sampled{bytes,    slope, power, fixed, sampleStep > 0 ? sampleStep : stepAt,
                            smoothing};
    SizeEstimator estimate;
    if (sample > 0)
        estimate = [&](int Quality, double Scale) {
            return qint64(sample * sampled(Quality, Scale));
        };
    // A 4000 x 3000 photo.
    const double minScale = MinFitScale(4000, 3000);
    bool outOfRange = false;
    const SizeFitResult fit = FitToSize(
        target, ceiling, minScale,
        [&](int Quality, double Scale) {
            outOfRange = outOfRange || Quality > ceiling || Quality < SizeFitLimit::MinQuality ||
                         Scale > 1 || Scale < minScale;
            return model(Quality, Scale);
        },
        estimate);

    QVERIFY2(!outOfRange, "asked for a quality or scale outside what is allowed");
    QCOMPARE(int(fit.outcome), outcome);
    QStringList trials;
    for (const SizeTrial &t : fit.trials)
        trials << QStringLiteral("%1@%2:%3").arg(t.quality).arg(t.scale, 0, 'f', 3).arg(t.bytes);
    QVERIFY2(fit.encodes() <= maxEncodes, qPrintable(trials.join(QLatin1Char(' '))));
    QVERIFY(fit.encodes() <= SizeFitLimit::MaxQualityTrials + SizeFitLimit::MaxScaleTrials +
                                 SizeFitLimit::MaxRaiseTrials);
    QVERIFY(fit.samples <= SizeFitLimit::MaxSampleTrials);
    QCOMPARE(fit.samples > 0, sample > 0);
    if (outcome == SizeFitResult::TooLarge) {
        QCOMPARE(fit.chosen, -1);
        // The smallest picture allowed, at the lowest quality, is what did not fit.
        const QString smallest = FitSizeText(model(SizeFitLimit::MinQuality, minScale));
        QCOMPARE(fit.reason, QStringLiteral("cannot fit %1: the smallest output is %2")
                                 .arg(FitSizeText(target), smallest));
        return;
    }
    const SizeTrial &result = fit.result();
    QCOMPARE(result.bytes, model(result.quality, result.scale));
    QVERIFY(result.bytes <= target);
    // The best of what was encoded and fits: no larger picture, nor a higher quality at the
    // same size.
    for (const SizeTrial &t : fit.trials) {
        QCOMPARE(t.bytes, model(t.quality, t.scale));
        if (t.bytes <= target)
            QVERIFY2(t.scale < result.scale ||
                         (t.scale == result.scale && t.quality <= result.quality),
                     qPrintable(trials.join(QLatin1Char(' '))));
    }
    QCOMPARE(result.scale < 1, scaled);
    // A smaller picture only when the lowest quality does not fit at the picture's own size.
    if (scaled)
        QVERIFY(model(SizeFitLimit::MinQuality, 1) > target);
    // Not needlessly small: in the band, or at the ceiling, or the next quality up is too large
    // (a smaller picture's quality is raised into the band as well).
    const bool inBand = result.bytes >= SizeFitLimit::LowShare * double(target);
    const bool nextTooLarge = model(result.quality + 1, result.scale) > target;
    QVERIFY2(inBand || result.quality == ceiling || nextTooLarge,
             qPrintable(QStringLiteral("%1 bytes at %2").arg(result.bytes).arg(result.quality)));
}

void TestSizeFit::encoderFailureEndsTheSearch()
{
    int calls = 0;
    const SizeFitResult fit = FitToSize(
        100'000, 75, 0.1, [&](int, double) -> qint64 { return ++calls == 2 ? -1 : 1'000'000; });
    QCOMPARE(int(fit.outcome), int(SizeFitResult::Failed));
    QCOMPARE(calls, 2);
    QCOMPARE(fit.chosen, -1);
}

void TestSizeFit::minScaleKeepsALongerSideOfMinSide()
{
    QCOMPARE(ScaledSide(4000, MinFitScale(4000, 3000)), SizeFitLimit::MinSide);
    QCOMPARE(ScaledSide(300, MinFitScale(200, 300)), SizeFitLimit::MinSide);
    // Already small: it keeps its size.
    QCOMPARE(MinFitScale(100, 60), 1.0);
}

void TestSizeFit::sampleTiles_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::newRow("12 MP, wide") << QSize(4000, 3000);
    QTest::newRow("12 MP, tall") << QSize(3000, 4000);
    QTest::newRow("smallest sampled") << QSize(600, 400);
    QTest::newRow("panorama") << QSize(20000, 500);
    QTest::newRow("odd sides") << QSize(1999, 1001);
}

// The tiles where the sample holds them, each of size Tile: they fill it exactly, none over
// another.
static void checkFills(const QSize &Sample, int Count, int Across, const QSize &Tile)
{
    const QRect sample(QPoint(0, 0), Sample);
    QList<QRect> placed;
    qint64 covered = 0;
    for (int i = 0; i < Count; ++i) {
        const QRect at(TilePlace(i, Across, Tile), Tile);
        QVERIFY2(sample.contains(at), qPrintable(QStringLiteral("tile %1 outside").arg(i)));
        for (const QRect &other : placed)
            QVERIFY(!other.intersects(at));
        placed.append(at);
        covered += qint64(Tile.width()) * Tile.height();
    }
    QCOMPARE(covered, qint64(Sample.width()) * Sample.height());
}

void TestSizeFit::sampleTiles()
{
    QFETCH(QSize, picture);
    const QRect whole(QPoint(0, 0), picture);
    for (const PictureSample &sample : {SampleOf(picture.width(), picture.height()),
                                        MiddleSampleOf(picture.width(), picture.height())}) {
        QVERIFY(!sample.tiles.isEmpty());
        const QSize tile = sample.tiles.constFirst().size();
        for (const QRect &t : sample.tiles) {
            QCOMPARE(t.size(), tile);
            QVERIFY(whole.contains(t));
        }
        checkFills(sample.size, int(sample.tiles.size()), sample.across, tile);
        // About an eighth of the picture.
        QVERIFY2(sample.share > 7 && sample.share < 10.5,
                 qPrintable(QString::number(sample.share)));
    }
    // Nine tiles spread over the picture, three by three in the sample as well: none overlaps
    // another, and they reach into every third of it both ways.
    const PictureSample spread = SampleOf(picture.width(), picture.height());
    QCOMPARE(spread.tiles.size(), 9);
    QCOMPARE(spread.across, 3);
    for (int i = 0; i < spread.tiles.size(); ++i) {
        for (int j = i + 1; j < spread.tiles.size(); ++j)
            QVERIFY(!spread.tiles.at(i).intersects(spread.tiles.at(j)));
        const QPoint centre = spread.tiles.at(i).center();
        QCOMPARE(centre.x() * 3 / picture.width(), i % 3);
        QCOMPARE(centre.y() * 3 / picture.height(), i / 3);
    }
    // Made smaller, each tile keeps the block grid where it is large enough, and the smaller
    // tiles fill the smaller sample as the tiles filled the sample.
    for (const double scale : {0.8, 0.5, 0.1, MinFitScale(picture.width(), picture.height())}) {
        const ScaledSample smaller =
            SampleAtScale(spread, picture.width(), picture.height(), scale);
        const QSize tile = spread.tiles.constFirst().size();
        for (const auto &[side, was] : {std::pair(smaller.tile.width(), tile.width()),
                                        std::pair(smaller.tile.height(), tile.height())}) {
            QVERIFY(side >= 1);
            if (was * scale >= 16) {
                QCOMPARE(side % 16, 0);
                QVERIFY2(std::abs(side - was * scale) <= 8, qPrintable(QString::number(side)));
            }
        }
        checkFills(smaller.size, int(spread.tiles.size()), spread.across, smaller.tile);
        QVERIFY(smaller.share > 0);
    }
}

// What the sample is for: its encode, times its share, comes close to the whole picture's, at
// the picture's own size and made smaller, measured with ImageMagick's encoder.
void TestSizeFit::samplePredictsTheWhole_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("format");
    QTest::newRow("wide, own size, JPG") << QSize(1600, 1200) << 1.0 << QStringLiteral("jpg");
    QTest::newRow("tall, own size, WEBP") << QSize(1200, 1600) << 1.0 << QStringLiteral("webp");
    QTest::newRow("wide, half, JPG") << QSize(1600, 1200) << 0.5 << QStringLiteral("jpg");
    QTest::newRow("tall, 0.7, WEBP") << QSize(1200, 1600) << 0.7 << QStringLiteral("webp");
}

void TestSizeFit::samplePredictsTheWhole()
{
    QFETCH(QSize, picture);
    QFETCH(double, scale);
    QFETCH(QString, format);
    const QString magick =
        QCoreApplication::applicationDirPath() + QStringLiteral("/vendor/magick");
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("picture.miff"));
    // Fractal noise: detail of about the same kind all over, as a photo's grain is.
    QVERIFY(RunAndCapture(
                magick, {QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("-size"),
                         QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height()),
                         QStringLiteral("plasma:"), QStringLiteral("-blur"), QStringLiteral("0x1"),
                         QStringLiteral("-depth"), QStringLiteral("8"), source})
                .isEmpty());
    const auto encodedSize = [&](const QString &In, const QStringList &Options) -> qint64 {
        const QString out = dir.filePath(QStringLiteral("out.") + format);
        QFile::remove(out);
        const QString said = RunAndCapture(magick, QStringList{In} + Options +
                                                       QStringList{QStringLiteral("-strip"),
                                                                   QStringLiteral("-quality"),
                                                                   QStringLiteral("75"), out});
        return said.isEmpty() ? QFileInfo(out).size() : -1;
    };
    const QStringList shrink =
        scale < 1
            ? QStringList{QStringLiteral("-resize"), QStringLiteral("%1x%2!")
                                                         .arg(ScaledSide(picture.width(), scale))
                                                         .arg(ScaledSide(picture.height(), scale))}
            : QStringList();
    const qint64 whole = encodedSize(source, shrink);
    QVERIFY(whole > 0);

    const PictureSample sample = SampleOf(picture.width(), picture.height());
    const QString strip = dir.filePath(QStringLiteral("strip.miff"));
    QVERIFY(CutMiffTiles(source, sample, strip));
    double share = sample.share;
    QStringList options;
    if (scale < 1) {
        // Each tile made smaller on its own, where the sample holds it.
        const ScaledSample smaller =
            SampleAtScale(sample, picture.width(), picture.height(), scale);
        const QSize tile = sample.tiles.constFirst().size();
        for (int i = 0; i < sample.tiles.size(); ++i) {
            const QPoint from = TilePlace(i, sample.across, tile);
            const QPoint to = TilePlace(i, sample.across, smaller.tile);
            options << QStringLiteral("(") << QStringLiteral("-clone") << QStringLiteral("0")
                    << QStringLiteral("-crop")
                    << QStringLiteral("%1x%2+%3+%4")
                           .arg(tile.width())
                           .arg(tile.height())
                           .arg(from.x())
                           .arg(from.y())
                    << QStringLiteral("+repage") << QStringLiteral("-resize")
                    << QStringLiteral("%1x%2!").arg(smaller.tile.width()).arg(smaller.tile.height())
                    << QStringLiteral("-repage") << QStringLiteral("+%1+%2").arg(to.x()).arg(to.y())
                    << QStringLiteral(")");
        }
        options << QStringLiteral("-delete") << QStringLiteral("0") << QStringLiteral("-compose")
                << QStringLiteral("Copy") << QStringLiteral("-mosaic");
        share = smaller.share;
    }
    const qint64 part = encodedSize(strip, options);
    QVERIFY(part > 0);
    const double predicted = double(part) * share;
    const double ratio = predicted / double(whole);
    QVERIFY2(ratio > 0.9 && ratio < 1.12,
             qPrintable(QStringLiteral("whole %1, predicted %2").arg(whole).arg(predicted)));
}

// The tiles cut out of a bitmap or a MIFF in this process are ImageMagick's to the pixel; a
// picture of another kind is left to ImageMagick.
void TestSizeFit::bitmapTiles_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("write"); // how ImageMagick writes the picture
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("cut");
    const auto words = [](const char *Text) { return QString::fromLatin1(Text).split(' '); };
    QTest::newRow("bitmap, 24 bits, padded rows")
        << QStringLiteral("BMP3") << words("-type TrueColor") << QSize(1001, 667) << true;
    QTest::newRow("bitmap, 8 bits, run-length coded")
        << QStringLiteral("BMP3") << words("-type Palette -compress RLE") << QSize(640, 480)
        << false;
    // The profile's bytes sit between the header and the pixels; a comment in braces holds
    // spaces and a colon.
    QTest::newRow("MIFF, 8 bits, a profile and a comment")
        << QStringLiteral("MIFF")
        << QStringList{QStringLiteral("-depth"),
                       QStringLiteral("8"),
                       QStringLiteral("-profile"),
                       fidelity::kProfiles + QStringLiteral("srgb.icc"),
                       QStringLiteral("-set"),
                       QStringLiteral("comment"),
                       QStringLiteral("two words: one colon")}
        << QSize(1001, 667) << true;
    QTest::newRow("MIFF, 16 bits with alpha")
        << QStringLiteral("MIFF") << words("-depth 16 -alpha set") << QSize(640, 480) << true;
    QTest::newRow("MIFF, grey") << QStringLiteral("MIFF") << words("-colorspace Gray")
                                << QSize(640, 480) << true;
    QTest::newRow("MIFF, colour map")
        << QStringLiteral("MIFF") << words("-type Palette") << QSize(640, 480) << false;
    QTest::newRow("MIFF, compressed")
        << QStringLiteral("MIFF") << words("-compress Zip") << QSize(640, 480) << false;
}

void TestSizeFit::bitmapTiles()
{
    QFETCH(QString, format);
    QFETCH(QStringList, write);
    QFETCH(QSize, size);
    QFETCH(bool, cut);
    const QString magick =
        QCoreApplication::applicationDirPath() + QStringLiteral("/vendor/magick");
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("picture.") + format.toLower());
    QVERIFY(RunAndCapture(magick,
                          QStringList{QStringLiteral("-size"),
                                      QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                                      QStringLiteral("plasma:red-blue")} +
                              write + QStringList{format + QLatin1Char(':') + picture})
                .isEmpty());
    const PictureSample sample = SampleOf(size.width(), size.height());
    const QString strip = dir.filePath(QStringLiteral("strip.") + format.toLower());
    QCOMPARE(format == QLatin1String("BMP3") ? CutBitmapTiles(picture, sample, strip)
                                             : CutMiffTiles(picture, sample, strip),
             cut);
    if (!cut) {
        QVERIFY(!QFileInfo::exists(strip));
        return;
    }
    // ImageMagick's own sample of the same tiles, each copied to where the sample holds it.
    QStringList args{picture};
    for (int i = 0; i < sample.tiles.size(); ++i) {
        const QRect &t = sample.tiles.at(i);
        const QPoint at = TilePlace(i, sample.across, t.size());
        args << QStringLiteral("(") << QStringLiteral("-clone") << QStringLiteral("0")
             << QStringLiteral("-crop")
             << QStringLiteral("%1x%2+%3+%4").arg(t.width()).arg(t.height()).arg(t.x()).arg(t.y())
             << QStringLiteral("+repage") << QStringLiteral("-repage")
             << QStringLiteral("+%1+%2").arg(at.x()).arg(at.y()) << QStringLiteral(")");
    }
    const QString expected = dir.filePath(QStringLiteral("expected.png"));
    QVERIFY(
        RunAndCapture(magick, args + QStringList{QStringLiteral("-delete"), QStringLiteral("0"),
                                                 QStringLiteral("-compose"), QStringLiteral("Copy"),
                                                 QStringLiteral("-mosaic"), expected})
            .isEmpty());
    const QString different =
        RunAndCapture(magick, {strip, expected, QStringLiteral("-metric"), QStringLiteral("AE"),
                               QStringLiteral("-compare"), QStringLiteral("-format"),
                               QStringLiteral("%wx%h %[distortion]"), QStringLiteral("info:")})
            .trimmed();
    QCOMPARE(different,
             QStringLiteral("%1x%2 0").arg(sample.size.width()).arg(sample.size.height()));
}

void TestSizeFit::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << qint64(950) << QStringLiteral("950 bytes");
    QTest::newRow("1K") << qint64(1024) << QStringLiteral("1 KB");
    QTest::newRow("KB") << qint64(3277) << QStringLiteral("3.2 KB");
    QTest::newRow("MB") << qint64(1572864) << QStringLiteral("1.5 MB");
    QTest::newRow("GB") << qint64(2) * 1024 * 1024 * 1024 << QStringLiteral("2 GB");
}

void TestSizeFit::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(FitSizeText(bytes), text);
}

QTEST_GUILESS_MAIN(TestSizeFit)
#include "tst_sizefit.moc"
