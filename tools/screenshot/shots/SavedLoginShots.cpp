// Pictures of the saved-login panel, its editor in each mode, and the VPN settings dialog.
#include "WindowShots.h"

#include "client/SavedLoginEditor.h"
#include "client/SavedLogins.h"
#include "client/SavedLoginsPanel.h"
#include "client/VpnSettingsDialog.h"
#include "public/ClientFolders.h"
#include "public/ClientState.h"
#include "public/LoginHistory.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// A few saved logins in the per-user folder (a temporary one while pictures are taken).
void provideSavedLogins()
{
    // If saved logins already exist, nothing is written, so a later picture in the same run reuses
    // the list already loaded.
    if (savedLogins())
        return;
    const QString folder = localAppDataPath() + u"/corvane"_s;
    QDir().mkpath(folder);
    // Writes three comma-separated lines of eleven fields each, with CRLF endings; Truncate
    // replaces any earlier file. If the file cannot be opened, createSavedLogins still runs with
    // whatever the folder holds.
    QFile file(folder + u"/LoginServers_ex.txt"_s);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("desk.example.org,,True,False,zhang.wei,secret,,80,False,,办公室\r\n"
                   "10.20.1.5:8080,,False,True,lab01,pw,vpn.example.org,1194,False,,实验室\r\n"
                   "home.example.org,,True,False,zhang.wei,pw,,80,True,,Home\r\n");
    // The list is created only after the file is written, so the panel finds the three entries.
    createSavedLogins();
}

// The login shown in the editor pictures; it shares server, user, VPN server and port with the
// second saved line, and its flags are kept as the text True.
ServerLogin shownLogin()
{
    ServerLogin login;
    login.alias = u"实验室"_s;
    login.server = u"10.20.1.5:8080"_s;
    login.user = u"lab01"_s;
    login.password = u"secret"_s;
    login.rememberPassword = u"True"_s;
    login.throughTunnel = u"True"_s;
    login.vpnServer = u"vpn.example.org"_s;
    login.vpnPort = u"1194"_s;
    return login;
}

} // namespace

CORVANE_WINDOW_SHOT("saved-logins-panel")
{
    provideSavedLogins();
    return new SavedLoginsPanel(nullptr);
}

CORVANE_WINDOW_SHOT("saved-login-editor-add")
{
    // The add mode starts without an alias, as if the user had typed only the rest.
    ServerLogin typed = shownLogin();
    typed.alias.clear();
    return new SavedLoginEditor(SavedLoginEditor::Mode::Add, typed);
}

CORVANE_WINDOW_SHOT("saved-login-editor-change")
{
    return new SavedLoginEditor(SavedLoginEditor::Mode::Change, shownLogin());
}

CORVANE_WINDOW_SHOT("saved-login-editor-delete")
{
    return new SavedLoginEditor(SavedLoginEditor::Mode::Delete, shownLogin());
}

CORVANE_WINDOW_SHOT("vpn-settings-dialog")
{
    // Three history entries whose VPN servers differ only in letter case or are an address, so the
    // dialog has a list of servers to show; each time this picture is made, three more are
    // appended.
    for (const char* server : {"vpn.example.org", "VPN.example.org", "10.20.0.1"}) {
        auto entry = std::make_unique<ServerLogin>();
        entry->vpnServer = QString::fromUtf8(server);
        entry->vpnPort = u"1194"_s;
        loginHistory().entries().append(std::move(entry));
    }
    // The dialog gets the settings to show, the history's entries and the client's ini settings.
    return new VpnSettingsDialog({.server = u"vpn.example.org"_s, .port = u"1194"_s, .dialTimeoutSeconds = 30},
                                 loginHistory().entries(), clientIni());
}
