/*
 * Builds and shows the client's modal Qt message boxes and turns their buttons into ModalResult
 * numbers. Every show goes through showBox, which first records the request in g_lastBox. It then
 * either returns a preset test answer, or builds the box with makeMessageBox, runs it and
 * translates the clicked button through kButtons. The preset answer and the last record are
 * file-wide state shared by the test hooks and showBox.
 */
#include "client/MessageBox.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <memory>
#include <optional>

namespace {

// Holds at most one preset answer, and showBox consumes it, so each call of
// setNextMessageBoxAnswer answers exactly one box.
std::optional<int> g_nextAnswer;
MessageBoxRecord g_lastBox;

// Error maps to Critical and Confirmation to Question; None, and any value the switch does not
// list, gives no icon.
QMessageBox::Icon iconOf(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Confirmation:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonInfo
{
    MessageButton button;
    QMessageBox::StandardButton standard;
    int result;
};

// One table serves both directions: our flags to Qt's buttons when building, and Qt's pressed
// button back to a modal result when reading the answer.
constexpr ButtonInfo kButtons[] = {
    {MessageButton::Yes, QMessageBox::Yes, ModalResult::Yes},
    {MessageButton::No, QMessageBox::No, ModalResult::No},
    {MessageButton::Ok, QMessageBox::Ok, ModalResult::Ok},
    {MessageButton::Cancel, QMessageBox::Cancel, ModalResult::Cancel},
    {MessageButton::Abort, QMessageBox::Abort, ModalResult::Abort},
    {MessageButton::Retry, QMessageBox::Retry, ModalResult::Retry},
    {MessageButton::Ignore, QMessageBox::Ignore, ModalResult::Ignore},
};

} // namespace

void setNextMessageBoxAnswer(int modalResult)
{
    g_nextAnswer = modalResult;
}

MessageBoxRecord lastMessageBox()
{
    return g_lastBox;
}

QMessageBox* makeMessageBox(const QString& caption, const QString& text, MessageIcon icon, MessageButtons buttons,
                            std::optional<MessageButton> defaultButton)
{
    // The box is created without a parent and handed to the caller, who owns and must delete it.
    auto* box = new QMessageBox(iconOf(icon), caption, text);
    QMessageBox::StandardButtons standard;
    for (const ButtonInfo& info : kButtons) {
        if (buttons.testFlag(info.button))
            standard |= info.standard;
    }
    // An empty button set would leave the user no way to answer, so it falls back to OK alone.
    box->setStandardButtons(standard == QMessageBox::NoButton ? QMessageBox::StandardButtons(QMessageBox::Ok)
                                                              : standard);
    // A nullopt default matches no entry, which leaves Qt's own choice of default button.
    for (const ButtonInfo& info : kButtons) {
        if (defaultButton == info.button)
            box->setDefaultButton(info.standard);
    }
    return box;
}

namespace {

int showBox(const QString& caption, const QString& text, MessageIcon icon, MessageButtons buttons, bool withCheckBox,
            bool& checkState, std::optional<MessageButton> defaultButton)
{
    // Recorded before the preset answer is checked, so tests see the request even when no box
    // appears.
    g_lastBox = MessageBoxRecord{caption, text, icon, buttons, defaultButton};
    // A preset answer skips the box entirely and leaves checkState untouched.
    if (g_nextAnswer) {
        const int answer = *g_nextAnswer;
        g_nextAnswer.reset();
        return answer;
    }

    const std::unique_ptr<QMessageBox> built(makeMessageBox(caption, text, icon, buttons, defaultButton));
    QMessageBox& box = *built;
    QCheckBox* checkBox = nullptr;
    if (withCheckBox) {
        checkBox = new QCheckBox(&box);
        checkBox->setChecked(checkState);
        box.setCheckBox(checkBox);
    }
    // Not centred: the top-left corner sits at half the screen's width and height, less 20 pixels each.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // For a 1920×1080 screen at 0,0 the top-left corner lands at 940,520.
        box.move(area.x() + area.width() / 2 - 20, area.y() + area.height() / 2 - 20);
    }
    box.exec();
    if (checkBox)
        checkState = checkBox->isChecked();

    // A pressed button that is not in kButtons, or no button at all, gives Cancel.
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const ButtonInfo& info : kButtons) {
        if (info.standard == pressed)
            return info.result;
    }
    return ModalResult::Cancel;
}

} // namespace

int showMessageBox(const QString& caption, const QString& text, MessageIcon icon, MessageButtons buttons,
                   bool withCheckBox, bool& checkState)
{
    return showBox(caption, text, icon, buttons, withCheckBox, checkState, std::nullopt);
}

int showMessageBox(const QString& caption, const QString& text, MessageIcon icon, MessageButtons buttons)
{
    bool noCheckBox = false;
    return showBox(caption, text, icon, buttons, false, noCheckBox, std::nullopt);
}

int showMessageBox(const QString& caption, const QString& text, MessageIcon icon, MessageButtons buttons,
                   MessageButton defaultButton)
{
    bool noCheckBox = false;
    return showBox(caption, text, icon, buttons, false, noCheckBox, defaultButton);
}
