// What assistive tools hear of a save: the windows are busy, and their
// controls unavailable, for as long as it runs.
#pragma once

#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <vector>

namespace rokan::ui {

// While it lives, the given windows tell assistive tools the truth about a
// save: each window reports itself busy and each of its controls
// unavailable, and the controls' accessible interfaces refuse every action
// meanwhile (reachableByTools, tool_reach.h), a press among them, which Qt
// would carry out a moment later. On screen nothing changes: nothing is disabled, so
// nothing turns grey and the focus stays where it was. Holds nest.
class UnavailableWhileSaving {
public:
    explicit UnavailableWhileSaving(std::initializer_list<QWidget*> windows);
    ~UnavailableWhileSaving();
    UnavailableWhileSaving(const UnavailableWhileSaving&) = delete;
    UnavailableWhileSaving& operator=(const UnavailableWhileSaving&) = delete;

    // Whether the window of widget is busy with a save.
    static bool busy(const QWidget* widget);
    // Makes window report itself busy to assistive tools while a save runs.
    static void tellOf(QWidget* window);

private:
    std::vector<QPointer<QWidget>> windows_;
};

}  // namespace rokan::ui
