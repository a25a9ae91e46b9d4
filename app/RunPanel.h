#pragma once

#include <QString>

#include <functional>

class QWidget;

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
