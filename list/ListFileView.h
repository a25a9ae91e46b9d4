#pragma once

#include "list/FileListModel.h"
#include "list/FileStatus.h"

#include <QTreeView>

#include <functional>

class FileFilterModel;
class QAction;
class QMenu;
class ThumbnailSource;

// A row's status in the current language, as the list shows it.
QString StatusText(FileStatus Status);

// Text as a tool tip that wraps within the screen: rich text (which Qt's tool tips wrap), its
// lines kept, a long path given places to break after each '/'.
QString WrappedToolTip(const QString &Text);
// "Will be saved as: a-1600w.webp", in the current language.
QString FormatNamesText(const QString &Names);

// Opens a local file or folder through OpenDocument, the one replaceable way out of the program.
void OpenLocalPath(const QString &Path);

// The file list on the Home card ("ListFile"): file name (after a small thumbnail), type, status
// and size of each row, several rows selectable, whole-row selection, no editing. A click on a
// header sorts by that column; the list shows its model's rows through a filter (all, failed,
// converted), and the model's rows never move, so a run addresses them by the model's numbers.
// Its popup menu "PopList" deletes the selected rows or all rows (Delete and Backspace delete the
// selected ones; Ctrl+Z brings the rows of the last "Delete All" back), opens a converted row's
// output or its folder, and copies the reasons of failed rows. While a run is active the list
// takes no new rows and refuses every deletion. An empty list says how files come in, and is
// highlighted while files are dragged over the window.
class ListFileView : public QTreeView
{
    Q_OBJECT
public:
    explicit ListFileView(QWidget *parent = nullptr);
    ~ListFileView() override;

    FileListModel *fileModel() const { return m_model; }
    FileFilterModel *filterModel() const { return m_filter; }
    // Where the rows' thumbnails come from; none (the default) leaves every row its plain icon.
    // Rows already listed are asked for at once.
    void setThumbnailSource(ThumbnailSource *Source);
    ThumbnailSource *thumbnailSource() const { return m_thumbs; }

    // The model's row of an index of the view, and the view's index of a model's row (invalid
    // while the filter hides it).
    int sourceRow(const QModelIndex &ViewIndex) const;
    QModelIndex viewIndex(int SourceRow, int Column = 0) const;
    // The model's rows of the selection, in the model's order.
    QList<int> selectedSourceRows() const;
    // Shows all rows (0), the failed ones (1) or the converted ones (2).
    void setFilter(int Which);
    int filter() const;

    // Brings back the rows of the last "Delete All" (once); nothing during a run.
    void BtnUndoClick();
    bool canUndo() const { return !m_undoRows.isEmpty(); }
    // Opens the first output of a converted row; the folder that holds it.
    void OpenRow(int SourceRow);
    void ShowRowInFolder(int SourceRow);

    // Files are being dragged over the window: the list lights up.
    void setDropHighlight(bool On);
    bool dropHighlight() const { return m_dropHighlight; }
    // What the empty list says.
    static QString EmptyHint();

    // The one place that says whether a run is active; the main window passes a test of its
    // Start button. An empty function means no run is ever active.
    void setRunActive(std::function<bool()> RunActive);
    // The names a row not yet converted would be written under (one per line), for its tool
    // tip; none by default.
    void setNamePreview(std::function<QString(int SourceRow)> Preview);
    bool runActive() const;

    // Offers each path to AddPath, first to last; nothing while a run is active.
    void AddFile(const QStringList &Files);
    // Removes the selected rows; nothing while a run is active.
    void BtnDeleteClick();
    // Removes all rows; nothing while a run is active.
    void BtnDeleteAllClick();
    // Copies the failure reasons of the selected rows to the clipboard: the reason alone for one
    // row, "name: reason" lines for several. Allowed during a run.
    void BtnCopyReasonClick();
    // Releases every row when the window closes.
    void FormClose();

    QMenu *PopList = nullptr;
    QAction *BtnDelete = nullptr;
    QAction *BtnDeleteAll = nullptr;
    QAction *BtnCopyReason = nullptr;
    QAction *BtnUndo = nullptr;
    QAction *BtnOpen = nullptr;
    QAction *BtnShowInFolder = nullptr;

    // Edge of a thumbnail in the list.
    static constexpr int ThumbSize = 24;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void requestThumbnails(int First, int Last);
    void updateActions();
    // The size column's width: what a long size change needs in the current font.
    void fitSizeColumn();

    FileListModel *m_model = nullptr;
    FileFilterModel *m_filter = nullptr;
    ThumbnailSource *m_thumbs = nullptr; // not owned
    std::function<bool()> m_runActive;
    std::function<QString(int)> m_namePreview;
    QList<FileListModel::SavedRow> m_undoRows;
    bool m_dropHighlight = false;
};
