#pragma once

#include "public/Errors.h"

// A fault that the service answered; the message is the fault's text, unchanged.
class SoapFault : public CorvaneError
{
public:
    SoapFault(const QString& faultCode, const QString& faultString) : CorvaneError(faultString), m_faultCode(faultCode)
    {}
    QString faultCode() const { return m_faultCode; }

private:
    QString m_faultCode;
};

// The call did not reach the service or got no usable answer: refused or failed connection, a name that
// does not resolve, an HTTP error status, a time-out, a TLS failure.
class SoapTransportError : public CorvaneError
{
public:
    using CorvaneError::CorvaneError;
};
