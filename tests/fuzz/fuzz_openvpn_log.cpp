// OpenVPN's log as the dialler reads it while it grows: the lines handed out are the same however the
// file grew, and the verdict drawn from them names a line when the tunnel failed.
//
// Input: one byte choosing how the log grows, then the log.

#include "fuzz/FuzzCheck.h"

#include "dialler/OpenVpnLog.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// The lines the reader hands out while the file grows in the given steps.
QStringList linesWhileGrowing(const QString& path, QByteArrayView log, quint8 growth)
{
    QFile::remove(path);
    fuzzcheck::writeFile(path, {});
    GrowingFileReader reader(path);
    QStringList lines;
    QFile file(path);
    if (!file.open(QIODevice::Append))
        fuzzcheck::fail("cannot append", path);
    fuzzcheck::PieceSizes sizes(growth);
    for (qsizetype at = 0; at < log.size();) {
        const qsizetype n = std::min(sizes.next(), log.size() - at);
        file.write(log.sliced(at, n).toByteArray());
        file.flush();
        at += n;
        lines += reader.newLines();
    }
    lines += reader.newLines();
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView log(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString path = fuzzcheck::scratch().filePath(u"openvpn.log"_s);

    fuzzcheck::writeFile(path, log.toByteArray());
    GrowingFileReader whole(path);
    const QStringList lines = whole.newLines();
    fuzzcheck::check(whole.newLines().isEmpty(), "lines handed out twice");
    fuzzcheck::check(linesWhileGrowing(path, log, data[0]) == lines, "a growing log reads otherwise than whole");

    OpenVpnLogClassifier classifier;
    for (const QString& line : lines)
        classifier.feed(line);
    if (classifier.verdict() == OpenVpnLogClassifier::Verdict::Failed)
        fuzzcheck::check(!classifier.failureLine().isEmpty(), "a failed tunnel without a line that says why");
    return 0;
}
