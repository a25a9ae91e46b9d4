// The notice bar at the bottom of the main window, and the links it and the dialog open.

#include "update/Update.h"

#include "update/Strings.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {

// Returned by reference so that SetOpenDocumentHandler can replace the stored function; while it
// is empty, OpenDocument goes to the desktop services.
std::function<void(const QString &)> &OpenHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

// The QPointer turns null when the window is destroyed, so MainForm() then returns null rather
// than a dangling pointer.
QPointer<QWidget> &MainFormPointer()
{
    static QPointer<QWidget> form;
    return form;
}

} // namespace

// --- links ---

void OpenDocument(const QString &Text)
{
    if (const auto &handler = OpenHandler()) {
        handler(Text);
        return;
    }
    QDesktopServices::openUrl(QUrl(Text));
}

void SetOpenDocumentHandler(std::function<void(const QString &)> Handler)
{
    OpenHandler() = std::move(Handler);
}

// --- the notice bar ---

void SetMainForm(QWidget *Form)
{
    MainFormPointer() = Form;
}

QWidget *MainForm()
{
    return MainFormPointer().data();
}

TUpdateStatusBar::TUpdateStatusBar(QWidget *Parent)
    : QStatusBar(Parent)
{
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false);
    // ShowUpdateNotice reads this height to place the bar and grow the window, before any layout
    // has run.
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    QPalette red = palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
    setPalette(red);
}

void TUpdateStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    TUpdateHelper::DrawUpdateStatus(this, FPanel, rect(), painter);
}

void TUpdateStatusBar::mouseReleaseEvent(QMouseEvent *Event)
{
    QStatusBar::mouseReleaseEvent(Event);
    // Qt sends the release to the widget that was pressed, so a press dragged off the bar must be
    // ruled out here.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        TUpdateHelper::StatusClick(this);
}

void ShowUpdateNotice(const QString &Link)
{
    QWidget *form = MainForm();
    if (!form)
        return;
    // A later notice finds the bar by the name its constructor sets and only refreshes it, so the
    // window grows once.
    auto *bar = form->findChild<TUpdateStatusBar *>(QStringLiteral("StatusBar"),
                                                    Qt::FindDirectChildrenOnly);
    if (!bar) {
        bar = new TUpdateStatusBar(form);
        // Without a box layout, a 400 by 300 window gets the bar at y = 300 and becomes 400 by
        // 328.
        const QSize before = form->size();
        if (auto *box = qobject_cast<QBoxLayout *>(form->layout())) {
            box->addWidget(bar);
        } else {
            bar->setGeometry(0, before.height(), before.width(), bar->height());
        }
        // The window grows by the bar, so the controls above keep their room.
        form->setFixedSize(before.width(), before.height() + bar->height());
        // A child added to a window already on screen stays hidden until shown.
        bar->show();
    }
    bar->panel().Text = GetUpdateText(1);
    // The tool tip also stores the link: StatusClick opens it unchecked, so callers must pass one
    // that has passed IsWebLink, as HandleUpdateResult does.
    bar->setToolTip(Link);
    bar->update();
}

void TUpdateHelper::DrawUpdateStatus(QStatusBar *StatusBar, const TStatusPanel &Panel,
                                     const QRect &Rect, QPainter &Painter)
{
    Painter.fillRect(Rect, StatusBar->palette().color(StatusBar->backgroundRole()));
    Painter.setFont(StatusBar->font());
    Painter.setPen(StatusBar->palette().color(QPalette::WindowText));
    Painter.drawText(Rect, Qt::AlignCenter | Qt::TextSingleLine, Panel.Text);
}

void TUpdateHelper::StatusClick(QObject *Sender)
{
    if (auto *bar = qobject_cast<QStatusBar *>(Sender))
        OpenDocument(bar->toolTip());
}

// UpdateDialog puts the reply's url into the label's tool tip without testing it, so the test is
// made here, at the click.
void TFormHelper::OpenURL(QObject *Sender)
{
    auto *control = qobject_cast<QWidget *>(Sender);
    if (control && IsWebLink(control->toolTip()))
        OpenDocument(control->toolTip());
}
