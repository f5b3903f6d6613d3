// The labelled frames of the editor (所持アイテム, アイテムボックス): a caption
// whose ink starts at the frame's top edge, so the controls placed inside
// stand clear of it whatever the font's ascent (Japanese faces reach higher
// than the Latin ones), and lines whose top runs through the caption's
// middle.
#pragma once

#include <QGroupBox>

namespace rokan::ui {

class Frame : public QGroupBox {
    Q_OBJECT

public:
    Frame(const QString& title, QWidget* parent);

protected:
    // The lines are drawn on the frame's container, under the frame: at a
    // fractional scale a child widget starts part-way into a device pixel,
    // Qt clips it to the pixels it wholly covers, and a line on the frame's
    // own edge falls outside them.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A frame moved to another container (a page that scrolls) draws its
    // lines there.
    bool event(QEvent* event) override;

private:
    int captionMiddle() const;
};

}  // namespace rokan::ui
