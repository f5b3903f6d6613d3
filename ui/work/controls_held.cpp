#include "ui/work/controls_held.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace rokan::ui {
namespace {

// The widgets that carry out what reaches them: buttons, text fields,
// choosers and lists (the choosers' drop-down lists among them).
bool actsOnItsOwn(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(widget) != nullptr;
}

// Counts the holds on a control.
constexpr char kHoldCount[] = "heldByHolds";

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

namespace {

// The controls of window itself: a window it owns (the editor stands over
// the main window) holds its own.
QList<QWidget*> controlsOf(const QWidget* window) {
    QList<QWidget*> own;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->window() == window) {
            own << control;
        }
    }
    return own;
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
        for (QWidget* control : controlsOf(window)) {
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
        for (QWidget* control : controlsOf(window)) {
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
}

bool ControlsHeld::holds(const QWidget* control) {
    return control->property(kHoldCount).toInt() > 0;
}

bool UnavailableWhileSaving::busy(const QWidget* widget) {
    return widget->window()->property(kBusyWindow).toBool();
}

ControlsHeld::ControlsHeld(std::initializer_list<QWidget*> windows)
    : ControlsHeld(QList<QWidget*>(windows)) {}

ControlsHeld::ControlsHeld(const QList<QWidget*>& windows) {
    for (QWidget* window : windows) {
        if (window == nullptr) {
            continue;
        }
        for (QWidget* control : controlsOf(window)) {
            if (!actsOnItsOwn(control)) {
                continue;
            }
            Held held;
            held.control = control;
            held.wasBlocked = control->blockSignals(true);
            control->setProperty(kHoldCount, control->property(kHoldCount).toInt() + 1);
            if (auto* field = qobject_cast<QLineEdit*>(control)) {
                held.text = field->text();
            } else if (auto* chooser = qobject_cast<QComboBox*>(control)) {
                held.index = chooser->currentIndex();
            } else if (auto* list = qobject_cast<QAbstractItemView*>(control);
                       list != nullptr && list->selectionModel() != nullptr) {
                held.current = list->selectionModel()->currentIndex();
                held.selection = list->selectionModel()->selection();
            }
            held_.push_back(std::move(held));
        }
    }
}

ControlsHeld::~ControlsHeld() {
    // Values first, still quiet; then the signals as they were.
    for (const Held& held : held_) {
        QWidget* control = held.control;
        if (control == nullptr) {
            continue;
        }
        if (auto* field = qobject_cast<QLineEdit*>(control)) {
            if (field->text() != held.text) {
                field->setText(held.text);
            }
        } else if (auto* chooser = qobject_cast<QComboBox*>(control)) {
            if (chooser->currentIndex() != held.index) {
                chooser->setCurrentIndex(held.index);
            }
        } else if (auto* list = qobject_cast<QAbstractItemView*>(control)) {
            QItemSelectionModel* model = list->selectionModel();
            if (model != nullptr && model->selection() != held.selection) {
                model->select(held.selection, QItemSelectionModel::ClearAndSelect);
            }
            if (model != nullptr && model->currentIndex() != held.current) {
                model->setCurrentIndex(held.current, QItemSelectionModel::NoUpdate);
            }
        }
    }
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        if (it->control != nullptr) {
            it->control->blockSignals(it->wasBlocked);
            it->control->setProperty(kHoldCount, it->control->property(kHoldCount).toInt() - 1);
        }
    }
}

}  // namespace rokan::ui
