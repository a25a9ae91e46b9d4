#pragma once

#include "convert/output/ConversionSettings.h"

#include <QString>

// The options that shape a picture, in one line a failed comparison shows whole: "mode value
// box enlarge background flatten rotate mirror dpi skip". The value of a mode that reads none and
// the box of a mode without one are left out, as no run reads them.
inline QString ShapeText(const ConversionSettings &Settings)
{
    const int mode = Settings.ResizeMode;
    const bool takesBox = mode == ResizeModes::Box || mode == ResizeModes::Fill;
    const bool takesValue = mode != ResizeModes::Original && !takesBox;
    const char *mirror[] = {"none", "horizontal", "vertical"};
    return QStringLiteral("mode=%1 value=%2 box=%3 no_enlarge=%4 background=%5 flatten=%6 "
                          "rotate=%7 mirror=%8 dpi=%9 skip_larger=%10")
        .arg(mode)
        .arg(takesValue ? QString::number(Settings.ResizeValue) : QStringLiteral("-"))
        .arg(
            takesBox
                ? QStringLiteral("%1x%2").arg(Settings.ResizeBoxWidth).arg(Settings.ResizeBoxHeight)
                : QStringLiteral("-"))
        .arg(int(Settings.NoEnlarge))
        .arg(Settings.Background)
        .arg(int(Settings.Flatten))
        .arg(Settings.Rotate)
        .arg(QString::fromLatin1(mirror[int(Settings.Mirror)]))
        .arg(Settings.Dpi)
        .arg(int(Settings.SkipLarger));
}
