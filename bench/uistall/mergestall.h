#pragma once

// The main window's merge of a refreshed VM list, measured on the user-interface thread.

// Prints how long a refresh's hand-over to the main window holds the UI thread, in wall time and in the thread's
// own CPU time, median and range beside idle controls around each round, at vmCount and ten times as many VMs:
// with nothing changed, with 100 rows changed, with 100 rows replaced by new ones and with every row changed (at
// least five rounds each); the hand-over with nothing changed beside a bare loop over the same data; and how the
// cost of changing every row grows from vmCount to ten times as many. Returns false when a goal is missed on the
// median of the UI thread's CPU time.
bool measureMainWindowMerge(int vmCount, int rounds);
