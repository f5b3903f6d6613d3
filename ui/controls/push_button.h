// The push buttons of the windows. Enter (the main key or the keypad's) on
// a focused button presses it, as the space bar does; Enter inside a text
// field stays a key of the field: no button is a dialog's default button,
// so nothing presses one from elsewhere. While a save runs, an assistive
// tool's press is refused. The accessible interface is in this file too.
#pragma once

#include <QPushButton>

namespace rokan::ui {

class PushButton : public QPushButton {
    Q_OBJECT

public:
    PushButton(const QString& caption, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace rokan::ui
