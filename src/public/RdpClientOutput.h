#pragma once

// What the RDP client (xfreerdp) says: the certificate question it asks on its standard input, and what its
// exit code means.

#include <QString>

#include <optional>

// A certificate the RDP client could not verify, as it describes it before it asks whether to trust it.
struct RdpCertificate
{
    QString host; // "address:port", as the RDP client names it
    QString commonName;
    QString subject;
    QString issuer;
    QString fingerprint;
    // The host showed another certificate before, one the user accepted then.
    bool changed = false;
    QString previousSubject;
    QString previousIssuer;
    QString previousFingerprint;
};

// The question's own words, with which its line ends while the RDP client waits for the answer.
inline constexpr char rdpCertificateQuestion[] = "Do you trust the above certificate? (Y/T/N)";

// The certificate that the output's last certificate question is about; nothing when the output asks none, or
// when it does not describe the certificate it asks about.
std::optional<RdpCertificate> certificateAskedAbout(const QString& output);

// Why the RDP client ended with this exit code, as a sentence in Chinese; empty for the ends of a session that
// are no error: closed by the user, disconnected or logged off from inside it or by the server's administrator,
// a connection the user cancelled.
QString rdpClientExitReason(int exitCode);
