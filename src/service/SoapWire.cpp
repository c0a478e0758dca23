#include "service/SoapWire.h"

#include "service/ServiceErrors.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <mutex>

using namespace Qt::StringLiterals;
using namespace soapwire;

namespace {

template <class R> qsizetype listCount(const void* list)
{
    return static_cast<const QList<R>*>(list)->size();
}
template <class R> const void* listAt(const void* list, qsizetype index)
{
    return &static_cast<const QList<R>*>(list)->at(index);
}
template <class R> void* listAppend(void* list)
{
    auto* items = static_cast<QList<R>*>(list);
    items->emplaceBack();
    return &items->last();
}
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

template <class R> RecordInfo makeRecordInfo(const char* name, std::vector<MemberInfo> members)
{
    return RecordInfo{QLatin1StringView(name), std::move(members), &listCount<R>, &listAt<R>,
                      &listAppend<R>,          &makeOwned<R>,      &clearOwned<R>};
}

template <class R> MemberInfo requiredMember(const char* wireName, const TypeInfo& type, void* (*field)(void*))
{
    return MemberInfo{QLatin1StringView(wireName), &type, field, nullptr};
}

template <class R>
MemberInfo optionalMember(const char* wireName, const TypeInfo& type, void* (*field)(void*), bool* (*flag)(void*))
{
    return MemberInfo{QLatin1StringView(wireName), &type, field, flag};
}

} // namespace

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

QLatin1StringView arrayTypeName(const RecordInfo& record)
{
    // The names live as long as the program; each is made once per record class.
    static std::mutex lock;
    static std::vector<std::unique_ptr<QByteArray>> names;
    const std::lock_guard guard(lock);
    names.push_back(std::make_unique<QByteArray>("ArrayOf" + QByteArray(record.name.data(), record.name.size())));
    return QLatin1StringView(*names.back());
}

// ---- The records, each described once ----

const RecordInfo& WireAccess::info(const OZVMDeviceAbility*)
{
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
    static const RecordInfo info = makeRecordInfo<OZPublishFile>(
        "OZPublishFile",
        {
            requiredMember<OZPublishFile>("id", intType(),
                                          [](void* r) -> void* { return &static_cast<OZPublishFile*>(r)->id; }),
            optionalMember<OZPublishFile>(
                "vmip", stringType(), [](void* r) -> void* { return &static_cast<OZPublishFile*>(r)->vmip; },
                [](void* r) { return &static_cast<OZPublishFile*>(r)->Fvmip_Specified; }),
            optionalMember<OZPublishFile>(
                "filename", stringType(), [](void* r) -> void* { return &static_cast<OZPublishFile*>(r)->filename; },
                [](void* r) { return &static_cast<OZPublishFile*>(r)->Ffilename_Specified; }),
            optionalMember<OZPublishFile>(
                "run_param", stringType(), [](void* r) -> void* { return &static_cast<OZPublishFile*>(r)->run_param; },
                [](void* r) { return &static_cast<OZPublishFile*>(r)->Frun_param_Specified; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZLog*)
{
    static const RecordInfo info = makeRecordInfo<OZLog>(
        "OZLog",
        {
            requiredMember<OZLog>("id", intType(), [](void* r) -> void* { return &static_cast<OZLog*>(r)->id; }),
            optionalMember<OZLog>(
                "user", stringType(), [](void* r) -> void* { return &static_cast<OZLog*>(r)->user; },
                [](void* r) { return &static_cast<OZLog*>(r)->Fuser_Specified; }),
            optionalMember<OZLog>(
                "log", stringType(), [](void* r) -> void* { return &static_cast<OZLog*>(r)->log; },
                [](void* r) { return &static_cast<OZLog*>(r)->Flog_Specified; }),
            requiredMember<OZLog>("log_time", dateTimeType(),
                                  [](void* r) -> void* { return &static_cast<OZLog*>(r)->log_time; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZXenServer*)
{
    static const RecordInfo info = makeRecordInfo<OZXenServer>(
        "OZXenServer",
        {
            requiredMember<OZXenServer>("id", intType(),
                                        [](void* r) -> void* { return &static_cast<OZXenServer*>(r)->id; }),
            optionalMember<OZXenServer>(
                "vmsip", stringType(), [](void* r) -> void* { return &static_cast<OZXenServer*>(r)->vmsip; },
                [](void* r) { return &static_cast<OZXenServer*>(r)->Fvmsip_Specified; }),
            optionalMember<OZXenServer>(
                "user", stringType(), [](void* r) -> void* { return &static_cast<OZXenServer*>(r)->user; },
                [](void* r) { return &static_cast<OZXenServer*>(r)->Fuser_Specified; }),
            requiredMember<OZXenServer>("port", intType(),
                                        [](void* r) -> void* { return &static_cast<OZXenServer*>(r)->port; }),
            optionalMember<OZXenServer>(
                "name_label", stringType(), [](void* r) -> void* { return &static_cast<OZXenServer*>(r)->name_label; },
                [](void* r) { return &static_cast<OZXenServer*>(r)->Fname_label_Specified; }),
            requiredMember<OZXenServer>("vm_count", intType(),
                                        [](void* r) -> void* { return &static_cast<OZXenServer*>(r)->vm_count; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZUser*)
{
    static const RecordInfo info = makeRecordInfo<OZUser>(
        "OZUser", {
                      optionalMember<OZUser>(
                          "user", stringType(), [](void* r) -> void* { return &static_cast<OZUser*>(r)->user; },
                          [](void* r) { return &static_cast<OZUser*>(r)->Fuser_Specified; }),
                      optionalMember<OZUser>(
                          "passwd", stringType(), [](void* r) -> void* { return &static_cast<OZUser*>(r)->passwd; },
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
                "sid", stringType(), [](void* r) -> void* { return &static_cast<OZLogin2Response*>(r)->sid; },
                [](void* r) { return &static_cast<OZLogin2Response*>(r)->Fsid_Specified; }),
            optionalMember<OZLogin2Response>(
                "user", stringType(), [](void* r) -> void* { return &static_cast<OZLogin2Response*>(r)->user; },
                [](void* r) { return &static_cast<OZLogin2Response*>(r)->Fuser_Specified; }),
            requiredMember<OZLogin2Response>(
                "isAnonymousLogin", booleanType(),
                [](void* r) -> void* { return &static_cast<OZLogin2Response*>(r)->isAnonymousLogin; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZVM*)
{
    static const RecordInfo info = makeRecordInfo<OZVM>(
        "OZVM",
        {
            optionalMember<OZVM>(
                "name", stringType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->name_; },
                [](void* r) { return &static_cast<OZVM*>(r)->Fname__Specified; }),
            optionalMember<OZVM>(
                "ip", stringType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->ip; },
                [](void* r) { return &static_cast<OZVM*>(r)->Fip_Specified; }),
            requiredMember<OZVM>("status", intType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->status; }),
            optionalMember<OZVM>(
                "id", stringType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->id; },
                [](void* r) { return &static_cast<OZVM*>(r)->Fid_Specified; }),
            optionalMember<OZVM>(
                "os", stringType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->os; },
                [](void* r) { return &static_cast<OZVM*>(r)->Fos_Specified; }),
            requiredMember<OZVM>("usb_storage_enable", booleanType(),
                                 [](void* r) -> void* { return &static_cast<OZVM*>(r)->usb_storage_enable; }),
            requiredMember<OZVM>("clipboard_enable", booleanType(),
                                 [](void* r) -> void* { return &static_cast<OZVM*>(r)->clipboard_enable; }),
            requiredMember<OZVM>("auto_reset", booleanType(),
                                 [](void* r) -> void* { return &static_cast<OZVM*>(r)->auto_reset; }),
            optionalMember<OZVM>(
                "vmsip", stringType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->vmsip; },
                [](void* r) { return &static_cast<OZVM*>(r)->Fvmsip_Specified; }),
            optionalMember<OZVM>(
                "resident_on_ip", stringType(), [](void* r) -> void* { return &static_cast<OZVM*>(r)->resident_on_ip; },
                [](void* r) { return &static_cast<OZVM*>(r)->Fresident_on_ip_Specified; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZApplyVM*)
{
    static const RecordInfo info = makeRecordInfo<OZApplyVM>(
        "OZApplyVM",
        {
            requiredMember<OZApplyVM>("id", intType(),
                                      [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->id; }),
            requiredMember<OZApplyVM>("approved", unsignedByteType(),
                                      [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->approved; }),
            optionalMember<OZApplyVM>(
                "user", stringType(), [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->user; },
                [](void* r) { return &static_cast<OZApplyVM*>(r)->Fuser_Specified; }),
            optionalMember<OZApplyVM>(
                "os", stringType(), [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->os; },
                [](void* r) { return &static_cast<OZApplyVM*>(r)->Fos_Specified; }),
            requiredMember<OZApplyVM>("cpu", intType(),
                                      [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->cpu; }),
            requiredMember<OZApplyVM>("mem", intType(),
                                      [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->mem; }),
            optionalMember<OZApplyVM>(
                "disk_size", arrayOfIntType(), [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->disk_size; },
                [](void* r) { return &static_cast<OZApplyVM*>(r)->Fdisk_size_Specified; }),
            requiredMember<OZApplyVM>("update_time", dateTimeType(),
                                      [](void* r) -> void* { return &static_cast<OZApplyVM*>(r)->update_time; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZVMDiskSize*)
{
    static const RecordInfo info = makeRecordInfo<OZVMDiskSize>(
        "OZVMDiskSize",
        {
            requiredMember<OZVMDiskSize>("size", intType(),
                                         [](void* r) -> void* { return &static_cast<OZVMDiskSize*>(r)->size; }),
            optionalMember<OZVMDiskSize>(
                "sr_opaque_ref", stringType(),
                [](void* r) -> void* { return &static_cast<OZVMDiskSize*>(r)->sr_opaque_ref; },
                [](void* r) { return &static_cast<OZVMDiskSize*>(r)->Fsr_opaque_ref_Specified; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZSR*)
{
    static const RecordInfo info = makeRecordInfo<OZSR>(
        "OZSR", {
                    optionalMember<OZSR>(
                        "name_label", stringType(), [](void* r) -> void* { return &static_cast<OZSR*>(r)->name_label; },
                        [](void* r) { return &static_cast<OZSR*>(r)->Fname_label_Specified; }),
                    optionalMember<OZSR>(
                        "opaque_ref", stringType(), [](void* r) -> void* { return &static_cast<OZSR*>(r)->opaque_ref; },
                        [](void* r) { return &static_cast<OZSR*>(r)->Fopaque_ref_Specified; }),
                });
    return info;
}

const RecordInfo& WireAccess::info(const OZVMTemplate*)
{
    static const RecordInfo info = makeRecordInfo<OZVMTemplate>(
        "OZVMTemplate",
        {
            optionalMember<OZVMTemplate>(
                "name", stringType(), [](void* r) -> void* { return &static_cast<OZVMTemplate*>(r)->name_; },
                [](void* r) { return &static_cast<OZVMTemplate*>(r)->Fname__Specified; }),
            optionalMember<OZVMTemplate>(
                "uuid", stringType(), [](void* r) -> void* { return &static_cast<OZVMTemplate*>(r)->uuid; },
                [](void* r) { return &static_cast<OZVMTemplate*>(r)->Fuuid_Specified; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZVMDisk*)
{
    static const RecordInfo info = makeRecordInfo<OZVMDisk>(
        "OZVMDisk",
        {
            optionalMember<OZVMDisk>(
                "name_label", stringType(), [](void* r) -> void* { return &static_cast<OZVMDisk*>(r)->name_label; },
                [](void* r) { return &static_cast<OZVMDisk*>(r)->Fname_label_Specified; }),
            optionalMember<OZVMDisk>(
                "name_desc", stringType(), [](void* r) -> void* { return &static_cast<OZVMDisk*>(r)->name_desc; },
                [](void* r) { return &static_cast<OZVMDisk*>(r)->Fname_desc_Specified; }),
            optionalMember<OZVMDisk>(
                "vbdRef", stringType(), [](void* r) -> void* { return &static_cast<OZVMDisk*>(r)->vbdRef; },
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
    static const RecordInfo info = makeRecordInfo<OZTask>(
        "OZTask",
        {
            requiredMember<OZTask>("id", intType(), [](void* r) -> void* { return &static_cast<OZTask*>(r)->id; }),
            optionalMember<OZTask>(
                "name", stringType(), [](void* r) -> void* { return &static_cast<OZTask*>(r)->name_; },
                [](void* r) { return &static_cast<OZTask*>(r)->Fname__Specified; }),
            optionalMember<OZTask>(
                "uuids", arrayOfStringType(), [](void* r) -> void* { return &static_cast<OZTask*>(r)->uuids; },
                [](void* r) { return &static_cast<OZTask*>(r)->Fuuids_Specified; }),
            requiredMember<OZTask>("type", intType(), [](void* r) -> void* { return &static_cast<OZTask*>(r)->type_; }),
            requiredMember<OZTask>("task", intType(), [](void* r) -> void* { return &static_cast<OZTask*>(r)->task; }),
            requiredMember<OZTask>("time", dateTimeType(),
                                   [](void* r) -> void* { return &static_cast<OZTask*>(r)->time; }),
            optionalMember<OZTask>(
                "week_days", arrayOfIntType(), [](void* r) -> void* { return &static_cast<OZTask*>(r)->week_days; },
                [](void* r) { return &static_cast<OZTask*>(r)->Fweek_days_Specified; }),
        });
    return info;
}

const RecordInfo& WireAccess::info(const OZOS*)
{
    static const RecordInfo info = makeRecordInfo<OZOS>(
        "OZOS", {
                    optionalMember<OZOS>(
                        "os", stringType(), [](void* r) -> void* { return &static_cast<OZOS*>(r)->os; },
                        [](void* r) { return &static_cast<OZOS*>(r)->Fos_Specified; }),
                    optionalMember<OZOS>(
                        "name_label", stringType(), [](void* r) -> void* { return &static_cast<OZOS*>(r)->name_label; },
                        [](void* r) { return &static_cast<OZOS*>(r)->Fname_label_Specified; }),
                });
    return info;
}

// ---- Encoder ----

namespace {

void writeValue(QXmlStreamWriter& w, const QString& name, const TypeInfo& type, const void* value);

void writeRecordChildren(QXmlStreamWriter& w, const RecordInfo& record, const void* value)
{
    void* rec = const_cast<void*>(value); // the accessors are shared with the decoder; nothing is written here
    for (const MemberInfo& member : record.members) {
        if (member.flag && !*member.flag(rec))
            continue;
        writeValue(w, QString(member.wireName), *member.type, member.field(rec));
    }
}

void writeValue(QXmlStreamWriter& w, const QString& name, const TypeInfo& type, const void* value)
{
    const QString ns(serviceNamespaceString());
    switch (type.kind) {
    case WireKind::String:
        w.writeTextElement(ns, name, *static_cast<const QString*>(value));
        break;
    case WireKind::Int:
        w.writeTextElement(ns, name, QString::number(*static_cast<const int*>(value)));
        break;
    case WireKind::Boolean:
        w.writeTextElement(ns, name, *static_cast<const bool*>(value) ? u"true"_s : u"false"_s);
        break;
    case WireKind::Long:
        w.writeTextElement(ns, name, QString::number(*static_cast<const qint64*>(value)));
        break;
    case WireKind::UnsignedByte:
        w.writeTextElement(ns, name, QString::number(*static_cast<const quint8*>(value)));
        break;
    case WireKind::DateTime: {
        // A date-time that was never set has nothing to send.
        const auto& dt = *static_cast<const XsDateTime*>(value);
        if (dt && dt->isValid())
            w.writeTextElement(ns, name, dt->toString(Qt::ISODateWithMs));
        break;
    }
    case WireKind::StringArray:
        w.writeStartElement(ns, name);
        for (const QString& item : *static_cast<const QStringList*>(value))
            w.writeTextElement(ns, u"string"_s, item);
        w.writeEndElement();
        break;
    case WireKind::IntArray:
        w.writeStartElement(ns, name);
        for (int item : *static_cast<const QList<int>*>(value))
            w.writeTextElement(ns, u"int"_s, QString::number(item));
        w.writeEndElement();
        break;
    case WireKind::Record:
        w.writeStartElement(ns, name);
        writeRecordChildren(w, *type.record, value);
        w.writeEndElement();
        break;
    case WireKind::RecordArray: {
        const QString item(type.itemName);
        w.writeStartElement(ns, name);
        const qsizetype n = type.record->count(value);
        for (qsizetype i = 0; i < n; ++i) {
            w.writeStartElement(ns, item);
            writeRecordChildren(w, *type.record, type.record->at(value, i));
            w.writeEndElement();
        }
        w.writeEndElement();
        break;
    }
    }
}

} // namespace

QString soapwire::serviceNamespaceString()
{
    return QString(serviceNamespace);
}

QByteArray soapwire::encodeRequest(const OperationInfo& op, std::initializer_list<WireValue> args)
{
    if (args.size() != op.params.size())
        throw CorvaneError(u"%1 takes %2 arguments, not %3"_s.arg(op.name).arg(op.params.size()).arg(args.size()));
    QByteArray out;
    out.reserve(512);
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(QString(envelopeNamespace), u"soap"_s);
    w.writeNamespace(QString(instanceNamespace), u"xsi"_s);
    w.writeNamespace(u"http://www.w3.org/2001/XMLSchema"_s, u"xsd"_s);
    w.writeStartElement(QString(envelopeNamespace), u"Envelope"_s);
    w.writeStartElement(QString(envelopeNamespace), u"Body"_s);
    w.writeDefaultNamespace(serviceNamespaceString());
    w.writeStartElement(serviceNamespaceString(), QString(op.name));
    qsizetype i = 0;
    for (const WireValue& arg : args) {
        const ParamInfo& param = op.params[i++];
        if (arg.type != param.type)
            throw CorvaneError(u"Argument %1 of %2 is not of type %3"_s.arg(param.name, op.name, param.type->xmlName));
        writeValue(w, QString(param.name), *param.type, arg.value);
    }
    w.writeEndDocument();
    return out;
}

// ---- Decoder ----

namespace {

class Decoder
{
public:
    Decoder(const OperationInfo& op, const QByteArray& data) : m_op(op), r(data) {}

    [[noreturn]] void malformed(const QString& what) const
    {
        throw CorvaneError(u"The answer to %1 is not a valid SOAP message: %2"_s.arg(m_op.name, what));
    }

    void checkReader() const
    {
        if (r.hasError())
            malformed(u"%1 (line %2, column %3)"_s.arg(r.errorString()).arg(r.lineNumber()).arg(r.columnNumber()));
    }

    bool inService() const { return r.namespaceUri() == serviceNamespace; }

    bool isNil() const
    {
        const QStringView nil = r.attributes().value(instanceNamespace, "nil"_L1);
        return nil == "true"_L1 || nil == "1"_L1;
    }

    QString text()
    {
        QString t = r.readElementText();
        checkReader();
        return t;
    }

    [[noreturn]] void badValue(const QString& value, const TypeInfo& type) const
    {
        malformed(u"\"%1\" is not a valid %2 value"_s.arg(value, type.xmlName));
    }

    void readValue(const TypeInfo& type, void* value)
    {
        switch (type.kind) {
        case WireKind::String:
            *static_cast<QString*>(value) = text();
            break;
        case WireKind::Int: {
            const QString t = text();
            bool ok = false;
            *static_cast<int*>(value) = t.trimmed().toInt(&ok);
            if (!ok)
                badValue(t, type);
            break;
        }
        case WireKind::Boolean: {
            const QString t = text().trimmed();
            if (t == "true"_L1 || t == "1"_L1)
                *static_cast<bool*>(value) = true;
            else if (t == "false"_L1 || t == "0"_L1)
                *static_cast<bool*>(value) = false;
            else
                badValue(t, type);
            break;
        }
        case WireKind::Long: {
            const QString t = text();
            bool ok = false;
            *static_cast<qint64*>(value) = t.trimmed().toLongLong(&ok);
            if (!ok)
                badValue(t, type);
            break;
        }
        case WireKind::UnsignedByte: {
            const QString t = text();
            bool ok = false;
            const uint v = t.trimmed().toUInt(&ok);
            if (!ok || v > 255)
                badValue(t, type);
            *static_cast<quint8*>(value) = quint8(v);
            break;
        }
        case WireKind::DateTime: {
            const QString t = text().trimmed();
            const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
            if (!dt.isValid())
                badValue(t, type);
            *static_cast<XsDateTime*>(value) = dt;
            break;
        }
        case WireKind::StringArray: {
            auto* list = static_cast<QStringList*>(value);
            list->clear();
            while (r.readNextStartElement()) {
                if (r.name() == type.itemName && inService())
                    list->append(isNil() ? (r.skipCurrentElement(), QString()) : text());
                else
                    r.skipCurrentElement();
            }
            checkReader();
            break;
        }
        case WireKind::IntArray: {
            auto* list = static_cast<QList<int>*>(value);
            list->clear();
            while (r.readNextStartElement()) {
                if (r.name() == type.itemName && inService()) {
                    int item = 0;
                    readValue(intType(), &item);
                    list->append(item);
                } else {
                    r.skipCurrentElement();
                }
            }
            checkReader();
            break;
        }
        case WireKind::Record:
            readRecordChildren(*type.record, type.record->makeOwned(value));
            break;
        case WireKind::RecordArray:
            while (r.readNextStartElement()) {
                if (r.name() == type.itemName && inService() && !isNil())
                    readRecordChildren(*type.record, type.record->append(value));
                else
                    r.skipCurrentElement();
            }
            checkReader();
            break;
        }
    }

    void readRecordChildren(const RecordInfo& record, void* rec)
    {
        while (r.readNextStartElement()) {
            const MemberInfo* member = findMember(record);
            if (!member || isNil()) {
                r.skipCurrentElement();
                continue;
            }
            readValue(*member->type, member->field(rec));
            if (member->flag)
                *member->flag(rec) = true;
        }
        checkReader();
    }

    const MemberInfo* findMember(const RecordInfo& record) const
    {
        if (!inService())
            return nullptr;
        const QStringView name = r.name();
        for (const MemberInfo& member : record.members) {
            if (name == member.wireName)
                return &member;
        }
        return nullptr;
    }

    [[noreturn]] void readFault()
    {
        QString code, faultText;
        bool hasText = false;
        while (r.readNextStartElement()) {
            if (r.name() == "faultcode"_L1) {
                code = text();
            } else if (r.name() == "faultstring"_L1) {
                faultText = text();
                hasText = true;
            } else {
                r.skipCurrentElement();
            }
        }
        checkReader();
        if (!hasText)
            malformed(u"a fault without faultstring"_s);
        // Callers take an empty error text for success, so a fault must never arrive without words.
        if (faultText.trimmed().isEmpty())
            faultText = u"The service answered a fault without text (%1)."_s.arg(code);
        throw SoapFault(code, faultText);
    }

    void run(WireSlot* result)
    {
        if (!r.readNextStartElement()) {
            checkReader();
            malformed(u"the answer is empty"_s);
        }
        if (r.name() != "Envelope"_L1 || r.namespaceUri() != envelopeNamespace)
            malformed(u"the answer is not a SOAP 1.1 envelope"_s);
        bool body = false;
        while (r.readNextStartElement()) {
            if (r.name() == "Body"_L1 && r.namespaceUri() == envelopeNamespace) {
                body = true;
                break;
            }
            r.skipCurrentElement();
        }
        checkReader();
        if (!body)
            malformed(u"the envelope has no Body"_s);
        if (!r.readNextStartElement()) {
            checkReader();
            malformed(u"the Body lacks the %1Response element"_s.arg(m_op.name));
        }
        if (r.name() == "Fault"_L1 && r.namespaceUri() == envelopeNamespace)
            readFault();
        if (r.name() != QString(m_op.name + "Response"_L1) || !inService())
            malformed(u"the Body lacks the %1Response element"_s.arg(m_op.name));
        if (m_op.result) {
            const QString resultName = m_op.name + "Result"_L1;
            while (r.readNextStartElement()) {
                if (r.name() == resultName && inService() && !isNil())
                    readValue(*m_op.result, result->value);
                else
                    r.skipCurrentElement();
            }
        }
        // The rest must be well-formed too: a broken answer is never half taken.
        while (!r.atEnd())
            r.readNext();
        checkReader();
    }

private:
    const OperationInfo& m_op;
    QXmlStreamReader r;
};

} // namespace

void soapwire::decodeResponse(const OperationInfo& op, const QByteArray& response, WireSlot* result)
{
    if (op.result && (!result || result->type != op.result))
        throw CorvaneError(u"The result of %1 is not of type %2"_s.arg(op.name, op.result->xmlName));
    Decoder(op, response).run(result);
}
