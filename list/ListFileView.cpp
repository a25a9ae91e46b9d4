#include "list/ListFileView.h"

#include "list/FileListModel.h"
#include "list/List.h"
#include "translate/Translate.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>

#include <algorithm>

namespace {

// Drawing stays off while rows are removed and comes back however the removal ends.
class UpdatesSuspended
{
public:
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
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setColumnWidth(FileListModel::ColumnFileName, 260);
    setColumnWidth(FileListModel::ColumnType, 60);
    setColumnWidth(FileListModel::ColumnStatus, 60);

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

ListFileView::~ListFileView() = default;

void ListFileView::setRunActive(std::function<bool()> RunActive)
{
    m_runActive = std::move(RunActive);
}

bool ListFileView::runActive() const
{
    return m_runActive && m_runActive();
}

void ListFileView::AddFile(const QStringList &Files)
{
    if (runActive() || Files.isEmpty())
        return;
    for (const QString &path : Files)
        AddPath(m_model, path);
}

void ListFileView::BtnDeleteClick()
{
    if (runActive())
        return;
    QList<int> rows;
    const QModelIndexList selected = selectionModel()->selectedRows();
    rows.reserve(selected.size());
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    if (rows.isEmpty())
        return;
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
    std::sort(selected.begin(), selected.end());
    QStringList lines;
    for (const QModelIndex &index : std::as_const(selected)) {
        const QString reason = m_model->reason(index.row());
        if (reason.isEmpty())
            continue;
        const TFileInfo *info = m_model->info(index.row());
        lines.append(selected.size() == 1 || !info ? reason
                                                   : info->Title + QStringLiteral(": ") + reason);
    }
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
    PopList->popup(event->globalPos());
    event->accept();
}
