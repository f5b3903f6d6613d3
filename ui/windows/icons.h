// The two windows' icons, drawn for this program (ui/windows/icons/*.svg).
#pragma once

#include <QIcon>

namespace rokan::ui {

QIcon mainIcon();
QIcon editorIcon();

}  // namespace rokan::ui
