#include "ui/list_box.h"

#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QStaticText>
#include <QtMath>
#include <QFocusEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include "ui/palette_contrast.h"

namespace rokan::ui {
namespace {

// The laid-out texts of the rows, kept across windows for one font at a
// time (the GUI thread's only), and let go with the application, before
// its fonts are.
struct RowTexts {
    QHash<QString, QStaticText> texts;
    QFont font;
};
RowTexts* rowTexts = nullptr;

void dropRowTexts() {
    delete rowTexts;
    rowTexts = nullptr;
}

const QStaticText& laidOutRow(const QString& text, const QFont& font) {
    constexpr qsizetype kMostTexts = 1024;  // a catalogue's names and quantities
    if (rowTexts == nullptr) {
        rowTexts = new RowTexts{{}, font};
        qAddPostRoutine(dropRowTexts);
    }
    if (font != rowTexts->font || rowTexts->texts.size() >= kMostTexts) {
        rowTexts->texts.clear();
        rowTexts->font = font;
    }
    auto found = rowTexts->texts.find(text);
    if (found == rowTexts->texts.end()) {
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.setPerformanceHint(QStaticText::AggressiveCaching);
        laid.prepare(QTransform(), font);
        found = rowTexts->texts.insert(text, laid);
    }
    return *found;
}

// Rows without the style's own focus mark, a faint tint and outline; the
// list rings its current row itself.
//
// A row of plain text is drawn here as the common style draws it (the
// selection's fill, then the text in the row's colour group, its margin and
// alignment), from a laid-out copy of the text kept for the window's font:
// a box opening paints 36 rows of names and quantities taken from a short
// catalogue, and laying each text out again for every paint was a fifth of
// the editor's opening. Anything else (a style of its own, an icon, a text
// too wide for its row) goes through Qt's drawing.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        if (!drawPlainRow(painter, row)) {
            const QWidget* widget = row.widget;
            QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
        }
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }

private:
    bool drawPlainRow(QPainter* painter, const QStyleOptionViewItem& row) const {
        const QWidget* widget = row.widget;
        constexpr auto kOwnParts = QStyleOptionViewItem::HasDecoration |
                                   QStyleOptionViewItem::HasCheckIndicator |
                                   QStyleOptionViewItem::WrapText;
        if (widget == nullptr || widget->style()->name() != QLatin1String("fusion") ||
            (row.features & kOwnParts) != 0 || row.backgroundBrush.style() != Qt::NoBrush ||
            row.text.isEmpty() || (row.state & QStyle::State_Editing)) {
            return false;
        }
        QStyle* style = widget->style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = row.rect.adjusted(margin, 0, -margin, 0);
        const QStaticText& text = laidOutRow(row.text, row.font);
        const QSizeF size = text.size();
        if (size.width() > textRect.width()) {
            return false;  // Qt's drawing elides it
        }
        QPalette::ColorGroup group =
            row.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(row.state & QStyle::State_Active)) {
            group = QPalette::Inactive;
        }
        const bool selected = row.state & QStyle::State_Selected;
        if (selected) {
            painter->fillRect(row.rect, row.palette.brush(group, QPalette::Highlight));
        }
        const QRect place = QStyle::alignedRect(row.direction, row.displayAlignment,
                                                QSize(qCeil(size.width()), qCeil(size.height())),
                                                textRect);
        painter->save();
        painter->setClipRect(row.rect);
        painter->setFont(row.font);
        painter->setPen(row.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawStaticText(place.topLeft(), text);
        painter->restore();
        return true;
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
