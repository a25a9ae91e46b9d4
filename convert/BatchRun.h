#pragma once

#include "convert/ConversionSettings.h"
#include "list/FileInfo.h"

#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class TFrmPictrail;
class QWidget;

// What the worker and its steps on the main thread share about the row in hand. Only one of the
// two threads touches it at a time: the worker waits while a step runs.
struct TRunRecord
{
    int I = 0;         // index of the row in hand
    int Item = -1;     // the row in hand; -1 when there is none
    TFileInfo Info;    // a copy of the row's file record
    QString Stat;      // the row's status as read at the start of its turn
    bool Succ = false; // outcome of the row's conversion
};

// One batch run: converts the rows of the window's list one after another on its own thread.
// Every access to a control, a row or the progress bar happens in one of the four steps, which
// run on the main thread while the worker waits for them. The conversions read a copy of the
// window's options that the main thread refreshes before each row, so the worker never reads
// the window's memory itself.
//
// The run is a child of the window and deletes itself when its thread has ended. Destroying it
// earlier (the window going away mid-run) stops it after the tool in hand and waits for it; the
// remaining steps then leave the window alone.
class BatchWorker : public QThread
{
    Q_OBJECT

public:
    // RowCount: the rows present when the run starts (the list cannot change during a run).
    // Ready: the translated "ready" status; only rows showing it are converted.
    BatchWorker(TFrmPictrail *Window, int RowCount, QString Ready);
    ~BatchWorker() override;

    // The steps the worker hands to the main thread.
    void ReadRow();
    void MarkConverting();
    void WriteResult();
    void FinishRun();

protected:
    // The thread's body.
    void run() override;

private:
    // Runs Step on the main thread and waits for it. False once the run is being torn down.
    bool OnMainThread(void (BatchWorker::*Step)());
    bool ConvertRow();

    QPointer<TFrmPictrail> FWindow;
    const int FRowCount;
    const QString FReady;
    TRunRecord FRec;
    SharedConversionSettings FSettings; // the window's options, copied before each row
    std::atomic_bool FStopping{false};
};

// The box that says the chosen output folder cannot be used: an error box titled with the
// window's caption, staying on top. Tests replace it to record the text instead of blocking on a
// modal box; an empty handler restores the box.
using FolderErrorHandler =
    std::function<void(QWidget *Window, const QString &Title, const QString &Text)>;
void SetFolderErrorHandler(FolderErrorHandler Handler);
void ShowFolderError(QWidget *Window, const QString &Title, const QString &Text);
