#pragma once

// Watches the raw bytes of an answer before the XML reader sees them, for what the reader would otherwise hold
// or work through at once: a text, a tag, a name or a comment of any length, a start tag with any number of
// attributes (the reader compares each with all before it), a document type declaration (its entities expand
// a few bytes into thousands of characters). The bytes arrive in pieces; a token may span any number of them.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

class MarkupLimits
{
public:
    // Far above any real answer, whose texts, tags and names are short and whose elements have a handful of
    // attributes at most (namespace declarations count as attributes).
    static constexpr qsizetype mostTokenBytes = 1024 * 1024;
    static constexpr qsizetype mostNameBytes = 1024;
    static constexpr int mostAttributes = 64;

    enum class Refusal { None, Limit, Declaration };

    // How many of the bytes may go on to the reader: all of them, unless one breaks a limit or starts a
    // document type declaration; refusal() and refusalText() then say which.
    qsizetype admit(QByteArrayView bytes);

    Refusal refusal() const { return m_refusal; }
    // What the first byte not admitted broke, in the words the user reads ("名称长度超过 1024 字节").
    QString refusalText() const { return m_refusalText; }

private:
    enum class State {
        Text,        // between tags
        Open,        // after "<"
        Bang,        // after "<!"
        CommentOpen, // after "<!-"
        Comment,     // inside "<!--", up to "-->"
        CData,       // inside "<![", up to "]]>"
        Pi,          // inside "<?", up to "?>"
        StartName,   // the name of a start tag
        InTag,       // between the attributes of a start tag
        AttrName,    // the name of an attribute
        Value,       // a quoted attribute value
        EndName,     // the name of an end tag
        EndTail,     // after the name of an end tag, up to ">"
    };

    qsizetype refuse(qsizetype at, Refusal why, const QString& text);
    qsizetype tooLong(qsizetype at, QStringView what, qsizetype most);

    State m_state = State::Text;
    qsizetype m_textBytes = 0;  // of the text since the last tag; comments between its parts do not end it
    qsizetype m_tokenBytes = 0; // of the tag, comment or processing instruction being read
    qsizetype m_nameBytes = 0;
    int m_attributes = 0;
    char m_quote = 0;
    // The two bytes before the current one in a comment, CDATA section or processing instruction.
    char m_last = 0;
    char m_beforeLast = 0;
    Refusal m_refusal = Refusal::None;
    QString m_refusalText;
};
