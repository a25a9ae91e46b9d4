#pragma once

#include <QString>

#include <functional>

class QWidget;
struct BatchResult;

// The window's side of a batch run (the Start button, the row statuses, the progress bar, the
// summary and the /auto finish) lives in RunPanel.cpp as members of TFrmPictrail; the conversions
// themselves are BatchEngine's.

// The box that says the chosen output folder cannot be used: an error box titled with the
// window's caption, staying on top. Tests replace it to record the text instead of blocking on a
// modal box; an empty handler restores the box.
using FolderErrorHandler =
    std::function<void(QWidget *Window, const QString &Title, const QString &Text)>;
void SetFolderErrorHandler(FolderErrorHandler Handler);
void ShowFolderError(QWidget *Window, const QString &Title, const QString &Text);

// The question asked when the window is closed during a run: true stops the run (and the window
// closes once it has stopped). Tests replace it; an empty handler restores the box.
using StopQuestionHandler = std::function<bool(QWidget *Window)>;
void SetStopQuestionHandler(StopQuestionHandler Handler);
bool AskStopRun(QWidget *Window);

// Texts with several "%s" slots, filled in order.
QString FormatCounts(const QString &Format, const QList<int> &Values);

// The note of a file the engine made smaller than asked so that it would fit the size limit:
// "scaled to W×H to fit" in the current language; empty for any other result.
QString ScaledToFitNote(const BatchResult &Result);

// A row's tool tip after its conversion: why it failed, which engine converted it on the fast
// engine (and why the tools did when they did), the scaled-to-fit note, the tools' warnings; one
// a line, empty when there is nothing to say.
// A failure's reason reads in plain words first (PlainReason), hidden names replaced by Title.
QString RowReason(const BatchResult &Result, const QString &Title = {});

// The line under the list after a run: the counts, then, when anything converted, the total of
// those files before and after ("12 converted, 0 failed · 38.2 MB → 6.1 MB (−84 %)"); a stopped
// run says so first.
QString RunSummary(int Done, int Failed, qint64 InputBytes, qint64 OutputBytes, bool Stopped);
