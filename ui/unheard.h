// Quiet spells for assistive tools (screen readers).
#pragma once

#include <QAccessible>

namespace rokan::ui {

// While it lives, what the program tells assistive tools goes nowhere:
// a window being built and filled, before it is shown, would otherwise send
// a screen reader a burst of changes (each control's value, each list's
// rows) that it works through before it speaks the window at all. Once the
// window is shown the reader asks for what it needs. Holds nest.
class UnheardByAssistiveTools {
public:
    UnheardByAssistiveTools();
    ~UnheardByAssistiveTools();
    UnheardByAssistiveTools(const UnheardByAssistiveTools&) = delete;
    UnheardByAssistiveTools& operator=(const UnheardByAssistiveTools&) = delete;

private:
    QAccessible::UpdateHandler previous_;
};

}  // namespace rokan::ui
