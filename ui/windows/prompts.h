// Everything the windows ask of the user or the process goes through here:
// message boxes, the file-open dialog and ending the program. Tests put a
// recorder in place so nothing modal blocks them.
#pragma once

#include <QString>

class QWidget;

namespace rokan::ui {

enum class MessageIcon { None, Information, Critical };

// A message box with only an OK button.
struct Message {
    QString text;
    QString title;
    MessageIcon icon = MessageIcon::None;
    // The window the message stands over closes once it is dismissed: it
    // goes first, so the window manager never hands the focus back to it
    // (a screen reader would speak it again, then the window after it).
    bool ownerCloses = false;
};

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void showMessage(QWidget* parent, const Message& message) = 0;
    // The chosen file name, or an empty text when the user cancelled.
    virtual QString chooseFile(QWidget* parent, const QString& title, const QString& filter) = 0;
    // Ends the program: the event loop returns a failure code.
    virtual void endProgram() = 0;
};

// The prompts the windows use: the real dialogs unless a test put others in
// place. setPrompts(nullptr) brings the real ones back.
Prompts& prompts();
void setPrompts(Prompts* replacement);

// The real dialogs.
class DialogPrompts : public Prompts {
public:
    void showMessage(QWidget* parent, const Message& message) override;
    QString chooseFile(QWidget* parent, const QString& title, const QString& filter) override;
    void endProgram() override;
};

}  // namespace rokan::ui
