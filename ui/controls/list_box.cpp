#include "ui/controls/list_box.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/layout/palette_contrast.h"
#include "ui/controls/leaf_accessible.h"
#include "ui/controls/tool_reach.h"
#include "ui/layout/window_style.h"
#include "ui/controls/own_interface.h"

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
// A screen reader that finds no count of a list's rows counts the rows it is
// shown: Orca 48 called each box list of 64 rows a list of 9 items. Qt 6.8
// lets an object tell attributes, among them the ARIA set size, but its own
// list gives none; so from Qt 6.8 a list shows itself through these
// interfaces, made of the list's own public calls: the list, which tells
// its size, and its rows.

class ListAccessible;

// One row of a list: its text (the row's accessible text where it has one),
// whether it is selected and current, and where it stands on the screen.
class ListRowAccessible : public LeafAccessible, public QAccessibleTableCellInterface {
public:
    ListRowAccessible(ListBox* list, int row) : list_(list), row_(row) {}

    bool isValid() const override { return list_ != nullptr && row_ < list_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation) const override {
        return {};
    }
    QString text(QAccessible::Text kind) const override {
        const QListWidgetItem* item = isValid() ? list_->item(row_) : nullptr;
        if (item == nullptr) {
            return {};
        }
        if (kind == QAccessible::Name) {
            const QString spoken = item->data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? item->text() : spoken;
        }
        if (kind == QAccessible::Description) {
            return item->data(Qt::AccessibleDescriptionRole).toString();
        }
        return {};
    }
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect row = list_->visualItemRect(list_->item(row_));
        return QRect(list_->viewport()->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = list_->item(row_)->isSelected();
        state.focused = list_->hasFocus() && list_->currentRow() == row_;
        if (!list_->viewport()->rect().intersects(list_->visualItemRect(list_->item(row_)))) {
            state.offscreen = true;
        }
        state.disabled = !list_->isEnabled();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface) {
            return static_cast<QAccessibleTableCellInterface*>(this);
        }
        return nullptr;
    }

    // As a cell of the list's one column.
    bool isSelected() const override { return isValid() && list_->item(row_)->isSelected(); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<ListBox> list_;
    int row_;
};

// The list: Qt's widget interface for the list itself, its rows as its
// children, a table of one column and a selection, and its size as an
// attribute. The rows' interfaces are kept in Qt's cache for as long as
// the row stands where it stood; a change of the rows drops them.
class ListAccessible : public QAccessibleWidget,
                       public QAccessibleTableInterface,
                       public QAccessibleSelectionInterface,
                       public QAccessibleAttributesInterface {
public:
    explicit ListAccessible(ListBox* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~ListAccessible() override { forgetRows(0); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        switch (type) {
            case QAccessible::TableInterface:
                return static_cast<QAccessibleTableInterface*>(this);
            case QAccessible::SelectionInterface:
                return static_cast<QAccessibleSelectionInterface*>(this);
            case QAccessible::AttributesInterface:
                return static_cast<QAccessibleAttributesInterface*>(this);
            default:
                return QAccessibleWidget::interface_cast(type);
        }
    }

    int childCount() const override { return list()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= list()->count()) {
            return nullptr;
        }
        const auto found = rows_.constFind(index);
        if (found != rows_.constEnd()) {
            if (QAccessibleInterface* row = QAccessible::accessibleInterface(found.value())) {
                return row;
            }
        }
        auto* row = new ListRowAccessible(list(), index);
        rows_.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = rows_.constBegin(); it != rows_.constEnd(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child) {
                return it.key();
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = list()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return list()->hasFocus() && list()->currentRow() >= 0 ? child(list()->currentRow()) : nullptr;
    }

    // The table of one column.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        return column == 0 ? child(row) : nullptr;
    }
    int selectedCellCount() const override { return static_cast<int>(list()->selectedItems().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (int row : selectedRows()) {
            cells << child(row);
        }
        return cells;
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return selectedCellCount(); }
    int columnCount() const override { return 1; }
    int rowCount() const override { return list()->count(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        for (const QListWidgetItem* item : list()->selectedItems()) {
            rows << list()->row(item);
        }
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        const QListWidgetItem* item = list()->item(row);
        return item != nullptr && item->isSelected();
    }
    bool selectRow(int row) override {
        if (!available() || list()->item(row) == nullptr) {
            return false;
        }
        list()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override {
        QListWidgetItem* item = list()->item(row);
        if (!available() || item == nullptr) {
            return false;
        }
        item->setSelected(false);
        return true;
    }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        // Rows from the first one changed on stand elsewhere, or not at all.
        forgetRows(event->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset
                       ? 0
                       : std::max(0, event->firstRow()));
    }

    // The selection.
    int selectedItemCount() const override { return selectedCellCount(); }
    QList<QAccessibleInterface*> selectedItems() const override { return selectedCells(); }
    bool isSelected(QAccessibleInterface* childItem) const override {
        const int row = indexOfChild(childItem);
        return row >= 0 && isRowSelected(row);
    }
    bool select(QAccessibleInterface* childItem) override { return selectRow(indexOfChild(childItem)); }
    bool unselect(QAccessibleInterface* childItem) override {
        return unselectRow(indexOfChild(childItem));
    }
    bool selectAll() override { return false; }  // one row at most
    bool clear() override {
        if (!available()) {
            return false;
        }
        list()->clearSelection();
        return true;
    }

    // Actions (the focus), refused out of reach as the selection is.
    void doAction(const QString& action) override {
        if (available()) {
            QAccessibleWidget::doAction(action);
        }
    }

    // The ARIA name screen readers read a set's size from.
    QList<QAccessible::Attribute> attributeKeys() const override {
        return {QAccessible::Attribute::Custom};
    }
    QVariant attributeValue(QAccessible::Attribute key) const override {
        if (key != QAccessible::Attribute::Custom) {
            return {};
        }
        const QHash<QString, QString> attributes = {
            {QStringLiteral("setsize"), QString::number(list()->count())}};
        return QVariant::fromValue(attributes);
    }

private:
    ListBox* list() const { return qobject_cast<ListBox*>(widget()); }
    bool available() const { return reachableByTools(list()); }
    void forgetRows(int from) {
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (it.key() >= from) {
                QAccessible::deleteAccessibleInterface(it.value());
                it = rows_.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable QHash<int, QAccessible::Id> rows_;
};

QWindow* ListRowAccessible::window() const {
    return list_ != nullptr ? QAccessible::queryAccessibleInterface(list_)->window() : nullptr;
}
#endif

QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (auto* list = qobject_cast<ListBox*>(object)) {
        return new ListAccessible(list);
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
    dropInterfaceMadeBeforeControl(this);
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

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// Qt 6.4's list tells assistive tools that its new current row has the
// focus even when the list has none, and a screen reader then speaks that
// row: the editor keeps its two box lists on the same row, so the list the
// user was not in spoke instead of the one in use. Only a focused list
// tells. (Qt 6.8 tells only for a focused list itself.)
void ListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (hasFocus()) {
        QListWidget::currentChanged(current, previous);
    } else {
        // Qt 6.4's list adds nothing but that event to the view's own handling.
        QAbstractItemView::currentChanged(current, previous);
    }
}
#endif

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
