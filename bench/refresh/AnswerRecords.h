#pragma once

// The floor of a refresh: the answer's bytes split into its records (one per VM element) and each record compared
// by id, byte for byte, with the previous answer's record of that id. Whatever else a merge does, it has to find
// out at least this much to know what changed: nothing is decoded, no text is made, and the previous answer's
// records are at hand, kept from its own turn.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <vector>

#include <string.h>

namespace refreshbench {

struct AnswerRecords
{
    QByteArray bytes;
    std::vector<QByteArrayView> records;
    QHash<QByteArrayView, qsizetype> byId; // id -> record
};

namespace detail {

// The first place of needle in text from at, or -1; glibc's memmem, the fastest search at hand.
inline qsizetype find(QByteArrayView text, QByteArrayView needle, qsizetype at)
{
    if (at >= text.size())
        return -1;
    const void* found = memmem(text.data() + at, size_t(text.size() - at), needle.data(), size_t(needle.size()));
    return found ? qsizetype(static_cast<const char*>(found) - text.data()) : -1;
}

// The next element named name (with or without a namespace prefix) from at: the start of its start tag and the end
// of its end tag, or {-1, -1}.
inline std::pair<qsizetype, qsizetype> nextElement(QByteArrayView text, QByteArrayView name, qsizetype at)
{
    for (;;) {
        const qsizetype found = find(text, name, at);
        if (found < 0)
            return {-1, -1};
        at = found + name.size();
        // "<OZVM>" or "<p:OZVM>", not "</OZVM>" nor "<OZVMx>".
        qsizetype open = found - 1;
        while (open >= 0 && text[open] != '<' && text[open] != '>' && text[open] != '/' && text[open] != ' ')
            --open;
        if (open < 0 || text[open] != '<' || (open != found - 1 && text[found - 1] != ':') || at >= text.size() ||
            (text[at] != '>' && text[at] != ' '))
            continue;
        const qsizetype endName = find(text, name, at);
        // The end tag: "</" [prefix] name ">".
        for (qsizetype close = endName; close >= 0; close = find(text, name, close + name.size())) {
            qsizetype slash = close - 1;
            while (slash >= 0 && text[slash] != '/' && text[slash] != '<' && text[slash] != '>')
                --slash;
            const qsizetype after = close + name.size();
            if (slash > 0 && text[slash] == '/' && text[slash - 1] == '<' &&
                (slash == close - 1 || text[close - 1] == ':') && after < text.size() && text[after] == '>')
                return {open, after + 1};
        }
        return {-1, -1};
    }
}

// The text of the first child element named name in record.
inline QByteArrayView childText(QByteArrayView record, QByteArrayView name)
{
    const auto [start, end] = nextElement(record, name, 0);
    if (start < 0)
        return {};
    const QByteArrayView element = record.sliced(start, end - start);
    const qsizetype textStart = element.indexOf('>') + 1;
    const qsizetype textEnd = element.lastIndexOf('<');
    return textEnd > textStart ? element.sliced(textStart, textEnd - textStart) : QByteArrayView();
}

} // namespace detail

// expectedRecords: as many as the previous answer held, for the room to be made at once.
inline AnswerRecords splitAnswer(QByteArray answer, qsizetype expectedRecords = 0, QByteArrayView recordName = "OZVM",
                                 QByteArrayView idName = "id")
{
    AnswerRecords split;
    split.bytes = std::move(answer);
    split.records.reserve(size_t(expectedRecords));
    split.byId.reserve(expectedRecords);
    const QByteArrayView text(split.bytes);
    for (qsizetype at = 0;;) {
        const auto [start, end] = detail::nextElement(text, recordName, at);
        if (start < 0)
            break;
        const QByteArrayView record = text.sliced(start, end - start);
        split.byId.insert(detail::childText(record, idName), qsizetype(split.records.size()));
        split.records.push_back(record);
        at = end;
    }
    return split;
}

struct RecordChanges
{
    qsizetype changed = 0; // the id is in both, its record's bytes differ
    qsizetype added = 0;   // the id is new
    qsizetype removed = 0; // the id is gone
    qsizetype total() const { return changed + added + removed; }
};

inline RecordChanges compareById(const AnswerRecords& previous, const AnswerRecords& next)
{
    RecordChanges changes;
    qsizetype kept = 0;
    for (auto it = next.byId.cbegin(); it != next.byId.cend(); ++it) {
        const auto old = previous.byId.constFind(it.key());
        if (old == previous.byId.cend()) {
            ++changes.added;
            continue;
        }
        ++kept;
        if (previous.records[size_t(old.value())] != next.records[size_t(it.value())])
            ++changes.changed;
    }
    changes.removed = previous.byId.size() - kept;
    return changes;
}

} // namespace refreshbench
