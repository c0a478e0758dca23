// The binding's encoder and decoder without a network: what each operation puts on the wire, that every
// operation's request validates against the service's schema, and how answers are read.

#include "SchemaCheck.h"

#include "support/RawHttpServer.h"

#include "service/OZDesktopService.h"
#include "service/ResponseDecoder.h"
#include "service/SoapWire.h"

#include <QScopeGuard>
#include <QTest>
#include <QXmlStreamReader>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Builds a SOAP 1.1 answer whose Body holds op + "Response" in the service namespace, declared as
// the default namespace, around the given inner markup. For example, envelope("Login",
// "<LoginResult>s</LoginResult>") puts that result inside <LoginResponse>. The xsi prefix is
// declared so that rows can use xsi:nil.
QByteArray envelope(const QByteArray& op, const QByteArray& inner)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/")"
           R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><soap:Body>)"
           "<" +
           op + "Response xmlns=\"" + serviceNamespace().toUtf8() + "\">" + inner + "</" + op +
           "Response></soap:Body></soap:Envelope>";
}

// Records every request that reaches it over loopback and answers each with an empty response element.
class CapturingService
{
public:
    // The handler runs once per accepted connection and stores the SOAPAction and body of each
    // request. The lists it writes are shared with the test's readers, so every access goes
    // through m_lock.
    CapturingService()
        : m_server([this](testsupport::RawHttpServer::Connection& connection) {
              const QByteArray request = connection.readRequest();
              const qsizetype headEnd = request.indexOf("\r\n\r\n");
              // A request whose header block never ends is dropped without any answer.
              if (headEnd < 0)
                  return;
              QByteArray action;
              // The SOAPAction header is found by its name in any case; its value starts after the
              // eleven bytes of "soapaction:".
              for (const QByteArray& line : request.left(headEnd).split('\n')) {
                  if (line.toLower().startsWith("soapaction:"))
                      action = line.mid(11).trimmed();
              }
              action = action.mid(1, action.size() - 2); // without its quotes
              {
                  const std::lock_guard guard(m_lock);
                  m_actions.append(action);
                  m_bodies.append(request.mid(headEnd + 4));
              }
              // The action is the namespace followed by the operation name, so cutting off the
              // namespace leaves, for example, "Login". The empty LoginResponse that follows gives
              // every proxy call a well-formed answer that has no result in it.
              const QByteArray answer = envelope(action.mid(serviceNamespace().size()), {});
              connection.write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                               QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
          })
    {}

    QString endpoint() const { return QString::fromLatin1(m_server.url("/OZDesktop/Service.asmx")); }
    // A proxy whose calls reach this service.
    std::unique_ptr<OZDesktopWSSoap> proxy() const { return makeServiceProxy(false, endpoint()); }

    // The copy is taken under the lock, so the caller can keep it while the server records more
    // requests.
    QList<QByteArray> actions() const
    {
        const std::lock_guard guard(m_lock);
        return m_actions;
    }
    QList<QByteArray> bodies() const
    {
        const std::lock_guard guard(m_lock);
        return m_bodies;
    }

private:
    // Declared mutable so that the const readers can lock it.
    mutable std::mutex m_lock;
    QList<QByteArray> m_actions;
    QList<QByteArray> m_bodies;
    // Declared last, so by C++ member order it is constructed after, and destroyed before, the
    // mutex and lists that its handler uses.
    testsupport::RawHttpServer m_server;
};

// A readable form of a decoded value; "-" marks an optional member that is not specified.
QString dump(const TypeInfo& type, const void* value);

QString dumpRecord(const RecordInfo& record, const void* value)
{
    QStringList parts;
    void* rec = const_cast<void*>(value);
    for (const MemberInfo& m : record.members) {
        if (m.flag && !*m.flag(rec))
            parts.append(m.wireName + "=-"_L1);
        else
            parts.append(m.wireName + u'=' + dump(*m.type, m.field(rec)));
    }
    return u'{' + parts.join(u' ') + u'}';
}

QString dump(const TypeInfo& type, const void* value)
{
    // Strings print in quotes, arrays print as [a,b] with no spaces, and a date that is not set
    // prints as "none". A set date prints in ISO form with milliseconds, so 07:31:48Z comes out as
    // 07:31:48.000Z.
    switch (type.kind) {
    case WireKind::String:
        return u'"' + *static_cast<const QString*>(value) + u'"';
    case WireKind::Int:
        return QString::number(*static_cast<const int*>(value));
    case WireKind::Boolean:
        return *static_cast<const bool*>(value) ? u"true"_s : u"false"_s;
    case WireKind::Long:
        return QString::number(*static_cast<const qint64*>(value));
    case WireKind::UnsignedByte:
        return QString::number(*static_cast<const quint8*>(value));
    case WireKind::DateTime: {
        const auto& dt = *static_cast<const XsDateTime*>(value);
        return dt ? dt->toString(Qt::ISODateWithMs) : u"none"_s;
    }
    case WireKind::StringArray:
        return u'[' + static_cast<const QStringList*>(value)->join(u',') + u']';
    case WireKind::IntArray: {
        QStringList items;
        for (int i : *static_cast<const QList<int>*>(value))
            items.append(QString::number(i));
        return u'[' + items.join(u',') + u']';
    }
    case WireKind::Record:
        return dumpRecord(*type.record, value);
    // A record array is walked through the record description's count and at, so one case serves
    // every array of records.
    case WireKind::RecordArray: {
        QStringList items;
        for (qsizetype i = 0; i < type.record->count(value); ++i)
            items.append(dumpRecord(*type.record, type.record->at(value, i)));
        return u'[' + items.join(u',') + u']';
    }
    }
    // Reached only for a kind value outside the enumerators handled above.
    return {};
}

// Ways past a record's setter that would leave an optional member set but not specified, so not sent.
template <class R>
concept AssignsName = requires(R r)
{
    // True when the optional member could be assigned directly as a data member; the tests assert
    // that it is false.
    r.name_ = QString();
};
template <class R>
concept AssignsThroughName = requires(R r)
{
    // True when an accessor hands out a writable reference, which would also bypass the specified
    // flag.
    r.name_() = QString();
};
template <class R>
concept AssignsDiskSizes = requires(R r)
{
    // True when the optional disk list of OZApplyVM could be assigned without its setter.
    r.disk_size = ArrayOfInt();
};

// Looks up the operation table by name with a linear search; an unknown name ends the test run
// through qFatal instead of returning.
const OperationInfo& operation(const QString& name)
{
    for (const OperationInfo& op : serviceOperations()) {
        if (op.name == name)
            return op;
    }
    qFatal("no operation %s", qPrintable(name));
}

// 0: the answer is decoded whole; otherwise it is fed to the decoder in pieces of this many bytes, as a slow
// network would hand it over.
qsizetype pieceSize = 0;

// With pieceSize 0 the whole answer goes through soapwire::decodeResponse. Otherwise a
// ResponseDecoder is given consecutive slices, the last one shorter; a 10-byte answer in pieces of
// 4 arrives as 4, 4 and 2 bytes. finish() comes only after the last slice. Errors from either path
// propagate to the caller.
void feed(const OperationInfo& op, const QByteArray& answer, WireSlot* slot)
{
    if (pieceSize == 0) {
        soapwire::decodeResponse(op, answer, slot);
        return;
    }
    ResponseDecoder decoder(op, slot);
    for (qsizetype i = 0; i < answer.size(); i += pieceSize)
        decoder.addData(QByteArrayView(answer).sliced(i, std::min(pieceSize, answer.size() - i)));
    decoder.finish();
}

// T is value-initialised and bound to a WireSlot that receives the result. A T with get() is a
// std::unique_ptr, which prints as "null" when no record arrived, or else as its record. Any other
// T prints through the slot's type.
template <class T> QString decodeAndDump(const OperationInfo& op, const QByteArray& answer)
{
    T value{};
    WireSlot slot(value);
    feed(op, answer, &slot);
    if constexpr (requires { value.get(); })
        return value ? dumpRecord(*slot.type->record, value.get()) : u"null"_s;
    else
        return dump(*slot.type, &value);
}

QString decode(const QString& opName, const QByteArray& answer)
{
    // The C++ type for each operation's result is chosen here. Operations not listed are decoded
    // with no slot, so the answer is still checked but nothing is stored, and a success reads
    // "ok". Faults and other errors become "fault: " or "error: " followed by their message, which
    // the rows compare.
    const OperationInfo& op = operation(opName);
    try {
        if (opName == "ListAllVMOfUser"_L1)
            return decodeAndDump<ArrayOfOZVM>(op, answer);
        if (opName == "GetApplyVM"_L1)
            return decodeAndDump<ArrayOfOZApplyVM>(op, answer);
        if (opName == "GetVMDisk"_L1)
            return decodeAndDump<ArrayOfOZVMDisk>(op, answer);
        if (opName == "GetLog"_L1)
            return decodeAndDump<ArrayOfOZLog>(op, answer);
        if (opName == "GetTaskSchedule"_L1)
            return decodeAndDump<ArrayOfOZTask>(op, answer);
        if (opName == "IsAutoLogin"_L1)
            return decodeAndDump<bool>(op, answer);
        if (opName == "GetVersion"_L1 || opName == "Login"_L1)
            return decodeAndDump<QString>(op, answer);
        if (opName == "AutoLogin"_L1)
            return decodeAndDump<QStringList>(op, answer);
        if (opName == "GetVMDeviceAbility"_L1)
            return decodeAndDump<std::unique_ptr<OZVMDeviceAbility>>(op, answer);
        feed(op, answer, nullptr);
        return u"ok"_s;
    } catch (const SoapFault& e) {
        return u"fault: "_s + e.message();
    } catch (const CorvaneError& e) {
        return u"error: "_s + e.message();
    }
}

} // namespace

// Each slot is defined below; a slot whose name ends in _data supplies the rows for the slot of
// the same name.
class TestSoapWire : public QObject
{
    Q_OBJECT

private slots:
    void wireConstants();
    void everyOperationValidatesAgainstTheSchema();
    void requestShapes_data();
    void requestShapes();
    void optionalMembersAreSentOnlyWhenSet();
    void optionalMembersAreAssignedOnlyThroughSetters();
    void slotKindsAreChecked();
    void decoding_data();
    void decoding();
    void decodingByteByByte_data();
    void decodingByteByByte();
    void answerLimits_data();
    void answerLimits();
    void announcedLengthOnlySizesTheResult_data();
    void announcedLengthOnlySizesTheResult();
    void repeatedTextsKeepTheirValues();
    void factoryDefaults();
    void helpers();
    void copiedVmKeepsFlags();
    void unsendableTextIsRefused_data();
    void unsendableTextIsRefused();
    void carriageReturnTravels();
};

// The operation table has a fixed size and order. Call order in
// everyOperationValidatesAgainstTheSchema depends on this: Login is entry 13 and ListAllVMOfUser
// is entry 70. A set of names as large as the table proves the names are unique.
void TestSoapWire::wireConstants()
{
    const auto& ops = serviceOperations();
    QCOMPARE(ops.size(), std::size_t(81));
    QCOMPARE(QString(ops.front().name), u"GetVersion"_s);
    QCOMPARE(QString(ops[13].name), u"Login"_s);
    QCOMPARE(QString(ops[70].name), u"ListAllVMOfUser"_s);
    QCOMPARE(QString(ops.back().name), u"UpdateTaskSchedule"_s);
    // Only the three boolean results may not be absent; no operation is described twice.
    QSet<QString> names;
    int booleans = 0;
    for (const OperationInfo& op : ops) {
        names.insert(op.name);
        // The bool adds as 0 or 1, so this counts the operations whose result is a Boolean.
        booleans += op.result && op.result->kind == WireKind::Boolean;
    }
    QCOMPARE(names.size(), 81);
    QCOMPARE(booleans, 3);
    // The namespace ends in '/', so appending an operation name gives the SOAPAction, as the
    // action check below relies on.
    QVERIFY(serviceNamespace().startsWith("http://"_L1));
    QVERIFY(serviceNamespace().endsWith(u'/'));
}

// Calls every proxy method once, in the table's order, so the i-th captured action must equal the
// namespace plus the i-th operation's name. The record arguments have some optional members set,
// so that those members also reach the schema check. A non-empty report from schemacheck::validate
// fails the test and is printed.
void TestSoapWire::everyOperationValidatesAgainstTheSchema()
{
    CapturingService transport;
    auto s = transport.proxy();
    OZVMDeviceAbility ability;
    ability.clipboard_enable = true;
    ArrayOfOZVMDiskSize disks(2);
    disks[0].size = 20;
    disks[1].size = 100;
    disks[1].Setsr_opaque_ref(u"OpaqueRef:sr"_s);
    OZTask task;
    task.id = 3;
    task.Setname_(u"nightly"_s);
    task.Setuuids({u"vm-1"_s});
    task.type_ = 1;
    task.task = 2;
    task.time = QDateTime(QDate(2026, 12, 13), QTime(7, 30), Qt::UTC);
    task.Setweek_days({1, 5});
    s->GetVersion();
    s->IsAutoLogin();
    s->AutoLogin();
    s->GetVMDeviceAbility(QStringList{u"a"_s, u"b"_s});
    s->GetDownloadDirectoryFiles();
    s->GetPublishFile(QStringList{u"a"_s, u"b"_s});
    s->GetOZOPN2(u"x1"_s);
    s->UpdateOZOPN(u"x1"_s, u"x1"_s);
    s->PublishFile(u"x1"_s, QStringList{u"a"_s, u"b"_s}, u"x1"_s, u"x1"_s);
    s->PublishFileDownloadOK(7);
    s->Logout(u"x1"_s);
    s->IsAutoLoginVM(u"x1"_s);
    s->Login2(u"x1"_s, u"x1"_s, true);
    s->Login(u"x1"_s, u"x1"_s, true);
    s->SetAutoLogin(u"x1"_s, true);
    s->SetAutoLoginVM(u"x1"_s, true);
    s->CheckUser(u"x1"_s, u"x1"_s);
    s->DeleteAllLog(u"x1"_s);
    s->DeleteLog(u"x1"_s, ArrayOfInt{1, 2});
    s->GetLog(u"x1"_s);
    s->AddLog(u"x1"_s, u"x1"_s);
    s->AddGroup(u"x1"_s, u"x1"_s);
    s->DeleteGroup(u"x1"_s, QStringList{u"a"_s, u"b"_s});
    s->RenameGroup(u"x1"_s, u"x1"_s, u"x1"_s);
    s->ListAllXenServer(u"x1"_s);
    s->ShutdownXenServer(u"x1"_s, QStringList{u"a"_s, u"b"_s});
    s->ShutdownAllXenServer(u"x1"_s);
    s->AddXenServer(u"x1"_s, u"x1"_s, 7, u"x1"_s, u"x1"_s);
    s->DeleteXenServer(u"x1"_s, u"x1"_s);
    s->UpdateXenServer(u"x1"_s, 7, u"x1"_s, 7, u"x1"_s, true, u"x1"_s);
    s->GetUser(u"x1"_s, u"x1"_s);
    s->ValidUserEx(u"x1"_s, u"x1"_s, u"x1"_s);
    s->ListAllUserEx(u"x1"_s);
    s->SetValueByKey(u"x1"_s, u"x1"_s, u"x1"_s);
    s->GetValueByKey(u"x1"_s, u"x1"_s);
    s->ListAllUser(u"x1"_s);
    s->ListAllGroup(u"x1"_s);
    s->ListGroupsOfUser(u"x1"_s, u"x1"_s);
    s->ListUsersOfGroup(u"x1"_s, u"x1"_s);
    s->AddMultiUserFromTemplate(u"x1"_s, u"x1"_s, 7, u"x1"_s, true, true, u"x1"_s, u"x1"_s);
    s->AddUserFromTemplate(u"x1"_s, u"x1"_s, u"x1"_s, true, QStringList{u"a"_s, u"b"_s}, u"x1"_s, u"x1"_s, u"x1"_s);
    s->AddUser(u"x1"_s, u"x1"_s, u"x1"_s, true, QStringList{u"a"_s, u"b"_s});
    s->DeleteUser(u"x1"_s, QStringList{u"a"_s, u"b"_s});
    s->ChangeUserPassword(u"x1"_s, u"x1"_s, u"x1"_s);
    s->UpdateUser(u"x1"_s, u"x1"_s, true, u"x1"_s, true, QStringList{u"a"_s, u"b"_s});
    s->ListAllVMEx(u"x1"_s);
    s->ListAllVM(u"x1"_s);
    s->RevertVM2(u"x1"_s, QStringList{u"a"_s, u"b"_s});
    s->RevertVM(u"x1"_s, u"x1"_s, QStringList{u"a"_s, u"b"_s});
    s->PowerVM(u"x1"_s, QStringList{u"a"_s, u"b"_s}, 7);
    s->PowerVMEx(u"x1"_s, QStringList{u"a"_s, u"b"_s}, 7);
    s->GetVMVNCPort(u"x1"_s, u"x1"_s);
    s->UpdateMultiVM(u"x1"_s, QStringList{u"a"_s, u"b"_s}, ability);
    s->UpdateVM(u"x1"_s, u"x1"_s, u"x1"_s, u"x1"_s, ability);
    s->DeleteVM2(u"x1"_s, QStringList{u"a"_s, u"b"_s});
    s->DeleteVM(u"x1"_s, u"x1"_s, QStringList{u"a"_s, u"b"_s});
    s->ForcedDeleteVM(u"x1"_s, QStringList{u"a"_s, u"b"_s});
    s->SnapshotVM2(u"x1"_s, QStringList{u"a"_s, u"b"_s});
    s->SnapshotVM(u"x1"_s, u"x1"_s, QStringList{u"a"_s, u"b"_s});
    s->GetApplyVM(u"x1"_s);
    s->ApproveApplyVM(u"x1"_s, ArrayOfInt{1, 2});
    s->UpdateApplyVM(u"x1"_s, 7, u"x1"_s, 7, 7, disks);
    s->DeleteApplyVM(u"x1"_s, ArrayOfInt{1, 2});
    s->AddApplyVM(u"x1"_s, u"x1"_s, 7, 7, disks);
    s->NewVMFromTemplate(u"x1"_s, u"x1"_s, u"x1"_s, u"x1"_s, 7);
    s->ListXenServerSR(u"x1"_s, u"x1"_s);
    s->ListVMTemplates(u"x1"_s, u"x1"_s);
    s->ListVMOfGroup(u"x1"_s, u"x1"_s);
    s->ListVMOfUser(u"x1"_s, u"x1"_s);
    s->ListAllVMOfUserEx(u"x1"_s, u"x1"_s);
    s->ListAllVMOfUser(u"x1"_s, u"x1"_s);
    s->AddVM2User(u"x1"_s, u"x1"_s, QStringList{u"a"_s, u"b"_s});
    s->SetVMAutoStart(u"x1"_s, QStringList{u"a"_s, u"b"_s}, true);
    s->SetVMDiskOnBoot(u"x1"_s, u"x1"_s, QStringList{u"a"_s, u"b"_s}, true);
    s->GetVMDisk(u"x1"_s, u"x1"_s);
    s->AddVM2Group(u"x1"_s, u"x1"_s, QStringList{u"a"_s, u"b"_s});
    s->GetOS(u"x1"_s);
    s->GetTaskSchedule(u"x1"_s);
    s->AddTaskSchedule(u"x1"_s, task);
    s->DeleteTaskSchedule(u"x1"_s, ArrayOfInt{1, 2});
    s->UpdateTaskSchedule(u"x1"_s, task);
    // One body per operation shows that every call reached the wire.
    QCOMPARE(transport.bodies().size(), 81);
    for (qsizetype i = 0; i < transport.actions().size(); ++i)
        QCOMPARE(transport.actions()[i], serviceNamespace().toUtf8() + QByteArray(serviceOperations()[i].name.data()));
    const QString report = schemacheck::validate(transport.bodies());
    QVERIFY2(report.isEmpty(), qPrintable(report));
}

// Each expected value is a substring of the captured body. The rows show several things: the
// session argument's wire name differs between operations (sessionId or sessioniId), text is
// escaped (& and < become &amp; and &lt;), a null QString is sent as an empty element, an empty
// list is sent as a self-closing element, booleans are sent as true or false, and integer lists
// are sent as <int> items.
void TestSoapWire::requestShapes_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("GetVersion has no children") << u"GetVersion"_s << u"<GetVersion/>"_s;
    QTest::newRow("IsAutoLogin has no children") << u"IsAutoLogin"_s << u"<IsAutoLogin/>"_s;
    QTest::newRow("Logout names its session sessionId")
        << u"Logout"_s << u"<Logout><sessionId>s-1</sessionId></Logout>"_s;
    QTest::newRow("ChangeUserPassword order")
        << u"ChangeUserPassword"_s
        << u"<ChangeUserPassword><sessioniId>s-1</sessioniId><user>张三</user><newPasswd>p&amp;&lt;w</newPasswd></ChangeUserPassword>"_s;
    QTest::newRow("PowerVM with two VMs")
        << u"PowerVM"_s
        << u"<PowerVM><sessioniId>s-1</sessioniId><uuids><string>a</string><string>b</string></uuids><powerFlag>4</powerFlag></PowerVM>"_s;
    QTest::newRow("Login with a boolean")
        << u"Login"_s << u"<Login><user>u</user><passwd></passwd><isVPN>true</isVPN></Login>"_s;
    QTest::newRow("DeleteApplyVM ids")
        << u"DeleteApplyVM"_s
        << u"<DeleteApplyVM><sessioniId>s-1</sessioniId><ids><int>12</int><int>7</int></ids></DeleteApplyVM>"_s;
    QTest::newRow("SetVMAutoStart vmids")
        << u"SetVMAutoStart"_s
        << u"<SetVMAutoStart><sessioniId>s-1</sessioniId><vmids/><autoStart>false</autoStart></SetVMAutoStart>"_s;
}

void TestSoapWire::requestShapes()
{
    QFETCH(QString, operation);
    QFETCH(QString, expected);
    CapturingService transport;
    auto s = transport.proxy();
    // Each row makes exactly one call, which the size check below relies on.
    if (operation == "GetVersion"_L1)
        s->GetVersion();
    else if (operation == "IsAutoLogin"_L1)
        s->IsAutoLogin();
    else if (operation == "Logout"_L1)
        s->Logout(u"s-1"_s);
    else if (operation == "ChangeUserPassword"_L1)
        s->ChangeUserPassword(u"s-1"_s, u"张三"_s, u"p&<w"_s);
    else if (operation == "PowerVM"_L1)
        s->PowerVM(u"s-1"_s, {u"a"_s, u"b"_s}, 4);
    else if (operation == "Login"_L1)
        s->Login(u"u"_s, QString(), true);
    else if (operation == "DeleteApplyVM"_L1)
        s->DeleteApplyVM(u"s-1"_s, {12, 7});
    else if (operation == "SetVMAutoStart"_L1)
        s->SetVMAutoStart(u"s-1"_s, {}, false);
    QCOMPARE(transport.bodies().size(), 1);
    const QString body = QString::fromUtf8(transport.bodies().first());
    QVERIFY2(body.contains(expected), qPrintable(body));
    // Every element of the operation is in the service namespace, declared as the default namespace.
    QVERIFY(body.contains(u"<soap:Body xmlns=\"%1\">"_s.arg(serviceNamespace())));
}

// The first disk never sets sr_opaque_ref, so that member is omitted. The second disk sets it to
// an empty string, so it travels as an empty element: being set, not being non-empty, decides
// whether a member is sent. Default records send only their required members, which are false or
// 0.
void TestSoapWire::optionalMembersAreSentOnlyWhenSet()
{
    CapturingService transport;
    auto s = transport.proxy();
    ArrayOfOZVMDiskSize disks(2);
    disks[0].size = 20;
    disks[1].size = 100;
    disks[1].Setsr_opaque_ref(QString());
    s->AddApplyVM(u"s"_s, u"win7"_s, 2, 4096, disks);
    const QString body = QString::fromUtf8(transport.bodies().first());
    QVERIFY2(
        body.contains("<disks_size><OZVMDiskSize><size>20</size></OZVMDiskSize>"
                      "<OZVMDiskSize><size>100</size><sr_opaque_ref></sr_opaque_ref></OZVMDiskSize></disks_size>"_L1),
        qPrintable(body));
    // Required members always travel, optional ones only once set.
    OZVMDeviceAbility da;
    // The non-ASCII name exercises UTF-8 in the body; only the device-ability part is checked
    // here.
    s->UpdateVM(u"s"_s, u"10.0.0.1"_s, u"vm"_s, u"名字"_s, da);
    QVERIFY(QString::fromUtf8(transport.bodies().last())
                .contains("<da><usb_storage_enable>false</usb_storage_enable><clipboard_enable>false</clipboard_enable>"
                          "<auto_reset>false</auto_reset></da>"_L1));
    OZTask task;
    s->AddTaskSchedule(u"s"_s, task);
    QVERIFY(QString::fromUtf8(transport.bodies().last())
                .contains("<task><id>0</id><type>0</type><task>0</task></task>"_L1));
}

void TestSoapWire::optionalMembersAreAssignedOnlyThroughSetters()
{
    // These hold at compile time: none of the listed record types offers a way to write an
    // optional member without its setter.
    static_assert(!AssignsName<OZTask> && !AssignsName<OZVM> && !AssignsName<OZVMTemplate>);
    static_assert(!AssignsThroughName<OZTask> && !AssignsThroughName<OZVM>);
    static_assert(!AssignsDiskSizes<OZApplyVM>);
    // The one way to give a value is the setter, and a value so given travels.
    CapturingService transport;
    OZTask task;
    task.Setname_(u"nightly"_s);
    // The setter stores the value that the accessor returns, and the member goes out under its
    // wire name <name>, not the C++ name name_.
    QCOMPARE(task.name_(), u"nightly"_s);
    transport.proxy()->AddTaskSchedule(u"s"_s, task);
    QVERIFY(QString::fromUtf8(transport.bodies().last()).contains("<task><id>0</id><name>nightly</name>"_L1));
}

void TestSoapWire::slotKindsAreChecked()
{
    // A record result is held by a std::unique_ptr; a slot holding a plain record, whose storage the
    // decoder would take for a std::unique_ptr, cannot be made.
    static_assert(std::is_constructible_v<WireSlot, std::unique_ptr<OZVMDeviceAbility>&>);
    static_assert(!std::is_constructible_v<WireSlot, OZVMDeviceAbility&>);
    static_assert(!std::is_constructible_v<WireSlot, OZLogin2Response&>);
    static_assert(std::is_constructible_v<WireSlot, ArrayOfOZVM&>);
    static_assert(std::is_constructible_v<WireSlot, QString&>);
    // A record argument is the record itself, never a pointer to it.
    static_assert(std::is_constructible_v<WireValue, const OZTask&>);
    static_assert(!std::is_constructible_v<WireValue, const std::unique_ptr<OZTask>&>);
    static_assert(!std::is_constructible_v<WireValue, OZTask* const&>);

    // Decodes a real record answer through a unique_ptr slot. sid and isAnonymousLogin are filled
    // in, while user, which is absent from the answer, stays unspecified.
    std::unique_ptr<OZLogin2Response> login;
    WireSlot slot(login);
    soapwire::decodeResponse(operation(u"Login2"_s),
                             envelope("Login2", "<Login2Result><sid>s-1</sid><isAnonymousLogin>true</isAnonymousLogin>"
                                                "</Login2Result>"),
                             &slot);
    QVERIFY(login);
    QCOMPARE(login->sid(), u"s-1"_s);
    QVERIFY(login->isAnonymousLogin && !login->user_Specified());
}

void TestSoapWire::decoding_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("expected");
    // row wraps the inner markup in envelope(op); raw below uses the answer bytes exactly as
    // given. An expected value of "error" accepts any error text, as decoding checks.
    const auto row = [](const char* name, const char* op, const QByteArray& inner, const QString& expected) {
        QTest::newRow(name) << QString::fromLatin1(op) << envelope(op, inner) << expected;
    };
    const auto raw = [](const char* name, const char* op, const QByteArray& whole, const QString& expected) {
        QTest::newRow(name) << QString::fromLatin1(op) << whole << expected;
    };
    // The tail of a default OZVM's dump after name and ip: numbers and booleans at their defaults
    // and optional strings unspecified.
    const QString vmBlank =
        u"status=0 id=- os=- usb_storage_enable=false clipboard_enable=false auto_reset=false vmsip=- resident_on_ip=-}"_s;
    // The first two rows contrast an absent element, which leaves name unspecified ("-"), with an
    // empty <name/>, which sets it to "".
    row("vm without name", "ListAllVMOfUser",
        "<ListAllVMOfUserResult><OZVM><ip>1.2.3.4</ip></OZVM></ListAllVMOfUserResult>",
        u"[{name=- ip=\"1.2.3.4\" "_s + vmBlank + u']');
    row("vm with empty name", "ListAllVMOfUser", "<ListAllVMOfUserResult><OZVM><name/></OZVM></ListAllVMOfUserResult>",
        u"[{name=\"\" ip=- "_s + vmBlank + u']');
    // A full record: clipboard_enable given as "1" reads as true, and non-ASCII text passes
    // through unchanged.
    row("vm without ip, full", "ListAllVMOfUser",
        "<ListAllVMOfUserResult><OZVM><name>桌面</name><status>7</status><id>a</id><os>Windows 7</os>"
        "<usb_storage_enable>true</usb_storage_enable><clipboard_enable>1</clipboard_enable>"
        "<auto_reset>false</auto_reset><vmsip>10.0.0.1</vmsip><resident_on_ip>10.0.0.2</resident_on_ip></OZVM>"
        "</ListAllVMOfUserResult>",
        u"[{name=\"桌面\" ip=- status=7 id=\"a\" os=\"Windows 7\" usb_storage_enable=true clipboard_enable=true "
        "auto_reset=false vmsip=\"10.0.0.1\" resident_on_ip=\"10.0.0.2\"}]"_s);
    row("empty vm list", "ListAllVMOfUser", "<ListAllVMOfUserResult/>", u"[]"_s);
    // An empty inner part means no result element at all, and that reads the same as an empty
    // list.
    row("absent vm list", "ListAllVMOfUser", "", u"[]"_s);
    // Unknown elements are skipped together with their subtrees, and so is a known name in a
    // foreign namespace: the ip in urn:other is not taken.
    row("unknown and foreign elements are skipped", "ListAllVMOfUser",
        "<ListAllVMOfUserResult><OZVM><extra><deep/></extra><ip xmlns=\"urn:other\">x</ip><status>1</status></OZVM>"
        "<other/></ListAllVMOfUserResult>",
        u"[{name=- ip=- status=1 id=- os=- usb_storage_enable=false clipboard_enable=false auto_reset=false vmsip=- "
        "resident_on_ip=-}]"_s);
    // xsi:nil leaves the member unspecified, exactly as if it were absent.
    row("nil member stays unspecified", "ListAllVMOfUser",
        "<ListAllVMOfUserResult><OZVM><name xsi:nil=\"true\"/></OZVM></ListAllVMOfUserResult>",
        u"[{name=- ip=- "_s + vmBlank + u']');
    // approved is an unsignedByte, so 255 fits and 256, two rows below, is an error. A missing
    // update_time prints "none".
    row("application approved 255, one disk, no time", "GetApplyVM",
        "<GetApplyVMResult><OZApplyVM><id>5</id><approved>255</approved><os>win7</os><cpu>2</cpu><mem>4096</mem>"
        "<disk_size><int>40</int></disk_size></OZApplyVM></GetApplyVMResult>",
        u"[{id=5 approved=255 user=- os=\"win7\" cpu=2 mem=4096 disk_size=[40] update_time=none}]"_s);
    // A seven-digit fraction is cut to milliseconds (.1234567 becomes .123) and the +08:00 offset
    // is kept.
    row("application with time", "GetApplyVM",
        "<GetApplyVMResult><OZApplyVM><approved>0</approved><update_time>2026-12-01T09:30:00.1234567+08:00"
        "</update_time></OZApplyVM></GetApplyVMResult>",
        u"[{id=0 approved=0 user=- os=- cpu=0 mem=0 disk_size=- update_time=2026-12-01T09:30:00.123+08:00}]"_s);
    row("approved beyond a byte", "GetApplyVM",
        "<GetApplyVMResult><OZApplyVM><approved>256</approved></OZApplyVM></GetApplyVMResult>",
        u"error: 服务对 GetApplyVM 的应答不是有效的 SOAP 消息：“256”不是有效的 unsignedByte 值"_s);
    // virtual_soze is a Long, so 107374182400, which is beyond 32 bits, is kept whole.
    row("virtual_soze beyond 32 bits", "GetVMDisk",
        "<GetVMDiskResult><OZVMDisk><name_label>系统盘</name_label><virtual_soze>107374182400</virtual_soze>"
        "<isReset>true</isReset></OZVMDisk></GetVMDiskResult>",
        u"[{name_label=\"系统盘\" name_desc=- vbdRef=- virtual_soze=107374182400 isReset=true}]"_s);
    row("log time in UTC", "GetLog",
        "<GetLogResult><OZLog><id>1</id><log>x</log><log_time>2026-12-13T07:31:48Z</log_time></OZLog></GetLogResult>",
        u"[{id=1 user=- log=\"x\" log_time=2026-12-13T07:31:48.000Z}]"_s);
    // The record's members appear under their wire names name and type; task, which is missing,
    // stays 0, and time stays unset.
    row("task with its wire names", "GetTaskSchedule",
        "<GetTaskScheduleResult><OZTask><id>1</id><name>n</name><uuids><string>a</string></uuids><type>2</type>"
        "<week_days><int>1</int><int>7</int></week_days></OZTask></GetTaskScheduleResult>",
        u"[{id=1 name=\"n\" uuids=[a] type=2 task=0 time=none week_days=[1,7]}]"_s);
    // Booleans accept "true" and "1". An absent result reads as false, and any other text, such as
    // "yes", is an error.
    row("boolean true", "IsAutoLogin", "<IsAutoLoginResult>true</IsAutoLoginResult>", u"true"_s);
    row("boolean 1", "IsAutoLogin", "<IsAutoLoginResult>1</IsAutoLoginResult>", u"true"_s);
    row("boolean absent", "IsAutoLogin", "", u"false"_s);
    row("boolean garbage", "IsAutoLogin", "<IsAutoLoginResult>yes</IsAutoLoginResult>",
        u"error: 服务对 IsAutoLogin 的应答不是有效的 SOAP 消息：“yes”不是有效的 boolean 值"_s);
    // A missing string result reads as an empty string, and entities in a present one are decoded.
    row("string absent", "GetVersion", "", u"\"\""_s);
    row("string with entities", "GetVersion", "<GetVersionResult>v1 &amp; 2</GetVersionResult>", u"\"v1 & 2\""_s);
    row("strings", "AutoLogin", "<AutoLoginResult><string>sid</string><string>uid</string></AutoLoginResult>",
        u"[sid,uid]"_s);
    // A missing record result leaves the unique_ptr null; a present one fills in only the members
    // it carries.
    row("record result absent", "GetVMDeviceAbility", "", u"null"_s);
    row("record result", "GetVMDeviceAbility",
        "<GetVMDeviceAbilityResult><auto_reset>true</auto_reset></GetVMDeviceAbilityResult>",
        u"{usb_storage_enable=false clipboard_enable=false auto_reset=true}"_s);
    row("int that is not a number", "ListAllVMOfUser",
        "<ListAllVMOfUserResult><OZVM><status>x</status></OZVM></ListAllVMOfUserResult>",
        u"error: 服务对 ListAllVMOfUser 的应答不是有效的 SOAP 消息：“x”不是有效的 int 值"_s);
    // Logout has no result, so its empty response element alone decodes to "ok".
    row("no result operation", "Logout", "", u"ok"_s);
    // Fault text is passed on as it is, with entities decoded and its trailing blank kept. A
    // faultstring that is only blank gives a message that names the faultcode instead.
    raw("fault text unchanged", "Login",
        "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>用户名或密码错误 &lt;x&gt; </faultstring>"
        "<detail><a/></detail></soap:Fault></soap:Body></soap:Envelope>",
        u"fault: 用户名或密码错误 <x> "_s);
    raw("fault without text", "Login",
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<soap:Fault><faultcode>soap:Server</faultcode><faultstring> </faultstring></soap:Fault></soap:Body>"
        "</soap:Envelope>",
        u"fault: 服务返回了错误（soap:Server），但没有错误说明"_s);
    // Text that is not XML at all, or a truncated document, gives some error, whatever its
    // wording.
    raw("not well-formed", "GetVersion", "<soap:Envelope><soap:Body>", u"error"_s);
    raw("not xml at all", "GetVersion", "Internal error", u"error"_s);
    // An empty answer, a Body without a response element, and a response element that belongs to
    // another operation each have their own message.
    raw("empty answer", "Logout", "", u"error: 服务对 Logout 的应答不是有效的 SOAP 消息：应答为空"_s);
    raw("missing response element", "Logout",
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body/></soap:Envelope>",
        u"error: 服务对 Logout 的应答不是有效的 SOAP 消息：Body 中缺少 LogoutResponse 元素"_s);
    raw("response of another operation", "GetVersion", envelope("Login", "<LoginResult>s</LoginResult>"),
        u"error: 服务对 GetVersion 的应答不是有效的 SOAP 消息：Body 中缺少 GetVersionResponse 元素"_s);
    // The result has already been read when the document breaks, yet the call still fails.
    raw("broken after the result", "GetVersion",
        envelope("GetVersion", "<GetVersionResult>v</GetVersionResult>").replace("</soap:Envelope>", "</soap:Body>"),
        u"error"_s);
    // However the network cuts an answer, it reads the same: what precedes a byte that is no UTF-8 is read
    // first, and only blanks may follow the envelope.
    raw("fault followed by a byte that is no UTF-8", "GetVersion",
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Session timeout</faultstring></soap:Fault>"
        "</soap:Body></soap:Envelop\x92>",
        u"fault: Session timeout"_s);
    // Bytes inside the result that are not valid UTF-8 are an error naming a byte position; an
    // encoded surrogate counts the same way.
    raw("text that is no UTF-8", "GetVersion", envelope("GetVersion", "<GetVersionResult>v\xC0\xAF</GetVersionResult>"),
        u"error: 服务对 GetVersion 的应答不是有效的 SOAP 消息：第 247 字节处不是有效的 UTF-8 编码"_s);
    raw("encoded surrogate", "GetVersion", envelope("GetVersion", "<GetVersionResult>\xED\xA0\x80</GetVersionResult>"),
        u"error: 服务对 GetVersion 的应答不是有效的 SOAP 消息：第 247 字节处不是有效的 UTF-8 编码"_s);
    // Only the declaration is changed, to iso-8859-1; the bytes are still read as UTF-8, as the
    // expected value shows.
    raw("declared encoding other than UTF-8", "GetVersion",
        envelope("GetVersion", "<GetVersionResult>\xC3\xA9\xF0\x9F\x98\x80</GetVersionResult>")
            .replace("utf-8", "iso-8859-1"),
        u"\"é😀\""_s);
    // Blanks after the envelope are allowed; a partial character or a comment after it is an
    // error.
    raw("blanks after the envelope", "GetVersion",
        envelope("GetVersion", "<GetVersionResult>v</GetVersionResult>") + " \r\n", u"\"v\""_s);
    raw("part of a character after the envelope", "GetVersion",
        envelope("GetVersion", "<GetVersionResult>v</GetVersionResult>") + "\r\n \xDC", u"error"_s);
    raw("comment after the envelope", "GetVersion",
        envelope("GetVersion", "<GetVersionResult>v</GetVersionResult>") + "<!-- x -->", u"error"_s);
    // An envelope in the SOAP 1.2 namespace is refused even though it is well formed.
    raw("SOAP 1.2 envelope", "GetVersion",
        "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>",
        u"error: 服务对 GetVersion 的应答不是有效的 SOAP 消息：根元素不是 SOAP 1.1 的 Envelope"_s);
}

// Compares the printed outcome with the row. For "error" rows the text must start with "error: "
// and carry more than twelve characters, so that some message follows the prefix.
void TestSoapWire::decoding()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, answer);
    QFETCH(QString, expected);
    const QString actual = decode(operation, answer);
    if (expected == "error"_L1)
        QVERIFY2(actual.startsWith("error: "_L1) && actual.size() > 12, qPrintable(actual));
    else
        QCOMPARE(actual, expected);
}

void TestSoapWire::decodingByteByByte_data()
{
    decoding_data();
}

// Reuses every decoding row, this time one byte at a time. The scope guard puts pieceSize back to
// 0 even when a failed QCOMPARE returns early, so the later tests decode answers whole.
void TestSoapWire::decodingByteByByte()
{
    pieceSize = 1;
    const auto restore = qScopeGuard([] { pieceSize = 0; });
    decoding();
}

void TestSoapWire::answerLimits_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("answer");
    // Empty: the answer decodes; otherwise the words of the error, which name what the answer went beyond.
    QTest::addColumn<QString>("exceeded");

    // The limits are read from the decoder's own constants, so the rows move with them.
    const qsizetype token = MarkupLimits::mostTokenBytes;
    const qsizetype name = MarkupLimits::mostNameBytes;
    const int attributes = MarkupLimits::mostAttributes;
    const int depth = ResponseDecoder::mostDepth;
    const qint64 items = ResponseDecoder::mostItems;
    const QString beyond = u"的应答超出了客户端的读取限制："_s;
    const auto row = [](const char* title, const char* op, const QByteArray& answer, const QString& exceeded) {
        QTest::newRow(title) << QString::fromLatin1(op) << answer << exceeded;
    };
    const auto vms = [](const QByteArray& items) {
        return envelope("ListAllVMOfUser", "<ListAllVMOfUserResult>" + items + "</ListAllVMOfUserResult>");
    };
    const auto nested = [](int levels) {
        return QByteArray("<x>").repeated(levels) + QByteArray("</x>").repeated(levels);
    };
    const auto withAttributes = [](int count, const QByteArray& value) {
        QByteArray element = "<OZVM";
        for (int i = 0; i < count; ++i)
            element += " a" + QByteArray::number(i) + "=\"" + value + '"';
        return element + "/>";
    };
    const auto strings = [](qint64 count) {
        return envelope("AutoLogin",
                        "<AutoLoginResult>" + QByteArray("<string/>").repeated(count) + "</AutoLoginResult>");
    };
    const auto taskWithUuids = [](qint64 count) {
        return envelope("GetTaskSchedule", "<GetTaskScheduleResult><OZTask><uuids>" +
                                               QByteArray("<string/>").repeated(count) +
                                               "</uuids></OZTask></GetTaskScheduleResult>");
    };
    const QByteArray text(token, 'x');

    // The envelope, its Body, the response and the result are the first four levels.
    row("nesting at the limit", "ListAllVMOfUser", vms(nested(depth - 4)), {});
    // The result is at level four, so depth − 3 nested elements inside it reach depth + 1, one
    // level too many; depth − 4 stops exactly at the limit.
    row("nesting beyond the limit", "ListAllVMOfUser", vms(nested(depth - 3)),
        beyond + u"元素嵌套超过 %1 层"_s.arg(depth));
    row("items at the limit", "AutoLogin", strings(items), {});
    // The answer holds items + 1 string items, one more than the limit.
    row("items beyond the limit", "AutoLogin", strings(items + 1), beyond + u"数据项超过 %1 个"_s.arg(items));
    // One OZTask plus items uuids strings make items + 1, because a record and the entries of its
    // lists count together.
    row("a record and the items of its list count together", "GetTaskSchedule", taskWithUuids(items),
        beyond + u"数据项超过 %1 个"_s.arg(items));
    row("attributes at the limit", "ListAllVMOfUser", vms(withAttributes(attributes, {})), {});
    row("attributes beyond the limit", "ListAllVMOfUser", vms(withAttributes(attributes + 1, {})),
        beyond + u"某个元素的属性超过 %1 个"_s.arg(attributes));
    // Values containing =, > and quotes still count as one attribute each, so the count follows
    // real attributes and not bytes in the tag.
    row("= and > in attribute values are no attributes", "ListAllVMOfUser",
        vms(withAttributes(attributes, "a='b'=c>d")), {});
    // The xmlns:p declaration is the attributes + 1-th attribute.
    row("a namespace declaration is an attribute", "ListAllVMOfUser",
        vms(withAttributes(attributes, {}).replace("<OZVM", "<OZVM xmlns:p=\"urn:p\"")),
        beyond + u"某个元素的属性超过 %1 个"_s.arg(attributes));
    // The limit holds for each text separately: two texts of exactly token bytes each pass.
    row("text at the limit, in two members", "ListAllVMOfUser",
        vms("<OZVM><name>" + text + "</name><os>" + text + "</os></OZVM>"), {});
    row("text beyond the limit", "ListAllVMOfUser", vms("<OZVM><name>x" + text + "</name></OZVM>"),
        beyond + u"文本长度超过 %1 字节"_s.arg(token));
    // Blanks between items are text too: one blank plus token blanks make token + 1 bytes.
    row("blanks beyond the limit between items", "ListAllVMOfUser",
        vms("<OZVM/> " + QByteArray(token, ' ') + "<OZVM/>"), beyond + u"文本长度超过 %1 字节"_s.arg(token));
    // The comment does not end the text: the pieces before and after it are added together as one
    // text.
    row("a text cut by a comment is one text", "ListAllVMOfUser",
        vms("<OZVM><name>" + text.left(token / 2) + "<!---->" + text.left(token / 2 + 1) + "</name></OZVM>"),
        beyond + u"文本长度超过 %1 字节"_s.arg(token));
    row("a CDATA section adds to its text", "ListAllVMOfUser",
        vms("<OZVM><name>" + text.left(token / 2) + "<![CDATA[" + text.left(token / 2) + "]]></name></OZVM>"),
        beyond + u"文本长度超过 %1 字节"_s.arg(token));
    row("name at the limit", "ListAllVMOfUser", vms("<OZVM><" + QByteArray(name, 'n') + "/></OZVM>"), {});
    // The name limit holds for element names and, in the next row, attribute names, each at name +
    // 1 bytes.
    row("name beyond the limit", "ListAllVMOfUser", vms("<OZVM><" + QByteArray(name + 1, 'n') + "/></OZVM>"),
        beyond + u"名称长度超过 %1 字节"_s.arg(name));
    row("attribute name beyond the limit", "ListAllVMOfUser", vms("<OZVM " + QByteArray(name + 1, 'n') + "=\"\"/>"),
        beyond + u"名称长度超过 %1 字节"_s.arg(name));
    // "<OZVM a=\"" and "\"/>" are twelve bytes.
    row("tag at the limit", "ListAllVMOfUser", vms("<OZVM a=\"" + text.left(token - 12) + "\"/>"), {});
    // Twelve bytes of markup plus token − 11 bytes of value make token + 1, one more than the row
    // above.
    row("tag beyond the limit", "ListAllVMOfUser", vms("<OZVM a=\"" + text.left(token - 11) + "\"/>"),
        beyond + u"标签长度超过 %1 字节"_s.arg(token));
    // "<!--" and "-->" are seven bytes, so token − 7 bytes of content fill the limit exactly and
    // token − 6 go one beyond; the same arithmetic holds for "<?pi " and "?>".
    row("comment at the limit", "ListAllVMOfUser", vms("<!--" + text.left(token - 7) + "-->"), {});
    row("comment beyond the limit", "ListAllVMOfUser", vms("<!--" + text.left(token - 6) + "-->"),
        beyond + u"注释长度超过 %1 字节"_s.arg(token));
    row("processing instruction at the limit", "ListAllVMOfUser", vms("<?pi " + text.left(token - 7) + "?>"), {});
    row("processing instruction beyond the limit", "ListAllVMOfUser", vms("<?pi " + text.left(token - 6) + "?>"),
        beyond + u"处理指令长度超过 %1 字节"_s.arg(token));
    // A DOCTYPE placed after the XML declaration is refused as not valid SOAP, whatever its size.
    row("document type declaration", "ListAllVMOfUser", vms({}).replace("?><", "?><!DOCTYPE soap:Envelope><"),
        u"的应答不是有效的 SOAP 消息：其中含有文档类型声明"_s);
}

// The answers here are large, so only the first 300 characters of an outcome are printed on
// failure.
void TestSoapWire::answerLimits()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, answer);
    QFETCH(QString, exceeded);
    // In pieces of an odd size, so that tokens and the bytes that end them arrive apart.
    pieceSize = 4093;
    const auto restore = qScopeGuard([] { pieceSize = 0; });
    const QString outcome = decode(operation, answer);
    if (exceeded.isEmpty())
        QVERIFY2(!outcome.startsWith("error: "_L1), qPrintable(outcome.left(300)));
    else
        QVERIFY2(outcome.startsWith("error: "_L1) && outcome.contains(exceeded), qPrintable(outcome.left(300)));
}

void TestSoapWire::announcedLengthOnlySizesTheResult_data()
{
    // Each row is a run of OZVM items, the length announced before decoding, and an upper bound on
    // the list's capacity.
    QTest::addColumn<QByteArray>("items");
    // -1: the answer's own length.
    QTest::addColumn<qint64>("announced");
    // The most records the list may have room for; -1: not looked at.
    QTest::addColumn<qint64>("mostRoom");

    // Forty records with different names and ids, so that the list holds distinct texts.
    QByteArray vms;
    for (int i = 0; i < 40; ++i)
        vms += "<OZVM><name>桌面 " + QByteArray::number(i) + "</name><status>1</status><id>vm-" +
               QByteArray::number(i * 7919) + "</id></OZVM>\n";
    // 64 MiB is announced. The bound on capacity is that length divided by sizeof(OZVM); for the
    // single item, room for at most 4 records.
    const qint64 large = qint64(64) << 20;
    QTest::newRow("the answer's own length") << vms << qint64(-1) << qint64(-1);
    QTest::newRow("no length") << vms << qint64(0) << qint64(-1);
    QTest::newRow("less than the answer") << vms << qint64(100) << qint64(-1);
    QTest::newRow("far more than the answer") << vms << large << large / qint64(sizeof(OZVM));
    QTest::newRow("far more, after an empty first item") << "<OZVM/>" + vms << large << large / qint64(sizeof(OZVM));
    QTest::newRow("one item") << QByteArray("<OZVM><id>a</id></OZVM>") << large << qint64(4);
}

void TestSoapWire::announcedLengthOnlySizesTheResult()
{
    QFETCH(QByteArray, items);
    QFETCH(qint64, announced);
    QFETCH(qint64, mostRoom);

    // A reference decode with no length announced gives the expected list. The same answer is then
    // decoded in 7-byte pieces after announceLength, and the two dumps must match, so the
    // announced length can change only the room reserved, never the values.
    const OperationInfo& op = operation(u"ListAllVMOfUser"_s);
    const QByteArray answer =
        envelope("ListAllVMOfUser", "<ListAllVMOfUserResult>" + items + "</ListAllVMOfUserResult>");
    ArrayOfOZVM expected;
    WireSlot expectedSlot(expected);
    ResponseDecoder plain(op, &expectedSlot);
    plain.addData(answer);
    plain.finish();

    ArrayOfOZVM vms;
    WireSlot slot(vms);
    ResponseDecoder decoder(op, &slot);
    // -1 stands for the answer's own size; 0 and lengths smaller than the answer are also
    // announced.
    decoder.announceLength(announced < 0 ? answer.size() : announced);
    for (qsizetype at = 0; at < answer.size(); at += 7)
        decoder.addData(QByteArrayView(answer).sliced(at, std::min<qsizetype>(7, answer.size() - at)));
    decoder.finish();
    QCOMPARE(dump(*slot.type, &vms), dump(*expectedSlot.type, &expected));
    if (mostRoom >= 0)
        QVERIFY2(vms.capacity() <= mostRoom, qPrintable(u"room for %1 records"_s.arg(vms.capacity())));
}

void TestSoapWire::repeatedTextsKeepTheirValues()
{
    // Equal texts in successive records, an empty os and one with a trailing blank: each record
    // must keep its own value, with "Windows 7 " keeping its blank.
    const QStringList oses{u"Windows 7"_s, u"Windows 7"_s, u"Ubuntu"_s, u"Windows 7"_s, QString(), u"Windows 7 "_s};
    QByteArray items;
    for (const QString& os : oses)
        items += "<OZVM><name>Windows 7</name><os>" + os.toUtf8() + "</os><vmsip>10.0.0.1</vmsip></OZVM>";
    ArrayOfOZVM vms;
    WireSlot slot(vms);
    // The same slot is used for a whole decode and then a byte-by-byte decode, and the list is
    // cleared first so the size check counts one pass only.
    for (const bool whole : {true, false}) {
        vms.clear();
        pieceSize = whole ? 0 : 1;
        const auto restore = qScopeGuard([] { pieceSize = 0; });
        feed(operation(u"ListAllVMOfUser"_s),
             envelope("ListAllVMOfUser", "<ListAllVMOfUserResult>" + items + "</ListAllVMOfUserResult>"), &slot);
        QCOMPARE(vms.size(), oses.size());
        for (qsizetype i = 0; i < vms.size(); ++i) {
            QCOMPARE(vms[i].os(), oses[i]);
            QCOMPARE(vms[i].name_(), u"Windows 7"_s);
            QCOMPARE(vms[i].vmsip(), u"10.0.0.1"_s);
        }
    }
}

void TestSoapWire::factoryDefaults()
{
    // Without a URL the proxy points the given transport at defaultServiceUrl and leaves its
    // description without a WSDL location.
    SoapTransport transport;
    makeServiceProxy(false, QString(), &transport);
    QCOMPARE(transport.url(), defaultServiceUrl);
    QVERIFY(transport.url().endsWith("/OZdesktop/Service.asmx"_L1));
    QVERIFY(transport.description().wsdlLocation.isEmpty());

    SoapTransport described;
    described.setUrl(u"keep"_s);
    // With the first argument true the proxy fills in the WSDL location, service and port names,
    // and a URL the transport already has stays as it was when none is given.
    makeServiceProxy(true, QString(), &described);
    QVERIFY(described.description().wsdlLocation.endsWith("/OZdesktop/?wsdl"_L1));
    QCOMPARE(described.description().service, u"OZDesktopWS"_s);
    QCOMPARE(described.description().port, u"OZDesktopWSSoap"_s);
    QCOMPARE(described.url(), u"keep"_s);

    // Nothing else of a given transport is touched.
    SoapTransport patient({.receiveTimeout = 1234, .utf8InHeader = true});
    // A given URL replaces the transport's URL, while options set before, such as receiveTimeout
    // and utf8InHeader, stay as they were.
    makeServiceProxy(false, u"https://host:8443/OZDesktop/Service.asmx"_s, &patient);
    QCOMPARE(patient.url(), u"https://host:8443/OZDesktop/Service.asmx"_s);
    QCOMPARE(patient.options().receiveTimeout, 1234);
    QVERIFY(patient.options().utf8InHeader);

    // Without a transport the proxy makes its own; a call on it fails cleanly with no server.
    auto own = makeServiceProxy(false, u"http://127.0.0.1:1/OZDesktop/Service.asmx"_s);
    QVERIFY(own);
}

// osDisplayName matches the OS name with its surrounding blanks ignored but its case kept. " win7
// " matches "win7" and returns its label with the blanks still there, while "WIN10" finds nothing
// and comes back as it was asked. A null entry in the list is passed over, and a null list returns
// the argument unchanged.
void TestSoapWire::helpers()
{
    OZOS a;
    a.Setos(u" win7 "_s);
    a.Setname_label(u" Windows 7 "_s);
    OZOS b;
    b.Setos(u"win10"_s);
    b.Setname_label(u"Windows 10"_s);
    const QList<const OZOS*> list{nullptr, &a, &b};
    QCOMPARE(osDisplayName(&list, u"win7"_s), u" Windows 7 "_s);
    QCOMPARE(osDisplayName(&list, u"WIN10"_s), u"WIN10"_s);
    QCOMPARE(osDisplayName(nullptr, u" xp "_s), u" xp "_s);
    const QStringList lines{u"a"_s, QString(), u"c"_s};
    // The round trip through the wire array keeps order and the null middle entry.
    QCOMPARE(toStringList(toArrayOfString(lines)), lines);
}

// Passing an unset source member to a setter still marks the copy's member as specified; only
// resident_on_ip, which was never set, stays unspecified.
void TestSoapWire::copiedVmKeepsFlags()
{
    OZVM source;
    source.status = 1;
    OZVM copy;
    copy.Setname_(source.name_());
    copy.Setip(source.ip());
    copy.Setid(source.id());
    copy.Setos(source.os());
    copy.Setvmsip(source.vmsip());
    QVERIFY(copy.name__Specified() && copy.ip_Specified() && copy.id_Specified() && copy.os_Specified() &&
            copy.vmsip_Specified());
    QVERIFY(!copy.resident_on_ip_Specified());
    // Records are values: a copy carries its flags along.
    const OZVM again = copy;
    QVERIFY(again.ip_Specified());
}

void TestSoapWire::unsendableTextIsRefused_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Lone UTF-16 surrogate code units, used to build unpaired and wrongly ordered surrogates.
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    // Each expected value is a fragment of the error. It names the operation and the argument
    // path, where list indexes count from 0 (uuids[1] is the second item). The character position
    // counts from 1 ("pw" + NUL puts NUL third), and the code point is in lower-case hex.
    QTest::newRow("control character in a password") << u"Login"_s << u"pw\x01"_s << u"Login 的 passwd 中"_s;
    QTest::newRow("NUL in a password") << u"Login"_s << QString(u"pw"_s + QChar(0)) << u"（第 3 个字符，U+0000）"_s;
    QTest::newRow("vertical tab") << u"Login"_s << u"a\vb"_s << u"（第 2 个字符，U+000b）"_s;
    QTest::newRow("lone high surrogate") << u"Login"_s << (u"x"_s + high) << u"（第 2 个字符，U+d83d）"_s;
    QTest::newRow("lone low surrogate") << u"Login"_s << (low + u"x"_s) << u"（第 1 个字符，U+de00）"_s;
    QTest::newRow("surrogates in the wrong order") << u"Login"_s << (low + high) << u"（第 1 个字符，U+de00）"_s;
    QTest::newRow("U+FFFE") << u"Login"_s << QString(QChar(0xFFFE)) << u"（第 1 个字符，U+fffe）"_s;
    QTest::newRow("in a list item") << u"PowerVM"_s << u"vm\x1b"_s << u"PowerVM 的 uuids[1] 中"_s;
    QTest::newRow("in a record member") << u"AddTaskSchedule"_s << u"\x7f\x02"_s
                                        << u"AddTaskSchedule 的 task.name 中"_s;
    QTest::newRow("in a record of a list")
        << u"AddApplyVM"_s << u"sr\x03"_s << u"AddApplyVM 的 disks_size[0].sr_opaque_ref 中"_s;
}

void TestSoapWire::unsendableTextIsRefused()
{
    QFETCH(QString, operation);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    CapturingService transport;
    auto s = transport.proxy();
    QString error;
    // Each row places the text in one argument of one call; the refusal arrives as a CorvaneError
    // thrown before anything is sent.
    try {
        if (operation == "Login"_L1) {
            s->Login(u"u"_s, text, false);
        } else if (operation == "PowerVM"_L1) {
            s->PowerVM(u"s"_s, {u"vm-1"_s, text}, 1);
        } else if (operation == "AddTaskSchedule"_L1) {
            OZTask task;
            task.Setname_(text);
            s->AddTaskSchedule(u"s"_s, task);
        } else if (operation == "AddApplyVM"_L1) {
            ArrayOfOZVMDiskSize disks(1);
            disks[0].Setsr_opaque_ref(text);
            s->AddApplyVM(u"s"_s, u"win7"_s, 1, 1, disks);
        }
    } catch (const CorvaneError& e) {
        error = e.message();
    }
    // The message must name where the text was found and must end with the fixed closing words;
    // the empty bodies list confirms that no request left.
    QVERIFY2(error.contains(expected) && error.contains(u"XML 无法传送的字符"_s) && error.endsWith(u"请求没有发出"_s),
             qPrintable(error));
    // Nothing went out, and the message never repeats the text itself.
    QVERIFY(transport.bodies().isEmpty());
    QVERIFY(!error.contains(text));
}

void TestSoapWire::carriageReturnTravels()
{
    // Every character XML carries arrives as it was typed: carriage returns, line feeds, tabs, and
    // characters beyond the basic plane.
    const QString password = u"a\r\nb\rc\td 😀 密码 \r"_s;
    CapturingService transport;
    transport.proxy()->Login(u"u"_s, password, false);
    QCOMPARE(transport.bodies().size(), 1);
    // A carriage return is written as &#13;, because a literal one would be turned into a line
    // feed by any XML reader; line feeds and tabs are written as they are.
    QVERIFY2(transport.bodies()[0].contains("a&#13;\nb&#13;c\td"), transport.bodies()[0].constData());
    QXmlStreamReader r(transport.bodies()[0]);
    QString received;
    // Reading the body back with an XML parser must give the password character for character,
    // with every carriage return kept.
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == "passwd"_L1)
            received = r.readElementText();
    }
    QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
    QCOMPARE(received, password);
}

QTEST_GUILESS_MAIN(TestSoapWire)
#include "tst_soapwire.moc"
