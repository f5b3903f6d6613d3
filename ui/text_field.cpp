#include "ui/text_field.h"

#include "ui/palette_contrast.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyleFactory>

namespace rokan::ui {
namespace {

// Qt's line edit keeps its text in a helper object whose selection and
// cursor signals are what tell assistive tools. Held for the moment the
// focus arrives or leaves; if a Qt release has no such helper, the box
// behaves as Qt's own and only speaks more.
QObject* lineControl(QLineEdit* field) {
    for (QObject* child : field->children()) {
        if (qstrcmp(child->metaObject()->className(), "QWidgetLineControl") == 0) {
            return child;
        }
    }
    return nullptr;
}

// A framed box draws its own border (below); the style's outline under it,
// rounded and antialiased, cost a tenth of the editor's opening and was
// never seen. The boxes take the application's style without it.
class OwnBorderStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameLineEdit && dynamic_cast<const TextField*>(widget) != nullptr) {
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// One for every box, built on the application's style; it goes with the
// application, after the last window.
QStyle* ownBorderStyle() {
    static QStyle* style = [] {
        auto* proxy = new OwnBorderStyle(QStyleFactory::create(QApplication::style()->name()));
        proxy->setParent(qApp);
        return proxy;
    }();
    return style;
}

}  // namespace

TextField::TextField(QWidget* parent) : QLineEdit(parent) {
    setStyle(ownBorderStyle());
}

void TextField::focusInEvent(QFocusEvent* event) {
    {
        const QSignalBlocker quiet(lineControl(this));
        QLineEdit::focusInEvent(event);
    }
    update();
}

void TextField::focusOutEvent(QFocusEvent* event) {
    {
        const QSignalBlocker quiet(lineControl(this));
        QLineEdit::focusOutEvent(event);
    }
    update();
}

void TextField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!hasFrame()) {
        return;
    }
    QPainter painter(this);
    const QColor line = frameLineColour(palette());
    painter.fillRect(QRectF(0, 0, width(), 1), line);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), line);
    painter.fillRect(QRectF(0, 0, 1, height()), line);
    painter.fillRect(QRectF(width() - 1, 0, 1, height()), line);
}

}  // namespace rokan::ui
