#pragma once

// A number field with arrows whose bounds hold for the arrows, for typed numbers and when the program sets a
// value. A field whose dialog checks the number itself can leave typed numbers as they stand, so that a number
// typed out of bounds reaches the dialog's check as typed, submitted with Enter or with a click elsewhere.

#include <QSpinBox>

class SpinEdit : public QSpinBox
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget* parent = nullptr);

    void setBounds(int lower, int upper);
    int lowerBound() const { return m_lower; }
    int upperBound() const { return m_upper; }

    // Typed numbers stand as typed, also when the user leaves the field (false: brought within the bounds
    // on Enter and when the field loses the focus).
    void setKeepsTypedNumbers(bool keep) { m_keepsTypedNumbers = keep; }
    bool keepsTypedNumbers() const { return m_keepsTypedNumbers; }

    // The number the field holds: as typed, brought within the bounds unless the field keeps typed numbers;
    // the lower bound when the field holds no number.
    int number() const;
    // Shows the value, brought within the bounds.
    void setNumber(int value);

protected:
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int typedNumber() const;
    int bounded(int value) const;

    int m_lower = 0;
    int m_upper = 99;
    bool m_keepsTypedNumbers = false;
};
