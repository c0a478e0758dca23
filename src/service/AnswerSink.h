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
    // Work that the sink put off (bytes it held back and reads now), one slice at a time: the transport calls
    // it after each piece it hands over until it returns false, and looks at its clocks in between, so that
    // the work counts against the call's time-outs as if the bytes had just arrived. Raises as addData() does.
    virtual bool catchUp() { return false; }
    // Every byte of the body has arrived; the transport still looks at its clocks while the sink catches up.
    virtual void bodyEnded() {}
    // The body is complete. Raises CorvaneError when what arrived is not a whole answer.
    virtual void finish() = 0;
};
