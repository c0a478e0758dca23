/*
 * Edits one entry of the saved-login store in one of three fixed modes. fill() loads the fields
 * from the given record, and showEvent greys everything for a delete. The OK button runs submit(),
 * which checks the input, asks for confirmation where the mode needs it, writes through the global
 * SavedLogins store and only then accepts. The check helpers all report through refuse(), which
 * shows an error box and moves the focus to the field at fault. m_completed tells the caller
 * whether the store took the change.
 */
#include "client/SavedLoginEditor.h"

#include "ui_SavedLoginEditor.h"

#include "client/MessageBox.h"
#include "client/SavedLogins.h"
#include "client/UncaughtErrorReport.h"
#include "client/VpnSettingsDialog.h"
#include "public/ClientState.h"
#include "public/Routines.h"

using namespace Qt::StringLiterals;

namespace {

// The alias file and the login history join their fields with "," and end a record at a line break,
// without any quoting: a field holding either would shift every later field when the line is read back.
bool holdsFieldSeparator(const QString& text)
{
    return text.contains(u',') || text.contains(u'\n') || text.contains(u'\r');
}

void showError(const QString& text)
{
    showMessageBox(u"错误"_s, text, MessageIcon::Error, MessageButton::Ok);
}

bool confirm(const QString& question)
{
    return showMessageBox(u"询问"_s, question, MessageIcon::Confirmation, MessageButton::Yes | MessageButton::No) ==
           ModalResult::Yes;
}

// Focus is skipped on greyed or hidden fields, such as every field of a delete.
void focusIfPossible(QWidget* field)
{
    if (field->isEnabled() && field->isVisible())
        field->setFocus();
}

} // namespace

SavedLoginEditor::SavedLoginEditor(Mode mode, const ServerLogin& shown, QWidget* parent)
    : QDialog(parent), m_ui(new Ui::SavedLoginEditor), m_mode(mode)
{
    m_ui->setupUi(this);
    setFixedSize(291, 291);
    // The store's own refusals and its file errors come as the default report; the dialog stays open.
    connect(m_ui->btnOK, &QPushButton::clicked, this, guarded([this] { submit(); }));
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // clicked, not toggled: ticking the box from code leaves the VPN fields as they are.
    connect(m_ui->chbInternetConnect, &QCheckBox::clicked, this, &SavedLoginEditor::onInternetConnectClicked);
    fill(shown);
}

SavedLoginEditor::~SavedLoginEditor() = default;

void SavedLoginEditor::fill(const ServerLogin& shown)
{
    switch (m_mode) {
    case Mode::Add:
        setWindowTitle(u"添加已保存的登陆信息"_s);
        m_ui->btnOK->setText(u"添加"_s);
        break;
    case Mode::Change:
        // The alias is locked because it is the key by which change() looks the record up.
        setWindowTitle(u"修改"_s + shown.alias);
        m_ui->btnOK->setText(u"修改"_s);
        m_ui->edtAlias->setText(shown.alias);
        m_ui->edtAlias->setEnabled(false);
        break;
    case Mode::Delete:
        setWindowTitle(u"删除"_s + shown.alias);
        m_ui->btnOK->setText(u"确定"_s);
        // The alias stays enabled here; showEvent greys it along with the rest of the panel.
        m_ui->edtAlias->setText(shown.alias);
        break;
    }
    m_ui->edtServer->setText(shown.server);
    m_ui->edtUser->setText(shown.user);
    m_ui->edtPassword->setText(shown.password);
    m_ui->chbAutoLogin->setChecked(isFlagSet(shown.autoLogin));
    m_ui->chbInternetConnect->setChecked(isFlagSet(shown.throughTunnel));
    m_ui->chbRememberPassword->setChecked(isFlagSet(shown.rememberPassword));
    m_ui->edtVpnServer->setText(shown.vpnServer);
    m_ui->edtVpnPort->setText(shown.vpnPort);
}

void SavedLoginEditor::showEvent(QShowEvent* event)
{
    // Reset on every show, so only a submit completed during this showing counts.
    m_completed = false;
    if (m_mode == Mode::Delete) {
        // Only the two buttons stay usable: everything inside the fields panel is greyed.
        const auto controls = m_ui->fields->findChildren<QWidget*>();
        for (QWidget* control : controls)
            control->setEnabled(false);
    }
    QDialog::showEvent(event);
}

void SavedLoginEditor::onInternetConnectClicked(bool checked)
{
    m_ui->edtVpnServer->setEnabled(checked);
    m_ui->edtVpnPort->setEnabled(checked);
    m_ui->lblVpnServer->setEnabled(checked);
    m_ui->lblVpnPort->setEnabled(checked);
}

void SavedLoginEditor::refuse(const QString& text, QWidget* field)
{
    showError(text);
    focusIfPossible(field);
}

void SavedLoginEditor::submit()
{
    const Ui::SavedLoginEditor& ui = *m_ui;
    // Checked first in every mode, since each store call is keyed by the alias.
    if (isBlank(ui.edtAlias->text())) {
        refuse(u"别名不能为空！"_s, ui.edtAlias);
        return;
    }
    // Assumes createSavedLogins has already made the store; an exception from the store leaves
    // submit here, before m_completed is set and before accept.
    SavedLogins& store = *savedLogins();
    switch (m_mode) {
    case Mode::Delete:
        if (!confirm(u"确定删除吗？"_s))
            return;
        store.remove(ui.edtAlias->text());
        break;
    case Mode::Change:
        // The checks run in order and stop at the first refusal, so the confirmation is asked only
        // for input that would be stored.
        if (!checkFieldSeparators() || !checkVpnPort() || !confirm(u"确定修改吗？"_s))
            return;
        store.change(ui.edtAlias->text(), ui.edtServer->text(), ui.edtUser->text(), ui.edtPassword->text(),
                     ui.chbRememberPassword->isChecked(), ui.chbAutoLogin->isChecked(),
                     ui.chbInternetConnect->isChecked(), ui.edtVpnServer->text(), ui.edtVpnPort->text());
        break;
    case Mode::Add:
        // Adding asks no confirmation; required fields are checked before separators, so a blank
        // server is reported even when the alias holds a comma.
        if (!checkAddFields() || !checkFieldSeparators() || !checkVpnPort())
            return;
        store.add(ui.edtAlias->text(), ui.edtServer->text(), ui.edtUser->text(), ui.edtPassword->text(),
                  ui.chbRememberPassword->isChecked(), ui.chbAutoLogin->isChecked(), ui.chbInternetConnect->isChecked(),
                  ui.edtVpnServer->text(), ui.edtVpnPort->text());
        break;
    }
    m_completed = true;
    accept();
}

bool SavedLoginEditor::checkAddFields()
{
    const Ui::SavedLoginEditor& ui = *m_ui;
    struct Required
    {
        QLineEdit* field;
        QString refusal;
        bool onlyThroughTunnel;
    };
    const Required required[] = {
        {ui.edtServer, u"服务器不能为空！"_s, false},   {ui.edtUser, u"用户名不能为空！"_s, false},
        {ui.edtPassword, u"密码不能为空！"_s, false},   {ui.edtVpnServer, u"外网地址不能为空！"_s, true},
        {ui.edtVpnPort, u"外网端口不能为空！"_s, true},
    };
    for (const Required& check : required) {
        // The VPN address and port are required only while the tunnel box is ticked.
        if (check.onlyThroughTunnel && !ui.chbInternetConnect->isChecked())
            continue;
        // Only the first blank field in table order is reported: a blank server and a blank user
        // give just the server message.
        if (isBlank(check.field->text())) {
            refuse(check.refusal, check.field);
            return false;
        }
    }
    return true;
}

bool SavedLoginEditor::checkFieldSeparators()
{
    // The password is stored scrambled into digits, so it may hold any character.
    const Ui::SavedLoginEditor& ui = *m_ui;
    // The password is not in this list; an alias such as "a,b" is refused with the alias named in
    // the message.
    const std::pair<QLineEdit*, QString> stored[] = {
        {ui.edtAlias, u"别名"_s},         {ui.edtServer, u"服务器"_s},    {ui.edtUser, u"用户名"_s},
        {ui.edtVpnServer, u"外网地址"_s}, {ui.edtVpnPort, u"外网端口"_s},
    };
    for (const auto& [field, name] : stored) {
        if (holdsFieldSeparator(field->text())) {
            refuse(name + u"不能包含逗号或换行！"_s, field);
            return false;
        }
    }
    return true;
}

bool SavedLoginEditor::checkVpnPort()
{
    // The login window dials with the saved port; an empty one becomes 80 there.
    const QString port = trimmedText(m_ui->edtVpnPort->text());
    // After trimmedText, an empty port passes; any other port must satisfy
    // VpnSettingsDialog::isPortNumber.
    if (port.isEmpty() || VpnSettingsDialog::isPortNumber(port))
        return true;
    refuse(VpnSettingsDialog::badPortText(), m_ui->edtVpnPort);
    return false;
}
