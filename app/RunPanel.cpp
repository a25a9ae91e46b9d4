#include "app/RunPanel.h"

#include "app/MainWindow.h"
#include "app/NamePanel.h"
#include "app/ProgressText.h"
#include "app/SpinEdit.h"
#include "app/VariantPanel.h"
#include "convert/engine/BatchEngine.h"
#include "convert/engine/PlainReason.h"
#include "convert/output/OutputFolder.h"
#include "list/FileListModel.h"
#include "list/ListFileView.h"
#include "list/SizeText.h"
#include "theme/ActivityIndicator.h"
#include "theme/StyledButton.h"
#include "translate/Translate.h"

#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace {

QString engineReason(const BatchResult &Result)
{
    const BatchNote &note = Result.note;
    const bool byTools =
        note.kind == BatchNote::ToolsDeclined || note.kind == BatchNote::ToolsHandedOver;
    if (Result.status == BatchResult::Failed)
        return byTools ? Result.reason + QStringLiteral(" (tools: %1)").arg(note.detail)
                       : Result.reason;
    if (byTools)
        return QStringLiteral("tools: ") + note.detail;
    return note.kind == BatchNote::Fast ? QStringLiteral("fast engine") : QString();
}

FolderErrorHandler &folderErrorHandler()
{
    static FolderErrorHandler handler;
    return handler;
}

StopQuestionHandler &stopQuestionHandler()
{
    static StopQuestionHandler handler;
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

bool showStopQuestionBox(QWidget *Window)
{
    QMessageBox box(QMessageBox::Question, Window->windowTitle(),
                    Translate(QStringLiteral("변환을 중지할까요?")), QMessageBox::NoButton, Window);
    QPushButton *stop = box.addButton(Translate(QStringLiteral("중지")), QMessageBox::YesRole);
    QPushButton *goOn = box.addButton(Translate(QStringLiteral("계속")), QMessageBox::NoRole);
    box.setDefaultButton(goOn);
    box.setEscapeButton(goOn);
    box.exec();
    return box.clickedButton() == stop;
}

QString statusText(const char *Source)
{
    return Translate(QString::fromUtf8(Source));
}

} // namespace

QString ScaledToFitNote(const BatchResult &Result)
{
    if (Result.status != BatchResult::Done || Result.scaledToFit.isEmpty())
        return {};
    const QString size =
        QStringLiteral("%1×%2").arg(Result.scaledToFit.width()).arg(Result.scaledToFit.height());
    return FormatCaption(Translate(QStringLiteral("크기 제한에 맞춰 %s 로 축소")), size);
}

QString RowReason(const BatchResult &Result, const QString &Title)
{
    QStringList lines;
    const QString reason = engineReason(Result);
    // A failure reads in plain words first, the tool's own text after them.
    if (!reason.isEmpty())
        lines.append(Result.status == BatchResult::Failed ? PlainReason(reason, Title) : reason);
    const QString scaled = ScaledToFitNote(Result);
    if (!scaled.isEmpty())
        lines.append(scaled);
    if (Result.status == BatchResult::Done && !Result.pictureNote.isEmpty())
        lines.append(Result.pictureNote);
    if (Result.status == BatchResult::Done)
        lines.append(Result.warnings);
    // A file's variants each tell what they wrote; a failed one's reason is among the lines above,
    // and the outputs of the others are kept.
    for (const BatchResult::Variant &variant : Result.variants) {
        if (variant.status != BatchResult::Done)
            continue;
        QStringList names;
        for (const QString &output : variant.outputs)
            names << QFileInfo(output).fileName();
        lines.append(VariantSizeLabel(variant.format, variant.resizeMode, variant.resizeValue,
                                      variant.resizeBox) +
                     QStringLiteral(" → ") + names.join(QStringLiteral(", ")));
    }
    return lines.join(QLatin1Char('\n'));
}

QString RunSummary(int Done, int Failed, qint64 InputBytes, qint64 OutputBytes, bool Stopped)
{
    QString summary =
        FormatCounts(Translate(QStringLiteral("%s개 변환, %s개 실패")), {Done, Failed});
    if (Done > 0)
        summary += QStringLiteral(" · ") +
                   SizeChangeText(InputBytes, OutputBytes, QLocale(CurrentLanguage()));
    if (Stopped)
        summary = Translate(QStringLiteral("중지됨")) + QStringLiteral(": ") + summary;
    return summary;
}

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

void SetStopQuestionHandler(StopQuestionHandler Handler)
{
    stopQuestionHandler() = std::move(Handler);
}

bool AskStopRun(QWidget *Window)
{
    if (const StopQuestionHandler &handler = stopQuestionHandler())
        return handler(Window);
    return showStopQuestionBox(Window);
}

QString FormatCounts(const QString &Format, const QList<int> &Values)
{
    QString text = Format;
    qsizetype from = 0;
    for (const int value : Values) {
        const qsizetype slot = text.indexOf(QLatin1String("%s"), from);
        if (slot < 0)
            break;
        const QString number = QString::number(value);
        text.replace(slot, 2, number);
        from = slot + number.size();
    }
    return text;
}

bool TFrmPictrail::IsRunning() const
{
    return FEngine && FEngine->isRunning();
}

void TFrmPictrail::StopRun()
{
    if (!IsRunning())
        return;
    FEngine->stop();
    // Nothing more to click until the tools are gone, which takes well under a second.
    BtnStart->setEnabled(false);
}

void TFrmPictrail::BtnStartClick()
{
    // During a run the button is the way to stop it.
    if (IsRunning()) {
        StopRun();
        return;
    }

    // After a run in /auto mode the button says how it went; a click closes.
    if (FAutoFinished ||
        BtnStart->text() == FormatCaption(statusText("%s 로 변환완료"), CaptionFormat())) {
        close();
        return;
    }

    // A template that cannot name outputs is told of before anything runs.
    if (const QString refused = FNamePanel ? FNamePanel->problem() : QString();
        !refused.isEmpty()) {
        LblSummary->setText(refused);
        LblSummary->show();
        return;
    }
    // So is a variant that cannot be made over the options as they stand (a size limit left on
    // a format that takes none), as the command line refuses it before a run.
    if (const QString refused =
            FVariantPanel ? FVariantPanel->problem(Settings.snapshot()) : QString();
        !refused.isEmpty()) {
        LblSummary->setText(refused);
        LblSummary->show();
        return;
    }

    FileListModel *rows = ListFile->fileModel();
    QList<int> runRows = FRetryRows;
    if (runRows.isEmpty()) {
        // The rows a run converted keep their outputs: Start converts the others, and "Convert
        // all again" is the explicit way to convert those once more.
        for (int row = 0; row < rows->count(); ++row) {
            if (FConvertAll || rows->state(row) != FileStatus::Done)
                runRows.append(row);
        }
    }
    const int count = int(runRows.size());
    if (count == 0) {
        if (rows->count() > 0) {
            LblSummary->setText(statusText("변환할 새 파일이 없습니다"));
            LblSummary->show();
        }
        return;
    }

    SavePath.clear();
    // A preset run from /auto writes into the preset's folder, made as the chosen one is.
    if (AutoMode && FAutoBase && !FAutoBase->SavePath.isEmpty() &&
        !MakeOutputFolder(FAutoBase->SavePath)) {
        ShowFolderError(this, windowTitle(), statusText("저장될 폴더를 다시 입력해주세요."));
        return;
    }
    // In /auto mode every output goes beside its source, whatever folder is chosen.
    if (ChkPath_2->isChecked() && !AutoMode) {
        const QString folder = ChkPath_2->text();
        SavePath = OutputFolderPath(folder);
        // An empty caption asks for a folder too.
        if (!MakeOutputFolder(folder)) {
            ShowFolderError(this, windowTitle(), statusText("저장될 폴더를 다시 입력해주세요."));
            return;
        }
    }
    SyncSettings();

    ProgressBar->setMaximum(count);
    ProgressBar->setValue(0);
    FRunClock.start();
    ProgressBar->setFormat(ProgressText(0, count, 0));
    ProgressBar->show();
    LblSummary->hide();
    BtnStart->setText(statusText("중지"));
    BtnHome->setEnabled(false);
    BtnConfig->setEnabled(false);
    Indicator->show();
    Indicator->startAnimation();

    QList<TFileInfo> files;
    files.reserve(count);
    for (const int row : std::as_const(runRows)) {
        rows->setState(row, FileStatus::Ready);
        rows->setReason(row, QString());
        rows->setSizes(row, -1, -1);
        rows->setOutputs(row, {});
        files.append(*rows->info(row));
    }
    FRunRows = runRows;
    FDone = FFailed = FFinished = 0;
    FInputBytes = FOutputBytes = 0;
    FEngine->setJobs(FAutoBase ? FAutoJobs : EditJobs->value());
    // {n} in a name is the row's place in the list, whichever rows this run takes.
    FEngine->setListPlaces(runRows, rows->count());
    FEngine->start(files);
}

void TFrmPictrail::ConvertAllAgain()
{
    if (IsRunning() || FAutoFinished)
        return;
    FConvertAll = true;
    BtnStartClick();
    FConvertAll = false;
}

void TFrmPictrail::RetryFailed()
{
    if (IsRunning() || FAutoFinished)
        return;
    FileListModel *rows = ListFile->fileModel();
    QList<int> failed;
    for (int row = 0; row < rows->count(); ++row) {
        if (rows->state(row) == FileStatus::Failed)
            failed.append(row);
    }
    if (failed.isEmpty())
        return;
    FRetryRows = failed;
    BtnStartClick();
    FRetryRows.clear();
}

void TFrmPictrail::JobStarted(int Index)
{
    ListFile->fileModel()->setState(FRunRows.value(Index, -1), FileStatus::Converting);
    // The bar counts the files done, so it stands short of its end while the last one runs.
    ProgressBar->setValue(FFinished);
}

void TFrmPictrail::JobFinished(int EngineIndex, const BatchResult &Result)
{
    FileListModel *rows = ListFile->fileModel();
    const int Index = FRunRows.value(EngineIndex, -1);
    const TFileInfo *info = rows->info(Index);
    const QString title = info ? info->Title : QString();
    ++FFinished;
    switch (Result.status) {
    case BatchResult::Done:
        ++FDone;
        FInputBytes += Result.inputBytes;
        FOutputBytes += Result.outputBytes;
        rows->setSizes(Index, Result.inputBytes, Result.outputBytes);
        rows->setOutputs(Index, Result.outputs);
        rows->setState(Index, FileStatus::Done);
        // Empty on the tools; on the fast engine it says which engine converted the file.
        rows->setReason(Index, RowReason(Result, title));
        break;
    case BatchResult::Failed:
        ++FFailed;
        // The variants that were made are kept: their outputs stay the row's.
        rows->setOutputs(Index, Result.outputs);
        rows->setState(Index, FileStatus::Failed);
        rows->setReason(Index, RowReason(Result, title));
        break;
    case BatchResult::Skipped:
        // Its output was larger than the source: nothing kept, and the reason says by how much.
        rows->setState(Index, FileStatus::Skipped);
        rows->setReason(Index, Result.reason);
        break;
    case BatchResult::Stopped:
        // Not converted: ready for the next run.
        rows->setState(Index, FileStatus::Ready);
        rows->setReason(Index, QString());
        break;
    }
    if (FFinished < ProgressBar->maximum())
        ProgressBar->setValue(FFinished);
    ProgressBar->setFormat(ProgressText(FFinished, ProgressBar->maximum(), FRunClock.elapsed()));
}

void TFrmPictrail::FinishRun(bool Stopped)
{
    Indicator->hide();
    Indicator->stopAnimation();
    ProgressBar->hide();
    ProgressBar->setValue(0);

    LblSummary->setText(RunSummary(FDone, FFailed, FInputBytes, FOutputBytes, Stopped));
    LblSummary->show();
    BtnStart->setEnabled(true);

    if (AutoMode) {
        const bool allConverted = !Stopped && FFailed == 0;
        if (allConverted)
            BtnStart->setText(FormatCaption(statusText("%s 로 변환완료"), CaptionFormat()));
        else if (Stopped)
            BtnStart->setText(statusText("중지됨"));
        else
            BtnStart->setText(FormatCounts(statusText("%s개 실패"), {FFailed}));
        FAutoFinished = true;
        // The format menu no longer opens from the Start button.
        BtnStart->setContextMenuPolicy(Qt::NoContextMenu);
        BtnHome->setEnabled(true);
        // A run that did not convert everything stays on screen with its reasons.
        if (allConverted || FCloseWhenStopped)
            close();
        return;
    }
    BtnStart->setText(FormatCaption(statusText("%s 로 변환하기"), CaptionFormat()));
    BtnHome->setEnabled(true);
    BtnConfig->setEnabled(true);
    if (FCloseWhenStopped)
        close();
}
