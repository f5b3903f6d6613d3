// A ring around the control that has the keyboard focus, in a colour of
// the palette that stands out from the window around it: the styles' own
// focus marks are faint or, in dark palettes, vanish. It is Qt's focus
// frame, which follows its control wherever it moves (a page that scrolls
// among it). To assistive tools it is nothing: Qt leaves focus frames out of
// the tree it shows them, and were one listed it would say it is invisible
// and has no role.
#pragma once

#include <QFocusFrame>

#include "ui/layout/window_style.h"

namespace rokan::ui {

class FocusRing : public QFocusFrame {
    Q_OBJECT

public:
    // Rings the focused control among window's children.
    explicit FocusRing(QWidget* window);

    static constexpr int kWidth = WindowStyle::kFocusWidth;  // drawn over the control's own edge

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* focused);
    // The ringed control's part the user sees, in the ring's coordinates.
    QRect ringedPart() const;

    QWidget* window_;
};

}  // namespace rokan::ui
