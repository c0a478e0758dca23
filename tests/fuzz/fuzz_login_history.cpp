// "LoginServers.txt": any bytes load into a history, and the history written and read back holds the same
// records. The reader trims each line, so only the line's two ends may lose blanks.

#include "fuzz/FuzzCheck.h"
#include "fuzz/LoginRecords.h"

#include "public/ClientState.h"
#include "public/LoginHistory.h"
#include "public/Routines.h"

using namespace Qt::StringLiterals;

namespace {

QStringList records()
{
    return comparableLoginRecords(loginHistory().entries(), false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    clientFiles().historyFile = fuzzcheck::scratch().filePath(u"LoginServers.txt"_s);
    fuzzcheck::writeFile(clientFiles().historyFile, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    loginHistory().load();
    const QStringList loaded = records();
    loginHistory().save();
    const QByteArray written = fuzzcheck::readFile(clientFiles().historyFile);
    loginHistory().load();
    fuzzcheck::check(records() == loaded, "the history written and read back holds other records",
                     u"\nread:    %1\nwritten: %2\nagain:   %3"_s.arg(loaded.join(u'\n'), QString::fromUtf8(written),
                                                                      records().join(u'\n')));
    return 0;
}
