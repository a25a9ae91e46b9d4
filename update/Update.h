#pragma once

#include <QObject>
#include <QPointer>
#include <QStatusBar>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QMessageBox;
class QPainter;
class QThread;
class QWidget;

// --- Opening links ---

// Hands a web address to the desktop's "open" (the default browser). The outcome is not checked.
void OpenDocument(const QString &Text);
// Replaces what OpenDocument does (tests record the link instead); an empty handler restores
// QDesktopServices::openUrl.
void SetOpenDocumentHandler(std::function<void(const QString &)> Handler);

// --- The update check ---

using TUpdateProc = std::function<void(bool Opened, const QString &Reply)>;

// One update check: a thread asks the service up to 6 times, about 10 seconds apart, then hands
// the reply to HandleUpdateResult on the main thread. Destroying the object (with its owner
// window) asks the thread to stop and waits for it; the callback is then never called, also when
// the object goes while the update dialog is open (an answer still given there is acted on).
class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    ~UpdateCheck() override;

    // True once HandleUpdateResult has run.
    bool isDone() const { return FDone; }
    // True once the thread has ended (after handing over its result, or after a stop).
    bool isThreadFinished() const;

Q_SIGNALS:
    // HandleUpdateResult has acted on the reply (emitted before the callback is called).
    void done();

private:
    friend UpdateCheck *CheckUpdate(TUpdateProc, int, QObject *);
    UpdateCheck(TUpdateProc Proc, QObject *Owner);
    void start();
    void Execute();            // the thread's body
    void HandleUpdateResult(); // main thread: dialog, then notice, then the callback

    TUpdateProc AProc;
    QString Data; // written by the thread before it hands over, read on the main thread after
    QString Item;
    bool FDone = false;
    std::atomic_bool FStop{false};
    std::unique_ptr<QThread> FThread;
};

// Stores Offset in DialogOffset and starts a check. The returned object is a child of Owner.
// With an empty AProc the call waits (running the event loop) until the reply has been acted on.
UpdateCheck *CheckUpdate(TUpdateProc AProc, int Offset, QObject *Owner);

// The wait after a failed attempt: Steps steps of StepMs milliseconds, each first checking for
// a stop request. The program uses 1000 x 10 ms; tests make it short.
void SetUpdateRetryWait(int Steps, int StepMs);
// Attempts per check (6).
constexpr int UpdateAttempts = 6;

// --- The update dialog ---

// Vertical offset of the dialog's extra line, in unscaled pixels; set by CheckUpdate.
extern int DialogOffset;

// The dialog's built-in texts in CurrentLanguage(): 0 question, 1 status-bar text, 2 Yes, 3 No.
QString GetUpdateText(int Kind);

// Asks whether to download the offered update; true only when the user chose Yes. The reply's
// "info" object can add a check box ("hold") or a link ("note") and keep the dialog on top.
// When the check box was ticked, an acknowledgement is sent from a thread of its own.
bool UpdateDialog(const QString &Reply);

// Called with the dialog just before it is shown modally, so tests can look at it and close it.
using TUpdateDialogHook = std::function<void(QMessageBox *)>;
void SetUpdateDialogHook(TUpdateDialogHook Hook);

// Object names of the dialog's extra controls.
inline constexpr char UpdateSeparatorName[] = "UpdateSeparator";
inline constexpr char UpdateCheckBoxName[] = "UpdateCheckBox";
inline constexpr char UpdateLinkLabelName[] = "UpdateLinkLabel";

// Display scale of a dialog: its logical DPI / 96, rounded to hundredths.
double DialogScale(int LogicalDpi);
// Value scaled and rounded to the nearest integer.
int ScaleValue(int Value, double Scale);

// Where the extra line goes. Heights are of the dialog's outer (framed) window; positions are
// in its client coordinates.
struct TUpdateDialogGeometry
{
    int Growth = 0;       // added to the dialog's height
    int SeparatorTop = 0; // 1-pixel separator, left 0, as wide as the outer width
    int ControlTop = 0;   // check box or link label
    int ControlLeft = 0;
};
// OuterHeight is the outer height after growing by Growth.
TUpdateDialogGeometry UpdateDialogGeometry(int OuterHeightAfterGrowth, int Offset, double Scale);
// The frame's share of a dialog's outer size (title bar and borders): what the platform reports,
// but never less than a usual title bar and border.
QSize UpdateDialogFrame(const QWidget *Dialog);

// --- The notice bar ---

// The window that shows the notice bar: a top-level widget whose layout is a QVBoxLayout and
// whose size is fixed. The main window registers itself.
void SetMainForm(QWidget *Form);
QWidget *MainForm();

// Adds (once) a 28-pixel bold red bar named "StatusBar" at the bottom of MainForm(), growing the
// window by its height, or refreshes the bar already there. Clicking it opens Link; hovering
// shows Link.
void ShowUpdateNotice(const QString &Link);

struct TStatusPanel
{
    QString Text;
};

// The notice bar: one owner-drawn panel, the link in its tool tip.
class TUpdateStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit TUpdateStatusBar(QWidget *Parent);
    TStatusPanel &panel() { return FPanel; }
    const TStatusPanel &panel() const { return FPanel; }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;

private:
    TStatusPanel FPanel;
};

// Event handlers of the notice bar.
class TUpdateHelper
{
public:
    // Fills Rect with the bar's background and draws the panel's text centred on one line in the
    // bar's font and text colour.
    static void DrawUpdateStatus(QStatusBar *StatusBar, const TStatusPanel &Panel,
                                 const QRect &Rect, QPainter &Painter);
    // Opens the link of a clicked status bar; anything else is ignored.
    static void StatusClick(QObject *Sender);
};

// Event handler of the dialog's link label.
class TFormHelper
{
public:
    // Opens the control's tool tip when that is a web link; otherwise does nothing.
    static void OpenURL(QObject *Sender);
};
