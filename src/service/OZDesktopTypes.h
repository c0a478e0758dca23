#pragma once

// The service's record classes and array types, as they travel on the wire and as the client holds them.
// Records are plain values: received records belong to the caller, arrays hold their records by value.
// Optional members have a setter that also marks them specified; only specified optional members are sent.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Base of every record class; carries nothing.
class WireRecord
{
};

// A date-time member: absent until the answer carries one or the code sets one.
using XsDateTime = std::optional<QDateTime>;

using ArrayOfString = QStringList;
using ArrayOfInt = QList<int>;

struct WireAccess;

class OZVMDeviceAbility : public WireRecord
{
public:
    bool usb_storage_enable = false;
    bool clipboard_enable = false;
    bool auto_reset = false;
};

class OZPublishFile : public WireRecord
{
public:
    int id = 0;
    QString vmip;
    QString filename;
    QString run_param;

    void Setvmip(const QString& value)
    {
        vmip = value;
        Fvmip_Specified = true;
    }
    bool vmip_Specified() const { return Fvmip_Specified; }
    void Setfilename(const QString& value)
    {
        filename = value;
        Ffilename_Specified = true;
    }
    bool filename_Specified() const { return Ffilename_Specified; }
    void Setrun_param(const QString& value)
    {
        run_param = value;
        Frun_param_Specified = true;
    }
    bool run_param_Specified() const { return Frun_param_Specified; }

private:
    friend struct WireAccess;
    bool Fvmip_Specified = false;
    bool Ffilename_Specified = false;
    bool Frun_param_Specified = false;
};

class OZLog : public WireRecord
{
public:
    int id = 0;
    QString user;
    QString log;
    XsDateTime log_time;

    void Setuser(const QString& value)
    {
        user = value;
        Fuser_Specified = true;
    }
    bool user_Specified() const { return Fuser_Specified; }
    void Setlog(const QString& value)
    {
        log = value;
        Flog_Specified = true;
    }
    bool log_Specified() const { return Flog_Specified; }

private:
    friend struct WireAccess;
    bool Fuser_Specified = false;
    bool Flog_Specified = false;
};

class OZXenServer : public WireRecord
{
public:
    int id = 0;
    QString vmsip;
    QString user;
    int port = 0;
    QString name_label;
    int vm_count = 0;

    void Setvmsip(const QString& value)
    {
        vmsip = value;
        Fvmsip_Specified = true;
    }
    bool vmsip_Specified() const { return Fvmsip_Specified; }
    void Setuser(const QString& value)
    {
        user = value;
        Fuser_Specified = true;
    }
    bool user_Specified() const { return Fuser_Specified; }
    void Setname_label(const QString& value)
    {
        name_label = value;
        Fname_label_Specified = true;
    }
    bool name_label_Specified() const { return Fname_label_Specified; }

private:
    friend struct WireAccess;
    bool Fvmsip_Specified = false;
    bool Fuser_Specified = false;
    bool Fname_label_Specified = false;
};

class OZUser : public WireRecord
{
public:
    QString user;
    QString passwd;
    bool vpn_enable = false;

    void Setuser(const QString& value)
    {
        user = value;
        Fuser_Specified = true;
    }
    bool user_Specified() const { return Fuser_Specified; }
    void Setpasswd(const QString& value)
    {
        passwd = value;
        Fpasswd_Specified = true;
    }
    bool passwd_Specified() const { return Fpasswd_Specified; }

private:
    friend struct WireAccess;
    bool Fuser_Specified = false;
    bool Fpasswd_Specified = false;
};

class OZLogin2Response : public WireRecord
{
public:
    QString sid;
    QString user;
    bool isAnonymousLogin = false;

    void Setsid(const QString& value)
    {
        sid = value;
        Fsid_Specified = true;
    }
    bool sid_Specified() const { return Fsid_Specified; }
    void Setuser(const QString& value)
    {
        user = value;
        Fuser_Specified = true;
    }
    bool user_Specified() const { return Fuser_Specified; }

private:
    friend struct WireAccess;
    bool Fsid_Specified = false;
    bool Fuser_Specified = false;
};

class OZVM : public WireRecord
{
public:
    QString name_;
    QString ip;
    int status = 0;
    QString id;
    QString os;
    bool usb_storage_enable = false;
    bool clipboard_enable = false;
    bool auto_reset = false;
    QString vmsip;
    QString resident_on_ip;

    void Setname_(const QString& value)
    {
        name_ = value;
        Fname__Specified = true;
    }
    bool name__Specified() const { return Fname__Specified; }
    void Setip(const QString& value)
    {
        ip = value;
        Fip_Specified = true;
    }
    bool ip_Specified() const { return Fip_Specified; }
    void Setid(const QString& value)
    {
        id = value;
        Fid_Specified = true;
    }
    bool id_Specified() const { return Fid_Specified; }
    void Setos(const QString& value)
    {
        os = value;
        Fos_Specified = true;
    }
    bool os_Specified() const { return Fos_Specified; }
    void Setvmsip(const QString& value)
    {
        vmsip = value;
        Fvmsip_Specified = true;
    }
    bool vmsip_Specified() const { return Fvmsip_Specified; }
    void Setresident_on_ip(const QString& value)
    {
        resident_on_ip = value;
        Fresident_on_ip_Specified = true;
    }
    bool resident_on_ip_Specified() const { return Fresident_on_ip_Specified; }

private:
    friend struct WireAccess;
    bool Fname__Specified = false;
    bool Fip_Specified = false;
    bool Fid_Specified = false;
    bool Fos_Specified = false;
    bool Fvmsip_Specified = false;
    bool Fresident_on_ip_Specified = false;
};

class OZApplyVM : public WireRecord
{
public:
    int id = 0;
    quint8 approved = 0;
    QString user;
    QString os;
    int cpu = 0;
    int mem = 0;
    ArrayOfInt disk_size;
    XsDateTime update_time;

    void Setuser(const QString& value)
    {
        user = value;
        Fuser_Specified = true;
    }
    bool user_Specified() const { return Fuser_Specified; }
    void Setos(const QString& value)
    {
        os = value;
        Fos_Specified = true;
    }
    bool os_Specified() const { return Fos_Specified; }
    void Setdisk_size(const ArrayOfInt& value)
    {
        disk_size = value;
        Fdisk_size_Specified = true;
    }
    bool disk_size_Specified() const { return Fdisk_size_Specified; }

private:
    friend struct WireAccess;
    bool Fuser_Specified = false;
    bool Fos_Specified = false;
    bool Fdisk_size_Specified = false;
};

class OZVMDiskSize : public WireRecord
{
public:
    int size = 0;
    QString sr_opaque_ref;

    void Setsr_opaque_ref(const QString& value)
    {
        sr_opaque_ref = value;
        Fsr_opaque_ref_Specified = true;
    }
    bool sr_opaque_ref_Specified() const { return Fsr_opaque_ref_Specified; }

private:
    friend struct WireAccess;
    bool Fsr_opaque_ref_Specified = false;
};

class OZSR : public WireRecord
{
public:
    QString name_label;
    QString opaque_ref;

    void Setname_label(const QString& value)
    {
        name_label = value;
        Fname_label_Specified = true;
    }
    bool name_label_Specified() const { return Fname_label_Specified; }
    void Setopaque_ref(const QString& value)
    {
        opaque_ref = value;
        Fopaque_ref_Specified = true;
    }
    bool opaque_ref_Specified() const { return Fopaque_ref_Specified; }

private:
    friend struct WireAccess;
    bool Fname_label_Specified = false;
    bool Fopaque_ref_Specified = false;
};

class OZVMTemplate : public WireRecord
{
public:
    QString name_;
    QString uuid;

    void Setname_(const QString& value)
    {
        name_ = value;
        Fname__Specified = true;
    }
    bool name__Specified() const { return Fname__Specified; }
    void Setuuid(const QString& value)
    {
        uuid = value;
        Fuuid_Specified = true;
    }
    bool uuid_Specified() const { return Fuuid_Specified; }

private:
    friend struct WireAccess;
    bool Fname__Specified = false;
    bool Fuuid_Specified = false;
};

class OZVMDisk : public WireRecord
{
public:
    QString name_label;
    QString name_desc;
    QString vbdRef;
    qint64 virtual_soze = 0;
    bool isReset = false;

    void Setname_label(const QString& value)
    {
        name_label = value;
        Fname_label_Specified = true;
    }
    bool name_label_Specified() const { return Fname_label_Specified; }
    void Setname_desc(const QString& value)
    {
        name_desc = value;
        Fname_desc_Specified = true;
    }
    bool name_desc_Specified() const { return Fname_desc_Specified; }
    void SetvbdRef(const QString& value)
    {
        vbdRef = value;
        FvbdRef_Specified = true;
    }
    bool vbdRef_Specified() const { return FvbdRef_Specified; }

private:
    friend struct WireAccess;
    bool Fname_label_Specified = false;
    bool Fname_desc_Specified = false;
    bool FvbdRef_Specified = false;
};

class OZTask : public WireRecord
{
public:
    int id = 0;
    QString name_;
    ArrayOfString uuids;
    int type_ = 0;
    int task = 0;
    XsDateTime time;
    ArrayOfInt week_days;

    void Setname_(const QString& value)
    {
        name_ = value;
        Fname__Specified = true;
    }
    bool name__Specified() const { return Fname__Specified; }
    void Setuuids(const ArrayOfString& value)
    {
        uuids = value;
        Fuuids_Specified = true;
    }
    bool uuids_Specified() const { return Fuuids_Specified; }
    void Setweek_days(const ArrayOfInt& value)
    {
        week_days = value;
        Fweek_days_Specified = true;
    }
    bool week_days_Specified() const { return Fweek_days_Specified; }

private:
    friend struct WireAccess;
    bool Fname__Specified = false;
    bool Fuuids_Specified = false;
    bool Fweek_days_Specified = false;
};

class OZOS : public WireRecord
{
public:
    QString os;
    QString name_label;

    void Setos(const QString& value)
    {
        os = value;
        Fos_Specified = true;
    }
    bool os_Specified() const { return Fos_Specified; }
    void Setname_label(const QString& value)
    {
        name_label = value;
        Fname_label_Specified = true;
    }
    bool name_label_Specified() const { return Fname_label_Specified; }

private:
    friend struct WireAccess;
    bool Fos_Specified = false;
    bool Fname_label_Specified = false;
};

using ArrayOfOZPublishFile = QList<OZPublishFile>;
using ArrayOfOZLog = QList<OZLog>;
using ArrayOfOZXenServer = QList<OZXenServer>;
using ArrayOfOZUser = QList<OZUser>;
using ArrayOfOZVM = QList<OZVM>;
using ArrayOfOZApplyVM = QList<OZApplyVM>;
using ArrayOfOZVMDiskSize = QList<OZVMDiskSize>;
using ArrayOfOZSR = QList<OZSR>;
using ArrayOfOZVMTemplate = QList<OZVMTemplate>;
using ArrayOfOZVMDisk = QList<OZVMDisk>;
using ArrayOfOZTask = QList<OZTask>;
using ArrayOfOZOS = QList<OZOS>;

// The first OZOS among the list's objects whose trimmed os equals the trimmed short name gives its
// name_label; otherwise (also for a null list) the short name itself.
QString osDisplayName(const QList<const OZOS*>* list, const QString& shortName);
QStringList toStringList(const ArrayOfString& array);
ArrayOfString toArrayOfString(const QStringList& list);
