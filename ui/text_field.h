// The single-line text boxes of the windows. Tab selects a box's whole
// text and leaving it drops the selection, as in any line edit; here both
// happen without a word to assistive tools, so a screen reader speaks the
// box once, name first ("セーブ回数 text 12 selected"), instead of the
// selection before the name and "unselected" as the next control comes.
#pragma once

#include <QLineEdit>

namespace rokan::ui {

class TextField : public QLineEdit {
public:
    explicit TextField(QWidget* parent);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // A framed box draws its border in a colour of the palette that stands
    // out from the window around it (the styles' own stands about 1.5:1).
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace rokan::ui
