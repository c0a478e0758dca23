#pragma once

// Starting, recording and ending the programs a login uses: the remote desktop client with a filled
// ".rdp" template, the console viewer, the upgrader, and the VPN dialler's command line.

#include "public/RdpClientProcess.h"
#include "public/WindowsVersion.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The programs the client starts or ends, in one table so tests can point them at stand-ins.
enum class LaunchedProgram { RdpClient, Viewer, Dialler, OpenVpn };

// The program's file name as the process table shows it.
QString launchedProgramName(LaunchedProgram program);
// The file to start: the RDP client and OpenVPN by name from the search path, the viewer and the dialler
// beside the client.
QString launchedProgramPath(LaunchedProgram program);
// Points a program at another file; an empty path restores the built-in one.
void setLaunchedProgramPathForTesting(LaunchedProgram program, const QString& path);

// Replaces the start of startRecorded's programs (an empty function restores it).
void setProcessStarterForTesting(std::function<qint64(const QString& commandLine)> starter);

// Starts a command line (no shell) and records the new process id in startedProcessIds() once.
// Result: the process id, or -101.
int startRecorded(const QString& commandLine);

// Starts a command line in the client's folder and waits until the program ends. A failed start is silent.
void runAndWait(const QString& commandLine);

// The remote desktop template for a version class and network choice.
QString rdpTemplateName(WindowsVersion version, bool byInternetConnect);

// Fills the template chosen by programState().windowsVersion and whether the session goes through the VPN tunnel
// with the host (its address and port each trimmed), saves it as
// "velmar.rdp" in this user's private folder (platform::privateRuntimeDir) and starts the RDP client on it,
// recorded as startRecorded records its programs. The prompts answer the certificate question the RDP client
// asks and tell why it ended with an error (RdpClientProcess). Raises CorvaneError for a host with a line break
// (before anything is written) and FileError when the template or the copy fails.
int openRemoteDesktop(const QString& host, bool throughTunnel, RdpClientPrompts prompts = {});

// Ends the RDP client and viewer processes the client started, by the rule of the version class. Result: -3,
// or the error code of the last failed termination.
int endStartedViewers(WindowsVersion version);
inline int endStartedViewers()
{
    return endStartedViewers(windowsVersionClass());
}

// The dialler's parameter text: the five fields joined by single blanks, empty ones kept. The password's
// field stays empty: the password goes over the dialler's standard input (dialPasswordInput).
QString dialParameterText(const QString& vpnIp, const QString& vpnPort, const QString& user, int timeoutSeconds);
// What the dialler reads on its standard input: the scrambled password and a line end.
QByteArray dialPasswordInput(const QString& password);
// The "开始拨号" log text: the dialler's path, a blank and its parameters.
QString dialStartLogText(const QString& diallerPath, const QString& vpnIp, const QString& vpnPort, const QString& user,
                         int timeoutSeconds);
