/*
 * Runs one service operation named by a string and turns its answer into output lines. CallValues
 * holds the lines, and some lines can carry an object. Inputs reads name=value lines from the
 * input list and converts them to integers, booleans or lists. runServiceOperation picks the proxy
 * call by operation name, reads that operation's inputs and writes the result lines. callService
 * builds a transport whose changing-request callback sets a shared progress flag. It then catches
 * every error into the outcome, and it sets mayHaveActed only for errors that are not SOAP faults.
 */
#include "service/ServiceCall.h"

#include "service/OZDesktopService.h"
#include "service/ServiceErrors.h"

#include "public/Errors.h"
#include "public/Routines.h"

#include <QStringView>

using namespace Qt::StringLiterals;

// Reserves room for every line, then copies each line's text in order and drops the objects.
QStringList CallValues::lines() const
{
    QStringList texts;
    texts.reserve(m_lines.size());
    for (const Line& line : m_lines)
        texts.append(line.text);
    return texts;
}

int CallValues::add(const QString& text)
{
    return addObject(text, {});
}

// Returns the new line's index, so after three lines the fourth add returns 3.
int CallValues::addObject(const QString& text, Object object)
{
    m_lines.append({text, std::move(object)});
    return int(m_lines.size()) - 1;
}

void CallValues::append(const CallValues& other)
{
    m_lines.append(other.m_lines);
}

// When this list is empty it takes the other's lines whole instead of appending them. Both
// branches leave other empty.
void CallValues::append(CallValues&& other)
{
    if (m_lines.isEmpty())
        m_lines = std::move(other.m_lines);
    else
        m_lines.append(std::move(other.m_lines));
    other.m_lines.clear();
}

// Compares the whole line text, so the name "uids" matches a line "UIDS" but not a line "uids=a".
int CallValues::indexOf(const QString& text) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).text.compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Splits at the first "=", so for the name "os" the line "os=a=b" gives "a=b". Lines without "="
// are skipped and the first match wins. A missing name gives an empty string, just like an empty
// value.
QString CallValues::value(const QString& name) const
{
    for (const Line& line : m_lines) {
        const qsizetype eq = line.text.indexOf(u'=');
        if (eq < 0)
            continue;
        if (QStringView(line.text).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.text.mid(eq + 1);
    }
    return {};
}

namespace {

// Reads the inputs of one operation, with the conversion rules every row shares.
class Inputs
{
public:
    explicit Inputs(const CallValues& list) : m_list(list) {}

    QString text(const QString& name) const { return m_list.value(name); }

    // A missing name reads as empty text, and toInt fails on it, so the error is raised with the
    // untrimmed text. For example, " 12 " gives 12.
    int integer(const QString& name) const
    {
        const QString value = text(name);
        bool ok = false;
        const int number = value.trimmed().toInt(&ok, 10);
        if (!ok)
            throw notAnIntegerError(value);
        return number;
    }

    // Accepts true or false in any case, otherwise any number: "0.0" is false and "2" is true.
    // Empty or missing text raises.
    bool boolean(const QString& name) const
    {
        const QString value = text(name);
        const QString trimmed = value.trimmed();
        if (trimmed.compare("true"_L1, Qt::CaseInsensitive) == 0)
            return true;
        if (trimmed.compare("false"_L1, Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const double number = trimmed.toDouble(&ok);
        if (!ok)
            throw CorvaneError(u"“%1”不是有效的布尔值"_s.arg(value));
        return number != 0;
    }

    // Finds the line whose whole text is the name, not a name=value line. It then needs that line
    // to carry a QStringList.
    ArrayOfString list(const QString& name) const
    {
        const int index = m_list.indexOf(name);
        if (index < 0)
            throw CorvaneError(u"缺少输入列表“%1”"_s.arg(name));
        const QStringList* entries = m_list.listObject(index);
        if (!entries)
            throw CorvaneError(u"输入行“%1”没有附带列表"_s.arg(name));
        return toArrayOfString(*entries);
    }

    // Ids of the lines that read, trimmed, as an integer greater than 0, in line order.
    ArrayOfInt idLines() const
    {
        ArrayOfInt ids;
        for (const QString& line : m_list.lines()) {
            bool ok = false;
            const int id = trimmedText(line).toInt(&ok, 10);
            if (ok && id > 0)
                ids.append(id);
        }
        return ids;
    }

private:
    const CallValues& m_list;
};

// The system disk comes first in the array and the data disk second.
ArrayOfOZVMDiskSize diskSizes(int systemDisk, int dataDisk)
{
    OZVMDiskSize first;
    first.size = systemDisk;
    OZVMDiskSize second;
    second.size = dataDisk;
    return {first, second};
}

// The machine both application rows describe; read in this order, so the first bad input is the one named.
struct ApplyVMShape
{
    ArrayOfOZVMDiskSize disks;
    int mem = 0;
    int cpu = 0;
    QString os;
};

// Each read raises at once, so a missing disk1 is reported before a bad mem.
ApplyVMShape applyVMShape(const Inputs& in)
{
    ApplyVMShape shape;
    const int disk1 = in.integer(u"disk1"_s);
    const int disk2 = in.integer(u"disk2"_s);
    shape.disks = diskSizes(disk1, disk2);
    shape.mem = in.integer(u"mem"_s);
    shape.cpu = in.integer(u"cpu"_s);
    shape.os = in.text(u"os"_s);
    return shape;
}

// Copies each record into its own shared pointer and gives its line the record's position as text:
// "0", "1", and so on.
template <typename Record> void appendByPosition(CallValues& output, const QList<Record>& records)
{
    for (qsizetype i = 0; i < records.size(); ++i)
        output.addObject(QString::number(i), std::make_shared<Record>(records.at(i)));
}

} // namespace

// The proxy is made only when a branch calls it. Every branch reads its inputs first, so a bad
// input raises before any request is made.
void runServiceOperation(const QString& method, const CallValues& input, CallValues& output, const QString& sid,
                         const QString& loginUserName, const QString& serverUrl, SoapTransport* http)
{
    const Inputs in(input);
    const auto proxy = [&] { return makeServiceProxy(false, serverUrl, http); };

    if (method == "login"_L1) {
        const bool isVPN = in.boolean(u"isVPN"_s);
        const QString passwd = in.text(u"passwd"_s);
        const QString user = in.text(u"user"_s);
        output.add(u"sid="_s + proxy()->Login(user, passwd, isVPN));
    } else if (method == "AutoLogin"_L1) {
        // The first entry becomes sid and the second userid. An empty answer adds no line.
        const ArrayOfString answer = proxy()->AutoLogin();
        if (!answer.isEmpty())
            output.add(u"sid="_s + answer.at(0));
        if (answer.size() >= 2)
            output.add(u"userid="_s + answer.at(1));
    } else if (method == "GetVersion"_L1) {
        output.add(u"ver="_s + proxy()->GetVersion());
    } else if (method == "PowerVM"_L1) {
        const int powerFlag = in.integer(u"powerFlag"_s);
        const ArrayOfString uids = in.list(u"uids"_s);
        // Only 2000 goes to RevertVM, which also reads xenServerIp. Any other number is passed to
        // PowerVM unchanged.
        if (powerFlag == int(PowerOperation::Restore)) {
            const QString xenServerIp = in.text(u"xenServerIp"_s);
            proxy()->RevertVM(sid, xenServerIp, uids);
        } else {
            proxy()->PowerVM(sid, uids, powerFlag);
        }
    } else if (method == "RevertVM"_L1) {
        const ArrayOfString uuids = in.list(u"uuids"_s);
        proxy()->RevertVM(sid, in.text(u"xenServerIp"_s), uuids);
    } else if (method == "SnapshotVM"_L1) {
        const ArrayOfString uuids = in.list(u"uuids"_s);
        proxy()->SnapshotVM(sid, in.text(u"xenServerIp"_s), uuids);
    } else if (method == "DeleteVM"_L1) {
        const ArrayOfString uuids = in.list(u"uuids"_s);
        proxy()->DeleteVM(sid, in.text(u"xenServerIp"_s), uuids);
    } else if (method == "ListVMOfUser"_L1) {
        // Each line's text is the VM's id, and its object is a shared copy of the record.
        const ArrayOfOZVM vms = proxy()->ListAllVMOfUser(sid, loginUserName);
        for (const OZVM& vm : vms)
            output.addObject(vm.id(), std::make_shared<OZVM>(vm));
    } else if (method == "NewVMFromTemplate"_L1) {
        const int count = in.integer(u"new_vm_count"_s);
        const QString prefix = in.text(u"new_vm_name_prefix"_s);
        const QString templateUuid = in.text(u"template_uuid"_s);
        const QString xenServerIp = in.text(u"xenServerIp"_s);
        proxy()->NewVMFromTemplate(sid, xenServerIp, templateUuid, prefix, count);
    } else if (method == "AddUserFromTemplate"_L1) {
        const QString newvmName = in.text(u"newvm_name"_s);
        const QString templateUuid = in.text(u"template_uuid"_s);
        const QString xenServerIp = in.text(u"xenServerIp"_s);
        const ArrayOfString group = in.list(u"group"_s);
        const bool vpnEnable = in.boolean(u"vpnEnable"_s);
        const QString passwd = in.text(u"passwd"_s);
        const QString user = in.text(u"user"_s);
        proxy()->AddUserFromTemplate(sid, user, passwd, vpnEnable, group, xenServerIp, templateUuid, newvmName);
    } else if (method == "GetVMVNCPort"_L1) {
        const QString uuid = in.text(u"uuid"_s);
        output.add(u"ipport="_s + proxy()->GetVMVNCPort(sid, uuid));
    } else if (method == "IsAutoLogin"_L1) {
        // When the call throws, "IsAutoLogin=False" is written before the rethrow, so the output
        // still carries an answer next to the error.
        bool on = false;
        try {
            on = proxy()->IsAutoLogin();
        } catch (...) {
            output.add(u"IsAutoLogin=False"_s);
            throw;
        }
        output.add(on ? u"IsAutoLogin=True"_s : u"IsAutoLogin=False"_s);
    } else if (method == "GetApplyVM"_L1) {
        appendByPosition(output, proxy()->GetApplyVM(sid));
    } else if (method == "GetOS"_L1) {
        appendByPosition(output, proxy()->GetOS(sid));
    } else if (method == "AddApplyVM"_L1) {
        const ApplyVMShape vm = applyVMShape(in);
        proxy()->AddApplyVM(sid, vm.os, vm.cpu, vm.mem, vm.disks);
    } else if (method == "UpdateApplyVM"_L1) {
        const ApplyVMShape vm = applyVMShape(in);
        const int id = in.integer(u"id"_s);
        proxy()->UpdateApplyVM(sid, id, vm.os, vm.cpu, vm.mem, vm.disks);
    } else if (method == "DeleteApplyVM"_L1) {
        // When no line qualifies as an id, no request is sent.
        const ArrayOfInt ids = in.idLines();
        if (!ids.isEmpty())
            proxy()->DeleteApplyVM(sid, ids);
    } else if (method == "ChangeUserPassword"_L1) {
        const QString user = in.text(u"user"_s);
        const QString newPasswd = in.text(u"newPasswd"_s);
        proxy()->ChangeUserPassword(sid, user, newPasswd);
    } else if (method == "GetValueByKey"_L1) {
        // The key is always "xendesktop", whatever the input holds.
        output.add(u"xendesktop="_s + proxy()->GetValueByKey(sid, u"xendesktop"_s));
    }
}

ServiceCallOutcome callService(const ServiceCallRequest& request)
{
    ServiceCallOutcome outcome;
    // The caller's progress is shared so that another thread can read the flag during the call.
    // Without one, a private object gives the callback a target.
    const std::shared_ptr<ServiceCallProgress> progress =
        request.progress ? request.progress : std::make_shared<ServiceCallProgress>();
    SoapTransport http(request.transport);
    // Set from the transport once a changing request starts going out. It is read only after an
    // error.
    http.onChangingRequestSent([progress] { progress->changingRequestSent = true; });
    try {
        runServiceOperation(request.method, request.input, outcome.output, request.sessionId, request.loginUserName,
                            request.serverUrl, &http);
    } catch (const SoapFault& fault) {
        // The service answered: its fault says the operation was not carried out.
        outcome.errorMessage = fault.message();
    } catch (const CorvaneError& e) {
        // mayHaveActed follows the flag. A fault leaves it false, because the service said it did
        // not carry the operation out.
        outcome.errorMessage = e.message();
        outcome.mayHaveActed = progress->changingRequestSent;
    } catch (const std::exception& e) {
        outcome.errorMessage = QString::fromLocal8Bit(e.what());
        outcome.mayHaveActed = progress->changingRequestSent;
    }
    // cancelled is never set here, so it stays false in every outcome this returns.
    return outcome;
}
