// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include "TestEnv.h"

#include "convert/formats/TargetFormat.h"
#include "convert/output/Contract.h"
#include "convert/output/OutputNaming.h"

#include <QSet>
#include <QTest>

// The one table of targets and what its askers make of a name: each row reached from every
// spelling, every row with an encoder on the fast engine, and a name no row has.
class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    void rows();
    void spellings_data();
    void spellings();
    void unknownTargetKeepsNothing();

private:
    TestEnvironment m_env;
};

void TestFormats::rows()
{
    QSet<QString> names;
    for (const TargetFormat &row : AllTargetFormats()) {
        const QString name = QLatin1String(row.name);
        QVERIFY2(!names.contains(name), qPrintable(name));
        names.insert(name);
        QCOMPARE(&TargetFormatOf(row.id), &row);
        QCOMPARE(FindTargetFormat(name.toLower()), &row);
        // Every target has its saver on the fast engine, and a saver into memory exactly where
        // the size search may ask for one.
        const FastVips::Target *saver = FastVips::findTarget(name);
        QVERIFY2(saver, qPrintable(name));
        QCOMPARE(&saver->format(), &row);
        QCOMPARE(saver->saveBuffer != nullptr, row.sizeLimit);
        // A size limit is met by lowering the quality, so it applies only where quality does.
        QVERIFY(!row.sizeLimit || row.quality);
    }
    QCOMPARE(TargetFormats().size(), qsizetype(AllTargetFormats().size()));
}

void TestFormats::spellings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("everyFrame");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("quality");
    QTest::addColumn<bool>("sizeLimit");

    QTest::newRow("WEBP") << "WEBP" << true << true << "webp" << true << true;
    // Typed in lower case after /auto: the same target, but only its first frame.
    QTest::newRow("webp") << "webp" << true << false << "webp" << true << true;
    QTest::newRow("GIF") << "GIF" << true << true << "gif" << false << false;
    QTest::newRow("Tiff") << "Tiff" << true << false << "tiff" << false << false;
    QTest::newRow("JXL") << "JXL" << true << false << "jxl" << true << false;
    // No row's: ImageMagick writes it under its own name in lower case.
    QTest::newRow("BMP") << "BMP" << false << false << "bmp" << false << false;
    QTest::newRow("empty") << "" << false << false << "" << false << false;
}

void TestFormats::spellings()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(bool, everyFrame);
    QFETCH(QString, extension);
    QFETCH(bool, quality);
    QFETCH(bool, sizeLimit);
    QCOMPARE(IsTargetFormat(name), known);
    QCOMPARE(FindTargetFormat(name) != nullptr, known);
    QCOMPARE(KeepsEveryFrame(name), everyFrame);
    QCOMPARE(OutputExtension(name), extension);
    QCOMPARE(UsesQuality(name), quality);
    QCOMPARE(TakesSizeLimit(name), sizeLimit);
}

void TestFormats::unknownTargetKeepsNothing()
{
    ConversionSettings settings;
    SourceColour colour;
    colour.HasProfile = true;
    const ConversionContract c = ContractFor(settings, QStringLiteral("BMP"), colour);
    QVERIFY(c.Flatten);
    QVERIFY(!c.KeepIcc);
    QCOMPARE(c.Colour, ColourAction::ToSrgb);
    QVERIFY(!c.writesMetadata());
}

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
