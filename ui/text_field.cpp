#include "ui/text_field.h"

#include <QFocusEvent>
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

}  // namespace rokan::ui
