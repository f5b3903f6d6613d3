// The program's name as its windows and dialogs show it.
#pragma once

#include <QString>

namespace rokan::ui {

// The application title, and the caption the main window shows (with the
// version: "v1.5").
QString applicationTitle();
QString mainCaption();

}  // namespace rokan::ui
