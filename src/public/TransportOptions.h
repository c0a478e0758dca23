#pragma once

// How the client's calls reach the service: the time-outs of a call and what its transport trusts and
// accepts. The program reads them at start-up and gives them to the windows that make calls; each call's
// transport is made with them (service/SoapTransport.h).

#include <QString>
#include <QtGlobal>

struct TransportOptions
{
    // The most bytes an answer may have unless set otherwise: far above any real answer (a list of 10,000
    // VMs is about 3 MB).
    static constexpr qint64 defaultAnswerLimit = 64 * 1024 * 1024;
    // The connect time-out of a call whose transport keeps its own instead of the session's: a minute, as a
    // system's own connect time-out commonly is.
    static constexpr int ownConnectTimeout = 60000;

    // Time-outs in milliseconds; 0 leaves a phase without a limit of its own.
    int sendTimeout = 0;
    int connectTimeout = 0;
    int receiveTimeout = 0;
    // Name UTF-8 in the content-type header.
    bool utf8InHeader = false;
    // A certificate or CA file trusted on HTTPS besides the system's trust store; empty: none.
    QString trustedCertificateFile;
    qint64 answerLimit = defaultAnswerLimit;

    bool operator==(const TransportOptions&) const = default;
};
