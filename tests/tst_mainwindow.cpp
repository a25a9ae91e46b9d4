#include "ShapeText.h"
#include "TestEnv.h"
#include "TestTools.h"

#include "app/ListActions.h"
#include "app/MainWindow.h"
#include "app/NamePanel.h"
#include "app/ProgressText.h"
#include "app/RunPanel.h"
#include "app/ScreenFit.h"
#include "app/SpinEdit.h"
#include "app/Thumbnails.h"
#include "cli/CliOptions.h"
#include "config/Presets.h"
#include "config/SavedOptions.h"
#include "convert/engine/BatchEngine.h"
#include "convert/output/Shape.h"
#include "convert/system/SpecialFolders.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "list/ListFilter.h"
#include "list/SizeText.h"
#include "theme/ActivityIndicator.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"
#include "translate/Translate.h"
#include "update/Update.h"
#include "update/UpdateRequest.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QSvgWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <cmath>
#include <memory>

using Values = QMap<QString, QVariant>;
// Lets a map of settings travel through a test table column and QFETCH. The alias is needed
// because the comma inside the map's template arguments would split the macro's argument in two.
Q_DECLARE_METATYPE(Values)

namespace {

// How far right a button's caption reaches, in pixels from the button's left: a twin of it
// (same caption, font and state) is drawn by the style with room to spare, and the rightmost
// column that differs from the background is the caption's last. Measured on what is drawn, not
// on what a font's metrics promise.
template<typename Button> int inkReach(Button *Real)
{
    Button twin(Real->text());
    twin.setFont(Real->font());
    twin.setChecked(Real->isChecked());
    twin.resize(Real->width() + 200, Real->height());
    const QImage image = twin.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = image.pixel(image.width() - 1, image.height() / 2);
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != background)
                return int(std::ceil((x + 1) / image.devicePixelRatio()));
        }
    }
    return 0;
}

// Opens the same organization and application pair as the two helpers below. QSettings cannot be
// copied, so this return by value relies on C++17 building the object directly in the caller's
// variable.
QSettings store()
{
    return QSettings(QStringLiteral("Vantorel"), QStringLiteral("Pictrail"));
}

// Adds to or overwrites what is stored and leaves other keys alone. QSettings objects for the same
// location in one process see each other's changes at once, so a window that is already open reads
// these values the next time it looks.
void writeStore(const Values &values)
{
    QSettings settings(QStringLiteral("Vantorel"), QStringLiteral("Pictrail"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// What the store holds under Name, as text (an INI file keeps only text); a null string when
// nothing is stored.
QString stored(const QString &Name)
{
    QSettings settings(QStringLiteral("Vantorel"), QStringLiteral("Pictrail"));
    // A null and an empty QString compare equal, so a comparison with QString() accepts a key that
    // is absent as well as one stored with empty text.
    return settings.contains(Name) ? settings.value(Name).toString() : QString();
}

// Creates a window in the two steps a start needs: the constructor, then FormCreate, which reads
// the command line and the stored options. The first argument stands for the program path, so real
// arguments begin at index 1. The window is not shown; tests that need focus, keys or mouse clicks
// call showWindow afterwards.
std::unique_ptr<TFrmPictrail> makeWindow(const QStringList &arguments = {
                                             QStringLiteral("pictrail")})
{
    auto window = std::make_unique<TFrmPictrail>();
    window->FormCreate(arguments);
    return window;
}

// Returns false when the window does not reach the screen in time. show() returns before that
// moment, and focus or input sent too early could be lost.
bool showWindow(TFrmPictrail *window)
{
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

// Starts a run over one small file with tools that take their time, so it stays in progress.
bool startRun(TFrmPictrail *window, const SlowTools &tools)
{
    // Static, so the folder and the picture in it outlive this call; the run started here still
    // needs its source after the function has returned. The same file is written again by each
    // later call.
    static QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("slow.png"));
    QImage(4, 4, QImage::Format_RGB32).save(file, "PNG");
    window->AddFile({file});
    // Must come before the start, so that the run finds the slow tools rather than the usual ones.
    // The tools object belongs to the caller and has to live until the run has ended.
    window->engine()->setToolFolder(tools.folder());
    window->BtnStartClick();
    return window->IsRunning();
}

// Stops the run and waits for its end.
bool endRun(TFrmPictrail *window)
{
    // Stopping is a request and does not end the run at once, so the wait lets the event loop work
    // for up to 10 seconds. The result is false if the run is still going then, and callers check
    // it before their temporary folders and tools go away.
    window->StopRun();
    return QTest::qWaitFor([window] { return !window->IsRunning(); }, 10000);
}

// Returns the object name of the checked format button, or an empty string when none is checked.
// The empty case is a real one: a stored format of "jpg" in lower case matches no button.
QString checkedFormatButton(TFrmPictrail *w)
{
    for (QRadioButton *button :
         {w->BtnJPG, w->BtnPNG, w->BtnGIF, w->BtnWEBP, w->BtnTIFF, w->BtnAVIF, w->BtnJXL})
        if (button->isChecked())
            return button->objectName();
    return QString();
}

// Reads the titles in the order of the rows, so a test can check the order as well as the content.
// Where a folder was added the caller sorts the result, since the file system decides that order.
QStringList listTitles(TFrmPictrail *w)
{
    QStringList titles;
    FileListModel *model = w->ListFile->fileModel();
    for (int row = 0; row < model->count(); ++row)
        titles << model->info(row)->Title;
    return titles;
}

// A file that the list types as JPG by its first bytes.
void writeJpeg(const QString &path)
{
    QFile file(path);
    // QVERIFY leaves the function with a plain return, so it can be used only where the function
    // returns void. A failure here ends this helper and is recorded, but the calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(60, '\0'));
}

// Runs Action on the folder dialog once it is on screen.
void whenFolderDialogShows(std::function<void(QFileDialog *)> Action)
{
    // Call this before the click that opens the dialog: the click does not return until the dialog
    // is closed, so the action has to be waiting already. A timer still fires inside the dialog's
    // own event loop, which is how the action gets its turn.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, Action] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            // The timer stops before the action runs, so an action that lets events through cannot
            // be started twice. It is released with deleteLater because it is still sending the
            // very signal that runs this lambda, and the lambda holds the action.
            poll->stop();
            poll->deleteLater();
            Action(dialog);
        }
    });
    poll->start(20);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void labelsFit_data();
    void labelsFit();
    void firstStart();
    void loadStoredOptions_data();
    void loadStoredOptions();
    void widthDefaults();
    void sizeModeOriginalStoresNothingMore();
    void qualityTypingIsStored();
    void fastEngineChoice();
    void maxSizeFollowsFormat_data();
    void maxSizeFollowsFormat();
    void maxSizeStoredAndReadBack();
    void maxSizeReachesTheEngine();
    void sizeColumnAndTotal();
    void scaledToFitNote();
    void untypedFilesAskTheEngine();
    void formatChoice_data();
    void formatChoice();
    void pathChoice();
    void keepTreeChoice();
    void folderPickerCancelled();
    void folderPickerConfirmed();
    void commandLine_data();
    void commandLine();
    void addArguments_data();
    void addArguments();
    void cardSwitching();
    void closeRefusedDuringRun();
    void updateCallback_data();
    void updateCallback();
    void links_data();
    void links();
    void versionLineGivesFocusAway();

    void spinFieldReading_data();
    void spinFieldReading();
    void spinFieldSetting_data();
    void spinFieldSetting();
    void spinFieldFocusOutClamps();
    void addFilesAndFolders();
    void deleteKeysAndUndo();
    void emptyHintAndDropHighlight();
    void summaryCountsTheList();
    // --- screens, tool tips, progress ---
    void fitOnScreen_data();
    void fitOnScreen();
    void smallWindowKeepsEveryControlReachable_data();
    void smallWindowKeepsEveryControlReachable();
    void windowGrowsWithTheList();
    void toolTipsTranslated_data();
    void toolTipsTranslated();
    void sizeFieldRefusesZero_data();
    void sizeFieldRefusesZero();
    void progressText_data();
    void progressText();
    void progressBarCountsTheRun();
    void namesPreviewedAndRefusedBeforeStart();
    void presetsOnTheHomeCard();
    void shapeOptionsAsTheCommandLine_data();
    void shapeOptionsAsTheCommandLine();
    void typedSizeNeverReachesARunOutOfRange_data();
    void typedSizeNeverReachesARunOutOfRange();
    void backgroundFromTheColourDialog_data();
    void backgroundFromTheColourDialog();
    void windowRunShapesAsTheCommandLine_data();
    void windowRunShapesAsTheCommandLine();
    void presetKeepsTheShape();
    void configCardShownWhole();

private:
    // The links the program asked to open, in order. The handler set in initTestCase appends here
    // instead of starting a browser, and init empties the list, so index 0 is the first link of
    // the current run.
    QStringList m_opened;
};

// Runs once before the tests. The text table has to be ready before a window takes its captions
// from it, and the link handler stays in place for the whole test object, whose list it fills.
void TestMainWindow::initTestCase()
{
    InitTranslation();
    SetOpenDocumentHandler([this](const QString &link) { m_opened << link; });
}

// Gives each test and data row an empty store, so that no row depends on what an earlier one
// chose. The sync writes the cleared state out before a window reads it.
void TestMainWindow::init()
{
    QSettings settings = store();
    settings.clear();
    settings.sync();
    m_opened.clear();
}

// Runs after a test whether it passed or stopped at a failed check, so a window left on screen
// cannot take the focus or the active place from the next test.
void TestMainWindow::cleanup()
{
    QApplication::closeAllWindows();
}

void TestMainWindow::layout()
{
    auto w = makeWindow();
    QCOMPARE(w->objectName(), QStringLiteral("FrmPictrail"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Pictrail"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Pictrail"));
    QCOMPARE(w->size(), QSize(429, 483));
    // Resizable and maximisable; on a screen with room for it the default size is the least.
    QCOMPARE(w->minimumSize(), QSize(429, 483));
    QVERIFY(w->maximumSize().width() > 429 && w->maximumSize().height() > 483);
    QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(showWindow(w.get()));

    // The accent strip comes first in the window's column, above the header.
    QVERIFY(w->themeHelper());
    QCOMPARE(w->layout()->itemAt(0)->widget(), w->themeHelper()->strip());

    QCOMPARE(w->PnlHead->height(), 50);
    QCOMPARE(w->BtnHead->geometry(), QRect(10, 10, 289, 30));
    QCOMPARE(w->PnlLogo->geometry(), QRect(309, 0, 120, 50));
    QCOMPARE(w->ImgLogo->geometry(), QRect(3, 0, 112, 50));
    QCOMPARE(w->ImgLogo->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(w->BtnHome->text(), QStringLiteral("Home"));
    QCOMPARE(w->BtnConfig->text(), QStringLiteral("Config"));
    QVERIFY(w->BtnHome->isChecked());
    QVERIFY(!w->BtnConfig->isChecked());
    QVERIFY(w->BtnDonate->isHidden());
    QCOMPARE(w->BtnStart->styleAppearance(), QStringLiteral("Outline"));
    QCOMPARE(w->BtnHome->styleAppearance(), QStringLiteral("Header"));

    // The cards fill the window below the header with a margin of 3, less the strip's height.
    const int strip = w->themeHelper()->strip()->height();
    QCOMPARE(QRect(w->PnlMain->mapTo(w.get(), QPoint(0, 0)), w->PnlMain->size()),
             QRect(3, 53 + strip, 423, 427 - strip));
    QCOMPARE(w->PnlMain->currentWidget(), w->PnlHome);
    QCOMPARE(w->ListFile->width(), 407);
    QCOMPARE(w->ChkSize->geometry().size(), QSize(84, 23));
    QCOMPARE(w->PnlStart->size(), QSize(120, 46));
    QCOMPARE(w->BtnStart->geometry(), QRect(0, 8, 120, 35));
    QCOMPARE(w->Indicator->pos(), QPoint(8, 13));
    QVERIFY(w->Indicator->isHidden());
    QVERIFY(w->ProgressBar->isHidden());
    QCOMPARE(w->ProgressBar->height(), 17);
    QCOMPARE(
        QStringList({w->ChkSize->itemText(0), w->ChkSize->itemText(1), w->ChkSize->itemText(2)}),
        QStringList({"Original", "Width", "Height"}));

    // Config card
    QCOMPARE(w->GrpOutput->geometry(), QRect(8, 6, 413, 105));
    QCOMPARE(w->GrpOutput->title(), QStringLiteral("Output Path"));
    QCOMPARE(w->ChkKeepTree->geometry(), QRect(35, 72, 336, 17));
    QCOMPARE(w->ChkKeepTree->text(), QStringLiteral("Keep folder structure"));
    QCOMPARE(w->GrpOption->geometry(), QRect(8, 117, 413, 256));
    QCOMPARE(w->GrpOption->title(), QStringLiteral("Convert Option"));
    QCOMPARE(w->ChkPath_1->text(), QStringLiteral("Original File Folder"));
    QVERIFY(w->ChkPath_1->width() >= w->ChkPath_1->sizeHint().width());
    QCOMPARE(w->BtnSaveDir->geometry(), QRect(376, 46, 20, 21));
    QCOMPARE(w->BtnTIFF->geometry(), QRect(270, 36, 46, 17));
    QCOMPARE(w->BtnAVIF->geometry(), QRect(318, 36, 46, 17));
    QCOMPARE(w->BtnJXL->geometry(), QRect(366, 36, 41, 17));
    QCOMPARE(w->Label1->text(), QStringLiteral("Format"));
    QCOMPARE(w->LblQuality->text(), QStringLiteral("Quality"));
    QCOMPARE(w->EditQuality->geometry(), QRect(80, 68, 54, 24));
    // Below the files-at-once field, inside the group box.
    QCOMPARE(w->ChkFastEngine->text(), QStringLiteral("Fast engine (libvips)"));
    QCOMPARE(w->ChkFastEngine->geometry().topLeft(), QPoint(16, 134));
    QVERIFY(w->ChkFastEngine->geometry().bottom() < w->GrpOption->height());
    QVERIFY(w->ChkFastEngine->geometry().top() > w->EditJobs->geometry().bottom());
    // The size limit in a row of its own below: the check box under the fast engine's, the
    // number in the column of quality and jobs, the unit after it.
    QCOMPARE(w->ChkMaxSize->text(), QStringLiteral("At most"));
    QCOMPARE(w->LblMaxKb->text(), QStringLiteral("KB"));
    QCOMPARE(w->ChkMaxSize->x(), w->ChkFastEngine->x());
    QVERIFY(w->ChkMaxSize->geometry().top() > w->ChkFastEngine->geometry().bottom());
    QCOMPARE(w->SpnMaxKb->geometry().size(), QSize(70, 24));
    QCOMPARE(w->SpnMaxKb->y(), 164);
    QVERIFY(w->SpnMaxKb->x() >= w->EditQuality->x());
    QVERIFY(w->LblMaxKb->x() > w->SpnMaxKb->geometry().right());
    QVERIFY(w->SpnMaxKb->geometry().bottom() < w->GrpOption->height());
    // Clear of the version line at the card's foot (the card is not laid out while hidden).
    QVERIFY(w->GrpOption->geometry().bottom() < w->PnlMain->height() - w->PnlInfo->height());
    QVERIFY(w->EditInfo->isReadOnly());
    QVERIFY(!w->EditInfo->hasFrame());
    QVERIFY(!(w->EditInfo->focusPolicy() & Qt::TabFocus));

    // The format menu of the Start button.
    QStringList items;
    for (QAction *item : w->PopSave->actions())
        items << item->text();
    QCOMPARE(items, QStringList({"JPG", "PNG", "GIF", "WEBP", "TIFF", "AVIF", "JXL"}));
    QCOMPARE(w->BtnStart->contextMenuPolicy(), Qt::CustomContextMenu);
}

// In every language of the text table the option captions show whole, and the labels stay
// clear of the controls right of them.
void TestMainWindow::labelsFit_data()
{
    QTest::addColumn<QString>("language");
    for (const char *language : {"ko", "en", "ja", "zh", "ru", "it", "fr"})
        QTest::newRow(language) << QString::fromLatin1(language);
}

void TestMainWindow::labelsFit()
{
    QFETCH(QString, language);
    const QString before = CurrentLanguage();
    SetCurrentLanguage(language);
    auto w = makeWindow();
    SetCurrentLanguage(before);

    QCOMPARE(w->Label1->text(), Translate(QStringLiteral("저장형식 :"), language));
    for (QWidget *control :
         std::initializer_list<QWidget *>{w->ChkPath_1, w->Label1, w->LblQuality, w->ChkFastEngine})
        QVERIFY2(control->width() >= control->sizeHint().width(),
                 qPrintable(control->objectName()));
    QVERIFY(w->Label1->geometry().right() < w->BtnJPG->x());
    QVERIFY(w->LblQuality->geometry().right() < w->EditQuality->x());
    QCOMPARE(w->BtnJPG->x(), w->EditQuality->x());
    // The seven formats in one row, inside the group, each caption whole, none over the next
    // one's caption.
    const QList<QRadioButton *> formats{w->BtnJPG,  w->BtnPNG,  w->BtnGIF, w->BtnWEBP,
                                        w->BtnTIFF, w->BtnAVIF, w->BtnJXL};
    for (int i = 0; i < formats.size(); ++i) {
        QRadioButton *button = formats[i];
        const int reach = inkReach(button);
        QVERIFY2(reach > 0 && reach <= button->width(),
                 qPrintable(QStringLiteral("%1: caption to %2 in %3")
                                .arg(button->objectName())
                                .arg(reach)
                                .arg(button->width())));
        QCOMPARE(button->y(), w->BtnJPG->y());
        if (i > 0)
            QVERIFY(formats[i - 1]->geometry().right() < button->x());
    }
    QVERIFY(w->BtnJXL->geometry().right() < w->GrpOption->width());
    // The folder-structure choice shows whole inside its group.
    QCOMPARE(w->ChkKeepTree->text(), Translate(QStringLiteral("폴더 구조 유지"), language));
    QVERIFY(w->ChkKeepTree->width() >= w->ChkKeepTree->sizeHint().width());
    QVERIFY(w->ChkKeepTree->geometry().right() < w->GrpOutput->width());
    QVERIFY(w->ChkKeepTree->geometry().bottom() < w->GrpOutput->height());
    QCOMPARE(w->ChkFastEngine->text(), Translate(QStringLiteral("빠른 엔진 (libvips)"), language));
    QVERIFY(w->ChkFastEngine->geometry().right() < w->GrpOption->width());
    // The metadata controls show whole right of quality and jobs, clear of them and of the
    // fast-engine choice, inside the group.
    QCOMPARE(w->ChkKeepDates->text(), Translate(QStringLiteral("파일 날짜 유지"), language));
    for (QWidget *control : std::initializer_list<QWidget *>{w->LblMetadata, w->ChkKeepDates,
                                                             w->ChkStrict, w->CmbMetadata}) {
        QVERIFY2(control->width() >= control->sizeHint().width(),
                 qPrintable(control->objectName()));
        QVERIFY2(control->geometry().right() < w->GrpOption->width(),
                 qPrintable(control->objectName()));
    }
    QVERIFY(w->LblMetadata->geometry().right() < w->CmbMetadata->x());
    QVERIFY(w->EditQuality->geometry().right() < w->LblMetadata->x());
    QVERIFY(w->EditJobs->geometry().right() < w->ChkKeepDates->x());
    QVERIFY(w->ChkFastEngine->x() + w->ChkFastEngine->sizeHint().width() < w->ChkStrict->x());
    // The size limit: its caption whole before its number, which stands in the fields' column.
    QCOMPARE(w->ChkMaxSize->text(), Translate(QStringLiteral("최대"), language));
    QVERIFY(w->SpnMaxKb->x() >= w->EditQuality->x());
    const int reach = inkReach(w->ChkMaxSize);
    QVERIFY2(
        reach > 0 && reach <= w->ChkMaxSize->width(),
        qPrintable(QStringLiteral("caption to %1 in %2").arg(reach).arg(w->ChkMaxSize->width())));
    QVERIFY(w->ChkMaxSize->geometry().right() < w->SpnMaxKb->x());
    QVERIFY(w->LblMaxKb->width() >= w->LblMaxKb->sizeHint().width());
    QVERIFY(w->LblMaxKb->geometry().right() < w->GrpOption->width());
}

// Starts with nothing stored but the address of the update service, then checks the defaults, what
// the start wrote, a drop on the window and the update request.
void TestMainWindow::firstStart()
{
    // The update service stands at a local port, where a normal start must ask it.
    QTcpServer service;
    // With no port given, the system picks a free one, so test runs side by side do not collide.
    // The store must have the address before makeWindow, which begins the check.
    QVERIFY(service.listen(QHostAddress::LocalHost));
    writeStore({{"update_host", QStringLiteral("127.0.0.1:%1").arg(service.serverPort())}});
    auto w = makeWindow();
    QCOMPARE(w->SaveFormat, QStringLiteral("JPG"));
    QCOMPARE(checkedFormatButton(w.get()), QStringLiteral("BtnJPG"));
    QCOMPARE(w->BtnStart->text(), QStringLiteral("Convert to JPG"));
    QVERIFY(w->ChkPath_1->isChecked());
    QVERIFY(!w->ChkPath_2->isChecked());
    // The default for the chosen folder is a subfolder of the desktop. It is offered as text
    // alone; the next line makes sure that starting the program leaves nothing behind on the
    // desktop.
    QCOMPARE(w->ChkPath_2->text(), GetSpecialFolder(CSIDL_DESKTOP) + QStringLiteral("/Pictrail"));
    QVERIFY(!QFileInfo::exists(w->ChkPath_2->text())); // not created at start
    QCOMPARE(w->ChkSize->currentIndex(), 0);
    QVERIFY(w->EditSize->isHidden());
    QCOMPARE(w->EditSize->value(), 540);
    QCOMPARE(w->EditQuality->value(), 75);
    QCOMPARE(w->ListFile->fileModel()->count(), 0);
    QVERIFY(!w->AutoMode);

    // Checking the defaults stored the two radio choices, and nothing else.
    QSettings settings = store();
    QStringList keys = settings.allKeys();
    keys.sort();
    // The third key, "update_host", is the one this test wrote itself. Quality and size are absent
    // because showing a default does not store it.
    QCOMPARE(keys, (QStringList{"format", "save", "update_host"}));
    QCOMPARE(stored("save"), QStringLiteral("1"));
    QCOMPARE(stored("format"), QStringLiteral("JPG"));

    // Normal start: files dropped on the window are listed, and the update service is asked.
    QTemporaryDir files;
    writeJpeg(files.filePath(QStringLiteral("dropped.jpg")));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(files.filePath(QStringLiteral("dropped.jpg")))});
    // The mime data is passed by pointer and has to outlive both events. sendEvent delivers
    // directly, so acceptance and the new row can be checked on the next line without waiting.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &drop);
    QCOMPARE(listTitles(w.get()), QStringList{QStringLiteral("dropped.jpg")});
    // The request goes out through the event loop, so the check is repeated for up to 10 seconds.
    // The connection is then dropped without an answer, since being asked is all that is tested.
    QTRY_VERIFY_WITH_TIMEOUT(service.hasPendingConnections(), 10000);
    service.nextPendingConnection()->abort();
    QCOMPARE(MainForm(), w.get());

    // The snapshot is a copy of the options as the engine gets them. Checking it beside the
    // widgets catches a value that is shown but not passed on.
    const ConversionSettings shared = w->Settings.snapshot();
    QCOMPARE(shared.SaveFormat, QStringLiteral("JPG"));
    QCOMPARE(shared.Quality, 75);
    QCOMPARE(shared.ResizeMode, 0);
    QCOMPARE(shared.AutoMode, false);
}

// Each row gives the stored values before the start, what the window must show, and the keys to
// look at afterwards. Three outcomes are told apart: a value out of range is corrected and written
// back, a value of the wrong kind counts as missing, and a usable value is left as it is.
void TestMainWindow::loadStoredOptions_data()
{
    QTest::addColumn<Values>("before");
    QTest::addColumn<QString>("format");       // SaveFormat
    QTest::addColumn<QString>("formatButton"); // checked radio button, empty for none
    QTest::addColumn<int>("pathChoice");       // 1 or 2
    QTest::addColumn<int>("sizeMode");
    QTest::addColumn<int>("sizeValue");
    QTest::addColumn<int>("quality");
    QTest::addColumn<Values>("after"); // values the store must hold afterwards (null: absent)

    // A null QVariant turns into a null string, which is also what stored() returns for a missing
    // key, so the loop in the test needs no special case.
    const QVariant absent;
    // Clamping also rewrites the store: 20 is below the minimum of 40, so the field shows 40 and
    // the store then holds "40". In the same way 150 becomes 100.
    QTest::newRow("quality 20 shows 40")
        << Values{{"quality", 20}} << "JPG"
        << "BtnJPG" << 1 << 0 << 540 << 40 << Values{{"quality", "40"}};
    QTest::newRow("quality 150 shows 100")
        << Values{{"quality", 150}} << "JPG"
        << "BtnJPG" << 1 << 0 << 540 << 100 << Values{{"quality", "100"}};
    // Text that is not a number leaves the default of 75 on screen, and unlike a clamped number it
    // is not overwritten.
    QTest::newRow("quality as text is missing")
        << Values{{"quality", "high"}} << "JPG"
        << "BtnJPG" << 1 << 0 << 540 << 75 << Values{{"quality", "high"}};
    // The format is taken as stored, without a change of case. It reaches the Start button's
    // caption but matches no radio button, so none is checked and nothing rewrites the key.
    QTest::newRow("lower-case format") << Values{{"format", "jpg"}} << "jpg"
                                       << "" << 1 << 0 << 540 << 75 << Values{{"format", "jpg"}};
    QTest::newRow("format PNG") << Values{{"format", "PNG"}} << "PNG"
                                << "BtnPNG" << 1 << 0 << 540 << 75 << Values{{"format", "PNG"}};
    // Here the default does replace the stored value, because the fallback checks the JPG button
    // and checking it stores the choice.
    QTest::newRow("format as number is missing")
        << Values{{"format", 5}} << "JPG"
        << "BtnJPG" << 1 << 0 << 540 << 75 << Values{{"format", "JPG"}};
    QTest::newRow("save 2") << Values{{"save", 2}} << "JPG"
                            << "BtnJPG" << 2 << 0 << 540 << 75 << Values{{"save", "2"}};
    QTest::newRow("save 1") << Values{{"save", 1}} << "JPG"
                            << "BtnJPG" << 1 << 0 << 540 << 75 << Values{{"save", "1"}};
    // Anything but 1 or 2 falls back to the first choice, and checking that button writes "1" over
    // the odd value.
    QTest::newRow("save -1") << Values{{"save", -1}} << "JPG"
                             << "BtnJPG" << 1 << 0 << 540 << 75 << Values{{"save", "1"}};
    QTest::newRow("save 7") << Values{{"save", 7}} << "JPG"
                            << "BtnJPG" << 1 << 0 << 540 << 75 << Values{{"save", "1"}};
    // The two size modes differ when their value is missing: width mode fills in 640 and stores
    // it, while height mode, tested below, shows the layout's 540 and stores nothing.
    QTest::newRow("width mode, no width: 640 shown and stored")
        << Values{{"resize", 1}} << "JPG"
        << "BtnJPG" << 1 << 1 << 640 << 75 << Values{{"resize_w", "640"}, {"resize_h", absent}};
    QTest::newRow("width mode, stored width")
        << Values{{"resize", 1}, {"resize_w", 1200}} << "JPG"
        << "BtnJPG" << 1 << 1 << 1200 << 75 << Values{{"resize_w", "1200"}};
    QTest::newRow("height mode, no height: 540 not stored")
        << Values{{"resize", 2}} << "JPG"
        << "BtnJPG" << 1 << 2 << 540 << 75 << Values{{"resize_h", absent}, {"resize_w", absent}};
    QTest::newRow("height mode, stored height")
        << Values{{"resize", 2}, {"resize_h", 300}} << "JPG"
        << "BtnJPG" << 1 << 2 << 300 << 75 << Values{{"resize_h", "300"}};
    // In original mode the stored width is not even read into the hidden field, which keeps 540;
    // the 800 stays stored for a later change to width.
    QTest::newRow("original mode keeps the layout size")
        << Values{{"resize", 0}, {"resize_w", 800}} << "JPG"
        << "BtnJPG" << 1 << 0 << 540 << 75 << Values{{"resize_w", "800"}};
}

// Writes the row's values, starts a window and compares it with the row. The window is not shown,
// so visibility is checked through isHidden.
void TestMainWindow::loadStoredOptions()
{
    QFETCH(Values, before);
    QFETCH(QString, format);
    QFETCH(QString, formatButton);
    QFETCH(int, pathChoice);
    QFETCH(int, sizeMode);
    QFETCH(int, sizeValue);
    QFETCH(int, quality);
    QFETCH(Values, after);

    writeStore(before);
    auto w = makeWindow();
    QCOMPARE(w->SaveFormat, format);
    QCOMPARE(w->BtnStart->text(), QStringLiteral("Convert to ") + format);
    QCOMPARE(checkedFormatButton(w.get()), formatButton);
    QCOMPARE(w->ChkPath_1->isChecked(), pathChoice == 1);
    QCOMPARE(w->ChkPath_2->isChecked(), pathChoice == 2);
    QCOMPARE(w->ChkSize->currentIndex(), sizeMode);
    QCOMPARE(w->EditSize->isHidden(), sizeMode == 0);
    QCOMPARE(w->EditSize->value(), sizeValue);
    QCOMPARE(w->EditQuality->value(), quality);
    // Checks only the keys the row names; other keys may have been written by the start as well.
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        QCOMPARE(stored(it.key()), it.value().toString());

    const ConversionSettings shared = w->Settings.snapshot();
    QCOMPARE(shared.SaveFormat, format);
    QCOMPARE(shared.Quality, quality);
    QCOMPARE(shared.ResizeMode, sizeMode);
    QCOMPARE(shared.ResizeValue, sizeValue);
}

// Switching to width with nothing stored shows 540 and stores no width; a restart in width mode
// shows 640 and stores it.
void TestMainWindow::widthDefaults()
{
    {
        auto w = makeWindow();
        QVERIFY(showWindow(w.get()));
        w->ChkSize->setFocus();
        // A key press counts as the user's choice and runs the handler; selecting the entry from
        // code would not, as the test for the original size shows.
        QTest::keyClick(w->ChkSize, Qt::Key_Down); // the user's choice: "Width"
        QCOMPARE(w->ChkSize->currentIndex(), 1);
        QVERIFY(!w->EditSize->isHidden());
        QCOMPARE(w->EditSize->value(), 540);
        QCOMPARE(stored("resize"), QStringLiteral("1"));
        QCOMPARE(stored("resize_w"), QString());
        QCOMPARE(w->Settings.snapshot().ResizeMode, 1);

        // Typing in the size field stores every intermediate value.
        w->EditSize->setFocus();
        w->EditSize->selectAll();
        QTest::keyClicks(w->EditSize, QStringLiteral("12"));
        // The store is written on the way as well: "1" after the first key, "12" after the second.
        // No lower bound stops a small number in this field.
        QCOMPARE(stored("resize_w"), QStringLiteral("12"));
        QCOMPARE(w->Settings.snapshot().ResizeValue, 12);
        // Takes the width away again while mode 1 stays stored, so the next start meets width mode
        // without a width.
        QSettings settings = store();
        settings.remove(QStringLiteral("resize_w"));
    }
    {
        auto w = makeWindow();
        QCOMPARE(w->ChkSize->currentIndex(), 1);
        QCOMPARE(w->EditSize->value(), 640);
        QCOMPARE(stored("resize_w"), QStringLiteral("640"));

        // Height reads its own value; switching back to width reads the stored width.
        writeStore({{"resize_h", 720}});
        QVERIFY(showWindow(w.get()));
        w->ChkSize->setFocus();
        QTest::keyClick(w->ChkSize, Qt::Key_Down);
        QCOMPARE(w->EditSize->value(), 720);
        QCOMPARE(stored("resize"), QStringLiteral("2"));
        QTest::keyClick(w->ChkSize, Qt::Key_Up);
        QCOMPARE(w->EditSize->value(), 640);
        QCOMPARE(stored("resize_h"), QStringLiteral("720"));
    }
}

// Checks that the hidden size field stores under neither the width nor the height key while the
// original size is chosen.
void TestMainWindow::sizeModeOriginalStoresNothingMore()
{
    writeStore({{"resize", 1}, {"resize_w", 800}});
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    w->ChkSize->setFocus();
    QTest::keyClick(w->ChkSize, Qt::Key_Up); // "Original"
    QCOMPARE(w->ChkSize->currentIndex(), 0);
    QVERIFY(w->EditSize->isHidden());
    QCOMPARE(stored("resize"), QStringLiteral("0"));

    // The field is hidden but can still change. With no size mode active the change belongs to
    // neither key, so the width of 800 survives and no height appears.
    w->EditSize->setValue(999);
    QCOMPARE(stored("resize_w"), QStringLiteral("800"));
    QCOMPARE(stored("resize_h"), QString());

    // Selecting from code runs no handler: nothing is stored.
    w->ChkSize->setCurrentIndex(2);
    QCOMPARE(stored("resize"), QStringLiteral("0"));
}

// Every change of the quality text is stored at once; the next start clamps what it reads.
// The check box stores the engine as "fast" or "tools"; the next run converts with it, and each
// converted row says which engine it took.
// A file the detection table leaves untyped is listed when the chosen engine reads it, under the
// reader's name; text that only looks like one stays out, whichever engine is chosen.
void TestMainWindow::untypedFilesAskTheEngine()
{
    QTemporaryDir dir;
    // Reports success only if the whole content was accepted. The file closes when the lambda
    // ends, so the data is on disk before the window looks at it.
    const auto write = [&dir](const char *Name, const QByteArray &Bytes) {
        QFile file(dir.filePath(QLatin1String(Name)));
        return file.open(QIODevice::WriteOnly) && file.write(Bytes) == Bytes.size();
    };
    // A valid colour picture of 4 by 3 pixels with three bytes each needs 4 × 3 × 3 = 36 bytes
    // after the header; the grey one below needs 4 × 3 = 12. The third file begins with the same
    // two characters but has words where the sizes belong.
    QVERIFY(write("scan.pnm", "P6\n4 3\n255\n" + QByteArray(36, '\x60')));
    QVERIFY(write("grey.pnm", "P5\n4 3\n255\n" + QByteArray(12, '\x30')));
    QVERIFY(write("notes.ppm", "P6 is the plan for the week\n" + QByteArray(40, 'x')));
    auto w = makeWindow();
    FileListModel *rows = w->ListFile->fileModel();
    w->AddFile(
        {dir.filePath(QStringLiteral("scan.pnm")), dir.filePath(QStringLiteral("notes.ppm"))});
    // Two files went in and one row came out, so the text file was refused although its extension
    // fits. The row's format is "PPM", not the ".pnm" of the file name.
    QCOMPARE(rows->count(), 1);
    QCOMPARE(rows->info(0)->Format, QStringLiteral("PPM"));
    QCOMPARE(rows->data(rows->index(0, 1)).toString(), QStringLiteral("PPM"));

    w->ChkFastEngine->click();
    w->AddFile(
        {dir.filePath(QStringLiteral("grey.pnm")), dir.filePath(QStringLiteral("notes.ppm"))});
    QCOMPARE(rows->count(), 2);
    QCOMPARE(rows->info(1)->Format, QStringLiteral("PGM"));
}

// Converts the same picture with each engine in turn and reads from the finished row which one did
// the work.
void TestMainWindow::fastEngineChoice()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pic.png"));
    QVERIFY(QImage(8, 6, QImage::Format_RGB32).save(file, "PNG"));
    // The output goes to a folder of its own, because a PNG converted to PNG beside its source
    // would meet the source's own name.
    writeStore({{"save", 2}, {"savepath", dir.filePath(QStringLiteral("out"))}, {"format", "PNG"}});
    const auto convertOnce = [&file](TFrmPictrail *w) {
        w->AddFile({file});
        w->BtnStartClick();
        // The text returned on a timeout equals none of the expected reasons, so a run that hangs
        // fails the comparison instead of passing unnoticed.
        if (!QTest::qWaitFor([w] { return !w->IsRunning(); }, 60000))
            return QStringLiteral("still running");
        FileListModel *rows = w->ListFile->fileModel();
        const QString reason = rows->reason(0);
        // The reason is read before the row goes. The row must go because a file already in the
        // list is not added a second time, and the next call uses the same path.
        rows->removeRows(0, rows->count());
        return reason;
    };
    {
        auto w = makeWindow();
        // Nothing stored: the tools, and nothing written until the user chooses.
        QVERIFY(!w->ChkFastEngine->isChecked());
        QCOMPARE(stored(QStringLiteral("engine")), QString());
        QCOMPARE(w->Settings.snapshot().Engine, QStringLiteral("tools"));
        // A file converted by the tools carries no note; an empty reason is the sign of that
        // engine, while the fast one names itself.
        QCOMPARE(convertOnce(w.get()), QString());

        w->ChkFastEngine->click();
        QCOMPARE(stored(QStringLiteral("engine")), QStringLiteral("fast"));
        QCOMPARE(w->Settings.snapshot().Engine, QStringLiteral("fast"));
        QCOMPARE(convertOnce(w.get()), QStringLiteral("fast engine"));

        w->ChkFastEngine->click();
        QCOMPARE(stored(QStringLiteral("engine")), QStringLiteral("tools"));
        QCOMPARE(w->Settings.snapshot().Engine, QStringLiteral("tools"));
        // One more click leaves "fast" in the store, so the restart below has something other than
        // the default to show.
        w->ChkFastEngine->click();
    }
    // The next start shows the stored choice.
    auto w = makeWindow();
    QVERIFY(w->ChkFastEngine->isChecked());
    QCOMPARE(w->Settings.snapshot().Engine, QStringLiteral("fast"));
}

// The rows split the seven formats by whether they take a size limit.
void TestMainWindow::maxSizeFollowsFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("takesLimit");
    for (const char *format : {"JPG", "WEBP", "AVIF"})
        QTest::newRow(format) << QString::fromLatin1(format) << true;
    for (const char *format : {"PNG", "GIF", "TIFF", "JXL"})
        QTest::newRow(format) << QString::fromLatin1(format) << false;
}

// Only a lossy target a lower quality makes smaller takes a limit; choosing a format on the
// Config card or from the Start button's menu updates the controls at once.
void TestMainWindow::maxSizeFollowsFormat()
{
    QFETCH(QString, format);
    QFETCH(bool, takesLimit);
    // Starts from a format of the other kind, so the click really changes the state: the JPG row
    // starts at PNG with the limit disabled, and the PNG row starts at JPG with it enabled. A
    // stored limit of 300 also makes the check box start checked.
    writeStore({{"max_kb", 300}, {"format", takesLimit ? "PNG" : "JPG"}});
    auto w = makeWindow();
    QCOMPARE(w->ChkMaxSize->isEnabled(), !takesLimit);
    // Relies on the naming rule that radio buttons are "Btn" plus the format, while the menu's
    // entries are "Chk" plus the format. Renaming either breaks the lookup, whose result is used
    // without a test for null.
    w->findChild<QRadioButton *>(QStringLiteral("Btn") + format)->click();
    QCOMPARE(w->ChkMaxSize->isEnabled(), takesLimit);
    QCOMPARE(w->SpnMaxKb->isEnabled(), takesLimit);
    QCOMPARE(w->LblMaxKb->isEnabled(), takesLimit);
    // The choice itself is kept for the next format that takes it.
    QVERIFY(w->ChkMaxSize->isChecked());
    QCOMPARE(w->SpnMaxKb->value(), 300);

    // Back through the format menu.
    w->findChild<QAction *>(takesLimit ? QStringLiteral("ChkPNG") : QStringLiteral("ChkWEBP"))
        ->trigger();
    QCOMPARE(w->ChkMaxSize->isEnabled(), !takesLimit);
}

// One key holds both the switch and the number: 0 means off, and any other stored value is the
// limit in KB. Three windows in a row follow it through off, on, out of range and off again.
void TestMainWindow::maxSizeStoredAndReadBack()
{
    {
        auto w = makeWindow();
        // Nothing stored: off, a number ready for when it is turned on, and nothing written.
        QVERIFY(!w->ChkMaxSize->isChecked());
        QVERIFY(w->ChkMaxSize->isEnabled());
        QVERIFY(!w->SpnMaxKb->isEnabled());
        QCOMPARE(w->SpnMaxKb->value(), TFrmPictrail::DefaultMaxKb);
        QCOMPARE(stored(QStringLiteral("max_kb")), QString());

        w->ChkMaxSize->click();
        QVERIFY(w->SpnMaxKb->isEnabled());
        // Turning the limit on stores the number already in the field, although the user typed
        // nothing.
        QCOMPARE(stored(QStringLiteral("max_kb")), QString::number(TFrmPictrail::DefaultMaxKb));
        // Setting this field from code does run its handler and stores the value, unlike selecting
        // an entry of the size list from code.
        w->SpnMaxKb->setValue(300);
        QCOMPARE(stored(QStringLiteral("max_kb")), QStringLiteral("300"));
        // Off is stored as 0; the number stays in sight and comes back when turned on again.
        w->ChkMaxSize->click();
        QCOMPARE(stored(QStringLiteral("max_kb")), QStringLiteral("0"));
        QCOMPARE(w->SpnMaxKb->value(), 300);
        QVERIFY(!w->SpnMaxKb->isEnabled());
        w->ChkMaxSize->click();
        QCOMPARE(stored(QStringLiteral("max_kb")), QStringLiteral("300"));
    }
    {
        auto w = makeWindow();
        QVERIFY(w->ChkMaxSize->isChecked());
        QCOMPARE(w->SpnMaxKb->value(), 300);
        // Beyond its bound the field holds the most the store takes.
        w->SpnMaxKb->setValue(SavedLimit::MaxKb + 5);
        QCOMPARE(stored(QStringLiteral("max_kb")), QString::number(SavedLimit::MaxKb));
        w->ChkMaxSize->click();
    }
    auto w = makeWindow();
    QVERIFY(!w->ChkMaxSize->isChecked());
    QCOMPARE(stored(QStringLiteral("max_kb")), QStringLiteral("0"));
}

// What the window feeds the engine: the limit in bytes (KiB × 1024) while it is on and the
// target takes one, else 0.
void TestMainWindow::maxSizeReachesTheEngine()
{
    writeStore({{"max_kb", 300}, {"format", "WEBP"}});
    auto w = makeWindow();
    // 300 KB become 300 × 1024 = 307200 bytes, and 2048 KB become 2097152. The cast gives the
    // product the 64-bit type of the option, which QCOMPARE needs on both sides.
    QCOMPARE(w->Settings.snapshot().MaxBytes, qint64(300) * 1024);
    w->SpnMaxKb->setValue(2048);
    QCOMPARE(w->Settings.snapshot().MaxBytes, qint64(2048) * 1024);
    // PNG takes no limit, so the engine gets 0 while the number stays in the field; the switch to
    // AVIF brings the same 2048 KB back without another entry.
    w->BtnPNG->click();
    QCOMPARE(w->Settings.snapshot().MaxBytes, qint64(0));
    w->BtnAVIF->click();
    QCOMPARE(w->Settings.snapshot().MaxBytes, qint64(2048) * 1024);
    w->ChkMaxSize->click();
    QCOMPARE(w->Settings.snapshot().MaxBytes, qint64(0));
    w->ChkMaxSize->click();

    // A run starts from those options: the snapshot its files read holds the limit.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pic.png"));
    QVERIFY(QImage(8, 6, QImage::Format_RGB32).save(file, "PNG"));
    w->AddFile({file});
    w->BtnStartClick();
    QCOMPARE(w->Settings.snapshot().MaxBytes, qint64(2048) * 1024);
    // The run must be over before the test returns, since the folder with its source is removed
    // then. How the conversion turns out is not checked here.
    QVERIFY(QTest::qWaitFor([&w] { return !w->IsRunning(); }, 60000));
}

// A real conversion of noisy pictures to JPG: each converted row shows its source's size and
// the output's with the change in percent, a failed row its source's size alone, and the summary
// the total of the converted files.
void TestMainWindow::sizeColumnAndTotal()
{
    QTemporaryDir dir;
    QStringList files;
    for (const char *name : {"one.png", "two.png"}) {
        // Noise: a lossless file of it is large, a JPG at quality 75 much smaller.
        QImage picture(96, 64, QImage::Format_RGB32);
        // Seeds 1 and 2 make the two pictures differ from each other but stay the same from one
        // test run to the next, so the sizes do not vary by chance.
        QRandomGenerator noise(quint32(files.size() + 1));
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, noise.generate() | 0xff000000u);
        files << dir.filePath(QString::fromLatin1(name));
        QVERIFY(picture.save(files.last(), "PNG"));
    }
    // A PNG signature and nothing a decoder can use: the list takes it, the conversion fails.
    files << dir.filePath(QStringLiteral("broken.png"));
    QFile broken(files.last());
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x'));
    // Closing flushes the bytes to disk before the list looks at the signature.
    broken.close();

    const QLocale english(QLocale::English);
    auto w = makeWindow();
    w->AddFile(files);
    FileListModel *rows = w->ListFile->fileModel();
    QCOMPARE(rows->count(), 3);
    const auto sizeCell = [rows](int row) {
        return rows->data(rows->index(row, FileListModel::ColumnSize)).toString();
    };
    // Before the run the column shows the source's size alone. Row and file share an index because
    // this call adds the files in the order given.
    for (int row = 0; row < 3; ++row)
        QCOMPARE(sizeCell(row), SizeText(QFileInfo(files.at(row)).size(), english));

    w->BtnStartClick();
    QVERIFY(QTest::qWaitFor([&w] { return !w->IsRunning(); }, 60000));
    QCOMPARE(rows->state(2), FileStatus::Failed);
    QCOMPARE(sizeCell(2), SizeText(QFileInfo(files.at(2)).size(), english));

    qint64 inputTotal = 0, outputTotal = 0;
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(rows->state(row), FileStatus::Done);
        const qint64 in = QFileInfo(files.at(row)).size();
        // The output stands beside its source, as nothing stored means the original folder:
        // "one.png" loses its last four characters and becomes "one.jpg".
        const QString output = files.at(row).chopped(4) + QStringLiteral(".jpg");
        const qint64 out = QFileInfo(output).size();
        QVERIFY2(out > 0 && out < in, qPrintable(output));
        inputTotal += in;
        outputTotal += out;
        // The share saved, rounded to a whole number: 20000 bytes shrunk to 5000 give 100 × 15000
        // / 20000 = 75, shown with a true minus sign rather than a hyphen.
        const int percent = qRound(100.0 * double(in - out) / double(in));
        QCOMPARE(sizeCell(row), SizeText(in, english) + QStringLiteral(" → ") +
                                    SizeText(out, english) +
                                    QStringLiteral(" (\u2212%1 %)").arg(percent));
    }
    // The total covers the two converted files. The failed one adds to the count, but its size
    // must not enter the sum, or the saving would look smaller.
    QCOMPARE(w->LblSummary->text(), QStringLiteral("2 converted, 1 failed · ") +
                                        SizeChangeText(inputTotal, outputTotal, english));

    // Nothing converted: the counts alone.
    w->ListFile->fileModel()->removeRows(0, 2);
    w->BtnStartClick();
    QVERIFY(QTest::qWaitFor([&w] { return !w->IsRunning(); }, 60000));
    QCOMPARE(w->LblSummary->text(), QStringLiteral("0 converted, 1 failed"));
}

// A file the engine made smaller to fit the limit says so in its row's tool tip, beside what
// else the row has to say; other results say nothing of it.
void TestMainWindow::scaledToFitNote()
{
    // Works on a hand-filled result, with no window and no run, to pin how the parts of a row's
    // text are put together.
    BatchResult result;
    result.status = BatchResult::Done;
    result.scaledToFit = QSize(1600, 1200);
    result.warnings = QStringList{QStringLiteral("odd XMP")};
    QCOMPARE(ScaledToFitNote(result), QStringLiteral("scaled to 1600×1200 to fit"));
    QCOMPARE(RowReason(result), QStringLiteral("scaled to 1600×1200 to fit\nodd XMP"));
    result.note.kind = BatchNote::Fast;
    // The parts come one per line in a fixed order: the engine's note, the scaling, then the
    // warnings.
    QCOMPARE(RowReason(result), QStringLiteral("fast engine\nscaled to 1600×1200 to fit\nodd XMP"));
    // The placeholder has to survive translation, because the size is filled in after the lookup.
    QCOMPARE(Translate(QStringLiteral("크기 제한에 맞춰 %s 로 축소"), QStringLiteral("ru")),
             QStringLiteral("уменьшено до %s, чтобы уложиться в размер"));

    result.scaledToFit = QSize();
    QCOMPARE(ScaledToFitNote(result), QString());
    result.status = BatchResult::Failed;
    result.reason = QStringLiteral("too large");
    result.scaledToFit = QSize(1600, 1200);
    result.note = BatchNote();
    // The size and the warning from above are still set, yet a failed row gives its reason alone:
    // there is no output that the rest could describe.
    QCOMPARE(RowReason(result), QStringLiteral("too large"));
}

// Follows the quality text key by key through the store, then restarts. The field clamps nothing
// while the user types, since an entry of 90 has to pass through 9.
void TestMainWindow::qualityTypingIsStored()
{
    {
        auto w = makeWindow();
        QVERIFY(showWindow(w.get()));
        // The quality field is on the Config card, and a control on a hidden card cannot take the
        // focus, so the card is opened first.
        w->BtnConfig->click();
        w->EditQuality->setFocus();
        w->EditQuality->selectAll();
        QTest::keyClick(w->EditQuality, Qt::Key_Delete);
        QCOMPARE(w->EditQuality->text(), QString());
        // An empty field reads as its minimum, and that 40 is what gets stored.
        QCOMPARE(stored("quality"), QStringLiteral("40"));
        QTest::keyClicks(w->EditQuality, QStringLiteral("9"));
        QCOMPARE(stored("quality"), QStringLiteral("9"));
        QCOMPARE(w->Settings.snapshot().Quality, 9);
        QTest::keyClicks(w->EditQuality, QStringLiteral("0"));
        QCOMPARE(stored("quality"), QStringLiteral("90"));
        // Backspace turns 90 back into 9, below the minimum of 40, before the window goes. The
        // next start must come up with 40 and hold it in the store too.
        QTest::keyClick(w->EditQuality, Qt::Key_Backspace);
    }
    auto w = makeWindow();
    QCOMPARE(w->EditQuality->value(), 40);
    QCOMPARE(stored("quality"), QStringLiteral("40"));
}

// The name in the first column decides how the test chooses: "Chk" names belong to the Start
// button's menu and "Btn" names to the Config card. Both ways must end with the same radio button
// checked.
void TestMainWindow::formatChoice_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("button");

    QTest::newRow("menu item PNG") << "ChkPNG"
                                   << "PNG"
                                   << "BtnPNG";
    QTest::newRow("menu item TIFF") << "ChkTIFF"
                                    << "TIFF"
                                    << "BtnTIFF";
    QTest::newRow("radio button WEBP") << "BtnWEBP"
                                       << "WEBP"
                                       << "BtnWEBP";
    QTest::newRow("radio button GIF") << "BtnGIF"
                                      << "GIF"
                                      << "BtnGIF";
    QTest::newRow("menu item AVIF") << "ChkAVIF"
                                    << "AVIF"
                                    << "BtnAVIF";
    QTest::newRow("radio button AVIF") << "BtnAVIF"
                                       << "AVIF"
                                       << "BtnAVIF";
    QTest::newRow("menu item JXL") << "ChkJXL"
                                   << "JXL"
                                   << "BtnJXL";
    QTest::newRow("radio button JXL") << "BtnJXL"
                                      << "JXL"
                                      << "BtnJXL";
}

void TestMainWindow::formatChoice()
{
    QFETCH(QString, control);
    QFETCH(QString, format);
    QFETCH(QString, button);

    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    // The menu is searched first; a name not found there is taken for a radio button, and the
    // check below catches one that is neither.
    if (auto *item = w->PopSave->findChild<QAction *>(control)) {
        item->trigger();
    } else {
        w->BtnConfig->click();
        auto *radio = w->findChild<QRadioButton *>(control);
        QVERIFY(radio);
        // Clicks 6 pixels from the left edge, on the indicator, because the empty space after a
        // short caption may not react to the mouse.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    }
    QCOMPARE(w->SaveFormat, format);
    QCOMPARE(checkedFormatButton(w.get()), button);
    QCOMPARE(w->BtnStart->text(), QStringLiteral("Convert to ") + format);
    QCOMPARE(stored("format"), format);
    QCOMPARE(w->Settings.snapshot().SaveFormat, format);

    // The next start shows the stored choice.
    w.reset();
    auto again = makeWindow();
    QCOMPARE(checkedFormatButton(again.get()), button);
}

// Clicks one output choice and then the other, checking that they exclude each other and that the
// store follows at once with 2 and then 1.
void TestMainWindow::pathChoice()
{
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    w->BtnConfig->click();
    QTest::mouseClick(w->ChkPath_2, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(w->ChkPath_2->isChecked());
    QVERIFY(!w->ChkPath_1->isChecked());
    QCOMPARE(stored("save"), QStringLiteral("2"));
    QTest::mouseClick(w->ChkPath_1, Qt::LeftButton, {}, QPoint(6, 8));
    QCOMPARE(stored("save"), QStringLiteral("1"));
}

// "Keep folder structure" belongs to the chosen folder: usable only while that is the output,
// stored as keep_tree the moment it changes, off when nothing is stored.
void TestMainWindow::keepTreeChoice()
{
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    w->BtnConfig->click();
    QVERIFY(!w->ChkKeepTree->isChecked());
    QVERIFY(!w->ChkKeepTree->isEnabled());
    QCOMPARE(stored("keep_tree"), QString()); // the default is not written
    QCOMPARE(w->Settings.snapshot().KeepTree, false);

    QTest::mouseClick(w->ChkPath_2, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(w->ChkKeepTree->isEnabled());
    QTest::mouseClick(w->ChkKeepTree, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(w->ChkKeepTree->isChecked());
    QCOMPARE(stored("keep_tree"), QStringLiteral("1"));
    QCOMPARE(w->Settings.snapshot().KeepTree, true);
    QTest::mouseClick(w->ChkPath_1, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(!w->ChkKeepTree->isEnabled());
    QVERIFY(w->ChkKeepTree->isChecked()); // kept for when the chosen folder comes back

    // The next start shows the stored choice, enabled with the chosen folder only.
    w.reset();
    auto again = makeWindow();
    QVERIFY(again->ChkKeepTree->isChecked());
    QVERIFY(!again->ChkKeepTree->isEnabled());
    // Changes the path choice in the store while a window is open; the window made next reads it.
    // The stored "keep_tree" is still 1, so the click on the enabled box turns it off and stores
    // "0".
    writeStore({{"save", 2}});
    again.reset();
    auto third = makeWindow();
    QVERIFY(showWindow(third.get()));
    third->BtnConfig->click();
    QVERIFY(third->ChkKeepTree->isEnabled());
    QTest::mouseClick(third->ChkKeepTree, Qt::LeftButton, {}, QPoint(6, 8));
    QCOMPARE(stored("keep_tree"), QStringLiteral("0"));
    QCOMPARE(third->Settings.snapshot().KeepTree, false);
}

// Opens the folder dialog, notes its texts and cancels. Neither the shown path nor the store may
// change.
void TestMainWindow::folderPickerCancelled()
{
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    const QString before = w->ChkPath_2->text();
    QString title, accept;
    // The lambda writes to local variables by reference, which is sound because the click below
    // returns only after the dialog has closed. Had it not run, both strings would be empty and
    // the comparisons would fail.
    whenFolderDialogShows([&](QFileDialog *dialog) {
        title = dialog->windowTitle();
        accept = dialog->labelText(QFileDialog::Accept);
        dialog->reject();
    });
    w->BtnSaveDir->click();
    QCOMPARE(title, QStringLiteral("Select Folder"));
    QCOMPARE(accept, QStringLiteral("OK"));
    QCOMPARE(w->ChkPath_2->text(), before);
    QCOMPARE(stored("savepath"), QString());
}

void TestMainWindow::folderPickerConfirmed()
{
    QTemporaryDir target;
    QVERIFY(target.isValid());
    const QString chosen = target.path() + QStringLiteral("/out, put");
    QVERIFY(QDir().mkpath(chosen));

    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool dirsOnly = false;
    whenFolderDialogShows([&](QFileDialog *dialog) {
        mode = dialog->fileMode();
        dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        // As the user would: type the folder into the name field and confirm.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name) {
            dialog->reject();
            return;
        }
        name->setText(chosen);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    w->BtnSaveDir->click();
    QCOMPARE(mode, QFileDialog::Directory);
    QVERIFY(dirsOnly);
    QCOMPARE(w->ChkPath_2->text(), chosen);
    QCOMPARE(stored("savepath"), chosen);
    // Choosing a folder selects the chosen-folder option, so the files go there.
    QVERIFY(w->ChkPath_2->isChecked());
    QVERIFY(!w->ChkPath_1->isChecked());
    QCOMPARE(stored("save"), QStringLiteral("2"));

    w.reset();
    auto again = makeWindow();
    QCOMPARE(again->ChkPath_2->text(), chosen);
}

// The automatic mode needs "/auto" in lower case, a format and at least one path. With less than
// that the program starts normally and ignores the arguments, down to a path given alone.
void TestMainWindow::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program path; "@" is the file folder
    QTest::addColumn<bool>("autoMode");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("caption");

    // Files named one by one come out in reverse: a.jpg and b.jpg are listed as b.jpg, a.jpg. The
    // test compares the order here, and sorts in the folder row alone.
    QTest::newRow("auto with two files")
        << QStringList{"/auto", "PNG", "@/a.jpg", "@/b.jpg"} << true
        << QStringList{"b.jpg", "a.jpg"} << "Convert to PNG";
    QTest::newRow("auto with a folder") << QStringList{"/auto", "GIF", "@"} << true
                                        << QStringList{"a.jpg", "b.jpg"} << "Convert to GIF";
    // The format is used as typed, so the caption reads "webp" in lower case.
    QTest::newRow("format as typed") << QStringList{"/auto", "webp", "@/a.jpg"} << true
                                     << QStringList{"a.jpg"} << "Convert to webp";
    QTest::newRow("AVIF") << QStringList{"/auto", "AVIF", "@/a.jpg"} << true << QStringList{"a.jpg"}
                          << "Convert to AVIF";
    QTest::newRow("auto and format only")
        << QStringList{"/auto", "PNG"} << false << QStringList{} << "Convert to JPG";
    QTest::newRow("upper-case AUTO")
        << QStringList{"/AUTO", "PNG", "@/a.jpg"} << false << QStringList{} << "Convert to JPG";
    QTest::newRow("a path alone") << QStringList{"@/a.jpg"} << false << QStringList{}
                                  << "Convert to JPG";
    QTest::newRow("no arguments") << QStringList{} << false << QStringList{} << "Convert to JPG";
}

// Puts the real folder in place of "@", starts with the row's arguments and checks that the
// automatic mode and the normal start exclude each other's parts.
void TestMainWindow::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, autoMode);
    QFETCH(QStringList, rows);
    QFETCH(QString, caption);

    QTemporaryDir files;
    QVERIFY(files.isValid());
    writeJpeg(files.filePath(QStringLiteral("a.jpg")));
    writeJpeg(files.filePath(QStringLiteral("b.jpg")));
    QStringList commandLine{QStringLiteral("pictrail")};
    for (const QString &argument : arguments)
        commandLine << QString(argument).replace(QLatin1Char('@'), files.path());

    auto w = makeWindow(commandLine);
    QCOMPARE(w->AutoMode, autoMode);
    QCOMPARE(w->BtnStart->text(), caption);
    QStringList titles = listTitles(w.get());
    if (QTest::currentDataTag() == QByteArray("auto with a folder"))
        titles.sort(); // a folder lists in the file system's order
    QCOMPARE(titles, rows);
    // The drop target and the update check belong to a normal start only.
    QCOMPARE(w->dragFile() != nullptr, !autoMode);
    QCOMPARE(w->updateCheck() != nullptr, !autoMode);
    QCOMPARE(w->Settings.snapshot().AutoMode, autoMode);
    QCOMPARE(w->Settings.snapshot().SaveFormat, w->SaveFormat);
    // The command-line format is neither shown on the Config card nor stored.
    QCOMPARE(checkedFormatButton(w.get()), QStringLiteral("BtnJPG"));
    // The start stores the default JPG as usual, while the run's own format lives in SaveFormat
    // and the snapshot. A one-time command line thus leaves the user's stored choice alone.
    QCOMPARE(stored("format"), QStringLiteral("JPG"));
}

// "--add" counts only as the first argument and in lower case. What follows is taken as paths, so
// in the row with "/auto" and "PNG" these two name no picture and drop out, and the start stays a
// normal one.
void TestMainWindow::addArguments_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program path; "@" is the file folder
    QTest::addColumn<QStringList>("rows");      // sorted titles

    const QStringList all{"a.jpg", "c.jpg", "d.jpg"};
    QTest::newRow("a file and a folder") << QStringList{"--add", "@/a.jpg", "@/folder/"} << all;
    QTest::newRow("relative paths") << QStringList{"--add", "a.jpg", "folder"} << all;
    // Three spellings of one file, absolute, relative and through the folder's parent, must give a
    // single row.
    QTest::newRow("the same file twice")
        << QStringList{"--add", "@/a.jpg", "a.jpg", "@/folder/../a.jpg"} << QStringList{"a.jpg"};
    QTest::newRow("nothing to add") << QStringList{"--add"} << QStringList{};
    QTest::newRow("no pictures") << QStringList{"--add", "@/notes.txt", "@/missing", ""}
                                 << QStringList{};
    QTest::newRow("auto after add")
        << QStringList{"--add", "/auto", "PNG", "@/a.jpg"} << QStringList{"a.jpg"};
    QTest::newRow("add not first") << QStringList{"@/a.jpg", "--add", "@/folder"} << QStringList{};
    QTest::newRow("upper-case ADD") << QStringList{"--ADD", "@/a.jpg"} << QStringList{};
}

// "--add PATH..." lists the paths as dropped ones, in a normal start.
void TestMainWindow::addArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, rows);

    QTemporaryDir files;
    QVERIFY(files.isValid());
    QVERIFY(QDir(files.path()).mkdir(QStringLiteral("folder")));
    writeJpeg(files.filePath(QStringLiteral("a.jpg")));
    writeJpeg(files.filePath(QStringLiteral("folder/c.jpg")));
    writeJpeg(files.filePath(QStringLiteral("folder/d.jpg")));
    QFile notes(files.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();
    QStringList commandLine{QStringLiteral("pictrail")};
    for (const QString &argument : arguments)
        commandLine << QString(argument).replace(QLatin1Char('@'), files.path());

    const QString previous = QDir::currentPath();
    // Relative arguments are resolved against the current folder while the window is made. The old
    // folder is restored before the first comparison, because a failed check would otherwise leave
    // the later tests in a folder that is about to be removed.
    QVERIFY(QDir::setCurrent(files.path()));
    auto w = makeWindow(commandLine);
    QVERIFY(QDir::setCurrent(previous));

    QStringList titles = listTitles(w.get());
    titles.sort(); // a folder lists in the file system's order
    QCOMPARE(titles, rows);
    FileListModel *model = w->ListFile->fileModel();
    // Each row must hold a full path even if the argument was relative; a relative one would stop
    // working once the current folder changes, as it just did.
    for (int row = 0; row < model->count(); ++row)
        QVERIFY2(model->info(row)->FileName.startsWith(files.path() + QLatin1Char('/')),
                 qPrintable(model->info(row)->FileName));
    // A normal start: drop target, update check, the stored format on the Start button.
    QVERIFY(!w->AutoMode);
    QVERIFY(!w->Settings.snapshot().AutoMode);
    QVERIFY(w->dragFile() != nullptr);
    QVERIFY(w->updateCheck() != nullptr);
    QCOMPARE(w->BtnStart->text(), QStringLiteral("Convert to JPG"));
    QCOMPARE(w->Settings.snapshot().SaveFormat, QStringLiteral("JPG"));
}

void TestMainWindow::cardSwitching()
{
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    QTest::mouseClick(w->BtnConfig, Qt::LeftButton);
    QCOMPARE(w->PnlMain->currentWidget(), w->PnlSetting);
    QVERIFY(w->BtnConfig->isChecked());
    QVERIFY(!w->BtnHome->isChecked());
    QVERIFY(w->EditInfo->isVisible());

    QTest::mouseClick(w->BtnConfig, Qt::LeftButton); // a pressed tab stays pressed
    QVERIFY(w->BtnConfig->isChecked());
    QCOMPARE(w->PnlMain->currentIndex(), 1);

    QTest::mouseClick(w->BtnHome, Qt::LeftButton);
    QCOMPARE(w->PnlMain->currentWidget(), w->PnlHome);
    QVERIFY(w->BtnHome->isChecked());
    QVERIFY(!w->BtnConfig->isChecked());

    // Names are compared without regard to case; unknown senders do nothing.
    QObject sender;
    sender.setObjectName(QStringLiteral("btnconfig"));
    w->BtnHomeClick(&sender);
    QCOMPARE(w->PnlMain->currentIndex(), 1);
    // A name that is no tab leaves the card at index 1, and the empty list at the end shows that
    // no link was opened either.
    sender.setObjectName(QStringLiteral("BtnStart"));
    w->BtnHomeClick(&sender);
    QCOMPARE(w->PnlMain->currentIndex(), 1);
    QVERIFY(m_opened.isEmpty());
}

// Checks a refused close during a run, then a close that goes through once the run has ended.
void TestMainWindow::closeRefusedDuringRun()
{
    QTemporaryDir files;
    writeJpeg(files.filePath(QStringLiteral("a.jpg")));

    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    w->AddFile({files.filePath(QStringLiteral("a.jpg"))});
    QCOMPARE(w->ListFile->fileModel()->count(), 1);

    SlowTools tools;
    QVERIFY(tools.isValid());
    QVERIFY(startRun(w.get(), tools));
    QVERIFY(!w->FormCloseQuery());
    // Closing asks whether to stop; the user goes on converting.
    SetStopQuestionHandler([](QWidget *) { return false; });
    QVERIFY(!w->close());
    SetStopQuestionHandler({});
    QVERIFY(w->isVisible());
    // Two rows: a.jpg added above and the picture that startRun adds. The refused close must not
    // have cleared them.
    QCOMPARE(w->ListFile->fileModel()->count(), 2);
    // Nothing is added while the run lasts.
    writeJpeg(files.filePath(QStringLiteral("b.jpg")));
    w->AddFile({files.filePath(QStringLiteral("b.jpg"))});
    QCOMPARE(w->ListFile->fileModel()->count(), 2);

    // Ends the run while the slow tools still exist; they are declared after the window and so
    // would be destroyed before it.
    QVERIFY(endRun(w.get()));
    QVERIFY(w->FormCloseQuery());
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
    // Closing hides the window and empties the list but does not delete the object, which the
    // local pointer still owns; that is why the model can be read here.
    QCOMPARE(w->ListFile->fileModel()->count(), 0);
}

// The reply text is the same in each row, so the outcome depends on the two flags alone: the
// window closes when something was opened and no run stands in the way.
void TestMainWindow::updateCallback_data()
{
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("runActive");
    QTest::addColumn<bool>("closes");

    QTest::newRow("update accepted") << true << false << true;
    QTest::newRow("nothing opened") << false << false << false;
    QTest::newRow("update accepted during a run") << true << true << false;
}

// Calls the update check's callback directly, without a network request, and looks at whether the
// window is still on screen.
void TestMainWindow::updateCallback()
{
    QFETCH(bool, opened);
    QFETCH(bool, runActive);
    QFETCH(bool, closes);

    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    SlowTools tools;
    if (runActive)
        QVERIFY(startRun(w.get(), tools));
    // During a run the close asks first; here the user goes on converting.
    SetStopQuestionHandler([](QWidget *) { return false; });
    w->UpdateCheckDone(opened, QStringLiteral("{\"update\":\"x\"}"));
    SetStopQuestionHandler({});
    QCOMPARE(w->isVisible(), !closes);
    if (runActive)
        QVERIFY(endRun(w.get()));
}

// The row with a run shows that links open then as well; the last row shows that a stored host
// replaces the built-in one, port included.
void TestMainWindow::links_data()
{
    QTest::addColumn<QString>("linkHost"); // settings value "link_host", empty for the build's
    QTest::addColumn<bool>("runActive");

    QTest::newRow("build host") << QString() << false;
    QTest::newRow("during a run") << QString() << true;
    QTest::newRow("host from the settings") << QStringLiteral("127.0.0.1:8443") << false;
}

void TestMainWindow::links()
{
    QFETCH(QString, linkHost);
    QFETCH(bool, runActive);
    // The host has to be stored before the window is made, like any other value read at start.
    if (!linkHost.isEmpty())
        writeStore({{"link_host", linkHost}});

    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    SlowTools tools;
    if (runActive)
        QVERIFY(startRun(w.get(), tools));
    QTest::mouseClick(w->ImgLogo, Qt::LeftButton);
    // A hidden button cannot be clicked with the mouse, so its handler is called with the button
    // as sender. The logo's link came first and is at index 0, the donation link at index 1.
    w->BtnHomeClick(w->BtnDonate); // hidden, but its handler stays
    QCOMPARE(m_opened.size(), 2);

    const QString host = linkHost.isEmpty() ? LinkHost() : linkHost;
    QVERIFY(!host.isEmpty());
    // The host is escaped because its dots would otherwise match any character. The version must
    // have four numbers, unlike the shorter one shown on the Config card.
    const QRegularExpression home(QStringLiteral("^https://") + QRegularExpression::escape(host) +
                                  QStringLiteral("/pictrail\\?v=\\d+\\.\\d+\\.\\d+\\.\\d+$"));
    QVERIFY2(home.match(m_opened.at(0)).hasMatch(), qPrintable(m_opened.at(0)));
    QVERIFY(m_opened.at(0).endsWith(GetVersionText(QStringLiteral("%d.%d.%d.%d"))));
    QCOMPARE(m_opened.at(1), QStringLiteral("https://") + host + QStringLiteral("/donate"));
    if (runActive)
        QVERIFY(endRun(w.get()));
}

void TestMainWindow::versionLineGivesFocusAway()
{
    auto w = makeWindow();
    QCOMPARE(w->EditInfo->text(),
             QStringLiteral("Version: ") + GetVersionText(QStringLiteral("%d.%d.%d")));
    QVERIFY(QRegularExpression(QStringLiteral("^Version: \\d+\\.\\d+\\.\\d+(\\.0)?$"))
                .match(w->EditInfo->text())
                .hasMatch());
    QVERIFY(showWindow(w.get()));
    // hasFocus is true only in the active window, so without this the check after the mouse press
    // could fail on a desktop that does not activate new windows.
    QApplication::setActiveWindow(w.get());
    w->BtnConfig->click();
    QTest::mousePress(w->EditInfo, Qt::LeftButton);
    QVERIFY(w->EditInfo->hasFocus()); // the press gives it the focus ...
    QTest::mouseRelease(w->EditInfo, Qt::LeftButton);
    QVERIFY(!w->EditInfo->hasFocus()); // ... and the click takes it away again
    // Asks the window which child it remembers as focused. This also catches a line that lost the
    // focus merely because the window became inactive.
    QCOMPARE(w->focusWidget() == w->EditInfo, false);
}

// --- the spin field ---

void TestMainWindow::spinFieldReading_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");

    QTest::newRow("number in range") << 40 << 100 << "55" << 55;
    QTest::newRow("below the minimum, not clamped") << 40 << 100 << "9" << 9;
    QTest::newRow("above the maximum, not clamped") << 40 << 100 << "250" << 250;
    QTest::newRow("empty reads the minimum") << 40 << 100 << "" << 40;
    QTest::newRow("a lone minus reads the minimum") << 40 << 100 << "-" << 40;
    QTest::newRow("letters are refused") << 40 << 100 << "7x" << 7;
    QTest::newRow("negative, unbounded") << 0 << 0 << "-12" << -12;
    // The number does not fit an int and reads as 0 instead of wrapping around to some other
    // value.
    QTest::newRow("too long for an integer") << 0 << 0 << "99999999999" << 0;
}

void TestMainWindow::spinFieldReading()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, typed);
    QFETCH(int, value);

    TSpinEdit field;
    field.setRange(minimum, maximum);
    // Starts one above the minimum, so a row that expects the minimum, such as the empty text,
    // cannot pass merely because the old value stayed: the field holds 41 and must come to read
    // 40.
    field.setValue(minimum + 1);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Delete);
    QTest::keyClicks(&field, typed);
    QCOMPARE(field.value(), value);
}

// Setting from code does clamp, unlike typing. The last column counts change signals, which follow
// the shown text and not the call: from 40, setting 20 is clamped to 40 again and sends none.
void TestMainWindow::spinFieldSetting_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("changes");

    QTest::newRow("in range") << 40 << 100 << 75 << 80 << "80" << 1;
    QTest::newRow("same value, no change") << 40 << 100 << 75 << 75 << "75" << 0;
    QTest::newRow("clamped up") << 40 << 100 << 75 << 20 << "40" << 1;
    QTest::newRow("clamped down") << 40 << 100 << 75 << 150 << "100" << 1;
    QTest::newRow("clamped to what is shown") << 40 << 100 << 40 << 20 << "40" << 0;
    QTest::newRow("unbounded") << 0 << 0 << 540 << 100000 << "100000" << 1;
    QTest::newRow("equal bounds do not clamp") << 10 << 10 << 540 << -5 << "-5" << 1;
}

void TestMainWindow::spinFieldSetting()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, start);
    QFETCH(int, set);
    QFETCH(QString, shown);
    QFETCH(int, changes);

    TSpinEdit field;
    field.setRange(minimum, maximum);
    field.setValue(start);
    // Created after the starting value is set, so that first change is not counted.
    QSignalSpy spy(&field, &TSpinEdit::changed);
    field.setValue(set);
    QCOMPARE(field.text(), shown);
    QCOMPARE(spy.size(), changes);
}

// Shows when typed text is corrected: not while typing, but when the field loses the focus.
void TestMainWindow::spinFieldFocusOutClamps()
{
    QWidget window;
    auto *field = new TSpinEdit(&window);
    field->setRange(40, 100);
    field->setValue(75);
    auto *other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);

    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("9"));
    QCOMPARE(field->text(), QStringLiteral("9"));
    // Watching starts after the typing, so the single signal counted below is the correction from
    // 9 to 40.
    QSignalSpy spy(field, &TSpinEdit::changed);
    other->setFocus();
    QTRY_COMPARE(field->text(), QStringLiteral("40"));
    QCOMPARE(spy.size(), 1);

    // The arrows step within the bounds.
    field->setValue(99);
    // 99 + 5 would be 104, so the step stops at the maximum of 100.
    field->stepBy(5);
    QCOMPARE(field->value(), 100);
}

void TestMainWindow::fitOnScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("client");
    QTest::addColumn<QSize>("minimum");
    const QMargins frame(1, 24, 1, 1);
    // 1280x900 at 100 % with a 30-pixel panel: the whole window, centred.
    QTest::newRow("1280x900") << QRect(0, 30, 1280, 870) << frame << QRect(425, 234, 429, 483)
                              << QSize(429, 483);
    // 1366x768 at 175 %: 780x438 left, less a panel of 24; the title bar at the top edge.
    QTest::newRow("1366x768@175%")
        << QRect(0, 0, 780, 414) << frame << QRect(175, 24, 429, 389) << QSize(429, 389);
    // A screen narrower than the window too, its free area not at the origin.
    QTest::newRow("narrow") << QRect(100, 50, 400, 300) << frame << QRect(101, 74, 398, 275)
                            << QSize(398, 275);
    // Never below what the header and a strip of the cards need.
    QTest::newRow("tiny") << QRect(0, 0, 120, 90) << frame << QRect(1, 24, 118, 65)
                          << QSize(160, 170);
}

void TestMainWindow::fitOnScreen()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QRect, client);
    QFETCH(QSize, minimum);
    const QRect placed = FitWindowOnScreen(TFrmPictrail::DefaultSize, frame, available);
    QCOMPARE(placed, client);
    // The title bar and the whole frame on the screen.
    QVERIFY(placed.marginsAdded(frame).top() >= available.top());
    if (placed.size() != QSize(118, 65))
        QVERIFY(available.contains(placed.marginsAdded(frame)));
    QCOMPARE(WindowMinimum(TFrmPictrail::DefaultSize, frame, available, QSize(160, 170)), minimum);
}

void TestMainWindow::smallWindowKeepsEveryControlReachable_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("short") << QSize(429, 300);
    QTest::newRow("short and narrow") << QSize(380, 300);
}

// A window shorter (and narrower) than its cards, as on a small screen at a large scale: the
// cards scroll, and every control on them can be brought into sight.
void TestMainWindow::smallWindowKeepsEveryControlReachable()
{
    QFETCH(QSize, size);
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    // The screen here has room for the default size, which is then the least: a smaller screen
    // would have let the window be this small.
    QTest::qWait(300);
    w->setMinimumSize(0, 0);
    w->resize(size);
    QTRY_COMPARE(w->size(), size);
    for (QWidget *card : {w->PnlHome, w->PnlSetting}) {
        w->PnlMain->setCurrentWidget(card);
        QCoreApplication::processEvents();
        QWidget *viewport = w->ScrCards->viewport();
        if (card == w->PnlHome && size.width() >= TFrmPictrail::DefaultSize.width()) {
            // The list gives up height: the Start button is in sight without scrolling.
            w->ScrCards->verticalScrollBar()->setValue(0);
            QVERIFY(viewport->rect().contains(
                QRect(w->BtnStart->mapTo(viewport, QPoint(0, 0)), w->BtnStart->size())));
        } else if (card == w->PnlSetting) {
            // Laid out by hand, the Config card scrolls.
            QVERIFY(w->ScrCards->verticalScrollBar()->maximum() > 0);
        }
        const QList<QWidget *> controls = card->findChildren<QWidget *>();
        int checked = 0;
        for (QWidget *control : controls) {
            // A group larger than the window is reached through its controls, checked each.
            if (!control->isVisibleTo(w.get()) || control->objectName().isEmpty() ||
                control->width() > viewport->width() || control->height() > viewport->height())
                continue;
            // Scrolled as a person would, to the control's top-left corner as far as it goes.
            const QPoint inCards = control->mapTo(w->ScrCards->widget(), QPoint(0, 0));
            w->ScrCards->horizontalScrollBar()->setValue(inCards.x());
            w->ScrCards->verticalScrollBar()->setValue(inCards.y());
            const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
            QVERIFY2(viewport->rect().contains(shown), qPrintable(control->objectName()));
            QVERIFY2(
                w->rect().contains(QRect(control->mapTo(w.get(), QPoint(0, 0)), control->size())),
                qPrintable(control->objectName()));
            ++checked;
        }
        QVERIFY(checked >= 3);
    }
    // The header stays in sight above the cards.
    QVERIFY(w->rect().contains(
        QRect(w->BtnConfig->mapTo(w.get(), QPoint(0, 0)), w->BtnConfig->size())));
}

void TestMainWindow::windowGrowsWithTheList()
{
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    const QSize list = w->ListFile->size();
    w->resize(700, 560);
    QTRY_COMPARE(w->size(), QSize(700, 560));
    QCOMPARE(w->ListFile->size(), list + QSize(700 - 429, 560 - 483));
    // The Start button keeps its place at the right end of its row.
    QCOMPARE(w->PnlStart->geometry().right(), w->PnlMenu->width() - 2);
    w->showMaximized();
    QTRY_VERIFY(w->isMaximized());
}

void TestMainWindow::toolTipsTranslated_data()
{
    QTest::addColumn<QString>("language");
    for (const char *language : {"ko", "en", "ja", "zh", "ru", "it", "fr"})
        QTest::newRow(language) << QString::fromLatin1(language);
}

// Every option that needs a word more has a tool tip, in the window's language.
void TestMainWindow::toolTipsTranslated()
{
    QFETCH(QString, language);
    const QString before = CurrentLanguage();
    SetCurrentLanguage(language);
    auto w = makeWindow();
    SetCurrentLanguage(before);
    const QList<std::pair<QWidget *, const char *>> tips{
        {w->EditQuality, "손실 압축시 적용"},
        {w->ChkFastEngine,
         "libvips로 빠르게 변환합니다. 읽지 못하는 파일은 기존 도구가 변환합니다"},
        {w->ChkStrict, "도구가 경고를 하나라도 내면 그 파일은 실패합니다"},
        {w->CmbMetadata, "변환된 파일에 남길 EXIF, XMP, IPTC와 주석. 색상 프로필은 항상 남습니다"},
        {w->ChkKeepDates, "변환된 파일이 원본 파일의 수정 시각을 가집니다"},
        {w->BtnPreview, "선택한 파일을 현재 설정으로 변환하기 전과 후를 나란히 봅니다"},
        {w->ChkNoEnlarge, "이미 요청한 크기 안에 드는 그림은 원래 크기를 유지합니다"},
        {w->ChkSkipLarger, "변환된 파일이 원본보다 크면 저장하지 않고 건너뜁니다"},
        {w->CmbMirror, "EXIF 방향을 적용한 뒤에 돌리거나 뒤집습니다"},
        {w->SpnDpi, "JPG, PNG, TIFF, WEBP에 기록할 해상도입니다. 원본 유지: 원본의 값"},
        {w->BtnBackground, "투명한 부분을 채울 색입니다. 투명도가 없는 형식에 적용됩니다"},
        {w->CmbRawSource,
         "카메라 RAW 파일을 현상하거나, 요청한 크기 이상이면 내장된 JPEG 미리보기를 씁니다"},
    };
    for (const auto &[control, korean] : tips) {
        const QString text = QString::fromUtf8(korean);
        QCOMPARE(control->toolTip(), Translate(text, language));
        // Each is in the table, in this language of its own.
        if (language != QLatin1String("ko"))
            QVERIFY2(control->toolTip() != text, qPrintable(control->objectName()));
    }
}

void TestMainWindow::sizeFieldRefusesZero_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("shown");
    QTest::newRow("zero") << "0" << 1;
    QTest::newRow("negative") << "-20" << 1;
    QTest::newRow("one") << "1" << 1;
    QTest::newRow("width") << "800" << 800;
}

void TestMainWindow::sizeFieldRefusesZero()
{
    QFETCH(QString, typed);
    QFETCH(int, shown);
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    w->ChkSize->setCurrentIndex(1);
    w->ChkSizeChange();
    QCOMPARE(w->EditSize->minimum(), 1);
    w->EditSize->setFocus();
    w->EditSize->selectAll();
    QTest::keyClicks(w->EditSize, typed);
    w->ListFile->setFocus();
    QTRY_COMPARE(w->EditSize->value(), shown);
    QCOMPARE(w->EditSize->text(), QString::number(shown));
    QCOMPARE(stored("resize_w"), QString::number(shown));
    QCOMPARE(w->Settings.snapshot().ResizeValue, shown);
}

void TestMainWindow::progressText_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("finished");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << "en" << 0 << 12 << qint64(0) << "0 of 12";
    QTest::newRow("quarter") << "en" << 3 << 12 << qint64(30000) << "3 of 12 · 1:30 left";
    QTest::newRow("hours") << "en" << 1 << 500 << qint64(20000) << "1 of 500 · 2:46:20 left";
    QTest::newRow("end") << "en" << 12 << 12 << qint64(120000) << "12 of 12";
    QTest::newRow("ko") << "ko" << 3 << 12 << qint64(30000) << "3 / 12 파일 · 남은 시간 1:30";
    QTest::newRow("ru") << "ru" << 3 << 12 << qint64(30000) << "3 из 12 · осталось 1:30";
}

void TestMainWindow::progressText()
{
    QFETCH(QString, language);
    QFETCH(int, finished);
    QFETCH(int, total);
    QFETCH(qint64, elapsed);
    QFETCH(QString, text);
    const QString before = CurrentLanguage();
    SetCurrentLanguage(language);
    const QString made = ProgressText(finished, total, elapsed);
    SetCurrentLanguage(before);
    QCOMPARE(made, text);
}

// The bar says how far the run is while it runs.
void TestMainWindow::progressBarCountsTheRun()
{
    SlowTools tools;
    QVERIFY(tools.isValid());
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    QVERIFY(startRun(w.get(), tools));
    QVERIFY(w->ProgressBar->isTextVisible());
    QCOMPARE(w->ProgressBar->text(), QStringLiteral("0 of 1"));
    QVERIFY(endRun(w.get()));
}

// The Config card's template shows the first row's name as it would be written, every row's tool
// tip tells its own, and a template that cannot name outputs is told of there and at Start,
// which then runs nothing.
void TestMainWindow::namesPreviewedAndRefusedBeforeStart()
{
    QTemporaryDir dir;
    for (const char *name : {"a.png", "b.png"})
        QVERIFY(QImage(8, 6, QImage::Format_RGB32).save(dir.filePath(QLatin1String(name)), "PNG"));
    auto w = makeWindow();
    w->AddFile({dir.filePath(QStringLiteral("a.png")), dir.filePath(QStringLiteral("b.png"))});
    NamePanel *names = w->namePanel();
    QVERIFY(names->GrpName->parentWidget() == w->PnlSetting);
    names->EditName->setText(QStringLiteral("{name}-{width}w-{n}"));
    QCOMPARE(names->LblNamePreview->text(), QStringLiteral("a.png → a-8w-1.jpg"));
    QCOMPARE(names->plannedNames(1), QStringLiteral("b-8w-2.jpg"));
    QCOMPARE(stored(QStringLiteral("name")), QStringLiteral("{name}-{width}w-{n}"));
    QCOMPARE(w->Settings.snapshot().NameTemplate, QStringLiteral("{name}-{width}w-{n}"));

    // The row's tool tip, as the pointer resting on it asks for it.
    QVERIFY(showWindow(w.get()));
    const QRect rowRect = w->ListFile->visualRect(w->ListFile->viewIndex(1));
    QHelpEvent help(QEvent::ToolTip, rowRect.center(),
                    w->ListFile->viewport()->mapToGlobal(rowRect.center()));
    QApplication::sendEvent(w->ListFile->viewport(), &help);
    QTRY_VERIFY(QToolTip::text().contains(QStringLiteral("Will be saved as: b-8w-2.jpg")));

    names->EditName->setText(QStringLiteral("{name}/{foo}"));
    QVERIFY2(names->LblNamePreview->text().startsWith(
                 QStringLiteral("The name template cannot be used: ")),
             qPrintable(names->LblNamePreview->text()));
    // Refused, it is not stored: the next start keeps the last usable one.
    QCOMPARE(stored(QStringLiteral("name")), QStringLiteral("{name}-{width}w-{n}"));
    QTest::mouseClick(w->BtnStart, Qt::LeftButton);
    QVERIFY(!w->IsRunning());
    QCOMPARE(w->LblSummary->text(), names->problem());
    QVERIFY(w->LblSummary->isVisibleTo(w.get()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
}

// "Save as…" keeps the window's options as a preset; choosing it later brings them all back;
// "Delete" removes it.
void TestMainWindow::presetsOnTheHomeCard()
{
    auto w = makeWindow();
    NamePanel *names = w->namePanel();
    QVERIFY(names->PnlPreset->parentWidget() == w->PnlHome);
    QCOMPARE(names->CmbPreset->count(), 1);
    QVERIFY(!names->BtnDeletePreset->isEnabled());
    SetPresetNameHandler([](QWidget *, const QString &) { return QStringLiteral("web"); });
    const auto restore = qScopeGuard([] { SetPresetNameHandler({}); });

    w->SaveFormat = QStringLiteral("WEBP");
    w->UpdateFormatControls(true);
    w->EditQuality->setValue(60);
    w->ChkSize->setCurrentIndex(1);
    w->EditSize->setValue(800);
    names->EditName->setText(QStringLiteral("{name}-web"));
    QTest::mouseClick(names->BtnSavePreset, Qt::LeftButton);
    QCOMPARE(names->CmbPreset->count(), 2);
    QCOMPARE(names->CmbPreset->currentText(), QStringLiteral("web"));
    QVERIFY(names->BtnDeletePreset->isEnabled());
    Preset saved;
    QVERIFY(ReadPreset(QStringLiteral("web"), &saved));
    QCOMPARE(saved.Settings.SaveFormat, QStringLiteral("WEBP"));
    QCOMPARE(saved.Settings.Quality, 60);
    QCOMPARE(saved.Settings.ResizeMode, 1);
    QCOMPARE(saved.Settings.ResizeValue, 800);
    QCOMPARE(saved.Settings.NameTemplate, QStringLiteral("{name}-web"));

    // Other options, then the preset again.
    w->SaveFormat = QStringLiteral("PNG");
    w->UpdateFormatControls(true);
    w->EditQuality->setValue(90);
    w->ChkSize->setCurrentIndex(0);
    names->EditName->clear();
    names->CmbPreset->setCurrentIndex(1);
    names->PresetChosen(1);
    QCOMPARE(w->SaveFormat, QStringLiteral("WEBP"));
    QVERIFY(w->BtnWEBP->isChecked());
    QCOMPARE(w->EditQuality->value(), 60);
    QCOMPARE(w->ChkSize->currentIndex(), 1);
    QCOMPARE(w->EditSize->value(), 800);
    QCOMPARE(names->EditName->text(), QStringLiteral("{name}-web"));
    const ConversionSettings now = w->Settings.snapshot();
    QCOMPARE(now.SaveFormat, QStringLiteral("WEBP"));
    QCOMPARE(now.Quality, 60);
    QCOMPARE(now.NameTemplate, QStringLiteral("{name}-web"));

    QTest::mouseClick(names->BtnDeletePreset, Qt::LeftButton);
    QVERIFY(PresetNames().isEmpty());
    QCOMPARE(names->CmbPreset->count(), 1);
}

PICTRAIL_TEST_MAIN(TestMainWindow)
// Ctrl+O and Ctrl+Shift+O, the header's Add button and the list's menu ask the one dialog, and
// what it picks is listed as a drop would list it; a cancelled dialog adds nothing, and during a
// run nothing is asked.
void TestMainWindow::addFilesAndFolders()
{
    QTemporaryDir files;
    writeJpeg(files.filePath(QStringLiteral("a.jpg")));
    writeJpeg(files.filePath(QStringLiteral("b.jpg")));
    QDir(files.path()).mkdir(QStringLiteral("sub"));
    writeJpeg(files.filePath(QStringLiteral("sub/c.jpg")));
    writeJpeg(files.filePath(QStringLiteral("sub/d.jpg")));

    QList<bool> asked;
    QStringList answer;
    SetAddDialogHandler([&](QWidget *parent, bool folder) {
        asked << folder;
        return parent ? answer : QStringList();
    });
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    FileListModel *model = w->ListFile->fileModel();
    ListActions *actions = w->listActions();
    // The window's list gets its thumbnails from the desktop's cache (tst_thumbnails).
    QVERIFY(qobject_cast<ThumbnailQueue *>(w->ListFile->thumbnailSource()));

    answer = {files.filePath(QStringLiteral("a.jpg")), files.filePath(QStringLiteral("b.jpg"))};
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(asked, QList<bool>{false});
    QCOMPARE(model->count(), 2);
    answer = {files.filePath(QStringLiteral("sub"))};
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(asked, (QList<bool>{false, true}));
    QCOMPARE(model->count(), 4);
    QCOMPARE(model->info(2)->Root, files.filePath(QStringLiteral("sub")));
    // A cancelled dialog.
    answer.clear();
    actions->BtnAddFiles->trigger();
    QCOMPARE(model->count(), 4);

    // The header's button opens a menu of both, and the list's menu has them too.
    QCOMPARE(actions->BtnAdd->parentWidget(), w->BtnHead);
    QVERIFY(!actions->BtnAdd->isCheckable());
    QTest::mouseClick(actions->BtnAdd, Qt::LeftButton);
    QTRY_VERIFY(actions->PopAdd->isVisible());
    QCOMPARE(actions->PopAdd->actions(),
             (QList<QAction *>{actions->BtnAddFiles, actions->BtnAddFolder}));
    actions->PopAdd->hide();
    QVERIFY(w->BtnHome->isChecked());
    QVERIFY(w->ListFile->PopList->actions().contains(actions->BtnAddFiles));
    QVERIFY(w->ListFile->PopList->actions().contains(actions->BtnAddFolder));

    SlowTools tools;
    QVERIFY(tools.isValid());
    QVERIFY(startRun(w.get(), tools));
    asked.clear();
    answer = {files.filePath(QStringLiteral("sub"))};
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    actions->BtnAddFolder->trigger();
    QVERIFY(asked.isEmpty());
    QCOMPARE(model->count(), 5);
    QVERIFY(endRun(w.get()));
    SetAddDialogHandler({});
}

// Delete and Backspace remove the selected rows, Ctrl+Z brings back what Delete All took (once),
// and during a run none of them does anything.
void TestMainWindow::deleteKeysAndUndo()
{
    QTemporaryDir files;
    QStringList paths;
    for (const char *name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}) {
        paths << files.filePath(QString::fromLatin1(name));
        writeJpeg(paths.last());
    }
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    ListFileView *list = w->ListFile;
    FileListModel *model = list->fileModel();
    w->AddFile(paths);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    const auto names = [model] {
        QStringList titles;
        for (int row = 0; row < model->count(); ++row)
            titles << model->info(row)->Title;
        return titles;
    };
    const auto select = [list](QList<int> rows) {
        list->clearSelection();
        for (int row : rows)
            list->selectionModel()->select(list->viewIndex(row),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    list->setFocus();
    select({1, 3});
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(names(), (QStringList{"1.jpg", "3.jpg", "5.jpg"}));
    select({0});
    QTest::keyClick(list, Qt::Key_Backspace);
    QCOMPARE(names(), (QStringList{"3.jpg", "5.jpg"}));

    list->BtnDeleteAll->trigger();
    QCOMPARE(model->count(), 0);
    QVERIFY(list->BtnUndo->isEnabled());
    // A file added since stays, after the rows that come back.
    w->AddFile({paths.at(0)});
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(names(), (QStringList{"3.jpg", "5.jpg", "1.jpg"}));
    QVERIFY(!list->BtnUndo->isEnabled());
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(model->count(), 3);

    SlowTools tools;
    QVERIFY(tools.isValid());
    QVERIFY(startRun(w.get(), tools));
    const int during = model->count();
    select({0});
    QTest::keyClick(list, Qt::Key_Delete);
    list->BtnDeleteAll->trigger();
    QCOMPARE(model->count(), during);
    QVERIFY(endRun(w.get()));
    list->BtnDeleteAll->trigger();
    QCOMPARE(model->count(), 0);
}

// The empty list says how files come in; a drag of files over the window lights the list up
// until it leaves or drops.
void TestMainWindow::emptyHintAndDropHighlight()
{
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    ListFileView *list = w->ListFile;
    QCOMPARE(ListFileView::EmptyHint(), QStringLiteral("Drop pictures here, or Add files…"));
    // Ink in the middle third of the list, where the hint stands and no first row reaches.
    const auto ink = [list] {
        const QImage shot = list->viewport()->grab().toImage();
        const QColor base = shot.pixelColor(1, 1);
        int count = 0;
        for (int y = shot.height() / 3; y < 2 * shot.height() / 3; ++y)
            for (int x = 0; x < shot.width(); ++x)
                count += shot.pixelColor(x, y) != base;
        return count;
    };
    QVERIFY(ink() > 50);

    QTemporaryDir files;
    writeJpeg(files.filePath(QStringLiteral("a.jpg")));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(files.filePath(QStringLiteral("a.jpg")))});
    QDragEnterEvent enter(QPoint(50, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &enter);
    QVERIFY(list->dropHighlight());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(w.get(), &leave);
    QVERIFY(!list->dropHighlight());
    QCoreApplication::sendEvent(w.get(), &enter);
    QVERIFY(list->dropHighlight());
    QDropEvent drop(QPointF(50, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &drop);
    QVERIFY(!list->dropHighlight());
    QCOMPARE(list->fileModel()->count(), 1);
    // With a row the hint is gone.
    QCOMPARE(ink(), 0);
}

// Before a run the line under the list counts the list and its total size.
void TestMainWindow::summaryCountsTheList()
{
    QTemporaryDir files;
    QFile a(files.filePath(QStringLiteral("a.jpg"))), b(files.filePath(QStringLiteral("b.jpg")));
    for (QFile *file : {&a, &b}) {
        QVERIFY(file->open(QIODevice::WriteOnly));
        file->write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(file == &a ? 3000 : 2000, '\0'));
        file->close();
    }
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    QVERIFY(!w->LblSummary->isVisible());
    w->AddFile({a.fileName(), b.fileName()});
    QTRY_VERIFY(w->LblSummary->isVisible());
    QCOMPARE(w->LblSummary->text(), ListSummary(2, 3004 + 2004));
    QCOMPARE(ListSummary(2, 5008), QStringLiteral("2 files · 4.9 kB in all"));
    w->ListFile->BtnDeleteAllClick();
    QTRY_VERIFY(!w->LblSummary->isVisible());
}

// The shape options set in the window as a person sets them: what the window hands the engine is
// what pictrail-cli makes of the same options, and of the store the window wrote with --settings;
// a new window shows them all again.
void TestMainWindow::shapeOptionsAsTheCommandLine_data()
{
    QTest::addColumn<int>("mode");       // the size combo's index
    QTest::addColumn<int>("first");      // the number, or the box's width
    QTest::addColumn<int>("second");     // the box's height
    QTest::addColumn<QString>("checks"); // "n": never enlarge, "s": skip if larger
    QTest::addColumn<QString>("background");
    QTest::addColumn<int>("rotate"); // the turn combo's index
    QTest::addColumn<int>("mirror"); // the mirror combo's index
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QStringList>("args"); // the same options for pictrail-cli

    const QString white = QStringLiteral("#ffffff");
    QTest::newRow("original") << 0 << 0 << 0 << "" << white << 0 << 0 << 0 << QStringList{};
    QTest::newRow("width") << 1 << 1200 << 0 << "" << white << 0 << 0 << 0
                           << QStringList{"--width", "1200"};
    QTest::newRow("height") << 2 << 300 << 0 << "" << white << 0 << 0 << 0
                            << QStringList{"--height", "300"};
    QTest::newRow("fit") << 3 << 1200 << 900 << "n" << white << 0 << 0 << 0
                         << QStringList{"--fit", "1200x900", "--no-enlarge"};
    QTest::newRow("long edge") << 4 << 1000 << 0 << "" << white << 1 << 0 << 0
                               << QStringList{"--long-edge", "1000", "--rotate", "90"};
    QTest::newRow("percent") << 5 << 25 << 0 << "s" << QStringLiteral("#ff0000") << 0 << 1 << 300
                             << QStringList{"--percent",    "25",    "--skip-larger",
                                            "--background", "red",   "--mirror",
                                            "horizontal",   "--dpi", "300"};
    QTest::newRow("fill") << 6 << 800 << 800 << "ns" << QStringLiteral("#102030") << 3 << 2 << 10000
                          << QStringList{"--fill",        "800x800",      "--no-enlarge",
                                         "--skip-larger", "--background", "#102030",
                                         "--rotate",      "270",          "--mirror",
                                         "vertical",      "--dpi",        "10000"};
    QTest::newRow("percent at its top")
        << 5 << 1000 << 0 << "" << white << 2 << 0 << 1
        << QStringList{"--percent", "1000", "--rotate", "180", "--dpi", "1"};
}

void TestMainWindow::shapeOptionsAsTheCommandLine()
{
    QFETCH(int, mode);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, checks);
    QFETCH(QString, background);
    QFETCH(int, rotate);
    QFETCH(int, mirror);
    QFETCH(int, dpi);
    QFETCH(QStringList, args);

    const auto parsed = [](const QStringList &Args) {
        QCommandLineParser parser;
        CliOptions options;
        QString error;
        const CliParseResult result = parseCommandLine(
            parser, QStringList{QStringLiteral("pictrail-cli")} + Args + QStringList{"a.png"},
            &options, &error);
        return result == CliParseResult::Ok ? ShapeText(options.Settings) : error;
    };
    const QString asked = parsed(args);
    {
        auto w = makeWindow();
        QVERIFY(showWindow(w.get()));
        w->ChkSize->setCurrentIndex(mode);
        w->ChkSizeChange();
        QCOMPARE(w->EditSize->isHidden(), mode == 0);
        QCOMPARE(w->EditSizeH->isHidden(), mode != 3 && mode != 6);
        if (mode != 0) {
            // Typed as a person types, the field keeping the focus.
            w->EditSize->setFocus();
            w->EditSize->selectAll();
            QTest::keyClicks(w->EditSize, QString::number(first));
        }
        if (mode == 3 || mode == 6) {
            w->EditSizeH->setFocus();
            w->EditSizeH->selectAll();
            QTest::keyClicks(w->EditSizeH, QString::number(second));
        }
        w->ChkNoEnlarge->setChecked(checks.contains(QLatin1Char('n')));
        w->ChkSkipLarger->setChecked(checks.contains(QLatin1Char('s')));
        w->SetBackground(background, true);
        w->CmbRotate->setCurrentIndex(rotate);
        w->CmbMirror->setCurrentIndex(mirror);
        w->ShapeOptionsChange();
        w->SpnDpi->setValue(dpi);
        QCOMPARE(ShapeText(w->Settings.snapshot()), asked);
    }
    // Stored on change: the command line reads the same from the store, and so does the next
    // window.
    QCOMPARE(parsed({QStringLiteral("--settings")}), asked);
    auto again = makeWindow();
    QCOMPARE(again->ChkSize->currentIndex(), mode);
    QCOMPARE(ShapeText(again->Settings.snapshot()), asked);
    QCOMPARE(again->BtnBackground->text(), background);
    QCOMPARE(again->SpnDpi->value(), dpi);
}

// A 0 or a sign typed into a size field, or a percent past its top, never reaches a run nor the
// store, even while the field keeps the focus: the run gets the nearest number it can use.
void TestMainWindow::typedSizeNeverReachesARunOutOfRange_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::newRow("width zero") << 1 << "0"
                                << "resize_w" << 1;
    QTest::newRow("width negative") << 1 << "-20"
                                    << "resize_w" << 1;
    QTest::newRow("width too wide") << 1 << "99999"
                                    << "resize_w" << 65535;
    QTest::newRow("long edge zero") << 4 << "0"
                                    << "resize_long" << 1;
    QTest::newRow("percent zero") << 5 << "0"
                                  << "resize_percent" << 1;
    QTest::newRow("percent past its top") << 5 << "5000"
                                          << "resize_percent" << 1000;
    QTest::newRow("percent") << 5 << "250"
                             << "resize_percent" << 250;
}

void TestMainWindow::typedSizeNeverReachesARunOutOfRange()
{
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, key);
    QFETCH(int, value);
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    w->ChkSize->setCurrentIndex(mode);
    w->ChkSizeChange();
    w->EditSize->setFocus();
    w->EditSize->selectAll();
    QTest::keyClicks(w->EditSize, typed);
    QCOMPARE(w->EditSize->text(), typed);
    QCOMPARE(w->Settings.snapshot().ResizeValue, value);
    QCOMPARE(stored(key), QString::number(value));
    QVERIFY(ResizeOptionsProblem(w->Settings.snapshot()).isEmpty());
}

// The background button opens the standard colour dialog at the colour shown; a chosen colour
// is shown, stored and handed on, a cancelled dialog changes nothing.
void TestMainWindow::backgroundFromTheColourDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("shown");
    QTest::newRow("chosen") << true << "#ff8000";
    QTest::newRow("cancelled") << false << "#336699";
}

void TestMainWindow::backgroundFromTheColourDialog()
{
    QFETCH(bool, accept);
    QFETCH(QString, shown);
    writeStore({{"background", "#336699"}});
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    QCOMPARE(w->BtnBackground->text(), QStringLiteral("#336699"));
    QColor opened;
    QTimer::singleShot(0, w.get(), [&] {
        auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("BackgroundDialog"));
        opened = dialog->currentColor();
        dialog->setCurrentColor(QColor(255, 128, 0));
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    w->BtnBackground->click();
    QCOMPARE(opened, QColor(0x33, 0x66, 0x99));
    QCOMPARE(w->BtnBackground->text(), shown);
    QCOMPARE(w->Settings.snapshot().Background, shown);
    QCOMPARE(stored("background"), shown);
    QVERIFY(!w->BtnBackground->icon().isNull());
}

// A run from the window and pictrail-cli with the same options make pictures of the same size,
// the one the options ask for, read back by Qt from what ImageMagick wrote.
void TestMainWindow::windowRunShapesAsTheCommandLine_data()
{
    QTest::addColumn<Values>("options"); // stored as the window stores them
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QSize>("size");
    QTest::newRow("fit") << Values{{"resize", 3}, {"resize_box", "32x32"}}
                         << QStringList{"--fit", "32x32"} << QSize(32, 20);
    QTest::newRow("long edge") << Values{{"resize", 4}, {"resize_long", 16}}
                               << QStringList{"--long-edge", "16"} << QSize(16, 10);
    QTest::newRow("percent") << Values{{"resize", 5}, {"resize_percent", 50}}
                             << QStringList{"--percent", "50"} << QSize(32, 20);
    QTest::newRow("fill") << Values{{"resize", 6}, {"resize_box", "20x20"}}
                          << QStringList{"--fill", "20x20"} << QSize(20, 20);
    QTest::newRow("width, never enlarged")
        << Values{{"resize", 1}, {"resize_w", 200}, {"no_enlarge", 1}}
        << QStringList{"--width", "200", "--no-enlarge"} << QSize(64, 40);
    QTest::newRow("turned") << Values{{"rotate", 90}} << QStringList{"--rotate", "90"}
                            << QSize(40, 64);
}

void TestMainWindow::windowRunShapesAsTheCommandLine()
{
    QFETCH(Values, options);
    QFETCH(QStringList, args);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pic.png"));
    QImage picture(64, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(file, "PNG"));
    const QString byWindow = dir.filePath(QStringLiteral("window"));
    const QString byCli = dir.filePath(QStringLiteral("cli"));

    Values stored = options;
    stored.insert(QStringLiteral("save"), 2);
    stored.insert(QStringLiteral("savepath"), byWindow);
    stored.insert(QStringLiteral("format"), QStringLiteral("PNG"));
    writeStore(stored);
    {
        auto w = makeWindow();
        w->AddFile({file});
        w->BtnStartClick();
        QVERIFY(QTest::qWaitFor([&w] { return !w->IsRunning(); }, 60000));
        QCOMPARE(w->ListFile->fileModel()->reason(0), QString());
    }
    QProcess cli;
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pictrail-cli"),
              args + QStringList{"-f", "PNG", "--quiet", "-o", byCli, file});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    for (const QString &folder : {byWindow, byCli}) {
        QImageReader reader(folder + QStringLiteral("/pic.png"));
        QCOMPARE(reader.size(), size);
    }
}

// A preset saved from the window and chosen again gives the window back every shape option.
void TestMainWindow::presetKeepsTheShape()
{
    writeStore({{"resize", 3},
                {"resize_box", "300x200"},
                {"no_enlarge", 1},
                {"background", "#204060"},
                {"rotate", 90},
                {"mirror", "vertical"},
                {"dpi", 150},
                {"skip_larger", 1}});
    auto w = makeWindow();
    const QString shape = ShapeText(w->Settings.snapshot());
    QVERIFY(shape.startsWith(QLatin1String("mode=3 value=- box=300x200 no_enlarge=1")));
    SetPresetNameHandler([](QWidget *, const QString &) { return QStringLiteral("print"); });
    const auto restore = qScopeGuard([] { SetPresetNameHandler({}); });
    NamePanel *names = w->namePanel();
    QTest::mouseClick(names->BtnSavePreset, Qt::LeftButton);
    QCOMPARE(names->CmbPreset->currentText(), QStringLiteral("print"));

    w->ChkSize->setCurrentIndex(0);
    w->ChkSizeChange();
    w->ChkNoEnlarge->setChecked(false);
    w->CmbRotate->setCurrentIndex(0);
    w->ShapeOptionsChange();
    QVERIFY(ShapeText(w->Settings.snapshot()) != shape);
    names->CmbPreset->setCurrentIndex(1);
    names->PresetChosen(1);
    QCOMPARE(ShapeText(w->Settings.snapshot()), shape);
    QCOMPARE(w->EditSizeH->value(), 200);
    QCOMPARE(w->BtnBackground->text(), QStringLiteral("#204060"));
}

// The Config card, taller than the window opens, is shown whole: the window grows for it where
// the screen has room, and the Home card gets the window's first height back.
void TestMainWindow::configCardShownWhole()
{
    auto w = makeWindow();
    QVERIFY(showWindow(w.get()));
    QTest::qWait(300);
    QCOMPARE(w->size(), TFrmPictrail::DefaultSize);
    w->BtnHomeClick(w->BtnConfig);
    QTRY_VERIFY(w->height() > TFrmPictrail::DefaultSize.height());
    QCoreApplication::processEvents();
    QCOMPARE(w->ScrCards->verticalScrollBar()->maximum(), 0);
    QCOMPARE(w->ScrCards->horizontalScrollBar()->maximum(), 0);
    QWidget *viewport = w->ScrCards->viewport();
    QVERIFY(viewport->rect().contains(
        QRect(w->EditInfo->mapTo(viewport, QPoint(0, 0)), w->EditInfo->size())));
    w->BtnHomeClick(w->BtnHome);
    QTRY_COMPARE(w->size(), TFrmPictrail::DefaultSize);
}

#include "tst_mainwindow.moc"
