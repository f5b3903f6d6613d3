/*
 * Makes Return or keypad Enter click a focused, enabled push button, as the space bar does. One
 * filter per window is installed on its buttons and consumes the key only when it clicks; any
 * other key, or Enter on an unfocused or disabled button, goes on to the button as usual.
 */
#include "ui/button_keys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPushButton>
#include <QWidget>

namespace rokan::ui {
namespace {

class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter carries the keypad modifier, so it is masked off and counts as unmodified.
        const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            others != Qt::NoModifier) {
            return false;
        }
        // Only push buttons get this filter installed.
        auto* button = static_cast<QPushButton*>(watched);
        if (!button->hasFocus() || !button->isEnabled()) {
            return false;
        }
        button->click();
        return true;
    }
};

}  // namespace

void pressButtonsOnEnter(QWidget* window) {
    // Parented to the window, the filter lives as long as it; only buttons present now get it.
    auto* presses = new EnterPresses(window);
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        button->installEventFilter(presses);
    }
}

}  // namespace rokan::ui
