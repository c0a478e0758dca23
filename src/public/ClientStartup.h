#pragma once

// The client's start-up and shut-down of its shared state: the per-user folder, log, ini file, branding,
// registry settings and login history.

// The service's time-outs from "corvane.ini", in milliseconds.
struct ServiceTimeouts
{
    int send = 0;
    int connect = 0;
    int receive = 0;
};

// Fills the shared state in its fixed order and returns the service's time-outs, for the options of the
// program's calls. Raises FileError when the per-user folder cannot be made.
ServiceTimeouts startUpClient();
// Releases what the start-up made, in reverse order.
void shutDownClient();
