#include "ui/work/unavailable_while_saving.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include "ui/work/controls_held.h"

namespace rokan::ui {
namespace {

// Marks a window busy with a save.
constexpr char kBusyWindow[] = "busyWithSave";
// Marks a window that reports a save.
constexpr char kTellingWindow[] = "tellsOfSave";

// A window as Qt shows it, also busy while a save runs.
class WindowAccessible : public QAccessibleWidget {
public:
    WindowAccessible(QWidget* window, QAccessible::Role role) : QAccessibleWidget(window, role) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (UnavailableWhileSaving::busy(widget())) {
            state.busy = true;
        }
        return state;
    }
};


QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
    auto* window = qobject_cast<QWidget*>(object);
    if (window == nullptr || !window->isWindow() || !window->property(kTellingWindow).toBool()) {
        return nullptr;
    }
    return new WindowAccessible(window, qobject_cast<QDialog*>(window) != nullptr
                                            ? QAccessible::Dialog
                                            : QAccessible::Window);
}

// The controls whose accessible interfaces report a save (buttons, text
// fields and choosers; a list's selection is put back instead).
bool toldUnavailable(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr;
}

// Tells assistive tools that control's availability changed.
void tellAvailability(QWidget* control) {
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent told(control, changed);
    QAccessible::updateAccessibility(&told);
}

void tellBusy(QWidget* window) {
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent told(window, changed);
    QAccessible::updateAccessibility(&told);
}

}  // namespace

UnavailableWhileSaving::UnavailableWhileSaving(std::initializer_list<QWidget*> windows) {
    for (QWidget* window : windows) {
        if (window == nullptr || busy(window)) {
            continue;
        }
        window->setProperty(kBusyWindow, true);
        windows_.emplace_back(window);
        tellBusy(window);
        for (QWidget* control : ownControls(window)) {
            if (toldUnavailable(control)) {
                tellAvailability(control);
            }
        }
    }
}

UnavailableWhileSaving::~UnavailableWhileSaving() {
    for (const QPointer<QWidget>& window : windows_) {
        if (window == nullptr) {
            continue;
        }
        window->setProperty(kBusyWindow, false);
        tellBusy(window);
        for (QWidget* control : ownControls(window)) {
            if (toldUnavailable(control)) {
                tellAvailability(control);
            }
        }
    }
}

void UnavailableWhileSaving::tellOf(QWidget* window) {
    static const bool described = (QAccessible::installFactory(accessibleFor), true);
    Q_UNUSED(described);
    window->setProperty(kTellingWindow, true);
    // An interface Qt made for the window before it was marked is a plain
    // window's: dropped, so the next request makes this one.
    if (QAccessible::isActive()) {
        QAccessible::deleteAccessibleInterface(
            QAccessible::uniqueId(QAccessible::queryAccessibleInterface(window)));
    }
}

bool UnavailableWhileSaving::busy(const QWidget* widget) {
    return widget->window()->property(kBusyWindow).toBool();
}

}  // namespace rokan::ui
