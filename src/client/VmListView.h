#pragma once

// The VM list as a tree view over VmListModel: check boxes, a sortable header with movable columns, the
// hand pointer over links, the check-box popup menu and the click on a cell.

#include <QTreeView>

class VmListDelegate;
class VmListModel;

class VmListView : public QTreeView
{
    Q_OBJECT

public:
    explicit VmListView(QWidget* parent = nullptr);
    ~VmListView() override;

    void setVmModel(VmListModel* model);
    VmListModel* vmModel() const { return m_model; }

    // The columns' widths at start, by column index.
    static QList<int> defaultColumnWidths();

    // The header's sort column (-1 for none) and direction.
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    int greyColumn() const;

    // What a left click on the header of a column does.
    void clickHeader(int column);
    // Sorts by name, ascending, with the name column as sort column but not drawn grey.
    void sortByName();

    // True when the point (viewport coordinates) lies on the default glyph of a row.
    bool isOnDefaultGlyph(const QPoint& point) const;
    // True when the pointer at that point shows the hand.
    bool isOnActiveLink(const QPoint& point) const;

signals:
    // A left click on a row's cell; onDefaultGlyph when it hit the glyph of the default column.
    void cellClicked(int row, int column, bool onDefaultGlyph);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    VmListModel* m_model = nullptr;
    VmListDelegate* m_delegate;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QPoint m_releasePoint;
};
