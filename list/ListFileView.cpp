/*
 * Shows the model's rows through a filtering and sorting proxy and turns the user's clicks, keys
 * and menu choices into calls on the model. The view's indexes belong to the proxy, so sourceRow
 * and viewIndex translate between them and the row numbers the model works with. User actions that
 * add, delete or restore rows ask runActive first and do nothing during a run. Thumbnails are
 * requested under a row's TFileInfo address, and the ready signal matches each picture to the rows
 * that exist by then. Rows taken by a full deletion wait in m_undoRows until they are restored,
 * replaced by the next full deletion or dropped on closing.
 */
#include "list/ListFileView.h"

#include "list/FileListModel.h"
#include "list/List.h"
#include "list/ListFilter.h"
#include "list/NativeName.h"
#include "list/SizeText.h"
#include "list/ThumbnailSource.h"
#include "translate/Translate.h"
#include "update/Update.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QToolTip>
#include <QUrl>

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
    // A copy would switch drawing back on when the first of the two objects ends, while rows are
    // still being removed.
    UpdatesSuspended(const UpdatesSuspended &) = delete;
    UpdatesSuspended &operator=(const UpdatesSuspended &) = delete;

private:
    QWidget *m_widget;
    // The state found on entry, so a view whose drawing was already off is not switched on by the
    // destructor.
    bool m_wasEnabled;
};

// A thumbnail in the middle of a square of the list's icon size, so every name starts at the same
// place whatever the picture's shape.
QImage squareIcon(const QImage &Image, int Edge)
{
    // The picture is fitted, not cropped: 100 by 50 pixels at Edge 24 become 24 by 12, drawn 6
    // pixels from the top.
    QImage square(Edge, Edge, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, so the bands beside the picture have to be
    // cleared before drawing.
    square.fill(Qt::transparent);
    const QImage scaled = Image.scaled(Edge, Edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&square);
    painter.drawImage((Edge - scaled.width()) / 2, (Edge - scaled.height()) / 2, scaled);
    return square;
}

} // namespace

QString FormatNamesText(const QString &Names)
{
    QString text = Translate(QStringLiteral("저장될 이름: %s"));
    // Replaced by position rather than with a format call, so a "%s" inside a file name stays as
    // it is. A translation without the slot still shows the names, after a space.
    const qsizetype slot = text.indexOf(QLatin1String("%s"));
    return slot < 0 ? text + QLatin1Char(' ') + Names : text.replace(slot, 2, Names);
}

QString WrappedToolTip(const QString &Text)
{
    // An empty text has to stay empty: wrapped in markup it would no longer count as "no tool
    // tip".
    if (Text.isEmpty())
        return {};
    QStringList lines;
    // Each line is escaped before the line breaks are joined in, so a '<' or '&' in a name shows
    // as text while the breaks stay markup. The character put after '/' has no width and only
    // permits a break there.
    for (const QString &line : Text.split(QLatin1Char('\n')))
        lines << line.toHtmlEscaped().replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return QStringLiteral("<qt>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</qt>");
}

void OpenLocalPath(const QString &Path)
{
    // Encoded, so a '#' or '?' in a name stays part of the path.
    OpenDocument(QUrl::fromLocalFile(Path).toString(QUrl::FullyEncoded));
}

QString ListFileView::EmptyHint()
{
    return Translate(QStringLiteral("여기에 그림을 끌어다 놓거나, 추가하세요…"));
}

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
    case FileStatus::Skipped:
        return Translate(QStringLiteral("건너뜀"));
    }
    // Reached only by a value outside the enumerators; the switch has no default branch.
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
    m_filter = new FileFilterModel(m_model, this);
    setModel(m_filter);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Spares the view from measuring each row, which counts with thousands of them; it requires
    // that all rows have the same height.
    setUniformRowHeights(true);
    // Unsorted at first: the rows in the order they came, until a header is clicked.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    // Switching sorting on sorts at once by the header's indicator, so the indicator is cleared
    // before this call. Column -1 makes the proxy keep the model's order.
    setSortingEnabled(true);
    header()->setSortIndicatorShown(true);
    setIconSize(QSize(ThumbSize, ThumbSize));
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    // Left on, the last column would also take spare width, which is meant for the file name.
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

    BtnDelete->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
    // The keys act only while the list or a child of it has the focus, so Backspace in another
    // field of the window deletes no rows.
    BtnDelete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The action must belong to the view as well as to the menu, because the shortcut's context is
    // judged by the widgets the action was added to.
    addAction(BtnDelete);
    BtnUndo = new QAction(QStringLiteral("모든 목록 삭제 취소"), this);
    BtnUndo->setObjectName(QStringLiteral("BtnUndo"));
    BtnUndo->setShortcut(QKeySequence::Undo);
    // Wider than the delete keys: undo works wherever the focus is in the window.
    BtnUndo->setShortcutContext(Qt::WindowShortcut);
    BtnUndo->setEnabled(false);
    addAction(BtnUndo);
    connect(BtnUndo, &QAction::triggered, this, &ListFileView::BtnUndoClick);
    // Everything below goes in before BtnCopyReason, which gives the order: delete, delete all,
    // undo, separator, open, show in folder, copy reason.
    PopList->insertAction(BtnCopyReason, BtnUndo);
    PopList->insertSeparator(BtnCopyReason);
    BtnOpen = new QAction(QStringLiteral("결과 열기"), this);
    BtnOpen->setObjectName(QStringLiteral("BtnOpen"));
    BtnShowInFolder = new QAction(QStringLiteral("폴더에서 보기"), this);
    BtnShowInFolder->setObjectName(QStringLiteral("BtnShowInFolder"));
    PopList->insertAction(BtnCopyReason, BtnOpen);
    PopList->insertAction(BtnCopyReason, BtnShowInFolder);
    // With several rows selected, the one that comes first in the model is used, even if a sorted
    // view shows another on top. Without a selection the current row counts, and -1 stands for no
    // row. updateActions chooses its row by the same rule and has to stay in step.
    const auto current = [this] {
        const QList<int> rows = selectedSourceRows();
        return rows.isEmpty() ? sourceRow(currentIndex()) : rows.first();
    };
    connect(BtnOpen, &QAction::triggered, this, [this, current] { OpenRow(current()); });
    connect(BtnShowInFolder, &QAction::triggered, this,
            [this, current] { ShowRowInFolder(current()); });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { OpenRow(sourceRow(index)); });

    m_model->setPlainIcon(QVariant(squareIcon(
        style()->standardIcon(QStyle::SP_FileIcon).pixmap(ThumbSize, ThumbSize).toImage(),
        ThumbSize)));
    // Thumbnails are asked for as rows come and made elsewhere: a drop of thousands of files
    // lists them at once and the pictures follow.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { requestThumbnails(first, last); });
    // A reset replaces the rows, so requests still waiting carry keys of rows that may be gone.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_thumbs)
            m_thumbs->cancelPending();
    });
    // During a run the list follows the file being converted.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // The view scrolls only for a change to a single row that is being converted in an
                // active run; other changes leave the user's scroll position alone.
                if (topLeft.row() != bottomRight.row() || !runActive() ||
                    m_model->state(topLeft.row()) != FileStatus::Converting)
                    return;
                // The index is invalid while the filter hides the row, for example when only
                // failed rows are shown; the view then stays where it is.
                const QModelIndex shown = viewIndex(topLeft.row());
                if (shown.isValid())
                    scrollTo(shown);
            });
    // The hint covers the whole viewport and depends on the row count, so a reset needs a full
    // repaint.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { viewport()->update(); });
}

void ListFileView::setThumbnailSource(ThumbnailSource *Source)
{
    // Without this, the old source would still deliver pictures, and its destruction would later
    // clear the pointer to the new source.
    if (m_thumbs)
        disconnect(m_thumbs, nullptr, this, nullptr);
    m_thumbs = Source;
    if (!m_thumbs)
        return;
    connect(m_thumbs, &QObject::destroyed, this, [this] { m_thumbs = nullptr; });
    connect(m_thumbs, &ThumbnailSource::ready, this, [this](const QList<ThumbnailDone> &done) {
        // Built once for each batch, because deletions since the request may have shifted the row
        // numbers.
        const QHash<const TFileInfo *, int> rows = m_model->rowsByInfo();
        for (const ThumbnailDone &one : done) {
            // The key is only looked up, not read through, since the object it points to may have
            // been freed since the request.
            const int row = rows.value(static_cast<const TFileInfo *>(one.key), -1);
            // A row removed meanwhile, or another one made where it was, gets nothing.
            if (row < 0 || one.image.isNull() ||
                QFileInfo(m_model->info(row)->FileName).absoluteFilePath() != one.path)
                continue;
            m_model->setThumbnail(row, QVariant(squareIcon(one.image, ThumbSize)));
        }
    });
    if (m_model->count() > 0)
        requestThumbnails(0, m_model->count() - 1);
}

void ListFileView::requestThumbnails(int First, int Last)
{
    if (!m_thumbs)
        return;
    for (int row = First; row <= Last; ++row) {
        // Restored rows can come with their pictures, which need not be made again.
        if (m_model->hasThumbnail(row))
            continue;
        // The absolute path sent here is compared with one built in the same way when the picture
        // arrives. If the two were formed differently, relative paths would fail that test and
        // their pictures would be dropped.
        const TFileInfo *info = m_model->info(row);
        if (info && m_thumbs->wants(info->Format))
            m_thumbs->request(info, QFileInfo(info->FileName).absoluteFilePath(), info->Format);
    }
}

int ListFileView::sourceRow(const QModelIndex &ViewIndex) const
{
    // Callers pass the resulting -1 on to the model's getters without a test of their own.
    if (!ViewIndex.isValid())
        return -1;
    return m_filter->mapToSource(ViewIndex).row();
}

QModelIndex ListFileView::viewIndex(int SourceRow, int Column) const
{
    return m_filter->mapFromSource(m_model->index(SourceRow, Column));
}

QList<int> ListFileView::selectedSourceRows() const
{
    QList<int> rows;
    const QModelIndexList selected = selectionModel()->selectedRows();
    rows.reserve(selected.size());
    for (const QModelIndex &index : selected)
        rows.append(sourceRow(index));
    // The selection's order follows neither the model nor the view reliably: rows selected as 7,
    // 2, 5 are returned as 2, 5, 7.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ListFileView::setFilter(int Which)
{
    // Numbers out of range are pulled in, so -1 counts as 0 and 7 as 2. The cast takes the number
    // as the enumerator's value, so Filter has to keep its numbering from 0 to 2.
    m_filter->setFilter(static_cast<FileFilterModel::Filter>(std::clamp(Which, 0, 2)));
}

int ListFileView::filter() const
{
    return m_filter->filter();
}

void ListFileView::BtnUndoClick()
{
    if (runActive() || m_undoRows.isEmpty())
        return;
    // The store is emptied before the rows go back, so canUndo is already false when the model's
    // signals reach the view, and a second undo finds nothing.
    const QList<FileListModel::SavedRow> rows = std::exchange(m_undoRows, {});
    m_model->restore(rows);
    // Restored rows keep the thumbnails they had; only those without one are asked for again.
    BtnUndo->setEnabled(false);
}

void ListFileView::OpenRow(int SourceRow)
{
    const QStringList outputs = m_model->outputs(SourceRow);
    // Double click, Enter and the menu all lead here with whatever row they have, so the full test
    // for a converted row with an output is made at this point.
    if (m_model->state(SourceRow) != FileStatus::Done || outputs.isEmpty())
        return;
    OpenLocalPath(outputs.first());
}

void ListFileView::ShowRowInFolder(int SourceRow)
{
    const QStringList outputs = m_model->outputs(SourceRow);
    if (m_model->state(SourceRow) != FileStatus::Done || outputs.isEmpty())
        return;
    OpenLocalPath(QFileInfo(outputs.first()).absolutePath());
}

void ListFileView::setDropHighlight(bool On)
{
    if (m_dropHighlight == On)
        return;
    m_dropHighlight = On;
    viewport()->update();
}

void ListFileView::updateActions()
{
    // Has to pick the same row as the menu's open actions do; otherwise the menu would be enabled
    // for one row and act on another.
    const QList<int> rows = selectedSourceRows();
    const int row = rows.isEmpty() ? sourceRow(currentIndex()) : rows.first();
    const bool converted =
        m_model->state(row) == FileStatus::Done && !m_model->outputs(row).isEmpty();
    BtnOpen->setEnabled(converted);
    BtnShowInFolder->setEnabled(converted);
    BtnUndo->setEnabled(canUndo());
}

void ListFileView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const int row = sourceRow(currentIndex());
        // Enter is used up on a converted row, even if it has no output to open. On other rows it
        // goes on to the tree view's own handling.
        if (m_model->state(row) == FileStatus::Done) {
            OpenRow(row);
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void ListFileView::paintEvent(QPaintEvent *event)
{
    // The rows are painted first, so the highlight and the hint lie over them.
    QTreeView::paintEvent(event);
    if (m_model->count() > 0 && !m_dropHighlight)
        return;
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    if (m_dropHighlight) {
        QColor fill = palette().color(QPalette::Highlight);
        // 40 of 255 leaves the rows readable through the fill.
        fill.setAlpha(40);
        painter.fillRect(area, fill);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2, Qt::DashLine));
        // The pen is 2 pixels wide and centred on its line, so the frame is drawn inside the edge:
        // in a viewport 100 pixels wide the lines run at 1 and 98 and cover 0 to 99.
        painter.drawRect(area.adjusted(1, 1, -2, -2));
    }
    if (m_model->count() > 0)
        return;
    QString hint = EmptyHint();
    // The undo line appears only while rows are kept, which is just after a full deletion emptied
    // the list.
    if (canUndo())
        hint += QLatin1Char('\n') + Translate(QStringLiteral("Ctrl+Z: 모든 목록 삭제 취소"));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(area.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, hint);
}

void ListFileView::setNamePreview(std::function<QString(int)> Preview)
{
    m_namePreview = std::move(Preview);
}

bool ListFileView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTreeView::viewportEvent(event);
    auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    const int row = sourceRow(index);
    QStringList parts;
    if (const TFileInfo *info = m_model->info(row);
        info && index.column() == FileListModel::ColumnFileName) {
        // A name cut short shows whole.
        const QString shown = EscapedPathText(info->Title);
        // The 12 pixels allow for the cell's margins: a column 300 wide with a 24 pixel icon
        // leaves 264 for the name. The title is measured because that is what the cell shows, but
        // the tip gives the full path.
        const int room = visualRect(index).width() - iconSize().width() - 12;
        if (fontMetrics().horizontalAdvance(shown) > room)
            parts << EscapedPathText(info->FileName);
    }
    const QString reason = m_model->reason(row);
    if (!reason.isEmpty())
        parts << reason;
    // Before its conversion a row tells the names it would get.
    if (m_namePreview && m_model->info(row) && m_model->state(row) != FileStatus::Done &&
        !(m_runActive && m_runActive())) {
        // Called each time a tip is due, so the names follow the settings of that moment.
        const QString names = m_namePreview(row);
        if (!names.isEmpty())
            parts << FormatNamesText(names);
    }
    // A tip left from another row is hidden. Returning true keeps the base class from handling the
    // event and showing a tip of its own.
    if (parts.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The cell's rectangle makes the tip vanish once the mouse leaves that cell.
    QToolTip::showText(help->globalPos(), WrappedToolTip(parts.join(QLatin1Char('\n'))), viewport(),
                       visualRect(index));
    return true;
}

ListFileView::~ListFileView()
{
    // A source among the children goes after this part of the view: it must not call back.
    if (m_thumbs)
        disconnect(m_thumbs, nullptr, this, nullptr);
}

void ListFileView::fitSizeColumn()
{
    // A sample and not a limit: sizes just under 1000 MiB and 100 KiB, which have many digits. The
    // locale is the one the model formats its sizes with, so the measured text looks like the
    // shown one.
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
    // The column's width was measured in pixels of the old font.
    if (event->type() == QEvent::FontChange)
        fitSizeColumn();
}

void ListFileView::setRunActive(std::function<bool()> RunActive)
{
    m_runActive = std::move(RunActive);
}

bool ListFileView::runActive() const
{
    // Calling an empty std::function throws, so it is tested first.
    return m_runActive && m_runActive();
}

void ListFileView::AddFile(const QStringList &Files)
{
    // Asked once for the whole batch, before the first path is walked.
    if (runActive() || Files.isEmpty())
        return;
    for (const QString &path : Files)
        AddPath(m_model, path);
}

void ListFileView::BtnDeleteClick()
{
    if (runActive())
        return;
    // Rows deleted here are not kept for undo, and those kept from an earlier full deletion stay
    // as they are.
    const QList<int> rows = selectedSourceRows();
    if (rows.isEmpty())
        return;
    // Declared as a named variable so that it lasts until the removal is over; a temporary would
    // switch drawing back on at once.
    const UpdatesSuspended suspended(this);
    m_model->removeRowsAt(rows);
}

void ListFileView::BtnDeleteAllClick()
{
    // The count matters for undo: a second click on an emptied list would otherwise replace the
    // kept rows with none.
    if (runActive() || m_model->count() == 0)
        return;
    // Kept for one undo: 500 rows gone by a slip of the mouse come back with Ctrl+Z.
    m_undoRows = m_model->takeAll();
    BtnUndo->setEnabled(true);
}

void ListFileView::BtnCopyReasonClick()
{
    const QList<int> selected = selectedSourceRows();
    QStringList lines;
    for (const int row : selected) {
        const QString reason = m_model->reason(row);
        if (reason.isEmpty())
            continue;
        const TFileInfo *info = m_model->info(row);
        // The form depends on how many rows are selected, not on how many have a reason: with
        // three selected and one failed, the line still carries the name.
        lines.append(selected.size() == 1 || !info ? reason
                                                   : info->Title + QStringLiteral(": ") + reason);
    }
    // Without a reason among the selected rows the clipboard keeps what it held.
    if (!lines.isEmpty())
        QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void ListFileView::FormClose()
{
    // Requests are cancelled before the rows are released, because their keys are the addresses of
    // those rows. A run is not asked about here, unlike in the user's deletions.
    if (m_thumbs)
        m_thumbs->cancelPending();
    m_undoRows.clear();
    m_model->clear();
}

void ListFileView::contextMenuEvent(QContextMenuEvent *event)
{
    // Copying is offered only where there is a reason to copy.
    bool anyReason = false;
    for (const int row : selectedSourceRows())
        anyReason = anyReason || !m_model->reason(row).isEmpty();
    BtnCopyReason->setEnabled(anyReason);
    // Open, show and undo are brought up to date here, just before the menu appears, and not at
    // every change of the selection.
    updateActions();
    PopList->popup(event->globalPos());
    event->accept();
}
