/*
 * Describes each service record once, as a table of wire names, value types and field accessors,
 * and encodes a SOAP request from those tables. makeRecordInfo and the member helpers wrap each
 * record class in type-erased functions, so that generic code can count, index, append to and
 * reserve lists of it and reach each field through a void pointer. The primitive TypeInfo objects
 * are function-local statics, and encodeRequest compares parameter types by address, so a type
 * must come from its accessor and not from a copy. encodeRequest checks the argument count and
 * types, then RequestWriter walks the values recursively, skipping optional members whose flag is
 * off and refusing any text XML cannot carry.
 */
#include "service/SoapWire.h"

#include "service/ServiceErrors.h"

#include <QXmlStreamWriter>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace soapwire;

namespace {

// list must point to a QList<R> of exactly this R; the cast is unchecked, so a table built for one
// record class must never be handed a list of another.
template <class R> qsizetype listCount(const void* list)
{
    return static_cast<const QList<R>*>(list)->size();
}
// Returns the address of the element inside the list, which stays valid only while the list is not
// changed.
template <class R> const void* listAt(const void* list, qsizetype index)
{
    return &static_cast<const QList<R>*>(list)->at(index);
}
// Appends a default-constructed R and returns its address, so a reader can fill the new element in
// place.
template <class R> void* listAppend(void* list)
{
    auto* items = static_cast<QList<R>*>(list);
    items->emplaceBack();
    return &items->last();
}
// owner is a std::unique_ptr<R>; any previous object is destroyed and replaced by a fresh default
// R, whose address is returned.
template <class R> void* makeOwned(void* owner)
{
    auto* p = static_cast<std::unique_ptr<R>*>(owner);
    p->reset(new R);
    return p->get();
}
template <class R> void clearOwned(void* owner)
{
    static_cast<std::unique_ptr<R>*>(owner)->reset();
}
// Lets a reader size a list ahead when it knows the count, e.g. from an announced array length.
template <class R> void listReserve(void* list, qsizetype count)
{
    static_cast<QList<R>*>(list)->reserve(count);
}

// Binds the seven type-erased functions and sizeof(R) to one record class; the member order given
// here is the order in which the encoder writes the children.
template <class R> RecordInfo makeRecordInfo(const char* name, std::vector<MemberInfo> members)
{
    return RecordInfo{QLatin1StringView(name), std::move(members), &listCount<R>,   &listAt<R>, &listAppend<R>,
                      &makeOwned<R>,           &clearOwned<R>,     &listReserve<R>, sizeof(R)};
}

// A null flag marks the member as required: writeRecordChildren then always writes it.
template <class R> MemberInfo requiredMember(const char* wireName, const TypeInfo& type, void* (*field)(void*))
{
    return MemberInfo{QLatin1StringView(wireName), &type, field, nullptr};
}

// flag returns the address of the record's bool that says whether the member is present; when it
// is false the encoder leaves the element out entirely.
template <class R>
MemberInfo optionalMember(const char* wireName, const TypeInfo& type, void* (*field)(void*), bool* (*flag)(void*))
{
    return MemberInfo{QLatin1StringView(wireName), &type, field, flag};
}

} // namespace

// Each primitive type is one function-local static, built once on first use, so every caller gets
// the same address; encodeRequest relies on that address to match a parameter's type.
const TypeInfo& stringType()
{
    static const TypeInfo type{WireKind::String, "string"_L1, {}, nullptr};
    return type;
}
const TypeInfo& intType()
{
    static const TypeInfo type{WireKind::Int, "int"_L1, {}, nullptr};
    return type;
}
const TypeInfo& booleanType()
{
    static const TypeInfo type{WireKind::Boolean, "boolean"_L1, {}, nullptr};
    return type;
}
const TypeInfo& longType()
{
    static const TypeInfo type{WireKind::Long, "long"_L1, {}, nullptr};
    return type;
}
const TypeInfo& unsignedByteType()
{
    static const TypeInfo type{WireKind::UnsignedByte, "unsignedByte"_L1, {}, nullptr};
    return type;
}
const TypeInfo& dateTimeType()
{
    static const TypeInfo type{WireKind::DateTime, "dateTime"_L1, {}, nullptr};
    return type;
}
// The item name is the element name of each entry; the encoder writes string entries under a fixed
// "string" element.
const TypeInfo& arrayOfStringType()
{
    static const TypeInfo type{WireKind::StringArray, "ArrayOfString"_L1, "string"_L1, nullptr};
    return type;
}
const TypeInfo& arrayOfIntType()
{
    static const TypeInfo type{WireKind::IntArray, "ArrayOfInt"_L1, "int"_L1, nullptr};
    return type;
}

// Builds the array type name from the record name: a record named OZVM gives "ArrayOfOZVM".
QLatin1StringView arrayTypeName(const RecordInfo& record)
{
    // The names live as long as the program; each is made once per record class.
    static std::mutex lock;
    // Each name is held through a unique_ptr, so its bytes keep their address when the vector
    // reallocates, and the returned view stays valid for the rest of the program.
    static std::vector<std::unique_ptr<QByteArray>> names;
    // The lock makes concurrent calls from several threads append to the vector one at a time.
    const std::lock_guard guard(lock);
    // Every call appends a new buffer, even for a record name seen before.
    names.push_back(std::make_unique<QByteArray>("ArrayOf" + QByteArray(record.name.data(), record.name.size())));
    return QLatin1StringView(*names.back());
}

// ---- The records, each described once ----

const RecordInfo& WireAccess::info(const OZVMDeviceAbility*)
{
    // The overload is picked by the static type of a null pointer argument; the table is a static
    // built on the first call, and its member order is the order of the children on the wire.
    static const RecordInfo info = makeRecordInfo<OZVMDeviceAbility>(
        "OZVMDeviceAbility",
        {
            requiredMember<OZVMDeviceAbility>(
                "usb_storage_enable", booleanType(),
                [](void* r) -> void* { return &static_cast<OZVMDeviceAbility*>(r)->usb_storage_enable; }),
            requiredMember<OZVMDeviceAbility>(
                "clipboard_enable", booleanType(),
                [](void* r) -> void* { return &static_cast<OZVMDeviceAbility*>(r)->clipboard_enable; }),
            requiredMember<OZVMDeviceAbility>(
                "auto_reset", booleanType(),
                [](void* r) -> void* { return &static_cast<OZVMDeviceAbility*>(r)->auto_reset; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZPublishFile*)
{
    // Only id is always written; vmip, filename and run_param go out only when their _Specified
    // flag is set.
    static const RecordInfo info = makeRecordInfo<OZPublishFile>(
        "OZPublishFile",
        {
            requiredMember<OZPublishFile>("id", intType(),
                                          [](void* r) -> void* { return &static_cast<OZPublishFile*>(r)->id; }),
            optionalMember<OZPublishFile>(
                "vmip", stringType(), [](void* r) -> void* { return &static_cast<OZPublishFile*>(r)->m_vmip; },
                [](void* r) { return &static_cast<OZPublishFile*>(r)->Fvmip_Specified; }),
            optionalMember<OZPublishFile>(
                "filename", stringType(), [](void* r) -> void* { return &static_cast<OZPublishFile*>(r)->m_filename; },
                [](void* r) { return &static_cast<OZPublishFile*>(r)->Ffilename_Specified; }),
            optionalMember<OZPublishFile>(
                "run_param", stringType(),
                [](void* r) -> void* { return &static_cast<OZPublishFile*>(r)->m_run_param; },
                [](void* r) { return &static_cast<OZPublishFile*>(r)->Frun_param_Specified; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZLog*)
{
    // log_time is required, yet the encoder still writes nothing for it when the date-time is
    // unset or invalid.
    static const RecordInfo info = makeRecordInfo<OZLog>(
        "OZLog",
        {
            requiredMember<OZLog>("id", intType(), [](void* r) -> void* { return &static_cast<OZLog*>(r)->id; }),
            optionalMember<OZLog>(
                "user", stringType(), [](void* r) -> void* { return &static_cast<OZLog*>(r)->m_user; },
                [](void* r) { return &static_cast<OZLog*>(r)->Fuser_Specified; }),
            optionalMember<OZLog>(
                "log", stringType(), [](void* r) -> void* { return &static_cast<OZLog*>(r)->m_log; },
                [](void* r) { return &static_cast<OZLog*>(r)->Flog_Specified; }),
            requiredMember<OZLog>("log_time", dateTimeType(),
                                  [](void* r) -> void* { return &static_cast<OZLog*>(r)->log_time; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZXenServer*)
{
    // The three integers are always sent, a zero included; the three strings depend on their
    // flags.
    static const RecordInfo info = makeRecordInfo<OZXenServer>(
        "OZXenServer",
        {
            requiredMember<OZXenServer>("id", intType(),
                                        [](void* r) -> void* { return &static_cast<OZXenServer*>(r)->id; }),
            optionalMember<OZXenServer>(
                "vmsip", stringType(), [](void* r) -> void* { return &static_cast<OZXenServer*>(r)->m_vmsip; },
                [](void* r) { return &static_cast<OZXenServer*>(r)->Fvmsip_Specified; }),
            optionalMember<OZXenServer>(
                "user", stringType(), [](void* r) -> void* { return &static_cast<OZXenServer*>(r)->m_user; },
                [](void* r) { return &static_cast<OZXenServer*>(r)->Fuser_Specified; }),
            requiredMember<OZXenServer>("port", intType(),
                                        [](void* r) -> void* { return &static_cast<OZXenServer*>(r)->port; }),
            optionalMember<OZXenServer>(
                "name_label", stringType(),
                [](void* r) -> void* { return &static_cast<OZXenServer*>(r)->m_name_label; },
                [](void* r) { return &static_cast<OZXenServer*>(r)->Fname_label_Specified; }),
            requiredMember<OZXenServer>("vm_count", intType(),
                                        [](void* r) -> void* { return &static_cast<OZXenServer*>(r)->vm_count; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZUser*)
{
    // vpn_enable is always written as true or false; user and passwd follow their flags, and a
    // passwd that XML cannot carry is reported by path only.
    static const RecordInfo info = makeRecordInfo<OZUser>(
        "OZUser", {
                      optionalMember<OZUser>(
                          "user", stringType(), [](void* r) -> void* { return &static_cast<OZUser*>(r)->m_user; },
                          [](void* r) { return &static_cast<OZUser*>(r)->Fuser_Specified; }),
                      optionalMember<OZUser>(
                          "passwd", stringType(), [](void* r) -> void* { return &static_cast<OZUser*>(r)->m_passwd; },
                          [](void* r) { return &static_cast<OZUser*>(r)->Fpasswd_Specified; }),
                      requiredMember<OZUser>("vpn_enable", booleanType(),
                                             [](void* r) -> void* { return &static_cast<OZUser*>(r)->vpn_enable; }),
                  });
    return info;
}

const RecordInfo& WireAccess::info(const OZLogin2Response*)
{
    static const RecordInfo info = makeRecordInfo<OZLogin2Response>(
        "OZLogin2Response",
        {
            optionalMember<OZLogin2Response>(
                "sid", stringType(), [](void* r) -> void* { return &static_cast<OZLogin2Response*>(r)->m_sid; },
                [](void* r) { return &static_cast<OZLogin2Response*>(r)->Fsid_Specified; }),
            optionalMember<OZLogin2Response>(
                "user", stringType(), [](void* r) -> void* { return &static_cast<OZLogin2Response*>(r)->m_user; },
                [](void* r) { return &static_cast<OZLogin2Response*>(r)->Fuser_Specified; }),
            requiredMember<OZLogin2Response>(
                "isAnonymousLogin", booleanType(),
                [](void* r) -> void* { return &static_cast<OZLogin2Response*>(r)->isAnonymousLogin; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZVM*)
{
    // Three integers or booleans in the middle of the list are required, while the strings around
    // them are optional; the encoder keeps this mixed order as written.
    static const RecordInfo info = makeRecordInfo<OZVM>(
        "OZVM",
        {
            optionalMember<OZVM>(
                "name", stringType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->m_name_; },
                [](void* r) { return &static_cast<OZVM*>(r)->Fname__Specified; }),
            optionalMember<OZVM>(
                "ip", stringType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->m_ip; },
                [](void* r) { return &static_cast<OZVM*>(r)->Fip_Specified; }),
            requiredMember<OZVM>("status", intType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->status; }),
            optionalMember<OZVM>(
                "id", stringType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->m_id; },
                [](void* r) { return &static_cast<OZVM*>(r)->Fid_Specified; }),
            optionalMember<OZVM>(
                "os", stringType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->m_os; },
                [](void* r) { return &static_cast<OZVM*>(r)->Fos_Specified; }),
            requiredMember<OZVM>("usb_storage_enable", booleanType(),
                                 [](void* r) -> void* { return &static_cast<OZVM*>(r)->usb_storage_enable; }),
            requiredMember<OZVM>("clipboard_enable", booleanType(),
                                 [](void* r) -> void* { return &static_cast<OZVM*>(r)->clipboard_enable; }),
            requiredMember<OZVM>("auto_reset", booleanType(),
                                 [](void* r) -> void* { return &static_cast<OZVM*>(r)->auto_reset; }),
            optionalMember<OZVM>(
                "vmsip", stringType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->m_vmsip; },
                [](void* r) { return &static_cast<OZVM*>(r)->Fvmsip_Specified; }),
            optionalMember<OZVM>(
                "resident_on_ip", stringType(),
                [](void* r) -> void* { return &static_cast<OZVM*>(r)->m_resident_on_ip; },
                [](void* r) { return &static_cast<OZVM*>(r)->Fresident_on_ip_Specified; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZApplyVM*)
{
    // approved is sent as the decimal number of an unsigned byte, and disk_size as an array of int
    // elements, present only when its flag is set.
    static const RecordInfo info = makeRecordInfo<OZApplyVM>(
        "OZApplyVM",
        {
            requiredMember<OZApplyVM>("id", intType(),
                                      [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->id; }),
            requiredMember<OZApplyVM>("approved", unsignedByteType(),
                                      [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->approved; }),
            optionalMember<OZApplyVM>(
                "user", stringType(), [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->m_user; },
                [](void* r) { return &static_cast<OZApplyVM*>(r)->Fuser_Specified; }),
            optionalMember<OZApplyVM>(
                "os", stringType(), [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->m_os; },
                [](void* r) { return &static_cast<OZApplyVM*>(r)->Fos_Specified; }),
            requiredMember<OZApplyVM>("cpu", intType(),
                                      [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->cpu; }),
            requiredMember<OZApplyVM>("mem", intType(),
                                      [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->mem; }),
            optionalMember<OZApplyVM>(
                "disk_size", arrayOfIntType(),
                [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->m_disk_size; },
                [](void* r) { return &static_cast<OZApplyVM*>(r)->Fdisk_size_Specified; }),
            requiredMember<OZApplyVM>("update_time", dateTimeType(),
                                      [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->update_time; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZVMDiskSize*)
{
    // size is always written, and sr_opaque_ref only when its flag is set.
    static const RecordInfo info = makeRecordInfo<OZVMDiskSize>(
        "OZVMDiskSize",
        {
            requiredMember<OZVMDiskSize>("size", intType(),
                                         [](void* r) -> void* { return &static_cast<OZVMDiskSize*>(r)->size; }),
            optionalMember<OZVMDiskSize>(
                "sr_opaque_ref", stringType(),
                [](void* r) -> void* { return &static_cast<OZVMDiskSize*>(r)->m_sr_opaque_ref; },
                [](void* r) { return &static_cast<OZVMDiskSize*>(r)->Fsr_opaque_ref_Specified; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZSR*)
{
    // Both members are optional, so a record with both flags off is written as an empty element.
    static const RecordInfo info = makeRecordInfo<OZSR>(
        "OZSR",
        {
            optionalMember<OZSR>(
                "name_label", stringType(), [](void* r) -> void* { return &static_cast<OZSR*>(r)->m_name_label; },
                [](void* r) { return &static_cast<OZSR*>(r)->Fname_label_Specified; }),
            optionalMember<OZSR>(
                "opaque_ref", stringType(), [](void* r) -> void* { return &static_cast<OZSR*>(r)->m_opaque_ref; },
                [](void* r) { return &static_cast<OZSR*>(r)->Fopaque_ref_Specified; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZVMTemplate*)
{
    // Both members are optional strings; with neither flag set only the empty element goes out.
    static const RecordInfo info = makeRecordInfo<OZVMTemplate>(
        "OZVMTemplate",
        {
            optionalMember<OZVMTemplate>(
                "name", stringType(), [](void* r) -> void* { return &static_cast<OZVMTemplate*>(r)->m_name_; },
                [](void* r) { return &static_cast<OZVMTemplate*>(r)->Fname__Specified; }),
            optionalMember<OZVMTemplate>(
                "uuid", stringType(), [](void* r) -> void* { return &static_cast<OZVMTemplate*>(r)->m_uuid; },
                [](void* r) { return &static_cast<OZVMTemplate*>(r)->Fuuid_Specified; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZVMDisk*)
{
    // virtual_soze uses the 64-bit long type, so sizes beyond the int range survive encoding.
    static const RecordInfo info = makeRecordInfo<OZVMDisk>(
        "OZVMDisk",
        {
            optionalMember<OZVMDisk>(
                "name_label", stringType(), [](void* r) -> void* { return &static_cast<OZVMDisk*>(r)->m_name_label; },
                [](void* r) { return &static_cast<OZVMDisk*>(r)->Fname_label_Specified; }),
            optionalMember<OZVMDisk>(
                "name_desc", stringType(), [](void* r) -> void* { return &static_cast<OZVMDisk*>(r)->m_name_desc; },
                [](void* r) { return &static_cast<OZVMDisk*>(r)->Fname_desc_Specified; }),
            optionalMember<OZVMDisk>(
                "vbdRef", stringType(), [](void* r) -> void* { return &static_cast<OZVMDisk*>(r)->m_vbdRef; },
                [](void* r) { return &static_cast<OZVMDisk*>(r)->FvbdRef_Specified; }),
            requiredMember<OZVMDisk>("virtual_soze", longType(),
                                     [](void* r) -> void* { return &static_cast<OZVMDisk*>(r)->virtual_soze; }),
            requiredMember<OZVMDisk>("isReset", booleanType(),
                                     [](void* r) -> void* { return &static_cast<OZVMDisk*>(r)->isReset; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZTask*)
{
    // The wire name "type" reads and writes the field type_; uuids and week_days are array
    // members, each sent only when its flag is set.
    static const RecordInfo info = makeRecordInfo<OZTask>(
        "OZTask",
        {
            requiredMember<OZTask>("id", intType(), [](void* r) -> void* { return &static_cast<OZTask*>(r)->id; }),
            optionalMember<OZTask>(
                "name", stringType(), [](void* r) -> void* { return &static_cast<OZTask*>(r)->m_name_; },
                [](void* r) { return &static_cast<OZTask*>(r)->Fname__Specified; }),
            optionalMember<OZTask>(
                "uuids", arrayOfStringType(), [](void* r) -> void* { return &static_cast<OZTask*>(r)->m_uuids; },
                [](void* r) { return &static_cast<OZTask*>(r)->Fuuids_Specified; }),
            requiredMember<OZTask>("type", intType(), [](void* r) -> void* { return &static_cast<OZTask*>(r)->type_; }),
            requiredMember<OZTask>("task", intType(), [](void* r) -> void* { return &static_cast<OZTask*>(r)->task; }),
            requiredMember<OZTask>("time", dateTimeType(),
                                   [](void* r) -> void* { return &static_cast<OZTask*>(r)->time; }),
            optionalMember<OZTask>(
                "week_days", arrayOfIntType(), [](void* r) -> void* { return &static_cast<OZTask*>(r)->m_week_days; },
                [](void* r) { return &static_cast<OZTask*>(r)->Fweek_days_Specified; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZOS*)
{
    // Both members are optional strings written in this order.
    static const RecordInfo info = makeRecordInfo<OZOS>(
        "OZOS",
        {
            optionalMember<OZOS>(
                "os", stringType(), [](void* r) -> void* { return &static_cast<OZOS*>(r)->m_os; },
                [](void* r) { return &static_cast<OZOS*>(r)->Fos_Specified; }),
            optionalMember<OZOS>(
                "name_label", stringType(), [](void* r) -> void* { return &static_cast<OZOS*>(r)->m_name_label; },
                [](void* r) { return &static_cast<OZOS*>(r)->Fname_label_Specified; }),
        });
    return info;
}

// ---- Encoder ----

namespace {

// XML 1.0 cannot carry control characters other than tab, line feed and carriage return, U+FFFE, U+FFFF,
// nor a surrogate without its partner. The index of the first such character, or -1.
qsizetype firstUnsendable(QStringView text)
{
    // Scans in UTF-16 code units, so the index returned counts code units, not characters.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A high surrogate followed by a low one is a valid pair and is skipped as a unit: in "a"
        // followed by a pair, the pair at indexes 1 and 2 passes.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        // A lone surrogate, U+FFFE, U+FFFF or a control character other than tab, line feed and
        // carriage return stops the scan: "x", U+0001, "y" returns 1.
        if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF || (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD))
            return i;
    }
    return -1;
}

// Writes every text of a request: refused before anything is sent when XML cannot carry it, never changed.
class RequestWriter
{
public:
    // Keeps references to the writer and the operation, so it must not outlive either of them;
    // encodeRequest builds it on its own stack.
    RequestWriter(QXmlStreamWriter& writer, const OperationInfo& op) : w(writer), m_op(op) {}

    // Dispatches on the wire kind; path is the dotted, indexed location used only in error
    // messages, e.g. "apply.disk_size" or "tasks[2].uuids[0]".
    void writeValue(const QString& name, const TypeInfo& type, const void* value, const QString& path)
    {
        switch (type.kind) {
        case WireKind::String:
            writeText(name, *static_cast<const QString*>(value), path);
            break;
        case WireKind::Int:
            // Integers go out as plain decimal text, with a leading minus sign when negative.
            w.writeTextElement(m_ns, name, QString::number(*static_cast<const int*>(value)));
            break;
        case WireKind::Boolean:
            // Written as the words true and false, never as 1 or 0.
            w.writeTextElement(m_ns, name, *static_cast<const bool*>(value) ? u"true"_s : u"false"_s);
            break;
        case WireKind::Long:
            w.writeTextElement(m_ns, name, QString::number(*static_cast<const qint64*>(value)));
            break;
        case WireKind::UnsignedByte:
            // The byte goes out as a number, so 200 is sent as "200" and not as a character.
            w.writeTextElement(m_ns, name, QString::number(*static_cast<const quint8*>(value)));
            break;
        case WireKind::DateTime: {
            // A date-time that was never set has nothing to send.
            const auto& dt = *static_cast<const XsDateTime*>(value);
            // When there is nothing valid to send, the whole element is left out, not written
            // empty.
            if (dt && dt->isValid())
                w.writeTextElement(m_ns, name, dt->toString(Qt::ISODateWithMs));
            break;
        }
        case WireKind::StringArray: {
            // The wrapper element is written even for an empty list, and each entry is checked as
            // text, with a path such as "uuids[1]".
            w.writeStartElement(m_ns, name);
            const auto& items = *static_cast<const QStringList*>(value);
            for (qsizetype i = 0; i < items.size(); ++i)
                writeText(u"string"_s, items[i], u"%1[%2]"_s.arg(path).arg(i));
            w.writeEndElement();
            break;
        }
        case WireKind::IntArray:
            w.writeStartElement(m_ns, name);
            // Integers cannot hold unsendable characters, so these entries need no check.
            for (int item : *static_cast<const QList<int>*>(value))
                w.writeTextElement(m_ns, u"int"_s, QString::number(item));
            w.writeEndElement();
            break;
        // For Record and RecordArray kinds, type.record must be set; the other kinds do not read
        // it.
        case WireKind::Record:
            w.writeStartElement(m_ns, name);
            writeRecordChildren(*type.record, value, path);
            w.writeEndElement();
            break;
        // The list is reached only through the record table's count and at functions, so the
        // element type never needs to be known here.
        case WireKind::RecordArray: {
            const QString item(type.itemName);
            w.writeStartElement(m_ns, name);
            const qsizetype n = type.record->count(value);
            for (qsizetype i = 0; i < n; ++i) {
                // Each entry takes the type's item name as its element name, and its path gets the
                // index, e.g. "list[3]".
                w.writeStartElement(m_ns, item);
                writeRecordChildren(*type.record, type.record->at(value, i), u"%1[%2]"_s.arg(path).arg(i));
                w.writeEndElement();
            }
            w.writeEndElement();
            break;
        }
        }
    }

private:
    // Members go out in table order; a required member is always written, and an optional one only
    // when its flag is true.
    void writeRecordChildren(const RecordInfo& record, const void* value, const QString& path)
    {
        void* rec = const_cast<void*>(value); // the accessors are shared with the decoder; nothing is written here
        for (const MemberInfo& member : record.members) {
            if (member.flag && !*member.flag(rec))
                continue;
            const QString name(member.wireName);
            // The child path joins the parent path and the wire name with a dot: "user" under
            // "input" gives "input.user".
            writeValue(name, *member.type, member.field(rec), path + u'.' + name);
        }
    }

    void writeText(const QString& name, const QString& text, const QString& path)
    {
        // The message names where, never what: the text may be a password.
        const qsizetype bad = firstUnsendable(text);
        // The check runs before the element is started, and the exception ends the whole encoding.
        // For "ab" followed by U+0001, bad is 2, and the message gives character 3 and U+0001,
        // with the code padded to four hex digits and the position counted from one.
        if (bad >= 0)
            throw CorvaneError(
                u"%2 的 %1 中含有 XML 无法传送的字符（第 %4 个字符，U+%3），请求没有发出"_s.arg(path, m_op.name)
                    .arg(uint(text[bad].unicode()), 4, 16, QChar(u'0'))
                    .arg(bad + 1));
        w.writeStartElement(m_ns, name);
        // Every reader turns a raw carriage return into a line feed; a character reference keeps it.
        qsizetype from = 0;
        // Each carriage return is split out and written as a character reference. For "a", CR, LF,
        // "b": the first pass writes "a" and &#13;, from becomes 2, no further carriage return is
        // found, and "\nb" follows.
        for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', from)) {
            w.writeCharacters(text.mid(from, cr - from));
            w.writeEntityReference(u"#13"_s);
            from = cr + 1;
        }
        // Writes the tail after the last carriage return, or the whole text when there is none.
        w.writeCharacters(text.mid(from));
        w.writeEndElement();
    }

    QXmlStreamWriter& w;
    const OperationInfo& m_op;
    // Computed once per writer and used as the namespace of every element it writes.
    const QString m_ns = serviceNamespaceString();
};

} // namespace

QString soapwire::serviceNamespaceString()
{
    return QString(serviceNamespace);
}

QByteArray soapwire::encodeRequest(const OperationInfo& op, std::initializer_list<WireValue> args)
{
    // The count is checked before any output is made: an operation with two parameters given three
    // arguments throws, and nothing is encoded.
    if (args.size() != op.params.size())
        throw CorvaneError(u"%1 需要 %2 个参数，而不是 %3 个"_s.arg(op.name).arg(op.params.size()).arg(args.size()));
    QByteArray out;
    // Only a starting capacity; the buffer grows as needed.
    out.reserve(512);
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // The soap, xsi and xsd prefixes are declared ahead and take effect on the Envelope element,
    // the first element written after them.
    w.writeNamespace(QString(envelopeNamespace), u"soap"_s);
    w.writeNamespace(QString(instanceNamespace), u"xsi"_s);
    w.writeNamespace(u"http://www.w3.org/2001/XMLSchema"_s, u"xsd"_s);
    w.writeStartElement(QString(envelopeNamespace), u"Envelope"_s);
    w.writeStartElement(QString(envelopeNamespace), u"Body"_s);
    // With the service namespace as default, the operation element and every parameter child are
    // written without a prefix.
    w.writeDefaultNamespace(serviceNamespaceString());
    w.writeStartElement(serviceNamespaceString(), QString(op.name));
    RequestWriter writer(w, op);
    qsizetype i = 0;
    for (const WireValue& arg : args) {
        // Arguments are matched to parameters by position: the i-th argument fills the i-th
        // parameter.
        const ParamInfo& param = op.params[i++];
        // Types are compared by address, so an argument whose TypeInfo is a copy fails here even
        // when it is equal.
        if (arg.type != param.type)
            throw CorvaneError(u"%2 的参数 %1 不是 %3 类型"_s.arg(param.name, op.name, param.type->xmlName));
        // The parameter's name serves both as the element name and as the root of the path used in
        // error messages.
        writer.writeValue(QString(param.name), *param.type, arg.value, QString(param.name));
    }
    // Closes every element still open, Operation, Body and Envelope, and ends the document.
    w.writeEndDocument();
    // Nothing above should leave the writer in error; if it did, the request would not say what was asked.
    if (w.hasError())
        throw CorvaneError(u"无法生成 %1 的请求，请求没有发出"_s.arg(op.name));
    // The buffer holds the complete envelope, which QXmlStreamWriter writes as UTF-8 when its
    // target is a QByteArray.
    return out;
}
