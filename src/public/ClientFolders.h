#pragma once

// The folders the client uses and its version text.

#include <QString>

QString localAppDataPath();
// This user's folder into which the dialler writes its result (the user's tunnel control folder): only
// the user and root can reach it.
QString dialResultFolder();
QString desktopPath();
QString tempPath();
QString appVersionText();
