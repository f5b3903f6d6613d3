#include "ui/controls/held_keys.h"

#include <QApplication>
#include <QKeyEvent>

namespace rokan::ui {
namespace {

// For each key: the time of its last release.
QHash<int, quint64>& releasedAt() {
    static QHash<int, quint64> times;
    return times;
}

// For each key down: the control with the focus as it went down; none for
// a key that went down while input was held back.
QHash<int, QPointer<QWidget>>& wentDownAt() {
    static QHash<int, QPointer<QWidget>> controls;
    return controls;
}

}  // namespace

bool HeldKeys::isRepeat(const QKeyEvent& event) {
    if (event.isAutoRepeat()) {
        return true;
    }
    // A press, and the shortcut override Qt sends ahead of it.
    return event.type() != QEvent::KeyRelease && event.timestamp() != 0 &&
           releasedAt().value(event.key()) == event.timestamp();
}

void HeldKeys::heldBack(const QKeyEvent& event) {
    if (event.type() == QEvent::KeyRelease) {
        if (event.timestamp() != 0) {
            releasedAt().insert(event.key(), event.timestamp());
        }
    } else if (event.type() == QEvent::KeyPress && !isRepeat(event)) {
        wentDownAt().insert(event.key(), nullptr);
    }
}

void HeldKeys::keepWhereTheyWentDown() {
    static QPointer<HeldKeys> filter;
    if (filter == nullptr && qApp != nullptr) {
        filter = new HeldKeys(qApp);
        qApp->installEventFilter(filter);
    }
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
        type != QEvent::ShortcutOverride) {
        return QObject::eventFilter(watched, event);
    }
    // One key event may pass here several times (its window, its control,
    // the control's parents, which may see it after the control's handler
    // moved the focus): where a key went down is taken from its delivery to
    // the control with the focus.
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyRelease) {
        if (key->timestamp() != 0) {
            releasedAt().insert(key->key(), key->timestamp());
        }
        return QObject::eventFilter(watched, event);
    }
    const bool repeat = isRepeat(*key);
    QWidget* focus = QApplication::focusWidget();
    if (!repeat) {
        if (watched == focus) {
            wentDownAt().insert(key->key(), focus);
        }
        return QObject::eventFilter(watched, event);
    }
    const auto down = wentDownAt().constFind(key->key());
    if (down != wentDownAt().constEnd() && down.value() == focus) {
        return QObject::eventFilter(watched, event);
    }
    // A repeat elsewhere: no control takes it, and no shortcut either (a
    // shortcut is looked for only where no control claims the key first).
    event->accept();
    return true;
}

}  // namespace rokan::ui
