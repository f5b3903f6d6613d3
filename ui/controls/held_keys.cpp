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

}  // namespace

bool HeldKeys::isRepeat(const QKeyEvent& event) {
    if (event.isAutoRepeat()) {
        return true;
    }
    return event.type() == QEvent::KeyPress && event.timestamp() != 0 &&
           releasedAt().value(event.key()) == event.timestamp();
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
            wentDownAt_.insert(key->key(), focus);
        }
        return QObject::eventFilter(watched, event);
    }
    const auto down = wentDownAt_.constFind(key->key());
    if (down != wentDownAt_.constEnd() && down.value() == focus) {
        return QObject::eventFilter(watched, event);
    }
    // A repeat elsewhere: no control takes it, and no shortcut either (a
    // shortcut is looked for only where no control claims the key first).
    event->accept();
    return true;
}

}  // namespace rokan::ui
