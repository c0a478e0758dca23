#pragma once

// The TCP probe itself: tries one connection and says whether it was made. It runs off the UI thread
// (PortProbeDialog starts it) and touches nothing of the dialog.

#include <QString>

// Waits at most timeoutSeconds (at least one second) for the connection.
bool probeTcpPort(const QString& host, const QString& port, int timeoutSeconds);
