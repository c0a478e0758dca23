/*
 * Turns an RDP certificate into question text and asks the user through showMessageBox;
 * remoteDesktopPrompts bundles that question with an error box for the RDP client.
 */
#include "client/RemoteDesktopPrompts.h"

#include "client/MessageBox.h"

using namespace Qt::StringLiterals;

QString certificateQuestionText(const RdpCertificate& certificate)
{
    // Without a common name, the full subject stands as the name the certificate was issued to.
    const QString issuedTo = certificate.commonName.isEmpty() ? certificate.subject : certificate.commonName;
    if (!certificate.changed) {
        return u"无法验证远程计算机“%1”的证书：它不是由受信任的证书颁发机构颁发的。\n\n"
               u"颁发给：%2\n颁发者：%3\n指纹：%4\n\n"
               u"请确认指纹与这台计算机的证书相符。是否信任此证书并连接？信任后，以后连接这台计算机时不再询问。"_s.arg(
                   certificate.host, issuedTo, certificate.issuer, certificate.fingerprint);
    }
    // A changed certificate gets a fifth argument, the fingerprint that was trusted before.
    return u"远程计算机“%1”的证书已更改，与以前连接时信任的证书不同！\n"
           u"这可能是有人在冒充这台计算机，也可能是管理员更换了证书。\n\n"
           u"新证书颁发给：%2\n颁发者：%3\n新证书指纹：%4\n原证书指纹：%5\n\n"
           u"除非已向管理员确认证书已更换，否则请选择“否”。是否信任新证书并连接？"_s.arg(
               certificate.host, issuedTo, certificate.issuer, certificate.fingerprint,
               certificate.previousFingerprint);
}

bool askToTrustCertificate(const RdpCertificate& certificate)
{
    const QString text = certificateQuestionText(certificate);
    const MessageButtons buttons = MessageButton::Yes | MessageButton::No;
    if (certificate.changed)
        return showMessageBox(u"警告"_s, text, MessageIcon::Warning, buttons, MessageButton::No) == ModalResult::Yes;
    return showMessageBox(u"询问"_s, text, MessageIcon::Confirmation, buttons) == ModalResult::Yes;
}

RdpClientPrompts remoteDesktopPrompts()
{
    return {&askToTrustCertificate,
            [](const QString& message) { showMessageBox(u"错误"_s, message, MessageIcon::Error, MessageButton::Ok); }};
}
