#include "TestEnv.h"
#include "TestPdf.h"
#include "TestTools.h"

#include "app/ListActions.h"
#include "app/MainWindow.h"
#include "app/NamePanel.h"
#include "app/RunPanel.h"
#include "app/SpinEdit.h"
#include "config/Presets.h"
#include "convert/engine/BatchEngine.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "list/NativeName.h"
#include "theme/ActivityIndicator.h"
#include "theme/StyledButton.h"
#include "translate/Translate.h"
#include "update/Update.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// In milliseconds, so two minutes. It is a ceiling and not a delay: the waits that use it return
// as soon as their condition holds.
constexpr int RunTimeout = 120000;

// A macro and not a function, because QTRY_VERIFY_WITH_TIMEOUT returns from the function it stands
// in when it fails; inside a helper the test itself would go on. It processes events while it
// waits, which the run needs to report its end to the window.
#define WAIT_FOR_RUN_END(window) QTRY_VERIFY_WITH_TIMEOUT(!(window)->IsRunning(), RunTimeout)

// A small picture with some detail, so every encoder has something to write.
void writePicture(const QString &path, const char *format, QSize size = QSize(16, 12))
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the two rectangles below cover only the top left
    // and bottom right quarters, so the fill has to come first.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 2, size.height() / 2, Qt::blue);
    // The full width and height reach past the picture and are clipped: at 16 x 12 the rectangle
    // starts at 8,6 and would end at 24,18. An odd size therefore still gets its last row and
    // column painted.
    painter.fillRect(size.width() / 2, size.height() / 2, size.width(), size.height(), Qt::red);
    painter.end();
    // A failed save is recorded against the running test, but the macro returns only from this
    // helper, so the caller carries on with its next line.
    QVERIFY2(image.save(path, format), qPrintable(path));
}

// A PDF of Pages pages, each one inch square with a filled square on it.
void writePdf(const QString &path, int pages)
{
    // pdfFromObjects() numbers objects by their place in this list, so the order here must match
    // the references: 1 is the catalogue, 2 the page tree, and page i takes 3 + 2i with its
    // content in 4 + 2i. Three pages give page objects 3, 5 and 7 and contents 4, 6 and 8.
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    for (int i = 0; i < pages; ++i) {
        // The rectangle starts at 8,8 and is 40 points high; its width grows by 10 a page (20, 30,
        // 40, ...), so no two pages look alike. Up to five pages it stays inside the 72 point
        // page: the fifth ends at 8 + 60 = 68.
        const QByteArray content = "0 0 1 rg 8 8 " + QByteArray::number(20 + 10 * i) + " 40 re f";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents " +
                       QByteArray::number(4 + 2 * i) + " 0 R >>";
        // Length counts the content alone; the line break before "endstream" is not part of it.
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream";
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The QFile closes when the function returns, which flushes the bytes, so the file is complete
    // before the caller adds it to a list.
    file.write(pdfFromObjects(objects));
}

// One status change of a row, with the progress bar as it stood at that moment.
struct StatusChange
{
    int row;
    QString status;
    int progress;
    int maximum;
    // Taken from isVisible(), which is true only while the window around the bar is shown as well.
    bool progressShown;
};

// Records every status the list shows while a run goes.
class StatusLog
{
public:
    // Records from this moment on; statuses set earlier are not in the log. Tests make the log
    // after the window, so it is destroyed first, and m_context then ends the connection while the
    // window still lives.
    explicit StatusLog(TFrmPictrail *window)
    {
        FileListModel *model = window->ListFile->fileModel();
        QObject::connect(model, &QAbstractItemModel::dataChanged, &m_context,
                         [this, window, model](const QModelIndex &from, const QModelIndex &to) {
                             // Other cells of a row (its size) change without its status.
                             if (from.column() > FileListModel::ColumnStatus ||
                                 to.column() < FileListModel::ColumnStatus)
                                 return;
                             // One signal can cover a block of rows, so each row gets an entry of
                             // its own. An entry is added even when the status equals the one
                             // before, so comparing of() with an exact list also shows a status
                             // that was reported twice.
                             for (int row = from.row(); row <= to.row(); ++row)
                                 changes.append({row, model->status(row),
                                                 window->ProgressBar->value(),
                                                 window->ProgressBar->maximum(),
                                                 window->ProgressBar->isVisible()});
                         });
    }

    // The statuses come in the order they were shown, oldest first. A row that never changed gives
    // an empty list, on which last() must not be called.
    QStringList of(int row) const
    {
        QStringList statuses;
        for (const StatusChange &change : changes)
            if (change.row == row)
                statuses << change.status;
        return statuses;
    }

    QList<StatusChange> changes;

private:
    QObject m_context;
};

// Notes the moment the worker marks the first row "Convert". The mark gives way to the row's
// result once that file is done, so it is latched as it happens rather than read afterwards.
class FirstRowConverting
{
public:
    // Has to be made before Start is clicked, or the mark of the first row could come and go
    // unseen.
    explicit FirstRowConverting(FileListModel *model)
    {
        // The handler ignores which cells changed and looks at row 0 after each signal, so a
        // change in another row costs one needless look but can't mislead it.
        QObject::connect(model, &QAbstractItemModel::dataChanged, &m_context, [this, model] {
            m_seen = m_seen || model->status(0) == QLatin1String("Convert");
        });
    }

    // Returns as soon as the mark is seen; events are only processed until then.
    bool wait()
    {
        // Gives false when the mark has not appeared within RunTimeout. If it was seen before the
        // call, no waiting takes place.
        return QTest::qWaitFor([this] { return m_seen; }, RunTimeout);
    }

private:
    bool m_seen = false;
    QObject m_context;
};

// The summary's counts, without the total of sizes that follows them when a file converted.
QString summaryCounts(const QLabel *Summary)
{
    const QString text = Summary->text();
    // The spaces belong to the separator, so the counts come back without a trailing blank: "4
    // converted, 0 failed" is what stays of a text that goes on after the dot. The sizes depend on
    // the encoders, so an exact comparison has to leave them out.
    const qsizetype total = text.indexOf(QStringLiteral(" · "));
    return total < 0 ? text : text.left(total);
}

// A snapshot from the top row down. Comparing it with a list such as QStringList(4, "Success")
// checks the number of rows along with their results.
QStringList statuses(TFrmPictrail *window)
{
    QStringList result;
    FileListModel *model = window->ListFile->fileModel();
    for (int row = 0; row < model->count(); ++row)
        result << model->status(row);
    return result;
}

// Organisation and application are named in full because the test's main() sets neither. The
// temporary QSettings ends with the statement, and the value lands below the XDG_CONFIG_HOME that
// TestEnvironment set.
void writeStore(const QString &name, const QVariant &value)
{
    QSettings(QStringLiteral("Vantorel"), QStringLiteral("Pictrail")).setValue(name, value);
}

// One level only, sorted by name, without folders or hidden files. Expected lists must be written
// in the same order, where "a (1).gif" precedes "a.gif" because a space sorts before a dot.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class TestBatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void convertsEveryRouteToEachFormat_data();
    void convertsEveryRouteToEachFormat();
    void secondStartConvertsNothingNewAllAgainMakesCopies();
    void autoStartsFromDefaultsOrItsPreset_data();
    void autoStartsFromDefaultsOrItsPreset();
    void numbersFollowTheRowsWhenOnlyNewRowsRun();
    void deletedFileFailsAndTheRunGoesOn();
    void progressShowsTheRowInHand();
    void emptyListStartsNothing();
    void chosenFolderIsCreated_data();
    void chosenFolderIsCreated();
    void unusableFolderShowsTheBoxAndStartsNothing_data();
    void unusableFolderShowsTheBoxAndStartsNothing();
    void folderErrorBoxStaysOnTop();
    void autoModeWritesBesideSourcesAndCloses();
    void droppedFolderKeepsItsTree();
    void runRefusesCloseDropAndDelete();
    void sizeChangedDuringRunAppliesFromNextFile();
    void windowGoingAwayMidRunStopsTheRun();
    void stopLeavesTheRestReady_data();
    void stopLeavesTheRestReady();
    void namedPipeFailsAndStopAnswers();
    void closingDuringRunAsksAndStops();
    void failedRowShowsAndCopiesItsReason();
    void undecodableNameShowsEscapedAndFails();
    void convertedRowShowsItsWarnings();
    void autoModeWithAFailureStaysOpen();
    void filesAtOnce();
    void failuresFilteredSortedAndRetried();
    void resultsOpenThroughOneFunction();

private:
    std::unique_ptr<TFrmPictrail> makeWindow(const QStringList &extraArguments = {});
    bool clickStart(TFrmPictrail *window);
    void useFormat(TFrmPictrail *window, const QString &format);

    // Held by pointer so that init() can put a new folder in place for each row and cleanup() can
    // delete the old one, with all outputs in it, at a known moment.
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<std::pair<QString, QString>> m_boxes; // title and text of each folder error shown
};

void TestBatch::initTestCase()
{
    InitTranslation();
    // Captions, statuses and summaries are compared in English throughout, so another language
    // would fail nearly everything. A failure in initTestCase() makes QTest skip the remaining
    // tests instead.
    QCOMPARE(CurrentLanguage(), QStringLiteral("en"));
    // Takes the place of the modal box, which would otherwise sit in its own event loop waiting
    // for a click that no test makes. The handler stays for the whole program, apart from the test
    // of the box itself.
    SetFolderErrorHandler([this](QWidget *, const QString &title, const QString &text) {
        m_boxes.append({title, text});
    });
}

// The warning pattern is a negative lookahead: it matches each message that does not begin with
// the excused phrase. QTest drops it at the end of a test function, so it has to be set here anew
// and not once in initTestCase().
void TestBatch::init()
{
    // Anything the run or the window complains about is a fault (a thread destroyed while
    // running, a timer stopped from the wrong thread, ...). Only the offscreen platform's notes
    // about what it cannot do (raise a window, ...) are no fault of ours.
    QTest::failOnWarning(
        QRegularExpression(QStringLiteral("^(?!This plugin does not support ).*")));
    // The clear must precede the write of "jobs", or it would wipe that too. It removes what
    // earlier tests stored, such as save = 2 or keep_tree = 1, which would send later outputs to
    // another folder.
    QSettings(QStringLiteral("Vantorel"), QStringLiteral("Pictrail")).clear();
    // One file at a time unless a test asks for more, so the order of events is known.
    writeStore(QStringLiteral("jobs"), 1);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_boxes.clear();
}

void TestBatch::cleanup()
{
    m_dir.reset();
}

// Returns null when the window is not on screen in time, so callers check the pointer before using
// it. Extra arguments follow the program name as on a command line, for instance "/auto", "PNG"
// and the paths.
std::unique_ptr<TFrmPictrail> TestBatch::makeWindow(const QStringList &extraArguments)
{
    auto window = std::make_unique<TFrmPictrail>();
    window->FormCreate(QStringList{QStringLiteral("pictrail")} + extraArguments);
    window->show();
    // Clicks and the isVisible() checks need a window that is really shown, so nothing goes on
    // before it is exposed.
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

// Tells whether the click began a run. The window reports itself running by the time the click
// returns, so a false result means the start was refused and not that it is still to come.
bool TestBatch::clickStart(TFrmPictrail *window)
{
    QTest::mouseClick(window->BtnStart, Qt::LeftButton);
    return window->IsRunning();
}

// Chooses the format without going through the button's menu: the field is set first, then the
// controls are brought in line with it, which caption checks such as "Convert to GIF" rely on.
void TestBatch::useFormat(TFrmPictrail *window, const QString &format)
{
    window->SaveFormat = format;
    window->UpdateFormatControls(false);
}

void TestBatch::convertsEveryRouteToEachFormat_data()
{
    QTest::addColumn<QString>("format");
    for (const char *format : {"JPG", "PNG", "GIF", "WEBP", "TIFF", "AVIF", "JXL"})
        QTest::newRow(format) << QString::fromLatin1(format);
}

void TestBatch::convertsEveryRouteToEachFormat()
{
    QFETCH(QString, format);
    const QString dir = m_dir->path() + QLatin1Char('/');
    writePicture(dir + QStringLiteral("photo.jpg"), "JPG");
    writePicture(dir + QStringLiteral("shot.png"), "PNG");
    writePdf(dir + QStringLiteral("report.pdf"), 3);
    // An Illustrator file is a PDF inside; the list types it by its extension.
    writePdf(dir + QStringLiteral("logo.ai"), 1);

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), format);
    window->AddFile({dir + QStringLiteral("photo.jpg"), dir + QStringLiteral("shot.png"),
                     dir + QStringLiteral("report.pdf"), dir + QStringLiteral("logo.ai")});
    FileListModel *model = window->ListFile->fileModel();
    QCOMPARE(model->count(), 4);
    // Both files hold PDF bytes, so only the type the list gives them can part their routes: PDF
    // yields one output per page, AI a single one. Checking it before the run tells a wrong type
    // from a wrong conversion.
    QCOMPARE(model->info(2)->Format, QStringLiteral("PDF"));
    QCOMPARE(model->info(3)->Format, QStringLiteral("AI"));

    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);

    QCOMPARE(statuses(window.get()), QStringList(4, QStringLiteral("Success")));
    // Outputs carry the lower-case format name in full, so TIFF gives ".tiff" and JPG gives
    // ".jpg".
    const QString ext = format.toLower();
    // The routes show in the names: the document page by page, the illustration once.
    QStringList expected = {
        QStringLiteral("logo.ai"),           QStringLiteral("logo.") + ext,
        QStringLiteral("photo.jpg"),         QStringLiteral("photo.") + ext,
        QStringLiteral("report-001.") + ext, QStringLiteral("report-002.") + ext,
        QStringLiteral("report-003.") + ext, QStringLiteral("report.pdf"),
        QStringLiteral("shot.png"),          QStringLiteral("shot.") + ext};
    // When the target is the source's own type the plain name is taken by the source, so the
    // output is numbered instead. Entry 3 is the photo's output and entry 9 the screenshot's;
    // these positions hold only until the list is sorted below.
    if (format == QLatin1String("JPG"))
        expected.replace(3, QStringLiteral("photo (1).jpg"));
    if (format == QLatin1String("PNG"))
        expected.replace(9, QStringLiteral("shot (1).png"));
    // Brings the list into the order filesIn() uses: the replaced "photo (1).jpg" has to move
    // ahead of "photo.jpg".
    expected.sort();
    QCOMPARE(filesIn(dir), expected);
    for (const QString &name : expected)
        QVERIFY2(QFileInfo(dir + name).size() > 0, qPrintable(name));

    // Back to idle.
    QCOMPARE(window->BtnStart->text(), QStringLiteral("Convert to ") + format);
    QVERIFY(window->BtnHome->isEnabled());
    QVERIFY(window->BtnConfig->isEnabled());
    QVERIFY(window->ProgressBar->isHidden());
    QCOMPARE(window->ProgressBar->value(), 0);
    QVERIFY(window->Indicator->isHidden());
    // Checked apart from being hidden, since an indicator out of sight could still be running its
    // animation.
    QVERIFY(!window->Indicator->isAnimating());
    QVERIFY(window->BtnStart->isEnabled());
    QCOMPARE(summaryCounts(window->LblSummary), QStringLiteral("4 converted, 0 failed"));
    QVERIFY(window->LblSummary->isVisible());
}

void TestBatch::secondStartConvertsNothingNewAllAgainMakesCopies()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    writePicture(dir + QStringLiteral("a.png"), "PNG");
    writePicture(dir + QStringLiteral("b.png"), "PNG");

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("GIF"));
    window->AddFile({dir + QStringLiteral("a.png"), dir + QStringLiteral("b.png")});
    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);
    QCOMPARE(statuses(window.get()), QStringList(2, QStringLiteral("Success")));

    // Start again: every row is converted already, so nothing runs and nothing is written.
    const QStringList afterFirst = filesIn(dir);
    QVERIFY(!clickStart(window.get()));
    QCOMPARE(statuses(window.get()), QStringList(2, QStringLiteral("Success")));
    QCOMPARE(filesIn(dir), afterFirst);
    QCOMPARE(window->LblSummary->text(), QStringLiteral("No new files to convert"));

    // "Convert all again" is the explicit way: every row goes through its turn again.
    StatusLog log(window.get());
    auto *again = window->findChild<QAction *>(QStringLiteral("BtnConvertAgain"));
    QVERIFY(again);
    again->trigger();
    QVERIFY(window->IsRunning());
    WAIT_FOR_RUN_END(window);

    // Every row went through its turn again, from "Ready" on.
    const QStringList turn = {QStringLiteral("Ready"), QStringLiteral("Convert"),
                              QStringLiteral("Success")};
    QCOMPARE(log.of(0), turn);
    QCOMPARE(log.of(1), turn);
    QCOMPARE(filesIn(dir), (QStringList{QStringLiteral("a (1).gif"), QStringLiteral("a.gif"),
                                        QStringLiteral("a.png"), QStringLiteral("b (1).gif"),
                                        QStringLiteral("b.gif"), QStringLiteral("b.png")}));
}

// "/auto FORMAT" runs the defaults with that format, whatever the window was left with;
// "/auto PRESET" runs the preset. Both write beside the sources (a preset naming no folder).
void TestBatch::autoStartsFromDefaultsOrItsPreset_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("caption");
    QTest::newRow("format") << "GIF"
                            << "a.gif" << QSize(16, 12) << "Convert to GIF";
    QTest::newRow("preset") << "web"
                            << "a-web.png" << QSize(8, 6) << "Convert to web";
    QTest::newRow("preset in another case") << "WEB"
                                            << "a-web.png" << QSize(8, 6) << "Convert to web";
}

void TestBatch::autoStartsFromDefaultsOrItsPreset()
{
    QFETCH(QString, choice);
    QFETCH(QString, output);
    QFETCH(QSize, size);
    QFETCH(QString, caption);
    const QString dir = m_dir->path() + QLatin1Char('/');
    writePicture(dir + QStringLiteral("a.jpg"), "JPG");
    // What the window was left with: a width of 4 and a name of its own.
    writeStore(QStringLiteral("resize"), 1);
    writeStore(QStringLiteral("resize_w"), 4);
    writeStore(QStringLiteral("quality"), 41);
    writeStore(QStringLiteral("name"), QStringLiteral("left-{name}"));
    Preset web;
    web.Settings.SaveFormat = QStringLiteral("PNG");
    web.Settings.ResizeMode = ResizeModes::Width;
    web.Settings.ResizeValue = 8;
    web.Settings.Quality = 90;
    web.Settings.NameTemplate = QStringLiteral("{name}-web");
    QVERIFY(SavePreset(QStringLiteral("web"), web));

    auto window = makeWindow({QStringLiteral("/auto"), choice, dir + QStringLiteral("a.jpg")});
    QVERIFY(window->AutoMode);
    QCOMPARE(window->BtnStart->text(), caption);
    // The Config card still shows what is stored.
    QCOMPARE(window->EditQuality->value(), 41);
    QVERIFY(clickStart(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), RunTimeout);
    QStringList expected{QStringLiteral("a.jpg"), output};
    expected.sort();
    QCOMPARE(filesIn(dir), expected);
    QCOMPARE(QImageReader(dir + output).size(), size);
    QCOMPARE(window->Settings.snapshot().Quality, choice == QLatin1String("GIF") ? 75 : 90);
    // Nothing of the run was stored.
    QCOMPARE(QSettings(QStringLiteral("Vantorel"), QStringLiteral("Pictrail"))
                 .value(QStringLiteral("quality"))
                 .toInt(),
             41);
}

// Rows added after a run are converted alone by the next Start, and {n} still numbers them by
// their place in the list.
void TestBatch::numbersFollowTheRowsWhenOnlyNewRowsRun()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    for (const char *name : {"a.png", "b.png", "c.png"})
        writePicture(dir + QLatin1String(name), "PNG");
    auto window = makeWindow();
    useFormat(window.get(), QStringLiteral("GIF"));
    window->namePanel()->EditName->setText(QStringLiteral("{n}-{name}"));
    window->AddFile({dir + QStringLiteral("a.png"), dir + QStringLiteral("b.png")});
    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);
    window->AddFile({dir + QStringLiteral("c.png")});
    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);
    QCOMPARE(statuses(window.get()), QStringList(3, QStringLiteral("Success")));
    QCOMPARE(filesIn(dir), (QStringList{QStringLiteral("1-a.gif"), QStringLiteral("2-b.gif"),
                                        QStringLiteral("3-c.gif"), QStringLiteral("a.png"),
                                        QStringLiteral("b.png"), QStringLiteral("c.png")}));
}

void TestBatch::deletedFileFailsAndTheRunGoesOn()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    for (const char *name : {"a.png", "gone.png", "c.png"})
        writePicture(dir + QLatin1String(name), "PNG");

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("JPG"));
    window->AddFile({dir + QStringLiteral("a.png"), dir + QStringLiteral("gone.png"),
                     dir + QStringLiteral("c.png")});
    QCOMPARE(window->ListFile->fileModel()->count(), 3);
    QVERIFY(QFile::remove(dir + QStringLiteral("gone.png")));

    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);
    QCOMPARE(statuses(window.get()), (QStringList{QStringLiteral("Success"), QStringLiteral("Fail"),
                                                  QStringLiteral("Success")}));
    // Said as the reader found it: gone, not damaged.
    const QString reason = window->ListFile->fileModel()->reason(1);
    QVERIFY2(reason.startsWith(QLatin1String("magick: unable to open image")) &&
                 reason.contains(QLatin1String("gone.png': No such file or directory")),
             qPrintable(reason));
    QCOMPARE(filesIn(dir), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("a.png"),
                                        QStringLiteral("c.jpg"), QStringLiteral("c.png")}));
}

void TestBatch::progressShowsTheRowInHand()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    for (const char *name : {"a.png", "b.png", "c.png"})
        writePicture(dir + QLatin1String(name), "PNG");

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("WEBP"));
    window->AddFile({dir + QStringLiteral("a.png"), dir + QStringLiteral("b.png"),
                     dir + QStringLiteral("c.png")});
    // Connected before the click, since the first row can turn to "Convert" as soon as events are
    // processed.
    StatusLog log(window.get());

    QVERIFY(clickStart(window.get()));
    // The running state, before the worker has done anything.
    QCOMPARE(window->ProgressBar->maximum(), 3);
    QVERIFY(window->ProgressBar->isVisible());
    QCOMPARE(window->BtnStart->text(), QStringLiteral("Stop"));
    QVERIFY(window->BtnStart->isEnabled());
    QVERIFY(window->LblSummary->isHidden());
    QVERIFY(!window->BtnHome->isEnabled());
    QVERIFY(!window->BtnConfig->isEnabled());
    QVERIFY(window->Indicator->isVisible());
    QVERIFY(window->Indicator->isAnimating());
    WAIT_FOR_RUN_END(window);

    QList<int> positions;
    for (const StatusChange &change : std::as_const(log.changes)) {
        if (change.status == QLatin1String("Convert")) {
            positions << change.progress;
            QCOMPARE(change.maximum, 3);
            QVERIFY(change.progressShown);
        }
    }
    // With one file at a time the bar counts the files already finished: 0 while a.png is in hand,
    // 1 for b.png and 2 for c.png, out of 3. It therefore never shows the full 3 while a row is
    // converting.
    QCOMPARE(positions, (QList<int>{0, 1, 2}));
    QVERIFY(window->ProgressBar->isHidden());
    QCOMPARE(window->ProgressBar->value(), 0);
}

void TestBatch::emptyListStartsNothing()
{
    auto window = makeWindow();
    QVERIFY(window);
    // Read beforehand and compared afterwards, so the test holds whatever format the window starts
    // with.
    const QString caption = window->BtnStart->text();
    QTest::mouseClick(window->BtnStart, Qt::LeftButton);
    QVERIFY(window->BtnStart->isEnabled());
    QCOMPARE(window->BtnStart->text(), caption);
    QVERIFY(window->ProgressBar->isHidden());
    QVERIFY(!window->IsRunning());
}

void TestBatch::chosenFolderIsCreated_data()
{
    QTest::addColumn<QString>("chosen");   // below the test folder
    QTest::addColumn<QString>("existing"); // made beforehand, empty for none

    QTest::newRow("missing, with missing parents")
        << QStringLiteral("out/deeper/still") << QString();
    QTest::newRow("existing, written with a final slash")
        << QStringLiteral("ready/") << QStringLiteral("ready");
}

void TestBatch::chosenFolderIsCreated()
{
    QFETCH(QString, chosen);
    QFETCH(QString, existing);
    const QString dir = m_dir->path() + QLatin1Char('/');
    QVERIFY(QDir().mkpath(dir + QStringLiteral("src")));
    writePicture(dir + QStringLiteral("src/a.jpg"), "JPG");
    if (!existing.isEmpty())
        QVERIFY(QDir().mkpath(dir + existing));

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("PNG"));
    // The option's own caption holds the chosen folder, so the path is set as its text.
    window->ChkPath_2->setText(dir + chosen);
    window->ChkPath_2->setChecked(true);
    window->AddFile({dir + QStringLiteral("src/a.jpg")});

    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);
    QCOMPARE(statuses(window.get()), QStringList{QStringLiteral("Success")});
    QCOMPARE(filesIn(dir + chosen), QStringList{QStringLiteral("a.png")});
    QCOMPARE(filesIn(dir + QStringLiteral("src")), QStringList{QStringLiteral("a.jpg")});
    // Holds for both spellings: "out/deeper/still" was given without a final slash and "ready/"
    // with one.
    QVERIFY(window->SavePath.endsWith(QLatin1Char('/')));
    QVERIFY(m_boxes.isEmpty());
}

void TestBatch::unusableFolderShowsTheBoxAndStartsNothing_data()
{
    QTest::addColumn<QString>("chosen"); // below the test folder; "" for an empty caption
    // Three ways to have no usable folder: a path that cannot be made because a parent is a file,
    // a path that exists but is a file, and no path at all.
    QTest::newRow("below a regular file") << QStringLiteral("plain.txt/out");
    QTest::newRow("a regular file") << QStringLiteral("plain.txt");
    QTest::newRow("no folder at all") << QString();
}

void TestBatch::unusableFolderShowsTheBoxAndStartsNothing()
{
    QFETCH(QString, chosen);
    const QString dir = m_dir->path() + QLatin1Char('/');
    writePicture(dir + QStringLiteral("a.jpg"), "JPG");
    QFile plain(dir + QStringLiteral("plain.txt"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("PNG"));
    // The empty case needs its own branch: dir + "" would be the test folder itself, which exists
    // and can be written to, so no box would come up.
    window->ChkPath_2->setText(chosen.isEmpty() ? QString() : dir + chosen);
    window->ChkPath_2->setChecked(true);
    window->AddFile({dir + QStringLiteral("a.jpg")});
    StatusLog log(window.get());

    // Clicked directly and not through clickStart(), as no run is expected here.
    QTest::mouseClick(window->BtnStart, Qt::LeftButton);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().first, QStringLiteral("Pictrail"));
    QCOMPARE(m_boxes.first().second, QStringLiteral("Please select a folder to save to again."));

    // Nothing started and no control changed.
    QVERIFY(window->BtnStart->isEnabled());
    QCOMPARE(window->BtnStart->text(), QStringLiteral("Convert to PNG"));
    QVERIFY(window->BtnHome->isEnabled());
    QVERIFY(window->BtnConfig->isEnabled());
    QVERIFY(window->ProgressBar->isHidden());
    QVERIFY(window->Indicator->isHidden());
    QVERIFY(!window->IsRunning());
    // Leaves 50 ms for anything queued by the click to arrive; without it the log could be empty
    // only because no event had been processed yet.
    QTest::qWait(50);
    QVERIFY(log.changes.isEmpty());
    QCOMPARE(filesIn(dir), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("plain.txt")}));
}

void TestBatch::folderErrorBoxStaysOnTop()
{
    // An empty handler brings back the real message box, which is what this test looks at.
    SetFolderErrorHandler({});
    struct Seen
    {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool onTop = false;
        QWidget *parent = nullptr;
    } seen;
    bool shown = false;
    // The box is modal: look at it and close it from the event loop it runs.
    QTimer poll;
    // ShowFolderError() does not return until the box is closed, so the look and the closing must
    // come from a timer that the box's own event loop serves. Until the box is up the cast gives
    // null and the next tick, 20 ms later, tries again.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            poll.stop();
            shown = true;
            // Copied while the box is alive, because it may be gone once ShowFolderError()
            // returns. The parent pointer is only compared with null later.
            seen = {box->windowTitle(), box->text(), box->icon(),
                    box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), box->parentWidget()};
            // Ends the box's event loop, which lets the blocked ShowFolderError() call below
            // return.
            box->accept();
        }
    });
    poll.start(20);
    ShowFolderError(nullptr, QStringLiteral("Pictrail"), QStringLiteral("Pick another folder."));
    // Put back before the checks: a failing check returns at once and would leave later tests with
    // a real modal box.
    SetFolderErrorHandler([this](QWidget *, const QString &title, const QString &text) {
        m_boxes.append({title, text});
    });

    // Comes first because seen.parent starts out null, so the last check would also pass if no box
    // had ever appeared.
    QVERIFY(shown);
    QCOMPARE(seen.title, QStringLiteral("Pictrail"));
    QCOMPARE(seen.text, QStringLiteral("Pick another folder."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QVERIFY(seen.onTop);
    QVERIFY(!seen.parent);
}

void TestBatch::autoModeWritesBesideSourcesAndCloses()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    writePicture(dir + QStringLiteral("a.jpg"), "JPG");
    writePdf(dir + QStringLiteral("doc.pdf"), 3);
    // The chosen-folder option is on, and must not matter in /auto mode.
    const QString chosen = dir + QStringLiteral("chosen");
    writeStore(QStringLiteral("save"), 2);
    writeStore(QStringLiteral("savepath"), chosen);
    writeStore(QStringLiteral("keep_tree"), 1);

    auto window = makeWindow({QStringLiteral("/auto"), QStringLiteral("PNG"),
                              dir + QStringLiteral("a.jpg"), dir + QStringLiteral("doc.pdf")});
    QVERIFY(window);
    QVERIFY(window->AutoMode);
    // Shows that the stored option was really read, so the outputs beside the sources further down
    // mean it was overruled and not merely missed.
    QVERIFY(window->ChkPath_2->isChecked());
    QCOMPARE(window->ListFile->fileModel()->count(), 2);
    StatusLog log(window.get());

    QVERIFY(clickStart(window.get()));
    // Waits for the window to disappear and not just for the run to end, as closing itself after a
    // full success is the behaviour under test. The unique_ptr still owns the window, so its
    // controls can be read afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), RunTimeout);

    QVERIFY(window->BtnStart->isEnabled());
    QCOMPARE(window->BtnStart->text(), QStringLiteral("PNG converted"));
    QCOMPARE(window->BtnStart->contextMenuPolicy(), Qt::NoContextMenu);
    QVERIFY(window->BtnHome->isEnabled());
    QVERIFY(!window->BtnConfig->isEnabled());
    QVERIFY(window->ProgressBar->isHidden());
    QVERIFY(window->Indicator->isHidden());
    // Rows are not tied to file names here: /auto lists the paths in reverse, and both must end in
    // "Success" anyway.
    QCOMPARE(log.of(0).last(), QStringLiteral("Success"));
    QCOMPARE(log.of(1).last(), QStringLiteral("Success"));
    QCOMPARE(filesIn(dir),
             (QStringList{QStringLiteral("a.jpg"), QStringLiteral("a.png"),
                          QStringLiteral("doc-001.png"), QStringLiteral("doc-002.png"),
                          QStringLiteral("doc-003.png"), QStringLiteral("doc.pdf")}));
    // The chosen folder was not even created, so /auto does not prepare it before ignoring it.
    QVERIFY(!QFileInfo::exists(chosen));

    // Shown again, the format menu no longer opens from the button, and the finished button
    // only closes the window.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QContextMenuEvent menuRequest(QContextMenuEvent::Mouse, QPoint(5, 5),
                                  window->BtnStart->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window->BtnStart, &menuRequest);
    QVERIFY(!window->PopSave->isVisible());
    QTest::mouseClick(window->BtnStart, Qt::LeftButton);
    QVERIFY(!window->isVisible());
}

// A dropped folder keeps its tree below the chosen folder, from the folder's own name down;
// a file dropped by itself goes to the top.
void TestBatch::droppedFolderKeepsItsTree()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    const QString photos = dir + QStringLiteral("in/Photos/");
    QVERIFY(QDir().mkpath(photos + QStringLiteral("2023/june")));
    writePicture(photos + QStringLiteral("a.png"), "PNG");
    // Two files named a.png at different depths: with the tree kept they do not meet, so neither
    // output gets a number.
    writePicture(photos + QStringLiteral("2023/a.png"), "PNG");
    writePicture(photos + QStringLiteral("2023/june/b.jpg"), "JPG");
    QFile eps(photos + QStringLiteral("2023/june/art.eps"));
    QVERIFY(eps.open(QIODevice::WriteOnly));
    // The bounding box starts below zero and spans 24 x 18 points, from -5 to 19 and from -5 to
    // 13; the filled rectangle covers exactly that area.
    eps.write("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: -5 -5 19 13\n"
              "1 0 0 setrgbcolor -5 -5 24 18 rectfill showpage\n");
    eps.close();
    writePicture(dir + QStringLiteral("in/single.png"), "PNG");
    const QString out = dir + QStringLiteral("out/");
    writeStore(QStringLiteral("save"), 2);
    writeStore(QStringLiteral("savepath"), out);
    writeStore(QStringLiteral("keep_tree"), 1);

    auto window = makeWindow();
    QVERIFY(window);
    QVERIFY(window->ChkKeepTree->isChecked());
    useFormat(window.get(), QStringLiteral("PNG"));
    window->AddFile({dir + QStringLiteral("in/Photos"), dir + QStringLiteral("in/single.png")});
    // The folder is searched to the bottom: a.png, 2023/a.png, b.jpg and art.eps, plus the single
    // file.
    QCOMPARE(window->ListFile->fileModel()->count(), 5);
    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);

    QCOMPARE(statuses(window.get()), QStringList(5, QStringLiteral("Success")));
    QStringList written;
    // filesIn() sees one level only, so the tree is walked here, with paths taken relative to the
    // output folder. The iterator promises no order, hence the sort below.
    QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << QDir(out).relativeFilePath(it.next());
    written.sort();
    QCOMPARE(written, (QStringList{"Photos/2023/a.png", "Photos/2023/june/art.png",
                                   "Photos/2023/june/b.png", "Photos/a.png", "single.png"}));
}

void TestBatch::runRefusesCloseDropAndDelete()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    // Large enough to be still converting when the window hears it started, however busy the
    // machine: a small one's start and end can reach the window in one pass of its events.
    writePicture(dir + QStringLiteral("a.png"), "PNG", QSize(2400, 1800));
    writePdf(dir + QStringLiteral("doc.pdf"), 3);
    writePicture(dir + QStringLiteral("late.png"), "PNG");

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("PNG"));
    window->AddFile({dir + QStringLiteral("a.png"), dir + QStringLiteral("doc.pdf")});
    FileListModel *model = window->ListFile->fileModel();

    FirstRowConverting firstRow(model);
    QVERIFY(clickStart(window.get()));
    // Returns as soon as the worker has marked the first row and gone off to convert it; from
    // here on no event is processed, so the run is still going during every attempt below.
    QVERIFY(firstRow.wait());
    QCOMPARE(model->status(0), QStringLiteral("Convert"));

    // Closing asks whether to stop; going on keeps the window and the run.
    int asked = 0;
    SetStopQuestionHandler([&asked](QWidget *) {
        ++asked;
        return false;
    });
    QVERIFY(!window->close());
    SetStopQuestionHandler({});
    QCOMPARE(asked, 1);
    QVERIFY(window->isVisible());
    QVERIFY(window->IsRunning());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir + QStringLiteral("late.png"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    QCOMPARE(model->count(), 2);

    window->ListFile->selectAll();
    window->ListFile->BtnDeleteClick();
    window->ListFile->BtnDeleteAllClick();
    QCOMPARE(model->count(), 2);

    // A second start while one runs starts nothing.
    QVERIFY(!window->engine()->start({}));

    WAIT_FOR_RUN_END(window);
    QCOMPARE(statuses(window.get()), QStringList(2, QStringLiteral("Success")));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("late (1).png")));

    // Idle again: the drop is taken and the window closes.
    QApplication::sendEvent(window.get(), &enter);
    QApplication::sendEvent(window.get(), &drop);
    QCOMPARE(model->count(), 3);
    QVERIFY(window->close());
}

void TestBatch::sizeChangedDuringRunAppliesFromNextFile()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    // The first file is large enough to be still converting when the window hears it started,
    // however busy the machine: the run reports to the window as it goes, not in lock-step.
    writePicture(dir + QStringLiteral("first.jpg"), "JPG", QSize(2400, 1800));
    writePicture(dir + QStringLiteral("second.jpg"), "JPG", QSize(40, 30));

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("PNG"));
    window->AddFile({dir + QStringLiteral("first.jpg"), dir + QStringLiteral("second.jpg")});
    FileListModel *model = window->ListFile->fileModel();

    // While the first file converts, the user picks a fixed width of 8 on the Home card.
    bool changed = false;
    QObject context;
    connect(model, &QAbstractItemModel::dataChanged, &context, [&] {
        // dataChanged comes many times, so the flag lets the change happen once. It is set before
        // the controls are touched, so a signal they cause in turn cannot start the change again.
        if (!changed && model->status(0) == QLatin1String("Convert")) {
            changed = true;
            window->ChkSize->setCurrentIndex(1);
            window->ChkSizeChange();
            window->EditSize->setValue(8);
            window->EditSizeChange();
        }
    });

    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);
    QVERIFY(changed);
    QCOMPARE(statuses(window.get()), QStringList(2, QStringLiteral("Success")));
    // The first file keeps its size because it had already started with the old settings. The
    // second, at 40 x 30, is scaled to width 8 with its proportions kept: 30 * 8 / 40 = 6.
    QCOMPARE(QImage(dir + QStringLiteral("first.png")).size(), QSize(2400, 1800));
    QCOMPARE(QImage(dir + QStringLiteral("second.png")).size(), QSize(8, 6));
}

void TestBatch::windowGoingAwayMidRunStopsTheRun()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    writePdf(dir + QStringLiteral("doc.pdf"), 3);
    writePicture(dir + QStringLiteral("b.png"), "PNG");

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("PNG"));
    window->AddFile({dir + QStringLiteral("doc.pdf"), dir + QStringLiteral("b.png")});
    FileListModel *model = window->ListFile->fileModel();
    // Makes sure a file is really in hand when the window is destroyed; a window dropped before
    // the first start would prove much less.
    FirstRowConverting firstRow(model);
    QVERIFY(clickStart(window.get()));
    QVERIFY(firstRow.wait());
    QCOMPARE(model->status(0), QStringLiteral("Convert"));

    // The tools in hand are ended, the rest of the run is dropped, and nothing waits forever.
    window.reset();
    // Gives leftovers of the run 50 ms to surface; a warning they print fails the test through the
    // pattern set in init().
    QTest::qWait(50);
    // Not one page of the document is left behind, although its conversion had begun.
    QCOMPARE(filesIn(dir), (QStringList{QStringLiteral("b.png"), QStringLiteral("doc.pdf")}));
}

// The Start button says Stop during a run, and Escape does the same: the tool at work is ended,
// finished outputs stay, the rows not converted are ready again.
void TestBatch::stopLeavesTheRestReady_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Stop button") << false;
    QTest::newRow("Escape") << true;
}

void TestBatch::stopLeavesTheRestReady()
{
    QFETCH(bool, escape);
    const QString dir = m_dir->path() + QLatin1Char('/');
    for (const char *name : {"quick.png", "slow1.png", "slow2.png"})
        writePicture(dir + QLatin1String(name), "PNG");
    SlowTools tools;
    QVERIFY(tools.isValid());
    ToolEnvironment env;
    // Narrows the sleep to calls with "slow" in an argument, so quick.png passes at once and
    // slow1.png holds the run for up to a minute. Both environment objects clear their variables
    // when the test ends.
    env.set("RECORDING_TOOL_SLEEP_IF", "slow");
    // The calls that sleep first write "half" to their last argument, so there is unfinished
    // output on disk for the stop to deal with.
    env.set("RECORDING_TOOL_PARTIAL", "half");

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("GIF"));
    window->engine()->setToolFolder(tools.folder());
    window->AddFile({dir + QStringLiteral("quick.png"), dir + QStringLiteral("slow1.png"),
                     dir + QStringLiteral("slow2.png")});
    FileListModel *model = window->ListFile->fileModel();
    QVERIFY(clickStart(window.get()));
    // Row 1 in hand means that quick.png is finished, as files go one at a time.
    QTRY_COMPARE_WITH_TIMEOUT(model->status(1), QStringLiteral("Convert"), RunTimeout);
    // The row is marked before its tool has necessarily got going; this leaves the process time to
    // start and write its partial output.
    QTest::qWait(100);

    if (escape)
        QTest::keyClick(window.get(), Qt::Key_Escape);
    else
        QTest::mouseClick(window->BtnStart, Qt::LeftButton);
    // While the tools wind down there is nothing more to click.
    QVERIFY(!window->BtnStart->isEnabled());
    // One second is far below the tool's sleep of 60, so this passes only when the tool is ended
    // and not waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!window->IsRunning(), 1000);

    // The interrupted row goes back from "Convert" to "Ready" and is not counted as failed; the
    // third was never started.
    QCOMPARE(
        statuses(window.get()),
        (QStringList{QStringLiteral("Success"), QStringLiteral("Ready"), QStringLiteral("Ready")}));
    // There is no slow1.gif, so the half-written text did not end up as an output beside the
    // sources.
    QCOMPARE(filesIn(dir), (QStringList{QStringLiteral("quick.gif"), QStringLiteral("quick.png"),
                                        QStringLiteral("slow1.png"), QStringLiteral("slow2.png")}));
    QCOMPARE(window->BtnStart->text(), QStringLiteral("Convert to GIF"));
    QVERIFY(window->BtnStart->isEnabled());
    QVERIFY(window->BtnConfig->isEnabled());
    QVERIFY(window->ProgressBar->isHidden());
    QCOMPARE(summaryCounts(window->LblSummary), QStringLiteral("Stopped: 1 converted, 0 failed"));
}

// A named pipe in the list fails at once with its reason, and a Stop after it is answered as
// quickly as ever: no worker waits on the pipe. The waits are the test's own.
void TestBatch::namedPipeFailsAndStopAnswers()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    QCOMPARE(::mkfifo(QFile::encodeName(dir + QStringLiteral("pipe.png")).constData(), 0600), 0);
    writePicture(dir + QStringLiteral("slow.png"), "PNG");
    SlowTools tools;
    QVERIFY(tools.isValid());
    ToolEnvironment env;
    env.set("RECORDING_TOOL_SLEEP_IF", "slow");

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("GIF"));
    window->engine()->setToolFolder(tools.folder());
    window->AddFile({dir + QStringLiteral("pipe.png"), dir + QStringLiteral("slow.png")});
    FileListModel *model = window->ListFile->fileModel();
    QCOMPARE(model->count(), 2);
    QVERIFY(clickStart(window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(model->status(0), QStringLiteral("Fail"), 10000);
    QCOMPARE(model->reason(0), QStringLiteral("not a regular file: a named pipe"));
    QTRY_COMPARE_WITH_TIMEOUT(model->status(1), QStringLiteral("Convert"), RunTimeout);

    QTest::mouseClick(window->BtnStart, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->IsRunning(), 1000);
    QCOMPARE(statuses(window.get()),
             (QStringList{QStringLiteral("Fail"), QStringLiteral("Ready")}));
    // Nothing was written beside them (a pipe is no "file" to QDir).
    QCOMPARE(filesIn(dir), QStringList{QStringLiteral("slow.png")});
}

void TestBatch::closingDuringRunAsksAndStops()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    writePicture(dir + QStringLiteral("slow.png"), "PNG");
    // With no RECORDING_TOOL_SLEEP_IF set, each call sleeps the default 60 seconds, so the run
    // cannot end by itself during this test.
    SlowTools tools;
    QVERIFY(tools.isValid());

    auto window = makeWindow();
    QVERIFY(window);
    window->engine()->setToolFolder(tools.folder());
    window->AddFile({dir + QStringLiteral("slow.png")});
    QVERIFY(clickStart(window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(window->ListFile->fileModel()->status(0), QStringLiteral("Convert"),
                              RunTimeout);

    int asked = 0;
    // Answering true means stop and close. The close event is still refused at first, and the
    // window goes away by itself once the run has ended.
    SetStopQuestionHandler([&asked](QWidget *) {
        ++asked;
        return true;
    });
    QVERIFY(!window->close()); // not yet: the tools are ended first
    SetStopQuestionHandler({});
    QCOMPARE(asked, 1);
    // Well under the tool's sleep, so the window can only be gone because the tool was ended.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 1000);
    QVERIFY(!window->IsRunning());
    QCOMPARE(filesIn(dir), QStringList{QStringLiteral("slow.png")});
}

// A file the tools warned of without failing converts, and the warning is its row's tool tip.
void TestBatch::convertedRowShowsItsWarnings()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    const QString path = dir + QStringLiteral("odd-xmp.jpg");
    writePicture(path, "JPG", QSize(64, 48));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray jpeg = file.readAll();
    file.close();
    // An XMP packet that is not well-formed XML: ImageMagick warns, the pixels are whole.
    const QByteArray packet = QByteArrayLiteral("http://ns.adobe.com/xap/1.0/") + '\0' +
                              QByteArrayLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF");
    // A JPEG APP1 segment: its marker, then a big-endian length that counts its own two bytes but
    // not the marker. The packet has 73 bytes, which gives 75, written as 00 4B.
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char((packet.size() + 2) >> 8)).append(char((packet.size() + 2) & 0xFF));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The segment goes straight after the two-byte start marker and the rest follows unchanged, so
    // the picture data is the same as before.
    file.write(jpeg.left(2) + segment + packet + jpeg.mid(2));
    file.close();

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("PNG"));
    window->AddFile({path});
    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);

    QCOMPARE(statuses(window.get()), QStringList{QStringLiteral("Success")});
    const QString tip = window->ListFile->fileModel()->index(0, 0).data(Qt::ToolTipRole).toString();
    // The name of ImageMagick's warning, which shows that the tip carries the tool's own message.
    QVERIFY2(tip.contains(QLatin1String("CorruptImageProfile")), qPrintable(tip));
    QVERIFY(QFileInfo::exists(dir + QStringLiteral("odd-xmp.png")));
}

// A failed row carries the tool's reason as its tool tip; the row's menu copies it, and the
// summary counts the outcome.
void TestBatch::failedRowShowsAndCopiesItsReason()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    writePicture(dir + QStringLiteral("good.jpg"), "JPG", QSize(64, 48));
    writePicture(dir + QStringLiteral("bad.jpg"), "JPG", QSize(64, 48));
    QFile bad(dir + QStringLiteral("bad.jpg"));
    QVERIFY(bad.resize(bad.size() / 2));

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("PNG"));
    window->AddFile({dir + QStringLiteral("good.jpg"), dir + QStringLiteral("bad.jpg")});
    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);

    FileListModel *model = window->ListFile->fileModel();
    QCOMPARE(statuses(window.get()),
             (QStringList{QStringLiteral("Success"), QStringLiteral("Fail")}));
    QVERIFY(!model->index(0, 0).data(Qt::ToolTipRole).isValid());
    const QString reason =
        model->index(1, FileListModel::ColumnStatus).data(Qt::ToolTipRole).toString();
    QVERIFY2(reason.contains(QLatin1String("Premature end of JPEG file")), qPrintable(reason));
    QCOMPARE(model->index(1, FileListModel::ColumnFileName).data(Qt::ToolTipRole).toString(),
             reason);
    QCOMPARE(summaryCounts(window->LblSummary), QStringLiteral("1 converted, 1 failed"));

    window->ListFile->selectionModel()->select(window->ListFile->viewIndex(1),
                                               QItemSelectionModel::ClearAndSelect |
                                                   QItemSelectionModel::Rows);
    QContextMenuEvent menuRequest(QContextMenuEvent::Mouse, QPoint(5, 5),
                                  window->ListFile->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window->ListFile->viewport(), &menuRequest);
    QVERIFY(window->ListFile->BtnCopyReason->isEnabled());
    window->ListFile->PopList->hide();
    window->ListFile->BtnCopyReason->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), reason);

    // The row that succeeded has nothing to copy.
    window->ListFile->clearSelection();
    window->ListFile->selectionModel()->select(window->ListFile->viewIndex(0),
                                               QItemSelectionModel::ClearAndSelect |
                                                   QItemSelectionModel::Rows);
    QApplication::sendEvent(window->ListFile->viewport(), &menuRequest);
    QVERIFY(!window->ListFile->BtnCopyReason->isEnabled());
    window->ListFile->PopList->hide();
}

// An /auto run that did not convert everything stays open with its reasons instead of closing
// as if all went well.
// A file whose name is not UTF-8, in a folder added to the list: its row shows the odd byte
// escaped, fails with the reason as its tool tip, and the summary counts it.
void TestBatch::undecodableNameShowsEscapedAndFails()
{
    const QString dir = m_dir->path() + QStringLiteral("/in");
    QVERIFY(QDir().mkpath(dir));
    writePicture(dir + QStringLiteral("/good.png"), "PNG");
    // Made from the bytes themselves: Qt would write such a name as UTF-8.
    const QByteArray odd = QFile::encodeName(dir) + "/caf\xe9.png";
    // Makes an empty file. The byte E9 followed by a dot is no valid UTF-8 sequence, and O_EXCL
    // makes the call fail should the name already exist.
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("PNG"));
    window->AddFile({dir});
    FileListModel *model = window->ListFile->fileModel();
    QCOMPARE(model->count(), 2);
    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);

    // The order in which a folder's files are listed is not taken for granted, so the odd row is
    // looked up; with two rows the other one is 1 - row.
    const int row = HasInvalidNameBytes(model->info(0)->FileName) ? 0 : 1;
    // The expected text holds a backslash, an x and the two hex digits as four separate
    // characters, in place of the one byte.
    QCOMPARE(model->index(row, FileListModel::ColumnFileName).data().toString(),
             QStringLiteral("caf\\xe9.png"));
    QCOMPARE(model->state(row), FileStatus::Failed);
    QCOMPARE(model->index(row, FileListModel::ColumnStatus).data(Qt::ToolTipRole).toString(),
             QStringLiteral("file name is not valid UTF-8; rename it"));
    QCOMPARE(model->state(1 - row), FileStatus::Done);
    QCOMPARE(summaryCounts(window->LblSummary), QStringLiteral("1 converted, 1 failed"));
}

void TestBatch::autoModeWithAFailureStaysOpen()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    writePicture(dir + QStringLiteral("a.jpg"), "JPG", QSize(64, 48));
    writePicture(dir + QStringLiteral("bad.jpg"), "JPG", QSize(64, 48));
    QFile bad(dir + QStringLiteral("bad.jpg"));
    QVERIFY(bad.resize(bad.size() / 2));

    auto window = makeWindow({QStringLiteral("/auto"), QStringLiteral("PNG"),
                              dir + QStringLiteral("a.jpg"), dir + QStringLiteral("bad.jpg")});
    QVERIFY(window);
    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);
    QTest::qWait(50);

    QVERIFY(window->isVisible());
    QCOMPARE(window->BtnStart->text(), QStringLiteral("1 failed"));
    QVERIFY(window->BtnStart->isEnabled());
    QCOMPARE(window->BtnStart->contextMenuPolicy(), Qt::NoContextMenu);
    FileListModel *model = window->ListFile->fileModel();
    // /auto lists the paths last to first.
    const int badRow = model->info(0)->Title == QLatin1String("bad.jpg") ? 0 : 1;
    QCOMPARE(model->status(badRow), QStringLiteral("Fail"));
    const QStringList reason = model->reason(badRow).split(QLatin1Char('\n'));
    QCOMPARE(reason.first(), QStringLiteral("The file is damaged or incomplete"));
    QVERIFY2(reason.join(QLatin1Char(' ')).contains(QLatin1String("Premature end of JPEG file")),
             qPrintable(reason.join(QLatin1Char('\n'))));
    QCOMPARE(summaryCounts(window->LblSummary), QStringLiteral("1 converted, 1 failed"));

    // The finished button closes the window.
    QTest::mouseClick(window->BtnStart, Qt::LeftButton);
    QVERIFY(!window->isVisible());
}

// "jobs" is a stored option: missing means one file per processor core, and a run converts
// that many files at once.
void TestBatch::filesAtOnce()
{
    const auto store = [] {
        return QSettings(QStringLiteral("Vantorel"), QStringLiteral("Pictrail"));
    };
    // init() stored 1 for the sake of the other tests; removing it brings about the case of a
    // missing option.
    store().remove(QStringLiteral("jobs"));
    {
        auto window = makeWindow();
        QVERIFY(window);
        QCOMPARE(window->EditJobs->value(), BatchEngine::ResolveJobs(0));
        // Showing the default must not store it, or the value would stay fixed at this machine's
        // core count from then on.
        QVERIFY(!store().contains(QStringLiteral("jobs")));
        window->EditJobs->setValue(3);
        // Changing the field reaches the store at once, without closing the window or starting a
        // run.
        QCOMPARE(store().value(QStringLiteral("jobs")).toInt(), 3);
    }

    const QString dir = m_dir->path() + QLatin1Char('/');
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        // Gives pair0, pair1 and then p2 to p5; "p2" does not contain "pair", so only the first
        // two calls take part in the meeting.
        files << dir + (i < 2 ? QStringLiteral("pair%1.png") : QStringLiteral("p%1.png")).arg(i);
        writePicture(files.last(), "PNG");
    }
    // ImageMagick behind a stand-in that, for the first two files, waits until the other one's
    // call has started too: with two at once they meet, one after the other they cannot.
    QTemporaryDir tools;
    const QString meeting = tools.filePath(QStringLiteral("meeting"));
    QVERIFY(QDir().mkpath(meeting));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/recording_tool"),
                        tools.filePath(QStringLiteral("magick"))));
    ToolEnvironment env;
    env.set("RECORDING_TOOL_MEET", meeting.toUtf8());
    env.set("RECORDING_TOOL_MEET_IF", "pair");
    env.set("RECORDING_TOOL_EXEC",
            (QCoreApplication::applicationDirPath() + QStringLiteral("/vendor/magick")).toUtf8());
    writeStore(QStringLiteral("jobs"), 2);
    auto window = makeWindow();
    QVERIFY(window);
    QCOMPARE(window->EditJobs->value(), 2);
    useFormat(window.get(), QStringLiteral("WEBP"));
    window->engine()->setToolFolder(tools.path() + QLatin1Char('/'));
    window->AddFile(files);
    // How many rows show "Convert" at the same time.
    int most = 0;
    QObject context;
    FileListModel *model = window->ListFile->fileModel();
    connect(model, &QAbstractItemModel::dataChanged, &context, [&] {
        // Looks at the whole list after each change and keeps the highest count, as a later
        // reading would find the marks replaced by results.
        most = std::max(most, int(statuses(window.get()).count(QStringLiteral("Convert"))));
    });
    QVERIFY(clickStart(window.get()));
    QCOMPARE(window->engine()->jobs(), 2);
    WAIT_FOR_RUN_END(window);
    QCOMPARE(statuses(window.get()), QStringList(6, QStringLiteral("Success")));
    // Each of the pair found the other one's call under way, and the list showed both converting.
    QFile met(meeting + QStringLiteral("/met"));
    QVERIFY(met.open(QIODevice::ReadOnly));
    // Each call adds the number of marks it saw. One after the other, the first would give up
    // after 20 seconds with 1 and the second would find 2, giving "1\n2\n". Exactly two lines also
    // mean one tool call for each of the pair.
    QCOMPARE(met.readAll(), QByteArray("2\n2\n"));
    // Tests both sides of the setting: two rows did convert together, and at no change were there
    // more than the two allowed.
    QCOMPARE(most, 2);
    QCOMPARE(filesIn(dir).size(), 12);
    for (int i = 0; i < 6; ++i) {
        QFile output(QString(files[i]).replace(QStringLiteral(".png"), QStringLiteral(".webp")));
        QVERIFY(output.open(QIODevice::ReadOnly));
        // A WebP file starts with "RIFF", four bytes of size and "WEBP", twelve bytes together, so
        // both ends of the piece read here can be checked without knowing the size.
        const QByteArray head = output.read(12);
        QVERIFY2(head.startsWith("RIFF") && head.endsWith("WEBP"), qPrintable(output.fileName()));
    }
}

PICTRAIL_TEST_MAIN(TestBatch)
// A run's failure is found through the filter, reads in plain words, and "Retry failed" converts
// that file alone, whatever the list's sort and filter make of the rows' places.
void TestBatch::failuresFilteredSortedAndRetried()
{
    const QString dir = m_dir->path() + QLatin1Char('/');
    writePicture(dir + QStringLiteral("a.jpg"), "JPG", QSize(64, 48));
    writePicture(dir + QStringLiteral("b.jpg"), "JPG", QSize(64, 48));
    writePicture(dir + QStringLiteral("c.jpg"), "JPG", QSize(64, 48));
    QFile bad(dir + QStringLiteral("b.jpg"));
    QVERIFY(bad.resize(bad.size() / 2));

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("PNG"));
    window->AddFile({dir + QStringLiteral("a.jpg"), dir + QStringLiteral("b.jpg"),
                     dir + QStringLiteral("c.jpg")});
    ListActions *actions = window->listActions();
    QVERIFY(!actions->PnlFilter->isVisible());
    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);
    FileListModel *model = window->ListFile->fileModel();
    QCOMPARE(statuses(window.get()), (QStringList{"Success", "Fail", "Success"}));
    const QStringList reason = model->reason(1).split(QLatin1Char('\n'));
    QCOMPARE(reason.first(), QStringLiteral("The file is damaged or incomplete"));
    QVERIFY2(reason.join(QLatin1Char(' ')).contains(QLatin1String("Premature end of JPEG file")),
             qPrintable(reason.join(QLatin1Char('\n'))));
    QVERIFY(!model->reason(1).contains(QLatin1String(".pictrail-")));

    // A header click sorts the view; the model's rows stay where they are.
    ListFileView *list = window->ListFile;
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                      QPoint(list->header()->sectionViewportPosition(0) + 10, 5));
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                      QPoint(list->header()->sectionViewportPosition(0) + 10, 5));
    QCOMPARE(list->header()->sortIndicatorSection(), 0);
    QStringList shown;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown << list->model()->index(row, 0).data().toString();
    QCOMPARE(shown, (QStringList{"c.jpg", "b.jpg", "a.jpg"}));
    QCOMPARE(model->info(0)->Title, QStringLiteral("a.jpg"));

    QTRY_VERIFY(actions->PnlFilter->isVisible());
    QCOMPARE(actions->CmbFilter->itemText(1), QStringLiteral("Failed (1)"));
    QCOMPARE(actions->CmbFilter->itemText(2), QStringLiteral("Converted (2)"));
    actions->CmbFilter->setCurrentIndex(1);
    emit actions->CmbFilter->activated(1);
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->sourceRow(list->model()->index(0, 0)), 1);
    QVERIFY(actions->BtnRetry->isEnabled());

    // The file is mended; the retry converts it alone and leaves the others as they were.
    writePicture(dir + QStringLiteral("b.jpg"), "JPG", QSize(64, 48));
    QCOMPARE(filesIn(dir), (QStringList{"a.jpg", "a.png", "b.jpg", "c.jpg", "c.png"}));
    QSignalSpy started(window->engine(), &BatchEngine::jobStarted);
    QTest::mouseClick(actions->BtnRetry, Qt::LeftButton);
    QVERIFY(window->IsRunning());
    QVERIFY(!actions->BtnRetry->isEnabled());
    WAIT_FOR_RUN_END(window);
    QCOMPARE(started.count(), 1);
    QCOMPARE(statuses(window.get()), (QStringList{"Success", "Success", "Success"}));
    QVERIFY(model->reason(1).isEmpty());
    // Only b.png is new: the others were not converted again under new names.
    QCOMPARE(filesIn(dir), (QStringList{"a.jpg", "a.png", "b.jpg", "b.png", "c.jpg", "c.png"}));
    // The failed view is empty now; the retry is offered no more.
    QCOMPARE(list->model()->rowCount(), 0);
    QTRY_VERIFY(!actions->BtnRetry->isEnabled());
    QCOMPARE(summaryCounts(window->LblSummary), QStringLiteral("1 converted, 0 failed"));
}

// The output folder, a converted file and its folder open through OpenDocument, which the test
// records; a failed row opens nothing.
void TestBatch::resultsOpenThroughOneFunction()
{
    QStringList opened;
    SetOpenDocumentHandler([&opened](const QString &text) { opened << text; });
    const QString dir = m_dir->path() + QLatin1Char('/');
    writePicture(dir + QStringLiteral("my photo#1.jpg"), "JPG", QSize(64, 48));
    QFile bad(dir + QStringLiteral("bad.jpg"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(60, '\0'));
    bad.close();

    auto window = makeWindow();
    QVERIFY(window);
    useFormat(window.get(), QStringLiteral("PNG"));
    window->AddFile({dir + QStringLiteral("my photo#1.jpg"), dir + QStringLiteral("bad.jpg")});
    ListActions *actions = window->listActions();
    QVERIFY(!actions->BtnOpenOutput->isEnabled() || actions->OutputFolder().isEmpty());
    QVERIFY(clickStart(window.get()));
    WAIT_FOR_RUN_END(window);
    QCOMPARE(statuses(window.get()), (QStringList{"Success", "Fail"}));
    // A header with nothing after it.
    const QStringList reason = window->ListFile->fileModel()->reason(1).split(QLatin1Char('\n'));
    QCOMPARE(reason.first(), QStringLiteral("The file is damaged or incomplete"));
    QVERIFY2(reason.join(QLatin1Char(' ')).contains(QLatin1String("insufficient image data")),
             qPrintable(reason.join(QLatin1Char('\n'))));
    QTRY_VERIFY(actions->BtnOpenFolder->isEnabled());

    const QString output = dir + QStringLiteral("my photo#1.png");
    const auto urlOf = [](const QString &path) {
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    };
    QTest::mouseClick(actions->BtnOpenFolder, Qt::LeftButton);
    QCOMPARE(opened, QStringList{urlOf(m_dir->path())});
    QCOMPARE(QUrl(opened.last()).toLocalFile(), m_dir->path());

    ListFileView *list = window->ListFile;
    list->setFocus();
    list->setCurrentIndex(list->viewIndex(0));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(opened.last(), urlOf(output));
    QCOMPARE(QUrl(opened.last()).toLocalFile(), output);
    const QRect cell = list->visualRect(list->viewIndex(0));
    // A double click is a click and then the second press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(opened.size(), 3);
    QCOMPARE(opened.last(), urlOf(output));
    list->clearSelection();
    list->selectionModel()->select(list->viewIndex(0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->BtnShowInFolder->trigger();
    QCOMPARE(opened.last(), urlOf(m_dir->path()));

    // The failed row: Enter and a double click open nothing.
    const qsizetype count = opened.size();
    list->setCurrentIndex(list->viewIndex(1));
    QTest::keyClick(list, Qt::Key_Return);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->viewIndex(1)).center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       list->visualRect(list->viewIndex(1)).center());
    QCOMPARE(opened.size(), count);
    SetOpenDocumentHandler({});
}

#include "tst_batch.moc"
