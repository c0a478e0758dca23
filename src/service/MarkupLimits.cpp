#include "service/MarkupLimits.h"

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The bytes that end a name in a tag.
struct NameEnds
{
    bool at[256] = {};
    constexpr NameEnds()
    {
        for (const char c : {' ', '\t', '\r', '\n', '/', '>', '=', '"', '\''})
            at[uchar(c)] = true;
    }
};
constexpr NameEnds nameEnds;

// Where c next occurs from at on, or end. The texts and values of a real answer are short: a few bytes are
// looked at one by one before the rest is searched.
qsizetype find(const char* data, qsizetype at, qsizetype end, char c)
{
    for (const qsizetype near = std::min(end, at + 16); at < near; ++at) {
        if (data[at] == c)
            return at;
    }
    const void* found = at < end ? std::memchr(data + at, c, size_t(end - at)) : nullptr;
    return found ? static_cast<const char*>(found) - data : end;
}

} // namespace

qsizetype MarkupLimits::refuse(qsizetype at, Refusal why, const QString& text)
{
    m_refusal = why;
    m_refusalText = text;
    return at;
}

qsizetype MarkupLimits::tooLong(qsizetype at, QStringView what, qsizetype most)
{
    return refuse(at, Refusal::Limit, u"%1长度超过 %2 字节"_s.arg(what).arg(most));
}

qsizetype MarkupLimits::admit(QByteArrayView bytes)
{
    if (m_refusal != Refusal::None)
        return 0;
    const char* const data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        // Runs of text and of attribute values are taken whole; the rest byte by byte.
        if (m_state == State::Text) {
            const qsizetype lt = find(data, i, size, '<');
            if (m_textBytes + (lt - i) > mostTokenBytes)
                return tooLong(i + (mostTokenBytes - m_textBytes), u"文本", mostTokenBytes);
            m_textBytes += lt - i;
            i = lt;
            if (i == size)
                break;
            // Most tags of a real answer are plain, "<name>", "</name>" or "<name/>", and taken here at once
            // when they are whole in this piece; any other is read byte by byte below.
            const qsizetype nameAt = i + 1 + (i + 1 < size && data[i + 1] == '/');
            qsizetype nameEnd = nameAt;
            while (nameEnd < size && !nameEnds.at[uchar(data[nameEnd])])
                ++nameEnd;
            const qsizetype closing = nameEnd + (nameEnd < size && data[nameEnd] == '/' && data[nameAt - 1] != '/');
            const bool plain = nameEnd > nameAt && nameEnd - nameAt <= mostNameBytes && closing < size &&
                               data[closing] == '>' && data[nameAt] != '!' && data[nameAt] != '?';
            if (plain) {
                m_textBytes = 0;
                i = closing + 1;
                continue;
            }
            m_state = State::Open;
            m_tokenBytes = 1;
            ++i;
            continue;
        }
        if (m_state == State::Value) {
            const qsizetype quote = find(data, i, size, m_quote);
            const qsizetype end = quote < size ? quote + 1 : size;
            if (m_tokenBytes + (end - i) > mostTokenBytes)
                return tooLong(i + (mostTokenBytes - m_tokenBytes), u"标签", mostTokenBytes);
            m_tokenBytes += end - i;
            i = end;
            if (quote < size)
                m_state = State::InTag;
            continue;
        }
        // Names too: they make up most of a real answer's tags.
        if (m_state == State::StartName || m_state == State::AttrName || m_state == State::EndName) {
            qsizetype end = i;
            while (end < size && !nameEnds.at[uchar(data[end])])
                ++end;
            if (end > i) {
                // Whichever limit the run reaches first.
                const qsizetype nameRoom = mostNameBytes - m_nameBytes;
                const qsizetype tokenRoom = mostTokenBytes - m_tokenBytes;
                if (end - i > std::min(nameRoom, tokenRoom)) {
                    return nameRoom <= tokenRoom ? tooLong(i + nameRoom, u"名称", mostNameBytes)
                                                 : tooLong(i + tokenRoom, u"标签", mostTokenBytes);
                }
                m_nameBytes += end - i;
                m_tokenBytes += end - i;
                i = end;
                continue;
            }
        }
        const char c = data[i];
        // A CDATA section is text, and adds to the text around it.
        if (m_state == State::CData) {
            if (++m_textBytes > mostTokenBytes)
                return tooLong(i, u"文本", mostTokenBytes);
            if (c == '>' && m_last == ']' && m_beforeLast == ']')
                m_state = State::Text;
            m_beforeLast = m_last;
            m_last = c;
            ++i;
            continue;
        }
        if (++m_tokenBytes > mostTokenBytes) {
            const bool comment = m_state == State::Comment || m_state == State::CommentOpen;
            return tooLong(i, comment ? u"注释" : m_state == State::Pi ? u"处理指令" : u"标签", mostTokenBytes);
        }
        const auto nameByte = [&] { return ++m_nameBytes <= mostNameBytes; };
        const auto tagEnds = [&] {
            m_state = State::Text;
            m_textBytes = 0;
        };
        switch (m_state) {
        case State::Open:
            m_last = m_beforeLast = 0;
            if (c == '/') {
                m_state = State::EndName;
                m_nameBytes = 0;
            } else if (c == '?') {
                m_state = State::Pi;
            } else if (c == '!') {
                m_state = State::Bang;
            } else {
                m_state = State::StartName;
                m_nameBytes = 1;
                m_attributes = 0;
            }
            break;
        case State::Bang:
            if (c == '-')
                m_state = State::CommentOpen;
            else if (c == '[')
                m_state = State::CData;
            else
                return refuse(i, Refusal::Declaration, u"文档类型声明"_s);
            break;
        case State::CommentOpen:
            // The dashes that open a comment do not close it.
            m_state = State::Comment;
            break;
        case State::Comment:
        case State::Pi: {
            const bool closes = m_state == State::Comment ? (m_last == '-' && m_beforeLast == '-') : m_last == '?';
            if (c == '>' && closes)
                m_state = State::Text;
            m_beforeLast = m_last;
            m_last = c;
            break;
        }
        case State::StartName:
        case State::AttrName:
        case State::InTag:
            if (c == '>') {
                tagEnds();
            } else if (c == '=') {
                // Every attribute has exactly one; the reader refuses a tag where that is not so.
                if (++m_attributes > mostAttributes)
                    return refuse(i, Refusal::Limit, u"某个元素的属性超过 %1 个"_s.arg(mostAttributes));
                m_state = State::InTag;
            } else if (isBlank(c) || c == '/') {
                m_state = State::InTag;
            } else if (m_state == State::InTag && (c == '"' || c == '\'')) {
                m_quote = c;
                m_state = State::Value;
            } else if (m_state == State::InTag) {
                m_state = State::AttrName;
                m_nameBytes = 1;
            } else if (!nameByte()) {
                return tooLong(i, u"名称", mostNameBytes);
            }
            break;
        case State::EndName:
            if (c == '>')
                tagEnds();
            else if (isBlank(c))
                m_state = State::EndTail;
            else if (!nameByte())
                return tooLong(i, u"名称", mostNameBytes);
            break;
        case State::EndTail:
            if (c == '>')
                tagEnds();
            break;
        case State::Text:
        case State::Value:
        case State::CData:
            break;
        }
        ++i;
    }
    return size;
}
