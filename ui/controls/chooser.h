// The drop-down lists of the windows (item and costume choosers): they take
// no free text, follow the wheel only once the user has given them focus,
// show the full name of the current item as a tool tip, open a list of
// bounded height that is as wide as its longest name, and tell assistive
// tools each item the user moves to while they are closed. Their
// accessible interface is in this file too.
#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QString>
#include <memory>

class QAbstractItemView;

namespace rokan::ui {

class LastFrameWait;

class Chooser : public QComboBox {
    Q_OBJECT

public:
    // Rows the open list shows at once; a scroll bar reaches the rest.
    static constexpr int kVisibleRows = 8;

    explicit Chooser(QWidget* parent);
    ~Chooser() override;

    // Whether the list is open.
    bool listOpen() const;
    // The list of names.
    QAbstractItemView* list() const;

    void showPopup() override;
    // The open list goes once its last frame is answered (Qt 6.4 on
    // Wayland; see last_frame_wait.h).
    void hidePopup() override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void tellChosenItem();

    QString lookedUp_;        // the letters typed for the lookup so far
    QElapsedTimer lookupTime_;  // since the last of them
    std::unique_ptr<LastFrameWait> listWait_;  // once the list has opened
};

}  // namespace rokan::ui
