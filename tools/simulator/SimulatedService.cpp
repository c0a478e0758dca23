/*
 * Plays a SOAP 1.1 desktop-management service on loopback for tests. It checks each posted
 * envelope against a table of operations and their parameter order, and answers a subset of them
 * from in-memory users, VMs, applications and logs; it also serves a download folder with byte
 * ranges. State holds everything the answers read and change, and loadSeed replaces it whole from
 * a JSON seed. Server passes each request to handle, which picks the fault endpoint, the download
 * folder, the service description or answerSoap, where Call reads the parameters and writes the
 * response envelope. Faults armed by setFault or /sim/fault are used up one request at a time by
 * takeFault, and a second loopback listener stands in for every VM's console.
 */
#include "SimulatedService.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QMetaEnum>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The service namespace: operation elements and their parameters must be in it, and SOAPAction
// must be this text followed by the operation name.
const QString serviceNs = u"http://www.velmar.com.cn/"_s;
// The SOAP 1.1 envelope namespace, used both to check requests and to write answers and faults.
const QString envelopeNs = u"http://schemas.xmlsoap.org/soap/envelope/"_s;

// The parameter names of every operation of the contract, in order.
const QHash<QString, QStringList>& contract()
{
    // answerSoap compares a request's parameter names to these lists element by element, so count
    // and order must match. An operation missing here is refused as unknown; one listed here but
    // not handled in answerSoap answers with a server fault.
    static const QHash<QString, QStringList> table = {
        {u"GetVersion"_s, {}},
        {u"IsAutoLogin"_s, {}},
        {u"AutoLogin"_s, {}},
        {u"GetVMDeviceAbility"_s, {u"vmIPs"_s}},
        {u"GetDownloadDirectoryFiles"_s, {}},
        {u"GetPublishFile"_s, {u"vmIPs"_s}},
        {u"GetOZOPN2"_s, {u"sessioniId"_s}},
        {u"UpdateOZOPN"_s, {u"sessioniId"_s, u"ozopn_srv"_s}},
        {u"PublishFile"_s, {u"sessioniId"_s, u"vmIPs"_s, u"filename"_s, u"run_param"_s}},
        {u"PublishFileDownloadOK"_s, {u"publish_id"_s}},
        {u"Logout"_s, {u"sessionId"_s}},
        {u"IsAutoLoginVM"_s, {u"sessionId"_s}},
        {u"Login2"_s, {u"user"_s, u"passwd"_s, u"isVPN"_s}},
        {u"Login"_s, {u"user"_s, u"passwd"_s, u"isVPN"_s}},
        {u"SetAutoLogin"_s, {u"sessioniId"_s, u"auto_login_enable"_s}},
        {u"SetAutoLoginVM"_s, {u"sessioniId"_s, u"auto_login_vm_enable"_s}},
        {u"CheckUser"_s, {u"sessioniId"_s, u"user"_s}},
        {u"DeleteAllLog"_s, {u"sessioniId"_s}},
        {u"DeleteLog"_s, {u"sessioniId"_s, u"ids"_s}},
        {u"GetLog"_s, {u"sessioniId"_s}},
        {u"AddLog"_s, {u"sessioniId"_s, u"log"_s}},
        {u"AddGroup"_s, {u"sessioniId"_s, u"group"_s}},
        {u"DeleteGroup"_s, {u"sessioniId"_s, u"group"_s}},
        {u"RenameGroup"_s, {u"sessioniId"_s, u"group"_s, u"togroup"_s}},
        {u"ListAllXenServer"_s, {u"sessioniId"_s}},
        {u"ShutdownXenServer"_s, {u"sessioniId"_s, u"xenServerIPs"_s}},
        {u"ShutdownAllXenServer"_s, {u"sessioniId"_s}},
        {u"AddXenServer"_s, {u"sessioniId"_s, u"ip"_s, u"port"_s, u"user"_s, u"passwd"_s}},
        {u"DeleteXenServer"_s, {u"sessioniId"_s, u"ip"_s}},
        {u"UpdateXenServer"_s,
         {u"sessioniId"_s, u"id"_s, u"ip"_s, u"port"_s, u"user"_s, u"isChangePasswd"_s, u"newPasswd"_s}},
        {u"GetUser"_s, {u"sessioniId"_s, u"user"_s}},
        {u"ValidUserEx"_s, {u"sessioniId"_s, u"user"_s, u"passwd"_s}},
        {u"ListAllUserEx"_s, {u"sessioniId"_s}},
        {u"SetValueByKey"_s, {u"sessioniId"_s, u"key"_s, u"value"_s}},
        {u"GetValueByKey"_s, {u"sessioniId"_s, u"key"_s}},
        {u"ListAllUser"_s, {u"sessioniId"_s}},
        {u"ListAllGroup"_s, {u"sessioniId"_s}},
        {u"ListGroupsOfUser"_s, {u"sessioniId"_s, u"user"_s}},
        {u"ListUsersOfGroup"_s, {u"sessioniId"_s, u"group"_s}},
        {u"AddMultiUserFromTemplate"_s,
         {u"sessioniId"_s, u"user_prefix"_s, u"user_count"_s, u"passwd"_s, u"vpnEnable"_s, u"isNewVM"_s,
          u"xenServerIp"_s, u"template_uuid"_s}},
        {u"AddUserFromTemplate"_s,
         {u"sessioniId"_s, u"user"_s, u"passwd"_s, u"vpnEnable"_s, u"group"_s, u"xenServerIp"_s, u"template_uuid"_s,
          u"newvm_name"_s}},
        {u"AddUser"_s, {u"sessioniId"_s, u"user"_s, u"passwd"_s, u"vpnEnable"_s, u"group"_s}},
        {u"DeleteUser"_s, {u"sessioniId"_s, u"user"_s}},
        {u"ChangeUserPassword"_s, {u"sessioniId"_s, u"user"_s, u"newPasswd"_s}},
        {u"UpdateUser"_s,
         {u"sessioniId"_s, u"user"_s, u"isChangePasswd"_s, u"newPasswd"_s, u"vpnEnable"_s, u"group"_s}},
        {u"ListAllVMEx"_s, {u"sessioniId"_s}},
        {u"ListAllVM"_s, {u"sessioniId"_s}},
        {u"RevertVM2"_s, {u"sessioniId"_s, u"uuids"_s}},
        {u"RevertVM"_s, {u"sessioniId"_s, u"xenServerIp"_s, u"uuids"_s}},
        {u"PowerVM"_s, {u"sessioniId"_s, u"uuids"_s, u"powerFlag"_s}},
        {u"PowerVMEx"_s, {u"sessioniId"_s, u"uuids"_s, u"powerFlag"_s}},
        {u"GetVMVNCPort"_s, {u"sessioniId"_s, u"uuid"_s}},
        {u"UpdateMultiVM"_s, {u"sessioniId"_s, u"uuids"_s, u"da"_s}},
        {u"UpdateVM"_s, {u"sessioniId"_s, u"xenServerIp"_s, u"uuid"_s, u"name_label"_s, u"da"_s}},
        {u"DeleteVM2"_s, {u"sessioniId"_s, u"uuids"_s}},
        {u"DeleteVM"_s, {u"sessioniId"_s, u"xenServerIp"_s, u"uuids"_s}},
        {u"ForcedDeleteVM"_s, {u"sessioniId"_s, u"uuids"_s}},
        {u"SnapshotVM2"_s, {u"sessioniId"_s, u"uuids"_s}},
        {u"SnapshotVM"_s, {u"sessioniId"_s, u"xenServerIp"_s, u"uuids"_s}},
        {u"GetApplyVM"_s, {u"sessioniId"_s}},
        {u"ApproveApplyVM"_s, {u"sessioniId"_s, u"ids"_s}},
        {u"UpdateApplyVM"_s, {u"sessioniId"_s, u"id"_s, u"os"_s, u"cpu"_s, u"mem"_s, u"disks_size"_s}},
        {u"DeleteApplyVM"_s, {u"sessioniId"_s, u"ids"_s}},
        {u"AddApplyVM"_s, {u"sessioniId"_s, u"os"_s, u"cpu"_s, u"mem"_s, u"disks_size"_s}},
        {u"NewVMFromTemplate"_s,
         {u"sessioniId"_s, u"xenServerIp"_s, u"template_uuid"_s, u"new_vm_name_prefix"_s, u"new_vm_count"_s}},
        {u"ListXenServerSR"_s, {u"sessioniId"_s, u"xenServerIp"_s}},
        {u"ListVMTemplates"_s, {u"sessioniId"_s, u"xenServerIp"_s}},
        {u"ListVMOfGroup"_s, {u"sessioniId"_s, u"group"_s}},
        {u"ListVMOfUser"_s, {u"sessioniId"_s, u"user"_s}},
        {u"ListAllVMOfUserEx"_s, {u"sessioniId"_s, u"user"_s}},
        {u"ListAllVMOfUser"_s, {u"sessioniId"_s, u"user"_s}},
        {u"AddVM2User"_s, {u"sessioniId"_s, u"user"_s, u"vmIds"_s}},
        {u"SetVMAutoStart"_s, {u"sessioniId"_s, u"vmids"_s, u"autoStart"_s}},
        {u"SetVMDiskOnBoot"_s, {u"sessioniId"_s, u"vmid"_s, u"disk_vbdRef_items"_s, u"isReset"_s}},
        {u"GetVMDisk"_s, {u"sessioniId"_s, u"vmid"_s}},
        {u"AddVM2Group"_s, {u"sessioniId"_s, u"group"_s, u"vmIds"_s}},
        {u"GetOS"_s, {u"sessioniId"_s}},
        {u"GetTaskSchedule"_s, {u"sessioniId"_s}},
        {u"AddTaskSchedule"_s, {u"sessioniId"_s, u"task"_s}},
        {u"DeleteTaskSchedule"_s, {u"sessioniId"_s, u"task_ids"_s}},
        {u"UpdateTaskSchedule"_s, {u"sessioniId"_s, u"task"_s}},
    };
    return table;
}

// Member order and kinds of the records the simulator sends.
enum class Kind { Text, Number, Flag, Ints, Time };
// One member of a written record: its element name, how its JSON value is turned into text, and
// whether it is written even when the JSON record lacks it.
struct Member
{
    QString name;
    Kind kind;
    bool required;
};
using Layout = QList<Member>;

// status and the three flags always appear, as 0 or false when missing; text members missing from
// the record are left out.
const Layout vmLayout = {{u"name"_s, Kind::Text, false},
                         {u"ip"_s, Kind::Text, false},
                         {u"status"_s, Kind::Number, true},
                         {u"id"_s, Kind::Text, false},
                         {u"os"_s, Kind::Text, false},
                         {u"usb_storage_enable"_s, Kind::Flag, true},
                         {u"clipboard_enable"_s, Kind::Flag, true},
                         {u"auto_reset"_s, Kind::Flag, true},
                         {u"vmsip"_s, Kind::Text, false},
                         {u"resident_on_ip"_s, Kind::Text, false}};
// update_time is marked required, but writeRecord's Time case still skips an undefined value, so a
// missing time is simply omitted.
const Layout applyLayout = {{u"id"_s, Kind::Number, true},       {u"approved"_s, Kind::Number, true},
                            {u"user"_s, Kind::Text, false},      {u"os"_s, Kind::Text, false},
                            {u"cpu"_s, Kind::Number, true},      {u"mem"_s, Kind::Number, true},
                            {u"disk_size"_s, Kind::Ints, false}, {u"update_time"_s, Kind::Time, true}};
const Layout osLayout = {{u"os"_s, Kind::Text, false}, {u"name_label"_s, Kind::Text, false}};
// Written for the records in a VM's disks array by GetVMDisk.
const Layout diskLayout = {{u"name_label"_s, Kind::Text, false},
                           {u"name_desc"_s, Kind::Text, false},
                           {u"vbdRef"_s, Kind::Text, false},
                           {u"virtual_soze"_s, Kind::Number, true},
                           {u"isReset"_s, Kind::Flag, true}};
const Layout logLayout = {{u"id"_s, Kind::Number, true},
                          {u"user"_s, Kind::Text, false},
                          {u"log"_s, Kind::Text, false},
                          {u"log_time"_s, Kind::Time, true}};
// The three device flags UpdateVM reads from its da parameter and writes back onto the VM.
const Layout abilityLayout = {{u"usb_storage_enable"_s, Kind::Flag, true},
                              {u"clipboard_enable"_s, Kind::Flag, true},
                              {u"auto_reset"_s, Kind::Flag, true}};

// A parsed XML element: local name, namespace URI, its character text joined together, and its
// child elements in document order.
struct Node
{
    QString name;
    QString ns;
    QString text;
    QList<Node> children;

    // Returns the first child with this local name, whatever its namespace, or null; the pointer
    // stays valid only while children is not changed.
    const Node* child(const QString& n) const
    {
        for (const Node& c : children) {
            if (c.name == n)
                return &c;
        }
        return nullptr;
    }
};

// A fault that the handler answers with.
struct SimFault
{
    // text becomes faultstring; the code defaults to soap:Server, and faults caused by a bad
    // request pass soap:Client.
    QString text;
    QString code = u"soap:Server"_s;
};

// No request of the contract nests deeper than a handful of levels; a deeper one is refused before the
// recursion below could run out of stack.
constexpr int maxRequestDepth = 64;

// Reads the element the reader stands on, and everything below it, into node, recursing with depth
// + 1 for each child and returning at the matching end element. If the input runs out first, the
// result is !hasError(). With a limit of 64, the 65th nested level throws a client fault.
bool parseNode(QXmlStreamReader& r, Node& node, int depth = 1)
{
    if (depth > maxRequestDepth)
        throw SimFault{u"The request nests its elements deeper than %1 levels"_s.arg(maxRequestDepth),
                       u"soap:Client"_s};
    node.name = r.name().toString();
    node.ns = r.namespaceUri().toString();
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            // The child is appended first and filled in place; nothing else appends to this list
            // during the recursive call, so the reference from last() stays valid.
            node.children.append(Node());
            if (!parseNode(r, node.children.last(), depth + 1))
                return false;
        } else if (r.isCharacters()) {
            // Text can arrive in several pieces, for example around comments or entity references,
            // so the pieces are joined; whitespace between child elements is kept as well.
            node.text += r.text();
        } else if (r.isEndElement()) {
            return true;
        }
    }
    return !r.hasError();
}

// faultcode, faultstring and the empty detail element carry no namespace, and writeEndDocument
// closes the Fault, Body and Envelope still open.
QByteArray faultEnvelope(const SimFault& fault)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(envelopeNs, u"soap"_s);
    w.writeStartElement(envelopeNs, u"Envelope"_s);
    w.writeStartElement(envelopeNs, u"Body"_s);
    w.writeStartElement(envelopeNs, u"Fault"_s);
    w.writeTextElement(u"faultcode"_s, fault.code);
    w.writeTextElement(u"faultstring"_s, fault.text);
    w.writeEmptyElement(u"detail"_s);
    w.writeEndDocument();
    return out;
}

// Builds a whole HTTP/1.1 answer by hand. Content-Length is the body's size unless contentLength
// is given, which lets a HEAD answer (withBody false) report the full size and lets a fault
// announce more bytes than it sends. For example, 200, OK, no headers and body ok give the status
// line, Content-Length: 2, a blank line and ok.
QByteArray httpResponse(int status, const QByteArray& reason, const QList<QPair<QByteArray, QByteArray>>& headers,
                        const QByteArray& body, qint64 contentLength = -1, bool withBody = true)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const auto& h : headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(contentLength >= 0 ? contentLength : body.size()) + "\r\n\r\n";
    if (withBody)
        out += body;
    return out;
}

// Writes an answer at a steady rate, as a slow link would carry it: at each tick of a precise timer, what
// is due by then.
void writePaced(QTcpSocket* socket, const QByteArray& bytes, qint64 bytesPerSecond)
{
    // The timer is a child of the socket and the lambda uses the socket as its context, so both
    // end with the socket and no tick runs afterwards.
    auto* timer = new QTimer(socket);
    timer->setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    qint64 sent = 0;
    QObject::connect(timer, &QTimer::timeout, socket, [=]() mutable {
        // The bytes due grow with elapsed time, capped at the answer's size: at 1000 bytes per
        // second, 0.25 s gives 250 bytes, so only the part beyond what was already sent is
        // written.
        const qint64 due = std::min<qint64>(bytes.size(), clock.nsecsElapsed() * bytesPerSecond / 1000000000);
        if (due > sent) {
            socket->write(bytes.constData() + sent, due - sent);
            sent = due;
        }
        // Once everything is written, the timer deletes itself; an empty answer finishes at the
        // first tick.
        if (sent >= bytes.size())
            timer->deleteLater();
    });
    // A tick every 5 ms, so each write carries roughly a two-hundredth of a second's worth of
    // bytes.
    timer->start(5);
}

// The default installer: 100000 bytes cycling A to Z, so byte i is 'A' + i mod 26 and any range
// can be checked by position.
QByteArray installerStandIn()
{
    QByteArray data;
    data.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        data.append(char('A' + i % 26));
    return data;
}

} // namespace

// ---- State ----

struct SimulatedService::State
{
    // One user; vms, applications and logs are JSON objects that vmLayout, applyLayout and
    // logLayout turn into records.
    struct User
    {
        QString passwd;
        bool vpnEnable = false;
        bool autoLoginVM = false;
        QList<QJsonObject> vms;
        QList<QJsonObject> applications;
        QList<QJsonObject> logs;
        QStringList groups;
    };
    // A login session: its user and when it was last used, in ms since the epoch. answerSoap
    // removes it once it has been idle longer than sessionTimeoutMs.
    struct Session
    {
        QString user;
        qint64 lastUse = 0;
    };

    QString serverVersion;
    QString clientVersion;
    // When set, AutoLogin opens a session for anonymousUser and makes that user if the seed has
    // none.
    bool anonymousLogin = false;
    QString anonymousUser;
    // The key-value table GetValueByKey reads from.
    QJsonObject values;
    QList<QJsonObject> os;
    QByteArray installer;
    // A QMap keeps users sorted by name, so findVm searches them in name order and returns the
    // first VM with a matching id.
    QMap<QString, User> users;
    QHash<QString, Session> sessions;
    // Default 30 minutes; loadSeed sets it from sessionTimeoutSeconds.
    qint64 sessionTimeoutMs = 30 * 60 * 1000;
    // How long after PowerVM the new status appears in the VM record.
    int powerDelayMs = 2000;
    // The next id AddApplyVM hands out; loadSeed moves it past the highest seeded id.
    int nextApplyId = 1;
    // A counter for VMs made from a template, used to give each an address.
    int nextVm = 1;

    // The armed fault and how many more requests of its kind (download or SOAP) it will hit;
    // faultMs is the Delay wait, faultText the SoapFault message.
    Fault fault = Fault::None;
    int faultCount = 0;
    int faultMs = 0;
    QString faultText;

    // Every SOAP POST body and every download request line, in arrival order, for tests to
    // inspect.
    QList<QByteArray> requests;
    QList<QByteArray> downloadRequests;

    // A linear search of all users' VMs by id that also reports the owner if asked. The pointer
    // points into that user's list and is invalidated by any change to it.
    QJsonObject* findVm(const QString& id, QString* owner = nullptr)
    {
        for (auto it = users.begin(); it != users.end(); ++it) {
            for (QJsonObject& vm : it->vms) {
                if (vm.value("id"_L1).toString() == id) {
                    if (owner)
                        *owner = it.key();
                    return &vm;
                }
            }
        }
        return nullptr;
    }

    // These five faults act on the download folder; all the others act on SOAP posts.
    static bool isDownloadFault(Fault f)
    {
        return f == Fault::Download404 || f == Fault::DownloadHttp500 || f == Fault::DownloadUnsized ||
               f == Fault::DownloadStall || f == Fault::DownloadCut;
    }

    // The fault the next request runs into, if any.
    Fault takeFault(bool download, bool head = false)
    {
        // A fault armed for the other kind of request is left in place, so a download fault waits
        // for the next download and a SOAP fault for the next post.
        if (fault == Fault::None || faultCount <= 0 || isDownloadFault(fault) != download)
            return Fault::None;
        // Stall and Cut cut a body short, and a HEAD has no body, so a HEAD passes through without
        // using up the fault.
        if (head && (fault == Fault::DownloadStall || fault == Fault::DownloadCut))
            return Fault::None;
        const Fault taken = fault;
        // The count drops by one per affected request, and the fault clears at zero; with a count
        // of 2, the first two matching requests get it and the third does not.
        if (--faultCount == 0)
            fault = Fault::None;
        return taken;
    }
};

// Passes every HTTP request to the service's handle; when handle returns false,
// QAbstractHttpServer calls missingHandler.
class SimulatedService::Server : public QAbstractHttpServer
{
public:
    explicit Server(SimulatedService* service) : q(service) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        return q->handle(request, socket);
    }
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        // A 404 whose HEAD form keeps the body's length in Content-Length but leaves the body out.
        socket->write(httpResponse(404, "Not Found", {{"Content-Type", "text/plain"}}, "Not found", -1,
                                   request.method() != QHttpServerRequest::Method::Head));
    }

private:
    SimulatedService* q;
};

// The state starts empty apart from the built-in installer until loadSeed replaces it; the console
// listener starts only in listen().
SimulatedService::SimulatedService(QObject* parent)
    : QObject(parent), d(std::make_unique<State>()), m_server(std::make_unique<Server>(this)),
      m_console(std::make_unique<QTcpServer>())
{
    d->installer = installerStandIn();
    // The console address of every VM: a loopback port that accepts connections.
    connect(m_console.get(), &QTcpServer::newConnection, this, [this] {
        // Console connections are only accepted and held open; each socket is deleted once the
        // peer disconnects.
        while (QTcpSocket* s = m_console->nextPendingConnection())
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    });
}

SimulatedService::~SimulatedService() = default;

// Loads a JSON object from a file; a relative installer path inside it is resolved against the
// file's own folder. error is written without a null check on failure, so callers pass one.
bool SimulatedService::loadSeed(const QString& fileName, QString* error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read %1: %2"_s.arg(fileName, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Bad JSON gives a null document, which is not an object, so both a parse error and a
    // top-level array end here.
    if (!doc.isObject()) {
        *error = u"%1 is not a JSON object: %2"_s.arg(fileName, parseError.errorString());
        return false;
    }
    return loadSeed(doc.object(), QFileInfo(fileName).absolutePath(), error);
}

bool SimulatedService::loadSeed(const QJsonObject& seed, const QString& baseDir, QString* error)
{
    // A whole new State is built and swapped in only at the end, so a failing seed leaves the old
    // state untouched. A successful load also drops all sessions, recorded requests and armed
    // faults, since they live in State.
    auto s = std::make_unique<State>();
    s->serverVersion = seed.value("serverVersion"_L1).toString(u"v1.0.170101"_s);
    s->clientVersion = seed.value("clientVersion"_L1).toString();
    s->anonymousLogin = seed.value("anonymousLogin"_L1).toBool();
    s->anonymousUser = seed.value("anonymousUser"_L1).toString(u"guest"_s);
    s->values = seed.value("values"_L1).toObject();
    // Seconds, fractions allowed, default 1800; for example, 0.5 gives 500 ms.
    s->sessionTimeoutMs = qint64(seed.value("sessionTimeoutSeconds"_L1).toDouble(1800) * 1000);
    s->powerDelayMs = seed.value("powerDelayMs"_L1).toInt(2000);
    for (const QJsonValue& v : seed.value("os"_L1).toArray())
        s->os.append(v.toObject());
    const QString installer = seed.value("installer"_L1).toString();
    if (installer.isEmpty()) {
        s->installer = installerStandIn();
    } else {
        // A relative installer path is taken from baseDir; an unreadable file fails the whole
        // load.
        QFile file(QFileInfo(installer).isAbsolute() ? installer : baseDir + u'/' + installer);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = u"cannot read the installer %1: %2"_s.arg(file.fileName(), file.errorString());
            return false;
        }
        s->installer = file.readAll();
    }
    for (const QJsonValue& v : seed.value("users"_L1).toArray()) {
        const QJsonObject u = v.toObject();
        const QString name = u.value("user"_L1).toString();
        if (name.isEmpty()) {
            *error = u"a user without a name in the seed"_s;
            return false;
        }
        State::User user;
        user.passwd = u.value("passwd"_L1).toString();
        user.vpnEnable = u.value("vpn_enable"_L1).toBool();
        user.autoLoginVM = u.value("autoLoginVM"_L1).toBool();
        for (const QJsonValue& g : u.value("groups"_L1).toArray())
            user.groups.append(g.toString());
        for (const QJsonValue& vm : u.value("vms"_L1).toArray())
            user.vms.append(vm.toObject());
        for (const QJsonValue& a : u.value("applications"_L1).toArray()) {
            QJsonObject app = a.toObject();
            // Each application is stamped with its owner, so GetApplyVM writes the user member.
            app.insert("user"_L1, name);
            // Seeded ids 3 and 7 make the first new application 8; an application without an id
            // counts as 0.
            s->nextApplyId = qMax(s->nextApplyId, app.value("id"_L1).toInt() + 1);
            user.applications.append(app);
        }
        for (const QJsonValue& l : u.value("logs"_L1).toArray())
            user.logs.append(l.toObject());
        // A later user with the same name replaces an earlier one.
        s->users.insert(name, user);
    }
    d = std::move(s);
    return true;
}

void SimulatedService::setTls(const QSslCertificate& certificate, const QSslKey& key)
{
    // Hands the certificate and key to the HTTP server so that it speaks TLS.
    m_server->sslSetup(certificate, key);
}

// Starts the console listener once, on any free loopback port, and returns 0 if that fails. Then
// it binds the HTTP server to loopback on port (0 for any free port) and returns the port
// QAbstractHttpServer reports, 0 on failure.
quint16 SimulatedService::listen(quint16 port)
{
    if (!m_console->isListening() && !m_console->listen(QHostAddress::LocalHost))
        return 0;
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 SimulatedService::port() const
{
    // The first port the HTTP server listens on, or 0 before a successful listen.
    const auto ports = m_server->serverPorts();
    return ports.isEmpty() ? 0 : ports.first();
}

void SimulatedService::setAnswerPace(qint64 bytesPerSecond)
{
    // Negative rates are raised to 0, which turns pacing off.
    m_pace = qMax<qint64>(0, bytesPerSecond);
}

void SimulatedService::setFault(Fault fault, int count, int milliseconds, const QString& text)
{
    // A count of zero or less disarms any fault, whatever kind is passed.
    d->fault = count > 0 ? fault : Fault::None;
    d->faultCount = count;
    d->faultMs = milliseconds;
    d->faultText = text;
}

QList<QByteArray> SimulatedService::requestBodies() const
{
    return d->requests;
}

QList<QByteArray> SimulatedService::downloadRequests() const
{
    return d->downloadRequests;
}

void SimulatedService::setInstaller(const QByteArray& content)
{
    d->installer = content;
}

void SimulatedService::expireSession(const QString& sessionId)
{
    // The next call carrying this id gets the session-timeout fault.
    d->sessions.remove(sessionId);
}

int SimulatedService::vmStatus(const QString& vmId) const
{
    const QJsonObject* vm = d->findVm(vmId);
    // -1 when no user has a VM with this id.
    return vm ? vm->value("status"_L1).toInt() : -1;
}

QString SimulatedService::vmName(const QString& vmId) const
{
    const QJsonObject* vm = d->findVm(vmId);
    return vm ? vm->value("name"_L1).toString() : QString();
}

QString SimulatedService::userPassword(const QString& user) const
{
    // An unknown user gives an empty password, since value() returns a default User.
    return d->users.value(user).passwd;
}

QList<QJsonObject> SimulatedService::applications(const QString& user) const
{
    return d->users.value(user).applications;
}

// Changes only the first application with this id; false for an unknown user or id.
bool SimulatedService::setApplicationApproved(const QString& user, int id, bool approved)
{
    if (!d->users.contains(user))
        return false;
    for (QJsonObject& application : d->users[user].applications) {
        if (application.value("id"_L1).toInt() == id) {
            application.insert("approved"_L1, approved ? 1 : 0);
            return true;
        }
    }
    return false;
}

// ---- One SOAP call ----

namespace {

// Holds one operation's call: it reads typed parameters from the operation element and writes the
// matching Response element. The constructor opens the envelope, Body and Response, a result
// writer adds the Result child, and finish closes everything. m_params is a reference, so the
// operation element must outlive the Call.
class Call
{
public:
    Call(const QString& op, const Node& params) : m_op(op), m_params(params)
    {
        m_writer = std::make_unique<QXmlStreamWriter>(&m_out);
        QXmlStreamWriter& x = *m_writer;
        x.writeStartDocument();
        x.writeNamespace(envelopeNs, u"soap"_s);
        x.writeStartElement(envelopeNs, u"Envelope"_s);
        x.writeStartElement(envelopeNs, u"Body"_s);
        // With this default namespace, the Response and Result elements are written without a
        // prefix.
        x.writeDefaultNamespace(serviceNs);
        x.writeStartElement(serviceNs, op + u"Response"_s);
    }

    QString text(const QString& name) const { return param(name).text; }
    // Parses the trimmed text as an int; empty or non-numeric text is a client fault. For example,
    // " 4 " gives 4.
    int integer(const QString& name) const
    {
        bool ok = false;
        const int v = param(name).text.trimmed().toInt(&ok);
        if (!ok)
            throw SimFault{u"Parameter %1 of %2 is not an int"_s.arg(name, m_op), u"soap:Client"_s};
        return v;
    }
    // Accepts only true, false, 1 and 0 after trimming; anything else is a client fault.
    bool boolean(const QString& name) const
    {
        const QString t = param(name).text.trimmed();
        if (t != "true"_L1 && t != "false"_L1 && t != "1"_L1 && t != "0"_L1)
            throw SimFault{u"Parameter %1 of %2 is not a boolean"_s.arg(name, m_op), u"soap:Client"_s};
        return t == "true"_L1 || t == "1"_L1;
    }
    // An array parameter whose children must all be named string; an empty element gives an empty
    // list.
    QStringList strings(const QString& name) const
    {
        QStringList out;
        for (const Node& item : param(name).children) {
            if (item.name != "string"_L1)
                throw SimFault{u"Items of %1 must be named string"_s.arg(name), u"soap:Client"_s};
            out.append(item.text);
        }
        return out;
    }
    QList<int> ints(const QString& name) const
    {
        QList<int> out;
        for (const Node& item : param(name).children) {
            bool ok = false;
            // The value is appended before the check, but a bad item throws, so a list holding it
            // is never returned.
            out.append(item.text.trimmed().toInt(&ok));
            if (item.name != "int"_L1 || !ok)
                throw SimFault{u"Items of %1 must be int elements"_s.arg(name), u"soap:Client"_s};
        }
        return out;
    }
    // Every reader goes through here, so a missing parameter is always a client fault naming the
    // operation.
    const Node& param(const QString& name) const
    {
        const Node* n = m_params.child(name);
        if (!n)
            throw SimFault{u"%1 lacks the parameter %2"_s.arg(m_op, name), u"soap:Client"_s};
        return *n;
    }

    QXmlStreamWriter& writer() { return *m_writer; }
    // For example, GetVersion puts its value in GetVersionResult.
    QString resultName() const { return m_op + u"Result"_s; }

    void resultText(const QString& value) { writer().writeTextElement(serviceNs, resultName(), value); }
    // Flags are written as the words true and false.
    void resultFlag(bool value) { writer().writeTextElement(serviceNs, resultName(), value ? u"true"_s : u"false"_s); }
    void resultStrings(const QStringList& values)
    {
        writer().writeStartElement(serviceNs, resultName());
        for (const QString& v : values)
            writer().writeTextElement(serviceNs, u"string"_s, v);
        writer().writeEndElement();
    }
    void resultRecords(const QString& item, const Layout& layout, const QList<QJsonObject>& records)
    {
        writer().writeStartElement(serviceNs, resultName());
        for (const QJsonObject& r : records)
            writeRecord(item, layout, r);
        writer().writeEndElement();
    }
    // Writes one record with its members in layout order, turning JSON values into text by kind. A
    // number 2.0 becomes 2, a missing required Number becomes 0, and a missing required Flag
    // becomes false.
    void writeRecord(const QString& element, const Layout& layout, const QJsonObject& r)
    {
        QXmlStreamWriter& x = writer();
        x.writeStartElement(serviceNs, element);
        for (const Member& m : layout) {
            const QJsonValue v = r.value(m.name);
            if (v.isUndefined() && !m.required)
                continue;
            switch (m.kind) {
            case Kind::Text:
                x.writeTextElement(serviceNs, m.name, v.toString());
                break;
            case Kind::Number:
                // toInteger gives 0 for a value that is not an integral number.
                x.writeTextElement(serviceNs, m.name, QString::number(v.toInteger()));
                break;
            case Kind::Flag:
                x.writeTextElement(serviceNs, m.name, v.toBool() ? u"true"_s : u"false"_s);
                break;
            case Kind::Ints:
                x.writeStartElement(serviceNs, m.name);
                for (const QJsonValue& i : v.toArray())
                    x.writeTextElement(serviceNs, u"int"_s, QString::number(i.toInteger()));
                x.writeEndElement();
                break;
            case Kind::Time:
                // Written as stored; nowText stores ISO 8601 in UTC.
                if (!v.isUndefined())
                    x.writeTextElement(serviceNs, m.name, v.toString());
                break;
            }
        }
        x.writeEndElement();
    }

    // Closes every element still open, so an operation that writes no result, such as Logout,
    // answers with an empty Response element.
    QByteArray finish()
    {
        m_writer->writeEndDocument();
        return m_out;
    }

private:
    QString m_op;
    const Node& m_params;
    QByteArray m_out;
    std::unique_ptr<QXmlStreamWriter> m_writer;
};

} // namespace

// Routes one HTTP request: /sim/fault arms a fault, /download/ serves two files, and the service
// path serves the description on GET and SOAP on POST. Returning false makes the server answer
// 404. The path is lowercased first, so matching ignores letter case; guard keeps writes from
// reaching a socket deleted in the meantime.
bool SimulatedService::handle(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path().toLower();
    const QUrlQuery query(request.url());
    const auto method = request.method();
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard](const QByteArray& bytes) {
        if (guard)
            guard->write(bytes);
    };

    // Faults on demand, for tests.
    if (path == "/sim/fault"_L1 && method == QHttpServerRequest::Method::Post) {
        bool ok = false;
        // kind must be the exact key of a Fault enumerator; for example, kind=Delay&ms=500 delays
        // the next SOAP answer by 500 ms. count defaults to 1 when it is missing or not positive.
        const int kind = QMetaEnum::fromType<Fault>().keyToValue(query.queryItemValue(u"kind"_s).toLatin1(), &ok);
        if (!ok) {
            send(httpResponse(400, "Bad Request", {{"Content-Type", "text/plain"}}, "unknown fault kind"));
            return true;
        }
        setFault(Fault(kind),
                 query.queryItemValue(u"count"_s).toInt() > 0 ? query.queryItemValue(u"count"_s).toInt() : 1,
                 query.queryItemValue(u"ms"_s).toInt(), query.queryItemValue(u"text"_s, QUrl::FullyDecoded));
        send(httpResponse(200, "OK", {{"Content-Type", "text/plain"}}, "ok"));
        return true;
    }

    // The download folder.
    if (path.startsWith("/download/"_L1)) {
        // Only GET and HEAD are served; other methods fall through to 404.
        const bool head = method == QHttpServerRequest::Method::Head;
        if (!head && method != QHttpServerRequest::Method::Get)
            return false;
        QByteArray content;
        QByteArray type = "application/octet-stream";
        if (path == "/download/ver.txt"_L1) {
            content = d->clientVersion.toUtf8();
            type = "text/plain";
        } else if (path == "/download/corvanesetup.exe"_L1) {
            content = d->installer;
        } else {
            return false;
        }
        const QByteArray range = request.value("Range").trimmed();
        // Logged as, for example, GET /download/ver.txt with " Range: ..." appended, and logged
        // before any fault, so requests that fail are recorded too.
        d->downloadRequests.append((head ? "HEAD " : "GET ") + path.toUtf8() +
                                   (range.isEmpty() ? QByteArray() : " Range: " + range));
        const Fault downloadFault = d->takeFault(true, head);
        // Http500 answers 500, with no body on HEAD. Unsized sends no Content-Length and closes
        // the connection to mark the end. Stall and Cut announce the full length but send half;
        // Stall then keeps the connection open and Cut closes it. Download404 falls to the default
        // branch.
        switch (downloadFault) {
        case Fault::None:
            break;
        case Fault::DownloadHttp500:
            send(httpResponse(500, "Internal Server Error", {{"Content-Type", "text/plain"}}, "The server failed.", -1,
                              !head));
            return true;
        case Fault::DownloadUnsized:
            send("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nConnection: close\r\n\r\n" +
                 (head ? QByteArray() : content));
            if (guard)
                guard->disconnectFromHost();
            return true;
        case Fault::DownloadStall:
        case Fault::DownloadCut:
            send(httpResponse(200, "OK", {{"Content-Type", type}}, content.left(content.size() / 2), content.size()));
            if (guard && downloadFault == Fault::DownloadCut)
                guard->disconnectFromHost();
            return true;
        default:
            send(httpResponse(404, "Not Found", {{"Content-Type", "text/plain"}}, "Not found", -1, !head));
            return true;
        }
        // A Range on a HEAD is ignored, and the full-length headers are sent instead.
        if (!range.isEmpty() && !head) {
            // "bytes=first-" or "bytes=first-last"
            const QByteArray bytes = range.startsWith("bytes=") ? range.mid(6) : QByteArray();
            const int dash = bytes.indexOf('-');
            bool ok = dash > 0;
            const qint64 first = ok ? bytes.left(dash).toLongLong(&ok) : 0;
            qint64 last = content.size() - 1;
            // A last byte past the end is cut down to the final byte.
            if (ok && dash + 1 < bytes.size())
                last = qMin(last, bytes.mid(dash + 1).toLongLong(&ok));
            // Empty content always gets 416: last is -1, so first 0 is greater than it.
            if (!ok || first > last || first >= content.size()) {
                send(httpResponse(416, "Range Not Satisfiable",
                                  {{"Content-Range", "bytes */" + QByteArray::number(content.size())}}, {}));
                return true;
            }
            send(httpResponse(206, "Partial Content",
                              {{"Content-Type", type},
                               {"Accept-Ranges", "bytes"},
                               {"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) +
                                                     '/' + QByteArray::number(content.size())}},
                              content.mid(first, last - first + 1)));
            return true;
        }
        // A full answer; on HEAD, Content-Length still gives the full size.
        send(httpResponse(200, "OK", {{"Content-Type", type}, {"Accept-Ranges", "bytes"}}, content, content.size(),
                          !head));
        return true;
    }

    // Since the path was lowercased, any capitalisation of these paths matches.
    const bool servicePath = path == "/ozdesktop/service.asmx"_L1 || path == "/ozdesktop/"_L1;
    if (!servicePath)
        return false;

    // The service description.
    if (method == QHttpServerRequest::Method::Get) {
        // The scheme in the addresses written into the description follows whether this connection
        // is TLS; the Host header supplies host and port.
        const bool tls = socket->inherits("QSslSocket");
        const QString base = (tls ? u"https://"_s : u"http://"_s) + QString::fromLatin1(request.value("Host"));
        QFile file;
        if (query.hasQueryItem(u"wsdl"_s))
            file.setFileName(u":/wsdl/OZDesktop.wsdl"_s);
        else if (query.hasQueryItem(u"xsd"_s))
            file.setFileName(u":/wsdl/OZDesktop.xsd"_s);
        else
            return false;
        // The files come from Qt resources; if one cannot be opened, the body is empty.
        file.open(QIODevice::ReadOnly);
        QByteArray body = file.readAll();
        // The placeholders become the address this client used, so the description points back at
        // the same server.
        body.replace("%ADDRESS%", (base + u"/OZDesktop/Service.asmx"_s).toUtf8());
        body.replace("%SCHEMA%", (base + u"/OZDesktop/Service.asmx?xsd"_s).toUtf8());
        send(httpResponse(200, "OK", {{"Content-Type", "text/xml; charset=utf-8"}}, body));
        return true;
    }
    if (method != QHttpServerRequest::Method::Post)
        return false;

    const QByteArray body = request.body();
    // Every POST body is recorded, including bodies that then fail.
    d->requests.append(body);
    const int faultMs = d->faultMs;
    const QString faultText = d->faultText;
    // One use of the count is taken here for every SOAP post, even one that turns out malformed.
    const Fault fault = d->takeFault(false);
    QByteArray answer;
    int status = 200;
    try {
        // A SoapFault answers with a server fault carrying the armed text; errors in the request
        // itself also become faults, and both get status 500.
        if (fault == Fault::SoapFault)
            throw SimFault{faultText};
        answer = answerSoap(request, body);
    } catch (const SimFault& f) {
        answer = faultEnvelope(f);
        status = 500;
    }
    QByteArray bytes = httpResponse(status, status == 200 ? "OK" : "Internal Server Error",
                                    {{"Content-Type", "text/xml; charset=utf-8"}}, answer);
    // These faults act on the finished bytes. Delay sends them after faultMs, Hang never answers,
    // and Drop aborts the connection on the next event-loop turn; the other three replace the
    // answer. Delay and Drop skip pacing.
    switch (fault) {
    case Fault::Delay:
        QTimer::singleShot(faultMs, socket, [socket, bytes] { socket->write(bytes); });
        return true;
    case Fault::Hang:
        return true;
    case Fault::Drop:
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
        return true;
    case Fault::Http500:
        bytes = httpResponse(500, "Internal Server Error", {{"Content-Type", "text/plain"}}, "The server failed.");
        break;
    case Fault::Malformed:
        bytes = httpResponse(200, "OK", {{"Content-Type", "text/xml; charset=utf-8"}},
                             "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"" + envelopeNs.toUtf8() +
                                 "\"><soap:Body><Broken>");
        break;
    case Fault::MissingResponse:
        bytes = httpResponse(200, "OK", {{"Content-Type", "text/xml; charset=utf-8"}},
                             "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"" + envelopeNs.toUtf8() +
                                 "\"><soap:Body/></soap:Envelope>");
        break;
    default:
        break;
    }
    // With a pace set, the answer trickles out through writePaced; otherwise it is written at
    // once.
    if (m_pace > 0 && guard)
        writePaced(socket, bytes, m_pace);
    else
        send(bytes);
    return true;
}

QByteArray SimulatedService::answerSoap(const QHttpServerRequest& request, const QByteArray& body)
{
    const auto clientFault = [](const QString& text) { return SimFault{text, u"soap:Client"_s}; };
    if (!request.value("Content-Type").trimmed().toLower().startsWith("text/xml"))
        throw clientFault(u"The content type must be text/xml (SOAP 1.1)"_s);
    QXmlStreamReader r(body);
    Node root;
    // The reader is first moved onto the root element, where parseNode expects to start.
    if (!r.readNextStartElement() || !parseNode(r, root) || r.hasError())
        throw clientFault(u"The request is not well-formed XML: %1"_s.arg(r.errorString()));
    if (root.name != "Envelope"_L1 || root.ns != envelopeNs)
        throw clientFault(u"The request is not a SOAP 1.1 envelope"_s);
    const Node* bodyNode = nullptr;
    // If the envelope has several Body children, the last one counts; a Header is ignored.
    for (const Node& c : root.children) {
        if (c.name == "Body"_L1 && c.ns == envelopeNs)
            bodyNode = &c;
    }
    if (!bodyNode || bodyNode->children.size() != 1)
        throw clientFault(u"The SOAP Body must hold exactly one operation element"_s);
    const Node& opNode = bodyNode->children.first();
    const QString op = opNode.name;
    if (opNode.ns != serviceNs)
        throw clientFault(u"The element %1 is not in the namespace %2"_s.arg(op, serviceNs));
    if (!contract().contains(op))
        throw clientFault(u"Unknown operation %1"_s.arg(op));
    QString action = QString::fromUtf8(request.value("SOAPAction")).trimmed();
    // A quoted SOAPAction has its quotes stripped, so a quoted value becomes the namespace
    // followed by the operation name.
    if (action.size() >= 2 && action.startsWith(u'"') && action.endsWith(u'"'))
        action = action.mid(1, action.size() - 2);
    if (action != serviceNs + op)
        throw clientFault(u"The SOAPAction \"%1\" does not name the operation %2"_s.arg(action, op));
    QStringList names;
    for (const Node& c : opNode.children) {
        if (c.ns != serviceNs)
            throw clientFault(u"The parameter %1 of %2 is not in the namespace %3"_s.arg(c.name, op, serviceNs));
        names.append(c.name);
    }
    const QStringList& expected = contract()[op];
    // Names must match in count and order; for example, Login with user, isVPN, passwd is refused.
    if (names != expected)
        throw clientFault(
            u"%1 takes the parameters (%2), not (%3)"_s.arg(op, expected.join(u", "_s), names.join(u", "_s)));

    // call refers to opNode, which lives in root until this function returns.
    Call call(op, opNode);
    // One timestamp for the whole call, used by both session checks and new sessions.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto newSession = [&](const QString& user) {
        const QString sid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        d->sessions.insert(sid, {user, now});
        return sid;
    };
    // The user of the session the named parameter carries.
    auto session = [&](const QString& param = u"sessioniId"_s) -> QString {
        const QString sid = call.text(param);
        auto it = d->sessions.find(sid);
        if (it == d->sessions.end() || now - it->lastUse > d->sessionTimeoutMs) {
            if (it != d->sessions.end())
                d->sessions.erase(it);
            throw SimFault{u"Session timeout: the session %1 does not exist or has expired"_s.arg(sid)};
        }
        it->lastUse = now;
        return it->user;
    };
    // The VM with this id, only if it belongs to user; someone else's VM reads as unknown. The
    // reference points into State.
    auto ownVm = [&](const QString& user, const QString& id) -> QJsonObject& {
        QString owner;
        QJsonObject* vm = d->findVm(id, &owner);
        if (!vm || owner != user)
            throw SimFault{u"Unknown VM %1"_s.arg(id)};
        return *vm;
    };
    // A session may act only on its own user name; any other name throws Access denied.
    auto sameUser = [&](const QString& sessionUser, const QString& user) {
        if (sessionUser != user)
            throw SimFault{u"Access denied: the session belongs to %1, not to %2"_s.arg(sessionUser, user)};
    };
    // Each child must be an OZVMDiskSize with an int size child; records of size 40 and 100 give
    // [40, 100].
    auto diskSizes = [&](const QString& param) {
        QJsonArray sizes;
        for (const Node& disk : call.param(param).children) {
            const Node* size = disk.child(u"size"_s);
            bool ok = false;
            const int value = size ? size->text.trimmed().toInt(&ok) : 0;
            if (disk.name != "OZVMDiskSize"_L1 || !ok)
                throw clientFault(u"Items of %1 must be OZVMDiskSize records with a size"_s.arg(param));
            sizes.append(value);
        }
        return sizes;
    };
    auto nowText = [] { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); };

    // Only these operations are implemented; any other operation in the contract throws a server
    // fault naming it.
    if (op == "GetVersion"_L1) {
        call.resultText(d->serverVersion);
    } else if (op == "IsAutoLogin"_L1) {
        call.resultFlag(d->anonymousLogin);
    } else if (op == "AutoLogin"_L1) {
        if (!d->anonymousLogin)
            throw SimFault{u"Anonymous login is not enabled on this server"_s};
        // Makes an empty user for the anonymous name if none exists, then returns the session id
        // and user name as two strings.
        if (!d->users.contains(d->anonymousUser))
            d->users.insert(d->anonymousUser, {});
        call.resultStrings({newSession(d->anonymousUser), d->anonymousUser});
    } else if (op == "Login"_L1) {
        const QString user = call.text(u"user"_s);
        const bool vpn = call.boolean(u"isVPN"_s);
        auto it = d->users.constFind(user);
        // An unknown user and a wrong password get the same fault.
        if (it == d->users.constEnd() || it->passwd != call.text(u"passwd"_s))
            throw SimFault{u"Login failed: wrong user name or password"_s};
        if (vpn && !it->vpnEnable)
            throw SimFault{u"The user %1 may not log in through the VPN"_s.arg(user)};
        call.resultText(newSession(user));
    } else if (op == "Logout"_L1) {
        // Checked first, so an unknown or expired id faults before anything is removed.
        session(u"sessionId"_s);
        d->sessions.remove(call.text(u"sessionId"_s));
    } else if (op == "IsAutoLoginVM"_L1) {
        // An unknown user reads as a default User, so the answer is false.
        call.resultFlag(d->users.value(session(u"sessionId"_s)).autoLoginVM);
    } else if (op == "ValidUserEx"_L1) {
        session();
        const auto it = d->users.constFind(call.text(u"user"_s));
        // Needs a valid session but may check any user's password.
        call.resultFlag(it != d->users.constEnd() && it->passwd == call.text(u"passwd"_s));
    } else if (op == "ChangeUserPassword"_L1) {
        const QString user = call.text(u"user"_s);
        sameUser(session(), user);
        const QString newPasswd = call.text(u"newPasswd"_s);
        if (newPasswd.isEmpty())
            throw SimFault{u"The new password must not be empty"_s};
        d->users[user].passwd = newPasswd;
    } else if (op == "ListAllVMOfUser"_L1) {
        const QString user = call.text(u"user"_s);
        sameUser(session(), user);
        call.resultRecords(u"OZVM"_s, vmLayout, d->users.value(user).vms);
    } else if (op == "PowerVM"_L1) {
        const QString user = session();
        const int flag = call.integer(u"powerFlag"_s);
        // The flag is checked before the ids, and every id must belong to the caller before
        // anything is scheduled, so one foreign id fails the whole call.
        if (flag < 0 || flag > 4)
            throw SimFault{u"Unknown power flag %1"_s.arg(flag)};
        const QStringList ids = call.strings(u"uuids"_s);
        for (const QString& id : ids)
            ownVm(user, id);
        // 0 shut down, 1 power on, 2 restart, 3 power off, 4 power off and restart.
        const int status = (flag == 0 || flag == 3) ? 0 : 1;
        // The status changes only after powerDelayMs, and findVm looks each VM up again then,
        // since it may have been removed; with the default delay, flag 2 sets status 1 after 2000
        // ms.
        QTimer::singleShot(d->powerDelayMs, this, [this, ids, status] {
            for (const QString& id : ids) {
                if (QJsonObject* vm = d->findVm(id))
                    vm->insert("status"_L1, status);
            }
        });
    } else if (op == "RevertVM"_L1 || op == "SnapshotVM"_L1) {
        // Revert and Snapshot only check ownership and change nothing.
        const QString user = session();
        for (const QString& id : call.strings(u"uuids"_s))
            ownVm(user, id);
    } else if (op == "DeleteVM"_L1) {
        const QString user = session();
        const QStringList ids = call.strings(u"uuids"_s);
        for (const QString& id : ids)
            ownVm(user, id);
        // Every id has been checked above, so all the VMs removed belong to user.
        auto& vms = d->users[user].vms;
        vms.removeIf([&](const QJsonObject& vm) { return ids.contains(vm.value("id"_L1).toString()); });
    } else if (op == "NewVMFromTemplate"_L1) {
        const QString user = session();
        const int count = call.integer(u"new_vm_count"_s);
        if (count < 1 || count > 50)
            throw SimFault{u"The number of new VMs must be between 1 and 50"_s};
        for (int i = 0; i < count; ++i) {
            const int n = d->nextVm++;
            d->users[user].vms.append(QJsonObject{
                {"name"_L1, call.text(u"new_vm_name_prefix"_s) + QString::number(i + 1)},
                {"ip"_L1, u"10.0.100.%1"_s.arg(n % 250 + 1)},
                {"status"_L1, 0},
                {"id"_L1, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {"os"_L1, u"Windows 7"_s},
                {"vmsip"_L1, call.text(u"xenServerIp"_s)},
            });
        }
    } else if (op == "AddUserFromTemplate"_L1) {
        // Any valid session may add a user; group is read as a string array, and the new user gets
        // one VM with status 0.
        session();
        const QString user = call.text(u"user"_s);
        if (user.isEmpty() || d->users.contains(user))
            throw SimFault{u"The user %1 exists already or has no name"_s.arg(user)};
        State::User u;
        u.passwd = call.text(u"passwd"_s);
        u.vpnEnable = call.boolean(u"vpnEnable"_s);
        u.groups = call.strings(u"group"_s);
        u.vms.append(QJsonObject{{"name"_L1, call.text(u"newvm_name"_s)},
                                 {"status"_L1, 0},
                                 {"id"_L1, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                 {"vmsip"_L1, call.text(u"xenServerIp"_s)}});
        d->users.insert(user, u);
    } else if (op == "GetVMVNCPort"_L1) {
        ownVm(session(), call.text(u"uuid"_s));
        // Every VM's console is the same loopback listener, answered as host:port text.
        call.resultText(u"127.0.0.1:%1"_s.arg(m_console->serverPort()));
    } else if (op == "GetApplyVM"_L1) {
        call.resultRecords(u"OZApplyVM"_s, applyLayout, d->users.value(session()).applications);
    } else if (op == "AddApplyVM"_L1) {
        const QString user = session();
        // A new application is unapproved, stamped with the current UTC time, and takes its id
        // from a counter shared by all users.
        d->users[user].applications.append(QJsonObject{{"id"_L1, d->nextApplyId++},
                                                       {"approved"_L1, 0},
                                                       {"user"_L1, user},
                                                       {"os"_L1, call.text(u"os"_s)},
                                                       {"cpu"_L1, call.integer(u"cpu"_s)},
                                                       {"mem"_L1, call.integer(u"mem"_s)},
                                                       {"disk_size"_L1, diskSizes(u"disks_size"_s)},
                                                       {"update_time"_L1, nowText()}});
    } else if (op == "UpdateApplyVM"_L1) {
        const QString user = session();
        const int id = call.integer(u"id"_s);
        bool found = false;
        // Every application with the id gets its os, cpu, mem and disks replaced and its time
        // renewed; an unknown id throws after the loop.
        for (QJsonObject& app : d->users[user].applications) {
            if (app.value("id"_L1).toInt() != id)
                continue;
            found = true;
            app.insert("os"_L1, call.text(u"os"_s));
            app.insert("cpu"_L1, call.integer(u"cpu"_s));
            app.insert("mem"_L1, call.integer(u"mem"_s));
            app.insert("disk_size"_L1, diskSizes(u"disks_size"_s));
            app.insert("update_time"_L1, nowText());
        }
        if (!found)
            throw SimFault{u"Unknown VM application %1"_s.arg(id)};
    } else if (op == "DeleteApplyVM"_L1) {
        const QString user = session();
        const QList<int> ids = call.ints(u"ids"_s);
        // Unknown ids are ignored, so the call succeeds even when nothing is removed.
        d->users[user].applications.removeIf(
            [&](const QJsonObject& app) { return ids.contains(app.value("id"_L1).toInt()); });
    } else if (op == "GetOS"_L1) {
        session();
        call.resultRecords(u"OZOS"_s, osLayout, d->os);
    } else if (op == "GetValueByKey"_L1) {
        session();
        // A missing key, or a value that is not a string, answers an empty string.
        call.resultText(d->values.value(call.text(u"key"_s)).toString());
    } else if (op == "UpdateVM"_L1) {
        QJsonObject& vm = ownVm(session(), call.text(u"uuid"_s));
        vm.insert("name"_L1, call.text(u"name_label"_s));
        const Node& da = call.param(u"da"_s);
        for (const Member& m : abilityLayout) {
            const Node* flag = da.child(m.name);
            // Each of the three flags must be present as exactly true or false, untrimmed, and
            // they are checked one by one; the name is already set before the checks, so a bad
            // flag faults after the name has changed.
            if (!flag || (flag->text != "true"_L1 && flag->text != "false"_L1))
                throw clientFault(u"The device abilities lack a valid %1"_s.arg(m.name));
            vm.insert(m.name, flag->text == "true"_L1);
        }
    } else if (op == "GetVMDisk"_L1) {
        const QJsonObject& vm = ownVm(session(), call.text(u"vmid"_s));
        QList<QJsonObject> disks;
        // Disks come from the VM record's disks array; a VM without one answers an empty list.
        for (const QJsonValue& v : vm.value("disks"_L1).toArray())
            disks.append(v.toObject());
        call.resultRecords(u"OZVMDisk"_s, diskLayout, disks);
    } else if (op == "GetLog"_L1) {
        call.resultRecords(u"OZLog"_s, logLayout, d->users.value(session()).logs);
    } else {
        throw SimFault{u"The simulated service does not implement %1"_s.arg(op)};
    }
    // Closes the Response and the envelope and returns the whole document.
    return call.finish();
}

// Replaces the user's VM with the same id, or appends it; operator[] creates the user, with an
// empty password, if there was none.
void SimulatedService::putVm(const QString& user, const QJsonObject& vm)
{
    QList<QJsonObject>& vms = d->users[user].vms;
    const QString id = vm.value("id"_L1).toString();
    for (QJsonObject& existing : vms) {
        if (existing.value("id"_L1).toString() == id) {
            existing = vm;
            return;
        }
    }
    vms.append(vm);
}

void SimulatedService::removeVm(const QString& vmId)
{
    // Removes the id from every user, so no copy is left under any user.
    for (auto& user : d->users)
        user.vms.removeIf([&](const QJsonObject& vm) { return vm.value("id"_L1).toString() == vmId; });
}
