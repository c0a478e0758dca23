// The VM list's rows: the merge of a fetched list by id, sorting by a column's key, the default mark and the
// check marks with their counts.

#include "client/VmListModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "id|name|status|ip|os|vmsip" records joined by ";"; missing fields stay empty (status 0). Blanks are kept.
ArrayOfOZVM vmsFrom(const QString& text)
{
    ArrayOfOZVM vms;
    if (text.isEmpty())
        return vms;
    for (const QString& record : text.split(u';')) {
        const QStringList f = record.split(u'|');
        OZVM vm;
        vm.Setid(f.value(0));
        vm.Setname_(f.value(1));
        vm.status = f.value(2).toInt();
        vm.Setip(f.value(3));
        vm.Setos(f.value(4));
        vm.Setvmsip(f.value(5));
        vms.append(vm);
    }
    return vms;
}

// The rows as "id|name|status|ip|os|vmsip" joined by ";", with a "*" before the default row.
QString rowsOf(const VmListModel& model)
{
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const VmListModel::Row& r = model.row(i);
        rows.append((r.isDefault ? u"*"_s : QString()) + r.vm.id() + u'|' + r.vm.name_() + u'|' +
                    QString::number(r.vm.status) + u'|' + r.vm.ip() + u'|' + r.vm.os() + u'|' + r.vm.vmsip());
    }
    return rows.join(u';');
}

} // namespace

class TestVmListModel : public QObject
{
    Q_OBJECT

private slots:
    void merge_data();
    void merge();
    void mergeKeepsTheRowsCopyAndItsOwnFields();
    void mergeOfManyScatteredRemovals();
    void lookupByTrimmedId();
    void sort_data();
    void sort();
    void sortKeepsSelectionOnItsRow();
    void defaultMarkAndChecks();
    void cellContents();
};

void TestVmListModel::merge_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("fetched");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("powerStateChanged");

    QTest::newRow("first list, in the given order")
        << ""
        << "b|B|1|10.0.0.2|Windows 7|h1;a|A|0|10.0.0.1|Windows XP|h1"
        << "b|B|1|10.0.0.2|Windows 7|h1;a|A|0|10.0.0.1|Windows XP|h1" << false;
    QTest::newRow("nothing changed") << "a|A|1|ip|os|h"
                                     << "a|A|1|ip|os|h"
                                     << "a|A|1|ip|os|h" << false;
    QTest::newRow("values stored as received") << "a|A|1|ip|os|h"
                                               << "a| A2 |1| ip2|os2 |h2"
                                               << "a| A2 |1| ip2|os2 |h2" << false;
    QTest::newRow("white space around a value is no change") << "a|A|1|ip|os|h"
                                                             << "a| A |1|ip\t| os|h "
                                                             << "a|A|1|ip|os|h" << false;
    QTest::newRow("power state change") << "a|A|0;b|B|0"
                                        << "a|A|0;b|B|1"
                                        << "a|A|0|||;b|B|1|||" << true;
    QTest::newRow("ids equal after trimming are one VM") << "a|A|0"
                                                         << "  a |A2|0"
                                                         << "a|A2|0|||" << false;
    QTest::newRow("ids differing in case are two VMs") << "a|A|0"
                                                       << "a|A|0;A|Big|0"
                                                       << "a|A|0|||;A|Big|0|||" << false;
    QTest::newRow("blank ids never get a row") << ""
                                               << "|A|0; \t|B|0;c|C|0"
                                               << "c|C|0|||" << false;
    QTest::newRow("an id twice: one row, the later values win") << ""
                                                                << "a|A|0|ip1;b|B|0;a|A2|1|ip2"
                                                                << "a|A2|1|ip2||;b|B|0|||" << true;
    QTest::newRow("a known id twice: the later values win") << "a|A|0"
                                                            << "a|A1|0;a|A2|0"
                                                            << "a|A2|0|||" << false;
    QTest::newRow("empty list removes nothing") << "a|A|0;b|B|1"
                                                << ""
                                                << "a|A|0|||;b|B|1|||" << false;
    QTest::newRow("vanished VMs are removed, new ones appended") << "a|A|0;b|B|0;c|C|0;d|D|0"
                                                                 << "d|D|0;zz|Z|0;b|B|0"
                                                                 << "b|B|0|||;d|D|0|||;zz|Z|0|||" << false;
    QTest::newRow("a list of blank ids only removes every row") << "a|A|0"
                                                                << " |X|0"
                                                                << "" << false;
}

void TestVmListModel::merge()
{
    QFETCH(QString, before);
    QFETCH(QString, fetched);
    QFETCH(QString, after);
    QFETCH(bool, powerStateChanged);

    VmListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.merge(vmsFrom(before));
    QCOMPARE(model.merge(vmsFrom(fetched)), powerStateChanged);
    QCOMPARE(rowsOf(model), after);
    // The index finds every row again after the merge.
    for (int i = 0; i < model.rowCount(); ++i)
        QCOMPARE(model.rowOfId(model.row(i).vm.id()), i);
}

void TestVmListModel::mergeKeepsTheRowsCopyAndItsOwnFields()
{
    VmListModel model;
    ArrayOfOZVM first = vmsFrom(u"a|A|0"_s);
    first[0].usb_storage_enable = true;
    first[0].clipboard_enable = true;
    first[0].Setresident_on_ip(u"10.1.1.1"_s);
    model.merge(first);
    QVERIFY(model.row(0).vm.usb_storage_enable);
    QVERIFY(model.row(0).vm.name__Specified());
    QCOMPARE(model.row(0).vm.resident_on_ip(), QString()); // not part of a row's copy

    // The flags and the id are not updated by later merges.
    ArrayOfOZVM second = vmsFrom(u" a |A|0"_s);
    model.merge(second);
    QVERIFY(model.row(0).vm.usb_storage_enable);
    QCOMPARE(model.row(0).vm.id(), u"a"_s);
    // A new VM with the default VM's id is appended without the mark.
    model.markDefault(0);
    model.merge(vmsFrom(u"a|A|0;b|B|0"_s));
    QCOMPARE(rowsOf(model), u"*a|A|0|||;b|B|0|||"_s);
}

void TestVmListModel::mergeOfManyScatteredRemovals()
{
    VmListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList all;
    QStringList kept;
    for (int i = 0; i < 200; ++i) {
        all.append(u"id%1|n%1|0"_s.arg(i));
        if (i % 3 != 0)
            kept.append(u"id%1|n%1|0"_s.arg(i));
    }
    model.merge(vmsFrom(all.join(u';')));
    model.merge(vmsFrom(kept.join(u';')));
    QCOMPARE(model.rowCount(), kept.size());
    for (int i = 0; i < model.rowCount(); ++i) {
        QCOMPARE(model.row(i).vm.id() + u"|n"_s + model.row(i).vm.id().mid(2) + u"|0"_s, kept.at(i));
        QCOMPARE(model.rowOfId(model.row(i).vm.id()), i);
    }
}

void TestVmListModel::lookupByTrimmedId()
{
    VmListModel model;
    model.merge(vmsFrom(u"a|A|0;b|B|0"_s));
    QCOMPARE(model.rowOfId(u" b\t"_s), 1);
    QCOMPARE(model.rowOfId(u"B"_s), -1);
    QCOMPARE(model.rowOfId(u"  "_s), -1);
    QCOMPARE(model.rowOfId(QString()), -1);
}

void TestVmListModel::sort_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("ids");

    const QString rows = u"1|beta|1|10.0.0.9|Windows 7|h2;2|Alpha|0|10.0.0.10|windows 10|h1;"
                         "3|alpha|3|10.0.0.1|Ubuntu|h3;4|桌面|0|10.0.0.2|Windows 7|h1"_s;
    QTest::newRow("name, ascending, letters without case, stable") << rows << 0 << 0 << "2 3 1 4";
    QTest::newRow("name, descending") << rows << 0 << 1 << "4 1 2 3";
    QTest::newRow("power state as a number") << rows << 2 << 0 << "2 4 1 3";
    QTest::newRow("os") << rows << 5 << 0 << "3 2 1 4";
    QTest::newRow("ip as text") << rows << 6 << 0 << "3 2 4 1";
    QTest::newRow("virtual server") << rows << 7 << 1 << "3 1 2 4";
    QTest::newRow("default column keeps the order") << rows << 1 << 0 << "1 2 3 4";
    QTest::newRow("remote desktop column keeps the order") << rows << 3 << 1 << "1 2 3 4";
}

void TestVmListModel::sort()
{
    QFETCH(QString, rows);
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QString, ids);

    VmListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.merge(vmsFrom(rows));
    model.sortBy(column, Qt::SortOrder(order));
    QStringList sorted;
    for (int i = 0; i < model.rowCount(); ++i) {
        sorted.append(model.row(i).vm.id());
        QCOMPARE(model.rowOfId(model.row(i).vm.id()), i);
    }
    QCOMPARE(sorted.join(u' '), ids);
}

void TestVmListModel::sortKeepsSelectionOnItsRow()
{
    VmListModel model;
    model.merge(vmsFrom(u"1|c|0;2|b|0;3|a|0"_s));
    const QPersistentModelIndex selected = model.index(0, 3);
    model.sortBy(VmListModel::NameColumn, Qt::AscendingOrder);
    QCOMPARE(selected.row(), 2);
    QCOMPARE(selected.column(), 3);
    QCOMPARE(model.row(selected.row()).vm.id(), u"1"_s);
}

void TestVmListModel::defaultMarkAndChecks()
{
    VmListModel model;
    model.merge(vmsFrom(u"1|a|0;2|b|1;3|c|5"_s));
    model.markDefault(1);
    QCOMPARE(rowsOf(model).count(u'*'), 1);
    QVERIFY(model.row(1).isDefault);
    model.markDefault(-1);
    QCOMPARE(rowsOf(model).count(u'*'), 0);

    QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.checkedRows(), QList<int>{1});
    model.invertChecks();
    QCOMPARE(model.checkedRows(), (QList<int>{0, 2}));
    const VmListModel::CheckedCounts counts = model.checkedCounts();
    QCOMPARE(counts.running, 1);
    QCOMPARE(counts.poweredOff, 1);
    QCOMPARE(counts.withId, 2);
    model.checkAll();
    QCOMPARE(model.checkedCount(), 3);
    model.uncheckAll();
    QCOMPARE(model.checkedCount(), 0);
}

void TestVmListModel::cellContents()
{
    VmListModel model;
    model.merge(vmsFrom(u"1|a|1| |Windows 7|h;2|b|1|10.0.0.1|Ubuntu|h;3|c|0|10.0.0.2|x|h"_s));
    const QStringList headers{u"计算机名"_s, u"设为默认"_s, u"电源状态"_s, u"Windows虚拟桌面"_s,
                              u"控制台"_s,   u"操作系统"_s, u"IP"_s,       u"虚拟服务器"_s};
    for (int c = 0; c < headers.size(); ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), headers.at(c));
    QCOMPARE(model.index(0, 3).data().toString(), u"windows虚拟桌面"_s);
    QCOMPARE(model.index(0, 4).data().toString(), u"控制台"_s);
    QCOMPARE(model.index(0, 1).data().toString(), QString());
    // The remote desktop link needs a running VM with an address, the console link a running VM.
    QCOMPARE(model.index(0, 3).data(VmListModel::LinkRole).toBool(), false);
    QCOMPARE(model.index(1, 3).data(VmListModel::LinkRole).toBool(), true);
    QCOMPARE(model.index(2, 3).data(VmListModel::LinkRole).toBool(), false);
    QCOMPARE(model.index(0, 4).data(VmListModel::LinkRole).toBool(), true);
    QCOMPARE(model.index(2, 4).data(VmListModel::LinkRole).toBool(), false);
    QCOMPARE(model.index(1, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
    QVERIFY(model.index(2, 4).data(Qt::ForegroundRole).value<QColor>() != QColor(0, 0, 255));
    // Glyphs and icons exist.
    QVERIFY(!model.index(0, 1).data(VmListModel::GlyphRole).value<QPixmap>().isNull());
    QCOMPARE(model.index(0, 2).data(VmListModel::GlyphRole).value<QPixmap>().size(), QSize(24, 24));
    QCOMPARE(model.index(2, 0).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(20, 20));
    QVERIFY(model.index(0, 0).flags() & Qt::ItemIsUserCheckable);
    QVERIFY(!(model.index(0, 1).flags() & Qt::ItemIsUserCheckable));
}

QTEST_MAIN(TestVmListModel)
#include "tst_vmlistmodel.moc"
