#pragma once

// Reads the answer to one call as its bytes arrive: each piece is parsed at once and the values go
// straight into the result slot, so the answer is never held whole. A fault raises SoapFault as soon as it
// has been read; an answer that breaks the rules raises CorvaneError at the first byte that shows it, or
// at finish() when the answer stops before its document ends. So does an answer beyond the limits below and
// those of MarkupLimits: what one answer may cost to read is bounded by them, not only by its bytes.

#include "service/AnswerSink.h"
#include "service/MarkupLimits.h"
#include "service/SoapWire.h"

#include <QHash>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <vector>

class ResponseDecoder : public AnswerSink
{
public:
    // Far above any real answer: the elements of one nest eight deep, and a list of 100,000 VMs is a large one.
    // Half a million VMs, fetched and prepared for the list, take about half of what a client may use; the
    // deeper elements nest, the longer the reader looks for each namespace.
    static constexpr int mostDepth = 64;
    static constexpr qint64 mostItems = 500'000;

    // result may be null for an operation without result; raises CorvaneError when it does not fit.
    ResponseDecoder(const OperationInfo& op, WireSlot* result);

    void announceLength(qint64 bytes) override { m_announcedBytes = bytes; }
    void addData(QByteArrayView bytes) override;
    void finish() override;

private:
    enum class Frame { Document, Envelope, Body, Fault, FaultCode, FaultString, Response, Scalar, List, Record };
    struct Level
    {
        Frame frame;
        const TypeInfo* type = nullptr;     // Scalar and List
        const RecordInfo* record = nullptr; // Record
        void* value = nullptr;              // where the value goes
        bool* flag = nullptr;               // the specified flag of an optional member
        const MemberInfo* member = nullptr; // Scalar: the record's member it is
        bool isResult = false;              // List: the operation's result, sized by the announced length
        qint64 firstItemAt = -1;            // List: where its first item began, while it is not sized yet
    };

    qsizetype wellFormedUtf8(QByteArrayView bytes);
    void readTokens();
    void startElement();
    void endElement();
    void startInsideList(Level& list);
    void reserveFor(Level& list);
    void startInsideRecord(const Level& record);
    void pushValue(const TypeInfo& type, void* value, bool* flag);
    void storeScalar(const Level& level);
    void skipElement() { m_skipDepth = 1; }
    bool inService() const;
    bool isNil() const;
    bool collectsText() const;
    [[noreturn]] void malformed(const QString& what) const;
    [[noreturn]] void exceeded(const QString& what) const;
    [[noreturn]] void badValue(const QString& value, const TypeInfo& type) const;
    [[noreturn]] void throwFault() const;

    const OperationInfo& m_op;
    WireSlot* m_result;
    const QString m_responseName;
    const QString m_resultName;
    // The answer is UTF-8, whatever its XML declaration says. It is checked and decoded here as it arrives,
    // so that an answer reads the same however the network cut it into pieces.
    struct Utf8State
    {
        int continuations = 0; // bytes still to come of the current character
        uchar low = 0x80;      // the range of the next one
        uchar high = 0xBF;
    };
    Utf8State m_utf8;
    QStringDecoder m_utf8Decoder{QStringConverter::Utf8};
    qint64 m_bytesTaken = 0;
    MarkupLimits m_markup;
    int m_depth = 0;
    qint64 m_items = 0;
    QXmlStreamReader m_reader;
    std::vector<Level> m_levels;
    int m_skipDepth = 0;
    // The text of the value being read; its buffer is kept from value to value.
    QString m_text;
    // The last text stored in each member of a record.
    QHash<const MemberInfo*, QString> m_lastTexts;
    qint64 m_announcedBytes = 0;
    bool m_rootSeen = false;
    bool m_bodySeen = false;
    bool m_bodyHasChild = false;
    bool m_ended = false;
    QString m_faultCode;
    QString m_faultText;
    bool m_faultHasText = false;
};

namespace soapwire {

// Reads the whole answer to one call into the result slot (may be null for an operation without result).
// Raises SoapFault for a SOAP fault and CorvaneError for an answer that is not well-formed or lacks the
// operation's response element.
void decodeResponse(const OperationInfo& op, const QByteArray& response, WireSlot* result);

} // namespace soapwire
