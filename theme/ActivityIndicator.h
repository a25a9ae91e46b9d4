#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// A small spinner: a ring of segments whose brightest segment goes round while animating.
// Draws nothing while stopped, so a shown but idle indicator leaves what is under it visible.
class TActivityIndicator : public QWidget
{
    Q_OBJECT

public:
    static constexpr int SegmentCount = 12;

    explicit TActivityIndicator(QWidget *parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

    // The segment drawn brightest, 0..SegmentCount-1; moves on with every step of the animation.
    int frame() const { return m_frame; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // Milliseconds between steps.
    int frameDelay() const;
    void setFrameDelay(int milliseconds);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void step();

    QTimer *m_timer;
    int m_frame = 0;
    QColor m_color;
};
