/*
 * Builds a fixed light palette, applies it to a window, and measures the contrast of any two
 * colours. The palette is built afresh on each call and no state is kept.
 */
#include "theme/WindowPalette.h"

#include <QWidget>

#include <cmath>

namespace {

// The weights add up to 1, so the result runs from 0 for black to 1 for white; alpha plays no
// part.
double relativeLuminance(const QColor &Colour)
{
    // Undoes the sRGB gamma: a straight line near black, a power curve above it. For example, 0.5
    // becomes about 0.214.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = Colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

} // namespace

QPalette LightWindowPalette()
{
    // The colours of a light desktop: white panels and fields, black text, grey buttons and
    // a blue selection; disabled text grey on the same backgrounds.
    const QColor white(Qt::white), text(Qt::black), button(0xef, 0xef, 0xef),
        disabledText(0x9b, 0x9b, 0x9b), highlight(0x30, 0x8c, 0xc6), mid(0xb8, 0xb8, 0xb8),
        dark(0x9f, 0x9f, 0x9f), shadow(0x76, 0x76, 0x76), link(0x00, 0x66, 0xcc);
    QPalette palette;
    // Setting a colour for one group leaves the others alone, so each role is set three times.
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor foreground = disabled ? disabledText : text;
        palette.setColor(group, QPalette::Window, white);
        palette.setColor(group, QPalette::WindowText, foreground);
        // Disabled fields take the button grey, which sets them apart from editable ones.
        palette.setColor(group, QPalette::Base, disabled ? button : white);
        palette.setColor(group, QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
        palette.setColor(group, QPalette::Text, foreground);
        palette.setColor(group, QPalette::PlaceholderText, disabledText);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, foreground);
        palette.setColor(group, QPalette::BrightText, white);
        palette.setColor(group, QPalette::Light, white);
        palette.setColor(group, QPalette::Midlight, QColor(0xe3, 0xe3, 0xe3));
        palette.setColor(group, QPalette::Mid, mid);
        palette.setColor(group, QPalette::Dark, dark);
        palette.setColor(group, QPalette::Shadow, shadow);
        // A disabled selection turns grey; its text stays white.
        palette.setColor(group, QPalette::Highlight, disabled ? mid : highlight);
        palette.setColor(group, QPalette::HighlightedText, white);
        palette.setColor(group, QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Link, link);
        palette.setColor(group, QPalette::LinkVisited, QColor(0x55, 0x1a, 0x8b));
    }
    return palette;
}

// Window must not be null.
void ApplyLightPalette(QWidget *Window)
{
    Window->setPalette(LightWindowPalette());
    // Has Qt fill the background with the Window role even when the widget is a child.
    Window->setAutoFillBackground(true);
}

double ContrastRatio(const QColor &A, const QColor &B)
{
    const double a = relativeLuminance(A), b = relativeLuminance(B);
    // Dividing the lighter by the darker makes the argument order irrelevant, and 0.05 keeps the
    // divisor above zero: white and black give 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
