/*
 * Connects the window's file list to what surrounds it: the ways of adding files, the row that
 * filters results, the retry and open-folder commands, and the line that sums up the list. The
 * constructor builds the actions and widgets once and subscribes to the list model and the batch
 * engine. Their signals lead to refresh(), which recounts the rows and sets captions, visibility
 * and enabled states from that count and from whether a run is active. Adding goes through
 * AskForPaths, whose replaceable handler and remembered folder are shared by the whole process,
 * and ends in the window's AddFile.
 */
#include "app/ListActions.h"

#include "app/MainWindow.h"
#include "app/RunPanel.h"
#include "app/Thumbnails.h"
#include "convert/engine/BatchEngine.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "list/SizeText.h"
#include "theme/StyledButton.h"
#include "translate/Translate.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Returned by reference, so SetAddDialogHandler assigns to the same object that AskForPaths tests
// and calls.
AddDialogHandler &addDialogHandler()
{
    static AddDialogHandler handler;
    return handler;
}

// Where the next dialog opens: where the last one picked from, else the pictures folder.
QString &lastFolder()
{
    static QString folder;
    return folder;
}

QStringList showAddDialog(QWidget *Parent, bool Folder)
{
    QString start = lastFolder();
    // Empty until a first pick has been made in this process.
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // A folder that is not there would show up as a file name in the dialog.
    if (!QFileInfo(start).isDir())
        start = QDir::homePath();
    if (Folder) {
        const QString folder = QFileDialog::getExistingDirectory(
            Parent, Translate(QStringLiteral("폴더 추가…")).remove(QChar(0x2026)), start);
        // A cancelled dialog gives an empty string. It must become an empty list, because a list
        // holding one empty string would pass the callers' isEmpty() checks as a pick.
        return folder.isEmpty() ? QStringList() : QStringList{folder};
    }
    const QString pictures =
        Translate(QStringLiteral("그림")) +
        QStringLiteral(" (*.jpg *.jpeg *.jpe *.jfif *.png *.gif *.bmp *.webp *.tif *.tiff *.psd "
                       "*.xcf *.heic *.heif *.avif *.jxl *.jp2 *.pdf *.svg *.eps *.ai *.ico *.raw "
                       "*.cr2 *.nef *.arw *.dng *.orf *.rw2 *.hdr *.pcx *.tga *.ppm *.pgm *.pbm)");
    const QString all = Translate(QStringLiteral("모든 파일")) + QStringLiteral(" (*)");
    return QFileDialog::getOpenFileNames(
        Parent, Translate(QStringLiteral("파일 추가…")).remove(QChar(0x2026)), start,
        pictures + QStringLiteral(";;") + all);
}

} // namespace

void SetAddDialogHandler(AddDialogHandler Handler)
{
    addDialogHandler() = std::move(Handler);
}

QStringList AskForPaths(QWidget *Parent, bool Folder)
{
    const QStringList paths =
        addDialogHandler() ? addDialogHandler()(Parent, Folder) : showAddDialog(Parent, Folder);
    // A cancel keeps the remembered folder. A picked folder is remembered itself, so the next
    // dialog opens inside it; for files the first one's folder counts, so /a/b/c.png leaves /a/b.
    if (!paths.isEmpty())
        lastFolder() = Folder ? paths.first() : QFileInfo(paths.first()).absolutePath();
    return paths;
}

// FormatCaption fills the first %s it finds, so the count has to go in before it; only then is the
// remaining slot the one for the size.
QString ListSummary(int Files, qint64 Bytes)
{
    return FormatCaption(FormatCounts(Translate(QStringLiteral("파일 %s개 · 모두 %s")), {Files}),
                         SizeText(Bytes, QLocale(CurrentLanguage())));
}

// Needs the window's list, header, Home card and engine to exist already. The window creates this
// object after them, and after connecting its own FinishRun, because slots run in the order they
// were connected.
ListActions::ListActions(TFrmPictrail *Window)
    : QObject(Window)
    , m_window(Window)
{
    setObjectName(QStringLiteral("ListActions"));
    ListFileView *list = Window->ListFile;

    // Source texts; the window translates them with everything else at start-up.
    BtnAddFiles = new QAction(QStringLiteral("파일 추가…"), this);
    BtnAddFiles->setObjectName(QStringLiteral("BtnAddFiles"));
    BtnAddFiles->setShortcut(QKeySequence::Open);
    BtnAddFolder = new QAction(QStringLiteral("폴더 추가…"), this);
    BtnAddFolder->setObjectName(QStringLiteral("BtnAddFolder"));
    BtnAddFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    // An action's shortcut works only through a widget that holds the action; adding both to the
    // window makes the keys work wherever the focus is in it.
    for (QAction *action : {BtnAddFiles, BtnAddFolder}) {
        action->setShortcutContext(Qt::WindowShortcut);
        Window->addAction(action);
    }
    connect(BtnAddFiles, &QAction::triggered, this, &ListActions::AddFilesClick);
    connect(BtnAddFolder, &QAction::triggered, this, &ListActions::AddFolderClick);

    BtnRetryFailed = new QAction(QStringLiteral("실패한 파일 다시 변환"), this);
    BtnRetryFailed->setObjectName(QStringLiteral("BtnRetryFailed"));
    BtnOpenOutput = new QAction(QStringLiteral("저장 폴더 열기"), this);
    BtnOpenOutput->setObjectName(QStringLiteral("BtnOpenOutput"));
    connect(BtnRetryFailed, &QAction::triggered, this, &ListActions::RetryFailedClick);
    connect(BtnOpenOutput, &QAction::triggered, this, &ListActions::OpenOutputFolderClick);

    QMenu *menu = list->PopList;
    // After the list's own items, which keep their places.
    menu->insertAction(list->BtnOpen, BtnRetryFailed);
    // Each insert lands directly before BtnOpen, so the order of the calls is the order in the
    // menu: retry first, then this one.
    menu->insertAction(list->BtnOpen, BtnOpenOutput);
    menu->addSeparator();
    menu->addAction(BtnAddFiles);
    menu->addAction(BtnAddFolder);

    // The header's button opens both ways in: one button leaves the toolbar room to spare.
    BtnAdd = Window->BtnHead->addNarrowButton(QStringLiteral("+"), 30, QStringLiteral("BtnAdd"));
    BtnAdd->setToolTip(Translate(QStringLiteral("파일 추가…")) + QStringLiteral(" (Ctrl+O)\n") +
                       Translate(QStringLiteral("폴더 추가…")) + QStringLiteral(" (Ctrl+Shift+O)"));
    PopAdd = new QMenu(BtnAdd);
    PopAdd->setObjectName(QStringLiteral("PopAdd"));
    PopAdd->addAction(BtnAddFiles);
    PopAdd->addAction(BtnAddFolder);
    // The menu opens at the button's lower left corner; popup() returns at once instead of waiting
    // for a choice.
    connect(BtnAdd, &QAbstractButton::clicked, this,
            [this] { PopAdd->popup(BtnAdd->mapToGlobal(QPoint(0, BtnAdd->height()))); });

    // The row above the list: hidden until a row has a result, so a list before its first run
    // looks as it always did.
    PnlFilter = new QWidget(Window->PnlHome);
    PnlFilter->setObjectName(QStringLiteral("PnlFilter"));
    auto *row = new QHBoxLayout(PnlFilter);
    row->setContentsMargins(0, 0, 0, 4);
    row->setSpacing(6);
    CmbFilter = new QComboBox(PnlFilter);
    CmbFilter->setObjectName(QStringLiteral("CmbFilter"));
    CmbFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The position of an item is the value given to setFilter: 0 all, 1 failed, 2 converted.
    // refresh() writes its counts by the same positions, so a new order has to be made in all
    // three places.
    CmbFilter->addItems(
        {QStringLiteral("모두"), QStringLiteral("실패한 파일"), QStringLiteral("변환된 파일")});
    BtnRetry = new QPushButton(QStringLiteral("실패한 파일 다시 변환"), PnlFilter);
    BtnRetry->setObjectName(QStringLiteral("BtnRetry"));
    BtnOpenFolder = new QPushButton(QStringLiteral("저장 폴더 열기"), PnlFilter);
    BtnOpenFolder->setObjectName(QStringLiteral("BtnOpenFolder"));
    row->addWidget(CmbFilter);
    row->addWidget(BtnRetry);
    row->addStretch(1);
    row->addWidget(BtnOpenFolder);
    PnlFilter->hide();
    if (auto *column = qobject_cast<QVBoxLayout *>(Window->PnlHome->layout()))
        column->insertWidget(0, PnlFilter);
    // activated comes only from the user's choice, so the captions refresh() rewrites cannot
    // change the filter.
    connect(CmbFilter, &QComboBox::activated, this,
            [this](int which) { m_window->ListFile->setFilter(which); });
    connect(BtnRetry, &QPushButton::clicked, this, &ListActions::RetryFailedClick);
    connect(BtnOpenFolder, &QPushButton::clicked, this, &ListActions::OpenOutputFolderClick);

    // The list's thumbnails: from the desktop's cache, else made on a pool.
    list->setThumbnailSource(new ThumbnailQueue(list));

    FileListModel *model = list->fileModel();
    // A zero-interval single shot gathers a burst of model signals into one recount: 200 changes
    // within one turn of the event loop restart the timer 200 times but walk the rows once.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &ListActions::refresh);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ListActions::listChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ListActions::listChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &ListActions::listChanged);
    // Goes to the timer and not to listChanged: a row that merely changes its data must not take
    // away the run's summary.
    connect(model, &QAbstractItemModel::dataChanged, &m_refresh, qOverload<>(&QTimer::start));
    // After the window's own handler, which has just written the run's summary.
    connect(Window->engine(), &BatchEngine::finished, this, [this] {
        // Set before refresh(), which would otherwise replace the run's summary with the list's
        // count.
        m_runSummaryShown = true;
        refresh();
    });
    connect(Window->engine(), &BatchEngine::jobStarted, &m_refresh, qOverload<>(&QTimer::start));
}

// Once rows come or go, the last run's summary no longer describes the list, so the line may
// return to counting.
void ListActions::listChanged()
{
    m_runSummaryShown = false;
    m_refresh.start();
}

// Derives everything from the current model and run state and keeps no counts between calls, so an
// extra call does no harm.
void ListActions::refresh()
{
    FileListModel *model = m_window->ListFile->fileModel();
    int failed = 0, done = 0;
    qint64 bytes = 0;
    for (int row = 0; row < model->count(); ++row) {
        failed += model->state(row) == FileStatus::Failed;
        done += model->state(row) == FileStatus::Done;
        // A negative size counts as zero: 500, -1 and 300 add up to 800.
        bytes += std::max<qint64>(0, model->sourceBytes(row));
    }
    const bool running = m_window->IsRunning();
    // Each caption is built anew from its base text; appending to the shown one would pile up the
    // counts.
    CmbFilter->setItemText(0, Translate(QStringLiteral("모두")) +
                                  QStringLiteral(" (%1)").arg(model->count()));
    CmbFilter->setItemText(1, Translate(QStringLiteral("실패한 파일")) +
                                  QStringLiteral(" (%1)").arg(failed));
    CmbFilter->setItemText(2, Translate(QStringLiteral("변환된 파일")) +
                                  QStringLiteral(" (%1)").arg(done));
    // An active filter keeps the row visible even with no results left; otherwise rows could stay
    // filtered out with no control in sight to bring them back.
    PnlFilter->setVisible(failed + done > 0 || m_window->ListFile->filter() != 0);
    BtnRetry->setEnabled(failed > 0 && !running);
    BtnRetryFailed->setEnabled(failed > 0 && !running);
    const bool hasOutput = !running && !OutputFolder().isEmpty();
    BtnOpenFolder->setEnabled(hasOutput);
    BtnOpenOutput->setEnabled(hasOutput);
    BtnAddFiles->setEnabled(!running);
    BtnAddFolder->setEnabled(!running);
    if (running || m_runSummaryShown)
        return;
    // Before a run the line under the list says what the run would take on.
    if (model->count() == 0) {
        m_window->LblSummary->hide();
        return;
    }
    m_window->LblSummary->setText(ListSummary(model->count(), bytes));
    m_window->LblSummary->show();
}

// Checks for a run itself, since the action is disabled by refresh(), which may still be waiting
// on its timer.
void ListActions::AddFilesClick()
{
    if (m_window->IsRunning())
        return;
    const QStringList files = AskForPaths(m_window, false);
    if (!files.isEmpty())
        m_window->AddFile(files);
}

void ListActions::AddFolderClick()
{
    if (m_window->IsRunning())
        return;
    const QStringList folder = AskForPaths(m_window, true);
    if (!folder.isEmpty())
        m_window->AddFile(folder);
}

QString ListActions::OutputFolder() const
{
    FileListModel *model = m_window->ListFile->fileModel();
    for (int row = 0; row < model->count(); ++row) {
        const QStringList outputs = model->outputs(row);
        if (model->state(row) != FileStatus::Done || outputs.isEmpty())
            continue;
        // The chosen folder when the run wrote there, else the folder beside the first source.
        if (!m_window->SavePath.isEmpty())
            return m_window->SavePath;
        return QFileInfo(outputs.first()).absolutePath();
    }
    return {};
}

void ListActions::OpenOutputFolderClick()
{
    const QString folder = OutputFolder();
    if (!folder.isEmpty())
        OpenLocalPath(folder);
}

// Serves both the menu action and the filter row's button.
void ListActions::RetryFailedClick()
{
    m_window->RetryFailed();
    // At once: a second click during the run must find the button off.
    refresh();
}
