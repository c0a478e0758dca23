#pragma once

// The main window's merge of a refreshed VM list, measured on the user-interface thread.

// Prints the longest stall of a merge of vmCount VMs with nothing changed and with 1% changed, each beside an
// idle control, the merge beside a bare loop over the same data, and whether the merge's cost grows linearly up
// to ten times as many VMs; at least five rounds at each size. Returns false when a goal is missed (a stall
// that the idle control cannot tell from the machine's noise is not counted as missed).
bool measureMainWindowMerge(int vmCount, int rounds);
