/*
 * Holds the acting controls of some windows still for the lifetime of a ControlsHeld. Construction
 * silences each button, text field, chooser and list, counts the hold on it, and notes its text,
 * index or selection. Destruction writes those values back while still silenced, then lifts the
 * silence and the count. holds() reads the count, so with overlapping holds a control stays held
 * until the last one ends.
 */
#include "ui/work/controls_held.h"

#include <QAbstractButton>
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

}  // namespace

QList<QWidget*> ownControls(const QWidget* window) {
    QList<QWidget*> own;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        // findChildren also reaches controls of child windows such as a dialog; this test keeps
        // only those whose own window is this one.
        if (control->window() == window) {
            own << control;
        }
    }
    return own;
}

bool ControlsHeld::holds(const QWidget* control) {
    return control->property(kHoldCount).toInt() > 0;
}

ControlsHeld::ControlsHeld(std::initializer_list<QWidget*> windows)
    : ControlsHeld(QList<QWidget*>(windows)) {}

ControlsHeld::ControlsHeld(const QList<QWidget*>& windows) {
    for (QWidget* window : windows) {
        if (window == nullptr) {
            continue;
        }
        for (QWidget* control : ownControls(window)) {
            if (!actsOnItsOwn(control)) {
                continue;
            }
            Held held;
            held.control = control;
            // blockSignals returns the earlier state, so a control an enclosing hold already
            // silenced stays silenced when this hold ends.
            held.wasBlocked = control->blockSignals(true);
            // Two overlapping holds take the count from 0 to 1 to 2; it returns to 0 only after
            // both have ended.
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
                // Writing only on a difference leaves an untouched field as it was, cursor
                // included.
                field->setText(held.text);
            }
        } else if (auto* chooser = qobject_cast<QComboBox*>(control)) {
            if (chooser->currentIndex() != held.index) {
                chooser->setCurrentIndex(held.index);
            }
        } else if (auto* list = qobject_cast<QAbstractItemView*>(control)) {
            QItemSelectionModel* model = list->selectionModel();
            if (model != nullptr && model->selection() != held.selection) {
                // ClearAndSelect replaces any choice made during the hold; NoUpdate below moves
                // the current entry without selecting it.
                model->select(held.selection, QItemSelectionModel::ClearAndSelect);
            }
            if (model != nullptr && model->currentIndex() != held.current) {
                model->setCurrentIndex(held.current, QItemSelectionModel::NoUpdate);
            }
        }
    }
    // Reverse order means that a window listed twice ends with its first noting's blocked state in
    // force.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        if (it->control != nullptr) {
            it->control->blockSignals(it->wasBlocked);
            it->control->setProperty(kHoldCount, it->control->property(kHoldCount).toInt() - 1);
        }
    }
}

}  // namespace rokan::ui
