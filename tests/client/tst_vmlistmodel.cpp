// The VM list's rows: the merge of a fetched list by id, sorting by a column's key, the default mark and the
// check marks with their counts.

#include "client/VmListModel.h"
#include "client/VmListView.h"

#include "service/VmListRefresher.h"
#include "support/VmRecords.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The rows as "id|name|status|ip|os|vmsip" joined by ";", with a "*" before the default row.
QString rowsOf(const VmListModel& model)
{
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const VmListModel::Row& r = model.row(i);
        // Empty fields print as nothing, so a default row with id a, name A, status 0 and no
        // address, OS or server reads "*a|A|0|||", the form most expected rows below use.
        rows.append((r.isDefault ? u"*"_s : QString()) + r.vm.id() + u'|' + r.vm.name_() + u'|' +
                    QString::number(r.vm.status) + u'|' + r.vm.ip() + u'|' + r.vm.os() + u'|' + r.vm.vmsip());
    }
    return rows.join(u';');
}

// What a refresh hands over without anything worked out: the fetched VMs only, merged in full.
RefreshResult unprepared(const ArrayOfOZVM& vms)
{
    // Only the VM list is filled in; the tests below check that prepare fills result.changes and
    // empties result.vms, so a result built here carries no prepared changes.
    RefreshResult result;
    result.vms = vms;
    return result;
}

// What a refresh hands over: the fetched VMs packed and compared with a snapshot of the model's rows on a
// thread of their own, as the session's worker does it.
RefreshResult preparedOffThread(const VmListModel& model, const ArrayOfOZVM& vms)
{
    RefreshResult result = unprepared(vms);
    // The snapshot is taken on the calling thread before the worker starts, so the worker touches
    // only result and base and never the model itself.
    VmListSnapshot base = model.snapshot();
    std::thread worker([&result, &base] {
        VmListRefresher::prepare(result, base);
        // Emptying the snapshot inside the lambda releases its data on the worker thread rather
        // than on the caller's.
        base = VmListSnapshot();
    });
    // Joining before returning keeps the by-reference captures of result and base valid for the
    // whole run of the worker.
    worker.join();
    return result;
}

// "id|name|0" records for the ids from 0 to count - 1, but those listed.
ArrayOfOZVM numberedVms(int count, const QList<int>& leftOut = {})
{
    // For example, numberedVms(4, {1}) gives "id0|n0|0;id2|n2|0;id3|n3|0".
    QStringList records;
    for (int i = 0; i < count; ++i) {
        if (!leftOut.contains(i))
            records.append(u"id%1|n%1|0"_s.arg(i));
    }
    return vmsFrom(records.join(u';'));
}

QString idAt(const VmListModel& model, const QModelIndex& index)
{
    // An invalid index gives "(none)", so a lost current index or selection shows up as a readable
    // mismatch in QCOMPARE.
    return index.isValid() ? model.row(index.row()).vm.id() : u"(none)"_s;
}

} // namespace

// Each data-driven slot X is paired with X_data, whose rows QTest runs through X one at a time.
class TestVmListModel : public QObject
{
    Q_OBJECT

private slots:
    void merge_data();
    void merge();
    void mergeKeepsTheRowsCopyAndItsOwnFields();
    void mergeOfManyScatteredRemovals();
    void preparedMergeEqualsFullMerge_data();
    void preparedMergeEqualsFullMerge();
    void preparedMergeOfAListThatChangedInBetween_data();
    void preparedMergeOfAListThatChangedInBetween();
    void removalsKeepTheStateOfTheRowsThatStay_data();
    void removalsKeepTheStateOfTheRowsThatStay();
    void unchangedAnswerLeavesTheRows();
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
    // The value merge is expected to return for the second list.
    QTest::addColumn<bool>("powerStateChanged");

    QTest::newRow("first list, in the given order")
        << ""
        << "b|B|1|10.0.0.2|Windows 7|h1;a|A|0|10.0.0.1|Windows XP|h1"
        << "b|B|1|10.0.0.2|Windows 7|h1;a|A|0|10.0.0.1|Windows XP|h1" << false;
    QTest::newRow("nothing changed") << "a|A|1|ip|os|h"
                                     << "a|A|1|ip|os|h"
                                     << "a|A|1|ip|os|h" << false;
    // The trimmed values differ from the old ones, so each is stored as received, spaces included.
    QTest::newRow("values stored as received") << "a|A|1|ip|os|h"
                                               << "a| A2 |1| ip2|os2 |h2"
                                               << "a| A2 |1| ip2|os2 |h2" << false;
    // Compare the row above: when the values differ only by white space, the old values are kept.
    QTest::newRow("white space around a value is no change") << "a|A|1|ip|os|h"
                                                             << "a| A |1|ip\t| os|h "
                                                             << "a|A|1|ip|os|h" << false;
    // Records with three fields leave ip, os and vmsip empty, hence the trailing "|||"; only b's
    // status moves from 0 to 1, which makes merge return true.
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
    // The list was empty, yet the result is true, unlike the first row with status 1: the second
    // element for a changes the status the first one set. Row a keeps the position of its first
    // element.
    QTest::newRow("an id twice: one row, the later values win") << ""
                                                                << "a|A|0|ip1;b|B|0;a|A2|1|ip2"
                                                                << "a|A2|1|ip2||;b|B|0|||" << true;
    QTest::newRow("a known id twice: the later values win") << "a|A|0"
                                                            << "a|A1|0;a|A2|0"
                                                            << "a|A2|0|||" << false;
    // An empty fetch leaves the rows alone, whereas the last row shows that a fetch whose ids are
    // all blank removes every row.
    QTest::newRow("empty list removes nothing") << "a|A|0;b|B|1"
                                                << ""
                                                << "a|A|0|||;b|B|1|||" << false;
    // Rows that stay keep their relative order (b before d, though d came first in the fetch), and
    // new ids go after them.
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
    // The tester watches every signal and index the model produces during the merges and fails the
    // test through QtTest if they do not fit together.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The first merge only seeds the rows; its return value is not checked.
    model.merge(unprepared(vmsFrom(before)));
    QCOMPARE(model.merge(unprepared(vmsFrom(fetched))), powerStateChanged);
    QCOMPARE(rowsOf(model), after);
    // The index finds every row again after the merge.
    for (int i = 0; i < model.rowCount(); ++i)
        QCOMPARE(model.rowOfId(model.row(i).vm.id()), i);
}

void TestVmListModel::mergeKeepsTheRowsCopyAndItsOwnFields()
{
    VmListModel model;
    ArrayOfOZVM first = vmsFrom(u"a|A|0"_s);
    // These flags are set on the fetched copy before the first merge, so they reach the row only
    // through that merge.
    first[0].usb_storage_enable = true;
    first[0].clipboard_enable = true;
    first[0].Setresident_on_ip(u"10.1.1.1"_s);
    model.merge(unprepared(first));
    QVERIFY(model.row(0).vm.usb_storage_enable);
    // The row's copy records that a name was given.
    QVERIFY(model.row(0).vm.name__Specified());
    QCOMPARE(model.row(0).vm.resident_on_ip(), QString()); // not part of a row's copy

    // The flags and the id are not updated by later merges.
    ArrayOfOZVM second = vmsFrom(u" a |A|0"_s);
    model.merge(unprepared(second));
    QVERIFY(model.row(0).vm.usb_storage_enable);
    QCOMPARE(model.row(0).vm.id(), u"a"_s);
    // A new VM with the default VM's id is appended without the mark.
    model.markDefault(0);
    model.merge(unprepared(vmsFrom(u"a|A|0;b|B|0"_s)));
    QCOMPARE(rowsOf(model), u"*a|A|0|||;b|B|0|||"_s);
}

void TestVmListModel::mergeOfManyScatteredRemovals()
{
    VmListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList all;
    QStringList kept;
    // Every id divisible by 3 is dropped: 67 of the 200 go and 133 stay, spread over the whole
    // list.
    for (int i = 0; i < 200; ++i) {
        all.append(u"id%1|n%1|0"_s.arg(i));
        if (i % 3 != 0)
            kept.append(u"id%1|n%1|0"_s.arg(i));
    }
    model.merge(unprepared(vmsFrom(all.join(u';'))));
    model.merge(unprepared(vmsFrom(kept.join(u';'))));
    QCOMPARE(model.rowCount(), kept.size());
    for (int i = 0; i < model.rowCount(); ++i) {
        // mid(2) strips the "id" prefix to rebuild the record, e.g. "id41" gives "id41|n41|0",
        // which must equal the kept record at the same position.
        QCOMPARE(model.row(i).vm.id() + u"|n"_s + model.row(i).vm.id().mid(2) + u"|0"_s, kept.at(i));
        QCOMPARE(model.rowOfId(model.row(i).vm.id()), i);
    }
}

void TestVmListModel::preparedMergeEqualsFullMerge_data()
{
    // Every merge_data row is run through both paths, followed by rows aimed at duplicates and
    // white space.
    merge_data();
    // The later element is compared with the values the earlier one set (B, 1), not with the old
    // row. So " A" is a real change and is stored with its space, and the status going 1 then 0
    // counts as a power state change.
    QTest::newRow("an id twice: the later element changes a value back") << "a|A|0"
                                                                         << "a|B|1;a| A|0"
                                                                         << "a| A|0|||" << true;
    // "B " differs from the B set just before only by white space, so B stays.
    QTest::newRow("an id twice: the later element differs only by white space") << "a|A|0"
                                                                                << "a|B|0;a|B |0"
                                                                                << "a|B|0|||" << false;
    // Traced: B then B2 (a change), then "B2 " (white space only, so B2 stays); ip then " ip"
    // (kept as ip), then ip2. The status 0 then 1 gives true, and a is removed.
    QTest::newRow("a new id three times") << "a|A|0"
                                          << "b|B|0|ip;b|B2|0| ip;b|B2 |1|ip2"
                                          << "b|B2|1|ip2||" << true;
    // A new row's id is stored untrimmed, even though lookups trim the id they are given.
    QTest::newRow("a new id keeps its white space") << ""
                                                    << " x |X|0"
                                                    << " x |X|0|||" << false;
    QTest::newRow("blank, duplicate and vanished ids together") << "a|A|0;b|B|0;c|C|1;d|D|0"
                                                                << " |Z|1;c|C|0;e|E|0;  |Y|0;a|A2|0;c|C|1;e |E2|0"
                                                                << "a|A2|0|||;c|C|1|||;e|E2|0|||" << true;
    // Nothing stays; the two new rows are added in fetched order and no status changed.
    QTest::newRow("every row removed and as many added") << "a|A|0;b|B|0"
                                                         << "c|C|0;d|D|1"
                                                         << "c|C|0|||;d|D|1|||" << false;
}

void TestVmListModel::preparedMergeEqualsFullMerge()
{
    QFETCH(QString, before);
    QFETCH(QString, fetched);
    QFETCH(QString, after);
    QFETCH(bool, powerStateChanged);

    // Two models get the same rows; one takes the fetch in full and the other through changes
    // prepared off thread, and both must end up identical.
    VmListModel full;
    VmListModel prepared;
    QAbstractItemModelTester fullTester(&full, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester preparedTester(&prepared, QAbstractItemModelTester::FailureReportingMode::QtTest);
    full.merge(unprepared(vmsFrom(before)));
    prepared.merge(unprepared(vmsFrom(before)));

    const RefreshResult result = preparedOffThread(prepared, vmsFrom(fetched));
    // Preparing moves the fetched VMs into the changes and leaves the VM list empty.
    QVERIFY(result.vms.isEmpty());
    QVERIFY(result.changes);
    // Worked out against the rows as they still are, so they are applied as they are.
    QCOMPARE(result.changes->baseVersion, prepared.version());
    QCOMPARE(prepared.merge(result), powerStateChanged);
    QCOMPARE(full.merge(unprepared(vmsFrom(fetched))), powerStateChanged);
    QCOMPARE(rowsOf(prepared), after);
    QCOMPARE(rowsOf(full), after);
    for (int i = 0; i < prepared.rowCount(); ++i)
        QCOMPARE(prepared.rowOfId(prepared.row(i).vm.id()), i);
}

void TestVmListModel::preparedMergeOfAListThatChangedInBetween_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("fetched");
    // What happens to the list while the refresh works: "sort", "clear" or another list merged.
    QTest::addColumn<QString>("inBetween");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("powerStateChanged");

    // Sorting keeps the same ids but still moves the version on. The full merge then removes c,
    // appends d and changes a's status, hence true.
    QTest::newRow("sorted") << "c|C|0;a|A|0;b|B|0"
                            << "a|A|1;b|B2|0;d|D|0"
                            << "sort"
                            << "a|A|1|||;b|B2|0|||;d|D|0|||" << true;
    // After the clear the full merge is like a first list: rows in fetched order and no power
    // state change.
    QTest::newRow("emptied") << "a|A|0;b|B|0"
                             << "b|B|1;a|A|0"
                             << "clear"
                             << "b|B|1|||;a|A|0|||" << false;
    // Traced: the in-between list makes the rows b (status 1), x. The full merge of a, b, c then
    // removes x, sets b back to 0 (true) and appends a and c after b.
    QTest::newRow("another list merged") << "a|A|0;b|B|0"
                                         << "a|A|0;b|B|0;c|C|0"
                                         << "b|B|1;x|X|0"
                                         << "b|B|0|||;a|A|0|||;c|C|0|||" << true;
    // An empty fetch removes nothing, so the row b from the in-between merge stays.
    QTest::newRow("another list merged, then an empty result") << "a|A|0"
                                                               << ""
                                                               << "b|B|0"
                                                               << "b|B|0|||" << false;
}

void TestVmListModel::preparedMergeOfAListThatChangedInBetween()
{
    QFETCH(QString, before);
    QFETCH(QString, fetched);
    QFETCH(QString, inBetween);
    QFETCH(QString, after);
    QFETCH(bool, powerStateChanged);

    VmListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.merge(unprepared(vmsFrom(before)));
    const RefreshResult result = preparedOffThread(model, vmsFrom(fetched));
    if (inBetween == u"sort"_s)
        model.sortBy(VmListModel::NameColumn, Qt::AscendingOrder);
    else if (inBetween == u"clear"_s)
        model.clear();
    else
        model.merge(unprepared(vmsFrom(inBetween)));
    QVERIFY(result.changes);
    // Every in-between step, even a sort or a clear, changes the version the changes were worked
    // out against.
    QVERIFY(result.changes->baseVersion != model.version());
    // The changes no longer fit: the fetched list is merged in full into the list as it is now.
    QCOMPARE(model.merge(result), powerStateChanged);
    QCOMPARE(rowsOf(model), after);
    for (int i = 0; i < model.rowCount(); ++i)
        QCOMPARE(model.rowOfId(model.row(i).vm.id()), i);
}

void TestVmListModel::removalsKeepTheStateOfTheRowsThatStay_data()
{
    QTest::addColumn<QList<int>>("removed");
    QTest::addColumn<bool>("prepared");

    // The sets hit the marked rows differently: few touches none of them; many (every fifth id)
    // removes 120 and 150; the third set also removes 3 and 198. besideTheSelected removes the
    // neighbours 6 and 8 of the selected row 7, then every fourth id from 11 on, which misses all
    // the marked rows.
    const QList<int> few{1, 50, 99, 140, 170};
    QList<int> many;
    QList<int> manyAndARun;
    for (int i = 0; i < 200; ++i) {
        if (i % 5 == 0)
            many.append(i);
        if (i % 3 == 0 || (i >= 100 && i < 120))
            manyAndARun.append(i);
    }
    QList<int> besideTheSelected{6, 8};
    for (int i = 11; i < 200; i += 4)
        besideTheSelected.append(i);
    // Each removal set runs once through the full merge and once through prepared changes, and
    // both must keep the same state.
    for (const bool prepared : {false, true}) {
        const char* path = prepared ? ", prepared off the UI thread" : ", merged in full";
        QTest::addRow("5 scattered removals%s", path) << few << prepared;
        QTest::addRow("40 scattered removals%s", path) << many << prepared;
        QTest::addRow("scattered removals and a run of 20%s", path) << manyAndARun << prepared;
        QTest::addRow("removals beside the selected row%s", path) << besideTheSelected << prepared;
    }
}

void TestVmListModel::removalsKeepTheStateOfTheRowsThatStay()
{
    QFETCH(QList<int>, removed);
    QFETCH(bool, prepared);

    VmListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.merge(unprepared(numberedVms(200)));
    // A real view is shown, so the current index and selection come from a mouse click, as they
    // would for a user, rather than being set in code.
    VmListView view;
    view.setVmModel(&model);
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // The user checks a few rows, makes one the default and selects one by a click.
    const QList<int> checked{3, 7, 150, 198};
    for (int i : checked)
        QVERIFY(model.setData(model.index(i, VmListModel::NameColumn), Qt::Checked, Qt::CheckStateRole));
    model.markDefault(120);
    // The click lands in the middle of row 7's OS cell, which should make that cell current and
    // select its row.
    const QRect cell = view.visualRect(model.index(7, VmListModel::OsColumn));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(idAt(model, view.currentIndex()), u"id7"_s);

    // The fetch is the same 200 records minus the removed ids, so nothing but removals happens.
    const ArrayOfOZVM fetched = numberedVms(200, removed);
    if (prepared)
        model.merge(preparedOffThread(model, fetched));
    else
        model.merge(unprepared(fetched));

    QCOMPARE(model.rowCount(), 200 - removed.size());
    QStringList ids;
    QStringList checkedIds;
    QStringList defaultIds;
    for (int i = 0; i < model.rowCount(); ++i) {
        const VmListModel::Row row = model.row(i);
        ids.append(row.vm.id());
        if (row.checked)
            checkedIds.append(row.vm.id());
        if (row.isDefault)
            defaultIds.append(row.vm.id());
    }
    QStringList expectedIds;
    QStringList expectedChecked;
    for (int i = 0; i < 200; ++i) {
        if (removed.contains(i))
            continue;
        expectedIds.append(u"id%1"_s.arg(i));
        if (checked.contains(i))
            expectedChecked.append(u"id%1"_s.arg(i));
    }
    QCOMPARE(ids, expectedIds);
    QCOMPARE(checkedIds, expectedChecked);
    // The default mark stays on id120 unless that row itself was removed; no other row gains it.
    QCOMPARE(defaultIds, removed.contains(120) ? QStringList() : QStringList{u"id120"_s});
    // The selected row is still the current and the only selected one, in the same column.
    QCOMPARE(idAt(model, view.currentIndex()), u"id7"_s);
    QCOMPARE(view.currentIndex().column(), int(VmListModel::OsColumn));
    const QModelIndexList selected = view.selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(idAt(model, selected.first()), u"id7"_s);
}

// The rows name the kept answer they were merged from, sorted or not; that answer once more (unchanged) changes
// nothing at all, and any other change of the rows makes them no answer's.
void TestVmListModel::unchangedAnswerLeavesTheRows()
{
    VmListModel model;
    QAbstractItemModelTester tester(&model);
    RefreshResult first = preparedOffThread(model, vmsFrom(u"b|B|1;a|A|0"_s));
    // The answer is set after preparing, and merge records it in the model's snapshot.
    first.answer = 7;
    model.merge(first);
    QCOMPARE(model.snapshot().answer, quint64(7));
    // Sorting reorders the rows but keeps the answer they came from.
    model.sortBy(VmListModel::NameColumn, Qt::AscendingOrder);
    QCOMPARE(model.snapshot().answer, quint64(7));

    const QString rows = rowsOf(model);
    const quint64 version = model.version();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // A hand-built "unchanged" result for the same answer, based on the current version.
    RefreshResult same;
    same.unchanged = true;
    same.answer = 7;
    same.changes = VmListChanges();
    same.changes->baseVersion = version;
    QVERIFY(!model.merge(same));
    QCOMPARE(rowsOf(model), rows);
    QCOMPARE(model.version(), version);
    // No signal of any kind is emitted, so views see no change at all.
    QCOMPARE(changed.size() + inserted.size() + removed.size() + reset.size(), 0);
    QCOMPARE(model.snapshot().answer, quint64(7));

    // Another answer's "unchanged" cannot be these rows': the next fetch reads its answer.
    same.answer = 8;
    QVERIFY(!model.merge(same));
    QCOMPARE(rowsOf(model), rows);
    // The answer drops to 0, so the next fetch cannot be treated as unchanged.
    QCOMPARE(model.snapshot().answer, quint64(0));

    RefreshResult next = preparedOffThread(model, vmsFrom(u"a|A|1"_s));
    next.answer = 9;
    QVERIFY(model.merge(next));
    QCOMPARE(model.snapshot().answer, quint64(9));
    // A full merge without an answer that changes a's status leaves the rows with answer 0.
    model.merge(unprepared(vmsFrom(u"a|A|0"_s)));
    QCOMPARE(model.snapshot().answer, quint64(0));
    RefreshResult last = preparedOffThread(model, vmsFrom(u"a|A|1"_s));
    last.answer = 10;
    model.merge(last);
    QCOMPARE(model.snapshot().answer, quint64(10));
    // Clearing the rows also drops the answer.
    model.clear();
    QCOMPARE(model.snapshot().answer, quint64(0));
}

void TestVmListModel::lookupByTrimmedId()
{
    VmListModel model;
    model.merge(unprepared(vmsFrom(u"a|A|0;b|B|0"_s)));
    // The argument is trimmed before lookup, but the match is case-sensitive, so "B" finds
    // nothing; blank and null ids give -1.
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

    // Four six-field records: id, name, status, ip, os, vmsip.
    const QString rows = u"1|beta|1|10.0.0.9|Windows 7|h2;2|Alpha|0|10.0.0.10|windows 10|h1;"
                         "3|alpha|3|10.0.0.1|Ubuntu|h3;4|桌面|0|10.0.0.2|Windows 7|h1"_s;
    // Column indexes follow the header order checked in cellContents; order 0 is ascending and 1
    // descending. Alpha and alpha compare equal and keep their original order, 2 before 3.
    QTest::newRow("name, ascending, letters without case, stable") << rows << 0 << 0 << "2 3 1 4";
    // Even descending, the tied 2 and 3 keep their original order.
    QTest::newRow("name, descending") << rows << 0 << 1 << "4 1 2 3";
    // Statuses 1, 0, 3, 0 sort to 0, 0, 1, 3, with the tied ids 2 and 4 in their original order.
    QTest::newRow("power state as a number") << rows << 2 << 0 << "2 4 1 3";
    // Without case, "Ubuntu" < "windows 10" < "Windows 7", and the two "Windows 7" rows keep their
    // order.
    QTest::newRow("os") << rows << 5 << 0 << "3 2 1 4";
    QTest::newRow("ip as text") << rows << 6 << 0 << "3 2 4 1";
    // Descending by server h3, h2, h1, h1, with the tied 2 and 4 in their original order.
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
    model.merge(unprepared(vmsFrom(rows)));
    // The int is cast to Qt::SortOrder, where 0 is Qt::AscendingOrder and 1 Qt::DescendingOrder.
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
    model.merge(unprepared(vmsFrom(u"1|c|0;2|b|0;3|a|0"_s)));
    // A persistent index on id 1 (name c) in column 3 must follow its row when the sort moves it
    // from row 0 to row 2.
    const QPersistentModelIndex selected = model.index(0, 3);
    model.sortBy(VmListModel::NameColumn, Qt::AscendingOrder);
    QCOMPARE(selected.row(), 2);
    QCOMPARE(selected.column(), 3);
    QCOMPARE(model.row(selected.row()).vm.id(), u"1"_s);
}

void TestVmListModel::defaultMarkAndChecks()
{
    VmListModel model;
    model.merge(unprepared(vmsFrom(u"1|a|0;2|b|1;3|c|5"_s)));
    // Exactly one row carries the mark, and markDefault(-1) then removes it.
    model.markDefault(1);
    QCOMPARE(rowsOf(model).count(u'*'), 1);
    QVERIFY(model.row(1).isDefault);
    model.markDefault(-1);
    QCOMPARE(rowsOf(model).count(u'*'), 0);

    QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.checkedRows(), QList<int>{1});
    model.invertChecks();
    // Inverting flips every row, so the single checked row 1 becomes unchecked and rows 0 and 2
    // become checked.
    QCOMPARE(model.checkedRows(), (QList<int>{0, 2}));
    const VmListModel::CheckedCounts counts = model.checkedCounts();
    // The checked rows have statuses 0 and 5 and fall one into each count; both have ids, so
    // withId is 2.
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
    // Row 0 is status 1 with a blank address; row 1 is status 1 with an address; row 2 is status
    // 0.
    model.merge(unprepared(vmsFrom(u"1|a|1| |Windows 7|h;2|b|1|10.0.0.1|Ubuntu|h;3|c|0|10.0.0.2|x|h"_s)));
    const QStringList headers{u"计算机名"_s, u"设为默认"_s, u"电源状态"_s, u"Windows虚拟桌面"_s,
                              u"控制台"_s,   u"操作系统"_s, u"IP"_s,       u"虚拟服务器"_s};
    for (int c = 0; c < headers.size(); ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), headers.at(c));
    // The cell text of column 3 differs from its header by a lower-case w.
    QCOMPARE(model.index(0, 3).data().toString(), u"windows虚拟桌面"_s);
    QCOMPARE(model.index(0, 4).data().toString(), u"控制台"_s);
    // The default column has no text; it shows a glyph instead, checked further down.
    QCOMPARE(model.index(0, 1).data().toString(), QString());
    // The remote desktop link needs a running VM with an address, the console link a running VM.
    QCOMPARE(model.index(0, 3).data(VmListModel::LinkRole).toBool(), false);
    QCOMPARE(model.index(1, 3).data(VmListModel::LinkRole).toBool(), true);
    QCOMPARE(model.index(2, 3).data(VmListModel::LinkRole).toBool(), false);
    QCOMPARE(model.index(0, 4).data(VmListModel::LinkRole).toBool(), true);
    QCOMPARE(model.index(2, 4).data(VmListModel::LinkRole).toBool(), false);
    // Cells that are links are painted pure blue; cells without a link are not.
    QCOMPARE(model.index(1, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
    QVERIFY(model.index(2, 4).data(Qt::ForegroundRole).value<QColor>() != QColor(0, 0, 255));
    // Glyphs and icons exist.
    QVERIFY(!model.index(0, 1).data(VmListModel::GlyphRole).value<QPixmap>().isNull());
    QCOMPARE(model.index(0, 2).data(VmListModel::GlyphRole).value<QPixmap>().size(), QSize(24, 24));
    QCOMPARE(model.index(2, 0).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(20, 20));
    // Only the name column offers a check box.
    QVERIFY(model.index(0, 0).flags() & Qt::ItemIsUserCheckable);
    QVERIFY(!(model.index(0, 1).flags() & Qt::ItemIsUserCheckable));
}

// QTEST_MAIN supplies main and creates the application object that the shown view in
// removalsKeepTheStateOfTheRowsThatStay requires.
QTEST_MAIN(TestVmListModel)
#include "tst_vmlistmodel.moc"
