/*
 * Ends this user's VPN tunnel through the platform tunnel control and logs the outcome.
 */
#include "public/Tunnel.h"

#include "platform/RunIdentity.h"
#include "platform/TunnelControl.h"
#include "public/Log.h"

using namespace Qt::StringLiterals;

void endTunnel()
{
    // The socket path is chosen by the real user id, so only this user's tunnel is reached.
    const platform::TunnelEndResult result = platform::endTunnelAt(platform::tunnelSocketPath(platform::realUserId()));
    const QString tag = u"结束外网连接"_s;
    // Each outcome logs one line under the same tag; Refused and Failed add the detail.
    switch (result.outcome) {
    case platform::TunnelEnd::Ended:
        writeLog(tag, u"openvpn 已结束"_s);
        break;
    case platform::TunnelEnd::NoTunnel:
        writeLog(tag, u"没有运行中的 openvpn"_s);
        break;
    case platform::TunnelEnd::Refused:
        writeLog(tag, u"openvpn 拒绝了结束请求："_s + result.detail);
        break;
    case platform::TunnelEnd::Failed:
        writeLog(tag, u"结束 openvpn 失败："_s + result.detail);
        break;
    }
}
