#include "ui/list_box.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QPainter>

namespace rokan::ui {

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setUniformItemSizes(true);
}

void ListBox::setLeftDivider(bool on) {
    leftDivider_ = on;
    viewport()->update();
}

void ListBox::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (leftDivider_) {
        QPainter painter(viewport());
        painter.fillRect(QRectF(0, 0, 1, viewport()->height()), palette().color(QPalette::Dark));
    }
}

// Qt's list tells assistive tools that its new current row has the focus
// even when the list has none, and a screen reader then speaks that row:
// the editor keeps its two box lists on the same row, so the list the user
// was not in spoke instead of the one in use. Only a focused list tells.
void ListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (hasFocus()) {
        QListWidget::currentChanged(current, previous);
    } else {
        // Qt's list adds nothing but that event to the view's own handling.
        QAbstractItemView::currentChanged(current, previous);
    }
}

// When the focus arrives, Qt tells assistive tools about the list after
// the list has made a row current, and screen readers speak only the
// selected rows of a focused list: a current row that is not selected
// (the main window's entries) went unspoken. The current row is told once
// Qt has told about the list.
void ListBox::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    QMetaObject::invokeMethod(this, &ListBox::tellCurrentRow, Qt::QueuedConnection);
}

void ListBox::tellCurrentRow() {
    const QModelIndex current = currentIndex();
    if (!QAccessible::isActive() || !hasFocus() || !current.isValid()) {
        return;
    }
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(current.row());  // no row is ever hidden, so a row is its own index
    QAccessible::updateAccessibility(&focus);
}

}  // namespace rokan::ui
