#pragma once

#include <QStringList>

class QApplication;
class QIcon;

// The client's look: its icon and style sheet, applied once to the whole application.
void applyClientSkin(QApplication& app);

// An icon made of the client's own PNG pictures, one file per size. They are read as PNG without probing
// their format, which would load every picture plug-in of Qt.
QIcon builtInIcon(const QStringList& pngFiles);
