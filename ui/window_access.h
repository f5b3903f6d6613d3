// What assistive tools (screen readers) learn of the two windows: a name for
// every control the user can see.
#pragma once

#include <QAccessible>
#include <string>
#include <string_view>
#include <vector>

#include "ui/window_layout.h"

class QWidget;

namespace rokan::ui {

// The name a screen reader speaks for a control. Controls whose caption
// already says what they are (labels, frames, buttons other than "...")
// keep their caption as their name and have no row.
struct AccessibleName {
    std::string_view name;
    int index = kNoIndex;
    std::string spoken;
};

const std::vector<AccessibleName>& mainAccessibleNames();
const std::vector<AccessibleName>& editorAccessibleNames();

// Names window's controls for assistive tools.
void describeForAssistiveTools(QWidget* window, const Controls& controls,
                               const std::vector<AccessibleName>& names);

// Tells assistive tools how many saves a scan found: the save list and the
// controls that start a scan carry the count as their description, and a
// screen reader speaks it from the control the user is on.
void describeScanOutcome(QWidget* window, int saves);
// Takes the count back once the list no longer shows that scan's saves.
void forgetScanOutcome(QWidget* window);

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
