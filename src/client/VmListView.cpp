/*
 * Shows a VmListModel as a flat, single-selection table painted by VmListDelegate, with movable
 * columns, a sorting header and a check-box popup menu. setVmModel attaches the model and sets the
 * default widths. A header click picks the sort column and order, tells the delegate which column
 * to grey and sorts the model. The pointer becomes a hand over followable links and the default
 * glyph, and a click reports its cell together with whether the release point lay on that glyph.
 */
#include "client/VmListView.h"

#include "client/VmListDelegate.h"
#include "client/VmListModel.h"

#include <QAction>
#include <QHeaderView>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

// The delegate is a child of the view, which owns and deletes it.
VmListView::VmListView(QWidget* parent) : QTreeView(parent), m_delegate(new VmListDelegate(this))
{
    setItemDelegate(m_delegate);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    // The focus goes to the current cell alone, whose delegate does not draw it: a row-wide focus frame
    // would lay the style's tinted frame over the selected row's flat fill.
    setAllColumnsShowFocus(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Matches the 20 x 20 OS icons that the model gives the name column.
    setIconSize(QSize(20, 20));
    QPalette surface = viewport()->palette();
    // The picture is the viewport's base brush; it shows through every cell that the delegate
    // leaves unfilled.
    surface.setBrush(QPalette::Base, QBrush(VmListModel::background()));
    viewport()->setPalette(surface);
    QFont face(u"宋体"_s);
    face.setPixelSize(16);
    setFont(face);

    QHeaderView* top = header();
    top->setFont(face);
    top->setSectionsMovable(true);
    top->setSectionsClickable(true);
    top->setHighlightSections(false);
    top->setSortIndicatorShown(true);
    // -1 shows no sort indicator until a column is sorted.
    top->setSortIndicator(-1, Qt::AscendingOrder);
    top->setStretchLastSection(false);
    top->setMinimumSectionSize(10);
    // The header is held at 27 pixels, the same as the delegate's rowHeight.
    top->setMinimumHeight(27);
    top->setMaximumHeight(27);
    connect(top, &QHeaderView::sectionClicked, this, &VmListView::clickHeader);

    // The check-box popup menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* selectAll = new QAction(u"全选"_s, this);
    selectAll->setObjectName(u"miSelectAll"_s);
    auto* selectNone = new QAction(u"全不选"_s, this);
    selectNone->setObjectName(u"miSelectNone"_s);
    auto* invert = new QAction(u"反选"_s, this);
    invert->setObjectName(u"miInvertSelection"_s);
    addActions({selectAll, selectNone, invert});
    // The menu can be used before setVmModel, so each action checks for a model first.
    connect(selectAll, &QAction::triggered, this, [this] {
        if (m_model)
            m_model->checkAll();
    });
    connect(selectNone, &QAction::triggered, this, [this] {
        if (m_model)
            m_model->uncheckAll();
    });
    connect(invert, &QAction::triggered, this, [this] {
        if (m_model)
            m_model->invertChecks();
    });

    // QAbstractItemView emits clicked from the base mouseReleaseEvent, after m_releasePoint has
    // been stored, so the glyph test uses this click's own point.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit cellClicked(index.row(), index.column(), isOnDefaultGlyph(m_releasePoint));
    });
}

VmListView::~VmListView() = default;

QList<int> VmListView::defaultColumnWidths()
{
    // One width per logical column, in Column order.
    return {160, 80, 80, 150, 70, 200, 130, 111};
}

void VmListView::setVmModel(VmListModel* model)
{
    m_model = model;
    setModel(model);
    const QList<int> widths = defaultColumnWidths();
    // Widths go by logical index, so they follow the columns wherever the user has moved them.
    for (int i = 0; i < widths.size(); ++i)
        header()->resizeSection(i, widths.at(i));
}

int VmListView::greyColumn() const
{
    return m_delegate->greyColumn();
}

void VmListView::clickHeader(int column)
{
    // The default, remote desktop and console columns clear the sort and keep the last order; any
    // other column sorts ascending first and flips on each further click: Ip, Ip gives ascending
    // then descending.
    m_delegate->setGreyColumn(-1);
    if (column == VmListModel::DefaultColumn || column == VmListModel::RemoteDesktopColumn ||
        column == VmListModel::ConsoleColumn) {
        m_sortColumn = -1;
    } else if (m_sortColumn != column) {
        m_sortColumn = column;
        m_sortOrder = Qt::AscendingOrder;
    } else {
        m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    if (m_sortColumn >= 0)
        m_delegate->setGreyColumn(m_sortColumn);
    // A column of -1 hides the indicator.
    header()->setSortIndicator(m_sortColumn, m_sortOrder);
    if (m_model && m_sortColumn >= 0)
        m_model->sortBy(m_sortColumn, m_sortOrder);
    viewport()->update();
}

void VmListView::sortByName()
{
    // Unlike clickHeader, this leaves the grey column as it is.
    m_sortColumn = VmListModel::NameColumn;
    m_sortOrder = Qt::AscendingOrder;
    header()->setSortIndicator(m_sortColumn, m_sortOrder);
    if (m_model)
        m_model->sortBy(m_sortColumn, m_sortOrder);
    viewport()->update();
}

bool VmListView::isOnDefaultGlyph(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || index.column() != VmListModel::DefaultColumn)
        return false;
    // Only the glyph square counts, not the whole default cell.
    return VmListDelegate::glyphRect(visualRect(index)).contains(point);
}

bool VmListView::isOnActiveLink(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    if (!m_model || !index.isValid())
        return false;
    switch (index.column()) {
    case VmListModel::RemoteDesktopColumn:
    case VmListModel::ConsoleColumn:
        return index.data(VmListModel::LinkRole).toBool();
    case VmListModel::DefaultColumn:
        return isOnDefaultGlyph(point);
    default:
        return false;
    }
}

void VmListView::mouseMoveEvent(QMouseEvent* event)
{
    QTreeView::mouseMoveEvent(event);
    // The cursor is left as it is while the window is hidden or disabled.
    if (!window()->isVisible() || !window()->isEnabled())
        return;
    const bool hand = isOnActiveLink(event->position().toPoint());
    if (hand)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

void VmListView::mouseReleaseEvent(QMouseEvent* event)
{
    // Stored before the base handler runs, since the base handler emits clicked, which reads this
    // point.
    m_releasePoint = event->position().toPoint();
    QTreeView::mouseReleaseEvent(event);
}
