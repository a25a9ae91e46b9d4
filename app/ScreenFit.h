#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where a window of Wanted client size goes on a screen whose free area (less panels and docks)
// is Available, with Frame the window manager's border around the client area: centred, as large
// as wanted where the screen allows, else as large as the screen allows, and placed so the whole
// frame, its title bar first, stays on the screen. Returns the client area's geometry.
QRect FitWindowOnScreen(QSize Wanted, const QMargins &Frame, const QRect &Available);

// The least client size the window may be made: Default where the screen allows, else what fits
// on it (never below Floor, under which nothing of the window could be used).
QSize WindowMinimum(QSize Default, const QMargins &Frame, const QRect &Available, QSize Floor);
