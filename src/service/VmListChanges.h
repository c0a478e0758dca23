#pragma once

// What a fetched VM list changes in the main window's VM list, worked out without touching the list: a refresh
// compares the fetched VMs with a snapshot of the list's rows on its own thread, and the list applies the
// changes on the user-interface thread if it is still the one they were worked out against. The rules, by VM
// id (trimmed, case-sensitive):
// - an element with a blank id is skipped;
// - a row whose id is fetched takes the name, IP, OS and server that differ from its own once both are trimmed
//   (stored as received), and the power state when it differs; of an id fetched twice the later element wins,
//   one element after the other;
// - ids the list does not hold become new rows at its end, in the order they first come;
// - rows whose id is not fetched are removed, unless nothing at all was fetched.

#include "service/OZDesktopTypes.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <utility>
#include <vector>

// The text without the characters of code 32 or lower at either end, without a copy.
QStringView trimmedView(QStringView text);

// The list's rows at one moment. The records are the list's own, shared and never copied: the list detaches
// from them before it changes a row that a snapshot still holds.
struct VmListSnapshot
{
    QList<OZVM> rows;    // in the list's order
    quint64 version = 0; // the list's version when the snapshot was taken; no other list has it
    // The kept answer (see RefreshResult::answer) whose merge made the rows what they are; 0 when they are not
    // known to be a kept answer's.
    quint64 answer = 0;
};

// Fetched VMs with their texts in one block: a handful of allocations whatever the count, cheap to hand from
// thread to thread and to let go of. Holds what a row of the list keeps of a VM.
class PackedVmList
{
public:
    enum Text { Name, Ip, Id, Os, Vmsip, TextCount };

    PackedVmList() = default;
    explicit PackedVmList(const ArrayOfOZVM& vms);

    qsizetype size() const { return qsizetype(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }
    QStringView text(qsizetype index, Text which) const;
    int status(qsizetype index) const { return m_records[size_t(index)].status; }
    // A row's own copy of the VM: name, IP, power state, OS, server, id and the two device flags, in that order.
    OZVM rowCopy(qsizetype index) const;

private:
    struct Record
    {
        // Where each text begins in m_texts; the last entry is where the record's texts end.
        std::array<qsizetype, TextCount + 1> bounds{};
        int status = 0;
        bool usbStorageEnabled = false;
        bool clipboardEnabled = false;
    };
    QString m_texts;
    std::vector<Record> m_records;
};

// The changes that fetched VMs make to a snapshot of the list.
struct VmListChanges
{
    enum Field : quint8 { Name = 1, Ip = 2, Os = 4, Vmsip = 8, Status = 16 };

    // The values one row takes; only the fields named are stored.
    struct RowUpdate
    {
        int row = -1;
        quint8 fields = 0;
        QString name;
        QString ip;
        QString os;
        QString vmsip;
        int status = 0;
    };

    // The version of the snapshot the changes were worked out against.
    quint64 baseVersion = 0;
    // By row in the snapshot, ascending.
    std::vector<RowUpdate> updates;
    // The new rows, in order.
    QList<OZVM> appended;
    // The rows to remove, as runs [first, last] of rows in the snapshot, ascending.
    std::vector<std::pair<int, int>> removedRuns;
    // A row's power state changed on the way, also when a later element of the same id changed it back.
    bool powerStateChanged = false;
    // An id came more than once: the same VMs merged again would change its row again, element by element.
    bool repeatsAnId = false;

    bool isEmpty() const { return updates.empty() && appended.isEmpty() && removedRuns.empty(); }

    // The changes that the fetched VMs, packed, make to the snapshot's rows. records, when given, are the same
    // VMs unpacked: the values that the changes take then share their texts instead of copying them.
    static VmListChanges between(const VmListSnapshot& base, const PackedVmList& packed,
                                 const ArrayOfOZVM* records = nullptr);
};
