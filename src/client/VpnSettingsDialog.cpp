/*
 * Edits a VpnChoice in a fixed-size dialog. Each show by the program refills the form from the
 * choice and the login history. Picking or typing a server fills in the port remembered for it. OK
 * checks the server and port in a fixed order, stops at the first refusal, and otherwise writes
 * both, with the time-out, to the ini file. The outcome is reset to Unfinished on such a show. It
 * becomes Saved only after the ini write returns true, and Cancelled through the cancel button or
 * Escape.
 */
#include "client/VpnSettingsDialog.h"

#include "ui_VpnSettingsDialog.h"

#include "client/MessageBox.h"
#include "client/UncaughtErrorReport.h"
#include "public/ClientIni.h"
#include "public/IniFile.h"
#include "public/LoginHistory.h"
#include "public/Routines.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QShowEvent>

using namespace Qt::StringLiterals;

namespace {

// The dial time-out in seconds.
constexpr int timeoutLowest = 5;
constexpr int timeoutHighest = 999999999;

} // namespace

// The loop admits only the ASCII digits '0' to '9', so signs, blanks and other scripts' digits are
// refused before toInt runs. Example: "08080" passes the loop and gives 8080, while "0" and
// "65536" fail the range test.
bool VpnSettingsDialog::isPortNumber(const QString& text)
{
    // Five digits can never exceed an int, so toInt below cannot fail once the loop has passed.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

QString VpnSettingsDialog::badPortText()
{
    return u"端口设置错误，请填写一个1~65535之间正整数！"_s;
}

VpnSettingsDialog::VpnSettingsDialog(const VpnChoice& choice, const ServerLoginList& history, IniFile* ini,
                                     QWidget* parent)
    : QDialog(parent), m_ui(new Ui::VpnSettingsDialog), m_choice(choice), m_history(history), m_ini(ini)
{
    // setupUi must run before the connections below, which reach the widgets it creates.
    m_ui->setupUi(this);
    setFixedSize(342, 170);
    // A time-out typed out of bounds is brought to the bound, in the field and in what is saved.
    m_ui->seTimeout->setBounds(timeoutLowest, timeoutHighest);
    connect(m_ui->cbbServer, &QComboBox::editTextChanged, this, &VpnSettingsDialog::onServerTextChanged);
    // An error of the ini file comes as the default report; the dialog stays open.
    connect(m_ui->btnOK, &QPushButton::clicked, this, guarded([this] { save(); }));
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &VpnSettingsDialog::onCancelClicked);
    // The filter catches the port box's focus-out, which puts the default port into a blank box.
    m_ui->edtServerPort->installEventFilter(this);
}

VpnSettingsDialog::~VpnSettingsDialog() = default;

QString VpnSettingsDialog::serverText() const
{
    return trimmedText(m_ui->cbbServer->currentText());
}

QString VpnSettingsDialog::portText() const
{
    return trimmedText(m_ui->edtServerPort->text());
}

void VpnSettingsDialog::showEvent(QShowEvent* event)
{
    // Spontaneous shows come from the window system, such as a restore after minimising; only a
    // show by the program resets the outcome and refills, so edits survive a restore.
    if (!event->spontaneous()) {
        m_outcome = Outcome::Unfinished;
        fillForm();
    }
    QDialog::showEvent(event);
}

void VpnSettingsDialog::fillForm()
{
    QComboBox* servers = m_ui->cbbServer;
    servers->clear();
    for (const auto& entry : m_history) {
        // One item per server without regard to case; the first spelling stays.
        if (!trimmedText(entry->vpnServer).isEmpty() && servers->findText(entry->vpnServer, Qt::MatchFixedString) < 0)
            servers->addItem(entry->vpnServer);
    }
    // Filling the list selected its first item.
    servers->setCurrentIndex(-1);
    servers->setEditText(QString());
    const QString current = m_choice.server;
    // A server found without regard to case selects the list's item, so the box shows the list's
    // spelling. Example: a choice "Host" with a history item "host" selects "host"; an unknown
    // server is typed into the edit field instead.
    if (!trimmedText(current).isEmpty()) {
        const int known = servers->findText(current, Qt::MatchFixedString);
        if (known >= 0)
            servers->setCurrentIndex(known);
        else
            servers->setEditText(current);
    }
    // The port is set last because setting the server text fires onServerTextChanged, which would
    // overwrite the port with the history's one or clear it.
    m_ui->edtServerPort->setText(m_choice.port);
    m_ui->seTimeout->setNumber(m_choice.dialTimeoutSeconds);
}

// Matching here is exact and case-sensitive, and the first history entry with that server wins. A
// server with no entry clears the port so that another server's port is not kept. Blank text
// leaves the port as it is.
void VpnSettingsDialog::onServerTextChanged(const QString& text)
{
    if (trimmedText(text).isEmpty())
        return;
    for (const auto& entry : m_history) {
        if (entry->vpnServer == text) {
            m_ui->edtServerPort->setText(entry->vpnPort);
            return;
        }
    }
    m_ui->edtServerPort->clear();
}

bool VpnSettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The port box is left for another control; a window that only loses activation keeps its focus.
    if (watched == m_ui->edtServerPort && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // The active-window and popup reasons mean the window lost activation or a popup opened,
        // and the focus comes back to the box, so no default is filled in.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            onPortLeft();
    }
    return QDialog::eventFilter(watched, event);
}

void VpnSettingsDialog::onPortLeft()
{
    // Only a blank box gets 80; any other text stays as typed and is checked on save.
    if (trimmedText(m_ui->edtServerPort->text()).isEmpty())
        m_ui->edtServerPort->setText(u"80"_s);
}

void VpnSettingsDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape is the cancel button; closing by the title bar is not.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Clicking the button sets the outcome to Cancelled. Letting QDialog handle Escape would
        // reject without setting it, leaving Unfinished.
        m_ui->btnCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void VpnSettingsDialog::refuse(const QString& caption, bool isError, const QString& text, QWidget* field)
{
    showMessageBox(caption, text, isError ? MessageIcon::Error : MessageIcon::Information, MessageButton::Ok);
    // A null field, as for the failed write, moves no focus; a disabled or hidden field cannot
    // take it.
    if (field && field->isEnabled() && field->isVisible())
        field->setFocus();
}

void VpnSettingsDialog::save()
{
    const QString server = serverText();
    const QString port = portText();
    if (server.isEmpty()) {
        refuse(u"信息"_s, false, u"服务器地址不能为空！"_s, m_ui->cbbServer);
        return;
    }
    // The server goes into the login history, whose fields are joined by "," one record a line.
    if (server.contains(u',') || server.contains(u'\n') || server.contains(u'\r')) {
        refuse(u"错误"_s, true, u"服务器地址不能包含逗号或换行！"_s, m_ui->cbbServer);
        return;
    }
    if (port.isEmpty()) {
        refuse(u"信息"_s, false, u"服务器端口不能为空！"_s, m_ui->edtServerPort);
        return;
    }
    if (!isPortNumber(port)) {
        refuse(u"错误"_s, true, badPortText(), m_ui->edtServerPort);
        return;
    }
    m_choice.server = server;
    m_choice.port = port;
    // writeIni returns false only when there is no ini file. The outcome is then left as it was,
    // and the dialog stays open.
    if (!writeIni(server, port)) {
        refuse(u"错误"_s, true, u"保存失败！"_s, nullptr);
        return;
    }
    m_outcome = Outcome::Saved;
    accept();
}

bool VpnSettingsDialog::writeIni(const QString& server, const QString& port)
{
    if (!m_ini)
        return false;
    writeSetting(*m_ini, ClientIniKey::vpnServer, server);
    writeSetting(*m_ini, ClientIniKey::vpnPort, port);
    // The time-out is written only when it differs from the choice. Example: choice 30 and field
    // 30 write nothing; field 60 sets the choice to 60 and writes the key.
    const int timeout = m_ui->seTimeout->number();
    if (timeout != m_choice.dialTimeoutSeconds) {
        m_choice.dialTimeoutSeconds = timeout;
        writeSetting(*m_ini, ClientIniKey::dialTimeoutSeconds, timeout);
    }
    // updateFile runs once, after every key has been set.
    m_ini->updateFile();
    return true;
}

void VpnSettingsDialog::onCancelClicked()
{
    m_outcome = Outcome::Cancelled;
    reject();
}
