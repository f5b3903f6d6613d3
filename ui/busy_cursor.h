// The busy cursor over every window of the program while a scan, load or
// save runs: a large file takes seconds, and all of it happens inside one
// event, so nothing else on screen can say the program is working. Taken
// back before any message box opens.
#pragma once

#include <QGuiApplication>

namespace rokan::ui {

class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Runs work under the busy cursor and gives back what it returned.
template <typename Work>
auto whileBusy(Work work) {
    const BusyCursor busy;
    return work();
}

}  // namespace rokan::ui
