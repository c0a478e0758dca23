/*
 * Keeps the QSpinBox's own range at nine digits either way and enforces the field's bounds itself.
 * Arrows, setNumber, and Enter or focus loss (unless typed numbers are kept) all clamp into the
 * bounds, while the typed text is read back through cleanText.
 */
#include "client/SpinEdit.h"

#include <QKeyEvent>

#include <algorithm>

namespace {
// What the field accepts while typing: nine digits, the widest bound a field of this client has.
constexpr int typedLimit = 999999999;
} // namespace

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent)
{
    QSpinBox::setRange(-typedLimit, typedLimit);
}

void SpinEdit::setBounds(int lower, int upper)
{
    m_lower = lower;
    // An upper bound below the lower collapses to it: setBounds(10, 5) gives 10 to 10. The shown
    // value is then clamped again.
    m_upper = std::max(lower, upper);
    setNumber(number());
}

int SpinEdit::typedNumber() const
{
    bool ok = false;
    const int typed = cleanText().toInt(&ok);
    // Text that is no number, such as an empty field or a lone minus sign, counts as the lower
    // bound.
    return ok ? typed : m_lower;
}

int SpinEdit::number() const
{
    return m_keepsTypedNumbers ? typedNumber() : bounded(typedNumber());
}

void SpinEdit::setNumber(int value)
{
    setValue(bounded(value));
}

void SpinEdit::stepBy(int steps)
{
    // The sum is taken in 64 bits, so a large step cannot overflow int. With bounds 0 to 99 and a
    // step of 10, 95 steps up to 99.
    const qint64 next = qint64(bounded(typedNumber())) + qint64(steps) * singleStep();
    setValue(bounded(int(std::clamp<qint64>(next, m_lower, m_upper))));
    selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    const int current = bounded(typedNumber());
    StepEnabled enabled = StepNone;
    if (current > m_lower)
        enabled |= StepDownEnabled;
    if (current < m_upper)
        enabled |= StepUpEnabled;
    return enabled;
}

void SpinEdit::keyPressEvent(QKeyEvent* event)
{
    // Enter submits the number the field holds; the field shows that number first.
    if (!m_keepsTypedNumbers && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
        setNumber(typedNumber());
    QSpinBox::keyPressEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event)
{
    QSpinBox::focusOutEvent(event);
    if (!m_keepsTypedNumbers)
        setNumber(typedNumber());
}

int SpinEdit::bounded(int value) const
{
    return std::clamp(value, m_lower, m_upper);
}
