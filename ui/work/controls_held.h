// What keeps file work and the modal windows to themselves: the controls
// of the windows under them carry out nothing meanwhile.
#pragma once

#include <QItemSelection>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <initializer_list>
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

// The controls of window itself: a window it owns (the editor stands over
// the main window) has its own.
QList<QWidget*> ownControls(const QWidget* window);

}  // namespace rokan::ui
