/*
 * Exercises TDragFile, which takes drags of local files on a widget and hands their paths to a
 * callback, first on a bare widget and then inside the main window. The tests build QMimeData,
 * send synthetic drag events through QApplication::sendEvent and check three things: what the
 * callback received, what the sender sees on the event afterwards, and which events still reached
 * the widget. Qt routes a drop by the enter before it, so a drag has to be played from its start.
 * The last two tests read the window's file list instead of a callback.
 */
#include "DeepFolders.h"
#include "TestEnv.h"
#include "TestFiles.h"

#include "app/MainWindow.h"
#include "list/DragFile.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "translate/Translate.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace {

// Records every event that reaches the widget's own handling, and answers two custom event
// types with fixed results so a test can see that a result comes back unchanged.
class RecordingWidget : public QWidget
{
public:
    // Filled from event(), which Qt calls only after the event filters have run, so an event that
    // a filter stops is missing here. The tests rely on that to tell a drop taken by TDragFile
    // from one passed on.
    QList<QEvent::Type> seen;
    bool takesOwnDrags = false; // a control that handles drags itself

    // Values above QEvent::User are free for applications, so QWidget has no handling of its own
    // that could change the answer.
    static constexpr auto AnswerTrue = QEvent::Type(QEvent::User + 1);
    static constexpr auto AnswerFalse = QEvent::Type(QEvent::User + 2);

protected:
    bool event(QEvent *e) override
    {
        // Recorded before the early returns, so the two custom types are counted as well.
        seen.append(e->type());
        if (e->type() == AnswerTrue)
            return true;
        if (e->type() == AnswerFalse)
            return false;
        return QWidget::event(e);
    }
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        // Without the flag the enter event stays ignored, as with a plain QWidget. No dropEvent is
        // overridden, so a drop that gets this far shows up in seen but is not accepted.
        if (takesOwnDrags)
            e->acceptProposedAction();
    }
};

// The caller owns the result and must keep it alive while events are sent, because a drag event
// holds only a pointer to its data.
QMimeData *urlData(const QList<QUrl> &urls)
{
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

QList<QUrl> localUrls(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls.append(QUrl::fromLocalFile(p));
    return urls;
}

// Sends enter, move and drop in turn, as the platform does, and reports whether each was taken.
struct DragOutcome
{
    // Both flags are copied from the event objects after delivery, which is where a real drag
    // source would look for the answer.
    bool enterAccepted = false;
    bool dropAccepted = false;
    // Only worth reading when dropAccepted is true; on a refused drop it is just what the event
    // carried.
    Qt::DropAction dropAction = Qt::IgnoreAction;
};

// presetAction stands for a source that names its own action (a move, say) on the drop.
DragOutcome dragAndDrop(QWidget *target, QMimeData *data,
                        Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                        Qt::DropAction presetAction = Qt::IgnoreAction)
{
    const QPoint pos(5, 5);
    DragOutcome outcome;
    QDragEnterEvent enter(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
    // The enter has to go first. Qt offers it to the target and then to its parents up to the
    // window, skipping widgets that do not accept drops, and remembers the one that took it. The
    // move and the drop go to that widget; if nobody took the enter, they are delivered to no one.
    QApplication::sendEvent(target, &enter);
    outcome.enterAccepted = enter.isAccepted();
    QDragMoveEvent move(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(pos), actions, data, Qt::LeftButton, Qt::NoModifier);
    // Set before sending, so the target sees the source's choice and can still replace it.
    // IgnoreAction, the default argument, leaves the action Qt picked from the offered ones.
    if (presetAction != Qt::IgnoreAction)
        drop.setDropAction(presetAction);
    QApplication::sendEvent(target, &drop);
    outcome.dropAccepted = drop.isAccepted();
    outcome.dropAction = drop.dropAction();
    return outcome;
}

// Small pictures the list types by their first bytes.
void writePictures(const QString &folder, const QStringList &names)
{
    // A failing QVERIFY returns from this helper only: the test is marked as failed, but its
    // caller carries on with the next line.
    QVERIFY(QDir().mkpath(folder));
    // QImage::save is given no format below, so the suffix of each name decides it and the first
    // bytes match the name.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    for (const QString &name : names)
        QVERIFY(image.save(folder + QLatin1Char('/') + name));
}

// Titles come back in row order, so a caller can skip the rows of earlier drops with mid().
QStringList listTitles(TFrmPictrail *window)
{
    QStringList titles;
    FileListModel *model = window->ListFile->fileModel();
    for (int row = 0; row < model->count(); ++row)
        titles << model->info(row)->Title;
    return titles;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test: it fills the
// table for the slot of the same name, which then runs once per row.
class TestDragFile : public QObject
{
    Q_OBJECT

private slots:
    void dropHandsLocalPathsInOrder_data();
    void dropHandsLocalPathsInOrder();
    void dragsWithoutLocalFilesPassOn_data();
    void dragsWithoutLocalFilesPassOn();
    void otherEventsReachTheControlUnchanged_data();
    void otherEventsReachTheControlUnchanged();
    void dropOnAChildReachesTheControl();
    void dropIsTakenAsCopyNeverAsMove();
    void destroyedRestoresTheControl_data();
    void destroyedRestoresTheControl();
    void controlGoneFirstIsHarmless();
    void emptyCallbackSwallowsTheDrop();
    void hoverFollowsTheDrag();
    void messageFilterChoice_data();
    void messageFilterChoice();
    void windowTakesDroppedFilesAndFolders();
    void autoModeWindowTakesNoDrops();
};

void TestDragFile::dropHandsLocalPathsInOrder_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QStringList>("expected");

    const QString longName = QString(300, QLatin1Char('n')) + QStringLiteral(".jpg");
    // The length is 5 + 40 + 1 + 304 = 350 characters. No such file is made; the path only travels
    // as text, so limits of the file system play no part.
    const QString longPath =
        QStringLiteral("/tmp/") + QString(40, QLatin1Char('d')) + QLatin1Char('/') + longName;

    // Deliberately not in alphabetical order: sorting would put /srv/m/b.pdf first and fail the
    // row.
    const QStringList three = {QStringLiteral("/tmp/z last.png"), QStringLiteral("/tmp/a.jpg"),
                               QStringLiteral("/srv/m/b.pdf")};
    QTest::newRow("three files, the source's order") << localUrls(three) << three;
    // The URL ends in a slash and the expected path does not.
    QTest::newRow("a folder arrives as its path")
        << QList<QUrl>{QUrl(QStringLiteral("file:///home/u/Pictures/"))}
        << QStringList{QStringLiteral("/home/u/Pictures")};
    QTest::newRow("folder and file")
        << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/data/shots")),
                       QUrl::fromLocalFile(QStringLiteral("/data/x.gif"))}
        << QStringList{QStringLiteral("/data/shots"), QStringLiteral("/data/x.gif")};
    QTest::newRow("path longer than 260 characters arrives whole")
        << localUrls({longPath}) << QStringList{longPath};
    // In a URL, # starts a fragment and % an escape, so the name survives only if it is encoded on
    // the way in and decoded on the way out.
    const QString odd = QStringLiteral("/tmp/사진 #1 100%.jpg");
    QTest::newRow("characters that URLs escape") << localUrls({odd}) << QStringList{odd};
    QTest::newRow("web links among files are left out")
        << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.png")),
                       QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"))}
        << QStringList{QStringLiteral("/tmp/b.png")};
    // The exception to dropping the final slash: without it the path would be empty.
    QTest::newRow("root folder keeps its slash")
        << QList<QUrl>{QUrl(QStringLiteral("file:///"))} << QStringList{QStringLiteral("/")};
}

void TestDragFile::dropHandsLocalPathsInOrder()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QStringList, expected);

    RecordingWidget widget;
    QList<QStringList> calls;
    // The callback refers to calls, which is declared before drag and so outlives it.
    TDragFile drag(&widget, [&](const QStringList &paths) { calls.append(paths); });
    // A QWidget starts with drops turned off, so this shows that the constructor turned them on.
    QVERIFY(widget.acceptDrops());

    std::unique_ptr<QMimeData> data(urlData(urls));
    const DragOutcome outcome = dragAndDrop(&widget, data.get());

    QVERIFY(outcome.enterAccepted);
    QVERIFY(outcome.dropAccepted);
    // Guards the next line too, since first() must not be called on an empty list.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first(), expected);
    // The drop was handled here and went no further.
    QVERIFY(!widget.seen.contains(QEvent::Drop));
    QVERIFY(!widget.seen.contains(QEvent::DragEnter));
}

void TestDragFile::dragsWithoutLocalFilesPassOn_data()
{
    // Tells a drag with no url list from one whose list is empty, which the urls column alone
    // could not.
    QTest::addColumn<bool>("withUrls");
    QTest::addColumn<QList<QUrl>>("urls");

    QTest::newRow("plain text") << false << QList<QUrl>{};
    QTest::newRow("web link only")
        << true << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.png"))};
    QTest::newRow("empty url list") << true << QList<QUrl>{};
}

void TestDragFile::dragsWithoutLocalFilesPassOn()
{
    QFETCH(bool, withUrls);
    QFETCH(QList<QUrl>, urls);

    RecordingWidget widget;
    int calls = 0;
    TDragFile drag(&widget, [&](const QStringList &) { ++calls; });

    QMimeData data;
    // The text looks like the path of a picture, so a drag counts as files by its url list and not
    // by its wording.
    if (withUrls)
        data.setUrls(urls);
    else
        data.setText(QStringLiteral("/tmp/a.jpg"));
    const DragOutcome outcome = dragAndDrop(&widget, &data);

    QCOMPARE(calls, 0);
    QVERIFY(!outcome.enterAccepted);
    QVERIFY(!outcome.dropAccepted);
    // The control's own handling saw the drag and, as before, did not take it.
    QVERIFY(widget.seen.contains(QEvent::DragEnter));
}

void TestDragFile::otherEventsReachTheControlUnchanged_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("result");

    QTest::newRow("answered true") << int(RecordingWidget::AnswerTrue) << true;
    QTest::newRow("answered false") << int(RecordingWidget::AnswerFalse) << false;
}

void TestDragFile::otherEventsReachTheControlUnchanged()
{
    QFETCH(int, type);
    QFETCH(bool, result);

    RecordingWidget widget;
    TDragFile drag(&widget, [](const QStringList &) {});

    QEvent custom(static_cast<QEvent::Type>(type));
    QCOMPARE(QApplication::sendEvent(&widget, &custom), result);
    // Exactly one: the event was neither swallowed nor delivered twice.
    QCOMPARE(widget.seen.count(static_cast<QEvent::Type>(type)), 1);

    widget.resize(120, 80);
    // A widget that was never shown does not get its resize event from resize() at once, so one is
    // sent by hand.
    QResizeEvent resize(QSize(200, 100), QSize(120, 80));
    QApplication::sendEvent(&widget, &resize);
    QVERIFY(widget.seen.contains(QEvent::Resize));
}

void TestDragFile::dropOnAChildReachesTheControl()
{
    RecordingWidget window;
    // The child does not accept drops, so Qt passes the enter up to the window, where the
    // TDragFile sits. The window owns and deletes the child.
    auto *child = new QWidget(&window);
    QStringList got;
    TDragFile drag(&window, [&](const QStringList &paths) { got = paths; });

    std::unique_ptr<QMimeData> data(urlData(localUrls({QStringLiteral("/tmp/a.jpg")})));
    const DragOutcome outcome = dragAndDrop(child, data.get());
    QVERIFY(outcome.dropAccepted);
    QCOMPARE(got, QStringList{QStringLiteral("/tmp/a.jpg")});
}

void TestDragFile::dropIsTakenAsCopyNeverAsMove()
{
    RecordingWidget widget;
    TDragFile drag(&widget, [](const QStringList &) {});
    std::unique_ptr<QMimeData> data(urlData(localUrls({QStringLiteral("/tmp/a.jpg")})));

    // A file manager that offers move first must still see a copy, or it deletes its file.
    const DragOutcome outcome =
        dragAndDrop(&widget, data.get(), Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    QVERIFY(outcome.dropAccepted);
    // Move was both offered and preset, so Copy can only come from the target changing the action.
    QCOMPARE(outcome.dropAction, Qt::CopyAction);
}

void TestDragFile::destroyedRestoresTheControl_data()
{
    QTest::addColumn<bool>("acceptedBefore");
    QTest::newRow("did not accept drops") << false;
    QTest::newRow("accepted drops itself") << true;
}

void TestDragFile::destroyedRestoresTheControl()
{
    QFETCH(bool, acceptedBefore);

    RecordingWidget widget;
    // Has to precede the TDragFile, which can only restore the state it found when it was made.
    widget.setAcceptDrops(acceptedBefore);
    widget.takesOwnDrags = acceptedBefore;
    int calls = 0;
    {
        // The inner block ends the TDragFile while the widget lives on, so everything after it
        // tests the restored control.
        TDragFile drag(&widget, [&](const QStringList &) { ++calls; });
        QVERIFY(widget.acceptDrops());
    }
    QCOMPARE(widget.acceptDrops(), acceptedBefore);

    std::unique_ptr<QMimeData> data(urlData(localUrls({QStringLiteral("/tmp/a.jpg")})));
    const DragOutcome outcome = dragAndDrop(&widget, data.get());
    QCOMPARE(calls, 0);
    // Drops go where they went before: to the control's own handling, or nowhere.
    QCOMPARE(outcome.enterAccepted, acceptedBefore);
    // Checked through seen and not dropAccepted, because RecordingWidget takes the enter but does
    // not accept the drop itself. With drops off, Qt never delivers the event.
    QCOMPARE(widget.seen.contains(QEvent::Drop), acceptedBefore);
}

// The drop target outlives its control. Its destruction must then touch no control at all: not
// the dead one (removing a filter from, or restoring drops on, freed memory), and not a new
// control that has since been made where the old one was in memory.
void TestDragFile::controlGoneFirstIsHarmless()
{
    int oldCalls = 0;
    auto widget = std::make_unique<RecordingWidget>();
    auto drag = std::make_unique<TDragFile>(widget.get(), [&](const QStringList &) { ++oldCalls; });
    // The control goes first, the reverse of the usual order, leaving drag with a control that no
    // longer exists.
    widget.reset();

    // Made right away, it most likely takes the old control's place in memory. It handles drops
    // itself.
    auto next = std::make_unique<RecordingWidget>();
    next->setAcceptDrops(true);
    next->takesOwnDrags = true;

    std::unique_ptr<QMimeData> data(urlData(localUrls({QStringLiteral("/tmp/a.jpg")})));
    // First round, with the old TDragFile still alive: it must not act on the new control, even if
    // that has the same address.
    DragOutcome outcome = dragAndDrop(next.get(), data.get());
    QVERIFY(outcome.enterAccepted);
    QVERIFY(next->seen.contains(QEvent::Drop));
    QCOMPARE(oldCalls, 0);

    drag.reset();
    QVERIFY(next->acceptDrops());
    // Cleared so that the checks below cannot be met by events left over from the first round.
    next->seen.clear();
    outcome = dragAndDrop(next.get(), data.get());
    QVERIFY(outcome.enterAccepted);
    QVERIFY(next->seen.contains(QEvent::DragEnter));
    QVERIFY(next->seen.contains(QEvent::Drop));
    QCOMPARE(oldCalls, 0);
}

// With nothing to call, the drop is still accepted and still kept from the control.
void TestDragFile::emptyCallbackSwallowsTheDrop()
{
    RecordingWidget widget;
    TDragFile drag(&widget, TDropFilesEvent{});
    std::unique_ptr<QMimeData> data(urlData(localUrls({QStringLiteral("/tmp/a.jpg")})));
    const DragOutcome outcome = dragAndDrop(&widget, data.get());
    QVERIFY(outcome.dropAccepted);
    QVERIFY(!widget.seen.contains(QEvent::Drop));
}

// The hover callback hears of a drag of files as it comes and as it leaves or drops; a drag of
// anything else is not its business.
void TestDragFile::hoverFollowsTheDrag()
{
    RecordingWidget widget;
    QList<bool> hovers;
    TDragFile drag(&widget, [](const QStringList &) {});
    drag.setHoverProc([&hovers](bool on) { hovers << on; });
    std::unique_ptr<QMimeData> files(urlData(localUrls({QStringLiteral("/tmp/a.jpg")})));
    QMimeData text;
    text.setText(QStringLiteral("words"));

    QDragEnterEvent textEnter(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &textEnter);
    // A drag of text must not report even a false.
    QCOMPARE(hovers, QList<bool>{});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, files.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &enter);
    QDragMoveEvent move(QPoint(2, 2), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &move);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&widget, &leave);
    // The move adds no entry: one true for the enter, one false for the leave.
    QCOMPARE(hovers, (QList<bool>{true, false}));
    // The leave ended the drag, so a second enter is needed before the drop has a target.
    QCoreApplication::sendEvent(&widget, &enter);
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &drop);
    QCOMPARE(hovers, (QList<bool>{true, false, true, false}));
}

void TestDragFile::messageFilterChoice_data()
{
    QTest::addColumn<bool>("hasPerWindow");
    QTest::addColumn<bool>("hasProcessWide");
    QTest::addColumn<QList<unsigned>>("perWindowCalls");
    QTest::addColumn<QList<unsigned>>("processWideCalls");

    // The lists are compared element by element, so the chosen function must get these values once
    // each and in this order.
    const QList<unsigned> three = {0x0233u, 0x004Au, 0x0049u};
    // When both exist the per-window function is used alone; the process-wide one must stay
    // uncalled.
    QTest::newRow("per-window function present") << true << true << three << QList<unsigned>{};
    QTest::newRow("only the process-wide one") << false << true << QList<unsigned>{} << three;
    QTest::newRow("neither") << false << false << QList<unsigned>{} << QList<unsigned>{};
}

void TestDragFile::messageFilterChoice()
{
    QFETCH(bool, hasPerWindow);
    QFETCH(bool, hasProcessWide);
    QFETCH(QList<unsigned>, perWindowCalls);
    QFETCH(QList<unsigned>, processWideCalls);

    QList<unsigned> perWindow, processWide;
    // A std::function left empty stands for a function the system lacks. Calling it would throw
    // std::bad_function_call, which the "neither" row would show.
    std::function<void(unsigned)> perWindowFn, processWideFn;
    if (hasPerWindow)
        perWindowFn = [&](unsigned m) { perWindow.append(m); };
    if (hasProcessWide)
        processWideFn = [&](unsigned m) { processWide.append(m); };

    OpenDropMessageFilter(perWindowFn, processWideFn);
    QCOMPARE(perWindow, perWindowCalls);
    QCOMPARE(processWide, processWideCalls);
}

void TestDragFile::windowTakesDroppedFilesAndFolders()
{
    QTemporaryDir dir;
    writePictures(dir.path(),
                  {QStringLiteral("a.jpg"), QStringLiteral("b.png"), QStringLiteral("c.bmp")});
    writePictures(dir.path() + QStringLiteral("/folder"),
                  {QStringLiteral("d.png"), QStringLiteral("e.jpg")});

    TFrmPictrail window;
    window.FormCreate({QStringLiteral("pictrail")});
    QVERIFY(window.dragFile());
    QVERIFY(window.acceptDrops());

    // Dropped on the list: the window takes it, in the order the files were dragged.
    std::unique_ptr<QMimeData> files(urlData(
        localUrls({dir.filePath(QStringLiteral("c.bmp")), dir.filePath(QStringLiteral("a.jpg")),
                   dir.filePath(QStringLiteral("b.png"))})));
    // The viewport lies inside the list, so this also covers the way up from a nested widget to
    // the window.
    QVERIFY(dragAndDrop(window.ListFile->viewport(), files.get()).dropAccepted);
    QCOMPARE(listTitles(&window), (QStringList{QStringLiteral("c.bmp"), QStringLiteral("a.jpg"),
                                               QStringLiteral("b.png")}));

    // A folder dropped on the window itself is walked.
    std::unique_ptr<QMimeData> folder(urlData(localUrls({dir.filePath(QStringLiteral("folder"))})));
    QVERIFY(dragAndDrop(&window, folder.get()).dropAccepted);
    // The three rows of the first drop stay in front. The rest is sorted because the order in
    // which a folder is walked is not what is tested.
    QStringList added = listTitles(&window).mid(3);
    added.sort();
    QCOMPARE(added, (QStringList{QStringLiteral("d.png"), QStringLiteral("e.jpg")}));

    // A picture 4,500 bytes deep in a dropped folder is listed and counted, without a type: it
    // fails with "path too long" when the run reaches it, instead of missing from the list.
    const auto cleanup = qScopeGuard([&dir] { removeDeepContents(dir.path()); });
    // The cleanup guard above is already in place, so it runs even if a check below returns early.
    // It was declared after dir, so it also runs before the temporary folder's own removal.
    const QString deepFolder = dir.filePath(QStringLiteral("deep"));
    QVERIFY(QDir().mkpath(deepFolder));
    writePictures(deepFolder, {QStringLiteral("top.png")});
    const QString deep = makeDeepFile(deepFolder, 4500, "bottom.png",
                                      readFile(deepFolder + QStringLiteral("/top.png")));
    // Measured in encoded bytes, the unit of the system's path limit, and not in characters.
    QVERIFY(QFile::encodeName(deep).size() >= 4500);
    std::unique_ptr<QMimeData> deepDrop(urlData(localUrls({deepFolder})));
    QVERIFY(dragAndDrop(&window, deepDrop.get()).dropAccepted);
    // Rows 0 to 2 came from the first drop and 3 and 4 from the folder, so this drop starts at row
    // 5.
    QStringList deepAdded = listTitles(&window).mid(5);
    deepAdded.sort();
    QCOMPARE(deepAdded, (QStringList{QStringLiteral("bottom.png"), QStringLiteral("top.png")}));
    FileListModel *model = window.ListFile->fileModel();
    for (int row = 5; row < model->count(); ++row) {
        const TFileInfo *info = model->info(row);
        // One comparison covers both rows: the deep file must have no type, and top.png must have
        // one.
        QCOMPARE(info->FileName == deep, info->Format.isEmpty());
    }
}

void TestDragFile::autoModeWindowTakesNoDrops()
{
    QTemporaryDir dir;
    writePictures(dir.path(), {QStringLiteral("a.jpg"), QStringLiteral("b.png")});

    TFrmPictrail window;
    // Apart from the program name, these arguments put the window in auto mode with a.jpg as its
    // input, so the list already has one row before the drag.
    window.FormCreate({QStringLiteral("pictrail"), QStringLiteral("/auto"), QStringLiteral("PNG"),
                       dir.filePath(QStringLiteral("a.jpg"))});
    QVERIFY(window.AutoMode);
    QVERIFY(!window.dragFile());
    QVERIFY(!window.acceptDrops());

    std::unique_ptr<QMimeData> data(urlData(localUrls({dir.filePath(QStringLiteral("b.png"))})));
    const DragOutcome outcome = dragAndDrop(&window, data.get());
    QVERIFY(!outcome.enterAccepted);
    QVERIFY(!outcome.dropAccepted);
    // Still the single file from the arguments: b.png exists and is a valid picture, so only the
    // refused drop keeps it out.
    QCOMPARE(listTitles(&window), QStringList{QStringLiteral("a.jpg")});
}

// The moc output is included after this line because a Q_OBJECT class defined in a .cpp file needs
// it in the same translation unit.
PICTRAIL_TEST_MAIN(TestDragFile)
#include "tst_dragfile.moc"
