/*
 * Describes each operation of the service in one table, giving its name, its named and typed
 * parameters and its result type, and builds a client object whose methods each post one operation
 * through a SoapTransport. Each proxy method picks its table entry by position, encodes its
 * arguments with soapwire::encodeRequest, and lets a ResponseDecoder write the answer into a local
 * result that it then returns. Operations whose names begin with a reading prefix are posted as
 * not changing the service's state, and all others as changing it. makeServiceProxy chooses the
 * address and the transport. listAllVmOfUserAgainst runs one listing outside the proxy and returns
 * nothing when its comparison reports the answer unchanged.
 */
#include "service/OZDesktopService.h"

#include "service/LastAnswer.h"
#include "service/ResponseDecoder.h"
#include "service/SoapWire.h"

using namespace Qt::StringLiterals;

// Passes on soapwire's string form of the service namespace, so this file keeps no copy of its
// own.
QString serviceNamespace()
{
    return soapwire::serviceNamespaceString();
}

// Each entry gives the operation's name, its parameters as element name and wire type pairs in
// call order, and its result type, or nullptr where the operation returns nothing. Proxy methods
// and listAllVmOfUserAgainst pick entries by position, from 0 for GetVersion to 80 for
// UpdateTaskSchedule. An entry may be inserted, removed or moved only together with every index
// that refers to it. Parameter names stay exactly as listed, including the two spellings
// sessioniId and sessionId, because each entry is handed to encodeRequest along with its
// arguments.
const std::vector<OperationInfo>& serviceOperations()
{
    // A function-local static, built once on first use and then shared by every call. It stores
    // the addresses of the objects returned by the type functions, so those objects must outlive
    // the table.
    static const std::vector<OperationInfo> operations = {
        {"GetVersion"_L1, {}, &stringType()},
        {"IsAutoLogin"_L1, {}, &booleanType()},
        {"AutoLogin"_L1, {}, &arrayOfStringType()},
        {"GetVMDeviceAbility"_L1, {{"vmIPs"_L1, &arrayOfStringType()}}, &WireAccess::recordType<OZVMDeviceAbility>()},
        {"GetDownloadDirectoryFiles"_L1, {}, &arrayOfStringType()},
        {"GetPublishFile"_L1, {{"vmIPs"_L1, &arrayOfStringType()}}, &WireAccess::arrayType<OZPublishFile>()},
        {"GetOZOPN2"_L1, {{"sessioniId"_L1, &stringType()}}, &stringType()},
        {"UpdateOZOPN"_L1, {{"sessioniId"_L1, &stringType()}, {"ozopn_srv"_L1, &stringType()}}, nullptr},
        {"PublishFile"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"vmIPs"_L1, &arrayOfStringType()},
          {"filename"_L1, &stringType()},
          {"run_param"_L1, &stringType()}},
         nullptr},
        {"PublishFileDownloadOK"_L1, {{"publish_id"_L1, &intType()}}, nullptr},
        {"Logout"_L1, {{"sessionId"_L1, &stringType()}}, nullptr},
        {"IsAutoLoginVM"_L1, {{"sessionId"_L1, &stringType()}}, &booleanType()},
        {"Login2"_L1,
         {{"user"_L1, &stringType()}, {"passwd"_L1, &stringType()}, {"isVPN"_L1, &booleanType()}},
         &WireAccess::recordType<OZLogin2Response>()},
        {"Login"_L1,
         {{"user"_L1, &stringType()}, {"passwd"_L1, &stringType()}, {"isVPN"_L1, &booleanType()}},
         &stringType()},
        {"SetAutoLogin"_L1, {{"sessioniId"_L1, &stringType()}, {"auto_login_enable"_L1, &booleanType()}}, nullptr},
        {"SetAutoLoginVM"_L1, {{"sessioniId"_L1, &stringType()}, {"auto_login_vm_enable"_L1, &booleanType()}}, nullptr},
        {"CheckUser"_L1, {{"sessioniId"_L1, &stringType()}, {"user"_L1, &stringType()}}, nullptr},
        {"DeleteAllLog"_L1, {{"sessioniId"_L1, &stringType()}}, nullptr},
        {"DeleteLog"_L1, {{"sessioniId"_L1, &stringType()}, {"ids"_L1, &arrayOfIntType()}}, nullptr},
        {"GetLog"_L1, {{"sessioniId"_L1, &stringType()}}, &WireAccess::arrayType<OZLog>()},
        {"AddLog"_L1, {{"sessioniId"_L1, &stringType()}, {"log"_L1, &stringType()}}, nullptr},
        {"AddGroup"_L1, {{"sessioniId"_L1, &stringType()}, {"group"_L1, &stringType()}}, nullptr},
        {"DeleteGroup"_L1, {{"sessioniId"_L1, &stringType()}, {"group"_L1, &arrayOfStringType()}}, nullptr},
        {"RenameGroup"_L1,
         {{"sessioniId"_L1, &stringType()}, {"group"_L1, &stringType()}, {"togroup"_L1, &stringType()}},
         nullptr},
        {"ListAllXenServer"_L1, {{"sessioniId"_L1, &stringType()}}, &WireAccess::arrayType<OZXenServer>()},
        {"ShutdownXenServer"_L1,
         {{"sessioniId"_L1, &stringType()}, {"xenServerIPs"_L1, &arrayOfStringType()}},
         nullptr},
        {"ShutdownAllXenServer"_L1, {{"sessioniId"_L1, &stringType()}}, nullptr},
        {"AddXenServer"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"ip"_L1, &stringType()},
          {"port"_L1, &intType()},
          {"user"_L1, &stringType()},
          {"passwd"_L1, &stringType()}},
         nullptr},
        {"DeleteXenServer"_L1, {{"sessioniId"_L1, &stringType()}, {"ip"_L1, &stringType()}}, nullptr},
        {"UpdateXenServer"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"id"_L1, &intType()},
          {"ip"_L1, &stringType()},
          {"port"_L1, &intType()},
          {"user"_L1, &stringType()},
          {"isChangePasswd"_L1, &booleanType()},
          {"newPasswd"_L1, &stringType()}},
         nullptr},
        {"GetUser"_L1,
         {{"sessioniId"_L1, &stringType()}, {"user"_L1, &stringType()}},
         &WireAccess::recordType<OZUser>()},
        {"ValidUserEx"_L1,
         {{"sessioniId"_L1, &stringType()}, {"user"_L1, &stringType()}, {"passwd"_L1, &stringType()}},
         &booleanType()},
        {"ListAllUserEx"_L1, {{"sessioniId"_L1, &stringType()}}, &WireAccess::arrayType<OZUser>()},
        {"SetValueByKey"_L1,
         {{"sessioniId"_L1, &stringType()}, {"key"_L1, &stringType()}, {"value"_L1, &stringType()}},
         nullptr},
        {"GetValueByKey"_L1, {{"sessioniId"_L1, &stringType()}, {"key"_L1, &stringType()}}, &stringType()},
        {"ListAllUser"_L1, {{"sessioniId"_L1, &stringType()}}, &arrayOfStringType()},
        {"ListAllGroup"_L1, {{"sessioniId"_L1, &stringType()}}, &arrayOfStringType()},
        {"ListGroupsOfUser"_L1, {{"sessioniId"_L1, &stringType()}, {"user"_L1, &stringType()}}, &arrayOfStringType()},
        {"ListUsersOfGroup"_L1, {{"sessioniId"_L1, &stringType()}, {"group"_L1, &stringType()}}, &arrayOfStringType()},
        {"AddMultiUserFromTemplate"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"user_prefix"_L1, &stringType()},
          {"user_count"_L1, &intType()},
          {"passwd"_L1, &stringType()},
          {"vpnEnable"_L1, &booleanType()},
          {"isNewVM"_L1, &booleanType()},
          {"xenServerIp"_L1, &stringType()},
          {"template_uuid"_L1, &stringType()}},
         nullptr},
        {"AddUserFromTemplate"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"user"_L1, &stringType()},
          {"passwd"_L1, &stringType()},
          {"vpnEnable"_L1, &booleanType()},
          {"group"_L1, &arrayOfStringType()},
          {"xenServerIp"_L1, &stringType()},
          {"template_uuid"_L1, &stringType()},
          {"newvm_name"_L1, &stringType()}},
         nullptr},
        {"AddUser"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"user"_L1, &stringType()},
          {"passwd"_L1, &stringType()},
          {"vpnEnable"_L1, &booleanType()},
          {"group"_L1, &arrayOfStringType()}},
         nullptr},
        {"DeleteUser"_L1, {{"sessioniId"_L1, &stringType()}, {"user"_L1, &arrayOfStringType()}}, nullptr},
        {"ChangeUserPassword"_L1,
         {{"sessioniId"_L1, &stringType()}, {"user"_L1, &stringType()}, {"newPasswd"_L1, &stringType()}},
         nullptr},
        {"UpdateUser"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"user"_L1, &stringType()},
          {"isChangePasswd"_L1, &booleanType()},
          {"newPasswd"_L1, &stringType()},
          {"vpnEnable"_L1, &booleanType()},
          {"group"_L1, &arrayOfStringType()}},
         nullptr},
        {"ListAllVMEx"_L1, {{"sessioniId"_L1, &stringType()}}, &WireAccess::arrayType<OZVM>()},
        {"ListAllVM"_L1, {{"sessioniId"_L1, &stringType()}}, &WireAccess::arrayType<OZVM>()},
        {"RevertVM2"_L1, {{"sessioniId"_L1, &stringType()}, {"uuids"_L1, &arrayOfStringType()}}, nullptr},
        {"RevertVM"_L1,
         {{"sessioniId"_L1, &stringType()}, {"xenServerIp"_L1, &stringType()}, {"uuids"_L1, &arrayOfStringType()}},
         nullptr},
        {"PowerVM"_L1,
         {{"sessioniId"_L1, &stringType()}, {"uuids"_L1, &arrayOfStringType()}, {"powerFlag"_L1, &intType()}},
         nullptr},
        {"PowerVMEx"_L1,
         {{"sessioniId"_L1, &stringType()}, {"uuids"_L1, &arrayOfStringType()}, {"powerFlag"_L1, &intType()}},
         nullptr},
        {"GetVMVNCPort"_L1, {{"sessioniId"_L1, &stringType()}, {"uuid"_L1, &stringType()}}, &stringType()},
        {"UpdateMultiVM"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"uuids"_L1, &arrayOfStringType()},
          {"da"_L1, &WireAccess::recordType<OZVMDeviceAbility>()}},
         nullptr},
        {"UpdateVM"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"xenServerIp"_L1, &stringType()},
          {"uuid"_L1, &stringType()},
          {"name_label"_L1, &stringType()},
          {"da"_L1, &WireAccess::recordType<OZVMDeviceAbility>()}},
         nullptr},
        {"DeleteVM2"_L1, {{"sessioniId"_L1, &stringType()}, {"uuids"_L1, &arrayOfStringType()}}, nullptr},
        {"DeleteVM"_L1,
         {{"sessioniId"_L1, &stringType()}, {"xenServerIp"_L1, &stringType()}, {"uuids"_L1, &arrayOfStringType()}},
         nullptr},
        {"ForcedDeleteVM"_L1, {{"sessioniId"_L1, &stringType()}, {"uuids"_L1, &arrayOfStringType()}}, nullptr},
        {"SnapshotVM2"_L1, {{"sessioniId"_L1, &stringType()}, {"uuids"_L1, &arrayOfStringType()}}, nullptr},
        {"SnapshotVM"_L1,
         {{"sessioniId"_L1, &stringType()}, {"xenServerIp"_L1, &stringType()}, {"uuids"_L1, &arrayOfStringType()}},
         nullptr},
        {"GetApplyVM"_L1, {{"sessioniId"_L1, &stringType()}}, &WireAccess::arrayType<OZApplyVM>()},
        {"ApproveApplyVM"_L1, {{"sessioniId"_L1, &stringType()}, {"ids"_L1, &arrayOfIntType()}}, nullptr},
        {"UpdateApplyVM"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"id"_L1, &intType()},
          {"os"_L1, &stringType()},
          {"cpu"_L1, &intType()},
          {"mem"_L1, &intType()},
          {"disks_size"_L1, &WireAccess::arrayType<OZVMDiskSize>()}},
         nullptr},
        {"DeleteApplyVM"_L1, {{"sessioniId"_L1, &stringType()}, {"ids"_L1, &arrayOfIntType()}}, nullptr},
        {"AddApplyVM"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"os"_L1, &stringType()},
          {"cpu"_L1, &intType()},
          {"mem"_L1, &intType()},
          {"disks_size"_L1, &WireAccess::arrayType<OZVMDiskSize>()}},
         nullptr},
        {"NewVMFromTemplate"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"xenServerIp"_L1, &stringType()},
          {"template_uuid"_L1, &stringType()},
          {"new_vm_name_prefix"_L1, &stringType()},
          {"new_vm_count"_L1, &intType()}},
         nullptr},
        {"ListXenServerSR"_L1,
         {{"sessioniId"_L1, &stringType()}, {"xenServerIp"_L1, &stringType()}},
         &WireAccess::arrayType<OZSR>()},
        {"ListVMTemplates"_L1,
         {{"sessioniId"_L1, &stringType()}, {"xenServerIp"_L1, &stringType()}},
         &WireAccess::arrayType<OZVMTemplate>()},
        {"ListVMOfGroup"_L1,
         {{"sessioniId"_L1, &stringType()}, {"group"_L1, &stringType()}},
         &WireAccess::arrayType<OZVM>()},
        {"ListVMOfUser"_L1,
         {{"sessioniId"_L1, &stringType()}, {"user"_L1, &stringType()}},
         &WireAccess::arrayType<OZVM>()},
        {"ListAllVMOfUserEx"_L1,
         {{"sessioniId"_L1, &stringType()}, {"user"_L1, &stringType()}},
         &WireAccess::arrayType<OZVM>()},
        {"ListAllVMOfUser"_L1,
         {{"sessioniId"_L1, &stringType()}, {"user"_L1, &stringType()}},
         &WireAccess::arrayType<OZVM>()},
        {"AddVM2User"_L1,
         {{"sessioniId"_L1, &stringType()}, {"user"_L1, &stringType()}, {"vmIds"_L1, &arrayOfStringType()}},
         nullptr},
        {"SetVMAutoStart"_L1,
         {{"sessioniId"_L1, &stringType()}, {"vmids"_L1, &arrayOfStringType()}, {"autoStart"_L1, &booleanType()}},
         nullptr},
        {"SetVMDiskOnBoot"_L1,
         {{"sessioniId"_L1, &stringType()},
          {"vmid"_L1, &stringType()},
          {"disk_vbdRef_items"_L1, &arrayOfStringType()},
          {"isReset"_L1, &booleanType()}},
         nullptr},
        {"GetVMDisk"_L1,
         {{"sessioniId"_L1, &stringType()}, {"vmid"_L1, &stringType()}},
         &WireAccess::arrayType<OZVMDisk>()},
        {"AddVM2Group"_L1,
         {{"sessioniId"_L1, &stringType()}, {"group"_L1, &stringType()}, {"vmIds"_L1, &arrayOfStringType()}},
         nullptr},
        {"GetOS"_L1, {{"sessioniId"_L1, &stringType()}}, &WireAccess::arrayType<OZOS>()},
        {"GetTaskSchedule"_L1, {{"sessioniId"_L1, &stringType()}}, &WireAccess::arrayType<OZTask>()},
        {"AddTaskSchedule"_L1,
         {{"sessioniId"_L1, &stringType()}, {"task"_L1, &WireAccess::recordType<OZTask>()}},
         nullptr},
        {"DeleteTaskSchedule"_L1, {{"sessioniId"_L1, &stringType()}, {"task_ids"_L1, &arrayOfIntType()}}, nullptr},
        {"UpdateTaskSchedule"_L1,
         {{"sessioniId"_L1, &stringType()}, {"task"_L1, &WireAccess::recordType<OZTask>()}},
         nullptr},
    };
    // Returned by reference. Callers index it with operator[], which does no bounds check, so
    // every index they use must lie between 0 and 80.
    return operations;
}

// Decides from the name alone whether posting an operation counts as changing the service's state.
// The result is true unless the name begins, case-sensitively, with one of the reading prefixes.
// For example, GetVersion and ListAllVM give false, while SetAutoLogin and AddLog give true.
// Logout also gives true, because its fourth letter differs from that of Login.
bool changesServiceState(QLatin1StringView operation)
{
    // The prefixes are tried in order and the first match returns. Order does not change the
    // answer, since every match gives false. Login covers both Login and Login2, and IsAutoLogin
    // is caught by Is before AutoLogin is reached.
    for (const QLatin1StringView reading :
         {"Get"_L1, "List"_L1, "Is"_L1, "Valid"_L1, "Check"_L1, "Login"_L1, "AutoLogin"_L1}) {
        if (operation.startsWith(reading))
            return false;
    }
    // Any name that matches no prefix is treated as changing state, and that includes an empty
    // name.
    return true;
}

namespace {

// Builds the SOAP action by appending the operation name directly to the namespace bytes. No
// separator is added here, so any separator between the two has to be the namespace's own last
// character.
QByteArray soapActionOf(const OperationInfo& op)
{
    // Both byte arrays are built from data and size, so neither view needs a terminating zero.
    return QByteArray(soapwire::serviceNamespace.data(), soapwire::serviceNamespace.size()) +
           QByteArray(op.name.data(), op.name.size());
}

// Implements the OZDesktopWSSoap interface with one call into the shared table per method. Methods
// with a result value-initialize a local, hand it to call with the entry's index, and return it.
// Methods without a result pass no slot. It keeps no state besides the transport pointer and its
// optional owner.
class OZDesktopWSSoapProxy : public OZDesktopWSSoap
{
public:
    // transport is used for every request. owned is non-null only when makeServiceProxy created
    // the transport, and it keeps that transport alive exactly as long as the proxy. When the
    // caller supplies the transport, owned is empty and the caller must keep the transport alive
    // for the proxy's whole life.
    OZDesktopWSSoapProxy(SoapTransport* transport, std::unique_ptr<SoapTransport> owned)
        : m_transport(transport), m_owned(std::move(owned))
    {}

    // The declarations follow the table's order, and each definition below passes its own position
    // in serviceOperations() to call.
    QString GetVersion() override;
    bool IsAutoLogin() override;
    ArrayOfString AutoLogin() override;
    std::unique_ptr<OZVMDeviceAbility> GetVMDeviceAbility(const ArrayOfString& vmIPs) override;
    ArrayOfString GetDownloadDirectoryFiles() override;
    ArrayOfOZPublishFile GetPublishFile(const ArrayOfString& vmIPs) override;
    QString GetOZOPN2(const QString& sessioniId) override;
    void UpdateOZOPN(const QString& sessioniId, const QString& ozopn_srv) override;
    void PublishFile(const QString& sessioniId, const ArrayOfString& vmIPs, const QString& filename,
                     const QString& run_param) override;
    void PublishFileDownloadOK(int publish_id) override;
    void Logout(const QString& sessionId) override;
    bool IsAutoLoginVM(const QString& sessionId) override;
    std::unique_ptr<OZLogin2Response> Login2(const QString& user, const QString& passwd, bool isVPN) override;
    QString Login(const QString& user, const QString& passwd, bool isVPN) override;
    void SetAutoLogin(const QString& sessioniId, bool auto_login_enable) override;
    void SetAutoLoginVM(const QString& sessioniId, bool auto_login_vm_enable) override;
    void CheckUser(const QString& sessioniId, const QString& user) override;
    void DeleteAllLog(const QString& sessioniId) override;
    void DeleteLog(const QString& sessioniId, const ArrayOfInt& ids) override;
    ArrayOfOZLog GetLog(const QString& sessioniId) override;
    void AddLog(const QString& sessioniId, const QString& log) override;
    void AddGroup(const QString& sessioniId, const QString& group) override;
    void DeleteGroup(const QString& sessioniId, const ArrayOfString& group) override;
    void RenameGroup(const QString& sessioniId, const QString& group, const QString& togroup) override;
    ArrayOfOZXenServer ListAllXenServer(const QString& sessioniId) override;
    void ShutdownXenServer(const QString& sessioniId, const ArrayOfString& xenServerIPs) override;
    void ShutdownAllXenServer(const QString& sessioniId) override;
    void AddXenServer(const QString& sessioniId, const QString& ip, int port, const QString& user,
                      const QString& passwd) override;
    void DeleteXenServer(const QString& sessioniId, const QString& ip) override;
    void UpdateXenServer(const QString& sessioniId, int id, const QString& ip, int port, const QString& user,
                         bool isChangePasswd, const QString& newPasswd) override;
    std::unique_ptr<OZUser> GetUser(const QString& sessioniId, const QString& user) override;
    bool ValidUserEx(const QString& sessioniId, const QString& user, const QString& passwd) override;
    ArrayOfOZUser ListAllUserEx(const QString& sessioniId) override;
    void SetValueByKey(const QString& sessioniId, const QString& key, const QString& value) override;
    QString GetValueByKey(const QString& sessioniId, const QString& key) override;
    ArrayOfString ListAllUser(const QString& sessioniId) override;
    ArrayOfString ListAllGroup(const QString& sessioniId) override;
    ArrayOfString ListGroupsOfUser(const QString& sessioniId, const QString& user) override;
    ArrayOfString ListUsersOfGroup(const QString& sessioniId, const QString& group) override;
    void AddMultiUserFromTemplate(const QString& sessioniId, const QString& user_prefix, int user_count,
                                  const QString& passwd, bool vpnEnable, bool isNewVM, const QString& xenServerIp,
                                  const QString& template_uuid) override;
    void AddUserFromTemplate(const QString& sessioniId, const QString& user, const QString& passwd, bool vpnEnable,
                             const ArrayOfString& group, const QString& xenServerIp, const QString& template_uuid,
                             const QString& newvm_name) override;
    void AddUser(const QString& sessioniId, const QString& user, const QString& passwd, bool vpnEnable,
                 const ArrayOfString& group) override;
    void DeleteUser(const QString& sessioniId, const ArrayOfString& user) override;
    void ChangeUserPassword(const QString& sessioniId, const QString& user, const QString& newPasswd) override;
    void UpdateUser(const QString& sessioniId, const QString& user, bool isChangePasswd, const QString& newPasswd,
                    bool vpnEnable, const ArrayOfString& group) override;
    ArrayOfOZVM ListAllVMEx(const QString& sessioniId) override;
    ArrayOfOZVM ListAllVM(const QString& sessioniId) override;
    void RevertVM2(const QString& sessioniId, const ArrayOfString& uuids) override;
    void RevertVM(const QString& sessioniId, const QString& xenServerIp, const ArrayOfString& uuids) override;
    void PowerVM(const QString& sessioniId, const ArrayOfString& uuids, int powerFlag) override;
    void PowerVMEx(const QString& sessioniId, const ArrayOfString& uuids, int powerFlag) override;
    QString GetVMVNCPort(const QString& sessioniId, const QString& uuid) override;
    void UpdateMultiVM(const QString& sessioniId, const ArrayOfString& uuids, const OZVMDeviceAbility& da) override;
    void UpdateVM(const QString& sessioniId, const QString& xenServerIp, const QString& uuid, const QString& name_label,
                  const OZVMDeviceAbility& da) override;
    void DeleteVM2(const QString& sessioniId, const ArrayOfString& uuids) override;
    void DeleteVM(const QString& sessioniId, const QString& xenServerIp, const ArrayOfString& uuids) override;
    void ForcedDeleteVM(const QString& sessioniId, const ArrayOfString& uuids) override;
    void SnapshotVM2(const QString& sessioniId, const ArrayOfString& uuids) override;
    void SnapshotVM(const QString& sessioniId, const QString& xenServerIp, const ArrayOfString& uuids) override;
    ArrayOfOZApplyVM GetApplyVM(const QString& sessioniId) override;
    void ApproveApplyVM(const QString& sessioniId, const ArrayOfInt& ids) override;
    void UpdateApplyVM(const QString& sessioniId, int id, const QString& os, int cpu, int mem,
                       const ArrayOfOZVMDiskSize& disks_size) override;
    void DeleteApplyVM(const QString& sessioniId, const ArrayOfInt& ids) override;
    void AddApplyVM(const QString& sessioniId, const QString& os, int cpu, int mem,
                    const ArrayOfOZVMDiskSize& disks_size) override;
    void NewVMFromTemplate(const QString& sessioniId, const QString& xenServerIp, const QString& template_uuid,
                           const QString& new_vm_name_prefix, int new_vm_count) override;
    ArrayOfOZSR ListXenServerSR(const QString& sessioniId, const QString& xenServerIp) override;
    ArrayOfOZVMTemplate ListVMTemplates(const QString& sessioniId, const QString& xenServerIp) override;
    ArrayOfOZVM ListVMOfGroup(const QString& sessioniId, const QString& group) override;
    ArrayOfOZVM ListVMOfUser(const QString& sessioniId, const QString& user) override;
    ArrayOfOZVM ListAllVMOfUserEx(const QString& sessioniId, const QString& user) override;
    ArrayOfOZVM ListAllVMOfUser(const QString& sessioniId, const QString& user) override;
    void AddVM2User(const QString& sessioniId, const QString& user, const ArrayOfString& vmIds) override;
    void SetVMAutoStart(const QString& sessioniId, const ArrayOfString& vmids, bool autoStart) override;
    void SetVMDiskOnBoot(const QString& sessioniId, const QString& vmid, const ArrayOfString& disk_vbdRef_items,
                         bool isReset) override;
    ArrayOfOZVMDisk GetVMDisk(const QString& sessioniId, const QString& vmid) override;
    void AddVM2Group(const QString& sessioniId, const QString& group, const ArrayOfString& vmIds) override;
    ArrayOfOZOS GetOS(const QString& sessioniId) override;
    ArrayOfOZTask GetTaskSchedule(const QString& sessioniId) override;
    void AddTaskSchedule(const QString& sessioniId, const OZTask& task) override;
    void DeleteTaskSchedule(const QString& sessioniId, const ArrayOfInt& task_ids) override;
    void UpdateTaskSchedule(const QString& sessioniId, const OZTask& task) override;

private:
    // Used for entries whose result type is nullptr: the decoder is given a null slot. The
    // arguments must come in the same order and with the same types as the entry's parameters.
    void call(int index, std::initializer_list<WireValue> args) { invoke(serviceOperations()[index], args, nullptr); }

    // T is deduced from the caller's local result and must be a type WireSlot can be built from.
    // Examples used below are QString, bool, the ArrayOf types and a std::unique_ptr to a record.
    template <class T> void call(int index, std::initializer_list<WireValue> args, T& result)
    {
        // The slot is local to this call, so the decoder must be done with it by the time invoke
        // returns.
        WireSlot slot(result);
        invoke(serviceOperations()[index], args, &slot);
    }

    // One operation: its request posted, its answer decoded while it arrives, straight into the result.
    void invoke(const OperationInfo& op, std::initializer_list<WireValue> args, WireSlot* result)
    {
        // The body is encoded in full before anything is posted. The initializer list and its
        // WireValue temporaries live until the caller's full expression ends, which covers the
        // whole post.
        const QByteArray request = soapwire::encodeRequest(op, args);
        // The decoder is given the same entry as the request, so the request and the answer are
        // both handled against one table entry.
        ResponseDecoder decoder(op, result);
        // post receives the action from soapActionOf, the encoded body, the decoder by reference
        // and the flag from changesServiceState. Because decoder is a local, post has to be
        // finished with it before invoke returns.
        m_transport->post(soapActionOf(op), request, decoder, changesServiceState(op.name));
    }

    // makeServiceProxy always passes a non-null pointer here: either the caller's transport or the
    // one held in m_owned.
    SoapTransport* m_transport;
    // Empty unless the proxy created its transport, in which case the transport is destroyed
    // together with the proxy.
    std::unique_ptr<SoapTransport> m_owned;
};

} // namespace

// Returns a proxy that talks to requestedAddress, or to a default address when that is empty. When
// transport is null, a new SoapTransport is made and owned by the proxy.
std::unique_ptr<OZDesktopWSSoap> makeServiceProxy(bool useWsdl, const QString& requestedAddress,
                                                  SoapTransport* transport)
{
    // A non-empty requestedAddress always wins. Otherwise defaultWsdlUrl is used with useWsdl and
    // defaultServiceUrl without it. For example, useWsdl true with an empty address gives
    // defaultWsdlUrl.
    const QString address = !requestedAddress.isEmpty() ? requestedAddress
                            : useWsdl                   ? defaultWsdlUrl
                                                        : defaultServiceUrl;
    // Stays empty when the caller provides a transport; otherwise it is moved into the proxy.
    std::unique_ptr<SoapTransport> owned;
    if (!transport) {
        owned = std::make_unique<SoapTransport>();
        // transport now points at the object owned by owned. The pointer stays valid after owned
        // is moved into the proxy, because moving a unique_ptr does not move the object it holds.
        transport = owned.get();
    }
    // With useWsdl, the address is given through setDescription together with the default service
    // and port names. Without it, the address goes to setUrl.
    if (useWsdl) {
        transport->setDescription({address, defaultServiceName, defaultPortName});
    } else {
        transport->setUrl(address);
    }
    // The transport is set up before the proxy exists, so the proxy's first call already uses the
    // chosen address.
    return std::make_unique<OZDesktopWSSoapProxy>(transport, std::move(owned));
}

// Posts ListAllVMOfUser on the given transport, outside any proxy. It returns the decoded list, or
// std::nullopt when the comparison built from last, the decoder and compare reports the answer
// unchanged.
std::optional<ArrayOfOZVM> listAllVmOfUserAgainst(LastAnswer& last, bool compare, SoapTransport& transport,
                                                  const QString& address, const QString& sessioniId,
                                                  const QString& user)
{
    // Picks the entry by its fixed position 70, which must stay ListAllVMOfUser.
    const OperationInfo& op = serviceOperations()[70];
    // Q_ASSERT checks only in debug builds. In a release build, a reordered table would post
    // whichever operation sits at 70.
    Q_ASSERT(op.name == "ListAllVMOfUser"_L1);
    // The URL is set to address before every post made here, whatever the transport was set to
    // before.
    transport.setUrl(address);
    ArrayOfOZVM vms;
    // vms is written through slot by the decoder. The transport itself is handed comparison, which
    // was built around that decoder.
    WireSlot slot(vms);
    ResponseDecoder decoder(op, &slot);
    AnswerComparison comparison(last, decoder, compare);
    // Posted with false as the state flag, the same value changesServiceState gives for a name
    // starting with List. The arguments follow the entry's order: session first, then user.
    transport.post(soapActionOf(op), soapwire::encodeRequest(op, {sessioniId, user}), comparison, false);
    // When the answer is reported unchanged, vms is discarded and the caller gets std::nullopt
    // instead of a list.
    if (comparison.isUnchanged())
        return std::nullopt;
    return vms;
}

// Entry 0, with no arguments. The Get prefix makes it a reading post, and the empty QString is
// returned unless the decoder writes a value.
QString OZDesktopWSSoapProxy::GetVersion()
{
    QString result{};
    call(0, {}, result);
    return result;
}

// Entry 1. The value-initialized false is returned unless the decoder writes a value.
bool OZDesktopWSSoapProxy::IsAutoLogin()
{
    bool result{};
    call(1, {}, result);
    return result;
}

// Entry 2. It is classed as reading only because of the AutoLogin prefix, and the list starts
// empty.
ArrayOfString OZDesktopWSSoapProxy::AutoLogin()
{
    ArrayOfString result{};
    call(2, {}, result);
    return result;
}

// Entry 3 returns a record held in a unique_ptr that starts null. Callers must therefore handle a
// null result when the decoder creates no record.
std::unique_ptr<OZVMDeviceAbility> OZDesktopWSSoapProxy::GetVMDeviceAbility(const ArrayOfString& vmIPs)
{
    std::unique_ptr<OZVMDeviceAbility> result{};
    call(3, {vmIPs}, result);
    return result;
}

// Entry 4, with no arguments. The list of names starts empty.
ArrayOfString OZDesktopWSSoapProxy::GetDownloadDirectoryFiles()
{
    ArrayOfString result{};
    call(4, {}, result);
    return result;
}

// Entry 5. vmIPs is its single argument, typed arrayOfStringType in the table.
ArrayOfOZPublishFile OZDesktopWSSoapProxy::GetPublishFile(const ArrayOfString& vmIPs)
{
    ArrayOfOZPublishFile result{};
    call(5, {vmIPs}, result);
    return result;
}

// Entry 6. The table names its one parameter sessioniId, the spelling used by most entries that
// take a session.
QString OZDesktopWSSoapProxy::GetOZOPN2(const QString& sessioniId)
{
    QString result{};
    call(6, {sessioniId}, result);
    return result;
}

// Entry 7 has no result, so call passes a null slot. Its name starts with Update, so it is posted
// as changing state.
void OZDesktopWSSoapProxy::UpdateOZOPN(const QString& sessioniId, const QString& ozopn_srv)
{
    call(7, {sessioniId, ozopn_srv});
}

// Entry 8. The four arguments follow the table's order: session, vmIPs, filename, run_param.
void OZDesktopWSSoapProxy::PublishFile(const QString& sessioniId, const ArrayOfString& vmIPs, const QString& filename,
                                       const QString& run_param)
{
    call(8, {sessioniId, vmIPs, filename, run_param});
}

// Entry 9 is the only entry whose sole argument is an int. Since it matches no reading prefix, it
// is posted as changing state.
void OZDesktopWSSoapProxy::PublishFileDownloadOK(int publish_id)
{
    call(9, {publish_id});
}

// Entry 10. Its parameter is spelled sessionId in the table, and Logout is posted as changing
// state.
void OZDesktopWSSoapProxy::Logout(const QString& sessionId)
{
    call(10, {sessionId});
}

// Entry 11, classed as reading by the Is prefix. It also uses the sessionId spelling.
bool OZDesktopWSSoapProxy::IsAutoLoginVM(const QString& sessionId)
{
    bool result{};
    call(11, {sessionId}, result);
    return result;
}

// Entry 12 has the same parameters as Login at 13 but decodes a record into a unique_ptr that
// starts null.
std::unique_ptr<OZLogin2Response> OZDesktopWSSoapProxy::Login2(const QString& user, const QString& passwd, bool isVPN)
{
    std::unique_ptr<OZLogin2Response> result{};
    call(12, {user, passwd, isVPN}, result);
    return result;
}

// Entry 13. Like Login2, it matches the Login prefix and is posted as not changing state.
QString OZDesktopWSSoapProxy::Login(const QString& user, const QString& passwd, bool isVPN)
{
    QString result{};
    call(13, {user, passwd, isVPN}, result);
    return result;
}

// Entries 14 and 15 start with Set and are posted as changing state. Their bool goes as a
// booleanType argument after the session.
void OZDesktopWSSoapProxy::SetAutoLogin(const QString& sessioniId, bool auto_login_enable)
{
    call(14, {sessioniId, auto_login_enable});
}

void OZDesktopWSSoapProxy::SetAutoLoginVM(const QString& sessioniId, bool auto_login_vm_enable)
{
    call(15, {sessioniId, auto_login_vm_enable});
}

// Entry 16 has no result, yet the Check prefix still classes it as reading.
void OZDesktopWSSoapProxy::CheckUser(const QString& sessioniId, const QString& user)
{
    call(16, {sessioniId, user});
}

void OZDesktopWSSoapProxy::DeleteAllLog(const QString& sessioniId)
{
    call(17, {sessioniId});
}

// Entry 18. ids is passed as an ArrayOfInt to match arrayOfIntType in the table.
void OZDesktopWSSoapProxy::DeleteLog(const QString& sessioniId, const ArrayOfInt& ids)
{
    call(18, {sessioniId, ids});
}

// Entry 19 decodes an array of log records, and the list starts empty.
ArrayOfOZLog OZDesktopWSSoapProxy::GetLog(const QString& sessioniId)
{
    ArrayOfOZLog result{};
    call(19, {sessioniId}, result);
    return result;
}

void OZDesktopWSSoapProxy::AddLog(const QString& sessioniId, const QString& log)
{
    call(20, {sessioniId, log});
}

void OZDesktopWSSoapProxy::AddGroup(const QString& sessioniId, const QString& group)
{
    call(21, {sessioniId, group});
}

void OZDesktopWSSoapProxy::DeleteGroup(const QString& sessioniId, const ArrayOfString& group)
{
    call(22, {sessioniId, group});
}

void OZDesktopWSSoapProxy::RenameGroup(const QString& sessioniId, const QString& group, const QString& togroup)
{
    call(23, {sessioniId, group, togroup});
}

// Entry 24 returns an array of server records, and the list starts empty.
ArrayOfOZXenServer OZDesktopWSSoapProxy::ListAllXenServer(const QString& sessioniId)
{
    ArrayOfOZXenServer result{};
    call(24, {sessioniId}, result);
    return result;
}

void OZDesktopWSSoapProxy::ShutdownXenServer(const QString& sessioniId, const ArrayOfString& xenServerIPs)
{
    call(25, {sessioniId, xenServerIPs});
}

void OZDesktopWSSoapProxy::ShutdownAllXenServer(const QString& sessioniId)
{
    call(26, {sessioniId});
}

// Entry 27. port is an int in third place, between ip and user, as in the table.
void OZDesktopWSSoapProxy::AddXenServer(const QString& sessioniId, const QString& ip, int port, const QString& user,
                                        const QString& passwd)
{
    call(27, {sessioniId, ip, port, user, passwd});
}

void OZDesktopWSSoapProxy::DeleteXenServer(const QString& sessioniId, const QString& ip)
{
    call(28, {sessioniId, ip});
}

// Entry 29 takes seven arguments in the table's order. newPasswd is passed whatever isChangePasswd
// holds.
void OZDesktopWSSoapProxy::UpdateXenServer(const QString& sessioniId, int id, const QString& ip, int port,
                                           const QString& user, bool isChangePasswd, const QString& newPasswd)
{
    call(29, {sessioniId, id, ip, port, user, isChangePasswd, newPasswd});
}

// Entry 30. The user record starts as a null unique_ptr.
std::unique_ptr<OZUser> OZDesktopWSSoapProxy::GetUser(const QString& sessioniId, const QString& user)
{
    std::unique_ptr<OZUser> result{};
    call(30, {sessioniId, user}, result);
    return result;
}

// Entry 31, classed as reading by the Valid prefix. false is returned unless the decoder writes a
// value.
bool OZDesktopWSSoapProxy::ValidUserEx(const QString& sessioniId, const QString& user, const QString& passwd)
{
    bool result{};
    call(31, {sessioniId, user, passwd}, result);
    return result;
}

ArrayOfOZUser OZDesktopWSSoapProxy::ListAllUserEx(const QString& sessioniId)
{
    ArrayOfOZUser result{};
    call(32, {sessioniId}, result);
    return result;
}

// Entry 33 starts with Set and is posted as changing state. Its reading counterpart is entry 34.
void OZDesktopWSSoapProxy::SetValueByKey(const QString& sessioniId, const QString& key, const QString& value)
{
    call(33, {sessioniId, key, value});
}

// Entry 34, matched by the Get prefix. It returns an empty QString unless the decoder writes one.
QString OZDesktopWSSoapProxy::GetValueByKey(const QString& sessioniId, const QString& key)
{
    QString result{};
    call(34, {sessioniId, key}, result);
    return result;
}

ArrayOfString OZDesktopWSSoapProxy::ListAllUser(const QString& sessioniId)
{
    ArrayOfString result{};
    call(35, {sessioniId}, result);
    return result;
}

ArrayOfString OZDesktopWSSoapProxy::ListAllGroup(const QString& sessioniId)
{
    ArrayOfString result{};
    call(36, {sessioniId}, result);
    return result;
}

ArrayOfString OZDesktopWSSoapProxy::ListGroupsOfUser(const QString& sessioniId, const QString& user)
{
    ArrayOfString result{};
    call(37, {sessioniId, user}, result);
    return result;
}

ArrayOfString OZDesktopWSSoapProxy::ListUsersOfGroup(const QString& sessioniId, const QString& group)
{
    ArrayOfString result{};
    call(38, {sessioniId, group}, result);
    return result;
}

// Entry 39 takes eight arguments whose order must follow the table, where user_count is third and
// isNewVM sixth.
void OZDesktopWSSoapProxy::AddMultiUserFromTemplate(const QString& sessioniId, const QString& user_prefix,
                                                    int user_count, const QString& passwd, bool vpnEnable, bool isNewVM,
                                                    const QString& xenServerIp, const QString& template_uuid)
{
    call(39, {sessioniId, user_prefix, user_count, passwd, vpnEnable, isNewVM, xenServerIp, template_uuid});
}

// Entry 40. group is the only array among its eight arguments and sits fifth.
void OZDesktopWSSoapProxy::AddUserFromTemplate(const QString& sessioniId, const QString& user, const QString& passwd,
                                               bool vpnEnable, const ArrayOfString& group, const QString& xenServerIp,
                                               const QString& template_uuid, const QString& newvm_name)
{
    call(40, {sessioniId, user, passwd, vpnEnable, group, xenServerIp, template_uuid, newvm_name});
}

void OZDesktopWSSoapProxy::AddUser(const QString& sessioniId, const QString& user, const QString& passwd,
                                   bool vpnEnable, const ArrayOfString& group)
{
    call(41, {sessioniId, user, passwd, vpnEnable, group});
}

void OZDesktopWSSoapProxy::DeleteUser(const QString& sessioniId, const ArrayOfString& user)
{
    call(42, {sessioniId, user});
}

void OZDesktopWSSoapProxy::ChangeUserPassword(const QString& sessioniId, const QString& user, const QString& newPasswd)
{
    call(43, {sessioniId, user, newPasswd});
}

// Entry 44. As with UpdateXenServer, newPasswd is passed whatever isChangePasswd holds.
void OZDesktopWSSoapProxy::UpdateUser(const QString& sessioniId, const QString& user, bool isChangePasswd,
                                      const QString& newPasswd, bool vpnEnable, const ArrayOfString& group)
{
    call(44, {sessioniId, user, isChangePasswd, newPasswd, vpnEnable, group});
}

// Entries 45 and 46 differ only in their names, and both decode into ArrayOfOZVM.
ArrayOfOZVM OZDesktopWSSoapProxy::ListAllVMEx(const QString& sessioniId)
{
    ArrayOfOZVM result{};
    call(45, {sessioniId}, result);
    return result;
}

ArrayOfOZVM OZDesktopWSSoapProxy::ListAllVM(const QString& sessioniId)
{
    ArrayOfOZVM result{};
    call(46, {sessioniId}, result);
    return result;
}

void OZDesktopWSSoapProxy::RevertVM2(const QString& sessioniId, const ArrayOfString& uuids)
{
    call(47, {sessioniId, uuids});
}

void OZDesktopWSSoapProxy::RevertVM(const QString& sessioniId, const QString& xenServerIp, const ArrayOfString& uuids)
{
    call(48, {sessioniId, xenServerIp, uuids});
}

// Entries 49 and 50 have identical parameters, and powerFlag is forwarded as a plain int.
void OZDesktopWSSoapProxy::PowerVM(const QString& sessioniId, const ArrayOfString& uuids, int powerFlag)
{
    call(49, {sessioniId, uuids, powerFlag});
}

void OZDesktopWSSoapProxy::PowerVMEx(const QString& sessioniId, const ArrayOfString& uuids, int powerFlag)
{
    call(50, {sessioniId, uuids, powerFlag});
}

// Entry 51 returns the port as a QString, because the table's result type for it is stringType.
QString OZDesktopWSSoapProxy::GetVMVNCPort(const QString& sessioniId, const QString& uuid)
{
    QString result{};
    call(51, {sessioniId, uuid}, result);
    return result;
}

// Entry 52. da is a record argument, typed in the table as the record type of OZVMDeviceAbility.
void OZDesktopWSSoapProxy::UpdateMultiVM(const QString& sessioniId, const ArrayOfString& uuids,
                                         const OZVMDeviceAbility& da)
{
    call(52, {sessioniId, uuids, da});
}

void OZDesktopWSSoapProxy::UpdateVM(const QString& sessioniId, const QString& xenServerIp, const QString& uuid,
                                    const QString& name_label, const OZVMDeviceAbility& da)
{
    call(53, {sessioniId, xenServerIp, uuid, name_label, da});
}

void OZDesktopWSSoapProxy::DeleteVM2(const QString& sessioniId, const ArrayOfString& uuids)
{
    call(54, {sessioniId, uuids});
}

void OZDesktopWSSoapProxy::DeleteVM(const QString& sessioniId, const QString& xenServerIp, const ArrayOfString& uuids)
{
    call(55, {sessioniId, xenServerIp, uuids});
}

// Entry 56 matches no reading prefix and so is posted as changing state, like the Delete, Revert,
// Power and Snapshot entries around it.
void OZDesktopWSSoapProxy::ForcedDeleteVM(const QString& sessioniId, const ArrayOfString& uuids)
{
    call(56, {sessioniId, uuids});
}

void OZDesktopWSSoapProxy::SnapshotVM2(const QString& sessioniId, const ArrayOfString& uuids)
{
    call(57, {sessioniId, uuids});
}

void OZDesktopWSSoapProxy::SnapshotVM(const QString& sessioniId, const QString& xenServerIp, const ArrayOfString& uuids)
{
    call(58, {sessioniId, xenServerIp, uuids});
}

ArrayOfOZApplyVM OZDesktopWSSoapProxy::GetApplyVM(const QString& sessioniId)
{
    ArrayOfOZApplyVM result{};
    call(59, {sessioniId}, result);
    return result;
}

void OZDesktopWSSoapProxy::ApproveApplyVM(const QString& sessioniId, const ArrayOfInt& ids)
{
    call(60, {sessioniId, ids});
}

// Entry 61. disks_size is an array of records, and the arguments id, os, cpu and mem precede it in
// the table's order.
void OZDesktopWSSoapProxy::UpdateApplyVM(const QString& sessioniId, int id, const QString& os, int cpu, int mem,
                                         const ArrayOfOZVMDiskSize& disks_size)
{
    call(61, {sessioniId, id, os, cpu, mem, disks_size});
}

void OZDesktopWSSoapProxy::DeleteApplyVM(const QString& sessioniId, const ArrayOfInt& ids)
{
    call(62, {sessioniId, ids});
}

void OZDesktopWSSoapProxy::AddApplyVM(const QString& sessioniId, const QString& os, int cpu, int mem,
                                      const ArrayOfOZVMDiskSize& disks_size)
{
    call(63, {sessioniId, os, cpu, mem, disks_size});
}

// Entry 64. new_vm_count comes last, after the name prefix.
void OZDesktopWSSoapProxy::NewVMFromTemplate(const QString& sessioniId, const QString& xenServerIp,
                                             const QString& template_uuid, const QString& new_vm_name_prefix,
                                             int new_vm_count)
{
    call(64, {sessioniId, xenServerIp, template_uuid, new_vm_name_prefix, new_vm_count});
}

ArrayOfOZSR OZDesktopWSSoapProxy::ListXenServerSR(const QString& sessioniId, const QString& xenServerIp)
{
    ArrayOfOZSR result{};
    call(65, {sessioniId, xenServerIp}, result);
    return result;
}

ArrayOfOZVMTemplate OZDesktopWSSoapProxy::ListVMTemplates(const QString& sessioniId, const QString& xenServerIp)
{
    ArrayOfOZVMTemplate result{};
    call(66, {sessioniId, xenServerIp}, result);
    return result;
}

ArrayOfOZVM OZDesktopWSSoapProxy::ListVMOfGroup(const QString& sessioniId, const QString& group)
{
    ArrayOfOZVM result{};
    call(67, {sessioniId, group}, result);
    return result;
}

ArrayOfOZVM OZDesktopWSSoapProxy::ListVMOfUser(const QString& sessioniId, const QString& user)
{
    ArrayOfOZVM result{};
    call(68, {sessioniId, user}, result);
    return result;
}

ArrayOfOZVM OZDesktopWSSoapProxy::ListAllVMOfUserEx(const QString& sessioniId, const QString& user)
{
    ArrayOfOZVM result{};
    call(69, {sessioniId, user}, result);
    return result;
}

// Entry 70 is the same entry that listAllVmOfUserAgainst posts. Here it decodes into a fresh list,
// with no comparison against an earlier answer.
ArrayOfOZVM OZDesktopWSSoapProxy::ListAllVMOfUser(const QString& sessioniId, const QString& user)
{
    ArrayOfOZVM result{};
    call(70, {sessioniId, user}, result);
    return result;
}

void OZDesktopWSSoapProxy::AddVM2User(const QString& sessioniId, const QString& user, const ArrayOfString& vmIds)
{
    call(71, {sessioniId, user, vmIds});
}

void OZDesktopWSSoapProxy::SetVMAutoStart(const QString& sessioniId, const ArrayOfString& vmids, bool autoStart)
{
    call(72, {sessioniId, vmids, autoStart});
}

// Entry 73 takes four arguments: the vbd array is third and isReset last.
void OZDesktopWSSoapProxy::SetVMDiskOnBoot(const QString& sessioniId, const QString& vmid,
                                           const ArrayOfString& disk_vbdRef_items, bool isReset)
{
    call(73, {sessioniId, vmid, disk_vbdRef_items, isReset});
}

ArrayOfOZVMDisk OZDesktopWSSoapProxy::GetVMDisk(const QString& sessioniId, const QString& vmid)
{
    ArrayOfOZVMDisk result{};
    call(74, {sessioniId, vmid}, result);
    return result;
}

void OZDesktopWSSoapProxy::AddVM2Group(const QString& sessioniId, const QString& group, const ArrayOfString& vmIds)
{
    call(75, {sessioniId, group, vmIds});
}

ArrayOfOZOS OZDesktopWSSoapProxy::GetOS(const QString& sessioniId)
{
    ArrayOfOZOS result{};
    call(76, {sessioniId}, result);
    return result;
}

ArrayOfOZTask OZDesktopWSSoapProxy::GetTaskSchedule(const QString& sessioniId)
{
    ArrayOfOZTask result{};
    call(77, {sessioniId}, result);
    return result;
}

// Entry 78. The task record is converted implicitly to a WireValue when the initializer list is
// built.
void OZDesktopWSSoapProxy::AddTaskSchedule(const QString& sessioniId, const OZTask& task)
{
    call(78, {sessioniId, task});
}

// Entry 79. task_ids is an ArrayOfInt, matching arrayOfIntType in the table.
void OZDesktopWSSoapProxy::DeleteTaskSchedule(const QString& sessioniId, const ArrayOfInt& task_ids)
{
    call(79, {sessioniId, task_ids});
}

// Entry 80 is the last in the table. It has the same parameter list as AddTaskSchedule at 78 and
// differs only in the operation name.
void OZDesktopWSSoapProxy::UpdateTaskSchedule(const QString& sessioniId, const OZTask& task)
{
    call(80, {sessioniId, task});
}
