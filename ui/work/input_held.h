// The user's input held from the program's windows while file work runs.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include "ui/controls/held_keys.h"

namespace rokan::ui {

// While it lives, the user's input reaches no window of the program: clicks,
// keys, the wheel and the close box are dropped, not kept for later. Painting,
// timers and the window manager's pings still run, so a save keeps its
// windows drawn and answering without a second 保存, or a キャンセル, landing
// half-way through it. What reaches the controls without an input event (an
// assistive tool's actions) is held by ControlsHeld (ui/work/controls_held.h).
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
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                // Where a held key went down, and when it was let go, is
                // known past the hold.
                HeldKeys::heldBack(*static_cast<const QKeyEvent*>(event));
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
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
