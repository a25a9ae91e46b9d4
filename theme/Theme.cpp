#include "theme/Theme.h"

#include "theme/StyledButton.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QTimer>

#include <stdexcept>

#ifdef Q_OS_WIN
#include <QOperatingSystemVersion>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// dwmapi.h needs windows.h first.
#include <dwmapi.h>
#endif

bool WantsDarkTitleBar(int windowsBuild)
{
    return windowsBuild >= 17763;
}

namespace {

QWidget *CheckedOwner(QWidget *owner)
{
    if (!owner || !owner->isWindow())
        throw std::invalid_argument("TThemeHelper Owner must be a TForm");
    return owner;
}

#ifdef Q_OS_WIN
// Asks the window manager for a dark title bar where the build knows the attribute. Creates the
// native window; the result is ignored, so older builds keep their usual title bar.
void RequestDarkTitleBar(QWidget *window)
{
    if (!WantsDarkTitleBar(QOperatingSystemVersion::current().microVersion()))
        return;
    constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE_ = 20;
    const LONG value = -1;
    DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), DWMWA_USE_IMMERSIVE_DARK_MODE_,
                          &value, sizeof value);
}
#endif

} // namespace

TAccentStrip::TAccentStrip(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(2);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TAccentStrip::setBrushColor(const QColor &color)
{
    m_brush = color;
    update();
}

void TAccentStrip::setPenColor(const QColor &color)
{
    m_pen = color;
    update();
}

void TAccentStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_brush);
    painter.setPen(QPen(m_pen, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

TThemeHelper::TThemeHelper(QWidget *AOwner)
    : QObject(CheckedOwner(AOwner))
    , FForm(AOwner)
{
#ifdef Q_OS_WIN
    RequestDarkTitleBar(AOwner);
#endif
    FShape = new TAccentStrip(AOwner);
    FShape->setObjectName(QStringLiteral("AccentStrip"));
    FShape->setBrushColor(ToQColor(FActiveColor));
    FShape->setPenColor(ToQColor(FActiveColor));
    placeStrip();
    AOwner->installEventFilter(this);
    UpdateShape();
}

TThemeHelper::~TThemeHelper()
{
    if (FForm)
        FForm->removeEventFilter(this);
}

QColor TThemeHelper::inactiveColor() const
{
    const QPalette palette = FForm ? FForm->palette() : QPalette();
    return palette.color(QPalette::Disabled, QPalette::WindowText);
}

void TThemeHelper::placeStrip()
{
    if (!FForm || !FShape)
        return;
    if (!FInLayout) {
        auto *box = qobject_cast<QBoxLayout *>(FForm->layout());
        if (box && box->direction() == QBoxLayout::TopToBottom) {
            // First in the window's column: it takes the top two pixels and the full width.
            box->insertWidget(0, FShape);
            FInLayout = true;
            return;
        }
        FShape->setGeometry(0, 0, FForm->width(), FShape->height());
        FShape->raise();
    }
}

void TThemeHelper::UpdateShape()
{
    if (FUpdating || !FForm || !FShape)
        return;
    FUpdating = true;
    const auto clear = qScopeGuard([this] { FUpdating = false; });

    const QColor brush = FIsActive ? ToQColor(FActiveColor) : inactiveColor();
    FShape->setBrushColor(brush);
    FShape->setPenColor(brush);
    FShape->setVisible(!FForm->windowFlags().testFlag(Qt::FramelessWindowHint));
}

void TThemeHelper::scheduleUpdate()
{
    // Runs once the window has finished with the event, so its own handling always comes first.
    if (FUpdatePending)
        return;
    FUpdatePending = true;
    QTimer::singleShot(0, this, [this] {
        FUpdatePending = false;
        UpdateShape();
    });
}

bool TThemeHelper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != FForm)
        return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        FIsActive = true;
        scheduleUpdate();
        break;
    case QEvent::WindowDeactivate:
        FIsActive = false;
        scheduleUpdate();
        break;
    case QEvent::ActivationChange:
        FIsActive = FForm->isActiveWindow();
        scheduleUpdate();
        break;
    case QEvent::Show:
    case QEvent::Resize:
        // A layout set after the helper was made still gets the strip in front.
        placeStrip();
        scheduleUpdate();
        break;
    case QEvent::PaletteChange:
        scheduleUpdate();
        break;
    default:
        break;
    }
    return false;
}
