#pragma once

// The rows of the main window's VM list. Each row keeps its own copy of one VM's record, whether it is the
// default VM and whether its check box is checked. The periodic refresh merges the service's list into the
// rows by VM id; rows are sorted only when asked (after the first refresh and by a header click).
//
// A refresh works out what its list changes against a snapshot of the rows on its own thread (VmListChanges),
// so that the user-interface thread only applies what changed. The records are shared with snapshots, not
// copied; every change of the rows' records or order gives the list a new version, and changes worked out
// against an older version are not applied: the fetched list is then merged in full.

#include "service/OZDesktopTypes.h"
#include "service/VmListChanges.h"

#include <QAbstractTableModel>
#include <QPixmap>

#include <utility>
#include <vector>

struct RefreshResult;

class VmListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The column index stays the same when the user drags a column elsewhere.
    enum Column {
        NameColumn,
        DefaultColumn,
        PowerColumn,
        RemoteDesktopColumn,
        ConsoleColumn,
        OsColumn,
        IpColumn,
        HostColumn,
        ColumnCount
    };
    enum Role {
        LinkRole = Qt::UserRole + 1, // bool, columns 3 and 4: the link can be followed
        GlyphRole,                   // QPixmap, columns 1 and 2: the default mark or the power state
    };

    // One row as a value: a copy of its record and its marks.
    struct Row
    {
        OZVM vm;
        bool isDefault = false;
        bool checked = false;
    };

    // What the checked rows hold, for the power buttons.
    struct CheckedCounts
    {
        int running = 0;
        int poweredOff = 0;
        int withId = 0;
    };

    explicit VmListModel(QObject* parent = nullptr);
    ~VmListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    Row row(int position) const;
    // The row's own record.
    const OZVM& vm(int position) const { return m_vms.at(slot(position)); }

    // The first row whose trimmed id equals the trimmed id (case-sensitive); -1 for none or a blank id.
    int rowOfId(const QString& id) const;

    // What a refresh compares its fetched list with: the rows as they are now, shared, and their version.
    VmListSnapshot snapshot() const { return {m_vms, m_version, m_answer}; }
    quint64 version() const { return m_version; }

    // Merges a refresh's fetched list: rows of known ids take the changed values, unknown ids are appended, and
    // rows whose id the list no longer holds are removed unless the list is empty. Blank ids are skipped; of an
    // id given twice the later values win. The changes that the refresh worked out are applied when they were
    // worked out against this version of the rows; a result without them, or with changes for another version,
    // is merged from its VMs in full; an unchanged answer changes nothing. The rows then are those of the
    // result's kept answer, which the next snapshots name. Returns true when a VM's power state changed.
    bool merge(const RefreshResult& result);

    // Removes every row.
    void clear();

    // Sorts the rows by a column's key; a column without a key keeps the order. Stable.
    void sortBy(int column, Qt::SortOrder order);

    // Marks one row as the default VM and clears the mark of every other; -1 clears every mark.
    void markDefault(int position);

    void checkAll();
    void uncheckAll();
    void invertChecks();
    int checkedCount() const;
    CheckedCounts checkedCounts() const;
    // The checked rows' positions in list order.
    QList<int> checkedRows() const;

    static bool isRunning(const OZVM& vm) { return vm.status != 0; }
    static bool canOpenRemoteDesktop(const OZVM& vm);
    static bool canOpenConsole(const OZVM& vm) { return isRunning(vm); }

    // The glyphs of columns 1 and 2 (24 x 24): 0 default, 1 not default, 2 powered off, 3 running.
    static QPixmap glyph(int index);
    // The 20 OS icons (20 x 20).
    static QPixmap osIcon(int index);
    // The list's background picture.
    static QPixmap background();

private:
    struct Marks
    {
        bool isDefault = false;
        bool checked = false;
    };

    // Where a row's record and marks are; rows past a gap that a merge is closing sit further on.
    int slot(int position) const { return position < m_gapAt ? position : position + m_gapSize; }
    int count() const { return int(m_vms.size()) - m_gapSize; }
    // Works out on this thread what the result's VMs change in the rows, and applies that.
    bool mergeInFull(const RefreshResult& result);
    // Applies changes worked out against the current version. Returns true when a VM's power state changed.
    bool apply(const VmListChanges& changes);
    void applyUpdates(const std::vector<VmListChanges::RowUpdate>& updates);
    void removeRuns(const std::vector<std::pair<int, int>>& runs);
    void moveSlots(int from, int to, int destination);
    void emitMarksChanged(int column, const QList<int>& roles);
    void bumpVersion();

    // The rows' records in list order, shared with the snapshots that refreshes still hold.
    QList<OZVM> m_vms;
    std::vector<Marks> m_marks;
    quint64 m_version = 0;
    // The kept answer that the rows were last merged from (RefreshResult::answer); 0: none or not known.
    quint64 m_answer = 0;
    int m_gapAt = 0;
    int m_gapSize = 0;
};
