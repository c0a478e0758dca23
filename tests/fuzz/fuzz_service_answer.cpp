// The service's answers: any bytes decode into an operation's result or end in an error, and an answer fed
// in small pieces, as a slow network hands it over, decodes exactly as the whole answer does.
//
// Input: one byte choosing the operation (by its place in the interface), one byte choosing how the
// answer is cut into pieces, then the answer's body.

#include "fuzz/FuzzCheck.h"

#include "service/OZDesktopService.h"
#include "service/ResponseDecoder.h"
#include "service/SoapWire.h"

#include <functional>
#include <map>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One value as text, members and items included, so that two decodings can be compared.
void describe(QString& out, const TypeInfo& type, const void* value);

void describeRecord(QString& out, const RecordInfo& record, const void* value)
{
    out += u'{';
    auto* fields = const_cast<void*>(value);
    for (const MemberInfo& member : record.members) {
        out += member.wireName + u'=';
        if (member.flag && !*member.flag(fields))
            out += u"(unset)"_s;
        else
            describe(out, *member.type, member.field(fields));
        out += u';';
    }
    out += u'}';
}

void describe(QString& out, const TypeInfo& type, const void* value)
{
    switch (type.kind) {
    case WireKind::String:
        out += u'"' + *static_cast<const QString*>(value) + u'"';
        break;
    case WireKind::Int:
        out += QString::number(*static_cast<const int*>(value));
        break;
    case WireKind::Boolean:
        out += *static_cast<const bool*>(value) ? u"true"_s : u"false"_s;
        break;
    case WireKind::Long:
        out += QString::number(*static_cast<const qint64*>(value));
        break;
    case WireKind::UnsignedByte:
        out += QString::number(*static_cast<const quint8*>(value));
        break;
    case WireKind::DateTime: {
        const auto& time = *static_cast<const XsDateTime*>(value);
        out += time ? time->toString(Qt::ISODateWithMs) + u'@' + QString::number(time->offsetFromUtc()) : u"(none)"_s;
        break;
    }
    case WireKind::StringArray:
        for (const QString& item : *static_cast<const QStringList*>(value))
            out += u'"' + item + u"\","_s;
        break;
    case WireKind::IntArray:
        for (int item : *static_cast<const QList<int>*>(value))
            out += QString::number(item) + u',';
        break;
    case WireKind::Record:
        describeRecord(out, *type.record, value);
        break;
    case WireKind::RecordArray: {
        const qsizetype count = type.record->count(value);
        for (qsizetype i = 0; i < count; ++i)
            describeRecord(out, *type.record, type.record->at(value, i));
        break;
    }
    }
}

// How one decoding ended: the result, or the kind and text of the error.
struct Outcome
{
    QString kind;
    QString text;
};

using Pieces = std::function<void(AnswerSink&)>;

// No result.
QString describeResult(const TypeInfo*, const std::nullptr_t&)
{
    return {};
}
// A record result, which may be absent.
template <class R> QString describeResult(const TypeInfo* type, const std::unique_ptr<R>& record)
{
    QString out = u"(no record)"_s;
    if (record) {
        out.clear();
        describe(out, *type, record.get());
    }
    return out;
}
template <class T> QString describeResult(const TypeInfo* type, const T& value)
{
    QString out;
    describe(out, *type, &value);
    return out;
}

template <class T> Outcome decodeAs(const OperationInfo& op, const Pieces& feed)
{
    T result{};
    try {
        std::optional<WireSlot> slot;
        if constexpr (!std::is_same_v<T, std::nullptr_t>)
            slot.emplace(result);
        ResponseDecoder decoder(op, slot ? &*slot : nullptr);
        feed(decoder);
        decoder.finish();
        return {u"ok"_s, describeResult(op.result, result)};
    } catch (const SoapFault& fault) {
        return {u"fault"_s, fault.faultCode() + u'|' + fault.message()};
    } catch (const CorvaneError& error) {
        return {u"error"_s, error.message()};
    }
}

using Decoding = Outcome (*)(const OperationInfo&, const Pieces&);

template <class T> void addValue(std::map<const TypeInfo*, Decoding>& table)
{
    table[&WireTypeOf<T>::type()] = &decodeAs<T>;
}
template <class R> void addRecord(std::map<const TypeInfo*, Decoding>& table)
{
    table[&WireTypeOf<R>::type()] = &decodeAs<std::unique_ptr<R>>;
    addValue<QList<R>>(table);
}

// The decoding of every result type of the interface; an operation whose type is missing here stops the
// fuzzer at once, so a new type is never skipped unnoticed.
const std::map<const TypeInfo*, Decoding>& decodings()
{
    static const std::map<const TypeInfo*, Decoding> table = [] {
        std::map<const TypeInfo*, Decoding> t;
        addValue<QString>(t);
        addValue<int>(t);
        addValue<bool>(t);
        addValue<QStringList>(t);
        addValue<QList<int>>(t);
        addRecord<OZVMDeviceAbility>(t);
        addRecord<OZPublishFile>(t);
        addRecord<OZLog>(t);
        addRecord<OZXenServer>(t);
        addRecord<OZUser>(t);
        addRecord<OZLogin2Response>(t);
        addRecord<OZVM>(t);
        addRecord<OZApplyVM>(t);
        addRecord<OZVMDiskSize>(t);
        addRecord<OZSR>(t);
        addRecord<OZVMTemplate>(t);
        addRecord<OZVMDisk>(t);
        addRecord<OZTask>(t);
        addRecord<OZOS>(t);
        for (const OperationInfo& op : serviceOperations()) {
            if (op.result && !t.count(op.result))
                fuzzcheck::fail("no decoding for the result of", QString(op.name));
        }
        return t;
    }();
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::vector<OperationInfo>& operations = serviceOperations();
    const OperationInfo& op = operations[data[0] % operations.size()];
    const quint8 cutting = data[1];
    const QByteArrayView answer(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));

    const Decoding decode = op.result ? decodings().at(op.result) : &decodeAs<std::nullptr_t>;
    const Outcome whole = decode(op, [&](AnswerSink& sink) { sink.addData(answer); });
    const Outcome inPieces = decode(op, [&](AnswerSink& sink) {
        fuzzcheck::PieceSizes sizes(cutting);
        for (qsizetype at = 0; at < answer.size();) {
            const qsizetype n = std::min(sizes.next(), answer.size() - at);
            sink.addData(answer.sliced(at, n));
            at += n;
        }
    });
    // An answer that breaks the rules fails either way, but the reader may notice it at another place.
    const bool same = whole.kind == inPieces.kind && (whole.kind == u"error"_s || whole.text == inPieces.text);
    fuzzcheck::check(
        same, "an answer in pieces decodes otherwise than whole",
        u"\nwhole:     %1 %2\nin pieces: %3 %4"_s.arg(whole.kind, whole.text, inPieces.kind, inPieces.text));
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    decodings();
    return 0;
}
