#pragma once

// The last answer to a call that is made again and again with the same request (the VM-list refresh), kept as
// its bytes, and the sink that reads the next answer against it. Between two refreshes the list almost never
// changes, and reading the same bytes again is most of what a refresh costs: while the new answer's bytes are
// the same as the last answer's nothing is decoded, and an answer that is the same to its last byte is not
// decoded at all. At the first byte that differs the decoder gets the bytes so far (the last answer's, which are
// at hand) and then the rest as it arrives, so that it reads exactly what a decode of the whole answer would,
// within the same limits and time-outs.

#include "service/AnswerSink.h"

#include <QByteArray>

class LastAnswer
{
public:
    bool isEmpty() const { return m_bytes.isEmpty(); }
    qsizetype size() const { return m_bytes.size(); }
    // Lets go of the bytes: the next answer is read whole.
    void clear();

private:
    friend class AnswerComparison;
    QByteArray m_bytes;
    qint64 m_announcedLength = -1; // the length the answer announced; -1 for none
};

// Reads one answer against the last one and passes on to the decoder what it has to read. The new answer
// becomes the last one once it has been read whole without error; an answer that fails on the way, or that is
// never finished, leaves the last answer empty.
class AnswerComparison : public AnswerSink
{
public:
    // Without compare (or with no last answer) every byte goes to the decoder as it arrives; the answer is kept
    // all the same, for the next comparison.
    AnswerComparison(LastAnswer& last, AnswerSink& decoder, bool compare);
    ~AnswerComparison() override;

    void announceLength(qint64 bytes) override;
    void addData(QByteArrayView bytes) override;
    bool catchUp() override;
    void bodyEnded() override;
    void finish() override;

    // After finish(): the answer was the last one, byte for byte; the decoder has seen none of it.
    bool isUnchanged() const { return m_unchanged; }

private:
    // The answer differs from the last one after its first m_taken bytes, which the decoder reads first.
    void diverge();

    LastAnswer& m_last;
    AnswerSink& m_decoder;
    bool m_comparing;
    qsizetype m_taken = 0; // bytes of the answer taken so far
    qsizetype m_fed = 0;   // of the kept bytes, those the decoder has read
    qint64 m_announcedLength = -1;
    bool m_unchanged = false;
    bool m_finished = false;
};
