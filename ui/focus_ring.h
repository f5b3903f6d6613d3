// A ring around the control that has the keyboard focus, in a colour of
// the palette that stands out from the window around it: the styles' own
// focus marks are faint or, in dark palettes, vanish. It is a focus frame
// to Qt, so assistive tools never meet it: Qt leaves focus frames out of
// the tree it shows them, where it would be an unnamed object laid over the
// focused control.
#pragma once

#include <QFocusFrame>
#include <QPointer>
#include <QWidget>

namespace rokan::ui {

class FocusRing : public QFocusFrame {
public:
    // Rings the focused control among window's children.
    explicit FocusRing(QWidget* window);

    static constexpr int kWidth = 2;  // pixels, drawn over the control's own edge

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* focused);
    void place();

    QWidget* window_;
    QPointer<QWidget> ringed_;
};

}  // namespace rokan::ui
