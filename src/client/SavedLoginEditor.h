#pragma once

// One saved login, shown for adding, changing or deleting it. The mode is fixed at creation. The dialog
// writes the alias store itself and closes only once the store has taken the change; a refused input or
// an error of the store leaves it open with the fields as typed.

#include "public/LoginHistory.h"

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class SavedLoginEditor;
}

class SavedLoginEditor : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { Add, Change, Delete };

    // The fields start with `shown`; in the modes Change and Delete its alias names the record.
    SavedLoginEditor(Mode mode, const ServerLogin& shown, QWidget* parent = nullptr);
    ~SavedLoginEditor() override;

    Mode mode() const { return m_mode; }
    // True once the dialog closed after a completed add, change or delete.
    bool isCompleted() const { return m_completed; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill(const ServerLogin& shown);
    void onInternetConnectClicked(bool checked);
    void submit();
    // Each shows its message and moves the focus to the field at fault; false when the input was refused.
    bool checkAddFields();
    bool checkFieldSeparators();
    bool checkVpnPort();
    void refuse(const QString& text, QWidget* field);

    QScopedPointer<Ui::SavedLoginEditor> m_ui;
    const Mode m_mode;
    bool m_completed = false;
};
