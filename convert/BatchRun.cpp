#include "convert/BatchRun.h"

#include "app/MainWindow.h"
#include "convert/Convert.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "theme/ActivityIndicator.h"
#include "theme/StyledButton.h"
#include "translate/Translate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>

namespace {

FolderErrorHandler &folderErrorHandler()
{
    static FolderErrorHandler handler;
    return handler;
}

// Not parented to the window: the box stands on its own, on top of everything, so it is seen
// even when the window is behind another program.
void showFolderErrorBox(const QString &Title, const QString &Text)
{
    QMessageBox box(QMessageBox::Critical, Title, Text, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
}

QString statusText(const char *Source)
{
    return Translate(QString::fromUtf8(Source));
}

} // namespace

void SetFolderErrorHandler(FolderErrorHandler Handler)
{
    folderErrorHandler() = std::move(Handler);
}

void ShowFolderError(QWidget *Window, const QString &Title, const QString &Text)
{
    if (const FolderErrorHandler &handler = folderErrorHandler())
        handler(Window, Title, Text);
    else
        showFolderErrorBox(Title, Text);
}

void TFrmPictrail::BtnStartClick()
{
    // Only one run at a time: a disabled Start button is the sign of a run in progress.
    if (!BtnStart->isEnabled())
        return;

    // After a run in /auto mode the button reads "<format> converted"; a click closes.
    if (BtnStart->text() == FormatCaption(statusText("%s 로 변환완료"), SaveFormat)) {
        close();
        return;
    }

    FileListModel *rows = ListFile->fileModel();
    const int count = rows->count();
    if (count == 0)
        return;

    SavePath.clear();
    // In /auto mode every output goes beside its source, whatever folder is chosen.
    if (ChkPath_2->isChecked() && !AutoMode) {
        const QString folder = ChkPath_2->text();
        SavePath = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        // An empty caption would turn into the file system's root; ask for a folder instead.
        const bool usable =
            !folder.isEmpty() && (QDir(SavePath).exists() || QDir().mkpath(SavePath));
        if (!usable) {
            ShowFolderError(this, windowTitle(), statusText("저장될 폴더를 다시 입력해주세요."));
            return;
        }
    }
    SyncSettings();

    ProgressBar->setMaximum(count);
    ProgressBar->show();
    BtnStart->setText(QString());
    BtnStart->setEnabled(false);
    BtnHome->setEnabled(false);
    BtnConfig->setEnabled(false);
    Indicator->show();
    Indicator->startAnimation();

    // Every row is converted again, also rows that succeeded in an earlier run.
    const QString ready = statusText("준비");
    for (int row = 0; row < count; ++row)
        rows->setStatus(row, ready);

    auto *worker = new BatchWorker(this, count, ready);
    worker->start();
}

BatchWorker::BatchWorker(TFrmPictrail *Window, int RowCount, QString Ready)
    : QThread(Window)
    , FWindow(Window)
    , FRowCount(RowCount)
    , FReady(std::move(Ready))
{
    setObjectName(QStringLiteral("BatchWorker"));
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

BatchWorker::~BatchWorker()
{
    // The steps the worker may still hand over are answered here without touching the window,
    // so it can reach its end while this thread waits for it.
    FStopping = true;
    while (!wait(QDeadlineTimer(20)))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool BatchWorker::OnMainThread(void (BatchWorker::*Step)())
{
    if (FStopping)
        return false;
    // This object lives on the main thread, so the call runs there; the worker waits for it.
    QMetaObject::invokeMethod(
        this,
        [this, Step] {
            if (!FStopping && FWindow)
                (this->*Step)();
        },
        Qt::BlockingQueuedConnection);
    return !FStopping;
}

void BatchWorker::run()
{
    const int last = FRowCount - 1;
    for (FRec.I = 0; FRec.I <= last; ++FRec.I) {
        if (!OnMainThread(&BatchWorker::ReadRow))
            return;
        if (FRec.Stat != FReady)
            continue; // a row without a file record
        if (!OnMainThread(&BatchWorker::MarkConverting))
            return;
        FRec.Succ = ConvertRow();
        if (!OnMainThread(&BatchWorker::WriteResult))
            return;
    }
    OnMainThread(&BatchWorker::FinishRun);
}

bool BatchWorker::ConvertRow()
{
    // Nothing may leave the thread as an exception; a conversion that throws has failed.
    try {
        Converter converter(FSettings);
        const QString &format = FRec.Info.Format;
        if (format.isEmpty())
            return false;
        if (format == QLatin1String("PDF"))
            return converter.ConvertDocument(FRec.Info.FileName);
        if (format == QLatin1String("AI"))
            return converter.ConvertIllustration(FRec.Info.FileName);
        return converter.ConvertImage(FRec.Info.FileName, format, 0, QString());
    } catch (...) {
        return false;
    }
}

void BatchWorker::ReadRow()
{
    FileListModel *rows = FWindow->ListFile->fileModel();
    FRec.Item = FRec.I < rows->count() ? FRec.I : -1;
    if (const TFileInfo *info = FRec.Item >= 0 ? rows->info(FRec.Item) : nullptr) {
        FRec.Info = *info;
        FRec.Stat = rows->status(FRec.Item);
    } else {
        FRec.Stat = statusText("실패");
    }
    // The options as they are now, for this row's conversion: a size changed on the Home card
    // while the run goes applies from the next file on.
    const ConversionSettings current = FWindow->Settings.snapshot();
    FSettings.update([&current](ConversionSettings &s) { s = current; });
    FWindow->ProgressBar->setValue(FRec.I);
}

void BatchWorker::MarkConverting()
{
    if (FRec.Item >= 0)
        FWindow->ListFile->fileModel()->setStatus(FRec.Item, statusText("변환"));
}

void BatchWorker::WriteResult()
{
    if (FRec.Item < 0)
        return;
    try {
        FWindow->ListFile->fileModel()->setStatus(FRec.Item,
                                                  statusText(FRec.Succ ? "성공" : "실패"));
    } catch (...) {
        // A status that cannot be shown must not end the run.
    }
}

void BatchWorker::FinishRun()
{
    TFrmPictrail *window = FWindow;
    window->Indicator->hide();
    window->Indicator->stopAnimation();
    window->ProgressBar->hide();
    window->ProgressBar->setValue(0);
    if (window->AutoMode) {
        window->BtnStart->setText(FormatCaption(statusText("%s 로 변환완료"), window->SaveFormat));
        // The format menu no longer opens from the Start button.
        window->BtnStart->setContextMenuPolicy(Qt::NoContextMenu);
        window->BtnStart->setEnabled(true);
        window->BtnHome->setEnabled(true);
        window->close();
    } else {
        window->BtnStart->setText(FormatCaption(statusText("%s 로 변환하기"), window->SaveFormat));
        window->BtnStart->setEnabled(true);
        window->BtnHome->setEnabled(true);
        window->BtnConfig->setEnabled(true);
    }
}
