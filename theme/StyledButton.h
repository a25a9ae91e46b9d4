#pragma once

#include "theme/ButtonStyles.h"

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QHBoxLayout;

inline QColor ToQColor(TColor Color)
{
    const TColor rgb = ColorToRGB(Color);
    return QColor(ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
}

// A push button drawn by a style family (family, class, appearance; see ButtonStyles.h) in one
// of five states: Disabled, Pressed (held down), Selected (checked), Hot (under the mouse),
// Normal, in that order of precedence. Defaults: family "Vantorel", class "Primary",
// appearance "Normal".
class TStyledButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QString styleFamily READ styleFamily WRITE setStyleFamily)
    Q_PROPERTY(QString styleClass READ styleClass WRITE setStyleClass)
    Q_PROPERTY(QString styleAppearance READ styleAppearance WRITE setStyleAppearance)
    Q_PROPERTY(int styleRadius READ styleRadius WRITE setStyleRadius)

public:
    explicit TStyledButton(QWidget *parent = nullptr);
    TStyledButton(const QString &text, QWidget *parent = nullptr);

    // Family, class and appearance by name. Unknown names fall back to the default family and
    // to the family's default class and appearance; the getters return what was asked for.
    void setButtonStyle(const QString &family, const QString &styleClass,
                        const QString &appearance);
    QString styleFamily() const { return m_family; }
    void setStyleFamily(const QString &family);
    QString styleClass() const { return m_class; }
    void setStyleClass(const QString &styleClass);
    QString styleAppearance() const { return m_appearance; }
    void setStyleAppearance(const QString &appearance);

    // The button's own shape, applied over every state's attributes the family gives.
    int styleRadius() const;
    void setStyleRadius(int radius);
    TStyledButtonDrawType styleDrawType() const;
    void setStyleDrawType(TStyledButtonDrawType drawType);

    // Whether the caption is drawn (a toolbar can hide its captions).
    bool showCaption() const { return m_showCaption; }
    void setShowCaption(bool show);

    TButtonState drawState() const;
    const TButtonStateStyles &stateStyles() const { return m_styles; }
    const TStyledButtonAttributes &currentAttributes() const
    {
        return m_styles.forState(drawState());
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where the caption is drawn, and the width Text takes there in the widest of the state
    // fonts: a caption wider than its rectangle is cut short with "...".
    QRect captionRect() const;
    int captionWidth(const QString &Text) const;
    // The button width at which Text shows whole.
    int widthForCaption(const QString &Text) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void updateStyles();

    QString m_family;
    QString m_class;
    QString m_appearance;
    std::optional<int> m_radius;
    std::optional<TStyledButtonDrawType> m_drawType;
    bool m_showCaption = true;
    bool m_keyboardFocus = false;
    TButtonStateStyles m_styles;
};

// A row of checkable styled buttons of one size, starting `indent` pixels from the left, that
// behave like tabs: checking one unchecks the others, and a checked one stays checked when
// clicked again. Hidden buttons take no room. Defaults: 70 x 30 buttons, indent 10, captions
// shown, family "Vantorel".
class TStyledToolBar : public QWidget
{
    Q_OBJECT

public:
    explicit TStyledToolBar(QWidget *parent = nullptr);

    // Adds a checkable button at the end; the toolbar is its parent.
    TStyledButton *addButton(const QString &caption, const QString &objectName = {});
    // Adds a button at the end that is checked and unchecked on its own, outside the exclusive
    // choice of the others (a pane shown or hidden).
    TStyledButton *addToggle(const QString &caption, const QString &objectName = {});
    // Adds a push button of its own width at the end, for a one-sign caption ("+") whose word
    // would not leave the other captions their room in every language.
    TStyledButton *addNarrowButton(const QString &caption, int width,
                                   const QString &objectName = {});
    QList<TStyledButton *> buttons() const { return m_buttons; }

    int buttonWidth() const { return m_buttonWidth; }
    int buttonHeight() const { return m_buttonHeight; }
    void setButtonSize(int width, int height);
    int indent() const { return m_indent; }
    void setIndent(int indent);
    bool showCaptions() const { return m_showCaptions; }
    void setShowCaptions(bool show);

    // Passed to every button, present and future.
    void setButtonStyle(const QString &family, const QString &styleClass,
                        const QString &appearance);
    QString styleFamily() const { return m_family; }
    QString styleClass() const { return m_class; }
    QString styleAppearance() const { return m_appearance; }
    void setStyleRadius(int radius);
    void setStyleDrawType(TStyledButtonDrawType drawType);

    QSize sizeHint() const override;

    // Widens each button whose caption would not show whole at the toolbar's button width;
    // called once the captions are final (after translation).
    void fitButtonsToCaptions();

private:
    void applyTo(TStyledButton *button) const;

    QHBoxLayout *m_layout;
    QButtonGroup *m_group;
    QList<TStyledButton *> m_buttons;
    QHash<const TStyledButton *, int> m_narrow; // width of each narrow button
    int m_buttonWidth = 70;
    int m_buttonHeight = 30;
    int m_indent = 10;
    bool m_showCaptions = true;
    QString m_family;
    QString m_class;
    QString m_appearance;
    std::optional<int> m_radius;
    std::optional<TStyledButtonDrawType> m_drawType;
};
