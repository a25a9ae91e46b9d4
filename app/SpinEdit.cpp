/*
 * Keeps an integer field whose number lives in the line edit's text alone. value() parses that
 * text on each call, and setValue() writes it back through CheckValue(). Typed numbers may
 * therefore lie outside the bounds until a step or a focus loss clamps them, and handlers of
 * changed() can see such interim values.
 */
#include "app/SpinEdit.h"

#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

TSpinEdit::TSpinEdit(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    lineEdit()->setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::changed);
}

void TSpinEdit::setMinimum(int Value)
{
    FMinValue = Value;
}

void TSpinEdit::setMaximum(int Value)
{
    FMaxValue = Value;
}

// The text shown is not clamped again here; that waits for the next setValue(), step or focus
// loss.
void TSpinEdit::setRange(int Minimum, int Maximum)
{
    FMinValue = Minimum;
    FMaxValue = Maximum;
}

int TSpinEdit::value() const
{
    bool ok = false;
    const int number = lineEdit()->text().toInt(&ok);
    return ok ? number : FMinValue;
}

int TSpinEdit::CheckValue(int Value) const
{
    if (FMinValue == FMaxValue)
        return Value;
    // The setters accept bounds in either order, but std::clamp needs the lower one first.
    return std::clamp(Value, std::min(FMinValue, FMaxValue), std::max(FMinValue, FMaxValue));
}

void TSpinEdit::setValue(int Value)
{
    const QString text = QString::number(CheckValue(Value));
    if (text != lineEdit()->text())
        lineEdit()->setText(text);
}

void TSpinEdit::stepBy(int steps)
{
    // Summed in 64 bits because an unbounded field at 2147483647 would overflow int on a step up.
    const qint64 next = qint64(value()) + qint64(steps);
    setValue(int(std::clamp<qint64>(next, std::numeric_limits<int>::min(),
                                    std::numeric_limits<int>::max())));
    selectAll();
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    if (FMinValue == FMaxValue)
        return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    const int current = value();
    if (current < std::max(FMinValue, FMaxValue))
        enabled |= StepUpEnabled;
    if (current > std::min(FMinValue, FMaxValue))
        enabled |= StepDownEnabled;
    return enabled;
}

// Digits with an optional leading minus; an empty or half-typed field is kept as it is, so the
// user can clear the field and type a new number.
QValidator::State TSpinEdit::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos);
    static const QRegularExpression typing(QStringLiteral("^-?[0-9]*$"));
    return typing.match(input).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
}

void TSpinEdit::fixup(QString &input) const
{
    Q_UNUSED(input);
}

void TSpinEdit::focusOutEvent(QFocusEvent *event)
{
    QAbstractSpinBox::focusOutEvent(event);
    // With bounds 1..100, "250" becomes "100" and an empty field "1"; an unbounded field keeps its
    // text.
    if (FMinValue != FMaxValue)
        setValue(value());
}
