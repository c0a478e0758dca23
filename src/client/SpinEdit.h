#pragma once

// A number field with arrows whose bounds hold for the arrows and when the user leaves the field or the
// program sets a value, but not while the user types: a number typed out of bounds and submitted with
// Enter reaches the dialog as typed, so the dialog's own check reports it.

#include <QSpinBox>

class SpinEdit : public QSpinBox
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget* parent = nullptr);

    void setBounds(int lower, int upper);
    int lowerBound() const { return m_lower; }
    int upperBound() const { return m_upper; }

    // The number as it stands in the field; the lower bound when the field holds no number.
    int number() const;
    // Shows the value, brought within the bounds.
    void setNumber(int value);

protected:
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int bounded(int value) const;

    int m_lower = 0;
    int m_upper = 99;
};
