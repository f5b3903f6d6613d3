/*
 * Frames paint only their caption, on a patch of window colour. Their container draws their lines
 * through drawLinesIn, with the top line moved down to the caption's middle.
 */
#include "ui/controls/frame.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/layout/window_style.h"

namespace rokan::ui {

Frame::Frame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void Frame::drawLinesIn(QWidget* container, QPainter* painter) {
    for (Frame* frame : container->findChildren<Frame*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (frame->isVisible()) {
            WindowStyle::drawFrameLines(
                painter, frame->geometry().adjusted(0, frame->captionMiddle(), 0, 0), frame->palette());
        }
    }
}

void Frame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QRect ink = metrics.tightBoundingRect(title());
    // A pixel of room above the ink: hinting can raise a glyph's top past
    // its measured box.
    const QRect caption(6, 0, metrics.horizontalAdvance(title()) + 4, ink.height() + 2);
    painter.fillRect(caption, palette().window());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QPoint(caption.x() + 2, 1 - ink.top()), title());
}

int Frame::captionMiddle() const {
    // Half the caption patch's height, rounded down: 8 for ink 14 high.
    return (QFontMetrics(font()).tightBoundingRect(title()).height() + 2) / 2;
}

void FrameGround::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Frame::drawLinesIn(this, &painter);
}

}  // namespace rokan::ui
