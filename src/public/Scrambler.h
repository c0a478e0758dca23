#pragma once

#include <QByteArray>
#include <QString>

// The password scrambler of the login history and of the VPN dialler's command line.
QString BSCry_Encrypt(const QString& plainText);
QString BSCry_Decrypt(const QString& scrambledText); // the input itself when it cannot be read
