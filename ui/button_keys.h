// Enter on a focused push button presses it, as the space bar does, in
// every window of the program. Enter inside a text field stays a key of the
// field: the windows' buttons are no dialog's default button, so nothing
// presses them from elsewhere.
#pragma once

class QWidget;

namespace rokan::ui {

// Lets Enter (the main key or the keypad's) press each push button of window.
void pressButtonsOnEnter(QWidget* window);

}  // namespace rokan::ui
