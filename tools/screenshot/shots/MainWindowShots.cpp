// Pictures of the main window with a VM list, its settings page, the restore's password dialog, the first
// fetch's dialog and the full-screen backdrop.
#include "WindowShots.h"

#include "client/FirstLoadDialog.h"
#include "client/FullScreenBackdrop.h"
#include "client/MainWindow.h"
#include "client/PasswordCheckDialog.h"
#include "client/VmListModel.h"
#include "client/VmListView.h"

#include "public/ClientState.h"
#include "service/VmListRefresher.h"

#include <QAbstractButton>

using namespace Qt::StringLiterals;

namespace {

OZVM vm(const QString& id, const QString& name, int status, const QString& ip, const QString& os, const QString& host)
{
    OZVM record;
    record.Setid(id);
    record.Setname_(name);
    record.status = status;
    record.Setip(ip);
    record.Setos(os);
    record.Setvmsip(host);
    return record;
}

MainWindow* loggedInWindow()
{
    branding().fullCorpName = u"Velmar信息技术有限公司"_s;
    auto* window = new MainWindow(TransportOptions{});
    window->setLoginPrompt([](const LoginRequest&) {
        Session s;
        s.user = u"zhangwei"_s;
        s.server = u"desk.velmar.example"_s;
        s.serverVersion = u"v1.0.170315"_s;
        s.clientVersion = u"6.0.16.915"_s;
        return LoginOutcome{s};
    });
    window->logIn();
    VmListModel* model = window->vmModel();
    RefreshResult fetched;
    fetched.vms = {
        vm(u"1"_s, u"办公桌面"_s, 1, u"10.20.1.11"_s, u"Windows 7 旗舰版"_s, u"10.20.0.2"_s),
        vm(u"2"_s, u"测试机 XP"_s, 0, u"10.20.1.12"_s, u"Windows XP 专业版"_s, u"10.20.0.2"_s),
        vm(u"3"_s, u"开发机"_s, 1, u"10.20.1.13"_s, u"Windows 10 企业版"_s, u"10.20.0.3"_s),
        vm(u"4"_s, u"Build Server"_s, 1, u"10.20.1.20"_s, u"Ubuntu 22.04"_s, u"10.20.0.3"_s),
        vm(u"5"_s, u"数据分析"_s, 0, u"10.20.1.21"_s, u"CentOS 7"_s, u"10.20.0.4"_s),
        vm(u"6"_s, u"临时桌面"_s, 1, u" "_s, u"Debian 12"_s, u"10.20.0.4"_s),
    };
    model->merge(fetched);
    window->vmList()->sortByName();
    model->markDefault(model->rowOfId(u"1"_s));
    model->setData(model->index(model->rowOfId(u"3"_s), 0), Qt::Checked, Qt::CheckStateRole);
    window->refreshPowerStatus();
    return window;
}

} // namespace

CORVANE_WINDOW_SHOT("main-window")
{
    return loggedInWindow();
}

// A row selected with the keyboard focus in the list.
CORVANE_WINDOW_SHOT("main-window-selection")
{
    MainWindow* window = loggedInWindow();
    VmListView* list = window->vmList();
    list->setCurrentIndex(window->vmModel()->index(window->vmModel()->rowOfId(u"3"_s), VmListModel::OsColumn));
    list->setFocus();
    return window;
}

CORVANE_WINDOW_SHOT("main-window-settings")
{
    MainWindow* window = loggedInWindow();
    window->findChild<QAbstractButton*>(u"btnSettingsPage"_s)->click();
    return window;
}

CORVANE_WINDOW_SHOT("password-check-dialog")
{
    return new PasswordCheckDialog;
}

// The first VM-list fetch's dialog as it stands while the fetch runs; the picture starts no fetch.
class StillFirstLoadDialog : public FirstLoadDialog
{
public:
    // The dialog only keeps a reference to the worker, built after it; work() would be the first to use it.
    StillFirstLoadDialog() : FirstLoadDialog(m_session, VmListRequest(), VmListSnapshot()) {}

protected:
    bool work() override { return true; }

private:
    VmListRefresher::SessionWorker m_session;
};

CORVANE_WINDOW_SHOT("first-load-dialog")
{
    return new StillFirstLoadDialog;
}

// The backdrop as the full-screen setting shows it, at the screen's size.
CORVANE_WINDOW_SHOT("full-screen-backdrop")
{
    auto* backdrop = new FullScreenBackdrop(nullptr);
    backdrop->setWindowState(Qt::WindowFullScreen);
    return backdrop;
}
