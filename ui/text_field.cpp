#include "ui/text_field.h"

#include "ui/palette_contrast.h"

#include <QFocusEvent>
#include <QPainter>
#include <QSignalBlocker>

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

}  // namespace

TextField::TextField(QWidget* parent) : QLineEdit(parent) {}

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
