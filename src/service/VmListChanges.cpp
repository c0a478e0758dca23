#include "service/VmListChanges.h"

#include <QHash>

#include <algorithm>

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

// ---- PackedVmList ----

namespace {

const QString& textOf(const OZVM& vm, PackedVmList::Text which)
{
    switch (which) {
    case PackedVmList::Name:
        return vm.name_();
    case PackedVmList::Ip:
        return vm.ip();
    case PackedVmList::Id:
        return vm.id();
    case PackedVmList::Os:
        return vm.os();
    case PackedVmList::Vmsip:
    case PackedVmList::TextCount:
        break;
    }
    return vm.vmsip();
}

} // namespace

PackedVmList::PackedVmList(const ArrayOfOZVM& vms)
{
    // Both blocks are sized once, so that packing a large list never copies what it has packed so far.
    qsizetype length = 0;
    for (const OZVM& vm : vms) {
        for (int t = 0; t < TextCount; ++t)
            length += textOf(vm, Text(t)).size();
    }
    m_texts.reserve(length);
    m_records.reserve(size_t(vms.size()));
    for (const OZVM& vm : vms) {
        Record record;
        for (int t = 0; t < TextCount; ++t) {
            record.bounds[size_t(t)] = m_texts.size();
            m_texts.append(textOf(vm, Text(t)));
        }
        record.bounds[TextCount] = m_texts.size();
        record.status = vm.status;
        record.usbStorageEnabled = vm.usb_storage_enable;
        record.clipboardEnabled = vm.clipboard_enable;
        m_records.push_back(record);
    }
}

QStringView PackedVmList::text(qsizetype index, Text which) const
{
    const Record& record = m_records[size_t(index)];
    const qsizetype begin = record.bounds[size_t(which)];
    return QStringView(m_texts).sliced(begin, record.bounds[size_t(which) + 1] - begin);
}

// A row's own copy of a VM, given its values in the order the service's record lists them.
static OZVM rowCopyOf(const OZVM& from)
{
    OZVM vm;
    vm.Setname_(from.name_());
    vm.Setip(from.ip());
    vm.status = from.status;
    vm.Setos(from.os());
    vm.Setvmsip(from.vmsip());
    vm.Setid(from.id());
    vm.usb_storage_enable = from.usb_storage_enable;
    vm.clipboard_enable = from.clipboard_enable;
    return vm;
}

OZVM PackedVmList::rowCopy(qsizetype index) const
{
    const Record& record = m_records[size_t(index)];
    OZVM vm;
    vm.Setname_(text(index, Name).toString());
    vm.Setip(text(index, Ip).toString());
    vm.status = record.status;
    vm.Setos(text(index, Os).toString());
    vm.Setvmsip(text(index, Vmsip).toString());
    vm.Setid(text(index, Id).toString());
    vm.usb_storage_enable = record.usbStorageEnabled;
    vm.clipboard_enable = record.clipboardEnabled;
    return vm;
}

// ---- VmListChanges ----

namespace {

struct TextField
{
    VmListChanges::Field field;
    PackedVmList::Text text;
    const QString& (OZVM::*get)() const;
    void (OZVM::*set)(const QString&);
    QString VmListChanges::RowUpdate::*stored;
};

constexpr std::array<TextField, 4> textFields{{
    {VmListChanges::Name, PackedVmList::Name, &OZVM::name_, &OZVM::Setname_, &VmListChanges::RowUpdate::name},
    {VmListChanges::Ip, PackedVmList::Ip, &OZVM::ip, &OZVM::Setip, &VmListChanges::RowUpdate::ip},
    {VmListChanges::Os, PackedVmList::Os, &OZVM::os, &OZVM::Setos, &VmListChanges::RowUpdate::os},
    {VmListChanges::Vmsip, PackedVmList::Vmsip, &OZVM::vmsip, &OZVM::Setvmsip, &VmListChanges::RowUpdate::vmsip},
}};

bool differsTrimmed(QStringView a, QStringView b)
{
    return trimmedView(a) != trimmedView(b);
}

// The fetched VMs as the comparison reads them: packed, and unpacked too when at hand, so that what the changes
// keep shares its texts with the records.
struct Fetched
{
    const PackedVmList& packed;
    const ArrayOfOZVM* records;

    qsizetype size() const { return packed.size(); }
    QStringView view(qsizetype element, const TextField& f) const { return packed.text(element, f.text); }
    QString value(qsizetype element, const TextField& f) const
    {
        return records ? (records->at(element).*f.get)() : packed.text(element, f.text).toString();
    }
    int status(qsizetype element) const { return packed.status(element); }
    OZVM rowCopy(qsizetype element) const
    {
        return records ? rowCopyOf(records->at(element)) : packed.rowCopy(element);
    }
};

// What an element does to a row of the snapshot: each value that differs from the row's current one (its own, or
// what an earlier element of the same id gave it) is stored.
void compareWithRow(VmListChanges& changes, std::vector<int>& updateOfRow, const OZVM& row, int position,
                    const Fetched& fetched, qsizetype element)
{
    const auto update = [&]() -> VmListChanges::RowUpdate& {
        int& at = updateOfRow[size_t(position)];
        if (at < 0) {
            at = int(changes.updates.size());
            changes.updates.push_back({});
            changes.updates.back().row = position;
        }
        return changes.updates[size_t(at)];
    };
    const auto stored = [&](quint8 field) {
        const int at = updateOfRow[size_t(position)];
        return at >= 0 && (changes.updates[size_t(at)].fields & field) ? &changes.updates[size_t(at)] : nullptr;
    };
    for (const TextField& f : textFields) {
        const VmListChanges::RowUpdate* earlier = stored(f.field);
        const QStringView current = earlier ? QStringView(earlier->*f.stored) : QStringView((row.*f.get)());
        if (differsTrimmed(fetched.view(element, f), current)) {
            VmListChanges::RowUpdate& u = update();
            u.*f.stored = fetched.value(element, f);
            u.fields |= f.field;
        }
    }
    const VmListChanges::RowUpdate* earlier = stored(VmListChanges::Status);
    const int current = earlier ? earlier->status : row.status;
    if (fetched.status(element) != current) {
        VmListChanges::RowUpdate& u = update();
        u.status = fetched.status(element);
        u.fields |= VmListChanges::Status;
        changes.powerStateChanged = true;
    }
}

// What a later element of the same id does to a row that the changes add.
void compareWithNewRow(VmListChanges& changes, OZVM& row, const Fetched& fetched, qsizetype element)
{
    for (const TextField& f : textFields) {
        if (differsTrimmed(fetched.view(element, f), (row.*f.get)()))
            (row.*f.set)(fetched.value(element, f));
    }
    if (fetched.status(element) != row.status) {
        row.status = fetched.status(element);
        changes.powerStateChanged = true;
    }
}

} // namespace

VmListChanges VmListChanges::between(const VmListSnapshot& base, const PackedVmList& packed, const ArrayOfOZVM* records)
{
    VmListChanges changes;
    changes.baseVersion = base.version;
    // An empty answer changes nothing: no VM is removed.
    if (packed.isEmpty())
        return changes;
    Q_ASSERT(!records || records->size() == packed.size());
    const Fetched fetched{packed, records};

    const QList<OZVM>& rows = base.rows;
    const int rowCount = int(rows.size());
    // Trimmed id -> the first row that has it, as a lookup by id from the top finds it.
    QHash<QStringView, int> rowOfId;
    rowOfId.reserve(rowCount);
    for (int position = 0; position < rowCount; ++position) {
        const QStringView id = trimmedView(rows.at(position).id());
        if (!id.isEmpty() && !rowOfId.contains(id))
            rowOfId.insert(id, position);
    }

    // Where each element goes: a row of the snapshot, a new row, or nowhere (blank id).
    constexpr int newRow = -1;
    constexpr int skipped = -2;
    std::vector<int> target(size_t(fetched.size()));
    qsizetype newElements = 0;
    for (qsizetype e = 0; e < fetched.size(); ++e) {
        const QStringView id = trimmedView(packed.text(e, PackedVmList::Id));
        int& t = target[size_t(e)];
        t = id.isEmpty() ? skipped : rowOfId.value(id, newRow);
        newElements += t == newRow;
    }
    // With room for an eighth more: into an empty list the new rows come as they are, and the rows that later
    // refreshes add then fit without moving every row.
    changes.appended.reserve(newElements + newElements / 8);

    std::vector<char> seen(size_t(rowCount), 0);
    std::vector<int> updateOfRow(size_t(rowCount), -1);
    QHash<QStringView, int> appendedOfId;
    for (qsizetype e = 0; e < fetched.size(); ++e) {
        const int t = target[size_t(e)];
        if (t == skipped)
            continue;
        if (t >= 0) {
            changes.repeatsAnId |= seen[size_t(t)] != 0;
            seen[size_t(t)] = 1;
            compareWithRow(changes, updateOfRow, rows.at(t), t, fetched, e);
            continue;
        }
        const QStringView id = trimmedView(packed.text(e, PackedVmList::Id));
        const auto found = appendedOfId.constFind(id);
        if (found == appendedOfId.constEnd()) {
            appendedOfId.insert(id, int(changes.appended.size()));
            changes.appended.append(fetched.rowCopy(e));
        } else {
            changes.repeatsAnId = true;
            compareWithNewRow(changes, changes.appended[found.value()], fetched, e);
        }
    }
    std::sort(changes.updates.begin(), changes.updates.end(),
              [](const RowUpdate& a, const RowUpdate& b) { return a.row < b.row; });

    for (int position = 0; position < rowCount; ++position) {
        if (seen[size_t(position)])
            continue;
        if (!changes.removedRuns.empty() && changes.removedRuns.back().second == position - 1)
            changes.removedRuns.back().second = position;
        else
            changes.removedRuns.emplace_back(position, position);
    }
    return changes;
}
