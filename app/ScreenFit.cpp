/*
 * Fits a window to a screen's free area by subtracting the frame first, so placement and minimum
 * size share one measure of client room.
 */
#include "app/ScreenFit.h"

#include <algorithm>

namespace {

QSize roomFor(const QMargins &Frame, const QRect &Available)
{
    return {std::max(1, Available.width() - Frame.left() - Frame.right()),
            std::max(1, Available.height() - Frame.top() - Frame.bottom())};
}

} // namespace

QRect FitWindowOnScreen(QSize Wanted, const QMargins &Frame, const QRect &Available)
{
    const QSize size = Wanted.boundedTo(roomFor(Frame, Available));
    const QSize outer(size.width() + Frame.left() + Frame.right(),
                      size.height() + Frame.top() + Frame.bottom());
    QPoint topLeft = Available.center() - QPoint(outer.width() / 2, outer.height() / 2);
    // QRect::right() is left + width - 1, hence the + 1: 1920 pixels from 0 and an 800-wide frame
    // allow x up to 1120. The inner max keeps std::clamp's bounds ordered when the frame is wider
    // than the area.
    topLeft.setX(std::clamp(topLeft.x(), Available.left(),
                            std::max(Available.left(), Available.right() + 1 - outer.width())));
    topLeft.setY(std::clamp(topLeft.y(), Available.top(),
                            std::max(Available.top(), Available.bottom() + 1 - outer.height())));
    return {topLeft + QPoint(Frame.left(), Frame.top()), size};
}

QSize WindowMinimum(QSize Default, const QMargins &Frame, const QRect &Available, QSize Floor)
{
    // Floor comes last, so it wins even over the screen's room.
    return Default.boundedTo(roomFor(Frame, Available)).expandedTo(Floor);
}
