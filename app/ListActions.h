#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QAction;
class QComboBox;
class QMenu;
class QPushButton;
class QWidget;
class TFrmPictrail;
class TStyledButton;

// The dialog that picks files (Folder false) or one folder (Folder true) to add; empty when the
// user cancels. Tests replace it to answer without a modal dialog; an empty handler restores
// QFileDialog.
using AddDialogHandler = std::function<QStringList(QWidget *Parent, bool Folder)>;
void SetAddDialogHandler(AddDialogHandler Handler);
QStringList AskForPaths(QWidget *Parent, bool Folder);

// "Files: 12 · 38.2 MB in all": the line under a list before a run.
QString ListSummary(int Files, qint64 Bytes);

// What the window offers around its list: adding files and folders (the header's "Add" button,
// the list's menu, Ctrl+O and Ctrl+Shift+O, through the same path as a drop), the filter row
// above the list once a run has results (all, failed, converted; "Retry failed"; "Open output
// folder"), and the summary line's count of the list before a run.
class ListActions : public QObject
{
    Q_OBJECT
public:
    explicit ListActions(TFrmPictrail *Window);

    void AddFilesClick();
    void AddFolderClick();
    // Opens the folder the last run wrote into: the chosen folder, else the folder of the first
    // converted file.
    void OpenOutputFolderClick();
    QString OutputFolder() const;
    void RetryFailedClick();

    TStyledButton *BtnAdd = nullptr; // in the header's toolbar; opens PopAdd
    QMenu *PopAdd = nullptr;
    QAction *BtnAddFiles = nullptr;
    QAction *BtnAddFolder = nullptr;
    QAction *BtnRetryFailed = nullptr;
    QAction *BtnOpenOutput = nullptr;
    QWidget *PnlFilter = nullptr; // above the list, shown once a row has a result
    QComboBox *CmbFilter = nullptr;
    QPushButton *BtnRetry = nullptr;
    QPushButton *BtnOpenFolder = nullptr;

private:
    void refresh();
    void listChanged();

    TFrmPictrail *m_window;
    QTimer m_refresh;
    bool m_runSummaryShown = false;
};
