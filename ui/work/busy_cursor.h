// The busy cursor over every window of the program while a scan, load or
// save runs: a large file takes seconds, and the windows take no input
// meanwhile, so nothing else on screen can say the program is working.
// Taken back before any message box opens.
#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>

namespace rokan::ui {

// The cursor of the given busy shape (Qt::WaitCursor, Qt::BusyCursor).
// Qt 6.4's Wayland plugin shows a cursor theme's animated cursor (the busy
// ones of the usual themes have 60 pictures, 16 ms each) by asking the
// compositor to say when each picture was shown; when that answer comes
// after the picture's own timer has run out, the answer's handler puts the
// next picture up and with it replaces, so frees, the very handler object
// that is running, which then reads itself once more: the program died with
// SIGSEGV there whenever the freed memory had been used again in between
// (see docs/development.md). A cursor of the program's own picture has one
// picture and asks for no answer. Built for Qt before 6.8, whose plugin has
// that handler.
inline QCursor busyCursor(Qt::CursorShape shape) {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // An hourglass, black with a white edge, its hot spot in the middle.
        const qreal ratio = qGuiApp->devicePixelRatio();
        QPixmap picture(QSize(24, 24) * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::black);
        painter.drawPolygon(QPolygonF({{5, 3}, {19, 3}, {12, 12}, {19, 21}, {5, 21}, {12, 12}}));
        painter.end();
        return QCursor(picture, 12, 12);
    }
#endif
    return QCursor(shape);
}

class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(busyCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace rokan::ui
