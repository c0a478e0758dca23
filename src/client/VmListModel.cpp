#include "client/VmListModel.h"

#include "public/Routines.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <array>
#include <mutex>
#include <numeric>

using namespace Qt::StringLiterals;

static void initVmListPictures()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(vmlist); });
}

namespace {

// Removals in more separate runs than this reset the model instead, so that a merge stays linear.
constexpr int maxRemovalRuns = 32;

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

// The trimmed text without a copy when nothing is trimmed away.
QString trimmedKey(const QString& text)
{
    const QStringView view = trimmedView(text);
    return view.size() == text.size() ? text : view.toString();
}

bool sameTrimmed(const QString& a, const QString& b)
{
    return trimmedView(a) == trimmedView(b);
}

// Text order without regard to the case of ASCII letters; other characters by their code.
int compareText(const QString& a, const QString& b)
{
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
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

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

// A row's own copy of a fetched VM, given its values in the order the service's record lists them.
OZVM copyOfVm(const OZVM& from)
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

} // namespace

VmListModel::VmListModel(QObject* parent) : QAbstractTableModel(parent)
{
    initVmListPictures();
}

VmListModel::~VmListModel() = default;

int VmListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int VmListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

bool VmListModel::canOpenRemoteDesktop(const OZVM& vm)
{
    return isRunning(vm) && !trimmedView(vm.ip()).isEmpty();
}

QPixmap VmListModel::glyph(int index)
{
    static std::array<QPixmap, 4> glyphs;
    if (index < 0 || index >= int(glyphs.size()))
        return {};
    if (glyphs[size_t(index)].isNull()) {
        initVmListPictures();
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
    return QPixmap(u":/vmlist/background.png"_s);
}

QVariant VmListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& r = m_rows[size_t(index.row())];
    const OZVM& vm = r.vm;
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
            return r.checked ? Qt::Checked : Qt::Unchecked;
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
            if (data(index, LinkRole).toBool())
                return QColor(0, 0, 255);
            return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        }
        return {};
    case GlyphRole:
        if (column == DefaultColumn)
            return glyph(r.isDefault ? 0 : 1);
        if (column == PowerColumn)
            return glyph(isRunning(vm) ? 3 : 2);
        return {};
    default:
        return {};
    }
}

bool VmListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != NameColumn || role != Qt::CheckStateRole)
        return false;
    Row& r = m_rows[size_t(index.row())];
    const bool checked = value.value<Qt::CheckState>() == Qt::Checked;
    if (r.checked != checked) {
        r.checked = checked;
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
    static const QString titles[ColumnCount] = {u"计算机名"_s, u"设为默认"_s, u"电源状态"_s, u"Windows虚拟桌面"_s,
                                                u"控制台"_s,   u"操作系统"_s, u"IP"_s,       u"虚拟服务器"_s};
    return section >= 0 && section < ColumnCount ? titles[section] : QVariant();
}

int VmListModel::rowOfId(const QString& id) const
{
    const QString key = trimmedKey(id);
    if (key.isEmpty())
        return -1;
    return m_rowById.value(key, -1);
}

void VmListModel::rebuildIndex()
{
    m_rowById.clear();
    m_rowById.reserve(qsizetype(m_rows.size()));
    for (int i = 0; i < int(m_rows.size()); ++i)
        m_rowById.insert(trimmedKey(m_rows[size_t(i)].vm.id()), i); // never overwritten: ids are unique
}

void VmListModel::emitRowChanged(int position)
{
    emit dataChanged(index(position, 0), index(position, ColumnCount - 1));
}

bool VmListModel::merge(const ArrayOfOZVM& vms)
{
    // An empty answer changes nothing: no VM is removed.
    if (vms.isEmpty())
        return false;
    bool powerStateChanged = false;
    const int existing = int(m_rows.size());
    std::vector<Row> appended;
    std::vector<char> seen(size_t(existing), 0);
    for (const OZVM& vm : vms) {
        const QString key = trimmedKey(vm.id());
        if (key.isEmpty())
            continue;
        const auto found = m_rowById.constFind(key);
        if (found == m_rowById.constEnd()) {
            m_rowById.insert(key, existing + int(appended.size()));
            appended.push_back(Row{copyOfVm(vm), false, false});
            continue;
        }
        const int position = found.value();
        const bool isNew = position >= existing;
        Row& r = isNew ? appended[size_t(position - existing)] : m_rows[size_t(position)];
        if (!isNew)
            seen[size_t(position)] = 1;
        bool changed = false;
        // Values are compared trimmed and stored as received.
        if (!sameTrimmed(vm.name_(), r.vm.name_())) {
            r.vm.Setname_(vm.name_());
            changed = true;
        }
        if (!sameTrimmed(vm.ip(), r.vm.ip())) {
            r.vm.Setip(vm.ip());
            changed = true;
        }
        if (!sameTrimmed(vm.os(), r.vm.os())) {
            r.vm.Setos(vm.os());
            changed = true;
        }
        if (!sameTrimmed(vm.vmsip(), r.vm.vmsip())) {
            r.vm.Setvmsip(vm.vmsip());
            changed = true;
        }
        if (vm.status != r.vm.status) {
            r.vm.status = vm.status;
            changed = true;
            powerStateChanged = true;
        }
        if (changed && !isNew)
            emitRowChanged(position);
    }
    if (!appended.empty()) {
        beginInsertRows({}, existing, existing + int(appended.size()) - 1);
        m_rows.insert(m_rows.end(), std::make_move_iterator(appended.begin()), std::make_move_iterator(appended.end()));
        endInsertRows();
    }
    removeRowsNotSeen(seen);
    return powerStateChanged;
}

void VmListModel::removeRowsNotSeen(const std::vector<char>& seen)
{
    // Runs of rows to remove, as [first, last].
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < int(seen.size()); ++i) {
        if (seen[size_t(i)])
            continue;
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
    }
    if (runs.empty())
        return;
    if (int(runs.size()) <= maxRemovalRuns) {
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            beginRemoveRows({}, run->first, run->second);
            m_rows.erase(m_rows.begin() + run->first, m_rows.begin() + run->second + 1);
            endRemoveRows();
        }
    } else {
        beginResetModel();
        size_t kept = 0;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (i >= seen.size() || seen[i]) {
                if (kept != i)
                    m_rows[kept] = std::move(m_rows[i]);
                ++kept;
            }
        }
        m_rows.resize(kept);
        endResetModel();
    }
    rebuildIndex();
}

void VmListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_rowById.clear();
    endResetModel();
}

void VmListModel::sortBy(int column, Qt::SortOrder order)
{
    if (!hasSortKey(column) || m_rows.size() < 2)
        return;
    std::vector<int> sorted(m_rows.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        const int result = compareRows(m_rows[size_t(a)].vm, m_rows[size_t(b)].vm, column);
        return order == Qt::AscendingOrder ? result < 0 : result > 0;
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newPosition(m_rows.size());
    std::vector<Row> rows;
    rows.reserve(m_rows.size());
    for (int to = 0; to < int(sorted.size()); ++to) {
        newPosition[size_t(sorted[size_t(to)])] = to;
        rows.push_back(std::move(m_rows[size_t(sorted[size_t(to)])]));
    }
    m_rows = std::move(rows);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to.append(this->index(newPosition[size_t(index.row())], index.column()));
    changePersistentIndexList(from, to);
    rebuildIndex();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void VmListModel::markDefault(int position)
{
    for (int i = 0; i < int(m_rows.size()); ++i)
        m_rows[size_t(i)].isDefault = i == position;
    if (!m_rows.empty())
        emit dataChanged(index(0, DefaultColumn), index(int(m_rows.size()) - 1, DefaultColumn));
}

void VmListModel::checkAll()
{
    for (Row& r : m_rows)
        r.checked = true;
    if (!m_rows.empty())
        emit dataChanged(index(0, NameColumn), index(int(m_rows.size()) - 1, NameColumn), {Qt::CheckStateRole});
}

void VmListModel::uncheckAll()
{
    for (Row& r : m_rows)
        r.checked = false;
    if (!m_rows.empty())
        emit dataChanged(index(0, NameColumn), index(int(m_rows.size()) - 1, NameColumn), {Qt::CheckStateRole});
}

void VmListModel::invertChecks()
{
    for (Row& r : m_rows)
        r.checked = !r.checked;
    if (!m_rows.empty())
        emit dataChanged(index(0, NameColumn), index(int(m_rows.size()) - 1, NameColumn), {Qt::CheckStateRole});
}

int VmListModel::checkedCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.checked; }));
}

VmListModel::CheckedCounts VmListModel::checkedCounts() const
{
    CheckedCounts counts;
    for (const Row& r : m_rows) {
        if (!r.checked)
            continue;
        if (!trimmedView(r.vm.id()).isEmpty())
            ++counts.withId;
        if (r.vm.status == 0)
            ++counts.poweredOff;
        else
            ++counts.running;
    }
    return counts;
}

QList<int> VmListModel::checkedRows() const
{
    QList<int> rows;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (m_rows[size_t(i)].checked)
            rows.append(i);
    }
    return rows;
}
