#pragma once

// The client's message box: captions, icons and buttons as its windows ask for them, placed with its
// top-left corner a little above and left of the screen's centre, and the pressed button's result as
// a number. Tests answer the next box in advance instead of clicking.

#include <QFlags>
#include <QString>

#include <optional>

class QMessageBox;

enum class MessageIcon { None, Warning, Error, Information, Confirmation };

enum class MessageButton {
    Yes = 0x01,
    No = 0x02,
    Ok = 0x04,
    Cancel = 0x08,
    Abort = 0x10,
    Retry = 0x20,
    Ignore = 0x40,
};
Q_DECLARE_FLAGS(MessageButtons, MessageButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(MessageButtons)

// Modal results of the buttons.
namespace ModalResult {
inline constexpr int None = 0;
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace ModalResult

// Shows the box modally and returns the pressed button's modal result. The check box is shown only when
// asked for; its state is read from and written back to checkState.
int showMessageBox(const QString& caption, const QString& text, MessageIcon icon, MessageButtons buttons,
                   bool withCheckBox, bool& checkState);
// The same box without a check box.
int showMessageBox(const QString& caption, const QString& text, MessageIcon icon, MessageButtons buttons);
// The same box with the button that Enter presses, where the usual one (Yes, OK) is not the safe choice.
int showMessageBox(const QString& caption, const QString& text, MessageIcon icon, MessageButtons buttons,
                   MessageButton defaultButton);

// The box that showMessageBox shows, built and not shown (for pictures of it).
QMessageBox* makeMessageBox(const QString& caption, const QString& text, MessageIcon icon, MessageButtons buttons,
                            std::optional<MessageButton> defaultButton = std::nullopt);

// ---- For tests ----

// The next box is not shown; it returns this result at once.
void setNextMessageBoxAnswer(int modalResult);

// What the last box asked, shown or answered in advance.
struct MessageBoxRecord
{
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons;
    std::optional<MessageButton> defaultButton; // when the box named one
};
MessageBoxRecord lastMessageBox();
