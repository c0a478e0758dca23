/*
 * Declares the service's record classes, their list aliases and a few helpers over them. Every
 * record derives from the empty WireRecord, so the base adds no data. Members that are numbers,
 * switches or date-times are public fields with zero, false or empty defaults and no specified
 * flag; text and array members sit privately next to a bool flag that starts false. A
 * default-constructed record therefore has every flag false, and a record can only gain flags
 * through its setters or through the friend WireAccess. The helpers at the end map an OS short
 * name to its label and convert string lists.
 */
#pragma once

// The service's record classes and array types, as they travel on the wire and as the client holds them.
// Records are plain values: received records belong to the caller, arrays hold their records by value.
// An optional member is read through a getter named after it and assigned only through its setter, which
// also marks it specified, so that a value is never set without being sent; only specified optional members
// are sent.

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

// Only declared here; as a friend of each record it may reach the private members and their flags
// directly, the one route besides the setters that the language leaves open.
struct WireAccess;

// Has no text members, so it carries no specified flags; its three switches all start false, which
// is also what a record that never set them holds.
class OZVMDeviceAbility : public WireRecord
{
public:
    bool usb_storage_enable = false;
    bool clipboard_enable = false;
    bool auto_reset = false;
};

// Only id is a plain field; the three texts each pair with a flag of their own, set independently,
// so any mix of given and absent texts can occur.
class OZPublishFile : public WireRecord
{
public:
    int id = 0;

    // The returned reference points at the member itself, so a later Setvmip changes what it
    // shows; copy the text to keep the old value.
    const QString& vmip() const { return m_vmip; }
    // Setting an empty string still marks the member specified: the flag records that the setter
    // ran, not that the text is non-empty.
    void Setvmip(const QString& value)
    {
        m_vmip = value;
        Fvmip_Specified = true;
    }
    bool vmip_Specified() const { return Fvmip_Specified; }
    const QString& filename() const { return m_filename; }
    void Setfilename(const QString& value)
    {
        m_filename = value;
        Ffilename_Specified = true;
    }
    bool filename_Specified() const { return Ffilename_Specified; }
    const QString& run_param() const { return m_run_param; }
    void Setrun_param(const QString& value)
    {
        m_run_param = value;
        Frun_param_Specified = true;
    }
    bool run_param_Specified() const { return Frun_param_Specified; }

private:
    friend struct WireAccess;
    QString m_vmip;
    QString m_filename;
    QString m_run_param;
    // The flags start false and nothing in the class turns one back off, so once set a member
    // stays specified for the record's life.
    bool Fvmip_Specified = false;
    bool Ffilename_Specified = false;
    bool Frun_param_Specified = false;
};

// An id, a time and two texts; only the texts have flags.
class OZLog : public WireRecord
{
public:
    int id = 0;
    // No flag of its own: an empty optional is what marks the time as unset, and assigning
    // std::nullopt makes it unset again.
    XsDateTime log_time;

    const QString& user() const { return m_user; }
    void Setuser(const QString& value)
    {
        m_user = value;
        Fuser_Specified = true;
    }
    bool user_Specified() const { return Fuser_Specified; }
    const QString& log() const { return m_log; }
    void Setlog(const QString& value)
    {
        m_log = value;
        Flog_Specified = true;
    }
    bool log_Specified() const { return Flog_Specified; }

private:
    friend struct WireAccess;
    QString m_user;
    QString m_log;
    bool Fuser_Specified = false;
    bool Flog_Specified = false;
};

class OZXenServer : public WireRecord
{
public:
    // These three default to 0 and have no flag, so a zero cannot be told apart from a value that
    // was never filled.
    int id = 0;
    int port = 0;
    int vm_count = 0;

    const QString& vmsip() const { return m_vmsip; }
    void Setvmsip(const QString& value)
    {
        m_vmsip = value;
        Fvmsip_Specified = true;
    }
    bool vmsip_Specified() const { return Fvmsip_Specified; }
    const QString& user() const { return m_user; }
    void Setuser(const QString& value)
    {
        m_user = value;
        Fuser_Specified = true;
    }
    bool user_Specified() const { return Fuser_Specified; }
    // Each of the three texts keeps its own flag, so specifying one leaves the others unspecified.
    const QString& name_label() const { return m_name_label; }
    void Setname_label(const QString& value)
    {
        m_name_label = value;
        Fname_label_Specified = true;
    }
    bool name_label_Specified() const { return Fname_label_Specified; }

private:
    friend struct WireAccess;
    QString m_vmsip;
    QString m_user;
    QString m_name_label;
    bool Fvmsip_Specified = false;
    bool Fuser_Specified = false;
    bool Fname_label_Specified = false;
};

// vpn_enable is a plain field; user and passwd are optional texts with their own flags.
class OZUser : public WireRecord
{
public:
    bool vpn_enable = false;

    const QString& user() const { return m_user; }
    void Setuser(const QString& value)
    {
        m_user = value;
        Fuser_Specified = true;
    }
    bool user_Specified() const { return Fuser_Specified; }
    // Like every getter here it returns a reference to the stored text, with no copy made on read.
    const QString& passwd() const { return m_passwd; }
    void Setpasswd(const QString& value)
    {
        m_passwd = value;
        Fpasswd_Specified = true;
    }
    bool passwd_Specified() const { return Fpasswd_Specified; }

private:
    friend struct WireAccess;
    QString m_user;
    QString m_passwd;
    bool Fuser_Specified = false;
    bool Fpasswd_Specified = false;
};

// isAnonymousLogin defaults to false and has no flag, so a record in which it was never assigned
// reads as false.
class OZLogin2Response : public WireRecord
{
public:
    bool isAnonymousLogin = false;

    const QString& sid() const { return m_sid; }
    void Setsid(const QString& value)
    {
        m_sid = value;
        Fsid_Specified = true;
    }
    bool sid_Specified() const { return Fsid_Specified; }
    const QString& user() const { return m_user; }
    void Setuser(const QString& value)
    {
        m_user = value;
        Fuser_Specified = true;
    }
    bool user_Specified() const { return Fuser_Specified; }

private:
    friend struct WireAccess;
    QString m_sid;
    QString m_user;
    bool Fsid_Specified = false;
    bool Fuser_Specified = false;
};

// The widest record here: four plain fields and six optional texts, each text with its own flag.
class OZVM : public WireRecord
{
public:
    // status defaults to 0 with no flag, so 0 and a status never assigned look the same.
    int status = 0;
    bool usb_storage_enable = false;
    bool clipboard_enable = false;
    bool auto_reset = false;

    const QString& name_() const { return m_name_; }
    void Setname_(const QString& value)
    {
        m_name_ = value;
        Fname__Specified = true;
    }
    bool name__Specified() const { return Fname__Specified; }
    const QString& ip() const { return m_ip; }
    void Setip(const QString& value)
    {
        m_ip = value;
        Fip_Specified = true;
    }
    bool ip_Specified() const { return Fip_Specified; }
    // Unlike the int id of the other records, this id is optional text, so an empty id and an
    // unspecified one are told apart only by id_Specified().
    const QString& id() const { return m_id; }
    void Setid(const QString& value)
    {
        m_id = value;
        Fid_Specified = true;
    }
    bool id_Specified() const { return Fid_Specified; }
    const QString& os() const { return m_os; }
    void Setos(const QString& value)
    {
        m_os = value;
        Fos_Specified = true;
    }
    bool os_Specified() const { return Fos_Specified; }
    const QString& vmsip() const { return m_vmsip; }
    void Setvmsip(const QString& value)
    {
        m_vmsip = value;
        Fvmsip_Specified = true;
    }
    bool vmsip_Specified() const { return Fvmsip_Specified; }
    const QString& resident_on_ip() const { return m_resident_on_ip; }
    void Setresident_on_ip(const QString& value)
    {
        m_resident_on_ip = value;
        Fresident_on_ip_Specified = true;
    }
    bool resident_on_ip_Specified() const { return Fresident_on_ip_Specified; }

private:
    friend struct WireAccess;
    QString m_name_;
    QString m_ip;
    QString m_id;
    QString m_os;
    QString m_vmsip;
    QString m_resident_on_ip;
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
    // An 8-bit unsigned field, so only 0 to 255 fit; like the other plain fields it has no flag.
    quint8 approved = 0;
    int cpu = 0;
    int mem = 0;
    // Unset until assigned; an empty optional is its only sign of absence.
    XsDateTime update_time;

    const QString& user() const { return m_user; }
    void Setuser(const QString& value)
    {
        m_user = value;
        Fuser_Specified = true;
    }
    bool user_Specified() const { return Fuser_Specified; }
    const QString& os() const { return m_os; }
    void Setos(const QString& value)
    {
        m_os = value;
        Fos_Specified = true;
    }
    bool os_Specified() const { return Fos_Specified; }
    const ArrayOfInt& disk_size() const { return m_disk_size; }
    // Taking the list whole, this is the only way to change it, since the getter gives a const
    // reference; an empty list still sets the flag, so an empty array and an absent one differ.
    void Setdisk_size(const ArrayOfInt& value)
    {
        m_disk_size = value;
        Fdisk_size_Specified = true;
    }
    bool disk_size_Specified() const { return Fdisk_size_Specified; }

private:
    friend struct WireAccess;
    QString m_user;
    QString m_os;
    ArrayOfInt m_disk_size;
    bool Fuser_Specified = false;
    bool Fos_Specified = false;
    bool Fdisk_size_Specified = false;
};

// One plain size and one optional reference text.
class OZVMDiskSize : public WireRecord
{
public:
    int size = 0;

    const QString& sr_opaque_ref() const { return m_sr_opaque_ref; }
    void Setsr_opaque_ref(const QString& value)
    {
        m_sr_opaque_ref = value;
        Fsr_opaque_ref_Specified = true;
    }
    bool sr_opaque_ref_Specified() const { return Fsr_opaque_ref_Specified; }

private:
    friend struct WireAccess;
    QString m_sr_opaque_ref;
    bool Fsr_opaque_ref_Specified = false;
};

// Only optional texts, so a default-constructed one has no member specified at all.
class OZSR : public WireRecord
{
public:
    const QString& name_label() const { return m_name_label; }
    void Setname_label(const QString& value)
    {
        m_name_label = value;
        Fname_label_Specified = true;
    }
    bool name_label_Specified() const { return Fname_label_Specified; }
    const QString& opaque_ref() const { return m_opaque_ref; }
    void Setopaque_ref(const QString& value)
    {
        m_opaque_ref = value;
        Fopaque_ref_Specified = true;
    }
    bool opaque_ref_Specified() const { return Fopaque_ref_Specified; }

private:
    friend struct WireAccess;
    QString m_name_label;
    QString m_opaque_ref;
    bool Fname_label_Specified = false;
    bool Fopaque_ref_Specified = false;
};

// As with OZSR, both members are optional texts; a fresh record specifies neither.
class OZVMTemplate : public WireRecord
{
public:
    const QString& name_() const { return m_name_; }
    void Setname_(const QString& value)
    {
        m_name_ = value;
        Fname__Specified = true;
    }
    bool name__Specified() const { return Fname__Specified; }
    const QString& uuid() const { return m_uuid; }
    void Setuuid(const QString& value)
    {
        m_uuid = value;
        Fuuid_Specified = true;
    }
    bool uuid_Specified() const { return Fuuid_Specified; }

private:
    friend struct WireAccess;
    QString m_name_;
    QString m_uuid;
    bool Fname__Specified = false;
    bool Fuuid_Specified = false;
};

class OZVMDisk : public WireRecord
{
public:
    // 64-bit, unlike the int sizes of the other records, so values above 2147483647 fit.
    qint64 virtual_soze = 0;
    bool isReset = false;

    const QString& name_label() const { return m_name_label; }
    void Setname_label(const QString& value)
    {
        m_name_label = value;
        Fname_label_Specified = true;
    }
    bool name_label_Specified() const { return Fname_label_Specified; }
    const QString& name_desc() const { return m_name_desc; }
    void Setname_desc(const QString& value)
    {
        m_name_desc = value;
        Fname_desc_Specified = true;
    }
    bool name_desc_Specified() const { return Fname_desc_Specified; }
    const QString& vbdRef() const { return m_vbdRef; }
    void SetvbdRef(const QString& value)
    {
        m_vbdRef = value;
        FvbdRef_Specified = true;
    }
    bool vbdRef_Specified() const { return FvbdRef_Specified; }

private:
    friend struct WireAccess;
    QString m_name_label;
    QString m_name_desc;
    QString m_vbdRef;
    bool Fname_label_Specified = false;
    bool Fname_desc_Specified = false;
    bool FvbdRef_Specified = false;
};

// Three ints and a time as plain fields, one optional text and two optional arrays.
class OZTask : public WireRecord
{
public:
    int id = 0;
    int type_ = 0;
    int task = 0;
    XsDateTime time;

    const QString& name_() const { return m_name_; }
    void Setname_(const QString& value)
    {
        m_name_ = value;
        Fname__Specified = true;
    }
    bool name__Specified() const { return Fname__Specified; }
    // The list is held by value; to add one uuid, copy the list, append, and pass it back to
    // Setuuids, which also sets the flag.
    const ArrayOfString& uuids() const { return m_uuids; }
    void Setuuids(const ArrayOfString& value)
    {
        m_uuids = value;
        Fuuids_Specified = true;
    }
    bool uuids_Specified() const { return Fuuids_Specified; }
    // Holds ints with no range check here; any values the setter gets are kept as given.
    const ArrayOfInt& week_days() const { return m_week_days; }
    void Setweek_days(const ArrayOfInt& value)
    {
        m_week_days = value;
        Fweek_days_Specified = true;
    }
    bool week_days_Specified() const { return Fweek_days_Specified; }

private:
    friend struct WireAccess;
    QString m_name_;
    ArrayOfString m_uuids;
    ArrayOfInt m_week_days;
    bool Fname__Specified = false;
    bool Fuuids_Specified = false;
    bool Fweek_days_Specified = false;
};

// osDisplayName reads these two: os is compared, after trimming both sides, to the short name, and
// name_label is what it returns on a match.
class OZOS : public WireRecord
{
public:
    const QString& os() const { return m_os; }
    void Setos(const QString& value)
    {
        m_os = value;
        Fos_Specified = true;
    }
    bool os_Specified() const { return Fos_Specified; }
    const QString& name_label() const { return m_name_label; }
    void Setname_label(const QString& value)
    {
        m_name_label = value;
        Fname_label_Specified = true;
    }
    bool name_label_Specified() const { return Fname_label_Specified; }

private:
    friend struct WireAccess;
    QString m_os;
    QString m_name_label;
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
// The same over a list of records.
QString osDisplayName(const QList<OZOS>& list, const QString& shortName);
// ArrayOfString is QStringList itself, so both functions only return a copy of their argument.
QStringList toStringList(const ArrayOfString& array);
ArrayOfString toArrayOfString(const QStringList& list);
