#include "ui/controls/tool_reach.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QWidget>

#include "ui/work/controls_held.h"
#include "ui/work/unavailable_while_saving.h"

namespace rokan::ui {

bool reachableByTools(const QWidget* control) {
    if (control == nullptr || !control->isEnabled() || !control->isVisible() ||
        UnavailableWhileSaving::busy(control) || ControlsHeld::holds(control)) {
        return false;
    }
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != control->window()) {
        return false;
    }
    // An open drop-down list (or menu) takes all input until it closes: only
    // what stands in it is reached, and the chooser whose list it is, to
    // close it.
    const QWidget* popup = QApplication::activePopupWidget();
    if (popup != nullptr && !popup->isAncestorOf(control)) {
        const auto* chooser = qobject_cast<const QComboBox*>(control);
        return chooser != nullptr && chooser->view() != nullptr && chooser->view()->window() == popup;
    }
    return true;
}

}  // namespace rokan::ui
