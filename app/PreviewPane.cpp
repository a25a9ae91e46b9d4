/*
 * Shows one file before and after conversion and decides when that preview is made anew. A changed
 * source, a changed option or the pane being shown restarts a single-shot timer; when it fires,
 * makePreview() passes the stored source and settings to PreviewJob and keeps the request's
 * number. Only the answer carrying that number reaches showOutcome(), which hands the images to
 * the view and writes the figures below. The view's pictureRect() gives painting and dragging the
 * same geometry.
 */
#include "app/PreviewPane.h"

#include "app/MainWindow.h"
#include "list/SizeText.h"
#include "translate/Translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

TPreviewView::TPreviewView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ViewPreview"));
    setMinimumSize(160, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TPreviewView::setImages(const QImage &Before, const QImage &After)
{
    m_before = Before;
    m_after = After;
    m_offset = {};
    update();
}

void TPreviewView::setMode(Mode Value)
{
    m_mode = Value;
    update();
}

void TPreviewView::setSplit(int Permille)
{
    m_split = std::clamp(Permille, 0, 1000);
    update();
}

void TPreviewView::setActualSize(bool On)
{
    m_actual = On;
    m_offset = {};
    setCursor(On ? Qt::OpenHandCursor : Qt::ArrowCursor);
    update();
}

// Both sides are drawn at the output's size: the source was brought to it already.
double TPreviewView::scale() const
{
    const QImage &picture = m_after.isNull() ? m_before : m_after;
    if (m_actual || picture.isNull())
        return 1.0;
    // Side by side, each picture has half the width: in an 800×600 view a 1024×1024 picture gets
    // 400/1024, about 0.39, while split it gets 600/1024, about 0.59.
    const int halves = m_mode == Mode::SideBySide ? 2 : 1;
    const double room =
        std::min(double(width()) / halves / picture.width(), double(height()) / picture.height());
    // Fitting never enlarges: a small picture stays at 100 %.
    return std::min(1.0, room);
}

QRect TPreviewView::pictureRect(const QRect &Room) const
{
    const QImage &picture = m_after.isNull() ? m_before : m_after;
    const QSizeF size = QSizeF(picture.size()) * scale();
    // Both halves are given the same pan distance, so they keep showing the same part of the
    // picture.
    const QPointF middle = QRectF(Room).center() + (m_actual ? m_offset : QPointF());
    return QRectF(middle - QPointF(size.width() / 2, size.height() / 2), size).toRect();
}

void TPreviewView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !m_actual);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (m_before.isNull() && m_after.isNull())
        return;
    if (m_mode == Mode::SideBySide) {
        const QRect left(0, 0, width() / 2, height());
        const QRect right(width() / 2, 0, width() - width() / 2, height());
        for (const auto &[room, image] : {std::pair{left, m_before}, std::pair{right, m_after}}) {
            painter.save();
            // Leaves a column free at each side, so no picture runs under the dividing line at the
            // right half's first column.
            painter.setClipRect(room.adjusted(1, 0, -1, 0));
            if (!image.isNull())
                painter.drawImage(pictureRect(room), image);
            painter.restore();
        }
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(left.right() + 1, 0, left.right() + 1, height());
        return;
    }
    const QRect target = pictureRect(rect());
    // Multiplies before dividing, as m_split / 1000 alone would be 0 below 1000. A picture at x
    // 100, 600 wide, split at 500, puts the line at 400: the source is clipped to end at column
    // 399 and the output starts at 400.
    const int line = target.left() + target.width() * m_split / 1000;
    painter.save();
    painter.setClipRect(QRect(QPoint(0, 0), QPoint(line - 1, height())));
    if (!m_before.isNull())
        painter.drawImage(target, m_before);
    painter.restore();
    painter.save();
    painter.setClipRect(QRect(QPoint(line, 0), QPoint(width(), height())));
    if (!m_after.isNull())
        painter.drawImage(target, m_after);
    painter.restore();
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(line, 0, line, height());
}

void TPreviewView::mousePressEvent(QMouseEvent *event)
{
    m_dragFrom = event->position().toPoint();
}

void TPreviewView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    if (m_actual) {
        // Adds only the distance since the last event; without moving m_dragFrom along, earlier
        // steps would be added again.
        m_offset += at - m_dragFrom;
        m_dragFrom = at;
        update();
    } else if (m_mode == Mode::Split) {
        const QRect target = pictureRect(rect());
        // Reverses the line's formula in paintEvent(): x 250 over a picture at 100, 600 wide,
        // gives 250. Beyond the edges setSplit() clamps, and the width check avoids dividing by
        // zero when there is no picture.
        if (target.width() > 0)
            setSplit((at.x() - target.left()) * 1000 / target.width());
    }
}

TPreviewPane::TPreviewPane(QWidget *parent)
    : QWidget(parent)
    , m_job(new PreviewJob(this))
    , m_debounce(new QTimer(this))
{
    setObjectName(QStringLiteral("PnlPreview"));
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(DebounceMs);
    connect(m_debounce, &QTimer::timeout, this, [this] { makePreview(); });
    // Drops answers to superseded requests, and those arriving after hiding or clearing has set
    // m_waitingFor to 0.
    connect(m_job, &PreviewJob::ready, this, [this](const PreviewOutcome &outcome) {
        if (outcome.request == m_waitingFor)
            showOutcome(outcome);
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto *controls = new QHBoxLayout;
    CmbPreviewMode = new QComboBox(this);
    CmbPreviewMode->setObjectName(QStringLiteral("CmbPreviewMode"));
    // The order counts: the handler below takes index 1 as the split view.
    CmbPreviewMode->addItems({QStringLiteral("나란히 보기"), QStringLiteral("분할 보기")});
    ChkActualSize = new QCheckBox(QStringLiteral("100 %"), this);
    ChkActualSize->setObjectName(QStringLiteral("ChkActualSize"));
    ChkActualSize->setToolTip(QStringLiteral("실제 크기로 보기, 끌어서 이동"));
    SldSplit = new QSlider(Qt::Horizontal, this);
    SldSplit->setObjectName(QStringLiteral("SldSplit"));
    SldSplit->setRange(0, 1000);
    // Must match the view's initial m_split: the slider is connected only later, so this value
    // doesn't reach the view.
    SldSplit->setValue(500);
    SldSplit->setVisible(false);
    controls->addWidget(CmbPreviewMode);
    controls->addWidget(ChkActualSize);
    controls->addWidget(SldSplit, 1);
    controls->addStretch(0);
    column->addLayout(controls);

    auto *captions = new QHBoxLayout;
    LblBefore = new QLabel(QStringLiteral("변환 전"), this);
    LblBefore->setObjectName(QStringLiteral("LblBefore"));
    LblAfter = new QLabel(QStringLiteral("변환 후"), this);
    LblAfter->setObjectName(QStringLiteral("LblAfter"));
    // Over the right half side by side; at the right end over a split picture.
    LblAfter->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    captions->addWidget(LblBefore, 1);
    captions->addWidget(LblAfter, 1);
    column->addLayout(captions);

    ViewPreview = new TPreviewView(this);
    column->addWidget(ViewPreview, 1);

    LblPreviewInfo = new QLabel(this);
    LblPreviewInfo->setObjectName(QStringLiteral("LblPreviewInfo"));
    LblPreviewInfo->setWordWrap(true);
    column->addWidget(LblPreviewInfo);

    connect(CmbPreviewMode, &QComboBox::currentIndexChanged, this, [this](int index) {
        const bool split = index == 1;
        ViewPreview->setMode(split ? TPreviewView::Mode::Split : TPreviewView::Mode::SideBySide);
        SldSplit->setVisible(split);
        LblAfter->setAlignment((split ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    });
    connect(ChkActualSize, &QCheckBox::toggled, ViewPreview, &TPreviewView::setActualSize);
    connect(SldSplit, &QSlider::valueChanged, ViewPreview, &TPreviewView::setSplit);
    showMessage(QStringLiteral("미리 볼 파일을 목록에서 선택하세요"));
}

void TPreviewPane::setSource(const std::optional<TFileInfo> &Source)
{
    // Files are compared by name alone, and two empty sources count as the same. The new value is
    // stored either way, so the next request uses its other fields.
    const bool same = Source.has_value() == m_source.has_value() &&
                      (!Source || Source->FileName == m_source->FileName);
    m_source = Source;
    if (!same)
        schedule();
}

void TPreviewPane::setSettings(const ConversionSettings &Settings)
{
    // Only a change in these fields makes a new preview; others are stored and wait for the next
    // request. An option that should refresh the preview must be listed here.
    const auto key = [](const ConversionSettings &s) {
        return std::tuple(s.SaveFormat, s.Quality, s.ResizeMode, s.ResizeValue, s.Engine,
                          s.Metadata, s.Strict, s.MaxBytes);
    };
    const bool same = key(Settings) == key(m_settings);
    m_settings = Settings;
    if (!same)
        schedule();
}

bool TPreviewPane::isPending() const
{
    // Covers both waits: the timer before a request, then the request until its answer is stored.
    // Waiting for 7 with outcome 6 is pending; once showOutcome() stores 7, it isn't, even if the
    // conversion failed.
    return m_debounce->isActive() || (m_waitingFor != 0 && m_outcome.request != m_waitingFor);
}

// A minimised window hides and shows its pane too: only the user's toggle counts.
void TPreviewPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches up with changes made while hidden, which were stored but not scheduled.
    if (!event->spontaneous())
        schedule();
}

void TPreviewPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    m_debounce->stop();
    m_job->cancel();
    m_waitingFor = 0;
}

void TPreviewPane::schedule()
{
    // Starting a running timer restarts it: changes at 0 and 200 ms give one preview at about 500
    // ms.
    if (isVisible())
        m_debounce->start();
}

void TPreviewPane::makePreview()
{
    if (!m_source) {
        m_job->cancel();
        m_waitingFor = 0;
        ViewPreview->setImages({}, {});
        showMessage(Translate(QStringLiteral("미리 볼 파일을 목록에서 선택하세요")));
        return;
    }
    showMessage(Translate(QStringLiteral("미리보기를 만드는 중…")));
    // The ready handler compares with this number, so the answer must come after request() has
    // returned. Until then the view keeps the previous images.
    m_waitingFor = m_job->request(*m_source, m_settings);
}

void TPreviewPane::showOutcome(const PreviewOutcome &Outcome)
{
    m_outcome = Outcome;
    // After a failure the source stays visible, and the view takes its size from that image
    // instead.
    ViewPreview->setImages(Outcome.before, Outcome.ok ? Outcome.after : QImage());
    if (!Outcome.ok) {
        showMessage(Outcome.reason);
        return;
    }
    const QLocale locale(CurrentLanguage());
    const QString size = SizeText(Outcome.outputBytes, locale);
    const QString pixels =
        QStringLiteral("%1×%2").arg(Outcome.pixels.width()).arg(Outcome.pixels.height());
    // The nested FormatCaption() calls fill the size first and the pixels second, so a translation
    // must keep that order.
    const QString format = Translate(Outcome.estimated ? QStringLiteral("예상 크기 약 %s · %s")
                                                       : QStringLiteral("예상 크기 %s · %s"));
    LblPreviewInfo->setText(m_settings.SaveFormat + QStringLiteral(" · ") +
                            FormatCaption(FormatCaption(format, size), pixels));
}

void TPreviewPane::showMessage(const QString &Text)
{
    LblPreviewInfo->setText(Text);
}
