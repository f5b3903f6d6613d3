// What the program sets up before its first window: its name, and Qt's own
// texts (file dialog, message box buttons) in Japanese like the rest.
#pragma once

class QApplication;

namespace rokan::ui {

// Returns false when Qt's Japanese texts are not installed; the standard
// dialogs then speak the system's language.
bool prepareApplication(QApplication& app);

}  // namespace rokan::ui
