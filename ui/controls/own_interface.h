// Each control of the program shows itself to assistive tools through an
// interface of its own, which its factory makes from the control's class.
#pragma once

#include <QAccessible>
#include <QWidget>

namespace rokan::ui {

// Called at the end of a control's constructor. Building the Qt widget
// beneath it may already have asked Qt for the control's interface (a line
// edit tells of its state as it is set, a button of its caption), made
// before the control's own class was there, so of Qt's own kind: it is
// dropped, and the next request gets the control's.
inline void dropInterfaceMadeBeforeControl(QWidget* control) {
    if (QAccessible::isActive()) {
        QAccessible::deleteAccessibleInterface(
            QAccessible::uniqueId(QAccessible::queryAccessibleInterface(control)));
    }
}

}  // namespace rokan::ui
