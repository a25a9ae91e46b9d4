/*
 * A timer drives a ring of fading segments: each timeout runs step(), which advances the frame and
 * requests a repaint, and paintEvent() derives every segment's opacity from that frame. The
 * timer's active state is also the animation flag, so painting and isAnimating() cannot disagree.
 */
#include "theme/ActivityIndicator.h"

#include "theme/Colors.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

TActivityIndicator::TActivityIndicator(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_color(ColorRed(Palette::Accent), ColorGreen(Palette::Accent), ColorBlue(Palette::Accent))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, &TActivityIndicator::step);
}

void TActivityIndicator::startAnimation()
{
    // Starting an active QTimer restarts its interval, so without this check frequent calls would
    // keep putting off the next step.
    if (m_timer->isActive())
        return;
    m_timer->start();
    update();
}

void TActivityIndicator::stopAnimation()
{
    m_timer->stop();
    update();
}

bool TActivityIndicator::isAnimating() const
{
    return m_timer->isActive();
}

void TActivityIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

int TActivityIndicator::frameDelay() const
{
    return m_timer->interval();
}

void TActivityIndicator::setFrameDelay(int milliseconds)
{
    m_timer->setInterval(std::max(10, milliseconds));
}

QSize TActivityIndicator::sizeHint() const
{
    return {24, 24};
}

void TActivityIndicator::step()
{
    m_frame = (m_frame + 1) % SegmentCount;
    update();
}

void TActivityIndicator::paintEvent(QPaintEvent *)
{
    if (!isAnimating())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2 - 1;
    const qreal inner = outer * 0.45;
    const qreal thickness = std::max<qreal>(2, side / 10);
    painter.translate(width() / 2.0, height() / 2.0);
    // Adding SegmentCount keeps the remainder from going negative: at frame 0, segment 1 is (0 - 1
    // + 12) % 12 = 11 steps behind, and its opacity of about 0.08 is raised to 0.15.
    for (int i = 0; i < SegmentCount; ++i) {
        // Segments trail the current one, fading with their distance behind it.
        const int behind = (m_frame - i + SegmentCount) % SegmentCount;
        QColor c = m_color;
        c.setAlphaF(std::max(0.15, 1.0 - behind / qreal(SegmentCount)));
        painter.save();
        painter.rotate(i * 360.0 / SegmentCount - 90);
        painter.setPen(QPen(c, thickness, Qt::SolidLine, Qt::RoundCap));
        // The round cap reaches half the thickness past the end point: at side 24, outer is 11 and
        // thickness 2.4, so the line ends at 9.8.
        painter.drawLine(QPointF(inner, 0), QPointF(outer - thickness / 2, 0));
        painter.restore();
    }
}
