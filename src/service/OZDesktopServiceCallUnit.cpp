/*
 * Turns a named operation and a list of "name=value" input lines into one service call, and writes
 * its answer back as lines of an output list. TOZStringList keeps text lines, each paired with an
 * optional object, and searches them case-insensitively. Inputs reads values from that list and
 * converts them, raising CorvaneError on a bad integer, a bad Boolean or a missing list.
 * runServiceOperation chooses a branch by method name, reads its inputs, asks a proxy for the call
 * and appends the results. OZDesktopServiceCall hands the method and both lists to a modal dialog
 * and returns the dialog's error text.
 */
#include "service/OZDesktopServiceCallUnit.h"

#include "service/OZDesktopService.h"
#include "service/TfrmOZDesktopServiceCall.h"

#include "public/CommonUnit.h"
#include "public/Errors.h"

#include <QStringView>

using namespace Qt::StringLiterals;

// Copies only the texts, in line order; the objects are left out.
QStringList TOZStringList::lines() const
{
    QStringList texts;
    texts.reserve(m_lines.size());
    for (const Line& line : m_lines)
        texts.append(line.text);
    return texts;
}

int TOZStringList::Add(const QString& text)
{
    // The line gets an empty object; the index of the new line is returned, as with AddObject.
    return AddObject(text, {});
}

int TOZStringList::AddObject(const QString& text, Object object)
{
    m_lines.append({text, std::move(object)});
    // The index of the appended line: a list of 3 lines grows to 4 and 3 is returned.
    return int(m_lines.size()) - 1;
}

void TOZStringList::append(const TOZStringList& other)
{
    m_lines.append(other.m_lines);
}

// An empty list takes the other's lines whole instead of appending them; either way the other is
// cleared afterwards, so it ends up empty.
void TOZStringList::append(TOZStringList&& other)
{
    if (m_lines.isEmpty())
        m_lines = std::move(other.m_lines);
    else
        m_lines.append(std::move(other.m_lines));
    other.m_lines.clear();
}

// The whole line must equal the text, ignoring case; the first match wins, and -1 means none
// matched.
int TOZStringList::IndexOf(const QString& text) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).text.compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The name is the part of the first line, ignoring case, before its first '='; everything after
// that '=' is returned. For example, "User=ann=x" read with "user" gives "ann=x". Lines without
// '=' are skipped. A missing name gives the same empty text as an empty value.
QString TOZStringList::Values(const QString& name) const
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
    explicit Inputs(const TOZStringList& list) : m_list(list) {}

    QString text(const QString& name) const { return m_list.Values(name); }

    // A missing name reads as empty text, which does not convert, so it throws. " 42 " gives 42,
    // while "4.5" throws.
    int integer(const QString& name) const
    {
        const QString value = text(name);
        bool ok = false;
        const int number = value.trimmed().toInt(&ok, 10);
        if (!ok)
            throw CorvaneError(u"'%1' is not a valid integer value"_s.arg(value));
        return number;
    }

    // Besides "true" and "false" in any case, any number is accepted and every value other than
    // zero is true: "0.0" gives false and "2" gives true. Empty text throws.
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
            throw CorvaneError(u"'%1' is not a valid Boolean value"_s.arg(value));
        return number != 0;
    }

    // Unlike text(), the name must be a whole line of its own, matched ignoring case, and that
    // line must carry a list object.
    ArrayOfString list(const QString& name) const
    {
        const int index = m_list.IndexOf(name);
        if (index < 0)
            throw CorvaneError(u"The input list \"%1\" is missing"_s.arg(name));
        const QStringList* entries = m_list.listObject(index);
        if (!entries)
            throw CorvaneError(u"The input line \"%1\" carries no list"_s.arg(name));
        return StringList2ArrayOfString(*entries);
    }

    // Ids of the lines that read, trimmed, as an integer greater than 0, in line order.
    ArrayOfInt idLines() const
    {
        // Every line is tried; lines that do not convert or are not positive, such as "0", "-3" or
        // "abc", are dropped silently.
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
    const TOZStringList& m_list;
};

// Always two entries: the system disk first, then the data disk.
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

// os is plain text and never throws, so only the four integers can name a bad input, checked in
// the order disk1, disk2, mem, cpu.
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

// Each record is copied into a shared object whose line text is its position: "0", "1", and so on.
template <typename Record> void appendByPosition(TOZStringList& output, const QList<Record>& records)
{
    for (qsizetype i = 0; i < records.size(); ++i)
        output.AddObject(QString::number(i), std::make_shared<Record>(records.at(i)));
}

} // namespace

// Method names are matched exactly, with case. A name with no branch makes no call and adds no
// output. Inputs are read before the proxy is asked for, so a bad input throws before any call is
// made.
void runServiceOperation(const QString& Method, const TOZStringList& input, TOZStringList& output, const QString& sid,
                         const QString& loginUserName, const QString& serverUrl, THTTPRIO* http)
{
    const Inputs in(input);
    // Each call of this lambda makes a new proxy, and each branch calls it once.
    const auto proxy = [&] { return GetOZDesktopWSSoap(false, serverUrl, http); };

    if (Method == "login"_L1) {
        const bool isVPN = in.boolean(u"isVPN"_s);
        const QString passwd = in.text(u"passwd"_s);
        const QString user = in.text(u"user"_s);
        output.Add(u"sid="_s + proxy()->Login(user, passwd, isVPN));
    } else if (Method == "AutoLogin"_L1) {
        // The first entry becomes the session id and the second the user id; a shorter answer
        // gives fewer lines, and an empty one gives none.
        const ArrayOfString answer = proxy()->AutoLogin();
        if (!answer.isEmpty())
            output.Add(u"sid="_s + answer.at(0));
        if (answer.size() >= 2)
            output.Add(u"userid="_s + answer.at(1));
    } else if (Method == "GetVersion"_L1) {
        output.Add(u"ver="_s + proxy()->GetVersion());
    } else if (Method == "PowerVM"_L1) {
        const int powerFlag = in.integer(u"powerFlag"_s);
        const ArrayOfString uids = in.list(u"uids"_s);
        // Flag 2000 goes to RevertVM together with xenServerIp instead of PowerVM.
        if (powerFlag == 2000) {
            const QString xenServerIp = in.text(u"xenServerIp"_s);
            proxy()->RevertVM(sid, xenServerIp, uids);
        } else {
            proxy()->PowerVM(sid, uids, powerFlag);
        }
    } else if (Method == "RevertVM"_L1) {
        const ArrayOfString uuids = in.list(u"uuids"_s);
        proxy()->RevertVM(sid, in.text(u"xenServerIp"_s), uuids);
    } else if (Method == "SnapshotVM"_L1) {
        const ArrayOfString uuids = in.list(u"uuids"_s);
        proxy()->SnapshotVM(sid, in.text(u"xenServerIp"_s), uuids);
    } else if (Method == "DeleteVM"_L1) {
        const ArrayOfString uuids = in.list(u"uuids"_s);
        proxy()->DeleteVM(sid, in.text(u"xenServerIp"_s), uuids);
    } else if (Method == "ListVMOfUser"_L1) {
        // The list is read for loginUserName, not for an input, and each VM is stored under its
        // id.
        const ArrayOfOZVM vms = proxy()->ListAllVMOfUser(sid, loginUserName);
        for (const OZVM& vm : vms)
            output.AddObject(vm.id, std::make_shared<OZVM>(vm));
    } else if (Method == "NewVMFromTemplate"_L1) {
        const int count = in.integer(u"new_vm_count"_s);
        const QString prefix = in.text(u"new_vm_name_prefix"_s);
        const QString templateUuid = in.text(u"template_uuid"_s);
        const QString xenServerIp = in.text(u"xenServerIp"_s);
        proxy()->NewVMFromTemplate(sid, xenServerIp, templateUuid, prefix, count);
    } else if (Method == "AddUserFromTemplate"_L1) {
        const QString newvmName = in.text(u"newvm_name"_s);
        const QString templateUuid = in.text(u"template_uuid"_s);
        const QString xenServerIp = in.text(u"xenServerIp"_s);
        const ArrayOfString group = in.list(u"group"_s);
        const bool vpnEnable = in.boolean(u"vpnEnable"_s);
        const QString passwd = in.text(u"passwd"_s);
        const QString user = in.text(u"user"_s);
        proxy()->AddUserFromTemplate(sid, user, passwd, vpnEnable, group, xenServerIp, templateUuid, newvmName);
    } else if (Method == "GetVMVNCPort"_L1) {
        const QString uuid = in.text(u"uuid"_s);
        output.Add(u"ipport="_s + proxy()->GetVMVNCPort(sid, uuid));
    } else if (Method == "IsAutoLogin"_L1) {
        // When the call raises, a False line is still written before the error is passed on.
        bool on = false;
        try {
            on = proxy()->IsAutoLogin();
        } catch (...) {
            output.Add(u"IsAutoLogin=False"_s);
            throw;
        }
        output.Add(on ? u"IsAutoLogin=True"_s : u"IsAutoLogin=False"_s);
    } else if (Method == "GetApplyVM"_L1) {
        appendByPosition(output, proxy()->GetApplyVM(sid));
    } else if (Method == "GetOS"_L1) {
        appendByPosition(output, proxy()->GetOS(sid));
    } else if (Method == "AddApplyVM"_L1) {
        const ApplyVMShape vm = applyVMShape(in);
        proxy()->AddApplyVM(sid, vm.os, vm.cpu, vm.mem, vm.disks);
    } else if (Method == "UpdateApplyVM"_L1) {
        const ApplyVMShape vm = applyVMShape(in);
        const int id = in.integer(u"id"_s);
        proxy()->UpdateApplyVM(sid, id, vm.os, vm.cpu, vm.mem, vm.disks);
    } else if (Method == "DeleteApplyVM"_L1) {
        // No call is made when no line holds a positive id.
        const ArrayOfInt ids = in.idLines();
        if (!ids.isEmpty())
            proxy()->DeleteApplyVM(sid, ids);
    } else if (Method == "GetValueByKey"_L1) {
        // The key is always "xendesktop"; no inputs are read.
        output.Add(u"xendesktop="_s + proxy()->GetValueByKey(sid, u"xendesktop"_s));
    }
}

// This overload throws away the cancellation flag.
QString OZDesktopServiceCall(const QString& Method, const TOZStringList& InputList, TOZStringList& OutputList,
                             const QString& aCaption, bool aCanCancel)
{
    bool cancelled = false;
    return OZDesktopServiceCall(Method, InputList, OutputList, aCaption, aCanCancel, cancelled);
}

QString OZDesktopServiceCall(const QString& Method, const TOZStringList& InputList, TOZStringList& OutputList,
                             const QString& aCaption, bool aCanCancel, bool& aIsCanCaneledManually)
{
    // The flag is reset before the dialog runs, so it reads false if the dialog fails.
    aIsCanCaneledManually = false;
    QString result;
    // A failure of the dialog itself is not the call's failure: it does not reach the caller.
    try {
        TfrmOZDesktopServiceCall dialog;
        dialog.Method = Method;
        dialog.InputList = &InputList;
        dialog.OutputList = &OutputList;
        if (!aCaption.isEmpty())
            dialog.setCaption(aCaption);
        dialog.isCanCaneledManually = false;
        dialog.CanCancel = aCanCancel;
        dialog.setCancelVisible(aCanCancel);
        dialog.exec();
        // The flag is copied only when cancelling was allowed; otherwise it stays false.
        if (aCanCancel)
            aIsCanCaneledManually = dialog.isCanCaneledManually;
        result = dialog.ErrorMessage;
    } catch (const std::exception&) {
    }
    // The result is empty when the dialog raised a std::exception; exceptions of other types still
    // reach the caller.
    return result;
}
