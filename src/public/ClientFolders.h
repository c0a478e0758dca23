#pragma once

// The folders the client uses and its version text.

#include <QString>

QString localAppDataPath();
QString commonAppDataPath();
QString desktopPath();
QString tempPath();
QString appVersionText();
