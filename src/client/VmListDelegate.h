#pragma once

// Paints the VM list's cells: row bands, the selection fill, the sorted column's grey, the links of the
// remote desktop and console columns, and the glyphs of the default and power columns.

#include <QStyledItemDelegate>

class VmListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 27;
    static constexpr int glyphSize = 24;

    explicit VmListDelegate(QObject* parent = nullptr);

    // The column drawn on grey, -1 for none.
    void setGreyColumn(int column) { m_greyColumn = column; }
    int greyColumn() const { return m_greyColumn; }

    // Where a glyph sits in its cell.
    static QRect glyphRect(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_greyColumn = -1;
};
