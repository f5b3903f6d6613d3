/*
 * Two scoped guards over whole windows and their widgets that act on input. UnavailableWhileSaving
 * sets those widgets' WA_Disabled attribute, copies each window's active colours into its disabled
 * group so nothing looks greyed, marks the window busy by a dynamic property and tells assistive
 * tools; its destructor undoes each step. ControlsHeld blocks the same widgets' signals and
 * records their text, chosen index or list current entry and selection, which its destructor puts
 * back before unblocking.
 */
#include "ui/save_hold.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace rokan::ui {
namespace {

// The widgets that carry out what reaches them: buttons, text fields,
// choosers and lists (the choosers' drop-down lists among them).
bool actsOnItsOwn(const QWidget* widget) {
    // The test is by class, so any subclass of these counts as well.
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(widget) != nullptr;
}

// Marks a window busy with a save.
constexpr char kBusyWindow[] = "busyWithSave";

// Tells assistive tools that control's availability changed.
void tellAvailability(QWidget* control) {
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessible::State changed;
    // Only the flag that changed is set; the tool reads the control's new state from the control
    // itself.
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

// The palette a window draws its unavailable controls with: the same
// colours as available ones.
QPalette unavailableLooksAvailable(QPalette palette) {
    // The palette arrives by value, so the window's own stays untouched until setPalette.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto which = static_cast<QPalette::ColorRole>(role);
        palette.setBrush(QPalette::Disabled, which, palette.brush(QPalette::Active, which));
    }
    return palette;
}

}  // namespace

UnavailableWhileSaving::UnavailableWhileSaving(std::initializer_list<QWidget*> windows) {
    for (QWidget* window : windows) {
        if (window == nullptr) {
            continue;
        }
        Window kept;
        kept.window = window;
        // Without its own palette the window gets an empty QPalette back, so it inherits again
        // instead of keeping a copy.
        kept.ownPalette = window->testAttribute(Qt::WA_SetPalette);
        kept.palette = window->palette();
        // A window already held busy by an enclosing guard is not announced again, and keeps its
        // mark when this guard ends.
        kept.wasBusy = busy(window);
        window->setPalette(unavailableLooksAvailable(window->palette()));
        window->setProperty(kBusyWindow, true);
        windows_.push_back(kept);
        // Only the attribute: setEnabled would move the focus away and
        // repaint; the attribute is what Qt's accessible interfaces and its
        // button action consult.
        for (QWidget* control : window->findChildren<QWidget*>()) {
            // A control disabled before is left out, so the destructor never enables it.
            if (!actsOnItsOwn(control) || control->testAttribute(Qt::WA_Disabled)) {
                continue;
            }
            control->setAttribute(Qt::WA_Disabled, true);
            withdrawn_.emplace_back(control);
            tellAvailability(control);
        }
        if (!kept.wasBusy) {
            tellBusy(window);
        }
    }
}

UnavailableWhileSaving::~UnavailableWhileSaving() {
    // QPointer turns null for a control destroyed meanwhile, which is then skipped.
    for (const QPointer<QWidget>& control : withdrawn_) {
        if (control != nullptr) {
            control->setAttribute(Qt::WA_Disabled, false);
            tellAvailability(control);
        }
    }
    for (const Window& kept : windows_) {
        if (kept.window == nullptr) {
            continue;
        }
        kept.window->setPalette(kept.ownPalette ? kept.palette : QPalette());
        kept.window->setProperty(kBusyWindow, kept.wasBusy);
        if (!kept.wasBusy) {
            tellBusy(kept.window);
        }
    }
}

bool UnavailableWhileSaving::busy(const QWidget* window) {
    // A window never marked has no such property; the empty value reads as false.
    return window->property(kBusyWindow).toBool();
}

ControlsHeld::ControlsHeld(std::initializer_list<QWidget*> windows) {
    for (QWidget* window : windows) {
        if (window == nullptr) {
            continue;
        }
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (!actsOnItsOwn(control)) {
                continue;
            }
            Held held;
            held.control = control;
            // blockSignals returns the earlier state, so a hold inside another hold restores what
            // the outer one set.
            held.wasBlocked = control->blockSignals(true);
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
            // Only values that differ are set back, leaving unchanged fields alone (setText would
            // clear their undo history).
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
                // Selection before the current entry, and the current set with NoUpdate, so
                // placing the current does not change the restored selection.
                model->select(held.selection, QItemSelectionModel::ClearAndSelect);
            }
            if (model != nullptr && model->currentIndex() != held.current) {
                model->setCurrentIndex(held.current, QItemSelectionModel::NoUpdate);
            }
        }
    }
    // Reverse order: a control seen twice (its window is a child of another listed window) was
    // first recorded unblocked, then blocked; undoing the later record first leaves it unblocked,
    // as it was.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        if (it->control != nullptr) {
            it->control->blockSignals(it->wasBlocked);
        }
    }
}

}  // namespace rokan::ui
