#include "theme/Colors.h"

#include <algorithm>
#include <array>

namespace {

// Default system colours of a current Windows, indexed by COLOR_* (red in the low byte).
constexpr std::array<TColor, 31> DefaultSystemColors = {
    RGBColor(200, 200, 200), // COLOR_SCROLLBAR
    RGBColor(0, 0, 0),       // COLOR_BACKGROUND
    RGBColor(153, 180, 209), // COLOR_ACTIVECAPTION
    RGBColor(191, 205, 219), // COLOR_INACTIVECAPTION
    RGBColor(240, 240, 240), // COLOR_MENU
    RGBColor(255, 255, 255), // COLOR_WINDOW
    RGBColor(100, 100, 100), // COLOR_WINDOWFRAME
    RGBColor(0, 0, 0),       // COLOR_MENUTEXT
    RGBColor(0, 0, 0),       // COLOR_WINDOWTEXT
    RGBColor(0, 0, 0),       // COLOR_CAPTIONTEXT
    RGBColor(180, 180, 180), // COLOR_ACTIVEBORDER
    RGBColor(244, 247, 252), // COLOR_INACTIVEBORDER
    RGBColor(171, 171, 171), // COLOR_APPWORKSPACE
    RGBColor(0, 120, 215),   // COLOR_HIGHLIGHT
    RGBColor(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    RGBColor(240, 240, 240), // COLOR_BTNFACE
    RGBColor(160, 160, 160), // COLOR_BTNSHADOW
    RGBColor(109, 109, 109), // COLOR_GRAYTEXT
    RGBColor(0, 0, 0),       // COLOR_BTNTEXT
    RGBColor(0, 0, 0),       // COLOR_INACTIVECAPTIONTEXT
    RGBColor(255, 255, 255), // COLOR_BTNHIGHLIGHT
    RGBColor(105, 105, 105), // COLOR_3DDKSHADOW
    RGBColor(227, 227, 227), // COLOR_3DLIGHT
    RGBColor(0, 0, 0),       // COLOR_INFOTEXT
    RGBColor(255, 255, 225), // COLOR_INFOBK
    RGBColor(0, 0, 0),       // (unused index 25)
    RGBColor(0, 102, 204),   // COLOR_HOTLIGHT
    RGBColor(185, 209, 234), // COLOR_GRADIENTACTIVECAPTION
    RGBColor(215, 228, 242), // COLOR_GRADIENTINACTIVECAPTION
    RGBColor(0, 120, 215),   // COLOR_MENUHILIGHT
    RGBColor(240, 240, 240), // COLOR_MENUBAR
};

TColor DefaultResolver(int Index)
{
    if (Index < 0 || Index >= int(DefaultSystemColors.size()))
        return RGBColor(0, 0, 0);
    return DefaultSystemColors[Index];
}

TSystemColorResolver CurrentResolver = &DefaultResolver;

// c + (255 - c) * Percent / 100, nearest integer, halves up. Integer arithmetic so that a
// decimal half is a half and not whatever the nearest double happens to be.
int LightenChannel(int Channel, int Percent)
{
    const int numerator = (255 - Channel) * Percent;
    // floor((numerator + 50) / 100), also for a negative numerator
    int step = numerator + 50;
    step = step >= 0 ? step / 100 : -((-step + 99) / 100);
    return std::clamp(Channel + step, 0, 255);
}

} // namespace

TColor ColorToRGB(TColor Color)
{
    if (!IsSystemColor(Color))
        return Color;
    return CurrentResolver(int(Color & 0xFF)) & 0x00FFFFFF;
}

void SetSystemColorResolver(TSystemColorResolver Resolver)
{
    CurrentResolver = Resolver ? Resolver : &DefaultResolver;
}

TColor LightenColor(TColor Color, int Percent)
{
    const TColor rgb = ColorToRGB(Color);
    return RGBColor(LightenChannel(ColorRed(rgb), Percent),
                    LightenChannel(ColorGreen(rgb), Percent),
                    LightenChannel(ColorBlue(rgb), Percent));
}

TColor GrayscaleColor(TColor Color)
{
    if (Color == clNone || Color == clDefault)
        return Color;
    // The weights in thousandths keep the sum exact; a remainder of exactly 500 is a half.
    const int sum = 299 * ColorRed(Color) + 587 * ColorGreen(Color) + 114 * ColorBlue(Color);
    int grey = sum / 1000;
    const int remainder = sum % 1000;
    if (remainder > 500 || (remainder == 500 && grey % 2 != 0))
        ++grey;
    return (Color & 0xFF000000) | RGBColor(grey, grey, grey);
}

namespace Palette {
TColor AccentLight10()
{
    return LightenColor(Accent, 10);
}
TColor Grey50Border()
{
    return GrayscaleColor(LightenColor(Accent, 50));
}
TColor Grey50Text()
{
    return GrayscaleColor(LightenColor(Black, 50));
}
TColor Grey70Border()
{
    return GrayscaleColor(LightenColor(Accent, 70));
}
TColor Grey70Text()
{
    return GrayscaleColor(LightenColor(Black, 70));
}
} // namespace Palette
