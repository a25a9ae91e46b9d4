// What a conversion keeps: the contract's answers, metadata written with Exiv2 into real
// outputs of the real tools, the sorting of tool warnings, file dates, and the fixtures the
// conversion tests build on.

#include "EngineRun.h"
#include "FidelityFixtures.h"
#include "TestEnv.h"
#include "TestFiles.h"

#include "convert/engine/BatchEngine.h"
#include "convert/fast/FastConverter.h"
#include "convert/formats/TargetFormat.h"
#include "convert/output/Contract.h"
#include "convert/output/ConversionSettings.h"
#include "convert/output/FileDates.h"
#include "convert/output/Metadata.h"
#include "convert/output/MetadataCache.h"
#include "convert/output/OutputFidelity.h"
#include "convert/tools/ToolWarnings.h"
#include "list/Detect.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

using namespace fidelity;

// Checks the conversion contract, the metadata writer, the warning classifier and the date copier,
// mostly on files that ImageMagick, cjpeg and avifenc really produce. initTestCase first builds
// the camera photo that the metadata cases read. Those cases ask ContractFor what to keep, hand
// the answer to WriteKeptMetadata or ExtractKeptMetadata, and read the result back with tags().
// The table-driven cases come in pairs, a _data function that fills rows and a partner that
// fetches one row per run. Outputs share the one fixture folder, so file names must differ between
// cases.
Q_DECLARE_METATYPE(ColourAction)

namespace {

// Leaves all other settings at their defaults. The policy goes in as plain text, so a case can
// also pass one that names no real policy, such as "everything".
ConversionSettings settingsWith(const QString &Metadata)
{
    ConversionSettings s;
    s.Metadata = Metadata;
    return s;
}

// The photo a route has just written: the source through ImageMagick the way the direct route
// runs it, upright, with no metadata of ImageMagick's own choosing (Strip), or with what
// ImageMagick copies on its own.
QString convertWithMagick(const QString &Source, const QString &Output, bool Strip = true)
{
    // "[0]" takes the first picture of a file that holds several. -auto-orient turns the pixels by
    // the Orientation tag, and +repage drops any canvas offset, so the output is just the upright
    // picture.
    QStringList args{Source + QStringLiteral("[0]"), QStringLiteral("-auto-orient"),
                     QStringLiteral("+repage")};
    // With -strip, any metadata found in the output later must have been written by the code under
    // test. It removes the ICC profile as well, so cases that compare colours pass false.
    if (Strip)
        args << QStringLiteral("-strip");
    // An empty string means that ImageMagick failed, so callers check for it before they use the
    // path.
    return magick(args + QStringList{Output}) ? Output : QString();
}

// Any tag that tells where the photo was taken, in any group (EXIF, XMP, PNG text).
bool tellsLocation(const QJsonObject &Tags)
{
    // Keys have the form "Group:Tag". Searching the whole key finds both the EXIF group "GPS" and
    // tags such as "XMP-exif:GPSLatitude", where only the tag name gives the location away.
    for (auto it = Tags.begin(); it != Tags.end(); ++it) {
        if (it.key().contains(QLatin1String("GPS")))
            return true;
    }
    return false;
}

} // namespace

class TestFidelity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void contractColour_data();
    void contractColour();
    void linearSamples_data();
    void linearSamples();
    void sourceReadAgainOnceChanged();
    void contractMetadata_data();
    void contractMetadata();

    void keptMetadata_data();
    void keptMetadata();
    void keptMetadataFromUnreadableSource();
    void stripOnBothEngines_data();
    void stripOnBothEngines();
    void greyProfileAvif_data();
    void greyProfileAvif();
    void jpegRouteKeepsProfile();
    void avifGetsExtractedBlocks();
    void blockTooLargeForTarget_data();
    void blockTooLargeForTarget();
    void pngProfileChunk_data();
    void pngProfileChunk();
    void tiffWithoutUntypedEntry_data();
    void tiffWithoutUntypedEntry();

    void warnings_data();
    void warnings();

    void keepModificationTime();

    void orientedFixturesTurnUpright_data();
    void orientedFixturesTurnUpright();
    void psnrTellsAProfileDropped();

private:
    Fixtures m_fixtures;
    // Path of the camera photo, set once in initTestCase. Cases use it as a source only, because a
    // change to the file would reach the cases that run after it.
    QString m_camera;
};

// A failed check here makes Qt Test skip all the cases, so a missing tool or fixture is reported
// once at its cause.
void TestFidelity::initTestCase()
{
    QVERIFY(m_fixtures.isValid());
    m_camera = m_fixtures.camera();
    QVERIFY(!m_camera.isEmpty());
    // The fixture itself carries everything the cases below expect to see kept or dropped.
    const QJsonObject t = tags(m_camera);
    QVERIFY(t.contains(QLatin1String("IFD1:ThumbnailLength")));
    QVERIFY(hasGroup(t, QStringLiteral("GPS")));
    // Orientation 6 asks for a quarter turn. The fixture is stored as 640 by 480, so an output
    // that was really turned measures 480 by 640, which keptMetadata checks.
    QCOMPARE(t.value(QLatin1String("IFD0:Orientation")).toInt(), 6);
    QVERIFY(!DefaultCmykProfile().isEmpty());
    QVERIFY(!SrgbProfile().isEmpty());
}

// Each row gives a target and a source colour, then the expected action and whether the profile
// goes along. In the rows that convert to sRGB keepIcc is false, since the source's profile no
// longer describes the converted pixels.
void TestFidelity::contractColour_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("hasProfile");
    QTest::addColumn<bool>("cmyk");
    QTest::addColumn<bool>("greyWithRgbProfile");
    // A column of this type needs the Q_DECLARE_METATYPE at the top, because Qt Test stores the
    // cells by metatype.
    QTest::addColumn<ColourAction>("action");
    QTest::addColumn<bool>("keepIcc");

    for (const char *target : {"JPG", "PNG", "WEBP", "TIFF", "AVIF"})
        QTest::addRow("profile kept in %s", target)
            << target << true << false << false << ColourAction::Keep << true;
    // Keep concerns the pixel values: they stay as they are, and keepIcc is false because there is
    // no profile to carry.
    QTest::newRow("no profile, nothing to keep")
        << "JPG" << false << false << false << ColourAction::Keep << false;
    // The GIF output gets no profile, so the pixel values alone have to give the right colours.
    QTest::newRow("GIF converts to sRGB")
        << "GIF" << true << false << false << ColourAction::ToSrgb << false;
    QTest::newRow("GIF without profile stays")
        << "GIF" << false << false << false << ColourAction::Keep << false;
    for (const char *target : {"JPG", "PNG", "GIF", "WEBP", "AVIF"})
        QTest::addRow("CMYK to sRGB for %s", target)
            << target << true << true << false << ColourAction::CmykToSrgb << false;
    // CMYK pixels are converted even when no profile says how to read them. The action depends on
    // the target and on the source being CMYK, not on hasProfile.
    QTest::newRow("CMYK without profile to sRGB")
        << "PNG" << false << true << false << ColourAction::CmykToSrgb << false;
    QTest::newRow("CMYK stays CMYK in TIFF")
        << "TIFF" << true << true << false << ColourAction::Keep << true;
    // PNG does not permit an RGB profile on a greyscale picture, so the grey is written as RGB and
    // the profile can stay. The JPG row below needs no such step and expects plain Keep.
    QTest::newRow("grey with RGB profile to PNG")
        << "PNG" << true << false << true << ColourAction::GreyAsRgbToKeep << true;
    QTest::newRow("grey with RGB profile to AVIF")
        << "AVIF" << true << false << true << ColourAction::GreyAsRgbToKeep << true;
    QTest::newRow("grey with RGB profile to JPG")
        << "JPG" << true << false << true << ColourAction::Keep << true;
}

void TestFidelity::contractColour()
{
    QFETCH(QString, target);
    QFETCH(bool, hasProfile);
    QFETCH(bool, cmyk);
    QFETCH(bool, greyWithRgbProfile);
    QFETCH(ColourAction, action);
    QFETCH(bool, keepIcc);

    SourceColour source;
    source.HasProfile = hasProfile;
    source.Cmyk = cmyk;
    source.Grey = greyWithRgbProfile;
    // Any profile on a source that is not CMYK counts as RGB here. The grey rows therefore set
    // HasProfile, Grey and RgbProfile together, while "CMYK stays CMYK in TIFF" has HasProfile
    // true and RgbProfile false.
    source.RgbProfile = hasProfile && !cmyk;
    // The profile stays even when all other metadata goes.
    for (const char *policy : {"keep", "strip"}) {
        const ConversionContract c =
            ContractFor(settingsWith(QLatin1String(policy)), target, source);
        QCOMPARE(c.Colour, action);
        QCOMPARE(c.KeepIcc, keepIcc);
    }
}

// A PNG's samples are linear light when its gAMA says 1.0 and no sRGB chunk overrides it, as
// ImageMagick reads them; the fast engine leaves such files to the tools.
void TestFidelity::linearSamples_data()
{
    QTest::addColumn<int>("gamma"); // hundred-thousandths; 0: no gAMA chunk
    QTest::addColumn<bool>("srgb");
    QTest::addColumn<bool>("linear");
    QTest::newRow("PngSuite's 1.0") << 100000 << false << true;
    QTest::newRow("0.99") << 99000 << false << true;
    QTest::newRow("sRGB's 0.45455") << 45455 << false << false;
    QTest::newRow("1.0 under an sRGB chunk") << 100000 << true << false;
    QTest::newRow("no gamma") << 0 << false << false;
}

void TestFidelity::linearSamples()
{
    QFETCH(int, gamma);
    QFETCH(bool, srgb);
    QFETCH(bool, linear);
    // PngSuite's basn6a08 with its gAMA chunk (bytes 33..48) replaced.
    const QByteArray real = readFile(QStringLiteral(PICTRAIL_FIXTURES "/real/basn6a08.png"));
    QCOMPARE(real.mid(37, 4), QByteArray("gAMA"));
    QCOMPARE(SourceColourOf(QStringLiteral(PICTRAIL_FIXTURES "/real/basn6a08.png")).Linear, true);
    const auto chunk = [](const char *Type, const QByteArray &Data) {
        QByteArray c(4, '\0');
        c[2] = char(Data.size() >> 8);
        c[3] = char(Data.size() & 0xFF);
        return c + Type + Data + QByteArray(4, '\0'); // the parser checks no CRC
    };
    QByteArray chunks;
    if (gamma > 0) {
        QByteArray value(4, '\0');
        for (int i = 0; i < 4; ++i)
            value[i] = char((gamma >> (24 - 8 * i)) & 0xFF);
        chunks += chunk("gAMA", value);
    }
    if (srgb)
        chunks += chunk("sRGB", QByteArray(1, '\0'));
    const QString path = m_fixtures.path(QStringLiteral("gamma.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(real.left(33) + chunks + real.mid(49));
    file.close();
    QCOMPARE(SourceColourOf(path).Linear, linear);
}

// A worker reads its source once per file; a source changed meanwhile is read again.
void TestFidelity::sourceReadAgainOnceChanged()
{
    const QByteArray real = readFile(QStringLiteral(PICTRAIL_FIXTURES "/real/basn6a08.png"));
    QCOMPARE(real.mid(37, 4), QByteArray("gAMA"));
    const QString path = m_fixtures.path(QStringLiteral("changing.png"));
    const auto write = [&path](const QByteArray &Data) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(Data) == Data.size();
    };
    const SourceReadScope reads(path);
    QVERIFY(write(real));
    QCOMPARE(SourceColourOf(path).Linear, true);
    QCOMPARE(SourceColourOf(path).Linear, true);
    QVERIFY(write(real.left(33) + real.mid(49))); // without its gAMA chunk
    QCOMPARE(SourceColourOf(path).Linear, false);
}

void TestFidelity::contractMetadata_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("policy");
    QTest::addColumn<bool>("exif");
    QTest::addColumn<bool>("xmp");
    QTest::addColumn<bool>("iptc");
    QTest::addColumn<bool>("comment");
    QTest::addColumn<bool>("dropGps");

    QTest::newRow("JPG keep") << "JPG"
                              << "keep" << true << true << true << true << false;
    QTest::newRow("JPG no-location") << "JPG"
                                     << "no-location" << true << true << true << true << true;
    QTest::newRow("JPG strip") << "JPG"
                               << "strip" << false << false << false << false << false;
    QTest::newRow("PNG keep") << "PNG"
                              << "keep" << true << true << true << true << false;
    QTest::newRow("WEBP keep") << "WEBP"
                               << "keep" << true << true << false << false << false;
    QTest::newRow("TIFF no-location") << "TIFF"
                                      << "no-location" << true << true << true << false << true;
    QTest::newRow("AVIF keep") << "AVIF"
                               << "keep" << true << true << false << false << false;
    QTest::newRow("JXL keep") << "JXL"
                              << "keep" << true << true << false << false << false;
    QTest::newRow("JXL no-location") << "JXL"
                                     << "no-location" << true << true << false << false << true;
    QTest::newRow("JXL strip") << "JXL"
                               << "strip" << false << false << false << false << false;
    QTest::newRow("GIF keep") << "GIF"
                              << "keep" << false << false << false << false << false;
    QTest::newRow("unknown policy keeps") << "JPG"
                                          << "everything" << true << true << true << true << false;
}

void TestFidelity::contractMetadata()
{
    QFETCH(QString, target);
    QFETCH(QString, policy);
    QFETCH(bool, exif);
    QFETCH(bool, xmp);
    QFETCH(bool, iptc);
    QFETCH(bool, comment);
    QFETCH(bool, dropGps);

    ConversionSettings s = settingsWith(policy);
    s.KeepDates = true;
    s.Strict = true;
    const ConversionContract c = ContractFor(s, target, {});
    QCOMPARE(c.KeepExif, exif);
    QCOMPARE(c.KeepXmp, xmp);
    QCOMPARE(c.KeepIptc, iptc);
    QCOMPARE(c.KeepComment, comment);
    QCOMPARE(c.DropGps, dropGps);
    QVERIFY(c.ResetOrientation);
    QVERIFY(c.DropExifThumbnail);
    QVERIFY(c.KeepDates);
    QVERIFY(c.Strict);
    // Only JPG has no transparency at all; GIF keeps its one bit of it.
    QCOMPARE(c.Flatten, target == QLatin1String("JPG"));
    QCOMPARE(c.Background.name(), QStringLiteral("#ffffff"));
    QCOMPARE(MetadataPolicyText(MetadataPolicyFromText(policy)),
             policy == QLatin1String("everything") ? QStringLiteral("keep") : policy);
}

// Four targets times three policies make twelve rows. AVIF has a case of its own because its
// blocks go in through avifenc.
void TestFidelity::keptMetadata_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("policy");

    for (const char *target : {"JPG", "PNG", "WEBP", "TIFF"}) {
        for (const char *policy : {"keep", "no-location", "strip"})
            QTest::addRow("%s %s", target, policy) << target << policy;
    }
}

void TestFidelity::keptMetadata()
{
    QFETCH(QString, target);
    QFETCH(QString, policy);

    const QString output = convertWithMagick(
        m_camera,
        m_fixtures.path(QStringLiteral("kept-%1-%2.%3").arg(target, policy, target.toLower())));
    QVERIFY(!output.isEmpty());
    SourceColour colour;
    colour.HasProfile = !EmbeddedProfile(m_camera).isEmpty();
    const ConversionContract c = ContractFor(settingsWith(policy), target, colour);
    QString error;
    QVERIFY2(WriteKeptMetadata(m_camera, output, c, &error), qPrintable(error));

    const QJsonObject t = tags(output);
    const bool keep = policy != QLatin1String("strip");
    const bool location = policy == QLatin1String("keep");
    // EXIF: the date and camera by policy, never the stale preview, orientation 1 or none.
    QCOMPARE(t.value(QLatin1String("ExifIFD:DateTimeOriginal")).toString(),
             keep ? QStringLiteral("2024:05:17 10:11:12") : QString());
    QCOMPARE(t.value(QLatin1String("IFD0:Model")).toString(),
             keep ? QStringLiteral("Fixture One") : QString());
    QCOMPARE(tellsLocation(t), location);
    QVERIFY(!hasGroup(t, QStringLiteral("IFD1")));
    QVERIFY(t.value(QLatin1String("IFD0:Orientation")).toInt(1) == 1);
    // XMP the same way.
    QCOMPARE(t.value(QLatin1String("XMP-xmp:CreatorTool")).toString(),
             keep ? QStringLiteral("Fixture") : QString());
    QCOMPARE(t.contains(QLatin1String("XMP-exif:GPSLatitude")), location);
    QVERIFY(t.value(QLatin1String("XMP-tiff:Orientation")).toInt(1) == 1);
    // IPTC and the comment where the format has room for them.
    const TargetFormat *can = FindTargetFormat(target);
    QVERIFY(can);
    QCOMPARE(t.contains(QLatin1String("IPTC:Keywords")), keep && can->iptc);
    QCOMPARE(hasGroup(t, QStringLiteral("IPTC")), keep && can->iptc);
    if (target == QLatin1String("JPG"))
        QCOMPARE(t.contains(QLatin1String("File:Comment")), keep);
    // The stored size of an upright output.
    QCOMPARE(storedSize(output), QSize(480, 640));
    if (keep && t.contains(QLatin1String("ExifIFD:ExifImageWidth")))
        QCOMPARE(t.value(QLatin1String("ExifIFD:ExifImageWidth")).toInt(), 480);
    // Well-formed, by exiftool's own checks, except for two findings that are not ours to mend:
    // Exiv2 0.27 keeps EXIF in a PNG as a "Raw profile type exif" text chunk (readers take it,
    // exiftool calls it non-standard; the eXIf chunk comes with Exiv2 0.28), and exiftool holds
    // GPS in a TIFF to the TIFF/EP rules, which the source's GPS block was never written for.
    QStringList warnings = validationWarnings(output);
    warnings.removeIf([](const QString &line) {
        return line.contains(QLatin1String("Non-standard EXIF in PNG Raw profile type exif")) ||
               line.contains(QLatin1String("Missing required TIFF GPS tag"));
    });
    // Only a count of findings is left when each of them was one of those.
    warnings.removeIf([](const QString &line) {
        static const QRegularExpression count(QStringLiteral("^\\d+ Warnings?( \\(.*\\))?$"));
        return count.match(line.trimmed()).hasMatch();
    });
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// Under strip no EXIF block is written at all on either engine (libvips' savers make one of
// their own), and the colour profile stays where the target carries it.
void TestFidelity::stripOnBothEngines_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("profiled"); // the wide-gamut source with its profile, else the camera
    for (const char *engine : {"tools", "fast"}) {
        for (const char *target : {"JPG", "WEBP", "AVIF"}) {
            for (const bool profiled : {false, true})
                QTest::addRow("%s %s, %s", engine, target, profiled ? "profile" : "camera")
                    << engine << target << profiled;
        }
    }
}

void TestFidelity::stripOnBothEngines()
{
    QFETCH(QString, engine);
    QFETCH(QString, target);
    QFETCH(bool, profiled);
    const QString source = profiled ? m_fixtures.wideGamut() : m_camera;
    QVERIFY(!source.isEmpty());
    const QString out =
        m_fixtures.path(QStringLiteral("strip-%1-%2-%3/").arg(engine, target).arg(int(profiled)));
    QVERIFY(QDir().mkpath(out));
    const BatchResult result =
        ConvertOneFile({source, QFileInfo(source).fileName(), DetectImageType(source), {}},
                       [&](ConversionSettings &s) {
                           s.SaveFormat = target;
                           s.SavePath = out;
                           s.Engine = engine;
                           s.Metadata = QStringLiteral("strip");
                       });
    QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
    QCOMPARE(result.outputs.size(), 1);

    const QJsonObject t = tags(result.outputs.first());
    QVERIFY(!t.isEmpty());
    for (const char *group : {"IFD0", "ExifIFD", "GPS", "IFD1", "XMP-xmp", "IPTC"})
        QVERIFY2(!hasGroup(t, QLatin1String(group)), group);
    QCOMPARE(hasGroup(t, QStringLiteral("ICC_Profile")) ||
                 hasGroup(t, QStringLiteral("ICC-header")),
             profiled);
    // libavif's reader says the same of the AVIF's items.
    if (target == QLatin1String("AVIF")) {
        const QString info =
            run(QStringLiteral("avifdec"), {QStringLiteral("--info"), result.outputs.first()});
        QVERIFY2(info.contains(QLatin1String("Exif Metadata  : Absent")), qPrintable(info));
        QVERIFY2(info.contains(profiled ? QLatin1String("ICC Profile    : Present")
                                        : QLatin1String("ICC Profile    : Absent")),
                 qPrintable(info));
    }
}

// A grey picture with a grey profile becomes a grey AVIF on both engines, its profile kept:
// colour samples under a grey profile are a file libavif's reader refuses to decode.
void TestFidelity::greyProfileAvif_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("name"); // the source, made grey with sGray's profile
    for (const char *engine : {"tools", "fast"}) {
        QTest::addRow("%s, TIFF with alpha", engine) << engine << "grey-alpha.tif";
        QTest::addRow("%s, PNG", engine) << engine << "grey.png";
    }
}

void TestFidelity::greyProfileAvif()
{
    QFETCH(QString, engine);
    QFETCH(QString, name);
    const QString folder = m_fixtures.path(QStringLiteral("grey-%1/").arg(engine));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("out")));
    const QString source = folder + name;
    QStringList args{QStringLiteral("-size"),
                     QStringLiteral("64x48"),
                     QStringLiteral("gradient:black-white"),
                     QStringLiteral("-colorspace"),
                     QStringLiteral("Gray"),
                     QStringLiteral("-depth"),
                     QStringLiteral("8")};
    if (name.endsWith(QLatin1String(".tif")))
        args << QStringLiteral("-alpha") << QStringLiteral("on");
    QVERIFY(magick(args + QStringList{QStringLiteral("-profile"),
                                      kProfiles + QStringLiteral("sgray.icc"), source}));
    QCOMPARE(tags(source).value(QLatin1String("ICC-header:ColorSpaceData")).toString(),
             QStringLiteral("GRAY"));

    const BatchResult result =
        ConvertOneFile({source, name, DetectImageType(source), {}}, [&](ConversionSettings &s) {
            s.SaveFormat = QStringLiteral("AVIF");
            s.SavePath = folder + QStringLiteral("out/");
            s.Engine = engine;
        });
    QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
    QCOMPARE(result.outputs.size(), 1);

    const QString info =
        run(QStringLiteral("avifdec"), {QStringLiteral("--info"), result.outputs.first()});
    QVERIFY2(info.contains(QLatin1String("Format         : YUV400")), qPrintable(info));
    QVERIFY2(info.contains(QLatin1String("ICC Profile    : Present")), qPrintable(info));
    const QString decoded = folder + QStringLiteral("decoded.png");
    QVERIFY2(!run(QStringLiteral("avifdec"), {result.outputs.first(), decoded}).isNull(),
             "avifdec refused the AVIF");
    QCOMPARE(tags(decoded).value(QLatin1String("ICC-header:ColorSpaceData")).toString(),
             QStringLiteral("GRAY"));
}

void TestFidelity::keptMetadataFromUnreadableSource()
{
    // A source Exiv2 does not read (a GIF here): what the encoder carried over is cleaned by the
    // same rules, so its GPS and preview still go under no-location.
    const QString webp =
        convertWithMagick(m_camera, m_fixtures.path(QStringLiteral("carried.webp")), false);
    QVERIFY(!webp.isEmpty());
    // The GPS block and the preview must be there before the cleaning, or finding them gone
    // afterwards would prove nothing.
    QVERIFY(hasGroup(tags(webp), QStringLiteral("GPS")));
    QVERIFY(hasGroup(tags(webp), QStringLiteral("IFD1")));
    const QString notReadable = m_fixtures.path(QStringLiteral("not-readable.gif"));
    // These six bytes are only the GIF signature, with no picture behind them. WriteKeptMetadata
    // must still report success and clean the output.
    QVERIFY(writeFile(notReadable, "GIF89a"));
    QString error;
    QVERIFY2(WriteKeptMetadata(notReadable, webp,
                               ContractFor(settingsWith(QStringLiteral("no-location")),
                                           QStringLiteral("WEBP"), {}),
                               &error),
             qPrintable(error));
    const QJsonObject t = tags(webp);
    QVERIFY(!tellsLocation(t));
    QVERIFY(!hasGroup(t, QStringLiteral("IFD1")));
    // The date survives, which shows that the carried EXIF was cleaned and not thrown away whole.
    QCOMPARE(t.value(QLatin1String("ExifIFD:DateTimeOriginal")).toString(),
             QStringLiteral("2024:05:17 10:11:12"));
}

void TestFidelity::jpegRouteKeepsProfile()
{
    // The JPG route's shape: ImageMagick decodes to a bitmap (no profile), cjpeg encodes with the
    // profile taken from the source, Exiv2 adds the rest.
    const QString source = m_fixtures.wideGamut();
    QVERIFY(!source.isEmpty());
    SourceColour colour;
    colour.HasProfile = true;
    // ICC colour space signatures are four bytes long and padded with spaces, so the trailing
    // space in "RGB " is part of the value.
    colour.RgbProfile = ProfileColourSpace(EmbeddedProfile(source)) == "RGB ";
    QVERIFY(colour.RgbProfile);
    const ConversionContract c = ContractFor(ConversionSettings{}, QStringLiteral("JPG"), colour);
    QVERIFY(c.KeepIcc);

    const QString blocks = m_fixtures.path(QStringLiteral("blocks"));
    QVERIFY(QDir().mkpath(blocks));
    MetadataFiles files;
    QString error;
    QVERIFY2(ExtractKeptMetadata(source, c, blocks, &files, &error), qPrintable(error));
    QVERIFY(!files.Icc.isEmpty());

    const QString bitmap = m_fixtures.path(QStringLiteral("route.bmp"));
    // The BMP3: prefix chooses the older bitmap header whatever the extension says, and TrueColor
    // prevents a palette or greyscale bitmap, so both cjpeg runs start from plain RGB pixels.
    QVERIFY(magick({source + QStringLiteral("[0]"), QStringLiteral("-auto-orient"),
                    QStringLiteral("-type"), QStringLiteral("TrueColor"),
                    QStringLiteral("BMP3:") + bitmap}));
    const QString withIcc = m_fixtures.path(QStringLiteral("route-icc.jpg"));
    const QString without = m_fixtures.path(QStringLiteral("route-plain.jpg"));
    // Success is tested with isNull and not isEmpty, because cjpeg writes to the -outfile and may
    // print nothing when all goes well.
    QVERIFY(!run(QStringLiteral("cjpeg"),
                 {QStringLiteral("-quality"), QStringLiteral("95"), QStringLiteral("-icc"),
                  files.Icc, QStringLiteral("-outfile"), withIcc, bitmap})
                 .isNull());
    // Same bitmap and same quality, only without -icc, so the difference in PSNR measured below
    // comes from the profile alone.
    QVERIFY(!run(QStringLiteral("cjpeg"), {QStringLiteral("-quality"), QStringLiteral("95"),
                                           QStringLiteral("-outfile"), without, bitmap})
                 .isNull());
    // Exiv2 rewrites the finished JPEG, so the profile is looked for after this step: it has to
    // survive the rewrite.
    QVERIFY2(WriteKeptMetadata(source, withIcc, c, &error), qPrintable(error));
    QCOMPARE(tags(withIcc).value(QLatin1String("ICC-header:ColorSpaceData")).toString(),
             QStringLiteral("RGB "));

    // The tagged output is as faithful as a lossy encoder allows, like the PNG that keeps the
    // profile; without the profile the colours are visibly off.
    const QString png =
        convertWithMagick(source, m_fixtures.path(QStringLiteral("route.png")), false);
    const double pngPsnr = psnrInSrgb(source, png, m_fixtures.folder());
    const double tagged = psnrInSrgb(source, withIcc, m_fixtures.folder());
    const double untagged = psnrInSrgb(source, without, m_fixtures.folder());
    QVERIFY2(tagged > 30 && pngPsnr > 30,
             qPrintable(QStringLiteral("%1 dB against PNG %2 dB").arg(tagged).arg(pngPsnr)));
    // 6 dB less means about twice the root mean square error. If the tagged file reaches 36 dB,
    // the untagged one must stay below 30 dB.
    QVERIFY2(untagged < tagged - 6,
             qPrintable(QStringLiteral("untagged %1 dB, tagged %2 dB").arg(untagged).arg(tagged)));
}

// On this route the blocks are final when avifenc embeds them and nothing cleans the AVIF
// afterwards. Location, preview and orientation must therefore already be right in the extracted
// files.
void TestFidelity::avifGetsExtractedBlocks()
{
    const ConversionContract c =
        ContractFor(settingsWith(QStringLiteral("no-location")), QStringLiteral("AVIF"), {});
    const QString blocks = m_fixtures.path(QStringLiteral("avif-blocks"));
    QVERIFY(QDir().mkpath(blocks));
    MetadataFiles files;
    QString error;
    QVERIFY2(ExtractKeptMetadata(m_camera, c, blocks, &files, &error), qPrintable(error));
    QVERIFY(!files.Exif.isEmpty());
    QVERIFY(!files.Xmp.isEmpty());

    const QString png = convertWithMagick(m_camera, m_fixtures.path(QStringLiteral("avif-in.png")));
    const QString avif = m_fixtures.path(QStringLiteral("blocks.avif"));
    // The two ignore options keep avifenc from taking metadata out of the PNG, so only the
    // extracted blocks can end up in the AVIF.
    QVERIFY(
        !run(QStringLiteral("avifenc"),
             {QStringLiteral("--ignore-exif"), QStringLiteral("--ignore-xmp"),
              QStringLiteral("--exif"), files.Exif, QStringLiteral("--xmp"), files.Xmp, png, avif})
             .isNull());
    const QJsonObject t = tags(avif);
    QCOMPARE(t.value(QLatin1String("ExifIFD:DateTimeOriginal")).toString(),
             QStringLiteral("2024:05:17 10:11:12"));
    QVERIFY(!tellsLocation(t));
    QVERIFY(!hasGroup(t, QStringLiteral("IFD1")));
    QVERIFY(t.value(QLatin1String("IFD0:Orientation")).toInt(1) == 1);
    // No finding is filtered out here, unlike in keptMetadata: the AVIF has to pass exiftool's
    // checks without any warning.
    const QStringList warnings = validationWarnings(avif);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// A photo editor's 100 KB XMP packet, or an EXIF tag of 68 KB: a JPEG segment holds 64 KB and
// Exiv2 writes no extended XMP, so a JPG goes without the packet; Exiv2 leaves such a tag out of
// every EXIF block but a TIFF's. Either way the picture converts with the rest, and a note says
// what went and why.
void TestFidelity::blockTooLargeForTarget_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("why"); // empty: kept
    const QString segment = QStringLiteral("larger than a JPEG segment holds");
    const QString exiv2 = QStringLiteral("larger than Exiv2 writes into an EXIF block");
    for (const QString &engine : {EngineTools, EngineFast}) {
        const QByteArray e = engine.toLatin1();
        QTest::addRow("%s, XMP to JPG", e.constData()) << engine << "JPG"
                                                       << "XMP" << segment;
        QTest::addRow("%s, XMP to PNG", e.constData()) << engine << "PNG"
                                                       << "XMP" << QString();
        QTest::addRow("%s, EXIF to JPG", e.constData()) << engine << "JPG"
                                                        << "EXIF" << segment;
        QTest::addRow("%s, EXIF to PNG", e.constData()) << engine << "PNG"
                                                        << "EXIF" << exiv2;
        QTest::addRow("%s, EXIF to TIFF", e.constData()) << engine << "TIFF"
                                                         << "EXIF" << QString();
    }
}

void TestFidelity::blockTooLargeForTarget()
{
    QFETCH(QString, engine);
    QFETCH(QString, target);
    QFETCH(QString, block);
    QFETCH(QString, why);
    const bool kept = why.isEmpty();
    const bool xmp = block == QLatin1String("XMP");
    const QString folder =
        m_fixtures.path(QStringLiteral("large-%1-%2-%3/").arg(block, engine, target));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("out/")));
    const QString source = folder + QStringLiteral("edited.png");
    QVERIFY(magick({QStringLiteral("-size"), QStringLiteral("64x48"),
                    QStringLiteral("gradient:red-blue"), source}));
    const QString text = folder + QStringLiteral("text.txt");
    const int size = xmp ? 100 * 1024 : 70000;
    {
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(size, 'x')) == size);
    }
    QVERIFY(exiftoolWrite(
        source,
        {(xmp ? QStringLiteral("-XMP-dc:Description<=") : QStringLiteral("-EXIF:UserComment<=")) +
             text,
         QStringLiteral("-XMP-xmp:CreatorTool=Editor"), QStringLiteral("-EXIF:Artist=Someone")}));

    const BatchResult result =
        ConvertOneFile({source, QStringLiteral("edited.png"), QStringLiteral("PNG"), {}},
                       [&](ConversionSettings &s) {
                           s.SaveFormat = target;
                           s.SavePath = folder + QStringLiteral("out/");
                           s.Engine = engine;
                       });
    QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
    QCOMPARE(result.engine, engine);
    QCOMPARE(result.outputs.size(), 1);

    // The rest of what is kept stays, and the large block only where it fits.
    const QJsonObject t = tags(result.outputs.first());
    QCOMPARE(t.value(QLatin1String("IFD0:Artist")).toString(), QStringLiteral("Someone"));
    QCOMPARE(t.value(QLatin1String("XMP-xmp:CreatorTool")).toString(),
             kept || !xmp ? QStringLiteral("Editor") : QString());
    const QString tag =
        xmp ? QStringLiteral("XMP-dc:Description") : QStringLiteral("ExifIFD:UserComment");
    QCOMPARE(t.value(tag).toString().size(), kept ? size : 0);
    if (kept) {
        QVERIFY2(result.warnings.isEmpty(), qPrintable(result.warnings.join(QLatin1Char('|'))));
    } else {
        // The packet as written holds the text and the XML around it.
        QCOMPARE(result.warnings.size(), 1);
        static const QRegularExpression note(
            QStringLiteral("^(XMP|EXIF UserComment) of (\\d+) KB not kept: (.*)$"));
        const QRegularExpressionMatch match = note.match(result.warnings.first());
        QVERIFY2(match.hasMatch(), qPrintable(result.warnings.first()));
        QCOMPARE(match.captured(1),
                 xmp ? QStringLiteral("XMP") : QStringLiteral("EXIF UserComment"));
        QCOMPARE(match.captured(3), why);
        const int kb = match.captured(2).toInt();
        QVERIFY2(kb >= size / 1024 && kb <= size / 1024 + 4, qPrintable(result.warnings.first()));
    }
}

void TestFidelity::pngProfileChunk_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("policy");
    QTest::addColumn<int>("colorType"); // the PNG's, as IHDR states it
    QTest::addColumn<bool>("camera");   // the source tells its camera and place
    // A camera's photo with GPS and the sRGB profile ImageMagick knows by heart (and would swap
    // for an sRGB chunk); an icon whose pixels are all grey under an RGB profile, with graded
    // alpha (ImageMagick would write grey, where the profile is not allowed).
    for (const QString &engine : {EngineTools, EngineFast}) {
        for (const char *policy : {"keep", "no-location", "strip"}) {
            QTest::addRow("%s, sRGB photo, %s", qPrintable(engine), policy)
                << engine << "jpg-gps-ricoh-icc.jpg" << policy << 2 << true;
        }
        QTest::addRow("%s, grey icon under an RGB profile", qPrintable(engine))
            << engine << "tiff-multires-gnustep-radio.tiff"
            << "keep" << 6 << false;
    }
}

void TestFidelity::pngProfileChunk()
{
    QFETCH(QString, engine);
    QFETCH(QString, source);
    QFETCH(QString, policy);
    QFETCH(int, colorType);
    QFETCH(bool, camera);
    const QString input = QStringLiteral(PICTRAIL_CORPUS "/") + source;
    const QString folder =
        m_fixtures.path(QStringLiteral("icc-%1-%2-%3/").arg(engine, source, policy));
    QVERIFY(QDir().mkpath(folder));
    const BatchResult result =
        ConvertOneFile({input, source, DetectImageType(input), {}}, [&](ConversionSettings &s) {
            s.SaveFormat = QStringLiteral("PNG");
            s.SavePath = folder;
            s.Engine = engine;
            s.Metadata = policy;
        });
    QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
    QCOMPARE(result.outputs.size(), 1);
    const QString output = result.outputs.first();

    // libpng's rules, read by pngcheck: a named profile chunk, no sRGB chunk beside it, a
    // colour type the profile allows.
    const QString check = run(QStringLiteral("pngcheck"), {QStringLiteral("-v"), output}, true);
    QVERIFY2(check.contains(QLatin1String("No errors detected")), qPrintable(check));
    QVERIFY2(check.contains(QLatin1String("profile name = ")), qPrintable(check));
    const QJsonObject t = tags(output);
    QCOMPARE(t.value(QLatin1String("ICC_Profile:ProfileDescription")).toString(),
             tags(input).value(QLatin1String("ICC_Profile:ProfileDescription")).toString());
    QCOMPARE(t.value(QLatin1String("PNG:ColorType")).toInt(), colorType);
    // The policy holds in every chunk, text chunks too.
    const bool keep = policy != QLatin1String("strip");
    QCOMPARE(tellsLocation(t), camera && policy == QLatin1String("keep"));
    QCOMPARE(t.contains(QLatin1String("IFD0:Make")), camera && keep);
    const QString text = run(QStringLiteral("pngcheck"), {QStringLiteral("-t"), output}, true);
    QVERIFY2(!text.contains(QLatin1String("GPS")) || policy == QLatin1String("keep"),
             qPrintable(text));
}

void TestFidelity::tiffWithoutUntypedEntry_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString &engine : {EngineTools, EngineFast})
        QTest::newRow(qPrintable(engine)) << engine;
}

void TestFidelity::tiffWithoutUntypedEntry()
{
    // A darktable export whose EXIF holds an entry of tag 1 and type 0 in its first directory.
    QFETCH(QString, engine);
    const QString source = QStringLiteral("png-16bit-nikon-rec2020.png");
    const QString input = QStringLiteral(PICTRAIL_CORPUS "/") + source;
    const QString folder = m_fixtures.path(QStringLiteral("untyped-%1/").arg(engine));
    QVERIFY(QDir().mkpath(folder));
    const BatchResult result =
        ConvertOneFile({input, source, DetectImageType(input), {}}, [&](ConversionSettings &s) {
            s.SaveFormat = QStringLiteral("TIFF");
            s.SavePath = folder;
            s.Engine = engine;
        });
    QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
    QCOMPARE(result.outputs.size(), 1);
    const QString output = result.outputs.first();

    // libtiff's reading: no field it cannot place, no entry of tag 1.
    const QString info = run(QStringLiteral("tiffinfo"), {output}, true);
    QVERIFY2(!info.contains(QLatin1String("TIFF_SETGET_UNDEFINED")), qPrintable(info));
    const QString dump = run(QStringLiteral("tiffdump"), {output}, true);
    static const QRegularExpression tagOne(QStringLiteral("(^|\\n)1 \\(0x1\\)"));
    QVERIFY2(!tagOne.match(dump).hasMatch(), qPrintable(dump.left(400)));
    // What the contract keeps is still there.
    const QJsonObject t = tags(output);
    QCOMPARE(t.value(QLatin1String("IFD0:Make")).toString(), QStringLiteral("NIKON CORPORATION"));
    QCOMPARE(t.value(QLatin1String("IFD0:Model")).toString(), QStringLiteral("NIKON D300"));
    QCOMPARE(t.value(QLatin1String("ExifIFD:DateTimeOriginal")).toString(),
             QStringLiteral("2017:01:17 21:27:20"));
}

void TestFidelity::warnings_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<bool>("fatal");
    QTest::addColumn<int>("notes");

    // Real ImageMagick on real files.
    const QString harmless = m_fixtures.harmlessWarning();
    const QString damaged = m_fixtures.damaged();
    const QString clean = m_fixtures.wideGamut();
    QVERIFY(!harmless.isEmpty() && !damaged.isEmpty() && !clean.isEmpty());
    const auto magickSays = [this](const QString &Source) {
        return run(QStringLiteral("convert"),
                   {Source, m_fixtures.path(QFileInfo(Source).baseName() + QStringLiteral(".png"))},
                   true);
    };
    const QString harmlessText = magickSays(harmless);
    const QString damagedText = magickSays(damaged);
    QVERIFY2(harmlessText.contains(QLatin1String("CorruptImageProfile")), qPrintable(harmlessText));
    QVERIFY2(damagedText.contains(QLatin1String("Premature end")), qPrintable(damagedText));
    QTest::newRow("malformed XMP is a note") << harmlessText << false << false << 1;
    QTest::newRow("malformed XMP, strict") << harmlessText << true << true << 0;
    QTest::newRow("truncated JPEG fails") << damagedText << false << true << 0;
    QTest::newRow("clean") << magickSays(clean) << false << false << 0;

    // Lines reported from files these tests cannot make (a phone's gain map, a TIFF written by
    // old software, a PNG damaged on disk), as the tools print them.
    QTest::newRow("gain map XMP") << "convert: ParseError `missing >' `ultrahdr.jpg' @ "
                                     "warning/xml-tree.c/ParseTagRecursively/"
                                     "1234.\n"
                                  << false << false << 1;
    QTest::newRow("old-style JPEG in TIFF")
        << "convert: Deprecated and troublesome old-style JPEG compression mode, please convert "
           "to new-style JPEG compression and notify vendor of writing software. "
           "`OJPEGSubsamplingCorrect' @ warning/tiff.c/TIFFWarnings/1026.\n"
        << false << false << 1;
    QTest::newRow("grey picture with RGB profile")
        << "convert: profile 'icc': 'RGB ': RGB color space not permitted on grayscale PNG "
           "`out.png' @ warning/png.c/MagickPNGWarningHandler/1671.\n"
        << false << false << 1;
    QTest::newRow("CRC error in image data")
        << "convert: IDAT: CRC error `broken.png' @ error/png.c/MagickPNGErrorHandler/1645.\n"
        << false << true << 0;
    QTest::newRow("insufficient image data")
        << "convert: insufficient image data in file `cut.tga' @ error/tga.c/ReadTGAImage/560.\n"
        << false << true << 0;
    // Ghostscript, rendering a page of a damaged PDF (cut short) or of a sound one.
    QTest::newRow("Ghostscript page drawing error")
        << "   **** Error: Page drawing error occurred.\n               Output may be incorrect.\n"
        << false << true << 0;
    QTest::newRow("Ghostscript rebuilt the cross-reference table")
        << "The following errors were encountered at least once while processing this file:\n"
           "\tno startxref token found\n\tPDF file was repaired\n\n"
           "   **** This file had errors that were repaired or ignored.\n"
        << false << false << 4;
    QTest::newRow("Ghostscript could not read a stream")
        << "The following errors were encountered at least once while processing this file:\n"
           "\tno startxref token found\n\terror reading a stream\n"
        << false << true << 2;
    QTest::newRow("Ghostscript lost an embedded font")
        << "Loading font EBTLHY+Times-Bold (or substitute) from "
           "/usr/share/ghostscript/10.00.0/Resource/Font/NimbusRoman-Regular\n"
        << false << true << 0;
    QTest::newRow("Ghostscript warning")
        << "   **** Warning: File has an invalid xref entry:  19.  Rebuilding xref table.\n"
        << false << false << 1;
    QTest::newRow("a note and damage")
        << "convert: CorruptImageProfile `a.jpg' (XMP) @ warning/profile.c/ValidateXMPProfile/1728."
           "\nconvert: Corrupt JPEG data: premature end of data segment `a.jpg' @ "
           "warning/jpeg.c/JPEGWarningHandler/389.\n"
        << false << true << 1;
}

void TestFidelity::warnings()
{
    QFETCH(QString, output);
    QFETCH(bool, strict);
    QFETCH(bool, fatal);
    QFETCH(int, notes);

    const ToolWarnings w = ClassifyToolWarnings(output, strict);
    QCOMPARE(w.Fatal, fatal);
    QCOMPARE(w.Notes.size(), notes);
    // Fatal and Reasons must agree: a fatal result names at least one reason, and a result that is
    // not fatal names none.
    QCOMPARE(w.Reasons.isEmpty(), !fatal);
    // Every line lands in exactly one of the two lists.
    QCOMPARE(w.Notes.size() + w.Reasons.size(),
             output.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

void TestFidelity::keepModificationTime()
{
    const QString source = m_fixtures.path(QStringLiteral("dated-source"));
    const QString output = m_fixtures.path(QStringLiteral("dated-output"));
    QVERIFY(writeFile(source, "a"));
    QVERIFY(writeFile(output, "b"));
    // A time with nanoseconds, years back, so "now" can never pass for it.
    namespace fs = std::filesystem;
    // encodeName gives the bytes Qt itself uses for the file name, so std::filesystem reaches the
    // same file even if the folder name is not plain ASCII.
    const fs::path sourcePath(QFile::encodeName(source).toStdString());
    const fs::path outputPath(QFile::encodeName(output).toStdString());
    // 24 * 900 hours are 900 days, about two and a half years. The added 123,456,789 ns change the
    // part below a second, which a copy in whole seconds would lose.
    fs::last_write_time(sourcePath, fs::last_write_time(sourcePath) - std::chrono::hours(24 * 900) +
                                        std::chrono::nanoseconds(123'456'789));
    // If the two times were already equal, the comparison after the call would pass without
    // anything having been copied.
    QVERIFY(fs::last_write_time(sourcePath) != fs::last_write_time(outputPath));

    QVERIFY(KeepModificationTime(source, output));
    // Comparing the raw tick counts demands an exact match, with no rounding allowed.
    QCOMPARE(fs::last_write_time(outputPath).time_since_epoch().count(),
             fs::last_write_time(sourcePath).time_since_epoch().count());
    // A missing source has to be reported as false.
    QVERIFY(!KeepModificationTime(m_fixtures.path(QStringLiteral("missing")), output));
}

void TestFidelity::orientedFixturesTurnUpright_data()
{
    QTest::addColumn<int>("orientation");
    // EXIF defines eight orientations: 1, 3, 6 and 8 are plain turns, while 2, 4, 5 and 7 are
    // mirrored as well.
    for (int o = 1; o <= 8; ++o)
        QTest::addRow("orientation %d", o) << o;
}

void TestFidelity::orientedFixturesTurnUpright()
{
    QFETCH(int, orientation);
    const QString source = m_fixtures.oriented(orientation);
    QVERIFY(!source.isEmpty());
    // Confirms that the fixture carries the tag asked for, since -auto-orient has nothing else to
    // go by.
    QCOMPARE(tags(source).value(QLatin1String("IFD0:Orientation")).toInt(), orientation);
    // Stored as it is, only orientation 1 is upright: the check tells the turns apart.
    QCOMPARE(isUpright(source), orientation == 1);
    const QString turned = convertWithMagick(
        source, m_fixtures.path(QStringLiteral("turned-%1.png").arg(orientation)));
    QVERIFY(isUpright(turned));
}

// Tests the measure itself. jpegRouteKeepsProfile relies on psnrInSrgb giving a clearly lower
// figure when a profile is lost, and this case shows that with lossless PNG files.
void TestFidelity::psnrTellsAProfileDropped()
{
    const QString source = m_fixtures.wideGamut();
    const QString kept =
        convertWithMagick(source, m_fixtures.path(QStringLiteral("kept.png")), false);
    const QString dropped = m_fixtures.path(QStringLiteral("dropped.png"));
    // -strip takes the profile away without converting the pixels, so the same numbers are now
    // read as other colours.
    QVERIFY(magick({source, QStringLiteral("-strip"), dropped}));
    const double good = psnrInSrgb(source, kept, m_fixtures.folder());
    const double bad = psnrInSrgb(source, dropped, m_fixtures.folder());
    QVERIFY2(good > 40, qPrintable(QString::number(good)));
    QVERIFY2(bad < good - 6, qPrintable(QStringLiteral("%1 against %2").arg(bad).arg(good)));
    // The CMYK fixture in sRGB is the same picture as its ImageMagick transform.
    const QString cmyk = m_fixtures.cmyk();
    QVERIFY(!cmyk.isEmpty());
    QCOMPARE(ProfileColourSpace(EmbeddedProfile(cmyk)), QByteArray("CMYK"));
    const QString srgb = m_fixtures.path(QStringLiteral("cmyk-as-srgb.png"));
    // The fixture has an embedded profile, so -profile converts the pixels from it to sRGB. On a
    // picture without one it would only attach the new profile, which is why the CMYK signature is
    // checked first.
    QVERIFY(magick({cmyk, QStringLiteral("-profile"), SrgbProfile(), srgb}));
    QVERIFY(psnrInSrgb(cmyk, srgb, m_fixtures.folder()) > 40);
}

// The moc include below has to stay, because the class with Q_OBJECT is defined in this .cpp and
// not in a header.
PICTRAIL_TEST_MAIN_CORE(TestFidelity)

#include "tst_fidelity.moc"
