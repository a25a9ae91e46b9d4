/*
 * Draws push buttons from resolved attribute sets and lines them up in a tool bar. Each change to
 * a button's family, class, appearance, radius or shape stores the wish and resolves all five
 * state sets again, and painting then picks one set by the button's current state. The bar keeps
 * its own copy of the size, style and overrides, passes each change on to the buttons it holds,
 * and applies the stored values to buttons added later, so setup calls and additions can come in
 * either order.
 */
#include "theme/StyledButton.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

namespace {

// Walks the outline clockwise from the top left. A corner not listed in RoundedCorners gets radius
// 0, so its two lines meet in a right angle and its arc is skipped.
QPainterPath ShapePath(const QRectF &r, const TStyledButtonAttributes &a)
{
    QPainterPath path;
    switch (a.DrawType) {
    case btRect:
        path.addRect(r);
        return path;
    case btEllipse:
        path.addEllipse(r);
        return path;
    case btRounded:
    case btRoundRect:
        break;
    }
    const qreal limit = std::min(r.width(), r.height()) / 2;
    // No radius may exceed half the shorter side, or opposite arcs would overlap. In an outline of
    // 99 by 24 the limit is 12: btRounded takes 12, a Radius of 6 stays 6 and one of 20 becomes
    // 12.
    const qreal radius = a.DrawType == btRounded ? limit : std::clamp<qreal>(a.Radius, 0, limit);
    auto corner = [&](TRoundedCorner c) { return a.RoundedCorners.testFlag(c) ? radius : 0.0; };
    const qreal tl = corner(rcTopLeft), tr = corner(rcTopRight);
    const qreal bl = corner(rcBottomLeft), br = corner(rcBottomRight);

    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // Qt counts angles counterclockwise from three o'clock, so starting at 90 with a sweep of -90
    // runs clockwise from the top of the corner to its right side.
    if (tr > 0)
        path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

// Sets or clears all four flags, so a bold widget font turns regular when the style lacks fsBold.
// Family and size stay those of the widget.
QFont StyledFont(QFont font, TFontStyles style)
{
    font.setBold(style.testFlag(fsBold));
    font.setItalic(style.testFlag(fsItalic));
    font.setUnderline(style.testFlag(fsUnderline));
    font.setStrikeOut(style.testFlag(fsStrikeOut));
    return font;
}

} // namespace

TStyledButton::TStyledButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_family(StyledButtonFamilies::DefaultFamilyName())
{
    // Hot tracking needs enter and leave even without a button held.
    setAttribute(Qt::WA_Hover);
    // Fills the state sets before a size hint or a paint can read them.
    updateStyles();
}

TStyledButton::TStyledButton(const QString &text, QWidget *parent)
    : TStyledButton(parent)
{
    setText(text);
}

// Stores all three names before resolving once. The names are kept as given even if Resolve
// replaces them, so a class unknown to this family can still take effect after a later change of
// family.
void TStyledButton::setButtonStyle(const QString &family, const QString &styleClass,
                                   const QString &appearance)
{
    m_family = family;
    m_class = styleClass;
    m_appearance = appearance;
    updateStyles();
}

void TStyledButton::setStyleFamily(const QString &family)
{
    m_family = family;
    updateStyles();
}

void TStyledButton::setStyleClass(const QString &styleClass)
{
    m_class = styleClass;
    updateStyles();
}

void TStyledButton::setStyleAppearance(const QString &appearance)
{
    m_appearance = appearance;
    updateStyles();
}

// All five sets share the radius once it is overridden; until then this is what the family gives
// the Normal state.
int TStyledButton::styleRadius() const
{
    return m_styles.Normal.Radius;
}

// The override outlives later style changes. A negative radius is stored as 0, which still counts
// as an override and gives square corners.
void TStyledButton::setStyleRadius(int radius)
{
    m_radius = std::max(0, radius);
    updateStyles();
}

TStyledButtonDrawType TStyledButton::styleDrawType() const
{
    return m_styles.Normal.DrawType;
}

void TStyledButton::setStyleDrawType(TStyledButtonDrawType drawType)
{
    m_drawType = drawType;
    updateStyles();
}

void TStyledButton::setShowCaption(bool show)
{
    if (m_showCaption == show)
        return;
    m_showCaption = show;
    updateGeometry();
    update();
}

// Resolve replaces the sets completely, so the overrides must be written again after it, into
// every state, or the shape would change when the button is pressed or hovered.
void TStyledButton::updateStyles()
{
    m_styles = StyledButtonFamilies::Resolve(m_family, m_class, m_appearance);
    for (TButtonState state : {TButtonState::Normal, TButtonState::Pressed, TButtonState::Selected,
                               TButtonState::Hot, TButtonState::Disabled}) {
        TStyledButtonAttributes &set = m_styles.forState(state);
        if (m_radius)
            set.Radius = *m_radius;
        if (m_drawType)
            set.DrawType = *m_drawType;
    }
    update();
}

// The order of the tests is the priority: a disabled button looks disabled even when checked, and
// a checked one under the mouse shows Selected, not Hot.
TButtonState TStyledButton::drawState() const
{
    if (!isEnabled())
        return TButtonState::Disabled;
    if (isDown())
        return TButtonState::Pressed;
    if (isChecked())
        return TButtonState::Selected;
    if (underMouse())
        return TButtonState::Hot;
    return TButtonState::Normal;
}

// A caption 50 pixels wide gives 24 + 50 = 74, and a 16 pixel icon adds 16 + 4 for 94. The results
// never go below 40 by 25.
QSize TStyledButton::sizeHint() const
{
    const QFontMetrics fm(StyledFont(font(), m_styles.Normal.FontStyle));
    int width = 24;
    if (m_showCaption)
        width += fm.horizontalAdvance(text());
    if (!icon().isNull())
        width += iconSize().width() + (m_showCaption && !text().isEmpty() ? 4 : 0);
    const int height = std::max({fm.height() + 12, iconSize().height() + 8, 25});
    return {std::max(width, 40), height};
}

QRect TStyledButton::captionRect() const
{
    return rect().adjusted(4, 2, -4, -2);
}

// Measures in the font of every state, since a style may be bold in just one of them; a button
// sized by this does not shorten its caption when the state changes.
int TStyledButton::captionWidth(const QString &Text) const
{
    int widest = 0;
    for (const TStyledButtonAttributes *a : {&m_styles.Normal, &m_styles.Pressed,
                                             &m_styles.Selected, &m_styles.Hot, &m_styles.Disabled})
        widest = std::max(widest,
                          QFontMetrics(StyledFont(font(), a->FontStyle)).horizontalAdvance(Text));
    return widest;
}

// The margins come to 8 whatever the present width, so a caption of 50 pixels needs 50 + 8 + 8 =
// 66.
int TStyledButton::widthForCaption(const QString &Text) const
{
    // The caption's margins, and a little air so it does not touch a rounded border.
    return captionWidth(Text) + (width() - captionRect().width()) + 8;
}

QSize TStyledButton::minimumSizeHint() const
{
    return {16, 16};
}

// Entering or leaving can switch between Normal and Hot, which needs a repaint. The event still
// goes on to the base class.
bool TStyledButton::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::Enter:
    case QEvent::Leave:
        update();
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void TStyledButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
    QAbstractButton::changeEvent(event);
}

// Any other reason, such as a mouse click, clears the flag. It is set before the base handler,
// which asks for the repaint.
void TStyledButton::focusInEvent(QFocusEvent *event)
{
    // A focus frame only when the keyboard brought the focus here, as native buttons do.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason ||
                      event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void TStyledButton::paintEvent(QPaintEvent *)
{
    const TStyledButtonAttributes &a = currentAttributes();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const bool border = a.BorderDrawStyle == brdSolid;
    // A solid border is at least one pixel wide here, even for a BorderWidth of 0. At width 1 a
    // button of 100 by 25 gets an outline of 99 by 24, inset by half a pixel; without a border the
    // fill reaches the widget's edges.
    const qreal penWidth = border ? std::max(1, a.BorderWidth) : 0;
    // Keep a pen centred on the outline inside the widget.
    const QRectF outline =
        QRectF(rect()).adjusted(penWidth / 2, penWidth / 2, -penWidth / 2, -penWidth / 2);
    const QPainterPath path = ShapePath(outline, a);
    if (a.ButtonDrawStyle == btnSolid)
        painter.fillPath(path, ToQColor(a.ButtonColor));
    if (border) {
        painter.setPen(QPen(ToQColor(a.BorderColor), penWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }

    const QRect content = captionRect();
    const QString caption = m_showCaption ? text() : QString();
    const QFont font = StyledFont(this->font(), a.FontStyle);
    const QFontMetrics fm(font);
    const QString shown = fm.elidedText(caption, Qt::ElideRight, content.width());
    // Measured after shortening, so the text that is really shown gets centred.
    int textWidth = shown.isEmpty() ? 0 : fm.horizontalAdvance(shown);

    // In a button 100 wide the content starts at 4 and is 92 wide, so a text of 50 starts at 4 +
    // 21 = 25. With a 16 pixel icon the group is 70 wide: the icon starts at 15 and the text at
    // 35.
    int x = content.left() + (content.width() - textWidth) / 2;
    if (!icon().isNull()) {
        const QSize is = iconSize();
        const int gap = shown.isEmpty() ? 0 : 4;
        const int total = is.width() + gap + textWidth;
        const int left = content.left() + std::max(0, (content.width() - total) / 2);
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        icon().paint(&painter,
                     QRect(QPoint(left, content.top() + (content.height() - is.height()) / 2), is),
                     Qt::AlignCenter, mode);
        x = left + is.width() + gap;
    }
    if (!shown.isEmpty()) {
        painter.setFont(font);
        painter.setPen(ToQColor(a.FontColor));
        // The text is already centred through x, hence the left alignment. The extra pixel gives
        // the last glyph some room.
        painter.drawText(QRect(x, content.top(), textWidth + 1, content.height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    }

    if (hasFocus() && m_keyboardFocus) {
        QPen pen(ToQColor(a.FontColor), 1, Qt::DotLine);
        // Without antialiasing the dots fall on whole pixels instead of blurring.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A one pixel pen draws one pixel beyond the rectangle's width and height, so -4 on the
        // right and bottom leaves the same 3 pixel margin as on the left and top.
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}

TStyledToolBar::TStyledToolBar(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_group(new QButtonGroup(this))
    , m_family(StyledButtonFamilies::DefaultFamilyName())
{
    m_group->setExclusive(true);
    m_layout->setContentsMargins(m_indent, 0, 0, 0);
    m_layout->setSpacing(0);
    // The stretch stays the last item and takes up spare width, which keeps the buttons packed at
    // the left.
    m_layout->addStretch(1);
}

TStyledButton *TStyledToolBar::addButton(const QString &caption, const QString &objectName)
{
    auto *button = new TStyledButton(caption, this);
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    button->setCheckable(true);
    applyTo(button);
    // Index count - 1 is just before the stretch: with two buttons there are three items, and the
    // new one goes in at 2.
    m_layout->insertWidget(m_layout->count() - 1, button, 0, Qt::AlignTop);
    m_group->addButton(button);
    m_buttons << button;
    return button;
}

// Leaving the exclusive group lets the button be checked and unchecked on its own, while it stays
// in m_buttons and follows the bar's style and size.
TStyledButton *TStyledToolBar::addToggle(const QString &caption, const QString &objectName)
{
    TStyledButton *button = addButton(caption, objectName);
    m_group->removeButton(button);
    return button;
}

TStyledButton *TStyledToolBar::addNarrowButton(const QString &caption, int width,
                                               const QString &objectName)
{
    auto *button = new TStyledButton(caption, this);
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    // Must come before applyTo, which looks the width up here and would otherwise use the common
    // one.
    m_narrow.insert(button, width);
    applyTo(button);
    m_layout->insertWidget(m_layout->count() - 1, button, 0, Qt::AlignTop);
    m_buttons << button;
    return button;
}

// The radius and shape are passed on only if the bar has been given them; otherwise the family's
// values stand.
void TStyledToolBar::applyTo(TStyledButton *button) const
{
    button->setFixedSize(m_narrow.value(button, m_buttonWidth), m_buttonHeight);
    button->setShowCaption(m_showCaptions);
    button->setButtonStyle(m_family, m_class, m_appearance);
    if (m_radius)
        button->setStyleRadius(*m_radius);
    if (m_drawType)
        button->setStyleDrawType(*m_drawType);
}

// Narrow buttons keep their own width and take just the new height. Widths set by
// fitButtonsToCaptions are overwritten.
void TStyledToolBar::setButtonSize(int width, int height)
{
    m_buttonWidth = width;
    m_buttonHeight = height;
    for (TStyledButton *button : std::as_const(m_buttons))
        button->setFixedSize(m_narrow.value(button, width), height);
    updateGeometry();
}

void TStyledToolBar::setIndent(int indent)
{
    m_indent = indent;
    m_layout->setContentsMargins(indent, 0, 0, 0);
    updateGeometry();
}

void TStyledToolBar::setShowCaptions(bool show)
{
    m_showCaptions = show;
    for (TStyledButton *button : std::as_const(m_buttons))
        button->setShowCaption(show);
}

void TStyledToolBar::setButtonStyle(const QString &family, const QString &styleClass,
                                    const QString &appearance)
{
    m_family = family;
    m_class = styleClass;
    m_appearance = appearance;
    for (TStyledButton *button : std::as_const(m_buttons))
        button->setButtonStyle(family, styleClass, appearance);
}

void TStyledToolBar::setStyleRadius(int radius)
{
    m_radius = radius;
    for (TStyledButton *button : std::as_const(m_buttons))
        button->setStyleRadius(radius);
}

void TStyledToolBar::setStyleDrawType(TStyledButtonDrawType drawType)
{
    m_drawType = drawType;
    for (TStyledButton *button : std::as_const(m_buttons))
        button->setStyleDrawType(drawType);
}

// Widens but never goes below the configured width: at 60, a caption of 50 pixels gives 66 and one
// of 30 stays at 60. Call it again after changing captions, font or style, as nothing here repeats
// the measurement.
void TStyledToolBar::fitButtonsToCaptions()
{
    for (TStyledButton *button : std::as_const(m_buttons))
        button->setFixedSize(std::max(m_narrow.value(button, m_buttonWidth),
                                      button->widthForCaption(button->text())),
                             m_buttonHeight);
    updateGeometry();
}

// Adds up actual widths, so widened buttons count in full, and layout spacing is 0. Testing
// isHidden rather than isVisible counts buttons whose window is not on screen yet.
QSize TStyledToolBar::sizeHint() const
{
    int width = m_indent;
    for (const TStyledButton *button : m_buttons)
        if (!button->isHidden())
            width += button->width();
    return {width, m_buttonHeight};
}
