#include "service/LastAnswer.h"

#include <algorithm>
#include <cstring>

namespace {

// The decoder reads held-back bytes in slices of this size, the size in which the transport hands it an
// answer's bytes, so that the transport looks at its clocks as often as it would while they arrive.
constexpr qsizetype sliceBytes = 4 * 1024;

// How many bytes at the start of a and b are the same.
qsizetype sameBytes(const char* a, const char* b, qsizetype n)
{
    if (std::memcmp(a, b, size_t(n)) == 0)
        return n;
    return std::mismatch(a, a + n, b).first - a;
}

} // namespace

void LastAnswer::clear()
{
    m_bytes = QByteArray();
    m_announcedLength = -1;
}

AnswerComparison::AnswerComparison(LastAnswer& last, AnswerSink& decoder, bool compare)
    : m_last(last), m_decoder(decoder), m_comparing(compare && !last.isEmpty())
{
    if (!m_comparing)
        diverge();
}

AnswerComparison::~AnswerComparison()
{
    // An answer that failed, or was not read to its end, is no answer to compare the next one with.
    if (!m_finished)
        m_last.clear();
}

void AnswerComparison::diverge()
{
    m_comparing = false;
    // The buffer keeps its room: the new answer takes the place of the last one.
    m_last.m_bytes.resize(m_taken);
    m_fed = 0;
}

void AnswerComparison::announceLength(qint64 bytes)
{
    m_decoder.announceLength(bytes);
    m_announcedLength = bytes;
    // Answers of different announced lengths differ; equal answers may still announce different lengths (when
    // compressed), and are then read whole, as any other that differs.
    if (m_comparing && bytes != m_last.m_announcedLength)
        diverge();
    if (!m_comparing && m_taken == 0)
        m_last.m_bytes.reserve(qsizetype(bytes));
}

void AnswerComparison::addData(QByteArrayView bytes)
{
    if (m_comparing) {
        const qsizetype room = m_last.m_bytes.size() - m_taken;
        const qsizetype same =
            sameBytes(m_last.m_bytes.constData() + m_taken, bytes.data(), std::min(room, bytes.size()));
        m_taken += same;
        if (same == bytes.size())
            return;
        diverge();
        bytes = bytes.sliced(same);
    }
    const bool heldBack = m_fed < m_last.m_bytes.size();
    m_last.m_bytes.append(bytes);
    m_taken += bytes.size();
    // The decoder reads as the bytes arrive, once it has caught up with the bytes it was given late.
    if (!heldBack) {
        m_fed += bytes.size();
        m_decoder.addData(bytes);
    }
}

bool AnswerComparison::catchUp()
{
    const qsizetype kept = m_last.m_bytes.size();
    if (m_comparing || m_fed >= kept)
        return false;
    const qsizetype slice = std::min(sliceBytes, kept - m_fed);
    const QByteArrayView bytes = QByteArrayView(m_last.m_bytes).sliced(m_fed, slice);
    m_fed += slice;
    m_decoder.addData(bytes);
    return m_fed < kept;
}

void AnswerComparison::bodyEnded()
{
    // Shorter than the last answer: it differs at its end.
    if (m_comparing && m_taken < m_last.m_bytes.size())
        diverge();
}

void AnswerComparison::finish()
{
    bodyEnded();
    if (m_comparing) {
        m_unchanged = true;
    } else {
        while (catchUp()) {
        }
        m_decoder.finish();
    }
    // Room left over from a much longer last answer is given back.
    QByteArray& kept = m_last.m_bytes;
    if (kept.capacity() - kept.size() > kept.size() / 4)
        kept.squeeze();
    m_last.m_announcedLength = m_announcedLength;
    m_finished = true;
}
