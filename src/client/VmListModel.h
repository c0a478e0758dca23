#pragma once

// The rows of the main window's VM list. Each row keeps its own copy of one VM's record, whether it is the
// default VM and whether its check box is checked. The periodic refresh merges the service's list into the
// rows by VM id; rows are sorted only when asked (after the first refresh and by a header click).

#include "service/OZDesktopTypes.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPixmap>

#include <vector>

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

    const Row& row(int position) const { return m_rows.at(size_t(position)); }

    // The first row whose trimmed id equals the trimmed id (case-sensitive); -1 for none or a blank id.
    int rowOfId(const QString& id) const;

    // Merges one fetched list: rows of known ids take the changed values, unknown ids are appended, and rows
    // whose id the list no longer holds are removed unless the list is empty. Blank ids are skipped; of an
    // id given twice the later values win. Returns true when a VM's power state changed.
    bool merge(const ArrayOfOZVM& vms);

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
    void rebuildIndex();
    void emitRowChanged(int position);
    void removeRowsNotSeen(const std::vector<char>& seen);

    std::vector<Row> m_rows;
    // Trimmed id -> the first row in order with that id.
    QHash<QString, int> m_rowById;
};
