// Every source the fixtures make, to every target, on both engines: each cell checks what the
// conversion contract promises (upright, colour through the profile, the tags kept and dropped,
// status and notes), so a route that breaks a rule fails a cell named after it.

#include "FidelityFixtures.h"

#include "convert/engine/BatchEngine.h"
#include "convert/formats/TargetFormat.h"
#include "convert/output/ConversionSettings.h"
#include "list/Detect.h"

#include <QDir>
#include <QHash>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace fidelity;

namespace {

// These strings serve as the SaveFormat setting, as part of the cell key and output folder, and as
// the literals that cell() branches on. A new entry adds one batch per engine and a set of cells,
// and cell() then has to know whether the format carries metadata and whether it animates.
const QStringList kTargets{QStringLiteral("JPG"),  QStringLiteral("PNG"),  QStringLiteral("GIF"),
                           QStringLiteral("WEBP"), QStringLiteral("TIFF"), QStringLiteral("AVIF")};
// The engine asked for. The harmless-warning check in cell() goes by result.engine, the one the
// result reports, and not by this name.
const QStringList kEngines{QStringLiteral("tools"), QStringLiteral("fast")};

// ImageMagick 6 reads an AVIF without its colour profile; the AVIF decoder's PNG keeps it.
QString readableByMagick(const QString &Output, const QString &Folder)
{
    if (!Output.endsWith(QLatin1String(".avif")))
        return Output;
    const QString png = Folder + QStringLiteral("/avif-decoded.png");
    // The decoded PNG has one fixed name, shared by the AVIF cells. Removing it first means that a
    // failed decode cannot leave an earlier cell's picture to be measured.
    QFile::remove(png);
    return run(QStringLiteral("avifdec"), {Output, png}).isNull() ? QString() : png;
}

// A picture's first frame as 8-bit samples ("rgb" or "rgba"), as ImageMagick decodes it
// without turning its colours; empty when it cannot be read.
QByteArray samples(const QString &Path, const QString &Layout)
{
    QProcess p;
    p.start(QStringLiteral("convert"), {Path + QStringLiteral("[0]"), QStringLiteral("-depth"),
                                        QStringLiteral("8"), Layout + QStringLiteral(":-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// The source's samples composed onto white by their alpha, as a viewer shows them there.
QByteArray overWhite(const QByteArray &Rgba)
{
    QByteArray rgb;
    for (qsizetype i = 0; i + 3 < Rgba.size(); i += 4) {
        const double alpha = quint8(Rgba[i + 3]) / 255.0;
        for (int c = 0; c < 3; ++c)
            rgb.append(char(qRound(quint8(Rgba[i + c]) * alpha + 255 * (1 - alpha))));
    }
    return rgb;
}

// The mean difference of two pictures' samples; 255 when their sizes differ.
double meanDifference(const QByteArray &A, const QByteArray &B)
{
    if (A.size() != B.size() || A.isEmpty())
        return 255;
    double sum = 0;
    for (qsizetype i = 0; i < A.size(); ++i)
        sum += std::abs(int(quint8(A[i])) - int(quint8(B[i])));
    return sum / A.size();
}

// Gives keys such as "cmyk/AVIF/fast". convertAll() stores under them and cell() looks up by them,
// so both have to build the key here.
QString cellKey(const QString &Source, const QString &Target, const QString &Engine)
{
    return Source + QLatin1Char('/') + Target + QLatin1Char('/') + Engine;
}

} // namespace

// The conversions run once, in initTestCase(), as 12 batches (6 targets on 2 engines) of 15
// sources. The 180 cells then look up stored results and inspect the files written, so one cell
// can fail without stopping the others.
class TestFidelityMatrix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cell_data();
    void cell();

private:
    // Converts every source to Target on Engine in one batch; the results by cell.
    void convertAll(const QString &Target, const QString &Engine);

    // The cache, the batch outputs and the decoded AVIF all go under its folder, so it has to
    // outlast the last cell; as a member it does.
    Fixtures m_fixtures;
    QHash<QString, QString> m_sources; // fixture name → path
    QHash<QString, BatchResult> m_results;
    QHash<QString, QJsonObject> m_tags; // output path → exiftool's tags
};

void TestFidelityMatrix::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_fixtures.path(QStringLiteral("cache"))));
    QVERIFY(m_fixtures.isValid());
    for (int orientation = 1; orientation <= 8; ++orientation)
        m_sources.insert(QStringLiteral("orientation-%1").arg(orientation),
                         m_fixtures.oriented(orientation));
    m_sources.insert(QStringLiteral("wide-gamut"), m_fixtures.wideGamut());
    m_sources.insert(QStringLiteral("cmyk"), m_fixtures.cmyk());
    m_sources.insert(QStringLiteral("camera"), m_fixtures.camera());
    m_sources.insert(QStringLiteral("deep-alpha"), m_fixtures.deepAlpha());
    m_sources.insert(QStringLiteral("animation"), m_fixtures.animation());
    m_sources.insert(QStringLiteral("harmless-warning"), m_fixtures.harmlessWarning());
    m_sources.insert(QStringLiteral("damaged"), m_fixtures.damaged());
    // Real icons with graded transparency: one in sRGB, one whose samples are linear light
    // (PngSuite, gAMA 1.0).
    m_sources.insert(QStringLiteral("transparent"),
                     QStringLiteral(PICTRAIL_FIXTURES "/real/sync_on.png"));
    m_sources.insert(QStringLiteral("transparent-linear"),
                     QStringLiteral(PICTRAIL_FIXTURES "/real/basn6a08.png"));
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it)
        QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
    for (const QString &engine : kEngines) {
        for (const QString &target : kTargets)
            convertAll(target, engine);
    }
}

void TestFidelityMatrix::convertAll(const QString &Target, const QString &Engine)
{
    // A folder per target and engine keeps the two engines' outputs for one source apart. The
    // paths have to differ because m_tags is keyed by them.
    const QString folder = m_fixtures.path(QStringLiteral("out-%1-%2/").arg(Target, Engine));
    QVERIFY(QDir().mkpath(folder));
    SharedConversionSettings settings;
    settings.update([&](ConversionSettings &s) {
        s.SaveFormat = Target;
        s.SavePath = folder;
        s.Engine = Engine;
        s.Quality = 90;
    });
    QList<TFileInfo> files;
    // This order links a job to its source: files is filled in the same order, and the index from
    // jobFinished is looked up in names. QHash promises no particular order, so the keys are taken
    // once and kept.
    const QStringList names = m_sources.keys();
    for (const QString &name : names) {
        const QString path = m_sources.value(name);
        files.append({path, name, DetectImageType(path), QString()});
    }
    BatchEngine engine(settings);
    // With two jobs at a time, results may arrive in another order than the files, hence the index
    // stored beside each one.
    engine.setJobs(2);
    QSignalSpy finished(&engine, &BatchEngine::finished);
    QList<std::pair<int, BatchResult>> results;
    connect(&engine, &BatchEngine::jobFinished, this,
            [&results](int Index, const BatchResult &Result) {
                results.append({Index, Result});
            });
    QVERIFY(engine.start(files));
    QVERIFY(finished.wait(300000));
    QStringList outputs;
    for (const auto &[index, result] : std::as_const(results)) {
        m_results.insert(cellKey(names.at(index), Target, Engine), result);
        outputs += result.outputs;
    }
    // With no output there is no file to give exiftool, so m_tags stays as it was.
    if (outputs.isEmpty())
        return;
    // One exiftool for the whole batch.
    const QString json = run(QStringLiteral("exiftool"),
                             QStringList{QStringLiteral("-j"), QStringLiteral("-n"),
                                         QStringLiteral("-G1"), QStringLiteral("-a")} +
                                 outputs,
                             true, false);
    // The -G1 option gives keys their group prefix, as in "IFD0:Orientation", and -n keeps values
    // numeric, so that cell() can compare an orientation with 1. The path is made absolute here
    // and in cell(), or the lookup would miss.
    for (const QJsonValue &entry : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject object = entry.toObject();
        m_tags.insert(
            QFileInfo(object.value(QStringLiteral("SourceFile")).toString()).absoluteFilePath(),
            object);
    }
}

void TestFidelityMatrix::cell_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("engine");
    QStringList sources;
    for (int orientation = 1; orientation <= 8; ++orientation)
        sources << QStringLiteral("orientation-%1").arg(orientation);
    sources << QStringLiteral("wide-gamut") << QStringLiteral("cmyk") << QStringLiteral("camera")
            << QStringLiteral("deep-alpha") << QStringLiteral("animation")
            << QStringLiteral("harmless-warning") << QStringLiteral("damaged")
            << QStringLiteral("transparent") << QStringLiteral("transparent-linear");
    for (const QString &source : sources) {
        for (const QString &target : kTargets) {
            for (const QString &engine : kEngines) {
                QTest::addRow("%s to %s, %s", qPrintable(source), qPrintable(target),
                              qPrintable(engine))
                    << source << target << engine;
            }
        }
    }
}

void TestFidelityMatrix::cell()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, engine);
    const QString key = cellKey(source, target, engine);
    QVERIFY2(m_results.contains(key), qPrintable(key));
    const BatchResult result = m_results.value(key);
    const QString sourcePath = m_sources.value(source);
    const bool carriesMetadata = target != QLatin1String("GIF");

    // Status and notes.
    if (source == QLatin1String("damaged")) {
        QCOMPARE(result.status, BatchResult::Failed);
        QVERIFY(result.outputs.isEmpty());
        return;
    }
    QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
    QCOMPARE(result.outputs.size(), 1);
    const QString output = QFileInfo(result.outputs.first()).absoluteFilePath();
    // The malformed XMP packet is a note on either engine (ImageMagick's CorruptImageProfile, or
    // the fast engine's own check of the packet).
    if (source == QLatin1String("harmless-warning"))
        QVERIFY2(result.warnings.join(QLatin1Char(' ')).contains(QLatin1String("XMP")),
                 qPrintable(result.warnings.join(QLatin1Char('|'))));
    else if (source != QLatin1String("harmless-warning"))
        QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(QLatin1Char('|'))));

    const QJsonObject tags = m_tags.value(output);
    QVERIFY2(!tags.isEmpty(), qPrintable(output));
    // Upright, and saying nothing else of its orientation.
    const QJsonValue orientation = tags.value(QStringLiteral("IFD0:Orientation"));
    QVERIFY2(orientation.isUndefined() || orientation.toInt() == 1, qPrintable(output));
    if (source.startsWith(QLatin1String("orientation-")))
        QVERIFY2(isUpright(output), qPrintable(output));
    if (source == QLatin1String("camera"))
        QCOMPARE(storedSize(output), QSize(480, 640)); // orientation 6 of a 640×480 photo

    // Colour through the profile, or the profile itself.
    const bool hasIcc = hasGroup(tags, QStringLiteral("ICC_Profile")) ||
                        hasGroup(tags, QStringLiteral("ICC-header"));
    if (source == QLatin1String("wide-gamut"))
        QCOMPARE(hasIcc, carriesMetadata);
    if (source == QLatin1String("wide-gamut") || source == QLatin1String("cmyk")) {
        // GIF's 256 colours cost some decibels of their own.
        const double psnr = psnrInSrgb(sourcePath, readableByMagick(output, m_fixtures.folder()),
                                       m_fixtures.folder());
        QVERIFY2(psnr > (target == QLatin1String("GIF") ? 25 : 30),
                 qPrintable(QString::number(psnr)));
    }

    // Metadata: kept where the target carries it, without the stale preview.
    if (source == QLatin1String("camera")) {
        const bool dated = tags.contains(QStringLiteral("ExifIFD:DateTimeOriginal"));
        QCOMPARE(dated, carriesMetadata);
        QCOMPARE(hasGroup(tags, QStringLiteral("GPS")), carriesMetadata);
        QVERIFY(!hasGroup(tags, QStringLiteral("IFD1")));
        QCOMPARE(tags.value(QStringLiteral("IFD0:Model")).toString(),
                 carriesMetadata ? QStringLiteral("Fixture One") : QString());
        // Well-formed EXIF where it is a block of its own. PNG's is a text chunk exiftool calls
        // non-standard; in a TIFF, exiftool asks of kept GPS tags what no camera writes.
        if (target == QLatin1String("JPG") || target == QLatin1String("WEBP") ||
            target == QLatin1String("AVIF"))
            QVERIFY2(validationWarnings(output).isEmpty(),
                     qPrintable(validationWarnings(output).join(QLatin1Char('|'))));
    }
    // Transparency: composed onto white where the target has none, the same on both engines;
    // GIF keeps what is wholly transparent; the other targets keep the alpha channel.
    if (source.startsWith(QLatin1String("transparent"))) {
        const QByteArray rgba = samples(sourcePath, QStringLiteral("rgba"));
        QVERIFY(!rgba.isEmpty());
        if (target == QLatin1String("JPG")) {
            const QByteArray rgb = samples(output, QStringLiteral("rgb"));
            QCOMPARE(rgb.size(), rgba.size() / 4 * 3);
            // Wholly transparent pixels come out white.
            int clear = 0;
            for (qsizetype i = 0; i < rgba.size() / 4; ++i) {
                if (rgba[i * 4 + 3] != 0)
                    continue;
                ++clear;
                for (int c = 0; c < 3; ++c)
                    QVERIFY2(
                        quint8(rgb[i * 3 + c]) >= 235,
                        qPrintable(
                            QStringLiteral("pixel %1: %2").arg(i).arg(quint8(rgb[i * 3 + c]))));
            }
            QVERIFY(clear > 0);
            const QString other =
                engine == QLatin1String("tools") ? QStringLiteral("fast") : QStringLiteral("tools");
            const BatchResult twin = m_results.value(cellKey(source, target, other));
            QCOMPARE(twin.outputs.size(), 1);
            const double engines =
                meanDifference(rgb, samples(twin.outputs.first(), QStringLiteral("rgb")));
            const double blended = meanDifference(rgb, overWhite(rgba));
            qInfo("%s: %.2f from the blend, %.2f between the engines", qPrintable(output), blended,
                  engines);
            QVERIFY2(engines < 4, qPrintable(QString::number(engines)));
            // Linear samples are composed as light and then take sRGB's curve, so only the
            // sRGB icon matches the blend of its stored numbers.
            if (source == QLatin1String("transparent"))
                QVERIFY2(blended < 8, qPrintable(QString::number(blended)));
        } else if (target == QLatin1String("GIF")) {
            const QByteArray out = samples(output, QStringLiteral("rgba"));
            QCOMPARE(out.size(), rgba.size());
            for (qsizetype i = 3; i < rgba.size(); i += 4) {
                if (rgba[i] == 0)
                    QCOMPARE(int(quint8(out[i])), 0);
            }
        } else {
            const QByteArray out =
                samples(readableByMagick(output, m_fixtures.folder()), QStringLiteral("rgba"));
            QCOMPARE(out.size(), rgba.size());
            QByteArray alpha, kept;
            for (qsizetype i = 3; i < rgba.size(); i += 4) {
                alpha.append(rgba[i]);
                kept.append(out[i]);
            }
            QVERIFY2(meanDifference(kept, alpha) < 2,
                     qPrintable(QString::number(meanDifference(kept, alpha))));
        }
    }
    // Every frame of an animation where the target animates, the first one elsewhere.
    if (source == QLatin1String("animation")) {
        const bool animates = target == QLatin1String("GIF") || target == QLatin1String("WEBP");
        const QString frames =
            run(QStringLiteral("identify"),
                {QStringLiteral("-format"), QStringLiteral("%n\n"), output}, true, false);
        QCOMPARE(frames.section(QLatin1Char('\n'), 0, 0).toInt(), animates ? 3 : 1);
    }
}

QTEST_GUILESS_MAIN(TestFidelityMatrix)
#include "tst_fidelitymatrix.moc"
