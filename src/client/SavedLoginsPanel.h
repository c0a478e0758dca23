#pragma once

// The narrow window beside the login window that lists the saved logins by alias, with links to use,
// add, change and delete one. Using a saved login sends it to the target window as a LoadLoginInfoEvent.
// The list is read from the file again at every showing and after every completed edit.

#include "client/SavedLoginEditor.h"
#include "public/LoginHistory.h"

#include <QDialog>
#include <QPointer>
#include <QScopedPointer>

#include <functional>

namespace Ui {
class SavedLoginsPanel;
}
class QModelIndex;

class SavedLoginsPanel : public QDialog
{
    Q_OBJECT

public:
    // `target` receives the chosen login (nothing is sent once it is gone); `parent` owns the panel.
    explicit SavedLoginsPanel(QWidget* target, QWidget* parent = nullptr);
    ~SavedLoginsPanel() override;

    // What "添加" starts from: the login as it stands in the login window's fields, with the window's VPN
    // server and port. Without a source the editor starts empty.
    void setCurrentLoginSource(std::function<ServerLogin()> source);

    // Lists the file's aliases in file order, none selected. Raises FileError when the file cannot be read.
    void reload();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onUseClicked();
    void onRowDoubleClicked(const QModelIndex& index);
    void onAddClicked();
    void onChangeClicked();
    void onDeleteClicked();

    QString selectedAlias() const; // null when no row is selected
    bool requireSelection();
    void use(const QString& alias);
    void edit(SavedLoginEditor::Mode mode, const ServerLogin& shown);
    void reloadReportingErrors();

    QScopedPointer<Ui::SavedLoginsPanel> m_ui;
    QPointer<QWidget> m_target;
    std::function<ServerLogin()> m_currentLogin;
};
