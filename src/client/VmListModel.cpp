/*
 * Holds the VM rows for the table view: records in m_vms and marks in the parallel m_marks, both
 * reached through slot(), which skips a gap only while removeRuns is closing it. merge() takes a
 * refresh result and applies the changes worked out off-thread when their base version matches the
 * rows, or works them out here through mergeInFull. apply() then updates, appends and removes rows
 * in that order. Each applied non-empty change, sort or clear gives the rows a new version, so
 * changes worked out against earlier rows are refused.
 */
#include "client/VmListModel.h"

#include "public/Routines.h"
#include "service/VmListRefresher.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <numeric>

using namespace Qt::StringLiterals;

static void initVmListPictures()
{
    // The resource is registered lazily, before the first picture is loaded, and only once even if
    // models or pictures are first used from several threads.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(vmlist); });
}

namespace {

// Versions are unique over every list, so that changes worked out against one list never fit another.
quint64 nextVersion()
{
    // Atomic so that models on any thread draw distinct numbers; the first version handed out is
    // 1.
    static std::atomic<quint64> last{0};
    return ++last;
}

// Text order without regard to the case of ASCII letters; other characters by their code.
int compareText(const QString& a, const QString& b)
{
    // Only A to Z are lowered, so "abc" against "ABD" gives -1 at the third character, while other
    // letters compare by their raw code.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x += 32;
        if (y >= u'A' && y <= u'Z')
            y += 32;
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With an equal common part the shorter text comes first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Columns outside this set make sortBy return without changing the order.
bool hasSortKey(int column)
{
    return column == VmListModel::NameColumn || column == VmListModel::PowerColumn || column == VmListModel::OsColumn ||
           column == VmListModel::IpColumn || column == VmListModel::HostColumn;
}

int compareRows(const OZVM& a, const OZVM& b, int column)
{
    switch (column) {
    case VmListModel::NameColumn:
        return compareText(a.name_(), b.name_());
    case VmListModel::PowerColumn:
        // Compares the raw status numbers, so in ascending order powered-off rows (status 0) come
        // before running ones.
        return a.status < b.status ? -1 : (a.status > b.status ? 1 : 0);
    case VmListModel::OsColumn:
        return compareText(a.os(), b.os());
    case VmListModel::IpColumn:
        return compareText(a.ip(), b.ip());
    case VmListModel::HostColumn:
        return compareText(a.vmsip(), b.vmsip());
    default:
        return 0;
    }
}

} // namespace

// Each model starts with a fresh version, so a snapshot taken from another model never matches
// this one.
VmListModel::VmListModel(QObject* parent) : QAbstractTableModel(parent), m_version(nextVersion())
{
    initVmListPictures();
}

VmListModel::~VmListModel() = default;

int VmListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

VmListModel::Row VmListModel::row(int position) const
{
    // Marks are found through slot(), like the record, so a row reads correctly even while a
    // removal gap is open.
    const Marks& marks = m_marks[size_t(slot(position))];
    return Row{vm(position), marks.isDefault, marks.checked};
}

int VmListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

bool VmListModel::canOpenRemoteDesktop(const OZVM& vm)
{
    // A running VM whose IP is empty once trimmedView has taken it still gets no remote desktop
    // link.
    return isRunning(vm) && !trimmedView(vm.ip()).isEmpty();
}

QPixmap VmListModel::glyph(int index)
{
    // Cached in a function-local array; an index outside 0 to 3 gives a null pixmap.
    static std::array<QPixmap, 4> glyphs;
    if (index < 0 || index >= int(glyphs.size()))
        return {};
    if (glyphs[size_t(index)].isNull()) {
        initVmListPictures();
        // A picture that fails to load stays null and is tried again on the next call.
        glyphs[size_t(index)] = QPixmap(u":/vmlist/glyph-%1.png"_s.arg(index));
    }
    return glyphs[size_t(index)];
}

QPixmap VmListModel::osIcon(int index)
{
    static std::array<QPixmap, 20> icons;
    if (index < 0 || index >= int(icons.size()))
        return {};
    if (icons[size_t(index)].isNull()) {
        initVmListPictures();
        icons[size_t(index)] = QPixmap(u":/vmlist/os-%1.png"_s.arg(index));
    }
    return icons[size_t(index)];
}

QPixmap VmListModel::background()
{
    initVmListPictures();
    // Not cached: each call loads the picture anew.
    return QPixmap(u":/vmlist/background.png"_s);
}

QVariant VmListModel::data(const QModelIndex& index, int role) const
{
    // Compares with count(), which leaves out the slots of an open gap.
    if (!index.isValid() || index.row() >= count())
        return {};
    const OZVM& vm = this->vm(index.row());
    const Marks& marks = m_marks[size_t(slot(index.row()))];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case NameColumn:
            return vm.name_();
        case RemoteDesktopColumn:
            return u"windows虚拟桌面"_s;
        case ConsoleColumn:
            return u"控制台"_s;
        case OsColumn:
            return vm.os();
        case IpColumn:
            return vm.ip();
        case HostColumn:
            return vm.vmsip();
        default:
            return QString();
        }
    case Qt::DecorationRole:
        if (column == NameColumn)
            return osIcon(osImageIndex(vm.os(), vm.status == 0));
        return {};
    case Qt::CheckStateRole:
        if (column == NameColumn)
            return marks.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (column == DefaultColumn || column == PowerColumn || column == RemoteDesktopColumn ||
            column == ConsoleColumn)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case LinkRole:
        if (column == RemoteDesktopColumn)
            return canOpenRemoteDesktop(vm);
        if (column == ConsoleColumn)
            return canOpenConsole(vm);
        return {};
    case Qt::ForegroundRole:
        if (column == RemoteDesktopColumn || column == ConsoleColumn) {
            // The colour follows LinkRole: blue while the link can be followed, otherwise the
            // palette's disabled text colour.
            if (data(index, LinkRole).toBool())
                return QColor(0, 0, 255);
            return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        }
        return {};
    case GlyphRole:
        // Glyph 0 or 1 for the default mark, glyph 3 or 2 for running or powered off.
        if (column == DefaultColumn)
            return glyph(marks.isDefault ? 0 : 1);
        if (column == PowerColumn)
            return glyph(isRunning(vm) ? 3 : 2);
        return {};
    default:
        return {};
    }
}

bool VmListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only the name column's check box is editable; true is returned even when the state was
    // already the same, but dataChanged is emitted only on a real change.
    if (!index.isValid() || index.column() != NameColumn || role != Qt::CheckStateRole)
        return false;
    Marks& marks = m_marks[size_t(slot(index.row()))];
    // A partially checked value counts as unchecked.
    const bool checked = value.value<Qt::CheckState>() == Qt::Checked;
    if (marks.checked != checked) {
        marks.checked = checked;
        emit dataChanged(index, index, {Qt::CheckStateRole});
    }
    return true;
}

Qt::ItemFlags VmListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == NameColumn)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant VmListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Titles in Column order, one per column; out-of-range sections give no title.
    static const QString titles[ColumnCount] = {u"计算机名"_s, u"设为默认"_s, u"电源状态"_s, u"Windows虚拟桌面"_s,
                                                u"控制台"_s,   u"操作系统"_s, u"IP"_s,       u"虚拟服务器"_s};
    return section >= 0 && section < ColumnCount ? titles[section] : QVariant();
}

int VmListModel::rowOfId(const QString& id) const
{
    // A blank id never matches; otherwise the scan returns the first row whose trimmed id is
    // equal.
    const QStringView key = trimmedView(id);
    if (key.isEmpty())
        return -1;
    for (int position = 0; position < count(); ++position) {
        if (trimmedView(vm(position).id()) == key)
            return position;
    }
    return -1;
}

void VmListModel::bumpVersion()
{
    m_version = nextVersion();
}

bool VmListModel::merge(const RefreshResult& result)
{
    if (result.unchanged) {
        // The answer the rows were merged from, once more: merged again it would change nothing. Any other answer
        // has to be read, and the rows are no longer known to be this one's.
        if (result.answer != m_answer)
            m_answer = 0;
        return false;
    }
    // Until the merge is through, the rows are no answer's.
    m_answer = 0;
    // Changes name rows by position, so they are applied only when baseVersion equals m_version; a
    // sort or another merge between the snapshot and this result bumps the version and sends the
    // result through mergeInFull.
    const bool powerStateChanged =
        result.changes && result.changes->baseVersion == m_version ? apply(*result.changes) : mergeInFull(result);
    m_answer = result.answer;
    return powerStateChanged;
}

bool VmListModel::mergeInFull(const RefreshResult& result)
{
    // The snapshot is let go of before the changes are applied, so that the rows are not copied.
    const VmListChanges changes = result.changes
                                      ? VmListChanges::between(snapshot(), result.packed)
                                      : VmListChanges::between(snapshot(), PackedVmList(result.vms), &result.vms);
    // The assertion in apply requires the changes to carry the current version, which the snapshot
    // taken here holds.
    return apply(changes);
}

bool VmListModel::apply(const VmListChanges& changes)
{
    Q_ASSERT(changes.baseVersion == m_version);
    // Empty changes leave the version as it is, but the power state flag is still passed on.
    if (changes.isEmpty())
        return changes.powerStateChanged;
    // Updates name rows by their positions before any removal, so they go first; removal comes
    // last and moves the appended rows down along with the rest.
    applyUpdates(changes.updates);
    if (!changes.appended.isEmpty()) {
        const int first = count();
        // With 5 rows and 3 appended, rows 5 to 7 are announced.
        beginInsertRows({}, first, first + int(changes.appended.size()) - 1);
        // Into an empty list the new rows come without a copy.
        if (m_vms.isEmpty())
            m_vms = changes.appended;
        else
            m_vms.append(changes.appended);
        // The new rows' marks start unset: not default and not checked.
        m_marks.resize(size_t(m_vms.size()));
        endInsertRows();
    }
    removeRuns(changes.removedRuns);
    bumpVersion();
    return changes.powerStateChanged;
}

void VmListModel::applyUpdates(const std::vector<VmListChanges::RowUpdate>& updates)
{
    // Rows next to each other are reported as one range.
    int first = -1;
    int last = -1;
    // Reports every column of the rows from first to last.
    const auto report = [&] {
        if (first >= 0)
            emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
    };
    for (const VmListChanges::RowUpdate& update : updates) {
        OZVM& vm = m_vms[slot(update.row)];
        if (update.fields & VmListChanges::Name)
            vm.Setname_(update.name);
        if (update.fields & VmListChanges::Ip)
            vm.Setip(update.ip);
        if (update.fields & VmListChanges::Os)
            vm.Setos(update.os);
        if (update.fields & VmListChanges::Vmsip)
            vm.Setvmsip(update.vmsip);
        if (update.fields & VmListChanges::Status)
            vm.status = update.status;
        // A row that does not directly follow the previous one closes the range: updates of rows
        // 2, 3, 4 and 7 give one report for 2 to 4 and one for 7.
        if (update.row != last + 1 || first < 0) {
            report();
            first = update.row;
        }
        last = update.row;
    }
    report();
}

void VmListModel::moveSlots(int from, int to, int destination)
{
    OZVM* vms = m_vms.data();
    for (int i = from; i < to; ++i, ++destination) {
        // The destination never lies past the source, so moving front to back never overwrites a
        // slot still to be read; records are moved, marks copied.
        vms[destination] = std::move(vms[i]);
        m_marks[size_t(destination)] = m_marks[size_t(i)];
    }
}

void VmListModel::removeRuns(const std::vector<std::pair<int, int>>& runs)
{
    if (runs.empty())
        return;
    // Each run is reported on its own, so that the view keeps the selection, the current row and every other
    // state of the rows that stay. The rows are moved once: a gap opens at the first run and moves along to
    // the end, and rows behind it are reached across it, so that the list is whole after every report.
    const int end = int(m_vms.size());
    // Runs are inclusive, ascending, disjoint and in positions from before the removal. Example
    // with 10 rows and runs (2,3) and (6,6): rows 2 and 3 are announced, gap 2 at 2; slots 4 and 5
    // move to 2 and 3; position 4 (the old row 6) is announced, gap 3 at 4; slots 7 to 9 move to 4
    // to 6 and 7 rows stay.
    int closed = runs.front().first; // rows before this are in place
    int open = closed;               // rows from here on have not moved yet
    m_gapAt = closed;
    m_gapSize = 0;
    for (const auto& [first, last] : runs) {
        moveSlots(open, first, closed);
        closed += first - open;
        open = first;
        // m_gapAt moves before beginRemoveRows while m_gapSize keeps the old gap, so the view
        // still reads every row, including the ones about to go, at their present positions.
        m_gapAt = closed;
        beginRemoveRows({}, closed, closed + last - first);
        open = last + 1;
        // From here, positions from closed on skip every removed slot so far.
        m_gapSize = open - closed;
        endRemoveRows();
    }
    moveSlots(open, end, closed);
    closed += end - open;
    // The gap is closed before resizing, so slot() maps positions directly again.
    m_gapAt = 0;
    m_gapSize = 0;
    m_vms.resize(closed);
    m_marks.resize(size_t(closed));
}

void VmListModel::clear()
{
    beginResetModel();
    // Let go of the room as well: an emptied list keeps nothing of a large one.
    m_vms = QList<OZVM>();
    m_marks = std::vector<Marks>();
    // The emptied rows come from no answer, so the next refresh cannot be treated as unchanged.
    m_answer = 0;
    bumpVersion();
    endResetModel();
}

void VmListModel::sortBy(int column, Qt::SortOrder order)
{
    if (!hasSortKey(column) || count() < 2)
        return;
    // Sorts row positions rather than records; the stable sort keeps rows with equal keys in their
    // present order, in both directions.
    std::vector<int> sorted(static_cast<size_t>(count()));
    std::iota(sorted.begin(), sorted.end(), 0);
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        const int result = compareRows(m_vms.at(a), m_vms.at(b), column);
        return order == Qt::AscendingOrder ? result < 0 : result > 0;
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newPosition(sorted.size());
    QList<OZVM> vms;
    // The room for rows to come stays.
    vms.reserve(m_vms.capacity());
    std::vector<Marks> marks;
    marks.reserve(m_marks.size());
    // A refresh that still holds the records keeps them: data() gives the list its own copy first.
    OZVM* from = m_vms.data();
    for (int to = 0; to < int(sorted.size()); ++to) {
        const int at = sorted[size_t(to)];
        newPosition[size_t(at)] = to;
        vms.append(std::move(from[at]));
        marks.push_back(m_marks[size_t(at)]);
    }
    m_vms = std::move(vms);
    m_marks = std::move(marks);
    // Persistent indexes still hold old rows; newPosition maps each to its new row: with sorted =
    // [2, 0, 1] an index on old row 0 moves to row 1.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.append(this->index(newPosition[size_t(index.row())], index.column()));
    changePersistentIndexList(before, after);
    // Positions have changed, so changes worked out against the old order must not fit.
    bumpVersion();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void VmListModel::emitMarksChanged(int column, const QList<int>& roles)
{
    // Nothing is emitted for an empty list, where the range would have no valid index.
    if (count() > 0)
        emit dataChanged(index(0, column), index(count() - 1, column), roles);
}

void VmListModel::markDefault(int position)
{
    // Any position outside the rows, -1 included, leaves no row marked; the empty role list
    // reports every role as changed.
    for (int i = 0; i < int(m_marks.size()); ++i)
        m_marks[size_t(i)].isDefault = i == position;
    emitMarksChanged(DefaultColumn, {});
}

void VmListModel::checkAll()
{
    for (Marks& marks : m_marks)
        marks.checked = true;
    emitMarksChanged(NameColumn, {Qt::CheckStateRole});
}

void VmListModel::uncheckAll()
{
    for (Marks& marks : m_marks)
        marks.checked = false;
    emitMarksChanged(NameColumn, {Qt::CheckStateRole});
}

void VmListModel::invertChecks()
{
    for (Marks& marks : m_marks)
        marks.checked = !marks.checked;
    emitMarksChanged(NameColumn, {Qt::CheckStateRole});
}

int VmListModel::checkedCount() const
{
    return int(std::count_if(m_marks.begin(), m_marks.end(), [](const Marks& marks) { return marks.checked; }));
}

VmListModel::CheckedCounts VmListModel::checkedCounts() const
{
    CheckedCounts counts;
    // withId is counted apart from the power state, while each checked row counts as exactly one
    // of running or poweredOff: statuses 0, 1 and 2 with one blank id give 1, 2 and 2.
    for (int i = 0; i < count(); ++i) {
        if (!m_marks[size_t(i)].checked)
            continue;
        const OZVM& vm = m_vms.at(i);
        if (!trimmedView(vm.id()).isEmpty())
            ++counts.withId;
        if (vm.status == 0)
            ++counts.poweredOff;
        else
            ++counts.running;
    }
    return counts;
}

QList<int> VmListModel::checkedRows() const
{
    QList<int> rows;
    for (int i = 0; i < count(); ++i) {
        if (m_marks[size_t(i)].checked)
            rows.append(i);
    }
    return rows;
}
