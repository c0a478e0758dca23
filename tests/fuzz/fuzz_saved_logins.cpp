// "LoginServers_ex.txt": any bytes load into the alias store, and the store written and read back holds the
// same records, passwords included (they are written scrambled). The reader trims each line, so only the
// line's two ends may lose blanks.

#include "fuzz/FuzzCheck.h"
#include "fuzz/LoginRecords.h"

#include "client/SavedLogins.h"
#include "public/Routines.h"

using namespace Qt::StringLiterals;

namespace {

QStringList records(const SavedLogins& store)
{
    return comparableLoginRecords(store.records(), true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzcheck::scratch().filePath(u"LoginServers_ex.txt"_s);
    fuzzcheck::writeFile(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    SavedLogins store(path);
    store.loadData();
    const QStringList loaded = records(store);
    store.saveData();
    SavedLogins again(path);
    again.loadData();
    fuzzcheck::check(records(again) == loaded, "the saved logins written and read back hold other records",
                     u"\nread:  %1\nagain: %2"_s.arg(loaded.join(u'\n'), records(again).join(u'\n')));
    return 0;
}
