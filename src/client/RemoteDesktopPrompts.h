#pragma once

// How the client's windows answer the RDP client: its certificate question as a question box, its errors as an
// error box.

#include "public/RdpClientProcess.h"

#include <QString>

// The question about a certificate the RDP client cannot verify: the host and the certificate's fingerprint;
// for a certificate that changed since the user accepted one, that it changed, with both fingerprints.
QString certificateQuestionText(const RdpCertificate& certificate);

// Trusts the certificate when the user answers 是; a changed certificate is asked as a warning whose Enter key
// answers 否.
bool askToTrustCertificate(const RdpCertificate& certificate);

// The prompts the main window hands to the RDP client it starts.
RdpClientPrompts remoteDesktopPrompts();
