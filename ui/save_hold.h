// What keeps a save to itself: the controls of both windows carry out
// nothing while it runs, and the file work runs aside so the windows keep
// painting and answering.
#pragma once

#include <QEventLoop>
#include <QItemSelection>
#include <QPalette>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <initializer_list>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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
    ~ControlsHeld();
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

// While it lives, the controls of the given windows tell assistive tools
// the truth about a save: each reports itself unavailable and each window
// busy, and Qt's own accessible actions refuse them (a press that Qt would
// carry out a moment later is not even begun). On screen nothing changes:
// the windows draw their unavailable state in their usual colours, and the
// focus stays where it was. Holds nest.
class UnavailableWhileSaving {
public:
    explicit UnavailableWhileSaving(std::initializer_list<QWidget*> windows);
    ~UnavailableWhileSaving();
    UnavailableWhileSaving(const UnavailableWhileSaving&) = delete;
    UnavailableWhileSaving& operator=(const UnavailableWhileSaving&) = delete;

    // Whether window is busy with a save, for its accessible interface.
    static bool busy(const QWidget* window);

private:
    struct Window {
        QPointer<QWidget> window;
        bool ownPalette = false;
        QPalette palette;
        bool wasBusy = false;
    };
    std::vector<Window> windows_;
    std::vector<QPointer<QWidget>> withdrawn_;
};

// Runs work on a thread of its own and returns what it returned; meanwhile
// this thread runs its events (painting, timers, the window manager's and
// assistive tools' requests), so a sync that takes seconds freezes nothing.
// The caller holds input and controls for the time.
template <typename Work>
auto runAside(Work work) -> decltype(work()) {
    std::optional<decltype(work())> result;
    QEventLoop loop;
    std::thread worker([&result, &loop, &work] {
        result.emplace(work());
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return std::move(*result);
}

}  // namespace rokan::ui
