// The busy cursor over every window of the program while a scan, load or
// save runs: a large file takes seconds, and a scan or load happens inside
// one event, so nothing else on screen can say the program is working.
// Taken back before any message box opens.
#pragma once

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>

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

// While it lives, the user's input reaches no window of the program: clicks,
// keys, the wheel and the close box are dropped, not kept for later. Painting,
// timers and the window manager's pings still run, so a save keeps its
// windows drawn and answering without a second 保存, or a キャンセル, landing
// half-way through it. What reaches the controls without an input event (an
// assistive tool's actions) is held by ControlsHeld (ui/save_hold.h).
class InputHeld : public QObject {
    Q_OBJECT

public:
    InputHeld() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputHeld() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputHeld(const InputHeld&) = delete;
    InputHeld& operator=(const InputHeld&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::InputMethod:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TabletPress:
            case QEvent::TabletRelease:
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
            case QEvent::Close:
                return true;
            default:
                return QObject::eventFilter(watched, event);
        }
    }
};

}  // namespace rokan::ui
