// "LoginServers.txt": any bytes load into a history, and the history written and read back holds the same
// records. The reader trims each line, so only the line's two ends may lose blanks.

#include "fuzz/FuzzCheck.h"

#include "public/ClientState.h"
#include "public/LoginHistory.h"
#include "public/Routines.h"

using namespace Qt::StringLiterals;

namespace {

// The records as the file carries them; the line's first and last field compared as trimming leaves them.
QStringList records()
{
    QStringList out;
    for (const auto& info : loginHistory().entries()) {
        QStringList fields = joinServerLoginFields(*info, false).split(u',');
        fields.first() = trimmedText(fields.first());
        fields.last() = trimmedText(fields.last());
        out += fields.join(u'|');
    }
    return out;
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
