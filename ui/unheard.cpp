/*
 * Swaps in an update handler that drops every accessibility event, then reinstalls whichever
 * handler it replaced.
 */
#include "ui/unheard.h"

namespace rokan::ui {
namespace {

void unheard(QAccessibleEvent*) {}

}  // namespace

UnheardByAssistiveTools::UnheardByAssistiveTools()
    : previous_(QAccessible::installUpdateHandler(unheard)) {}

UnheardByAssistiveTools::~UnheardByAssistiveTools() {
    QAccessible::installUpdateHandler(previous_);
}

}  // namespace rokan::ui
