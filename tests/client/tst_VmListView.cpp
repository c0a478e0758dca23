// The VM list as the user sees it: the selected row is filled flat light yellow, also while the list has the
// keyboard focus, and no focus frame is drawn over it.

#include "client/VmListModel.h"
#include "client/VmListView.h"

#include "service/VmListRefresher.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A fetch of three VMs whose last three columns are empty, so those cells show nothing but their fill.
RefreshResult threeVmsFetched()
{
    RefreshResult fetched;
    for (int i = 1; i <= 3; ++i) {
        OZVM vm;
        vm.Setid(QString::number(i));
        vm.Setname_(u"桌面"_s + QString::number(i));
        vm.status = 1;
        fetched.vms.append(vm);
    }
    return fetched;
}

// Where a pixel of the cell differs from the colour, or an empty text when none does.
QString firstDifference(const QImage& image, const QRect& cell, const QColor& expected)
{
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor found = image.pixelColor(x, y);
            if (found.rgb() != expected.rgb())
                return u"(%1,%2) is %3,%4,%5"_s.arg(x).arg(y).arg(found.red()).arg(found.green()).arg(found.blue());
        }
    }
    return {};
}

} // namespace

class TestVmListView : public QObject
{
    Q_OBJECT

private slots:
    void selectedRowIsFlatWithFocus_data();
    void selectedRowIsFlatWithFocus();
};

void TestVmListView::selectedRowIsFlatWithFocus_data()
{
    QTest::addColumn<int>("clickedRow");
    QTest::addColumn<int>("keyDowns");
    QTest::addColumn<int>("selectedRow");
    QTest::newRow("click on a banded row") << 0 << 0 << 0;
    QTest::newRow("click on a plain row") << 1 << 0 << 1;
    QTest::newRow("arrow key to the next row") << 0 << 1 << 1;
    QTest::newRow("arrow keys to the last row") << 0 << 2 << 2;
}

void TestVmListView::selectedRowIsFlatWithFocus()
{
    QFETCH(int, clickedRow);
    QFETCH(int, keyDowns);
    QFETCH(int, selectedRow);

    VmListModel model;
    model.merge(threeVmsFetched());
    VmListView view;
    view.setVmModel(&model);
    view.resize(1000, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view));

    const QRect clicked = view.visualRect(model.index(clickedRow, VmListModel::OsColumn));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, clicked.center());
    for (int i = 0; i < keyDowns; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), &view);
    QCOMPARE(view.selectionModel()->selectedRows(), QModelIndexList{model.index(selectedRow, 0)});

    const QImage image = view.viewport()->grab().toImage();
    for (int column : {int(VmListModel::OsColumn), int(VmListModel::IpColumn), int(VmListModel::HostColumn)}) {
        const QRect selectedCell = view.visualRect(model.index(selectedRow, column));
        const QString selectedFault = firstDifference(image, selectedCell, QColor(255, 255, 181));
        QVERIFY2(selectedFault.isEmpty(), qPrintable(u"selected row, column %1: "_s.arg(column) + selectedFault));
        // The other rows keep their bands.
        for (int row = 0; row < model.rowCount(); ++row) {
            if (row == selectedRow || row % 2 != 0)
                continue;
            const QRect bandCell = view.visualRect(model.index(row, column));
            const QString bandFault = firstDifference(image, bandCell, QColor(234, 242, 255));
            QVERIFY2(bandFault.isEmpty(), qPrintable(u"row %1, column %2: "_s.arg(row).arg(column) + bandFault));
        }
    }
}

QTEST_MAIN(TestVmListView)
#include "tst_VmListView.moc"
