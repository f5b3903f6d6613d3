/*
 * Draws a labelled frame in two parts: the caption on the frame itself, and the lines on its
 * container. An event filter on the parent draws the lines whenever that parent gets a paint
 * event, and event() moves the filter along when the frame changes parent. The frame's paintEvent
 * fills a window-coloured patch behind the caption and writes the title on it.
 */
#include "ui/frame.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include "ui/window_style.h"

namespace rokan::ui {

Frame::Frame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    parent->installEventFilter(this);
}

bool Frame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched == parentWidget() && isVisible()) {
        QPainter painter(parentWidget());
        // The top edge is lowered by half the caption's height, so the line runs through the
        // caption's middle.
        WindowStyle::drawFrameLines(&painter, geometry().adjusted(0, captionMiddle(), 0, 0), palette());
    }
    return QGroupBox::eventFilter(watched, event);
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
    // The baseline sits at 1 - ink.top(). ink.top() is negative above the baseline, so the ink's
    // top lands one pixel below the frame's top edge.
    painter.drawText(QPoint(caption.x() + 2, 1 - ink.top()), title());
}

bool Frame::event(QEvent* event) {
    if (event->type() == QEvent::ParentAboutToChange && parentWidget() != nullptr) {
        parentWidget()->removeEventFilter(this);
    } else if (event->type() == QEvent::ParentChange && parentWidget() != nullptr) {
        parentWidget()->installEventFilter(this);
    }
    return QGroupBox::event(event);
}

int Frame::captionMiddle() const {
    return (QFontMetrics(font()).tightBoundingRect(title()).height() + 2) / 2;
}

}  // namespace rokan::ui
