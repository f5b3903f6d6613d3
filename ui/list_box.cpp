#include "ui/list_box.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include "ui/palette_contrast.h"

namespace rokan::ui {
namespace {

// Rows without the style's own focus mark, a faint tint and outline; the
// list rings its current row itself.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
};

}  // namespace

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setUniformItemSizes(true);
    setItemDelegate(new RowDelegate(this));
    takeDistinctPalette();
}

void ListBox::setLeftDivider(bool on) {
    leftDivider_ = on;
    viewport()->update();
}

// The palette the list was given, with an inactive selection of its own.
void ListBox::takeDistinctPalette() {
    takingPalette_ = true;
    setPalette(withDistinctInactiveSelection(palette()));
    takingPalette_ = false;
}

void ListBox::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !takingPalette_) {
        takeDistinctPalette();
    }
}

bool ListBox::event(QEvent* event) {
    const bool handled = QListWidget::event(event);
    if (event->type() == QEvent::Paint && frameWidth() > 0) {
        QPainter painter(this);
        const QColor line = frameLineColour(palette());
        painter.fillRect(QRectF(0, 0, width(), 1), line);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), line);
        painter.fillRect(QRectF(0, 0, 1, height()), line);
        painter.fillRect(QRectF(width() - 1, 0, 1, height()), line);
    }
    return handled;
}

// Qt draws a selection in the active colours whenever the window is
// active; here only while the list also has the focus.
void ListBox::initViewItemOption(QStyleOptionViewItem* option) const {
    QListWidget::initViewItemOption(option);
    if (!hasFocus()) {
        option->state &= ~QStyle::State_Active;
    }
}

// The current row of a focused list is ringed in a colour that stands out
// from the rows around it in any palette.
void ListBox::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (leftDivider_) {
        QPainter painter(viewport());
        painter.fillRect(QRectF(0, 0, 1, viewport()->height()),
                         frameLineColour(palette(), QPalette::Base));
    }
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid()) {
        return;
    }
    const QRect row = visualRect(current);
    if (row.isEmpty()) {
        return;
    }
    QPainter painter(viewport());
    constexpr int kRingWidth = 2;
    painter.setPen(QPen(focusColour(palette(), QPalette::Base), kRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(row).adjusted(kRingWidth / 2.0, kRingWidth / 2.0, -kRingWidth / 2.0,
                                          -kRingWidth / 2.0));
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
    viewport()->update();
    QMetaObject::invokeMethod(this, &ListBox::tellCurrentRow, Qt::QueuedConnection);
}

void ListBox::focusOutEvent(QFocusEvent* event) {
    QListWidget::focusOutEvent(event);
    viewport()->update();  // the selection turns to the inactive colours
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
