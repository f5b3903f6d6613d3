#include "ui/controls/box_lists.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <utility>

#include "ui/controls/list_box.h"
#include "ui/texts.h"
#include "ui/layout/names.h"

namespace rokan::ui {
namespace {

QString spokenRow(const QString& name, const QString& quantity) {
    return name + ' ' + quantity;
}

}  // namespace

BoxLists::BoxLists(ListBox* names, ListBox* quantities, QObject* parent)
    : QObject(parent), names_(names), quantities_(quantities) {
    // Rows must stay level, so neither list grows a horizontal scroll bar.
    for (ListBox* list : {names_, quantities_}) {
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // the names' is hidden behind the quantities
        connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
            if (row >= 0) {
                emit rowChosen(row);
            }
        });
    }
    quantities_->setLeftDivider(true);  // between names and quantities
    // Scrolling either list scrolls the other to the same first row.
    connect(names_->verticalScrollBar(), &QScrollBar::valueChanged, quantities_->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(quantities_->verticalScrollBar(), &QScrollBar::valueChanged, names_->verticalScrollBar(),
            &QScrollBar::setValue);
    rowHeight_ = rowHeight();
}

// Names need a taller line than digits where the Japanese face is taller
// than the default one; both lists take the taller line so their rows stay
// level. A row centres the font's line in it: where a name's glyphs reach
// above or below the line (Japanese glyphs drawn from another face than the
// window's), the row grows by twice that, so no ink is cut.
int BoxLists::rowHeight() const {
    int height = 0;
    for (ListBox* list : {names_, quantities_}) {
        const QSignalBlocker quiet(list);
        // A row as the lists show them: Japanese text and a quantity.
        list->addItem(qtext("アイテム 255"));
        height = std::max(height, list->sizeHintForRow(list->count() - 1));
        delete list->takeItem(list->count() - 1);
    }
    const QFontMetrics metrics(names_->font());
    const QRect ink = namesInk(names_->font(), NameSet::BoxSlots);
    const int above = std::max(0, -(metrics.ascent() + ink.top()));
    const int below = std::max(0, ink.bottom() + 1 - metrics.descent());
    return std::max(height, metrics.height() + 2 * std::max(above, below));
}

void BoxLists::fitRows() {
    const QSignalBlocker quietNames(names_);
    const QSignalBlocker quietQuantities(quantities_);
    rowHeight_ = rowHeight();
    for (ListBox* list : {names_, quantities_}) {
        for (int row = 0; row < list->count(); ++row) {
            list->item(row)->setSizeHint(QSize(0, rowHeight_));
        }
    }
}

void BoxLists::fill(std::span<const BoxSlot> box) {
    const QSignalBlocker quietNames(names_);
    const QSignalBlocker quietQuantities(quantities_);
    // A row changed once listed tells the list and its view every time.
    const QSize rowSize(0, rowHeight_);
    for (const BoxSlot& slot : box) {
        const QString name = qtext(slot.nameText);
        const QString quantity = qtext(slot.quantityText);
        const QString spoken = spokenRow(name, quantity);
        for (auto [list, text] : {std::pair{names_, name}, std::pair{quantities_, quantity}}) {
            auto* row = new QListWidgetItem(text);
            row->setSizeHint(rowSize);
            row->setData(Qt::AccessibleTextRole, spoken);
            list->addItem(row);
        }
    }
}

void BoxLists::clear() {
    for (ListBox* list : {names_, quantities_}) {
        const QSignalBlocker quiet(list);
        list->clear();
    }
}

void BoxLists::showRow(int row) {
    for (ListBox* list : {names_, quantities_}) {
        const QSignalBlocker quiet(list);
        list->setCurrentRow(row);
    }
}

void BoxLists::setName(int row, const QString& name) {
    if (QListWidgetItem* shown = names_->item(row)) {
        shown->setText(name);
        describeRow(row);
    }
}

void BoxLists::setQuantity(int row, const QString& quantity) {
    if (QListWidgetItem* shown = quantities_->item(row)) {
        shown->setText(quantity);
        describeRow(row);
    }
}

void BoxLists::describeRow(int row) {
    QListWidgetItem* name = names_->item(row);
    QListWidgetItem* quantity = quantities_->item(row);
    if (name == nullptr || quantity == nullptr) {
        return;
    }
    const QString spoken = spokenRow(name->text(), quantity->text());
    name->setData(Qt::AccessibleTextRole, spoken);
    quantity->setData(Qt::AccessibleTextRole, spoken);
}

void BoxLists::scrollToTop() {
    names_->scrollToTop();
    quantities_->scrollToTop();
}

}  // namespace rokan::ui
