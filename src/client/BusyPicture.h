#pragma once

// The turning "busy" picture the waiting dialogs show.

class QLabel;

// Shows the picture in the label and starts it; the animation belongs to the label.
void showBusyPicture(QLabel* label);
