// What fetched VMs change in a snapshot of the VM list: only what differs is reported (a refresh that changes
// nothing hands over nothing), by the snapshot's rows in order, with removals in runs; and the packed VMs keep
// every text exactly.

#include "service/VmListChanges.h"
#include "support/VmRecords.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The changes as "row:fields" updates, appended ids and removed runs, each list joined by " ".
QString describe(const VmListChanges& changes)
{
    // Each update becomes "row:letters", with one letter per changed field. The letters always
    // come in the fixed order n, i, o, v, s, whatever order the flag bits are in. For example, an
    // update of row 1 whose fields hold Ip and Os reads "1:io".
    QStringList updates;
    for (const VmListChanges::RowUpdate& u : changes.updates) {
        QString fields;
        // This list of pairs fixes both the letter for each flag and the order the letters are
        // written in. A new field in VmListChanges needs a pair here, or its changes vanish from
        // the description.
        for (const auto& [field, letter] : {std::pair{VmListChanges::Name, u'n'}, std::pair{VmListChanges::Ip, u'i'},
                                            std::pair{VmListChanges::Os, u'o'}, std::pair{VmListChanges::Vmsip, u'v'},
                                            std::pair{VmListChanges::Status, u's'}}) {
            if (u.fields & field)
                fields += letter;
        }
        updates.append(u"%1:%2"_s.arg(u.row).arg(fields));
    }
    QStringList appended;
    // Appended VMs are listed by id only, in the order the changes hold them.
    for (const OZVM& vm : changes.appended)
        appended.append(vm.id());
    QStringList removed;
    // Each removed run is a pair of snapshot rows, first and last, both inclusive. So a single
    // removed row shows as "2-2", not "2".
    for (const auto& [first, last] : changes.removedRuns)
        removed.append(u"%1-%2"_s.arg(first).arg(last));
    // Empty lists join to empty strings. A change set with nothing in it therefore reads exactly
    // "updates ; appended ; removed ", and changes() compares isEmpty() against that string.
    return u"updates %1; appended %2; removed %3"_s.arg(updates.join(u' '), appended.join(u' '), removed.join(u' '));
}

} // namespace

class TestVmListChanges : public QObject
{
    Q_OBJECT

private slots:
    void changes_data();
    void changes();
    void packedVmsKeepEveryText();
};

void TestVmListChanges::changes_data()
{
    // Both columns are lists of VMs in the text form that vmsFrom reads. Records are split by ';'
    // and fields by '|', with the id first. Fields left off a record stay empty.
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("fetched");
    QTest::addColumn<QString>("expected");
    // powerStateChanged is expected true exactly in the rows where some update carries the s
    // letter.
    QTest::addColumn<bool>("powerStateChanged");
    // Merged again, such VMs would change a row again.
    QTest::addColumn<bool>("repeatsAnId");

    // Rows are matched by id, not by position. Here the same two VMs come back swapped with equal
    // values, so nothing is reported.
    QTest::newRow("nothing changed, in another order") << "a|A|1|ip|os|h;b|B|0"
                                                       << "b|B|0;a|A|1|ip|os|h"
                                                       << "updates ; appended ; removed " << false << false;
    // Tabs and spaces around ids and values are ignored when comparing, so " a\t| A" is still VM a
    // with name A.
    QTest::newRow("white space around ids and values is no change")
        << "a|A|1|ip|os|h"
        << " a\t| A|1|ip |\tos|h  "
        << "updates ; appended ; removed " << false << false;
    // Trace: snapshot row 0 is c, whose second field changes from C to C2, giving "0:n". Row 1 is
    // b, whose ip changes and whose os goes from empty to "os", giving "1:io". Row 2 is a, whose
    // third field changes from 0 to 1, giving "2:s".
    QTest::newRow("only the fields that differ, by the snapshot's rows")
        << "c|C|0;b|B|0|ip;a|A|0"
        << "a|A|1;b|B|0|ip2|os;c|C2|0"
        << "updates 0:n 1:io 2:s; appended ; removed " << true << false;
    // Trace: the snapshot holds a to f at rows 0 to 5. Only b (row 1) and e (row 4) come back, so
    // rows 0, 2 to 3 and 5 are removed as three runs. x comes first among the new ids and y
    // second. x appears twice, so repeatsAnId is set.
    QTest::newRow("removals in runs, new ids at the end in the order they first come")
        << "a|A;b|B;c|C;d|D;e|E;f|F"
        << "x|X;b|B;y|Y;e|E;x|X2"
        << "updates ; appended x y; removed 0-0 2-3 5-5" << false << true;
    // An empty fetched list is not read as "every VM is gone". The snapshot stays as it is.
    QTest::newRow("an empty list changes nothing") << "a|A;b|B"
                                                   << ""
                                                   << "updates ; appended ; removed " << false << false;
    // Unlike the empty list, a list of VMs whose ids are only blank removes every row, here as the
    // single run 0-1. The blank-id records are not appended either.
    QTest::newRow("blank ids only remove every row") << "a|A;b|B"
                                                     << " |X;|Y"
                                                     << "updates ; appended ; removed 0-1" << false << false;
    // VM a comes twice, first with status 1 and then back at 0. The row is still reported with s
    // and a power state change, and repeatsAnId flags the repeated id.
    QTest::newRow("a status changed and changed back") << "a|A|0"
                                                       << "a|A|1;a|A|0"
                                                       << "updates 0:s; appended ; removed " << true << true;
}

void TestVmListChanges::changes()
{
    QFETCH(QString, rows);
    QFETCH(QString, fetched);
    QFETCH(QString, expected);
    QFETCH(bool, powerStateChanged);
    QFETCH(bool, repeatsAnId);

    // The snapshot is made with version 42 so that the test can check that between() hands that
    // version on as baseVersion.
    const VmListChanges changes =
        VmListChanges::between(VmListSnapshot{vmsFrom(rows), 42}, PackedVmList(vmsFrom(fetched)));
    QCOMPARE(changes.baseVersion, quint64(42));
    QCOMPARE(describe(changes), expected);
    QCOMPARE(changes.powerStateChanged, powerStateChanged);
    QCOMPARE(changes.repeatsAnId, repeatsAnId);
    // isEmpty() must agree with the description: it is true exactly when no update, no appended VM
    // and no removed run is left.
    QCOMPARE(changes.isEmpty(), expected == u"updates ; appended ; removed "_s);
}

void TestVmListChanges::packedVmsKeepEveryText()
{
    // These texts are kept with their outer spaces and tab and with a character outside the Basic
    // Multilingual Plane (a surrogate pair in UTF-16). The second VM has an empty id, name and ip
    // with status 0. The packed list must give back each text exactly, unlike between(), which
    // compares values trimmed.
    ArrayOfOZVM vms = vmsFrom(u" id 1 |桌面 \U0001F5A5|7| 10.0.0.1|Windows 7\t|h;||0;x|X|1"_s);
    // Flags are set on some VMs only, so a copy that mixed up rows or dropped a flag would fail
    // the comparison.
    vms[0].usb_storage_enable = true;
    vms[0].Setresident_on_ip(u"10.9.9.9"_s);
    vms[0].auto_reset = true;
    vms[2].clipboard_enable = true;
    const PackedVmList packed(vms);
    QCOMPARE(packed.size(), 3);
    for (qsizetype i = 0; i < vms.size(); ++i) {
        // rowCopy rebuilds an OZVM from row i of the packed storage. Every field the row keeps is
        // compared with the VM it was packed from.
        const OZVM copy = packed.rowCopy(i);
        QCOMPARE(copy.id(), vms[i].id());
        QCOMPARE(copy.name_(), vms[i].name_());
        QCOMPARE(copy.ip(), vms[i].ip());
        QCOMPARE(copy.os(), vms[i].os());
        QCOMPARE(copy.vmsip(), vms[i].vmsip());
        QCOMPARE(copy.status, vms[i].status);
        QCOMPARE(copy.usb_storage_enable, vms[i].usb_storage_enable);
        QCOMPARE(copy.clipboard_enable, vms[i].clipboard_enable);
        // text() gives a view into the packed storage, and it must equal the id that rowCopy
        // returns.
        QCOMPARE(packed.text(i, PackedVmList::Id), QStringView(vms[i].id()));
        // A row keeps neither the hosting address nor the reset flag.
        QCOMPARE(copy.resident_on_ip(), QString());
        QVERIFY(!copy.auto_reset);
    }
}

QTEST_APPLESS_MAIN(TestVmListChanges)
#include "tst_vmlistchanges.moc"
