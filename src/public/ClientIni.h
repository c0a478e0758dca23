#pragma once

// Every key of the per-user "corvane.ini" that the client reads or writes, with its section and its
// default, in one table; read and written through the typed routines below.

#include "public/IniFile.h"

#include <QString>

template <typename Value> struct IniSetting
{
    QString section;
    QString key;
    Value fallback;
};

namespace ClientIniKey {

// Section "system": the last login, the service link, the main window.
inline const IniSetting<QString> host{QStringLiteral("system"), QStringLiteral("host"), QString()};
inline const IniSetting<QString> user{QStringLiteral("system"), QStringLiteral("User"), QString()};
// Scrambled; empty unless the user asked for the password to be remembered.
inline const IniSetting<QString> password{QStringLiteral("system"), QStringLiteral("Passwd"), QString()};
inline const IniSetting<bool> rememberPassword{QStringLiteral("system"), QStringLiteral("rememberpwd"), false};
inline const IniSetting<bool> throughTunnel{QStringLiteral("system"), QStringLiteral("byInternetConnect"), false};
inline const IniSetting<int> sendTimeout{QStringLiteral("system"), QStringLiteral("SendTimeout"), 600000};
inline const IniSetting<int> connectTimeout{QStringLiteral("system"), QStringLiteral("ConnectTimeout"), 600000};
inline const IniSetting<int> receiveTimeout{QStringLiteral("system"), QStringLiteral("ReceiveTimeout"), 600000};
// One more certificate or CA file that the transports trust.
inline const IniSetting<QString> trustedCertificateFile{QStringLiteral("system"),
                                                        QStringLiteral("TrustedCertificateFile"), QString()};
// The VM list's column widths by column index, each followed by ",".
inline const IniSetting<QString> columnWidths{QStringLiteral("system"), QStringLiteral("columnsWidth"), QString()};
// A missing or zero value is replaced by the default and written back.
inline const IniSetting<int> powerOnBatchSize{QStringLiteral("system"), QStringLiteral("PowerOnComputerNumOneTime"), 5};
inline const IniSetting<int> powerOnWaitSeconds{QStringLiteral("system"), QStringLiteral("PowerOnComputerWaitSeconeds"),
                                                90};

// Section "OpenVPN": the tunnel.
inline const IniSetting<QString> vpnServer{QStringLiteral("OpenVPN"), QStringLiteral("serverAddr"), QString()};
inline const IniSetting<QString> vpnPort{QStringLiteral("OpenVPN"), QStringLiteral("serverPort"), QString()};
inline const IniSetting<int> dialTimeoutSeconds{QStringLiteral("OpenVPN"), QStringLiteral("connectingTimeout"), 30};

} // namespace ClientIniKey

inline QString readSetting(const IniFile& ini, const IniSetting<QString>& setting)
{
    return ini.readString(setting.section, setting.key, setting.fallback);
}
inline int readSetting(const IniFile& ini, const IniSetting<int>& setting)
{
    return ini.readInteger(setting.section, setting.key, setting.fallback);
}
inline bool readSetting(const IniFile& ini, const IniSetting<bool>& setting)
{
    return ini.readBool(setting.section, setting.key, setting.fallback);
}
inline void writeSetting(IniFile& ini, const IniSetting<QString>& setting, const QString& value)
{
    ini.writeString(setting.section, setting.key, value);
}
inline void writeSetting(IniFile& ini, const IniSetting<int>& setting, int value)
{
    ini.writeInteger(setting.section, setting.key, value);
}
inline void writeSetting(IniFile& ini, const IniSetting<bool>& setting, bool value)
{
    ini.writeBool(setting.section, setting.key, value);
}
