// The labelled frames of the editor (所持アイテム, アイテムボックス): a caption
// whose ink starts at the frame's top edge, so the controls placed inside
// stand clear of it whatever the font's ascent (Japanese faces reach higher
// than the Latin ones), and lines whose top runs through the caption's
// middle.
#pragma once

#include <QGroupBox>

class QPainter;

namespace rokan::ui {

class Frame : public QGroupBox {
    Q_OBJECT

public:
    Frame(const QString& title, QWidget* parent);

    // Draws the lines of the frames among container's children, from
    // container's paint event. They are drawn on the container, under the
    // frames: at a fractional scale a child widget starts part-way into a
    // device pixel, Qt clips it to the pixels it wholly covers, and a line
    // on the frame's own edge falls outside them.
    static void drawLinesIn(QWidget* container, QPainter* painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int captionMiddle() const;
};

// A widget that holds frames and draws their lines: the page that scrolls.
class FrameGround : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace rokan::ui
