#pragma once

// The wire description of the service's types and operations, and the one encoder and decoder that
// serve them all. Every record and every operation is described once, as data; the typed operations of
// the proxy only hand their arguments and result storage to encodeRequest() and to a ResponseDecoder, which
// reads the answer while it arrives.

#include "service/OZDesktopTypes.h"

#include <QByteArray>
#include <QLatin1StringView>

#include <concepts>
#include <initializer_list>
#include <memory>
#include <vector>

struct RecordInfo;

enum class WireKind { String, Int, Boolean, Long, UnsignedByte, DateTime, StringArray, IntArray, Record, RecordArray };

// One wire type: the XML Schema type of a value and, for arrays, the item element name.
struct TypeInfo
{
    WireKind kind;
    QLatin1StringView xmlName;
    QLatin1StringView itemName; // arrays only
    const RecordInfo* record;   // Record and RecordArray only
};

// One member of a record: its wire name, its type, where it lives in the record and, when optional, its
// specified flag.
struct MemberInfo
{
    QLatin1StringView wireName;
    const TypeInfo* type;
    void* (*field)(void* record);
    bool* (*flag)(void* record); // null for required members
};

// One record class. The functions reach values of the class through untyped storage: a QList of the
// class (arrays) or a std::unique_ptr of it (a record result).
struct RecordInfo
{
    QLatin1StringView name;
    std::vector<MemberInfo> members;
    qsizetype (*count)(const void* list);
    const void* (*at)(const void* list, qsizetype index);
    void* (*append)(void* list);
    void* (*makeOwned)(void* uniquePtr);
    void (*clearOwned)(void* uniquePtr);
    void (*reserve)(void* list, qsizetype count);
    qsizetype size; // of one record in an array
};

// The wire type of a C++ value type; the binding's operation table is checked against it at every call.
template <class T> struct WireTypeOf;

const TypeInfo& stringType();
const TypeInfo& intType();
const TypeInfo& booleanType();
const TypeInfo& longType();
const TypeInfo& unsignedByteType();
const TypeInfo& dateTimeType();
const TypeInfo& arrayOfStringType();
const TypeInfo& arrayOfIntType();

struct WireAccess
{
#define CORVANE_WIRE_RECORD(R) static const RecordInfo& info(const R*);
    CORVANE_WIRE_RECORD(OZVMDeviceAbility)
    CORVANE_WIRE_RECORD(OZPublishFile)
    CORVANE_WIRE_RECORD(OZLog)
    CORVANE_WIRE_RECORD(OZXenServer)
    CORVANE_WIRE_RECORD(OZUser)
    CORVANE_WIRE_RECORD(OZLogin2Response)
    CORVANE_WIRE_RECORD(OZVM)
    CORVANE_WIRE_RECORD(OZApplyVM)
    CORVANE_WIRE_RECORD(OZVMDiskSize)
    CORVANE_WIRE_RECORD(OZSR)
    CORVANE_WIRE_RECORD(OZVMTemplate)
    CORVANE_WIRE_RECORD(OZVMDisk)
    CORVANE_WIRE_RECORD(OZTask)
    CORVANE_WIRE_RECORD(OZOS)
#undef CORVANE_WIRE_RECORD
    template <class R> static const TypeInfo& recordType()
    {
        static const TypeInfo type{
            WireKind::Record, info(static_cast<const R*>(nullptr)).name, {}, &info(static_cast<const R*>(nullptr))};
        return type;
    }
    template <class R> static const TypeInfo& arrayType();
};

template <> struct WireTypeOf<QString>
{
    static const TypeInfo& type() { return stringType(); }
};
template <> struct WireTypeOf<int>
{
    static const TypeInfo& type() { return intType(); }
};
template <> struct WireTypeOf<bool>
{
    static const TypeInfo& type() { return booleanType(); }
};
template <> struct WireTypeOf<QStringList>
{
    static const TypeInfo& type() { return arrayOfStringType(); }
};
template <> struct WireTypeOf<QList<int>>
{
    static const TypeInfo& type() { return arrayOfIntType(); }
};
template <class T>
concept WireRecordType = std::derived_from<T, WireRecord>;
template <WireRecordType R> struct WireTypeOf<R>
{
    static const TypeInfo& type() { return WireAccess::recordType<R>(); }
};
template <WireRecordType R> struct WireTypeOf<QList<R>>
{
    static const TypeInfo& type() { return WireAccess::arrayType<R>(); }
};
// Only the types above travel; a pointer to a record is none of them.
template <class T>
concept WireType = requires
{
    WireTypeOf<T>::type();
};

// The names under which an array of records travels: "ArrayOfOZVM" with items "OZVM".
QLatin1StringView arrayTypeName(const RecordInfo& record);

template <class R> const TypeInfo& WireAccess::arrayType()
{
    static const TypeInfo type{WireKind::RecordArray, arrayTypeName(info(static_cast<const R*>(nullptr))),
                               info(static_cast<const R*>(nullptr)).name, &info(static_cast<const R*>(nullptr))};
    return type;
}

struct ParamInfo
{
    QLatin1StringView name;
    const TypeInfo* type;
};

// One operation of the interface: its name, its parameters in order and its result (null: none).
// The return element is the name followed by "Result".
struct OperationInfo
{
    QLatin1StringView name;
    std::vector<ParamInfo> params;
    const TypeInfo* result;
};

// A typed argument or result slot handed to the encoder or decoder.
// A record argument is the record itself.
struct WireValue
{
    template <WireType T> WireValue(const T& value) : type(&WireTypeOf<T>::type()), value(&value) {}
    const TypeInfo* type;
    const void* value;
};

// A record result may be absent, so the decoder makes it and a std::unique_ptr holds it: a Record slot
// always holds a std::unique_ptr of its record, every other slot the value itself. The constructors are
// the only way to make a slot, so a slot of the wrong kind does not compile.
struct WireSlot
{
    template <WireType T>
    requires(!WireRecordType<T>) WireSlot(T& value) : type(&WireTypeOf<T>::type()), value(&value) {}
    template <WireRecordType R> WireSlot(std::unique_ptr<R>& record) : type(&WireTypeOf<R>::type()), value(&record) {}
    const TypeInfo* type;
    void* value;
};

namespace soapwire {

inline constexpr QLatin1StringView envelopeNamespace{"http://schemas.xmlsoap.org/soap/envelope/"};
inline constexpr QLatin1StringView instanceNamespace{"http://www.w3.org/2001/XMLSchema-instance"};
// The namespace of every operation, parameter, record and array element.
inline constexpr QLatin1StringView serviceNamespace{"http://www.velmar.com.cn/"};

QString serviceNamespaceString();

// The SOAP 1.1 envelope of one call. Raises CorvaneError when the arguments do not match the operation.
QByteArray encodeRequest(const OperationInfo& op, std::initializer_list<WireValue> args);

} // namespace soapwire
