#pragma once

#include <QtGlobal>

// A colour as the program stores it: red in the low byte, then green, then blue; the top byte
// marks special values. A set top bit means a system colour whose low byte is the system colour
// index (COLOR_GRAYTEXT and friends), resolved to plain red, green and blue before use.
using TColor = quint32;

// Marker values that name no concrete colour.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clSystemColor = 0xFF000000;

constexpr TColor RGBColor(int Red, int Green, int Blue)
{
    return TColor(Red & 0xFF) | (TColor(Green & 0xFF) << 8) | (TColor(Blue & 0xFF) << 16);
}
constexpr int ColorRed(TColor Color)
{
    return int(Color & 0xFF);
}
constexpr int ColorGreen(TColor Color)
{
    return int((Color >> 8) & 0xFF);
}
constexpr int ColorBlue(TColor Color)
{
    return int((Color >> 16) & 0xFF);
}
constexpr bool IsSystemColor(TColor Color)
{
    return (Color & 0x80000000u) != 0;
}

// A system colour as the Windows defaults define it (index = COLOR_* value); plain colours are
// returned unchanged. Unknown indexes give black.
TColor ColorToRGB(TColor Color);
// Lets the widget layer answer system colours from the current palette instead of the defaults.
// nullptr restores the defaults.
using TSystemColorResolver = TColor (*)(int Index);
void SetSystemColorResolver(TSystemColorResolver Resolver);

// Each channel c becomes c + (255 - c) * Percent / 100, rounded to nearest with halves up.
// System colours are resolved first; the result carries no top byte.
TColor LightenColor(TColor Color, int Percent);

// Luma grey (0.299 R + 0.587 G + 0.114 B, rounded to nearest with halves to even) in all three
// channels, top byte kept. clNone and clDefault pass unchanged.
TColor GrayscaleColor(TColor Color);

// The colours of the program's look.
namespace Palette {
constexpr TColor Accent = 0x00DD843D; // #3D84DD, also the window's accent strip
constexpr TColor White = 0x00FFFFFF;
constexpr TColor Black = 0x00000000;
constexpr TColor Silver = 0x00C0C0C0;
// Derived ones; Colors.cpp computes them with the operations above.
TColor AccentLight10(); // #5090E0
TColor Grey50Border();  // #BCBCBC
TColor Grey50Text();    // #808080
TColor Grey70Border();  // #D7D7D7
TColor Grey70Text();    // #B3B3B3
} // namespace Palette
