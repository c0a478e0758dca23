#pragma once

// The binding of the organisation's virtual-desktop service: SOAP 1.1, document/literal, UTF-8.
// makeServiceProxy() hands out a proxy bound to an endpoint and a transport; every operation of the
// proxy is one synchronous call, posted by the transport, that raises SoapFault (the service's fault text) or
// SoapTransportError / CorvaneError on failure. Take a fresh proxy for every call.

#include "service/OZDesktopTypes.h"
#include "service/ServiceErrors.h"
#include "service/SoapTransport.h"

#include <QLatin1StringView>

#include <memory>
#include <optional>
#include <vector>

class LastAnswer;
struct OperationInfo;

// Flags of the wire registrations; only IS_OPTN is used (string, array and record results may be absent).
inline constexpr int IS_OPTN = 1;
inline constexpr int IS_UNBD = 2;
inline constexpr int IS_NLBL = 4;
inline constexpr int IS_REF = 128;

// Defaults of the factory. The client always passes its own endpoint.
inline const QString defaultWsdlUrl = QStringLiteral("http://192.168.10.8/OZdesktop/?wsdl");
inline const QString defaultServiceUrl = QStringLiteral("http://192.168.10.8/OZdesktop/Service.asmx");
inline const QString defaultServiceName = QStringLiteral("OZDesktopWS");
inline const QString defaultPortName = QStringLiteral("OZDesktopWSSoap");

// The service namespace; the SOAPAction of an operation is this text followed by the operation's name.
QString serviceNamespace();
// The 81 operations in interface order, as the encoder and decoder see them.
const std::vector<OperationInfo>& serviceOperations();
// Whether an operation changes something on the service. Those that only read (Get…, List…, Is…, Valid…,
// Check…) and the logins change nothing a user has to know about: asking again is harmless.
bool changesServiceState(QLatin1StringView operation);

class OZDesktopWSSoap
{
public:
    virtual ~OZDesktopWSSoap() = default;

    virtual QString GetVersion() = 0;
    virtual bool IsAutoLogin() = 0;
    virtual ArrayOfString AutoLogin() = 0;
    virtual std::unique_ptr<OZVMDeviceAbility> GetVMDeviceAbility(const ArrayOfString& vmIPs) = 0;
    virtual ArrayOfString GetDownloadDirectoryFiles() = 0;
    virtual ArrayOfOZPublishFile GetPublishFile(const ArrayOfString& vmIPs) = 0;
    virtual QString GetOZOPN2(const QString& sessioniId) = 0;
    virtual void UpdateOZOPN(const QString& sessionId, const QString& ozopn_srv) = 0;
    virtual void PublishFile(const QString& sessionId, const ArrayOfString& vmIPs, const QString& filename,
                             const QString& run_param) = 0;
    virtual void PublishFileDownloadOK(int publish_id) = 0;
    virtual void Logout(const QString& sessionId) = 0;
    virtual bool IsAutoLoginVM(const QString& sessionId) = 0;
    virtual std::unique_ptr<OZLogin2Response> Login2(const QString& user, const QString& passwd, bool isVPN) = 0;
    virtual QString Login(const QString& user, const QString& passwd, bool isVPN) = 0;
    virtual void SetAutoLogin(const QString& sessionId, bool auto_login_enable) = 0;
    virtual void SetAutoLoginVM(const QString& sessionId, bool auto_login_vm_enable) = 0;
    virtual void CheckUser(const QString& sessionId, const QString& user) = 0;
    virtual void DeleteAllLog(const QString& sessioniId) = 0;
    virtual void DeleteLog(const QString& sessionId, const ArrayOfInt& ids) = 0;
    virtual ArrayOfOZLog GetLog(const QString& sessioniId) = 0;
    virtual void AddLog(const QString& sessionId, const QString& log) = 0;
    virtual void AddGroup(const QString& sessionId, const QString& group) = 0;
    virtual void DeleteGroup(const QString& sessionId, const ArrayOfString& group) = 0;
    virtual void RenameGroup(const QString& sessionId, const QString& group, const QString& togroup) = 0;
    virtual ArrayOfOZXenServer ListAllXenServer(const QString& sessioniId) = 0;
    virtual void ShutdownXenServer(const QString& sessionId, const ArrayOfString& xenServerIPs) = 0;
    virtual void ShutdownAllXenServer(const QString& sessioniId) = 0;
    virtual void AddXenServer(const QString& sessionId, const QString& ip, int port, const QString& user,
                              const QString& passwd) = 0;
    virtual void DeleteXenServer(const QString& sessionId, const QString& ip) = 0;
    virtual void UpdateXenServer(const QString& sessionId, int id, const QString& ip, int port, const QString& user,
                                 bool isChangePasswd, const QString& newPasswd) = 0;
    virtual std::unique_ptr<OZUser> GetUser(const QString& sessionId, const QString& user) = 0;
    virtual bool ValidUserEx(const QString& sessionId, const QString& user, const QString& passwd) = 0;
    virtual ArrayOfOZUser ListAllUserEx(const QString& sessioniId) = 0;
    virtual void SetValueByKey(const QString& sessionId, const QString& key, const QString& value) = 0;
    virtual QString GetValueByKey(const QString& sessionId, const QString& key) = 0;
    virtual ArrayOfString ListAllUser(const QString& sessioniId) = 0;
    virtual ArrayOfString ListAllGroup(const QString& sessioniId) = 0;
    virtual ArrayOfString ListGroupsOfUser(const QString& sessionId, const QString& user) = 0;
    virtual ArrayOfString ListUsersOfGroup(const QString& sessionId, const QString& group) = 0;
    virtual void AddMultiUserFromTemplate(const QString& sessionId, const QString& user_prefix, int user_count,
                                          const QString& passwd, bool vpnEnable, bool isNewVM,
                                          const QString& xenServerIp, const QString& template_uuid) = 0;
    virtual void AddUserFromTemplate(const QString& sessionId, const QString& user, const QString& passwd,
                                     bool vpnEnable, const ArrayOfString& group, const QString& xenServerIp,
                                     const QString& template_uuid, const QString& newvm_name) = 0;
    virtual void AddUser(const QString& sessionId, const QString& user, const QString& passwd, bool vpnEnable,
                         const ArrayOfString& group) = 0;
    virtual void DeleteUser(const QString& sessionId, const ArrayOfString& user) = 0;
    virtual void ChangeUserPassword(const QString& sessionId, const QString& user, const QString& newPasswd) = 0;
    virtual void UpdateUser(const QString& sessionId, const QString& user, bool isChangePasswd,
                            const QString& newPasswd, bool vpnEnable, const ArrayOfString& group) = 0;
    virtual ArrayOfOZVM ListAllVMEx(const QString& sessioniId) = 0;
    virtual ArrayOfOZVM ListAllVM(const QString& sessioniId) = 0;
    virtual void RevertVM2(const QString& sessionId, const ArrayOfString& uuids) = 0;
    virtual void RevertVM(const QString& sessionId, const QString& xenServerIp, const ArrayOfString& uuids) = 0;
    virtual void PowerVM(const QString& sessionId, const ArrayOfString& uuids, int powerFlag) = 0;
    virtual void PowerVMEx(const QString& sessionId, const ArrayOfString& uuids, int powerFlag) = 0;
    virtual QString GetVMVNCPort(const QString& sessionId, const QString& uuid) = 0;
    virtual void UpdateMultiVM(const QString& sessionId, const ArrayOfString& uuids, const OZVMDeviceAbility& da) = 0;
    virtual void UpdateVM(const QString& sessionId, const QString& xenServerIp, const QString& uuid,
                          const QString& name_label, const OZVMDeviceAbility& da) = 0;
    virtual void DeleteVM2(const QString& sessionId, const ArrayOfString& uuids) = 0;
    virtual void DeleteVM(const QString& sessionId, const QString& xenServerIp, const ArrayOfString& uuids) = 0;
    virtual void ForcedDeleteVM(const QString& sessionId, const ArrayOfString& uuids) = 0;
    virtual void SnapshotVM2(const QString& sessionId, const ArrayOfString& uuids) = 0;
    virtual void SnapshotVM(const QString& sessionId, const QString& xenServerIp, const ArrayOfString& uuids) = 0;
    virtual ArrayOfOZApplyVM GetApplyVM(const QString& sessioniId) = 0;
    virtual void ApproveApplyVM(const QString& sessionId, const ArrayOfInt& ids) = 0;
    virtual void UpdateApplyVM(const QString& sessionId, int id, const QString& os, int cpu, int mem,
                               const ArrayOfOZVMDiskSize& disks_size) = 0;
    virtual void DeleteApplyVM(const QString& sessionId, const ArrayOfInt& ids) = 0;
    virtual void AddApplyVM(const QString& sessionId, const QString& os, int cpu, int mem,
                            const ArrayOfOZVMDiskSize& disks_size) = 0;
    virtual void NewVMFromTemplate(const QString& sessionId, const QString& xenServerIp, const QString& template_uuid,
                                   const QString& new_vm_name_prefix, int new_vm_count) = 0;
    virtual ArrayOfOZSR ListXenServerSR(const QString& sessionId, const QString& xenServerIp) = 0;
    virtual ArrayOfOZVMTemplate ListVMTemplates(const QString& sessionId, const QString& xenServerIp) = 0;
    virtual ArrayOfOZVM ListVMOfGroup(const QString& sessionId, const QString& group) = 0;
    virtual ArrayOfOZVM ListVMOfUser(const QString& sessionId, const QString& user) = 0;
    virtual ArrayOfOZVM ListAllVMOfUserEx(const QString& sessionId, const QString& user) = 0;
    virtual ArrayOfOZVM ListAllVMOfUser(const QString& sessionId, const QString& user) = 0;
    virtual void AddVM2User(const QString& sessionId, const QString& user, const ArrayOfString& vmIds) = 0;
    virtual void SetVMAutoStart(const QString& sessionId, const ArrayOfString& vmids, bool autoStart) = 0;
    virtual void SetVMDiskOnBoot(const QString& sessionId, const QString& vmid, const ArrayOfString& disk_vbdRef_items,
                                 bool isReset) = 0;
    virtual ArrayOfOZVMDisk GetVMDisk(const QString& sessionId, const QString& vmid) = 0;
    virtual void AddVM2Group(const QString& sessionId, const QString& group, const ArrayOfString& vmIds) = 0;
    virtual ArrayOfOZOS GetOS(const QString& sessioniId) = 0;
    virtual ArrayOfOZTask GetTaskSchedule(const QString& sessioniId) = 0;
    virtual void AddTaskSchedule(const QString& sessionId, const OZTask& task) = 0;
    virtual void DeleteTaskSchedule(const QString& sessionId, const ArrayOfInt& task_ids) = 0;
    virtual void UpdateTaskSchedule(const QString& sessionId, const OZTask& task) = 0;
};

// Binds the interface to a transport. Without UseWSDL the transport's URL is set to Addr (empty: defaultServiceUrl);
// with it the description location (empty: defaultWsdlUrl), service defaultServiceName and port defaultPortName are set
// and the URL is left alone. A null transport makes one that lives as long as the proxy; a given one stays its owner's.
std::unique_ptr<OZDesktopWSSoap> makeServiceProxy(bool useWsdl = false, const QString& address = QString(),
                                                  SoapTransport* transport = nullptr);

// ListAllVMOfUser as the refresh makes it, again and again: the request posted to address through
// transport, whose answer is read against the last answer to the same request when compare is set (see
// LastAnswer). Raises as the proxy's call does. Returns no VMs for an answer that is the last one byte for byte:
// nothing has changed, and nothing was decoded. The answer read becomes the last one; a failed call leaves none.
std::optional<ArrayOfOZVM> listAllVmOfUserAgainst(LastAnswer& last, bool compare, SoapTransport& transport,
                                                  const QString& address, const QString& sessionId,
                                                  const QString& user);

class IniFile;
struct ServiceTimeouts;

// The one more certificate or CA file that the transports trust, as "corvane.ini" names it.
QString readTrustedCertificateFile(const IniFile& ini);

// The binding's start-up, first of the client's module start-ups: prepares the wire tables.
void startUpService();
// The options of the client's calls: the service's time-outs that the client's start-up read, and the
// trusted certificate file that the client's ini file names (none without one).
SoapTransport::Options serviceTransportOptions(const ServiceTimeouts& timeouts, const IniFile* ini);
