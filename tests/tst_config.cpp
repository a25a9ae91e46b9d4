/*
 * Checks how settings survive the trip through the store on disk, and how stored values turn into
 * usable options. Values go in through TConfig or straight through QSettings and come back through
 * a second object or through ReadSavedOptions, so what is compared has passed through the store
 * and not just through a variable. A function ending in _data supplies rows, and its namesake runs
 * once for each row. The tests that use Pictrail.conf share that one file and rely on init to
 * empty it between rows.
 */
#include "TestEnv.h"

#include "config/Config.h"
#include "config/SavedOptions.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <limits>

// Qt Test finds the tests by the private slots and calls init before each test function, and for
// one with data before each row. That is what lets the rows reuse a key such as "v" or "quality"
// without seeing a value stored by another row.
class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void classify_data();
    void classify();

    void roundTrip_data();
    void roundTrip();

    void wrongKindReadsAsMissing_data();
    void wrongKindReadsAsMissing();

    void storeLocation();
    void unwritableStoreIsSilent();

    void savedOptions_data();
    void savedOptions();

private:
    // This has to name the file QSettings opens for the same organisation and application, because
    // storeLocation reads it directly and init deletes it. A change to either name must be made
    // here and in the QSettings calls together.
    static QString confFile()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/Vantorel/Pictrail.conf");
    }
};

void TestConfig::init()
{
    QFile::remove(confFile());
    // QSettings keeps parsed files in memory and shares them between objects of one process, so
    // the entries are cleared through it as well as by deleting the file. The temporary object
    // writes its change out when it is destroyed at the end of the statement.
    QSettings(QStringLiteral("Vantorel"), QStringLiteral("Pictrail")).clear();
}

void TestConfig::classify_data()
{
    QTest::addColumn<QVariant>("value");
    // True stands for a store that hands numbers back as text, as an INI file does. With it set,
    // the text "20" counts as Integer; without it, the same text is a String.
    QTest::addColumn<bool>("textOnly");
    QTest::addColumn<SettingKind>("kind");

    const auto I = SettingKind::Integer, S = SettingKind::String, O = SettingKind::Other;
    QTest::newRow("missing") << QVariant() << true << SettingKind::Missing;
    QTest::newRow("int") << QVariant(640) << true << I;
    QTest::newRow("int in registry") << QVariant(640) << false << I;
    QTest::newRow("negative int") << QVariant(-1) << false << I;
    QTest::newRow("uint") << QVariant(5u) << false << I;
    // The value decides, not the width of its type: 100 held in 64 bits is an Integer, while 2 to
    // the power 40 in the next row is past the range of an int and becomes Other.
    QTest::newRow("wide int fits") << QVariant(qlonglong(100)) << false << I;
    QTest::newRow("wide int too big") << QVariant(qlonglong(1) << 40) << false << O;
    // Cast to a signed 64-bit number this value would become -1, which fits an int. The row
    // catches a range check that is made after such a cast.
    QTest::newRow("huge unsigned")
        << QVariant(std::numeric_limits<qulonglong>::max()) << false << O;
    QTest::newRow("numeral text in ini") << QVariant(QStringLiteral("20")) << true << I;
    QTest::newRow("negative numeral in ini") << QVariant(QStringLiteral("-1")) << true << I;
    QTest::newRow("numeral text in registry") << QVariant(QStringLiteral("20")) << false << S;
    // Text made of digits but too large for an int is Other, not String, so it can serve neither
    // as a number nor as a word.
    QTest::newRow("numeral beyond 32 bits") << QVariant(QStringLiteral("99999999999")) << true << O;
    QTest::newRow("word") << QVariant(QStringLiteral("JPG")) << true << S;
    // A null QString inside a QVariant still makes a valid variant, so this is an empty String and
    // must not be confused with the Missing of the first row.
    QTest::newRow("empty text") << QVariant(QString()) << true << S;
    QTest::newRow("decimal fraction") << QVariant(QStringLiteral("1.5")) << true << S;
    QTest::newRow("path") << QVariant(QStringLiteral("/home/a/Desktop/Pictrail")) << true << S;
    QTest::newRow("list") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}) << true
                          << O;
    // A bool would convert to 1 without complaint, so the kind has to be judged before any
    // conversion to a number.
    QTest::newRow("boolean") << QVariant(true) << true << O;
}

void TestConfig::classify()
{
    QFETCH(QVariant, value);
    QFETCH(bool, textOnly);
    QFETCH(SettingKind, kind);
    QCOMPARE(ClassifySetting(value, textOnly), kind);
}

// Every value goes through the file and comes back from a freshly opened store.
void TestConfig::roundTrip_data()
{
    QTest::addColumn<QVariant>("written");

    // Each number is also read as a boolean in roundTrip, and this is the row that must come back
    // as false.
    QTest::newRow("zero") << QVariant(0);
    QTest::newRow("negative") << QVariant(-1);
    QTest::newRow("int max") << QVariant(std::numeric_limits<int>::max());
    // The smallest int has no positive counterpart, so code that parses the digits first and
    // applies the sign afterwards would overflow here.
    QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min());
    QTest::newRow("format") << QVariant(QStringLiteral("WEBP"));
    // An empty string is a stored value: the read must give it back and not fall to "default".
    QTest::newRow("empty string") << QVariant(QString());
    // In an INI file a bare comma separates the items of a list, so without quoting this path
    // would come back as two strings.
    QTest::newRow("path with comma") << QVariant(QStringLiteral("/home/u/My, Pictures"));
    QTest::newRow("path with specials")
        << QVariant(QStringLiteral("/tmp/a=b;c#d \"q\" \\x @at [g]"));
    // Blanks at the ends of an unquoted INI value are dropped on reading, so the writer has to
    // quote this one.
    QTest::newRow("surrounding blanks") << QVariant(QStringLiteral("  padded  "));
    // QSettings marks typed values with a leading @, so plain text that begins with one must be
    // escaped or it would be decoded as something else.
    QTest::newRow("starts with @") << QVariant(QStringLiteral("@Variant(x)"));
    QTest::newRow("korean and line break") << QVariant(QStringLiteral("/홈/바탕 화면\n둘"));
}

void TestConfig::roundTrip()
{
    QFETCH(QVariant, written);
    const bool isInt = written.typeId() == QMetaType::Int;
    {
        // The inner scope ends the writing store before the second one is opened, so the reader
        // cannot lean on an object that still holds the value.
        TConfig store(QStringLiteral("Vantorel\\Pictrail"));
        if (isInt)
            QCOMPARE(store.WriteInteger(QStringLiteral("v"), written.toInt()), written.toInt());
        else
            QCOMPARE(store.WriteString(QStringLiteral("v"), written.toString()),
                     written.toString());
    }
    TConfig store(QStringLiteral("Vantorel\\Pictrail"));
    if (isInt) {
        // The default 12345 is none of the numbers written, so a read that fell back to it would
        // show.
        QCOMPARE(store.ReadInteger(QStringLiteral("v"), 12345), written.toInt());
        // The default is chosen to be the wrong answer: for 0 it is true while false is expected,
        // and for -1 it is false while true is expected. A read that returned its default would
        // therefore fail in each row.
        QCOMPARE(store.ReadBoolean(QStringLiteral("v"), written.toInt() == 0),
                 written.toInt() != 0);
    } else {
        QCOMPARE(store.ReadString(QStringLiteral("v"), QStringLiteral("default")),
                 written.toString());
    }
}

// A value of the wrong kind must not leak into an option: the caller's default applies.
void TestConfig::wrongKindReadsAsMissing_data()
{
    QTest::addColumn<QVariant>("written");
    // Selects the readers to try: true uses ReadInteger and ReadBoolean, false uses ReadString.
    QTest::addColumn<bool>("readInteger");

    QTest::newRow("text under an integer") << QVariant(QStringLiteral("abc")) << true;
    QTest::newRow("empty text under an integer") << QVariant(QString()) << true;
    QTest::newRow("fraction under an integer") << QVariant(QStringLiteral("80.5")) << true;
    QTest::newRow("list under an integer")
        << QVariant(QStringList{QStringLiteral("1"), QStringLiteral("2")}) << true;
    // The file holds the 5 as bare digits, and digits in a text store count as Integer, as the
    // classify rows show. ReadString therefore gives the default and not "5".
    QTest::newRow("number under a string") << QVariant(5) << false;
    QTest::newRow("list under a string")
        << QVariant(QStringList{QStringLiteral("JPG"), QStringLiteral("PNG")}) << false;
}

void TestConfig::wrongKindReadsAsMissing()
{
    QFETCH(QVariant, written);
    QFETCH(bool, readInteger);
    // The value goes in through QSettings because the typed writers of TConfig take one number or
    // one string and could not store a list. The temporary is destroyed at the end of the
    // statement, before the TConfig below is opened.
    QSettings(QStringLiteral("Vantorel"), QStringLiteral("Pictrail"))
        .setValue(QStringLiteral("v"), written);

    TConfig store(QStringLiteral("Vantorel\\Pictrail"));
    if (readInteger) {
        QCOMPARE(store.ReadInteger(QStringLiteral("v"), 75), 75);
        // The default is true because a failed conversion to a number would give 0 and so false; a
        // true result shows that the default was used.
        QCOMPARE(store.ReadBoolean(QStringLiteral("v"), true), true);
    } else {
        QCOMPARE(store.ReadString(QStringLiteral("v"), QStringLiteral("JPG")),
                 QStringLiteral("JPG"));
    }
    QCOMPARE(store.ReadInteger(QStringLiteral("never written"), -1), -1);
    QCOMPARE(store.ReadString(QStringLiteral("never written"), QStringLiteral("d")),
             QStringLiteral("d"));
}

void TestConfig::storeLocation()
{
    {
        // The backslash separates organisation and application, so this store must end up in the
        // file that confFile names.
        TConfig store(QStringLiteral("Vantorel\\Pictrail"));
        store.WriteInteger(QStringLiteral("quality"), 80);
        store.WriteBoolean(QStringLiteral("flag"), true);
        store.WriteString(QStringLiteral("format"), QStringLiteral("PNG"));
    }
    QFile file(confFile());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(confFile()));
    // The raw text is checked because a reader and a writer that shared one mistake would still
    // agree with each other. A boolean is kept as the number 1, not as a word.
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("quality=80"));
    QVERIFY(text.contains("flag=1"));
    QVERIFY(text.contains("format=PNG"));

    // The installation identifier lives under the organisation alone.
    {
        TConfig store(QStringLiteral("Vantorel"));
        store.WriteString(QStringLiteral("VUID"), QStringLiteral("abc"));
    }
    QCOMPARE(QSettings(QStringLiteral("Vantorel")).value(QStringLiteral("VUID")).toString(),
             QStringLiteral("abc"));
}

// A store that cannot be created drops every write and reads every default, without a fuss.
// (A plain file stands where the folder must go, which stops root as well.)
void TestConfig::unwritableStoreIsSilent()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString blocker = base + QStringLiteral("/Blocked");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    {
        TConfig store(QStringLiteral("Blocked\\Pictrail"));
        // A write returns its argument even when nothing could be stored, so the return value does
        // not tell a caller whether the setting was kept.
        QCOMPARE(store.WriteInteger(QStringLiteral("quality"), 90), 90);
        QCOMPARE(store.WriteString(QStringLiteral("format"), QStringLiteral("GIF")),
                 QStringLiteral("GIF"));
    }
    TConfig store(QStringLiteral("Blocked\\Pictrail"));
    // Getting 75 and not the 90 written above shows that a dropped write is not kept in memory and
    // handed on to the next store.
    QCOMPARE(store.ReadInteger(QStringLiteral("quality"), 75), 75);
    QCOMPARE(store.ReadString(QStringLiteral("format"), QStringLiteral("JPG")),
             QStringLiteral("JPG"));
    QVERIFY(!QFile::exists(blocker + QStringLiteral("/Pictrail.conf")));
}

// What the window and the command line read back from values the store holds, one option per row.
void TestConfig::savedOptions_data()
{
    QTest::addColumn<QVariantMap>("stored"); // written as the window writes (numbers as numbers)
    // Names a key of the map built in savedOptions; a row for a new option needs an entry there
    // too.
    QTest::addColumn<QString>("option");
    QTest::addColumn<QVariant>("expected");

    const QString desktopFolder =
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) +
        QStringLiteral("/Pictrail");
    const QVariantMap none;
    QTest::newRow("format missing") << none << "Format" << QVariant("JPG");
    // The format is passed on as stored, in its own case and without a check, so whoever uses it
    // has to cope with both.
    QTest::newRow("format kept as stored")
        << QVariantMap{{"format", "bmp"}} << "Format" << QVariant("bmp");
    QTest::newRow("quality missing") << none << "Quality" << QVariant(75);
    // A number outside 40 to 100 moves to the nearer end, so 10 gives 40 and 500 gives 100. Text
    // is not a number at all and gives the default 75.
    QTest::newRow("quality below") << QVariantMap{{"quality", 10}} << "Quality" << QVariant(40);
    QTest::newRow("quality above") << QVariantMap{{"quality", 500}} << "Quality" << QVariant(100);
    QTest::newRow("quality as text")
        << QVariantMap{{"quality", "high"}} << "Quality" << QVariant(75);
    // The expected text is the mode followed by its value.
    QTest::newRow("size missing") << none << "Resize" << QVariant("0 0");
    QTest::newRow("width, none stored")
        << QVariantMap{{"resize", 1}} << "Resize" << QVariant("1 640");
    // Each mode reads a key of its own: mode 1 takes resize_w and ignores resize_h. In the next
    // row mode 2 finds no height and takes 540, without borrowing the stored width of 800.
    QTest::newRow("width stored") << QVariantMap{{"resize", 1}, {"resize_w", 800}, {"resize_h", 90}}
                                  << "Resize" << QVariant("1 800");
    QTest::newRow("height, none stored")
        << QVariantMap{{"resize", 2}, {"resize_w", 800}} << "Resize" << QVariant("2 540");
    // An unknown mode is replaced by 0, and the value goes to 0 with it although a width is
    // stored.
    QTest::newRow("unknown size mode")
        << QVariantMap{{"resize", 7}, {"resize_w", 800}} << "Resize" << QVariant("0 0");
    QTest::newRow("negative size mode")
        << QVariantMap{{"resize", -1}, {"resize_w", 800}} << "Resize" << QVariant("0 0");
    // Pixel sizes are limited to 1 to 65535, so a stored 0 becomes 1 and 99999 becomes 65535.
    // Percentages have their own upper end of 1000.
    QTest::newRow("width zero") << QVariantMap{{"resize", 1}, {"resize_w", 0}} << "Resize"
                                << QVariant("1 1");
    QTest::newRow("height too high")
        << QVariantMap{{"resize", 2}, {"resize_h", 99999}} << "Resize" << QVariant("2 65535");
    QTest::newRow("long edge") << QVariantMap{{"resize", 4}, {"resize_long", 1000}} << "Resize"
                               << QVariant("4 1000");
    QTest::newRow("long edge, none stored")
        << QVariantMap{{"resize", 4}, {"resize_w", 800}} << "Resize" << QVariant("4 1280");
    QTest::newRow("percent") << QVariantMap{{"resize", 5}, {"resize_percent", 25}} << "Resize"
                             << QVariant("5 25");
    QTest::newRow("percent, none stored")
        << QVariantMap{{"resize", 5}} << "Resize" << QVariant("5 50");
    QTest::newRow("percent too high")
        << QVariantMap{{"resize", 5}, {"resize_percent", 5000}} << "Resize" << QVariant("5 1000");
    // The box is filled in for modes 3 and 6; with another mode it stays 0x0 even when one is
    // stored.
    QTest::newRow("box, with another mode")
        << QVariantMap{{"resize", 1}, {"resize_box", "800x600"}} << "Box" << QVariant("0x0");
    QTest::newRow("box") << QVariantMap{{"resize", 3}, {"resize_box", "800x600"}} << "Box"
                         << QVariant("800x600");
    QTest::newRow("fill box") << QVariantMap{{"resize", 6}, {"resize_box", "640X480"}} << "Box"
                              << QVariant("640x480");
    QTest::newRow("box, none stored")
        << QVariantMap{{"resize", 3}} << "Box" << QVariant("1280x1280");
    // Text that does not hold two numbers is replaced whole by the default box. Two readable
    // numbers are limited one by one instead, so 0x70000 becomes 1x65535.
    QTest::newRow("box of one number")
        << QVariantMap{{"resize", 3}, {"resize_box", "800"}} << "Box" << QVariant("1280x1280");
    QTest::newRow("box side zero")
        << QVariantMap{{"resize", 6}, {"resize_box", "0x70000"}} << "Box" << QVariant("1x65535");
    QTest::newRow("enlarge missing") << none << "NoEnlarge" << QVariant(false);
    QTest::newRow("never enlarge")
        << QVariantMap{{"no_enlarge", 1}} << "NoEnlarge" << QVariant(true);
    QTest::newRow("background missing") << none << "Background" << QVariant("#ffffff");
    QTest::newRow("background") << QVariantMap{{"background", "#FF8000"}} << "Background"
                                << QVariant("#ff8000");
    // Six hexadecimal digits after # are needed; a colour name or the short form gives white. The
    // accepted value is returned in lower case.
    QTest::newRow("background named")
        << QVariantMap{{"background", "red"}} << "Background" << QVariant("#ffffff");
    QTest::newRow("background short")
        << QVariantMap{{"background", "#f00"}} << "Background" << QVariant("#ffffff");
    QTest::newRow("flatten missing") << none << "Flatten" << QVariant(false);
    QTest::newRow("flatten") << QVariantMap{{"flatten", 1}} << "Flatten" << QVariant(true);
    QTest::newRow("rotate missing") << none << "Rotate" << QVariant(0);
    QTest::newRow("rotate") << QVariantMap{{"rotate", 270}} << "Rotate" << QVariant(270);
    QTest::newRow("rotate not a quarter") << QVariantMap{{"rotate", 45}} << "Rotate" << QVariant(0);
    // A full turn is not folded into range first: like 45, 360 is simply not one of the accepted
    // angles. Both give 0.
    QTest::newRow("rotate a whole turn") << QVariantMap{{"rotate", 360}} << "Rotate" << QVariant(0);
    QTest::newRow("mirror missing") << none << "Mirror" << QVariant("none");
    QTest::newRow("mirror") << QVariantMap{{"mirror", "vertical"}} << "Mirror"
                            << QVariant("vertical");
    QTest::newRow("mirror unknown")
        << QVariantMap{{"mirror", "diagonal"}} << "Mirror" << QVariant("none");
    QTest::newRow("dpi missing") << none << "Dpi" << QVariant(0);
    QTest::newRow("dpi") << QVariantMap{{"dpi", 300}} << "Dpi" << QVariant(300);
    // Out of range means unset here, not the nearest limit: 10001 and -72 both become 0, unlike
    // quality and jobs.
    QTest::newRow("dpi too high") << QVariantMap{{"dpi", 10001}} << "Dpi" << QVariant(0);
    QTest::newRow("dpi negative") << QVariantMap{{"dpi", -72}} << "Dpi" << QVariant(0);
    QTest::newRow("skip larger missing") << none << "SkipLarger" << QVariant(false);
    QTest::newRow("skip larger") << QVariantMap{{"skip_larger", 1}} << "SkipLarger"
                                 << QVariant(true);
    QTest::newRow("chosen folder") << QVariantMap{{"save", 2}} << "ToFolder" << QVariant(true);
    QTest::newRow("beside the source") << QVariantMap{{"save", 1}} << "ToFolder" << QVariant(false);
    QTest::newRow("folder missing") << none << "Folder" << QVariant(desktopFolder);
    // An empty path that was stored stays empty; the desktop folder stands in only when the key is
    // missing.
    QTest::newRow("folder empty") << QVariantMap{{"savepath", ""}} << "Folder" << QVariant("");
    QTest::newRow("jobs missing") << none << "Jobs" << QVariant(0);
    QTest::newRow("jobs") << QVariantMap{{"jobs", 8}} << "Jobs" << QVariant(8);
    // Jobs are limited to 0 to 64, and a missing key gives 0 as well.
    QTest::newRow("jobs above") << QVariantMap{{"jobs", 100}} << "Jobs" << QVariant(64);
    QTest::newRow("jobs below") << QVariantMap{{"jobs", -3}} << "Jobs" << QVariant(0);
    QTest::newRow("tree missing") << none << "KeepTree" << QVariant(false);
    QTest::newRow("tree off") << QVariantMap{{"keep_tree", 0}} << "KeepTree" << QVariant(false);
    QTest::newRow("tree on") << QVariantMap{{"keep_tree", 1}} << "KeepTree" << QVariant(true);
    QTest::newRow("tree other number")
        << QVariantMap{{"keep_tree", 2}} << "KeepTree" << QVariant(true);
    QTest::newRow("engine missing") << none << "Engine" << QVariant("tools");
    QTest::newRow("engine fast") << QVariantMap{{"engine", "fast"}} << "Engine" << QVariant("fast");
    // The engine name is matched with its case, so FAST is unknown and gives "tools".
    QTest::newRow("engine other case")
        << QVariantMap{{"engine", "FAST"}} << "Engine" << QVariant("tools");
    QTest::newRow("engine unknown")
        << QVariantMap{{"engine", "quick"}} << "Engine" << QVariant("tools");
}

void TestConfig::savedOptions()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, option);
    QFETCH(QVariant, expected);
    {
        // The block closes this store before ReadSavedOptions opens its own view of the same
        // settings.
        QSettings store(QStringLiteral("Vantorel"), QStringLiteral("Pictrail"));
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            store.setValue(it.key(), it.value());
    }
    const SavedOptions saved = ReadSavedOptions();
    const QVariantMap read{
        {"Format", saved.Format},
        {"Quality", saved.Quality},
        {"Resize", QStringLiteral("%1 %2").arg(saved.ResizeMode).arg(saved.ResizeValue)},
        {"ToFolder", saved.ToFolder},
        {"Folder", saved.Folder},
        {"Jobs", saved.Jobs},
        {"KeepTree", saved.KeepTree},
        {"Engine", saved.Engine},
        {"Box", QStringLiteral("%1x%2").arg(saved.ResizeBoxWidth).arg(saved.ResizeBoxHeight)},
        {"NoEnlarge", saved.NoEnlarge},
        {"Background", saved.Background},
        {"Flatten", saved.Flatten},
        {"Rotate", saved.Rotate},
        {"Mirror", MirrorModeText(saved.Mirror)},
        {"Dpi", saved.Dpi},
        {"SkipLarger", saved.SkipLarger},
    };
    // QVariantMap::value gives an invalid QVariant for an unknown key, so a misspelt option is
    // caught here with a clearer message than a failed comparison.
    QVERIFY(read.contains(option));
    QCOMPARE(read.value(option), expected);
}

PICTRAIL_TEST_MAIN_CORE(TestConfig)
#include "tst_config.moc"
