#include "public/RdpClientOutput.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace {

// How the RDP client introduces the certificate it asks about: a new one, or one that differs from the one
// accepted before ("New Certificate details:" and "Old Certificate details:" follow that one).
const QRegularExpression kNewHeader(QStringLiteral("^Certificate details for (.+) \\([^()]*\\):$"));
const QRegularExpression kChangedHeader(QStringLiteral("^!!!Certificate for (.+) \\([^()]*\\) has changed!!!$"));

QString valueAfter(const QString& line, const QString& label)
{
    return line.mid(label.size()).trimmed();
}

struct ExitReason
{
    int code;
    const char* reason; // UTF-8
};

// xfreerdp's exit codes: 1 to 12 are the server's reasons for ending a session, 16 to 26 licensing errors, 32 a
// protocol error, from 128 on its own reasons why it could not connect.
constexpr std::array<ExitReason, 46> kExitReasons{{
    {3, "会话空闲时间过长，远程计算机已断开连接。"},
    {4, "登录等待时间过长，远程计算机已断开连接。"},
    {5, "另一个连接登录到了这个会话，本连接已被取代。"},
    {6, "远程计算机内存不足。"},
    {7, "远程计算机拒绝了连接。"},
    {8, "远程计算机要求符合 FIPS 标准的加密，拒绝了连接。"},
    {9, "该用户没有远程登录这台计算机的权限。"},
    {10, "远程计算机要求重新输入用户名和密码。"},
    {16, "远程桌面授权出错。"},
    {17, "远程计算机找不到远程桌面授权服务器。"},
    {18, "远程计算机没有可用的远程桌面授权。"},
    {19, "远程桌面授权出错。"},
    {20, "远程桌面授权出错。"},
    {21, "远程桌面授权出错。"},
    {22, "远程桌面授权出错。"},
    {23, "远程桌面授权出错。"},
    {24, "远程桌面授权出错。"},
    {25, "远程桌面授权出错。"},
    {26, "远程计算机不接受更多的远程连接。"},
    {32, "远程桌面协议出错。"},
    {128, "远程桌面程序无法读取连接设置。"},
    {129, "本机内存不足。"},
    {130, "远程桌面协议出错。"},
    {131, "无法连接到远程计算机，或连接已中断。"},
    {132, "身份验证失败。"},
    {133, "与远程计算机协商安全连接方式失败。"},
    {134, "登录失败。"},
    {135, "帐户已被锁定。"},
    {136, "远程桌面程序无法准备连接。"},
    {137, "连接失败，原因不明。"},
    {138, "连接后无法打开远程桌面窗口。"},
    {139, "找不到远程计算机：无法解析它的地址。"},
    {140, "找不到远程计算机：无法解析它的地址。"},
    {141, "无法连接到远程计算机。"},
    {142, "远程计算机没有接受连接请求。"},
    {143, "无法与远程计算机建立安全连接：它的证书不受信任，或安全协商失败。"},
    {144, "权限不足，无法连接。"},
    {147, "无法连接到远程计算机：连接被拒绝或已中断。请确认虚拟机已开机并允许远程桌面连接。"},
    {148, "密码已过期。"},
    {149, "必须先更改密码才能登录。"},
    {150, "无法连接到域控制器。"},
    {151, "帐户已被停用。"},
    {152, "密码已过期。"},
    {154, "密码不正确。"},
    {155, "访问被拒绝。"},
    {159, "远程计算机要求输入用户名和密码，但没有提供。"},
}};

} // namespace

std::optional<RdpCertificate> certificateAskedAbout(const QString& output)
{
    const qsizetype question = output.lastIndexOf(QLatin1String(rdpCertificateQuestion));
    if (question < 0)
        return std::nullopt;
    QStringList lines = output.left(question).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // The last description before the question is the one asked about.
    qsizetype header = lines.size() - 1;
    RdpCertificate certificate;
    for (; header >= 0; --header) {
        if (const QRegularExpressionMatch match = kNewHeader.match(lines.at(header)); match.hasMatch()) {
            certificate.host = match.captured(1);
            break;
        }
        if (const QRegularExpressionMatch match = kChangedHeader.match(lines.at(header)); match.hasMatch()) {
            certificate.host = match.captured(1);
            certificate.changed = true;
            break;
        }
    }
    if (header < 0)
        return std::nullopt;

    bool previous = false;
    const QString commonName = QStringLiteral("Common Name:");
    const QString subject = QStringLiteral("Subject:");
    const QString issuer = QStringLiteral("Issuer:");
    const QString thumbprint = QStringLiteral("Thumbprint:");
    for (qsizetype i = header + 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line == QStringLiteral("Old Certificate details:"))
            previous = true;
        else if (line.startsWith(commonName) && !previous)
            certificate.commonName = valueAfter(line, commonName);
        else if (line.startsWith(subject))
            (previous ? certificate.previousSubject : certificate.subject) = valueAfter(line, subject);
        else if (line.startsWith(issuer))
            (previous ? certificate.previousIssuer : certificate.issuer) = valueAfter(line, issuer);
        else if (line.startsWith(thumbprint))
            (previous ? certificate.previousFingerprint : certificate.fingerprint) = valueAfter(line, thumbprint);
    }
    if (certificate.fingerprint.isEmpty())
        return std::nullopt;
    return certificate;
}

QString rdpClientExitReason(int exitCode)
{
    switch (exitCode) {
    case 0:   // ended as the user closed its window
    case 1:   // disconnected by the server's administrator
    case 2:   // logged off by the server's administrator
    case 11:  // disconnected by the user inside the session
    case 12:  // logged off by the user inside the session
    case 145: // the user cancelled the connection
        return {};
    default:
        break;
    }
    for (const ExitReason& entry : kExitReasons) {
        if (entry.code == exitCode)
            return QString::fromUtf8(entry.reason);
    }
    return QStringLiteral("远程桌面程序出错（代码 %1）。").arg(exitCode);
}
