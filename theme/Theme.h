#pragma once

#include "theme/Colors.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Whether a Windows build can be asked for a dark title bar (immersive dark mode, attribute 20):
// build 17763 and later.
bool WantsDarkTitleBar(int windowsBuild);

// The 2-pixel strip across the top of a window's client area.
class TAccentStrip : public QWidget
{
    Q_OBJECT

public:
    explicit TAccentStrip(QWidget *parent = nullptr);

    QColor brushColor() const { return m_brush; }
    void setBrushColor(const QColor &color);
    QColor penColor() const { return m_pen; }
    void setPenColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_brush;
    QColor m_pen;
};

// Gives a top-level window its flat frame: the accent strip at the top of the client area,
// accent blue while the window is active and the palette's disabled-text grey while it is not,
// hidden for a window without border; and on Windows a dark title bar where supported.
// Owned by the window (its QObject parent).
class TThemeHelper : public QObject
{
    Q_OBJECT

public:
    // Throws std::invalid_argument("TThemeHelper Owner must be a TForm") when AOwner is not a
    // top-level window; nothing is created then. In a window whose layout is a vertical box
    // layout the strip goes in front of everything else, so create the helper after the layout.
    explicit TThemeHelper(QWidget *AOwner);
    ~TThemeHelper() override;

    TAccentStrip *strip() const { return FShape; }
    bool isActive() const { return FIsActive; }
    TColor activeColor() const { return FActiveColor; }
    QColor inactiveColor() const;

    // Recolours the strip after FIsActive and shows it unless the window is frameless.
    void UpdateShape();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeStrip();
    void scheduleUpdate();

    QPointer<QWidget> FForm;
    TColor FActiveColor = Palette::Accent;
    bool FIsActive = true;
    QPointer<TAccentStrip> FShape;
    bool FUpdating = false;
    bool FInLayout = false;
    bool FUpdatePending = false;
};
