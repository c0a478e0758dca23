#include "service/ResponseDecoder.h"

#include "service/ServiceErrors.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace soapwire;

ResponseDecoder::ResponseDecoder(const OperationInfo& op, WireSlot* result)
    : m_op(op), m_result(result), m_responseName(op.name + "Response"_L1), m_resultName(op.name + "Result"_L1)
{
    if (op.result && (!result || result->type != op.result))
        throw CorvaneError(u"%1 的结果不是 %2 类型"_s.arg(op.name, op.result->xmlName));
    m_levels.push_back({Frame::Document});
}

void ResponseDecoder::addData(QByteArrayView bytes)
{
    if (m_ended) {
        // Only blanks may follow the document.
        const bool blank = std::all_of(bytes.begin(), bytes.end(),
                                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
        if (!blank)
            malformed(u"文档结束后还有多余的内容"_s);
        return;
    }
    // What comes before a byte that is no UTF-8 or that breaks a limit is read first, as it would be had the
    // network delivered the answer only up to that byte. The reader never sees the byte itself.
    const qsizetype good = wellFormedUtf8(bytes);
    const qsizetype admitted = m_markup.admit(bytes.first(good));
    m_reader.addData(m_utf8Decoder.decode(bytes.first(admitted)));
    readTokens();
    if (admitted < good) {
        if (m_markup.refusal() == MarkupLimits::Refusal::Declaration)
            malformed(u"其中含有%1"_s.arg(m_markup.refusalText()));
        exceeded(m_markup.refusalText());
    }
    if (good < bytes.size())
        malformed(u"第 %1 字节处不是有效的 UTF-8 编码"_s.arg(m_bytesTaken + 1));
}

qsizetype ResponseDecoder::wellFormedUtf8(QByteArrayView bytes)
{
    // The well-formed byte sequences of the Unicode standard: no overlong forms, no surrogates, nothing
    // beyond U+10FFFF. A character may be split between two pieces.
    Utf8State& s = m_utf8;
    for (qsizetype i = 0; i < bytes.size(); ++i, ++m_bytesTaken) {
        // Plain ASCII, most of an answer, eight bytes at a time.
        if (s.continuations == 0) {
            quint64 word;
            while (i + qsizetype(sizeof word) <= bytes.size()) {
                std::memcpy(&word, bytes.data() + i, sizeof word);
                if (word & 0x8080808080808080ULL)
                    break;
                i += sizeof word;
                m_bytesTaken += sizeof word;
            }
            if (i == bytes.size())
                break;
        }
        const uchar b = uchar(bytes[i]);
        if (s.continuations > 0) {
            if (b < s.low || b > s.high)
                return i;
            --s.continuations;
            s.low = 0x80;
            s.high = 0xBF;
        } else if (b >= 0x80) {
            if (b >= 0xC2 && b <= 0xDF)
                s.continuations = 1;
            else if (b >= 0xE0 && b <= 0xEF)
                s.continuations = 2;
            else if (b >= 0xF0 && b <= 0xF4)
                s.continuations = 3;
            else
                return i;
            if (b == 0xE0)
                s.low = 0xA0;
            else if (b == 0xED)
                s.high = 0x9F;
            else if (b == 0xF0)
                s.low = 0x90;
            else if (b == 0xF4)
                s.high = 0x8F;
        }
    }
    return bytes.size();
}

void ResponseDecoder::finish()
{
    // The start of a character whose rest never came: nothing may follow the envelope but blanks.
    if (m_utf8.continuations > 0)
        malformed(u"最后一个字符不完整"_s);
    if (m_ended)
        return;
    if (!m_rootSeen)
        malformed(u"应答为空"_s);
    malformed(u"应答在文档结束前中断（第 %1 行，第 %2 列）"_s.arg(m_reader.lineNumber()).arg(m_reader.columnNumber()));
}

void ResponseDecoder::readTokens()
{
    while (!m_ended) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::Invalid:
            // The rest of the token has not arrived yet; the reader goes on from here with the next bytes.
            if (m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                return;
            malformed(u"%1（第 %2 行，第 %3 列）"_s.arg(m_reader.errorString())
                          .arg(m_reader.lineNumber())
                          .arg(m_reader.columnNumber()));
        case QXmlStreamReader::StartElement:
            if (++m_depth > mostDepth)
                exceeded(u"元素嵌套超过 %1 层"_s.arg(mostDepth));
            startElement();
            break;
        case QXmlStreamReader::EndElement:
            --m_depth;
            endElement();
            break;
        case QXmlStreamReader::Characters:
            if (m_levels.size() == 1 && m_rootSeen && !m_reader.isWhitespace())
                malformed(u"文档结束后还有多余的内容"_s);
            if (collectsText())
                m_text += m_reader.text();
            break;
        case QXmlStreamReader::EndDocument:
            m_ended = true;
            break;
        default:
            // Only blanks may follow the envelope, whether they arrive with it or after it.
            if (m_levels.size() == 1 && m_rootSeen)
                malformed(u"文档结束后还有多余的内容"_s);
            break;
        }
    }
}

bool ResponseDecoder::collectsText() const
{
    if (m_skipDepth > 0)
        return false;
    const Frame frame = m_levels.back().frame;
    return frame == Frame::Scalar || frame == Frame::FaultCode || frame == Frame::FaultString;
}

bool ResponseDecoder::inService() const
{
    return m_reader.namespaceUri() == serviceNamespace;
}

bool ResponseDecoder::isNil() const
{
    const QStringView nil = m_reader.attributes().value(instanceNamespace, "nil"_L1);
    return nil == "true"_L1 || nil == "1"_L1;
}

void ResponseDecoder::startElement()
{
    if (m_skipDepth > 0) {
        ++m_skipDepth;
        return;
    }
    Level& top = m_levels.back();
    const QStringView name = m_reader.name();
    const bool inEnvelope = m_reader.namespaceUri() == envelopeNamespace;
    switch (top.frame) {
    case Frame::Document:
        if (name != "Envelope"_L1 || !inEnvelope)
            malformed(u"根元素不是 SOAP 1.1 的 Envelope"_s);
        m_rootSeen = true;
        m_levels.push_back({Frame::Envelope});
        break;
    case Frame::Envelope:
        if (m_bodySeen || name != "Body"_L1 || !inEnvelope) {
            skipElement();
            break;
        }
        m_bodySeen = true;
        m_levels.push_back({Frame::Body});
        break;
    case Frame::Body:
        // Only the first element of the Body counts.
        if (m_bodyHasChild) {
            skipElement();
            break;
        }
        m_bodyHasChild = true;
        if (name == "Fault"_L1 && inEnvelope)
            m_levels.push_back({Frame::Fault});
        else if (name == m_responseName && inService())
            m_levels.push_back({Frame::Response});
        else
            malformed(u"Body 中缺少 %1 元素"_s.arg(m_responseName));
        break;
    case Frame::Fault:
        if (name == "faultcode"_L1) {
            m_text.clear();
            m_levels.push_back({Frame::FaultCode});
        } else if (name == "faultstring"_L1) {
            m_text.clear();
            m_levels.push_back({Frame::FaultString});
        } else {
            skipElement();
        }
        break;
    case Frame::Response:
        if (m_op.result && name == m_resultName && inService() && !isNil()) {
            void* target = m_result->value;
            // A record result is made when its element arrives; the slot owns it.
            if (m_op.result->kind == WireKind::Record)
                target = m_op.result->record->makeOwned(target);
            pushValue(*m_op.result, target, nullptr);
            m_levels.back().isResult = m_levels.back().frame == Frame::List;
        } else {
            skipElement();
        }
        break;
    case Frame::FaultCode:
    case Frame::FaultString:
    case Frame::Scalar:
        malformed(u"元素 %1 应当只含文本，却含有子元素"_s.arg(name));
    case Frame::List:
        startInsideList(top);
        break;
    case Frame::Record:
        startInsideRecord(top);
        break;
    }
}

void ResponseDecoder::reserveFor(Level& list)
{
    // The result's items are counted in advance from the length the answer announced and the room its first
    // item took, with an eighth more, so that a long list is not copied as it grows. Never more than the
    // announced length in memory, nor more items than an answer may hold: a first item that is all but empty does
    // not reserve a huge list.
    const qint64 at = m_reader.characterOffset();
    if (list.firstItemAt < 0) {
        list.firstItemAt = at;
        return;
    }
    list.isResult = false;
    const qint64 itemLength = at - list.firstItemAt;
    if (itemLength <= 0)
        return;
    const TypeInfo& type = *list.type;
    const qint64 itemSize = type.kind == WireKind::RecordArray   ? qint64(type.record->size)
                            : type.kind == WireKind::StringArray ? qint64(sizeof(QString))
                                                                 : qint64(sizeof(int));
    const qint64 expected = 1 + std::max<qint64>(0, m_announcedBytes - list.firstItemAt) / itemLength;
    const qsizetype count = qsizetype(std::min({expected + expected / 8, m_announcedBytes / itemSize, mostItems}));
    switch (type.kind) {
    case WireKind::StringArray:
        static_cast<QStringList*>(list.value)->reserve(count);
        break;
    case WireKind::IntArray:
        static_cast<QList<int>*>(list.value)->reserve(count);
        break;
    case WireKind::RecordArray:
        type.record->reserve(list.value, count);
        break;
    default:
        break;
    }
}

void ResponseDecoder::startInsideList(Level& list)
{
    const TypeInfo& type = *list.type;
    if (m_reader.name() != type.itemName || !inService()) {
        skipElement();
        return;
    }
    if (++m_items > mostItems)
        exceeded(u"数据项超过 %1 个"_s.arg(mostItems));
    if (list.isResult && m_announcedBytes > 0)
        reserveFor(list);
    switch (type.kind) {
    case WireKind::StringArray: {
        auto* items = static_cast<QStringList*>(list.value);
        items->append(QString());
        if (isNil())
            skipElement();
        else
            pushValue(stringType(), &items->last(), nullptr);
        break;
    }
    case WireKind::IntArray: {
        auto* items = static_cast<QList<int>*>(list.value);
        items->append(0);
        pushValue(intType(), &items->last(), nullptr);
        break;
    }
    case WireKind::RecordArray:
        if (isNil())
            skipElement();
        else
            m_levels.push_back({Frame::Record, nullptr, type.record, type.record->append(list.value)});
        break;
    default:
        skipElement();
        break;
    }
}

void ResponseDecoder::startInsideRecord(const Level& record)
{
    const MemberInfo* member = nullptr;
    if (inService()) {
        const QStringView name = m_reader.name();
        for (const MemberInfo& m : record.record->members) {
            if (name == m.wireName) {
                member = &m;
                break;
            }
        }
    }
    if (!member || isNil()) {
        skipElement();
        return;
    }
    pushValue(*member->type, member->field(record.value), member->flag ? member->flag(record.value) : nullptr);
    m_levels.back().member = member;
}

void ResponseDecoder::pushValue(const TypeInfo& type, void* value, bool* flag)
{
    switch (type.kind) {
    case WireKind::String:
    case WireKind::Int:
    case WireKind::Boolean:
    case WireKind::Long:
    case WireKind::UnsignedByte:
    case WireKind::DateTime:
        m_text.resize(0);
        m_levels.push_back({Frame::Scalar, &type, nullptr, value, flag});
        break;
    case WireKind::StringArray:
        static_cast<QStringList*>(value)->clear();
        m_levels.push_back({Frame::List, &type, nullptr, value, flag});
        break;
    case WireKind::IntArray:
        static_cast<QList<int>*>(value)->clear();
        m_levels.push_back({Frame::List, &type, nullptr, value, flag});
        break;
    case WireKind::RecordArray:
        m_levels.push_back({Frame::List, &type, nullptr, value, flag});
        break;
    case WireKind::Record:
        // Here value is the record itself.
        m_levels.push_back({Frame::Record, &type, type.record, value, flag});
        break;
    }
}

void ResponseDecoder::endElement()
{
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return;
    }
    const Level level = m_levels.back();
    m_levels.pop_back();
    switch (level.frame) {
    case Frame::Envelope:
        if (!m_bodySeen)
            malformed(u"Envelope 中没有 Body 元素"_s);
        break;
    case Frame::Body:
        if (!m_bodyHasChild)
            malformed(u"Body 中缺少 %1 元素"_s.arg(m_responseName));
        break;
    case Frame::Fault:
        throwFault();
    case Frame::FaultCode:
        m_faultCode = m_text;
        break;
    case Frame::FaultString:
        m_faultText = m_text;
        m_faultHasText = true;
        break;
    case Frame::Scalar:
        storeScalar(level);
        break;
    case Frame::Document:
    case Frame::Response:
    case Frame::List:
    case Frame::Record:
        break;
    }
    if (level.flag)
        *level.flag = true;
}

void ResponseDecoder::storeScalar(const Level& level)
{
    const TypeInfo& type = *level.type;
    void* value = level.value;
    switch (type.kind) {
    case WireKind::String: {
        // A copy of its own size: the text's buffer stays for the next value. The records of a list often repeat
        // a member's text (an OS, a host): a text equal to the one the member had in the record before shares
        // its copy.
        QString& target = *static_cast<QString*>(value);
        if (m_text.isEmpty()) {
            target = QString();
        } else if (level.member) {
            QString& last = m_lastTexts[level.member];
            if (last != m_text)
                last = QString(m_text.constData(), m_text.size());
            target = last;
        } else {
            target = QString(m_text.constData(), m_text.size());
        }
        break;
    }
    case WireKind::Int: {
        bool ok = false;
        *static_cast<int*>(value) = m_text.trimmed().toInt(&ok);
        if (!ok)
            badValue(m_text, type);
        break;
    }
    case WireKind::Boolean: {
        const QString t = m_text.trimmed();
        if (t == "true"_L1 || t == "1"_L1)
            *static_cast<bool*>(value) = true;
        else if (t == "false"_L1 || t == "0"_L1)
            *static_cast<bool*>(value) = false;
        else
            badValue(t, type);
        break;
    }
    case WireKind::Long: {
        bool ok = false;
        *static_cast<qint64*>(value) = m_text.trimmed().toLongLong(&ok);
        if (!ok)
            badValue(m_text, type);
        break;
    }
    case WireKind::UnsignedByte: {
        bool ok = false;
        const uint v = m_text.trimmed().toUInt(&ok);
        if (!ok || v > 255)
            badValue(m_text, type);
        *static_cast<quint8*>(value) = quint8(v);
        break;
    }
    case WireKind::DateTime: {
        const QString t = m_text.trimmed();
        const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (!dt.isValid())
            badValue(t, type);
        *static_cast<XsDateTime*>(value) = dt;
        break;
    }
    default:
        break;
    }
}

void ResponseDecoder::malformed(const QString& what) const
{
    throw CorvaneError(u"服务对 %1 的应答不是有效的 SOAP 消息：%2"_s.arg(m_op.name, what));
}

void ResponseDecoder::exceeded(const QString& what) const
{
    throw CorvaneError(u"服务对 %1 的应答超出了客户端的读取限制：%2"_s.arg(m_op.name, what));
}

void ResponseDecoder::badValue(const QString& value, const TypeInfo& type) const
{
    malformed(u"“%1”不是有效的 %2 值"_s.arg(value, type.xmlName));
}

void ResponseDecoder::throwFault() const
{
    if (!m_faultHasText)
        malformed(u"Fault 中没有 faultstring 元素"_s);
    // Callers take an empty error text for success, so a fault must never arrive without words.
    QString text = m_faultText;
    if (text.trimmed().isEmpty())
        text = u"服务返回了错误（%1），但没有错误说明"_s.arg(m_faultCode);
    throw SoapFault(m_faultCode, text);
}

void soapwire::decodeResponse(const OperationInfo& op, const QByteArray& response, WireSlot* result)
{
    ResponseDecoder decoder(op, result);
    decoder.announceLength(response.size());
    // In pieces, as from the network: the reader then never holds more than a piece of the answer decoded.
    constexpr qsizetype piece = 32 * 1024;
    for (qsizetype at = 0; at < response.size(); at += piece)
        decoder.addData(QByteArrayView(response).sliced(at, std::min(piece, response.size() - at)));
    decoder.finish();
}
