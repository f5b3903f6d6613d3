#include "ui/chooser.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QWheelEvent>

#include "ui/window_access.h"
#include "ui/window_layout.h"

namespace rokan::ui {
namespace {

// Styles that open a drop-down as a menu over the current item (Fusion,
// the one Qt picks on a plain X desktop) ignore the row limit and fill the
// screen with 100 names; as a list under the chooser the limit holds.
class ListPopupStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_ComboBox_Popup) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// One style for every open chooser, built on the application's own so the
// choosers look like every other control; a new application style (the
// desktop's, changed while the program runs) gets a new one. Each goes with
// the application, after the last window.
QStyle* listPopupStyle() {
    static QPointer<QStyle> style;
    static QPointer<QStyle> builtFor;
    static QString builtOn;
    QStyle* application = QApplication::style();
    if (style == nullptr || builtFor != application || builtOn != styleIdentity(application)) {
        auto* proxy = new ListPopupStyle(QStyleFactory::create(application->name()));
        proxy->setParent(qApp);
        style = proxy;
        builtFor = application;
        builtOn = styleIdentity(application);
    }
    return style;
}

}  // namespace

QAbstractItemView* dropDownList(QComboBox* chooser) {
    if (chooser->findChild<QAbstractItemView*>() == nullptr) {
        const UnheardByAssistiveTools building;
        // The list takes its form (a list with a scroll bar, or a menu) from
        // the style the chooser has when the list is built.
        if (dynamic_cast<Chooser*>(chooser) != nullptr) {
            chooser->setStyle(listPopupStyle());
        }
        return chooser->view();
    }
    return chooser->view();
}

void followApplicationStyle(QWidget* window) {
    for (QComboBox* chooser : window->findChildren<QComboBox*>()) {
        // Only a chooser whose list was built has a style of its own.
        if (dynamic_cast<ListPopupStyle*>(chooser->style()) != nullptr &&
            chooser->style() != listPopupStyle()) {
            chooser->setStyle(listPopupStyle());
        }
    }
}

bool dropDownOpen(const QComboBox* chooser) {
    // Qt keeps the list, once built, among the drop-down's own children.
    const auto* list = chooser->findChild<QAbstractItemView*>();
    return list != nullptr && list->isVisible();
}

Chooser::Chooser(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // The list style is set only when the list is first needed: setting a
    // style makes Qt build the hidden list at once, and a window of twelve
    // choosers would build twelve lists of 100 names nobody has opened. A
    // closed chooser looks the same in either style.
    setMaxVisibleItems(kVisibleRows);
    // Not WheelFocus, Qt's default for a drop-down: a wheel notch must
    // neither focus a chooser nor change it.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        setToolTip(currentText());
        tellChosenItem();
    });
}

// Up, Down, a letter or the wheel change a closed chooser's item in place,
// and the chooser's accessible name is that item. Orca 43 drops a combo
// box's name change, and takes a combo box's new item only from a selected
// child, which Qt 6.4 does not offer; what it speaks whole is the focus
// arriving at another object. So the chooser's interface is replaced by a
// fresh one, and the focus told to be there: Orca speaks the chooser's
// caption and its new item, and the focus never leaves the chooser.
void Chooser::tellChosenItem() {
    if (!QAccessible::isActive() || !hasFocus() || dropDownOpen(this) || currentIndex() < 0) {
        return;
    }
    if (searching_) {
        chosenUntold_ = true;
        return;
    }
    if (QAccessibleInterface* told = QAccessible::queryAccessibleInterface(this)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(told));
    }
    QAccessibleEvent focus(this, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

void Chooser::showPopup() {
    QAbstractItemView* list = dropDownList(this);
    if (style() != listPopupStyle()) {
        // Qt built the list on its own (Qt 6.8 does as the names are set),
        // as a menu without a scroll bar: it becomes a list.
        setStyle(listPopupStyle());
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    // The chooser's own width cuts long names; the list never does.
    const int names = list->sizeHintForColumn(modelColumn());
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(names + bar + 2 * list->frameWidth());
    QComboBox::showPopup();
}

bool Chooser::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The window sets some choosers with their signals blocked.
        setToolTip(currentText());
    }
    return QComboBox::event(event);
}

// A letter typed into the closed chooser is looked up in its hidden list,
// whose rows tell assistive tools they have the focus as the lookup passes
// them: a screen reader would work through those first. The lookup runs
// unheard, and then the chooser tells its new item as for any other key.
void Chooser::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool letter = !typed.isEmpty() && typed.at(0).isPrint() && !typed.at(0).isSpace() &&
                        (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
    if (dropDownOpen(this) || !letter) {
        QComboBox::keyPressEvent(event);
        return;
    }
    searching_ = true;
    chosenUntold_ = false;
    {
        const UnheardByAssistiveTools lookup;
        dropDownList(this);  // the lookup runs through the list
        QComboBox::keyPressEvent(event);
    }
    searching_ = false;
    if (chosenUntold_) {
        chosenUntold_ = false;
        tellChosenItem();
    }
}

void Chooser::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();  // to the frame behind, which does nothing with it
        return;
    }
    QComboBox::wheelEvent(event);
}

}  // namespace rokan::ui
