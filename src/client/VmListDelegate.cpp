/*
 * Paints each VM list cell in two steps: a fill chosen from selection, row parity and the grey
 * column, then either the glyph pixmap clipped to the cell for the default and power columns, or
 * the style's own drawing for every other column, with selection and focus stripped and links
 * underlined. Every row gets the same fixed height.
 */
#include "client/VmListDelegate.h"

#include "client/VmListModel.h"

#include <QPainter>

VmListDelegate::VmListDelegate(QObject* parent) : QStyledItemDelegate(parent)
{}

QRect VmListDelegate::glyphRect(const QRect& cell)
{
    // Centres a glyphSize square in the cell, then moves it 2 pixels right and down; for a cell at
    // left 0 and 80 wide, x = 0 + (80 - 24) / 2 + 2 = 30.
    const int x = cell.left() + (cell.width() - glyphSize) / 2 + 2;
    const int y = cell.top() + (cell.height() - glyphSize) / 2 + 2;
    return QRect(x, y, glyphSize, glyphSize);
}

void VmListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The selection is shown by the fill alone; the style draws neither selection nor focus.
    QColor fill;
    // Selection wins over the band, and even rows take the blue band before the grey test, so the
    // sorted column shows grey only on odd rows; a cell with no fill leaves the view's background
    // showing.
    if (option.state & QStyle::State_Selected)
        fill = QColor(255, 255, 181);
    else if (index.row() % 2 == 0)
        fill = QColor(234, 242, 255);
    else if (index.column() == m_greyColumn)
        fill = QColor(247, 247, 247);
    if (fill.isValid())
        painter->fillRect(option.rect, fill);

    const int column = index.column();
    if (column == VmListModel::DefaultColumn || column == VmListModel::PowerColumn) {
        const QPixmap glyph = index.data(VmListModel::GlyphRole).value<QPixmap>();
        const QRect target = glyphRect(option.rect);
        // Stops the glyph at the cell's right edge when the column is narrower than the glyph: a
        // cell at 0 and 20 wide gives a target left of 0 and a width of 20.
        const int width = std::min(glyphSize, option.rect.right() + 1 - target.left());
        if (!glyph.isNull() && width > 0)
            painter->drawPixmap(target.left(), target.top(), glyph, 0, 0, width, glyph.height());
        // Glyph cells skip the base painting, so they draw no text, icon or check box.
        return;
    }

    QStyleOptionViewItem plain = option;
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    if (column == VmListModel::RemoteDesktopColumn || column == VmListModel::ConsoleColumn)
        plain.font.setUnderline(index.data(VmListModel::LinkRole).toBool());
    QStyledItemDelegate::paint(painter, plain, index);
}

QSize VmListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The height ignores the font and the content, which keeps every row the same size.
    size.setHeight(rowHeight);
    return size;
}
