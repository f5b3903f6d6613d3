// The drop-down lists of the windows: they take no free text, follow the
// wheel only once the user has given them focus, show the full name of the
// current item as a tool tip, open a list of bounded height that is as
// wide as its longest name, and tell assistive tools each item the user
// moves to while they are closed.
#pragma once

#include <QComboBox>

class QAbstractItemView;

namespace rokan::ui {

// A drop-down's list of names, built the first time it is asked for, with
// assistive tools not told of the building: a hidden list is no news.
QAbstractItemView* dropDownList(QComboBox* chooser);
// The choosers of window whose list was built take the application's
// style as it is now (the desktop may have changed it).
void followApplicationStyle(QWidget* window);
// Whether the drop-down's list is open; asking builds nothing.
bool dropDownOpen(const QComboBox* chooser);

class Chooser : public QComboBox {
public:
    // Rows the open list shows at once; a scroll bar reaches the rest.
    static constexpr int kVisibleRows = 8;

    explicit Chooser(QWidget* parent);

    void showPopup() override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void tellChosenItem();

    bool searching_ = false;    // a typed letter is being looked up
    bool chosenUntold_ = false;  // and has moved the chooser meanwhile
};

}  // namespace rokan::ui
