// The window's outputs per file: a preset's variants chosen in the window reach its runs as
// `pictrail-cli --preset` gives them, the Config card edits them with a checked text, and a run
// writes every variant's outputs, read back by readers other than their writers.

#include "TestEnv.h"

#include "app/MainWindow.h"
#include "app/NamePanel.h"
#include "app/VariantPanel.h"
#include "cli/CliOptions.h"
#include "config/Presets.h"
#include "config/SavedOptions.h"
#include "convert/output/Variant.h"
#include "convert/system/Runner.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "theme/StyledButton.h"
#include "translate/Translate.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

const QStringList WebSet = {QStringLiteral("format=WEBP,long-edge=64,name={name}-64w"),
                            QStringLiteral("format=PNG,width=40,name={name}-40w")};

QSettings store()
{
    return QSettings(QStringLiteral("Vantorel"), QStringLiteral("Pictrail"));
}

QList<OutputVariant> parsed(const QStringList &Texts)
{
    QList<OutputVariant> variants;
    for (const QString &text : Texts)
        variants << *ParseVariant(text, nullptr);
    return variants;
}

bool savePreset(const QString &Name, const QStringList &Variants, const QString &Folder = {})
{
    Preset preset;
    preset.Settings.SaveFormat = QStringLiteral("JPG");
    preset.Settings.SavePath = Folder;
    preset.Settings.Variants = parsed(Variants);
    return SavePreset(Name, preset);
}

std::unique_ptr<TFrmPictrail> makeWindow()
{
    auto window = std::make_unique<TFrmPictrail>();
    window->FormCreate({QStringLiteral("pictrail")});
    return window;
}

void choosePreset(TFrmPictrail *Window, const QString &Name)
{
    NamePanel *names = Window->namePanel();
    names->refreshPresets();
    const int index = names->CmbPreset->findText(Name);
    QVERIFY(index > 0);
    names->CmbPreset->setCurrentIndex(index);
    names->PresetChosen(index);
}

// What the command line makes of Arguments (the program's name first).
QList<OutputVariant> cliVariants(const QStringList &Arguments)
{
    QCommandLineParser parser;
    CliOptions options;
    QString error;
    if (parseCommandLine(parser, Arguments, &options, &error) != CliParseResult::Ok)
        qWarning() << error;
    return options.Settings.Variants;
}

// Acts on the variant dialog once it is up, as the user would; a click of Add… or Edit… opens it
// modally.
void whenVariantDialogShows(std::function<void(VariantDialog *)> Action)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, Action] {
        if (auto *dialog = qobject_cast<VariantDialog *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            Action(dialog);
        }
    });
    poll->start(20);
}

// Types Text into the dialog and confirms it.
void typeVariant(QPushButton *Button, const QString &Text)
{
    whenVariantDialogShows([Text](VariantDialog *dialog) {
        dialog->EditVariant->setText(Text);
        dialog->Buttons->button(QDialogButtonBox::Ok)->click();
    });
    Button->click();
}

// "WEBP 64x44" or "PNG 40x27" as readers other than the writers see them: libwebp's webpinfo for
// a WEBP, Qt's readers for the rest.
QString formatAndSize(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("missing");
    const QByteArray head = file.read(12);
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") {
        const QString info = RunAndCapture(QStringLiteral("webpinfo"), {Path});
        static const QRegularExpression plain(QStringLiteral("Width: (\\d+)\\s+Height: (\\d+)"));
        const QRegularExpressionMatch match = plain.match(info);
        return match.hasMatch()
                   ? QStringLiteral("WEBP %1x%2").arg(match.captured(1), match.captured(2))
                   : QStringLiteral("WEBP unreadable");
    }
    QImageReader reader(Path);
    const QImage image = reader.read();
    if (image.isNull())
        return QStringLiteral("unreadable");
    return QStringLiteral("%1 %2x%3")
        .arg(QString::fromLatin1(QImageReader::imageFormat(Path)).toUpper())
        .arg(image.width())
        .arg(image.height());
}

} // namespace

class TestWindowVariants : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InitTranslation(); }
    void init()
    {
        QSettings settings = store();
        settings.clear();
        settings.sync();
    }
    void cleanup() { QApplication::closeAllWindows(); }

    void presetVariantsReachTheRun();
    void windowRunWritesEveryVariant();
    void failedVariantFailsTheRow();
    void editorChangesTheRun();
    void invalidTextRefused_data();
    void invalidTextRefused();
    void runRefusedForAVariantItsOptionsCannotMake();
    void labelsInTheWindowsLanguage_data();
    void labelsInTheWindowsLanguage();
};

// A preset with variants chosen in the window keeps them: the run gets what --preset gives the
// command line, they survive a restart (and --settings reads them), "Save as…" saves them, and a
// preset without variants takes them away again.
void TestWindowVariants::presetVariantsReachTheRun()
{
    QVERIFY(savePreset(QStringLiteral("web"), WebSet));
    QVERIFY(savePreset(QStringLiteral("plain"), {}));
    const QList<OutputVariant> byPreset =
        cliVariants({QStringLiteral("pictrail-cli"), QStringLiteral("--preset"),
                     QStringLiteral("web"), QStringLiteral("x.jpg")});
    QCOMPARE(byPreset, parsed(WebSet));
    {
        auto w = makeWindow();
        QCOMPARE(w->Settings.snapshot().Variants, QList<OutputVariant>());
        choosePreset(w.get(), QStringLiteral("web"));
        QCOMPARE(w->Settings.snapshot().Variants, byPreset);
        QListWidget *list = w->variantPanel()->LstVariants;
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QStringLiteral("WEBP, Long edge 64 → {name}-64w"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("PNG, Width 40 → {name}-40w"));
        // Start names what the outputs per file make, not the format buttons' choice.
        QCOMPARE(w->BtnStart->text(), QStringLiteral("Convert to WEBP, PNG"));

        SetPresetNameHandler([](QWidget *, const QString &) { return QStringLiteral("copy"); });
        const auto restore = qScopeGuard([] { SetPresetNameHandler({}); });
        w->namePanel()->SavePresetClick();
        Preset copy;
        QVERIFY(ReadPreset(QStringLiteral("copy"), &copy));
        QCOMPARE(copy.Settings.Variants, byPreset);
    }
    {
        auto w = makeWindow();
        QCOMPARE(w->Settings.snapshot().Variants, byPreset);
        QCOMPARE(cliVariants({QStringLiteral("pictrail-cli"), QStringLiteral("--settings"),
                              QStringLiteral("x.jpg")}),
                 byPreset);
        choosePreset(w.get(), QStringLiteral("plain"));
        QCOMPARE(w->Settings.snapshot().Variants, QList<OutputVariant>());
        QCOMPARE(w->BtnStart->text(), QStringLiteral("Convert to ") + w->SaveFormat);
        QVERIFY(!store().contains(QStringLiteral("variants")));
        // The empty list says so rather than showing nothing.
        QCOMPARE(w->variantPanel()->LstVariants->count(), 1);
        QVERIFY(!(w->variantPanel()->LstVariants->item(0)->flags() & Qt::ItemIsSelectable));
        QVERIFY(!w->variantPanel()->BtnRemoveVariant->isEnabled());
    }
}

// A run from the window over a real photo writes each variant's output, at each one's format and
// size, and the row tells them all; before the run its names are previewed.
void TestWindowVariants::windowRunWritesEveryVariant()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpeg"));
    QVERIFY(QFile::copy(QStringLiteral(PICTRAIL_FIXTURES "/real/video-001.jpeg"), photo));
    // The preset names its folder, as a complete set of options does.
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(savePreset(QStringLiteral("web"),
                       WebSet + QStringList{QStringLiteral("quality=60,fit=50x50,name={name}-s")},
                       out));
    auto w = makeWindow();
    choosePreset(w.get(), QStringLiteral("web"));
    w->AddFile({photo});
    QCOMPARE(w->namePanel()->plannedNames(0),
             QStringLiteral("photo-64w.webp\nphoto-40w.png\nphoto-s.jpg"));
    w->BtnStartClick();
    QVERIFY(QTest::qWaitFor([&w] { return !w->IsRunning(); }, 60000));
    FileListModel *rows = w->ListFile->fileModel();
    QCOMPARE(rows->state(0), FileStatus::Done);
    QCOMPARE(rows->outputs(0).size(), 3);
    QCOMPARE(formatAndSize(out + QStringLiteral("/photo-64w.webp")), QStringLiteral("WEBP 64x44"));
    QCOMPARE(formatAndSize(out + QStringLiteral("/photo-40w.png")), QStringLiteral("PNG 40x27"));
    QCOMPARE(formatAndSize(out + QStringLiteral("/photo-s.jpg")), QStringLiteral("JPEG 50x34"));
    const QString reason = rows->reason(0);
    QVERIFY2(reason.contains(QStringLiteral("WEBP, Long edge 64 → photo-64w.webp")),
             qPrintable(reason));
    QVERIFY2(reason.contains(QStringLiteral("PNG, Width 40 → photo-40w.png")), qPrintable(reason));
}

// One variant that cannot be made fails the row with its reason; the other's output is kept and
// stays the row's.
void TestWindowVariants::failedVariantFailsTheRow()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpeg"));
    QVERIFY(QFile::copy(QStringLiteral(PICTRAIL_FIXTURES "/real/video-001.jpeg"), photo));
    QVERIFY(savePreset(QStringLiteral("tiny"),
                       {QStringLiteral("format=JPG,max-size=1,name={name}-tiny"),
                        QStringLiteral("format=PNG,width=40")}));
    auto w = makeWindow();
    choosePreset(w.get(), QStringLiteral("tiny"));
    w->AddFile({photo});
    w->BtnStartClick();
    QVERIFY(QTest::qWaitFor([&w] { return !w->IsRunning(); }, 60000));
    FileListModel *rows = w->ListFile->fileModel();
    QCOMPARE(rows->state(0), FileStatus::Failed);
    const QString reason = rows->reason(0);
    QVERIFY2(reason.contains(QStringLiteral("variant 1 (JPG)")) &&
                 reason.contains(QStringLiteral("cannot fit 1 bytes")),
             qPrintable(reason));
    QVERIFY2(reason.contains(QStringLiteral("PNG, Width 40 → photo.png")), qPrintable(reason));
    QCOMPARE(rows->outputs(0), QStringList{dir.filePath(QStringLiteral("photo.png"))});
    QCOMPARE(formatAndSize(dir.filePath(QStringLiteral("photo.png"))), QStringLiteral("PNG 40x27"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("photo-tiny.jpg"))));
}

// Add…, Edit… and Remove change the variants the next run makes, and the store keeps them.
void TestWindowVariants::editorChangesTheRun()
{
    auto w = makeWindow();
    VariantPanel *panel = w->variantPanel();
    QVERIFY(!panel->BtnEditVariant->isEnabled());
    typeVariant(panel->BtnAddVariant, QStringLiteral("format=WEBP,long-edge=800"));
    typeVariant(panel->BtnAddVariant, QStringLiteral("width=320,name={name}-320w"));
    QCOMPARE(w->Settings.snapshot().Variants,
             parsed({QStringLiteral("format=WEBP,long-edge=800"),
                     QStringLiteral("width=320,name={name}-320w")}));
    QCOMPARE(panel->LstVariants->currentRow(), 1);
    QCOMPARE(store().value(QStringLiteral("variants")).toStringList().size(), 2);

    panel->LstVariants->setCurrentRow(0);
    typeVariant(panel->BtnEditVariant, QStringLiteral("format=AVIF,percent=50"));
    QCOMPARE(w->Settings.snapshot().Variants.first(),
             *ParseVariant(QStringLiteral("format=AVIF,percent=50"), nullptr));

    panel->LstVariants->setCurrentRow(1);
    panel->BtnRemoveVariant->click();
    QCOMPARE(w->Settings.snapshot().Variants, parsed({QStringLiteral("format=AVIF,percent=50")}));
    // A restart shows what was left.
    w.reset();
    auto again = makeWindow();
    QCOMPARE(again->Settings.snapshot().Variants,
             parsed({QStringLiteral("format=AVIF,percent=50")}));
    QCOMPARE(again->variantPanel()->LstVariants->item(0)->text(),
             QStringLiteral("AVIF, Percent 50% → {name}"));
}

void TestWindowVariants::invalidTextRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown key") << "size=800"
                                 << "unknown key \"size\"";
    QTest::newRow("unknown format") << "format=BMP"
                                    << "unknown format \"BMP\"";
    QTest::newRow("two sizes") << "long-edge=800,width=20"
                               << "cannot be used together";
    QTest::newRow("no pair") << "webp"
                             << "\"webp\" is no key=value pair";
    // Over a run to PNG, which takes no size limit.
    QTest::newRow("limit on PNG") << "max-size=100K"
                                  << "PNG";
}

// The dialog refuses a text ParseVariant or VariantProblem refuses, with its reason shown and OK
// disabled; nothing reaches the run when the user gives up.
void TestWindowVariants::invalidTextRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    store().setValue(QStringLiteral("format"), QStringLiteral("PNG"));
    auto w = makeWindow();
    QString shown;
    bool okEnabled = true;
    whenVariantDialogShows([&](VariantDialog *dialog) {
        dialog->EditVariant->setText(text);
        shown = dialog->LblVariantCheck->text();
        okEnabled = dialog->Buttons->button(QDialogButtonBox::Ok)->isEnabled();
        // Return, as the user would press it, does not get past a disabled OK either.
        QTest::keyClick(dialog->EditVariant, Qt::Key_Return);
        if (dialog->isVisible())
            dialog->reject();
    });
    w->variantPanel()->BtnAddVariant->click();
    QVERIFY(!okEnabled);
    QVERIFY2(shown.startsWith(QStringLiteral("This variant cannot be made: ")), qPrintable(shown));
    QVERIFY2(shown.contains(reason), qPrintable(shown));
    QCOMPARE(w->Settings.snapshot().Variants, QList<OutputVariant>());
    QVERIFY(!store().contains(QStringLiteral("variants")));
}

// A stored variant the options no longer let be made (a size limit, the format since changed
// to one that takes none) stops Start with its reason, as the command line refuses it.
void TestWindowVariants::runRefusedForAVariantItsOptionsCannotMake()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpeg"));
    QVERIFY(QFile::copy(QStringLiteral(PICTRAIL_FIXTURES "/real/video-001.jpeg"), photo));
    store().setValue(QStringLiteral("variants"), QStringList{QStringLiteral("max-size=100K")});
    auto w = makeWindow();
    w->AddFile({photo});
    w->BtnPNG->setChecked(true);
    w->BtnStartClick();
    QVERIFY(!w->IsRunning());
    QVERIFY2(w->LblSummary->text().startsWith(QStringLiteral("This variant cannot be made: ")),
             qPrintable(w->LblSummary->text()));
    QCOMPARE(w->ListFile->fileModel()->state(0), FileStatus::Ready);
    QListWidget *list = w->variantPanel()->LstVariants;
    QVERIFY(list->item(0)->toolTip().contains(QStringLiteral("PNG")));
    // Its red reads on a dark list as well as on a light one.
    for (const QColor base : {QColor(Qt::white), QColor(0x20, 0x20, 0x20)}) {
        QPalette palette = list->palette();
        palette.setColor(QPalette::Base, base);
        list->setPalette(palette);
        w->variantPanel()->refresh(w->Settings.snapshot());
        const QColor red = list->item(0)->foreground().color();
        QVERIFY2(red.red() > 2 * red.green() && std::abs(red.lightness() - base.lightness()) > 100,
                 qPrintable(red.name() + QStringLiteral(" on ") + base.name()));
    }
}

// A variant's size reads in the window's language, in the size combo's own words.
void TestWindowVariants::labelsInTheWindowsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("label");
    QTest::newRow("en long edge") << "en" << ResizeModes::LongEdge << "WEBP, Long edge 1600";
    QTest::newRow("ru long edge") << "ru" << ResizeModes::LongEdge << "WEBP, По длинной 1600";
    QTest::newRow("fr fill") << "fr" << ResizeModes::Fill << "WEBP, Remplir 64×48";
    QTest::newRow("ja original") << "ja" << ResizeModes::Original << "WEBP";
}
void TestWindowVariants::labelsInTheWindowsLanguage()
{
    QFETCH(QString, language);
    QFETCH(int, mode);
    QFETCH(QString, label);
    const QString before = CurrentLanguage();
    const auto restore = qScopeGuard([before] { SetCurrentLanguage(before); });
    SetCurrentLanguage(language);
    QCOMPARE(VariantSizeLabel(QStringLiteral("WEBP"), mode, 1600, QSize(64, 48)), label);
}

PICTRAIL_TEST_MAIN(TestWindowVariants)
#include "tst_windowvariants.moc"
