#pragma once

// Takes the body of one answer piece by piece, as the transport receives it, so that no one has to hold
// the answer whole.

#include <QByteArrayView>

class AnswerSink
{
public:
    virtual ~AnswerSink() = default;

    // The length the answer announces, before its first bytes, when it announces one. A sink may size what it
    // fills by it; the bytes that arrive are what counts.
    virtual void announceLength(qint64 /*bytes*/) {}
    // The next bytes of the body. Raises CorvaneError (SoapFault for a fault) to end the exchange early.
    virtual void addData(QByteArrayView bytes) = 0;
    // The body is complete. Raises CorvaneError when what arrived is not a whole answer.
    virtual void finish() = 0;
};
