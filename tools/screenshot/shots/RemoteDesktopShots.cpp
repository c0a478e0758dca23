// Pictures of what the RDP client asks and tells through the client: the certificate questions and an error.
#include "WindowShots.h"

#include "client/MessageBox.h"
#include "client/RemoteDesktopPrompts.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace {

// One certificate shared by both questions, with subject and issuer equal and every field filled,
// so the question text has something to show in each line.
RdpCertificate windowsHostCertificate()
{
    RdpCertificate certificate;
    certificate.host = u"10.0.0.5:3389"_s;
    certificate.commonName = u"WIN-7Q2K4VD3M1P"_s;
    certificate.subject = u"CN = WIN-7Q2K4VD3M1P"_s;
    certificate.issuer = u"CN = WIN-7Q2K4VD3M1P"_s;
    certificate.fingerprint =
        u"d3:a9:2f:4f:10:f8:28:8d:53:e8:59:f7:04:cb:e3:fd:4c:4c:c7:89:ca:c5:5a:00:c0:54:10:08:b5:5c:3d:70"_s;
    return certificate;
}

} // namespace

CORVANE_WINDOW_SHOT("rdp-certificate-question")
{
    // The first-contact question, asked with Yes and No buttons and the confirmation icon.
    return makeMessageBox(u"询问"_s, certificateQuestionText(windowsHostCertificate()), MessageIcon::Confirmation,
                          MessageButton::Yes | MessageButton::No);
}

CORVANE_WINDOW_SHOT("rdp-certificate-changed")
{
    // A changed certificate: the previous subject, issuer and fingerprint take the old values and
    // a new fingerprint replaces the current one, so the text can set old against new.
    RdpCertificate certificate = windowsHostCertificate();
    certificate.changed = true;
    certificate.previousSubject = certificate.subject;
    certificate.previousIssuer = certificate.issuer;
    certificate.previousFingerprint = certificate.fingerprint;
    certificate.fingerprint =
        u"1f:48:c1:cb:13:72:5e:6b:c3:1e:94:dc:7d:e3:66:c7:2d:75:63:7b:f7:06:8b:5d:52:8c:de:91:2a:a2:18:87"_s;
    // Shown as a warning rather than a question, with No passed as a further button argument.
    return makeMessageBox(u"警告"_s, certificateQuestionText(certificate), MessageIcon::Warning,
                          MessageButton::Yes | MessageButton::No, MessageButton::No);
}

CORVANE_WINDOW_SHOT("rdp-error")
{
    // The error joins a fixed sentence naming the host with whatever text rdpClientExitReason
    // gives for this exit code.
    return makeMessageBox(u"错误"_s, u"无法打开远程桌面“10.0.0.5:3389”："_s + rdpClientExitReason(147),
                          MessageIcon::Error, MessageButton::Ok);
}
