#include "ui/window_layout.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>

#include "ui/chooser.h"
#include "ui/list_box.h"

namespace rokan::ui {
namespace {

using K = ControlKind;

WindowLayout makeMainLayout() {
    WindowLayout w;
    w.clientWidth = 3870;
    w.clientHeight = 2475;
    w.controls = {
        {"Text1", kNoIndex, K::TextBox, "", 0, 0, 3465, 270, ""},
        {"Command1", kNoIndex, K::PushButton, "", 3525, 0, 315, 270, "..."},
        {"List1", kNoIndex, K::ListBox, "", 0, 300, 2940, 1680, ""},
        {"Command2", kNoIndex, K::PushButton, "", 3000, 375, 840, 315, "再検査"},
        {"Text3", 0, K::InfoLine, "", 0, 2025, 3840, 165, ""},
        {"Text3", 2, K::InfoLine, "", 0, 2250, 3840, 240, ""},
        // State only: outside the client area, never seen or reached.
        {"List2", kNoIndex, K::ListBox, "", 4950, 225, 1215, 960, ""},
        {"Text2", kNoIndex, K::TextBox, "", 5025, 1200, 540, 240, ""},
    };
    w.tabOrder = {{"Text1"}, {"Command1"}, {"Command2"}, {"List1"},
                  {"List2"}, {"Text2"},    {"Text3", 0}, {"Text3", 2}};
    return w;
}

WindowLayout makeBinchLayout() {
    WindowLayout w;
    w.clientWidth = 6900;
    w.clientHeight = 4425;
    w.controls = {
        {"Label1", kNoIndex, K::Label, "", 0, 75, 915, 165, "セーブ回数"},
        {"Text1", kNoIndex, K::TextBox, "", 1050, 0, 690, 315, ""},
        {"Label2", kNoIndex, K::Label, "", 2925, 75, 1065, 240, "コスチューム"},
        {"Combo2", kNoIndex, K::DropDownList, "", 3975, 0, 2790, 300, ""},
        {"Frame1", kNoIndex, K::Frame, "", 75, 450, 3015, 3915, "所持アイテム"},
        {"Combo4", kNoIndex, K::DropDownList, "Frame1", 150, 225, 2040, 300, ""},
        {"Text4", kNoIndex, K::TextBox, "Frame1", 2175, 225, 690, 315, ""},
    };
    for (int k = 0; k < 10; ++k) {
        w.controls.push_back(
            {"Combo3", k, K::DropDownList, "Frame1", 150, 675 + 300 * k, 2040, 300, ""});
        w.controls.push_back({"Text3", k, K::TextBox, "Frame1", 2175, 675 + 300 * k, 690, 315, ""});
    }
    const std::vector<ControlPlace> rest = {
        {"Frame2", kNoIndex, K::Frame, "", 3225, 450, 3615, 2565, "アイテムボックス"},
        {"List1", kNoIndex, K::ListBox, "Frame2", 150, 225, 3315, 1860, ""},
        // In front of List1's right-hand part, over its scroll bar.
        {"List4", kNoIndex, K::ListBox, "Frame2", 2700, 225, 765, 1860, ""},
        {"Combo1", kNoIndex, K::DropDownList, "Frame2", 150, 2100, 2565, 300, ""},
        {"Text2", kNoIndex, K::TextBox, "Frame2", 2700, 2100, 765, 297, ""},
        {"Command2", kNoIndex, K::PushButton, "", 4875, 3450, 615, 315, "保存"},
        {"Command1", kNoIndex, K::PushButton, "", 5625, 3450, 1065, 315, "キャンセル"},
        // State only: below the client area.
        {"List2", kNoIndex, K::ListBox, "", 1200, 5775, 465, 960, ""},
        {"List3", kNoIndex, K::ListBox, "", 525, 5775, 540, 960, ""},
    };
    w.controls.insert(w.controls.end(), rest.begin(), rest.end());

    w.tabOrder = {{"Text1"}, {"List2"}, {"List3"}, {"Command1"}, {"Command2"}, {"Combo2"}};
    for (int k = 9; k >= 0; --k) {
        w.tabOrder.push_back({"Combo3", k});
    }
    for (std::string_view name : {"Combo1", "Text2", "List4", "List1"}) {
        w.tabOrder.push_back({name});
    }
    for (int k = 0; k <= 9; ++k) {
        w.tabOrder.push_back({"Text3", k});
    }
    w.tabOrder.push_back({"Combo4"});
    w.tabOrder.push_back({"Text4"});
    return w;
}

// A labelled frame drawn with its top line through the middle of the
// caption, so controls placed 15 pixels down stand clear inside it.
class Frame : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const int middle = metrics.height() / 2;
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, middle, -1, -1));
        const QRect caption(6, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
        painter.fillRect(caption, palette().window());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(caption, Qt::AlignCenter, title());
    }
};

QWidget* makeWidget(const ControlPlace& place, QWidget* parent) {
    const QString caption = qtext(place.caption);
    switch (place.kind) {
        case K::TextBox:
            return new QLineEdit(parent);
        case K::InfoLine: {
            auto* line = new QLineEdit(parent);
            line->setReadOnly(true);
            line->setFrame(false);
            line->setTextMargins(0, 0, 0, 0);
            QPalette palette = line->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            line->setPalette(palette);
            return line;
        }
        case K::PushButton:
            return new QPushButton(caption, parent);
        case K::ListBox:
            return new ListBox(parent);
        case K::DropDownList:
            return new Chooser(parent);
        case K::Label:
            return new QLabel(caption, parent);
        case K::Frame:
            return new Frame(caption, parent);
    }
    return nullptr;
}

// Plain state controls lie outside the client area; they never take focus.
bool outsideClientArea(const ControlPlace& place, const WindowLayout& layout) {
    return place.parent.empty() &&
           (place.left >= layout.clientWidth || place.top >= layout.clientHeight);
}

}  // namespace

const WindowLayout& mainLayout() {
    static const WindowLayout layout = makeMainLayout();
    return layout;
}

const WindowLayout& binchLayout() {
    static const WindowLayout layout = makeBinchLayout();
    return layout;
}

QWidget* control(const QWidget* window, std::string_view name, int index) {
    const QString objectName = qtext(name);
    for (QWidget* child : window->findChildren<QWidget*>(objectName)) {
        const QVariant value = child->property(kIndexProperty);
        const int childIndex = value.isValid() ? value.toInt() : kNoIndex;
        if (childIndex == index) {
            return child;
        }
    }
    return nullptr;
}

QWidget* Controls::at(std::string_view name, int index) const {
    for (const auto& [place, widget] : built_) {
        if (place->name == name && place->index == index) {
            return widget;
        }
    }
    return nullptr;
}

Controls buildControls(QWidget* window, const WindowLayout& layout) {
    Controls controls;
    window->setFixedSize(pixels(layout.clientWidth), pixels(layout.clientHeight));
    for (const ControlPlace& place : layout.controls) {
        QWidget* parent = place.parent.empty() ? window : controls.at(place.parent);
        Q_ASSERT(parent != nullptr);
        QWidget* widget = makeWidget(place, parent);
        widget->setObjectName(qtext(place.name));
        if (place.index != kNoIndex) {
            widget->setProperty(kIndexProperty, place.index);
        }
        // A later control stands in front of an earlier one (List4 over List1).
        widget->setGeometry(pixels(place.left), pixels(place.top), pixels(place.width),
                            pixels(place.height));
        controls.built_.emplace_back(&place, widget);
    }
    for (std::size_t i = 1; i < layout.tabOrder.size(); ++i) {
        const TabStop& from = layout.tabOrder[i - 1];
        const TabStop& to = layout.tabOrder[i];
        QWidget::setTabOrder(controls.at(from.name, from.index), controls.at(to.name, to.index));
    }
    // After the tab order: a control without focus cannot be ordered.
    for (const auto& [place, widget] : controls.built_) {
        if (outsideClientArea(*place, layout)) {
            widget->setFocusPolicy(Qt::NoFocus);
        }
    }
    // No control takes a drop of its own: a text box would paste a dropped
    // file's path into itself. The main window takes a dropped card whole.
    for (const auto& [place, widget] : controls.built_) {
        widget->setAcceptDrops(false);
    }
    return controls;
}

}  // namespace rokan::ui
