#pragma once

#include <QAbstractSpinBox>

// An integer field with up/down arrows that, unlike QSpinBox, keeps whatever integer text the
// user is typing and reports every change of it:
// - value() is the integer in the text, or the minimum when the text holds none (not clamped);
// - setValue() clamps into minimum..maximum when the two differ (0/0, the default, is unbounded)
//   and rewrites the text only when the new text differs from the one shown;
// - losing the keyboard focus applies the same clamp;
// - changed() is emitted for every change of the text, typed or set from code.
class TSpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY changed USER true)
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)

public:
    explicit TSpinEdit(QWidget *parent = nullptr);

    int minimum() const { return FMinValue; }
    int maximum() const { return FMaxValue; }
    void setMinimum(int Value);
    void setMaximum(int Value);
    void setRange(int Minimum, int Maximum);

    int value() const;
    void setValue(int Value);
    // Value clamped into the bounds when they differ, unchanged when they are equal.
    int CheckValue(int Value) const;

    void stepBy(int steps) override;

signals:
    void changed();

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int FMinValue = 0;
    int FMaxValue = 0;
};
