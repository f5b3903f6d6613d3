// Building a window's controls from its table (ui/layout/control_table.h),
// and finding them again by name.
#pragma once

#include <QWidget>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/layout/control_table.h"

namespace rokan::ui {

// The Qt property that holds a control's index inside its array.
inline constexpr char kIndexProperty[] = "index";

// The controls a window was built with, found by name (and index), with
// the table's row each was built from.
class Controls {
public:
    using Built = std::pair<const ControlPlace*, QWidget*>;

    QWidget* at(std::string_view name, int index = kNoIndex) const;
    template <typename Widget>
    Widget* get(std::string_view name, int index = kNoIndex) const {
        return qobject_cast<Widget*>(at(name, index));
    }
    // In the table's order: frames before their children.
    const std::vector<Built>& all() const { return built_; }

private:
    friend Controls buildControls(QWidget* window, const WindowLayout& layout);

    std::vector<Built> built_;
};

// Creates the controls of layout as children of window, names them for
// assistive tools, places them (placeControls, ui/layout/placement.h) and
// sets the tab order.
Controls buildControls(QWidget* window, const WindowLayout& layout);

// Sets the layout's tab order; again after controls moved to or from a
// page that scrolls.
void orderTabs(const WindowLayout& layout, const Controls& controls);

// The control called name (with index for arrays) among window's children,
// searched by object name and index property.
QWidget* control(const QWidget* window, std::string_view name, int index = kNoIndex);

template <typename Widget>
Widget* control(const QWidget* window, std::string_view name, int index = kNoIndex) {
    return qobject_cast<Widget*>(control(window, name, index));
}

}  // namespace rokan::ui
