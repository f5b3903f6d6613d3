#include "ui/list_box.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QFocusEvent>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include "ui/palette_contrast.h"
#include "ui/window_style.h"

namespace rokan::ui {
namespace {

// Rows without the style's own focus mark, a faint tint and outline; the
// list rings its current row itself.
class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
};

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// A list as Qt shows it, which also tells how many rows it holds. A screen
// reader that finds no such count counts the rows it is shown: Orca 48
// called each box list of 64 rows a list of 9 items.
//
// Everything else is Qt's own interface for the list, made by Qt's factory
// and kept in Qt's cache under the same list; the cache hands out this one,
// the newer of the two, and deletes both when the list goes.
class CountedListAccessible : public QAccessibleInterface, public QAccessibleAttributesInterface {
public:
    CountedListAccessible(QListWidget* list, QAccessibleInterface* qtOwn)
        : list_(list), qtOwn_(qtOwn) {}

    bool isValid() const override { return list_ != nullptr && qtOwn_->isValid(); }
    QObject* object() const override { return list_; }
    QWindow* window() const override { return qtOwn_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        return qtOwn_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return qtOwn_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return qtOwn_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return qtOwn_->parent(); }
    QAccessibleInterface* child(int index) const override { return qtOwn_->child(index); }
    int childCount() const override { return qtOwn_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return qtOwn_->indexOfChild(child);
    }
    QString text(QAccessible::Text kind) const override { return qtOwn_->text(kind); }
    void setText(QAccessible::Text kind, const QString& text) override {
        qtOwn_->setText(kind, text);
    }
    QRect rect() const override { return qtOwn_->rect(); }
    QAccessible::Role role() const override { return qtOwn_->role(); }
    QAccessible::State state() const override { return qtOwn_->state(); }
    QColor foregroundColor() const override { return qtOwn_->foregroundColor(); }
    QColor backgroundColor() const override { return qtOwn_->backgroundColor(); }
    void virtual_hook(int id, void* data) override { qtOwn_->virtual_hook(id, data); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::AttributesInterface) {
            return static_cast<QAccessibleAttributesInterface*>(this);
        }
        return qtOwn_->interface_cast(type);
    }

    QList<QAccessible::Attribute> attributeKeys() const override {
        return {QAccessible::Attribute::Custom};
    }
    QVariant attributeValue(QAccessible::Attribute key) const override {
        if (key != QAccessible::Attribute::Custom || list_ == nullptr) {
            return {};
        }
        // The ARIA name screen readers read a set's size from.
        const QHash<QString, QString> attributes = {
            {QStringLiteral("setsize"), QString::number(list_->count())}};
        return QVariant::fromValue(attributes);
    }

private:
    QPointer<QListWidget> list_;
    QAccessibleInterface* qtOwn_;  // deleted by Qt's cache, with the list
};

// Set while Qt's own interface for a list is asked for.
bool makingQtListInterface = false;

QAccessibleInterface* countedList(ListBox* list) {
    makingQtListInterface = true;
    QAccessibleInterface* qtOwn = QAccessible::queryAccessibleInterface(list);
    makingQtListInterface = false;
    if (qtOwn == nullptr) {
        return nullptr;
    }
    return new CountedListAccessible(list, qtOwn);
}
#endif


QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (auto* list = qobject_cast<ListBox*>(object)) {
        return makingQtListInterface ? nullptr : countedList(list);
    }
#else
    Q_UNUSED(object);
#endif
    return nullptr;
}

}  // namespace

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
    static const bool described = (QAccessible::installFactory(accessibleFor), true);
    Q_UNUSED(described);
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
    WindowStyle::drawFocusRing(&painter, row, palette(), QPalette::Base);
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

#include "list_box.moc"
