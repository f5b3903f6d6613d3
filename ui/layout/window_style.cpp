#include "ui/layout/window_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusFrame>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOption>

#include "ui/layout/palette_contrast.h"

namespace rokan::ui {

WindowStyle::WindowStyle(QStyle* base) : QProxyStyle(base) {
    // A platform theme may tell its own style by this name (qt6ct makes its
    // style anew on a change of settings only when the application's style
    // carries its name).
    setObjectName(base->objectName());
}

void WindowStyle::overApplicationStyle() {
    QStyle* current = QApplication::style();
    if (current == nullptr || qobject_cast<WindowStyle*>(current) != nullptr) {
        return;
    }
    // The proxy takes the application's style as its own (its parent from
    // then on), so the application, setting the proxy, keeps it; both go
    // with the application, or when the desktop sets another style.
    QApplication::setStyle(new WindowStyle(current));
}

int WindowStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returned) const {
    // Styles that open a drop-down as a menu over the current item (Fusion,
    // the one Qt picks on a plain X desktop) ignore its row limit and fill
    // the screen with 100 names; as a list under the control the limit
    // holds, with a scroll bar for the rest.
    if (hint == SH_ComboBox_Popup) {
        return 0;
    }
    // A focus frame stands in front of the control it rings, in the window
    // or on the page that scrolls, so it is drawn over the control's edge
    // and moves with the page.
    // It paints only its ring, and needs no mask to leave the rest seen.
    if (qobject_cast<const QFocusFrame*>(widget) != nullptr) {
        if (hint == SH_FocusFrame_AboveWidget) {
            return 1;
        }
        if (hint == SH_FocusFrame_Mask) {
            return 0;
        }
    }
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

void WindowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // A framed text box.
    if (element == PE_PanelLineEdit && qobject_cast<const QLineEdit*>(widget) != nullptr) {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame != nullptr && frame->lineWidth > 0) {
            drawFrameLines(painter, option->rect, option->palette);
        }
    }
}

void WindowStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    // A framed list.
    if (element == CE_ShapedFrame && qobject_cast<const QAbstractItemView*>(widget) != nullptr) {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame != nullptr && frame->frameShape != QFrame::NoFrame && frame->lineWidth > 0) {
            drawFrameLines(painter, option->rect, option->palette);
        }
    }
}

void WindowStyle::drawFrameLines(QPainter* painter, const QRect& rect, const QPalette& palette,
                                 QPalette::ColorRole ground) {
    const QColor line = frameLineColour(palette, ground);
    painter->fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), line);
    painter->fillRect(QRectF(rect.left(), rect.bottom(), rect.width(), 1), line);
    painter->fillRect(QRectF(rect.left(), rect.top(), 1, rect.height()), line);
    painter->fillRect(QRectF(rect.right(), rect.top(), 1, rect.height()), line);
}

void WindowStyle::drawFocusRing(QPainter* painter, const QRect& rect, const QPalette& palette,
                                QPalette::ColorRole background) {
    painter->save();
    painter->setPen(QPen(focusColour(palette, background), kFocusWidth));
    painter->setBrush(Qt::NoBrush);
    constexpr double half = kFocusWidth / 2.0;
    painter->drawRect(QRectF(rect).adjusted(half, half, -half, -half));
    painter->restore();
}

QString styleIdentity(const QStyle* style) {
    QString identity = style->name();
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style)) {
        style = proxy->baseStyle();
        identity += QLatin1Char('/') + style->name();
    }
    return identity;
}

}  // namespace rokan::ui
