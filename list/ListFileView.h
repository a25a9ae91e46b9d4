#pragma once

#include "list/FileStatus.h"

#include <QTreeView>

#include <functional>

class FileListModel;
class QAction;
class QMenu;

// A row's status in the current language, as the list shows it.
QString StatusText(FileStatus Status);

// The file list on the Home card ("ListFile"): file name, type, status and size of each row,
// several rows selectable, whole-row selection, no editing, never sorted. Its popup menu "PopList"
// deletes the selected rows or all rows, and copies the reasons of failed rows. While a run is
// active the list takes no new rows and refuses both deletions.
class ListFileView : public QTreeView
{
    Q_OBJECT
public:
    explicit ListFileView(QWidget *parent = nullptr);
    ~ListFileView() override;

    FileListModel *fileModel() const { return m_model; }

    // The one place that says whether a run is active; the main window passes a test of its
    // Start button. An empty function means no run is ever active.
    void setRunActive(std::function<bool()> RunActive);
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

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The size column's width: what a long size change needs in the current font.
    void fitSizeColumn();

    FileListModel *m_model = nullptr;
    std::function<bool()> m_runActive;
};
