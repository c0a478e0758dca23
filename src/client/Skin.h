#pragma once

class QApplication;

// The client's look: its icon and style sheet, applied once to the whole application.
void applyClientSkin(QApplication& app);
