// What keeps a save to itself: the controls of both windows carry out
// nothing while it runs, and the file work runs aside so the windows keep
// painting and answering.
#pragma once

#include <QEventLoop>
#include <QItemSelection>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <initializer_list>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "ui/work/quit_signals.h"

namespace rokan::ui {

// While it lives, nothing that reaches a control of the given windows is
// carried out. Input events are dropped by InputHeld; this covers what
// comes in without them: an assistive tool's press of a button, its choice
// of a list entry or an item, its text for a field (the AT-SPI bridge calls
// the controls' accessible interfaces directly). Each control's signals are
// blocked, so no handler runs, and whatever value was changed meanwhile is
// put back when the hold ends. Nothing is disabled, so nothing flashes grey
// and the focus stays where it was; painting and what assistive tools read
// go on. Holds nest.
class ControlsHeld {
public:
    explicit ControlsHeld(std::initializer_list<QWidget*> windows);
    explicit ControlsHeld(const QList<QWidget*>& windows);
    ~ControlsHeld();
    // Whether a hold holds control now.
    static bool holds(const QWidget* control);
    ControlsHeld(const ControlsHeld&) = delete;
    ControlsHeld& operator=(const ControlsHeld&) = delete;

private:
    struct Held {
        QPointer<QWidget> control;
        bool wasBlocked = false;
        QString text;              // a text field's text
        int index = -1;            // a chooser's item
        QPersistentModelIndex current;  // a list's current entry
        QItemSelection selection;       // and its selection
    };
    std::vector<Held> held_;
};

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

// Runs work on a thread of its own and returns what it returned; meanwhile
// this thread runs its events (painting, timers, the window manager's and
// assistive tools' requests), so a sync that takes seconds freezes nothing.
// The caller holds input and controls for the time. A signal that asks the
// program to end, and exit(), wait until the work is over.
template <typename Work>
auto runAside(Work work) -> decltype(work()) {
    std::optional<decltype(work())> result;
    QEventLoop loop;
    FileWorkAside aside;
    std::thread worker = aside.start([&result, &loop, &work, &aside] {
        result.emplace(work());
        // Once the process is exiting (its display gone), the loop never
        // runs again and nothing of it may be touched.
        if (aside.finished()) {
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            aside.told();
        }
    });
    loop.exec();
    worker.join();
    return std::move(*result);
}

}  // namespace rokan::ui
