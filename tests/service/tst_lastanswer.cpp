// Reading an answer against the last one: an answer that is the last one byte for byte is reported unchanged
// and not read; any other is read exactly as a fresh decode reads it, whatever the network's pieces, whether or
// not it announced its length, and however it differs (in the middle, at its end, shorter, longer, a fault or a
// broken answer after the same first bytes). The answer read becomes the last one; a failure leaves none. Bytes
// held back are read in slices, and a transport ends a call whose held-back reading outlasts its time-outs.

#include "tst_servicecall_support.h"

#include "service/LastAnswer.h"
#include "service/ResponseDecoder.h"
#include "service/ServiceErrors.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace servicetest;

namespace {

const OperationInfo& listOperation()
{
    for (const OperationInfo& op : serviceOperations()) {
        if (op.name == "ListAllVMOfUser"_L1)
            return op;
    }
    qFatal("no ListAllVMOfUser");
}

QByteArray envelope(const QByteArray& inner)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)"
           "<ListAllVMOfUserResponse xmlns=\"" +
           serviceNamespace().toUtf8() + "\"><ListAllVMOfUserResult>" + inner +
           "</ListAllVMOfUserResult></ListAllVMOfUserResponse></soap:Body></soap:Envelope>";
}

QByteArray vmRecord(int i, int status)
{
    return "<OZVM><name>桌面 " + QByteArray::number(i) + "</name><ip>10.0.0." + QByteArray::number(i % 250) +
           "</ip><status>" + QByteArray::number(status) + "</status><id>vm-" + QByteArray::number(i) +
           "</id><os>Windows 7</os><usb_storage_enable>true</usb_storage_enable><clipboard_enable>false"
           "</clipboard_enable><auto_reset>false</auto_reset><vmsip>10.0.0.1</vmsip></OZVM>";
}

// count VMs, the one at changed (if any) powered on, the others off.
QByteArray listAnswer(int count, int changed = -1)
{
    QByteArray inner;
    for (int i = 0; i < count; ++i)
        inner += vmRecord(i, i == changed ? 1 : 0);
    return envelope(inner);
}

QByteArray faultAnswer(const QByteArray& text)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>)"
           R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><soap:Fault>)"
           "<faultcode>soap:Server</faultcode><faultstring>" +
           text + "</faultstring></soap:Fault></soap:Body></soap:Envelope>";
}

QString dump(const ArrayOfOZVM& vms)
{
    QStringList records;
    for (const OZVM& vm : vms) {
        records.append(u"%1|%2|%3|%4|%5|%6|%7|%8|%9"_s.arg(vm.id(), vm.name_(), vm.ip(), vm.os(), vm.vmsip())
                           .arg(vm.status)
                           .arg(vm.usb_storage_enable)
                           .arg(vm.clipboard_enable)
                           .arg(vm.name__Specified()));
    }
    return records.join(u';');
}

// What reading an answer came to: the VMs, or the error.
QString outcome(const std::function<void(ArrayOfOZVM&)>& read)
{
    ArrayOfOZVM vms;
    try {
        read(vms);
    } catch (const SoapFault& e) {
        return u"fault: "_s + e.message();
    } catch (const CorvaneError& e) {
        return u"error: "_s + e.message();
    }
    return dump(vms);
}

// A fresh decode, the whole answer at once.
QString freshDecode(const QByteArray& answer)
{
    return outcome([&](ArrayOfOZVM& vms) {
        WireSlot slot(vms);
        ResponseDecoder decoder(listOperation(), &slot);
        decoder.addData(answer);
        decoder.finish();
    });
}

struct Compared
{
    QString outcome;
    bool unchanged = false;
};

// The answer read against last as a transport hands it over: in pieces of pieceBytes (0: whole), catching up
// after each piece, with its length announced or not.
Compared readAgainst(LastAnswer& last, bool compare, const QByteArray& answer, qsizetype pieceBytes, bool announce)
{
    Compared c;
    c.outcome = outcome([&](ArrayOfOZVM& vms) {
        WireSlot slot(vms);
        ResponseDecoder decoder(listOperation(), &slot);
        AnswerComparison comparison(last, decoder, compare);
        if (announce)
            comparison.announceLength(answer.size());
        const qsizetype piece = pieceBytes > 0 ? pieceBytes : std::max<qsizetype>(1, answer.size());
        for (qsizetype at = 0; at < answer.size(); at += piece) {
            comparison.addData(QByteArrayView(answer).sliced(at, std::min(piece, answer.size() - at)));
            while (comparison.catchUp()) {
            }
        }
        comparison.bodyEnded();
        while (comparison.catchUp()) {
        }
        comparison.finish();
        c.unchanged = comparison.isUnchanged();
    });
    return c;
}

// An outcome as far as it does not depend on how the network cut the answer: the VMs and a fault's text
// whole, of an error what it is (the reader words what follows a document's end by where the piece ended).
QString sameAs(const QString& outcome)
{
    return outcome.startsWith(u"error: "_s) ? outcome.section(u'：', 0, 0) : outcome;
}

QByteArray withByte(QByteArray bytes, qsizetype at, char c)
{
    bytes[at] = c;
    return bytes;
}

} // namespace

class TestLastAnswer : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatAFreshDecodeReads_data();
    void readsWhatAFreshDecodeReads();
    void withoutCompareEveryAnswerIsRead();
    void heldBackBytesAreReadInSlices();
    void heldBackReadingIsHeldToTheTimeOuts();
};

void TestLastAnswer::readsWhatAFreshDecodeReads_data()
{
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<bool>("unchanged");
    QTest::addColumn<qsizetype>("pieceBytes");
    QTest::addColumn<bool>("announce");

    const QByteArray list = listAnswer(40);
    const qsizetype bodyAt = list.indexOf("<ListAllVMOfUserResponse");
    struct Case
    {
        const char* name;
        QByteArray next;
        bool unchanged;
    };
    const QList<Case> cases{
        {"the same", list, true},
        {"a VM changed in the middle", listAnswer(40, 20), false},
        {"the last VM changed", listAnswer(40, 39), false},
        {"the first byte differs", withByte(list, 0, ' '), false},
        {"the last byte differs", withByte(list, list.size() - 1, '!'), false},
        {"a VM fewer", listAnswer(39), false},
        {"a VM more", listAnswer(41), false},
        {"no VM", listAnswer(0), false},
        {"the last one cut short", list.left(list.size() - 1), false},
        {"the last one and blanks after it", list + "\r\n  ", false},
        {"the last one and more after it", list + "<more/>", false},
        {"a fault after the same first bytes", list.left(bodyAt) + faultAnswer("Session timeout: gone").mid(bodyAt),
         false},
        {"a broken record after the same first bytes", list.left(list.size() / 2) + "<status>x</status>", false},
        {"not UTF-8 after the same first bytes", withByte(list, list.size() / 2, char(0xC0)), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(4096)}) {
            for (const bool announce : {false, true})
                QTest::addRow("%s, pieces of %lld%s", c.name, qlonglong(piece), announce ? ", length announced" : "")
                    << list << c.next << c.unchanged << piece << announce;
        }
    }
    // An answer whose last one announced another length, although their bytes are the same (compressed on the
    // way): read, not taken for another.
    QTest::addRow("the same, the last one announced no length") << list << list << false << qsizetype(0) << true;
}

void TestLastAnswer::readsWhatAFreshDecodeReads()
{
    QFETCH(QByteArray, last);
    QFETCH(QByteArray, next);
    QFETCH(bool, unchanged);
    QFETCH(qsizetype, pieceBytes);
    QFETCH(bool, announce);

    const bool lastAnnounced = QByteArray(QTest::currentDataTag()).contains("announced no length") ? false : announce;
    LastAnswer kept;
    const Compared first = readAgainst(kept, true, last, 0, lastAnnounced);
    QCOMPARE(first.outcome, freshDecode(last));
    QVERIFY(!first.unchanged);
    QCOMPARE(kept.size(), last.size());

    const Compared second = readAgainst(kept, true, next, pieceBytes, announce);
    QCOMPARE(second.unchanged, unchanged);
    if (unchanged)
        QCOMPARE(second.outcome, QString());
    else
        QCOMPARE(sameAs(second.outcome), sameAs(freshDecode(next)));

    const bool failed = second.outcome.startsWith(u"error: "_s) || second.outcome.startsWith(u"fault: "_s);
    if (failed) {
        // A failed answer is nothing to compare with: the next is read whole.
        QVERIFY(kept.isEmpty());
        const Compared after = readAgainst(kept, true, last, pieceBytes, announce);
        QVERIFY(!after.unchanged);
        QCOMPARE(sameAs(after.outcome), sameAs(freshDecode(last)));
    } else {
        // The answer read is the last one now.
        QCOMPARE(kept.size(), next.size());
        const Compared again = readAgainst(kept, true, next, pieceBytes, announce);
        QVERIFY(again.unchanged);
    }
}

void TestLastAnswer::withoutCompareEveryAnswerIsRead()
{
    const QByteArray list = listAnswer(10);
    LastAnswer kept;
    readAgainst(kept, true, list, 0, true);
    const Compared c = readAgainst(kept, false, list, 0, true);
    QVERIFY(!c.unchanged);
    QCOMPARE(c.outcome, freshDecode(list));
    // Kept all the same, for the next comparison.
    QVERIFY(readAgainst(kept, true, list, 0, true).unchanged);
}

// Bytes held back until the first difference are read a slice at a time, so that the transport looks at its
// clocks in between, as it would while they arrive.
void TestLastAnswer::heldBackBytesAreReadInSlices()
{
    const QByteArray list = listAnswer(400);
    LastAnswer kept;
    readAgainst(kept, true, list, 0, true);
    const QByteArray next = listAnswer(400, 399);
    ArrayOfOZVM vms;
    WireSlot slot(vms);
    ResponseDecoder decoder(listOperation(), &slot);
    AnswerComparison comparison(kept, decoder, true);
    comparison.announceLength(next.size());
    comparison.addData(next);
    int slices = 0;
    while (comparison.catchUp())
        ++slices;
    QVERIFY2(slices >= next.size() / (8 * 1024), qPrintable(QString::number(slices)));
    comparison.finish();
    QCOMPARE(dump(vms), freshDecode(next));
}

// A sink whose reading of held-back bytes never ends.
class EndlessCatchUp : public AnswerSink
{
public:
    void addData(QByteArrayView) override {}
    bool catchUp() override
    {
        QThread::msleep(5);
        return true;
    }
    void finish() override {}
};

// The transport looks at its clocks while a sink catches up: a call whose reading outlasts the time-outs ends
// with the time-out, both while the answer arrives and once it is all there.
void TestLastAnswer::heldBackReadingIsHeldToTheTimeOuts()
{
    CannedService canned(listAnswer(3));
    SoapTransport transport({.connectTimeout = 300, .receiveTimeout = 300});
    transport.setUrl(endpoint(canned.port()));
    EndlessCatchUp sink;
    QElapsedTimer clock;
    clock.start();
    QString error;
    try {
        transport.post("action", "<request/>", sink, false);
    } catch (const SoapTransportError& e) {
        error = e.message();
    }
    QVERIFY2(error.contains(u"规定时间内"_s), qPrintable(error));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestLastAnswer)
#include "tst_lastanswer.moc"
