/*
 * Shows a FileListModel as a flat list and turns user actions into changes of that model. The
 * constructor creates the model, gives it its status texts and size format, and connects the popup
 * menu's actions to the click methods. Files come in through AddFile, which hands each path to
 * AddPath; rows leave through the model's removeRowsAt or clear. AddFile and both deletions ask
 * runActive first, while BtnCopyReasonClick and FormClose work at any time.
 */
#include "list/ListFileView.h"

#include "list/FileListModel.h"
#include "list/List.h"
#include "list/SizeText.h"
#include "translate/Translate.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>

#include <algorithm>

namespace {

// Drawing stays off while rows are removed and comes back however the removal ends.
class UpdatesSuspended
{
public:
    // The former state is kept rather than assumed to be on, so a view whose updates were already
    // off stays that way afterwards.
    explicit UpdatesSuspended(QWidget *widget)
        : m_widget(widget)
        , m_wasEnabled(widget->updatesEnabled())
    {
        m_widget->setUpdatesEnabled(false);
    }
    ~UpdatesSuspended() { m_widget->setUpdatesEnabled(m_wasEnabled); }
    UpdatesSuspended(const UpdatesSuspended &) = delete;
    UpdatesSuspended &operator=(const UpdatesSuspended &) = delete;

private:
    QWidget *m_widget;
    bool m_wasEnabled;
};

} // namespace

QString StatusText(FileStatus Status)
{
    switch (Status) {
    case FileStatus::Ready:
        return Translate(QStringLiteral("준비"));
    case FileStatus::Converting:
        return Translate(QStringLiteral("변환"));
    case FileStatus::Done:
        return Translate(QStringLiteral("성공"));
    case FileStatus::Failed:
        return Translate(QStringLiteral("실패"));
    }
    return {};
}

ListFileView::ListFileView(QWidget *parent)
    : QTreeView(parent)
    , m_model(new FileListModel(this))
{
    setObjectName(QStringLiteral("ListFile"));
    m_model->setStatusText(StatusText);
    // Sizes read in the interface's language, whatever the system's number format.
    m_model->setSizeLocale(QLocale(CurrentLanguage()));
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // The view measures one row and uses its height for all, which keeps long lists quick but
    // requires rows of equal height.
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    // Left on, this would let the last column grow past the width set for it.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setColumnWidth(FileListModel::ColumnType, 60);
    setColumnWidth(FileListModel::ColumnStatus, 60);
    // The size column is as wide as a long size change needs in this font and language; the
    // file name takes the rest, so a long name is cut short rather than a size.
    header()->setSectionResizeMode(FileListModel::ColumnFileName, QHeaderView::Stretch);
    fitSizeColumn();

    // Source texts; the window translates them with everything else at start-up.
    PopList = new QMenu(this);
    PopList->setObjectName(QStringLiteral("PopList"));
    BtnDelete = PopList->addAction(QStringLiteral("선택된 목록 삭제"));
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    BtnDeleteAll = PopList->addAction(QStringLiteral("모든 목록 삭제"));
    BtnDeleteAll->setObjectName(QStringLiteral("BtnDeleteAll"));
    BtnCopyReason = PopList->addAction(QStringLiteral("이유 복사"));
    BtnCopyReason->setObjectName(QStringLiteral("BtnCopyReason"));
    connect(BtnCopyReason, &QAction::triggered, this, &ListFileView::BtnCopyReasonClick);
    connect(BtnDelete, &QAction::triggered, this, &ListFileView::BtnDeleteClick);
    connect(BtnDeleteAll, &QAction::triggered, this, &ListFileView::BtnDeleteAllClick);
}

// The model and the menu have the view as their QObject parent, so they are deleted with it.
ListFileView::~ListFileView() = default;

void ListFileView::fitSizeColumn()
{
    // The sample is 999.88 MB shrinking to 99.88 KB. SizeText drops the decimals of the first,
    // giving 1000, and keeps one for the second, giving 99.9; the change rounds to −100 %, so
    // every part is near its longest.
    const QString widest = SizeChangeText((qint64(999) << 20) + (qint64(900) << 10),
                                          (qint64(99) << 10) + 900, QLocale(CurrentLanguage()));
    // The cell's own margins on both sides, and a little for the odd wider digit.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    setColumnWidth(FileListModel::ColumnSize,
                   fontMetrics().horizontalAdvance(widest) + margins + 6);
}

void ListFileView::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitSizeColumn();
}

void ListFileView::setRunActive(std::function<bool()> RunActive)
{
    m_runActive = std::move(RunActive);
}

bool ListFileView::runActive() const
{
    // The first half is needed because calling an empty std::function throws.
    return m_runActive && m_runActive();
}

void ListFileView::AddFile(const QStringList &Files)
{
    // The run is tested once for the whole batch, not again between paths.
    if (runActive() || Files.isEmpty())
        return;
    for (const QString &path : Files)
        AddPath(m_model, path);
}

void ListFileView::BtnDeleteClick()
{
    if (runActive())
        return;
    // Row numbers are collected first and handed over together. Removing one by one would shift
    // the rest: with rows 2 and 5 selected, taking out 2 turns 5 into 4.
    QList<int> rows;
    const QModelIndexList selected = selectionModel()->selectedRows();
    rows.reserve(selected.size());
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    if (rows.isEmpty())
        return;
    // Created only after the empty check, so a click with nothing selected causes no repaint.
    const UpdatesSuspended suspended(this);
    m_model->removeRowsAt(rows);
}

void ListFileView::BtnDeleteAllClick()
{
    if (runActive())
        return;
    m_model->clear();
}

void ListFileView::BtnCopyReasonClick()
{
    QModelIndexList selected = selectionModel()->selectedRows();
    // The selection need not come in list order; model indexes of one parent sort by row, so the
    // lines read from top to bottom.
    std::sort(selected.begin(), selected.end());
    QStringList lines;
    for (const QModelIndex &index : std::as_const(selected)) {
        const QString reason = m_model->reason(index.row());
        if (reason.isEmpty())
            continue;
        const TFileInfo *info = m_model->info(index.row());
        // The count is of selected rows, not of reasons: with two rows selected and one failed,
        // the single line still carries its title.
        lines.append(selected.size() == 1 || !info ? reason
                                                   : info->Title + QStringLiteral(": ") + reason);
    }
    // With no reason found, the clipboard keeps what it held.
    if (!lines.isEmpty())
        QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void ListFileView::FormClose()
{
    m_model->clear();
}

void ListFileView::contextMenuEvent(QContextMenuEvent *event)
{
    // Copying is offered only where there is a reason to copy.
    bool anyReason = false;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        anyReason = anyReason || !m_model->reason(index.row()).isEmpty();
    BtnCopyReason->setEnabled(anyReason);
    // popup returns at once, and the chosen action arrives later through its triggered signal.
    // Both deletions stay enabled during a run because their methods refuse by themselves.
    PopList->popup(event->globalPos());
    event->accept();
}
