#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// The window's own colours: a white window with dark text, whatever the desktop's theme. Every
// role a control draws with is set, in every colour group, so no text takes a light colour from a
// dark desktop theme onto the white this window always has. Dialogs and menus keep the desktop's
// colours: they are windows of their own and follow its theme whole.
QPalette LightWindowPalette();

// Gives Window the palette above; its controls inherit it.
void ApplyLightPalette(QWidget *Window);

// The contrast ratio of two colours as WCAG 2 defines it, from 1 (the same) to 21 (black on
// white); 4.5 is the least for body text.
double ContrastRatio(const QColor &A, const QColor &B);
