// The single-line text boxes of the windows, and the read-only information
// lines. Tab selects a box's whole text and leaving it drops the selection,
// as in any line edit; here both happen without a word to assistive tools,
// so a screen reader speaks the box once, name first ("セーブ回数 text 12
// selected"), instead of the selection before the name and "unselected" as
// the next control comes. Their accessible interface is in this file too.
#pragma once

#include <QLineEdit>

namespace rokan::ui {

class TextField : public QLineEdit {
    Q_OBJECT

public:
    explicit TextField(QWidget* parent);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A read-only line on the window's own background, in every palette the
// desktop gives, also one it changes to while the program runs.
class InfoLine : public TextField {
    Q_OBJECT

public:
    explicit InfoLine(QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    void takeWindowBackground();
};

}  // namespace rokan::ui
