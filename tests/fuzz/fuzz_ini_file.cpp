// "corvane.ini": any bytes read and written back stay exactly as they were, and a key written into the file
// reads back while the client's own sections keep every value they held.

#include "fuzz/FuzzCheck.h"

#include "public/Errors.h"
#include "public/IniFile.h"

#include <QMap>

using namespace Qt::StringLiterals;

namespace {

// The values of the client's sections, by section and key.
QMap<QString, QString> clientValues(const IniFile& ini)
{
    QMap<QString, QString> values;
    for (const QString& section : {u"system"_s, u"OpenVPN"_s}) {
        for (const QString& key : ini.readSection(section))
            values.insert(section + u'/' + key.toLower(), ini.readString(section, key, QString()));
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = fuzzcheck::scratch().filePath(u"corvane.ini"_s);
    fuzzcheck::writeFile(path, bytes);

    QMap<QString, QString> before;
    {
        IniFile ini(path);
        before = clientValues(ini);
        ini.updateFile();
    }
    fuzzcheck::check(fuzzcheck::readFile(path) == bytes, "the file read and written back changed");

    // The start-up reads the time-outs; a login writes the server it used.
    {
        IniFile ini(path);
        ini.writeString(u"system"_s, u"host"_s, u"服务器:8080"_s);
        ini.updateFile();
    }
    const IniFile reread(path);
    fuzzcheck::check(reread.readString(u"system"_s, u"host"_s, QString()) == u"服务器:8080"_s,
                     "a value written does not read back");
    QMap<QString, QString> after = clientValues(reread);
    before.insert(u"system/host"_s, u"服务器:8080"_s);
    fuzzcheck::check(after == before, "writing one key changed other values");
    return 0;
}
