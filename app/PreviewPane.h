#pragma once

#include "app/PreviewJob.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QTimer;

// Both sides of the preview in one place: side by side, each half showing the same part of the
// picture, or one picture with the source left of a split line and the output right of it. Fits
// the pictures into its room, or shows them at 100 %, where dragging moves them.
class TPreviewView : public QWidget
{
    Q_OBJECT

public:
    enum class Mode { SideBySide, Split };
    explicit TPreviewView(QWidget *parent = nullptr);

    void setImages(const QImage &Before, const QImage &After);
    void setMode(Mode Value);
    Mode mode() const { return m_mode; }
    // Where the split line stands, in thousandths of the picture's width.
    void setSplit(int Permille);
    void setActualSize(bool On);
    bool actualSize() const { return m_actual; }
    // The scale the pictures are drawn at: 1 at 100 %.
    double scale() const;
    QImage before() const { return m_before; }
    QImage after() const { return m_after; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QRect pictureRect(const QRect &Room) const;

    QImage m_before, m_after;
    Mode m_mode = Mode::SideBySide;
    int m_split = 500;
    bool m_actual = false;
    QPointF m_offset; // of the picture's middle from the room's, at 100 %
    QPoint m_dragFrom;
};

// The preview pane beside the cards: the selected row before and after the current options,
// made again a moment after the options or the selection change (see PreviewJob). Only while it
// is shown does it convert anything.
class TPreviewPane : public QWidget
{
    Q_OBJECT

public:
    explicit TPreviewPane(QWidget *parent = nullptr);

    // The file to preview; nullopt clears the pane.
    void setSource(const std::optional<TFileInfo> &Source);
    void setSettings(const ConversionSettings &Settings);
    PreviewJob *job() const { return m_job; }
    // The last answer shown.
    const PreviewOutcome &outcome() const { return m_outcome; }
    // Whether an answer to the latest source and options is still to come.
    bool isPending() const;

    // After the last change, so typing a quality of 85 makes one preview, not two.
    static constexpr int DebounceMs = 300;

    QComboBox *CmbPreviewMode = nullptr;
    QCheckBox *ChkActualSize = nullptr;
    QSlider *SldSplit = nullptr;
    TPreviewView *ViewPreview = nullptr;
    QLabel *LblBefore = nullptr;
    QLabel *LblAfter = nullptr;
    QLabel *LblPreviewInfo = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void schedule();
    void makePreview();
    void showOutcome(const PreviewOutcome &Outcome);
    void showMessage(const QString &Text);

    PreviewJob *m_job = nullptr;
    QTimer *m_debounce = nullptr;
    std::optional<TFileInfo> m_source;
    ConversionSettings m_settings;
    PreviewOutcome m_outcome;
    int m_waitingFor = 0; // the request whose answer is to be shown; 0: none
};
