/*
 * Builds a window's controls from the rows of its table and finds them again. buildControls makes
 * one widget per row, in table order, under the window or under an earlier row's control. It tags
 * each with its object name, its index property and its accessible name, and records the row and
 * widget pair in Controls. It then places them and chains the tab order. Controls::at searches
 * that record, while control() searches the window's live children by the same tags, so it works
 * without a Controls object. Controls keeps pointers into the layout's rows, so the layout must
 * outlive it.
 */
#include "ui/layout/window_controls.h"

#include <QLabel>

#include "ui/controls/chooser.h"
#include "ui/controls/frame.h"
#include "ui/controls/list_box.h"
#include "ui/controls/push_button.h"
#include "ui/controls/save_list.h"
#include "ui/controls/text_field.h"
#include "ui/layout/placement.h"
#include "ui/texts.h"

namespace rokan::ui {
namespace {

using K = ControlKind;

QWidget* makeWidget(const ControlPlace& place, QWidget* parent) {
    // The caption is read for every kind, but only buttons, labels and frames show it.
    const QString caption = qtext(place.caption);
    switch (place.kind) {
        case K::TextBox:
            return new TextField(parent);
        case K::InfoLine:
            return new InfoLine(parent);
        case K::PushButton:
            return new PushButton(caption, parent);
        case K::ListBox:
            return new ListBox(parent);
        case K::SaveList:
            return new SaveList(parent);
        case K::DropDownList:
            return new Chooser(parent);
        case K::Label:
            return new QLabel(caption, parent);
        case K::Frame:
            return new Frame(caption, parent);
    }
    return nullptr;
}

}  // namespace

QWidget* control(const QWidget* window, std::string_view name, int index) {
    const QString objectName = qtext(name);
    // findChildren searches all descendants, so controls inside frames or on the scrolling page
    // are found too; the first child whose index matches wins.
    for (QWidget* child : window->findChildren<QWidget*>(objectName)) {
        const QVariant value = child->property(kIndexProperty);
        // A child without the property counts as kNoIndex, matching buildControls, which sets the
        // property only for rows with an index.
        const int childIndex = value.isValid() ? value.toInt() : kNoIndex;
        if (childIndex == index) {
            return child;
        }
    }
    return nullptr;
}

QWidget* Controls::at(std::string_view name, int index) const {
    // Name and index must both match, so asking with the default index never returns a member of
    // an indexed array.
    for (const auto& [place, widget] : built_) {
        if (place->name == name && place->index == index) {
            return widget;
        }
    }
    return nullptr;
}

void orderTabs(const WindowLayout& layout, const Controls& controls) {
    // Links each stop to the next one; fewer than two stops sets nothing.
    for (std::size_t i = 1; i < layout.tabOrder.size(); ++i) {
        const TabStop& from = layout.tabOrder[i - 1];
        const TabStop& to = layout.tabOrder[i];
        QWidget::setTabOrder(controls.at(from.name, from.index), controls.at(to.name, to.index));
    }
}

Controls buildControls(QWidget* window, const WindowLayout& layout) {
    Controls controls;
    for (const ControlPlace& place : layout.controls) {
        // The parent is looked up among rows already built, so a frame must come before its
        // children in the table.
        QWidget* parent = place.parent.empty() ? window : controls.at(place.parent);
        Q_ASSERT(parent != nullptr);
        QWidget* widget = makeWidget(place, parent);
        widget->setObjectName(qtext(place.name));
        if (place.index != kNoIndex) {
            widget->setProperty(kIndexProperty, place.index);
        }
        if (!place.spoken.empty()) {
            widget->setAccessibleName(qtext(place.spoken));
        }
        controls.built_.emplace_back(&place, widget);
    }
    // placeControls stores a key on the window, so later calls with an unchanged font, style and
    // screen return false and move nothing.
    placeControls(window, layout, controls);

    orderTabs(layout, controls);
    // No control takes a drop of its own: a text box would paste a dropped
    // file's path into itself. The main window takes a dropped card whole.
    for (const auto& [place, widget] : controls.built_) {
        widget->setAcceptDrops(false);
    }
    return controls;
}

}  // namespace rokan::ui
