#pragma once

// The client's message box: captions, icons and buttons as its windows ask for them, placed with its
// top-left corner a little above and left of the screen's centre, and the pressed button's result as
// a number. Tests answer the next box in advance instead of clicking.

#include <QFlags>
#include <QString>

enum TMlMsgBoxIcon { biNone, biWarning, biError, biInformation, biConfirmation };

enum TMlMsgBoxButton {
    mbYes = 0x01,
    mbNo = 0x02,
    mbOK = 0x04,
    mbCancel = 0x08,
    mbAbort = 0x10,
    mbRetry = 0x20,
    mbIgnore = 0x40,
};
Q_DECLARE_FLAGS(TMlMsgBoxButtons, TMlMsgBoxButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMlMsgBoxButtons)

// Modal results of the buttons.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

// Shows the box modally and returns the pressed button's modal result. The check box is shown only when
// asked for; its state is read from and written back to checkState.
int showMlMessageBox(const QString& caption, const QString& text, TMlMsgBoxIcon icon, TMlMsgBoxButtons buttons,
                     bool withCheckBox, bool& checkState);

// ---- For tests ----

// The next box is not shown; it returns this result at once.
void setNextMessageBoxAnswer(int modalResult);

// What the last box asked, shown or answered in advance.
struct MessageBoxRecord
{
    QString caption;
    QString text;
    TMlMsgBoxIcon icon = biNone;
    TMlMsgBoxButtons buttons;
};
MessageBoxRecord lastMessageBox();
