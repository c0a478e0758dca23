// An answer read against the last one (the VM-list refresh): whatever the two answers, the second reads exactly
// as a fresh decode reads it, or, when it is the last one byte for byte and that one was read without error, is
// reported unchanged; a failed answer leaves nothing to compare with, a good one becomes the last one.
//
// Input: one byte choosing how the second answer is cut into pieces, two bytes giving where the first answer
// ends, then both answers.

#include "fuzz/FuzzCheck.h"

#include "service/LastAnswer.h"
#include "service/OZDesktopService.h"
#include "service/ResponseDecoder.h"
#include "service/ServiceErrors.h"
#include "service/SoapWire.h"

using namespace Qt::StringLiterals;

namespace {

const OperationInfo& listOperation()
{
    static const OperationInfo* const op = [] {
        for (const OperationInfo& candidate : serviceOperations()) {
            if (candidate.name == "ListAllVMOfUser"_L1)
                return &candidate;
        }
        fuzzcheck::fail("no ListAllVMOfUser");
    }();
    return *op;
}

QString describe(const ArrayOfOZVM& vms)
{
    QString out;
    for (const OZVM& vm : vms) {
        out += u"%1|%2|%3|%4|%5|%6|%7|%8|%9;"_s.arg(vm.id(), vm.name_(), vm.ip(), vm.os(), vm.vmsip())
                   .arg(vm.status)
                   .arg(vm.usb_storage_enable)
                   .arg(vm.clipboard_enable)
                   .arg(vm.id_Specified());
    }
    return out;
}

struct Outcome
{
    QString kind;
    QString text;
    bool unchanged = false;

    // A broken answer fails either way, but the reader may notice it at another place.
    bool sameAs(const Outcome& other) const { return kind == other.kind && (kind == u"error"_s || text == other.text); }
};

Outcome read(const std::function<bool(AnswerSink&)>& feed)
{
    ArrayOfOZVM vms;
    Outcome o;
    try {
        WireSlot slot(vms);
        ResponseDecoder decoder(listOperation(), &slot);
        o.unchanged = feed(decoder);
        o.kind = u"ok"_s;
        o.text = describe(vms);
    } catch (const SoapFault& fault) {
        o.kind = u"fault"_s;
        o.text = fault.faultCode() + u'|' + fault.message();
    } catch (const CorvaneError& error) {
        o.kind = u"error"_s;
        o.text = error.message();
    }
    return o;
}

Outcome fresh(QByteArrayView answer)
{
    return read([&](AnswerSink& decoder) {
        decoder.addData(answer);
        decoder.finish();
        return false;
    });
}

// As the transport hands it over: in pieces, catching up after each, then the end of the body.
Outcome against(LastAnswer& last, QByteArrayView answer, quint8 cutting)
{
    return read([&](AnswerSink& decoder) {
        AnswerComparison comparison(last, decoder, true);
        fuzzcheck::PieceSizes sizes(cutting);
        for (qsizetype at = 0; at < answer.size();) {
            const qsizetype n = std::min(sizes.next(), answer.size() - at);
            comparison.addData(answer.sliced(at, n));
            while (comparison.catchUp()) {
            }
            at += n;
        }
        comparison.bodyEnded();
        while (comparison.catchUp()) {
        }
        comparison.finish();
        return comparison.isUnchanged();
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const quint8 cutting = data[0];
    const QByteArrayView both(reinterpret_cast<const char*>(data) + 3, qsizetype(size - 3));
    const qsizetype split = std::min<qsizetype>(both.size(), data[1] * 256 + data[2]);
    const QByteArrayView first = both.first(split);
    const QByteArrayView second = both.sliced(split);

    LastAnswer last;
    const Outcome firstRead = against(last, first, cutting);
    const Outcome firstFresh = fresh(first);
    fuzzcheck::check(
        firstRead.sameAs(firstFresh) && !firstRead.unchanged, "a first answer reads otherwise",
        u"\nread:  %1 %2\nfresh: %3 %4"_s.arg(firstRead.kind, firstRead.text, firstFresh.kind, firstFresh.text));
    fuzzcheck::check(firstRead.kind == u"ok"_s ? last.size() == first.size() : last.isEmpty(),
                     "a first answer is kept exactly when it was read");

    const Outcome secondRead = against(last, second, cutting);
    const bool same = firstRead.kind == u"ok"_s && second == first;
    if (same) {
        fuzzcheck::check(secondRead.unchanged && secondRead.kind == u"ok"_s, "the same answer is not unchanged");
    } else {
        const Outcome secondFresh = fresh(second);
        fuzzcheck::check(!secondRead.unchanged && secondRead.sameAs(secondFresh), "a second answer reads otherwise",
                         u"\nread:  %1 %2 %3\nfresh: %4 %5"_s.arg(secondRead.kind, secondRead.text)
                             .arg(secondRead.unchanged)
                             .arg(secondFresh.kind, secondFresh.text));
    }
    fuzzcheck::check(secondRead.kind == u"ok"_s ? last.size() == second.size() : last.isEmpty(),
                     "a second answer is kept exactly when it was read");
    return 0;
}
