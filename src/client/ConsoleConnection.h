#pragma once

// Opening a VM's console: the service names the console's address, the address is probed, and the console
// viewer beside the client is started with "ip:port" as its one argument.

#include <QString>

#include <functional>

struct Session;

// Asks the service for the console address of the VM. Returns the error text, empty on success; ip and
// port are then set (trimmed).
QString consoleAddress(const Session& session, const QString& vmId, QString& ip, QString& port);

// Probes the address and starts the viewer when it answers; otherwise says "连接失败: ". Returns whether the
// user cancelled the probe.
bool openConsole(const QString& ip, const QString& port);

// The reachability probe openConsole uses: server, port, seconds, waiting text; sets cancelled when the user
// closed it. Returns true when the port answered.
using ConsolePortProbe = std::function<bool(const QString& server, const QString& port, int seconds,
                                            const QString& caption, bool& cancelled)>;
// Replaces the probe; an empty function restores the built-in one.
void setConsolePortProbe(ConsolePortProbe probe);
