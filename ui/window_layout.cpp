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
#include "ui/palette_contrast.h"
#include "ui/text_field.h"

namespace rokan::ui {
namespace {

using K = ControlKind;

WindowLayout makeMainLayout() {
    WindowLayout w;
    w.clientWidth = 3870;
    w.clientHeight = 2475;
    w.controls = {
        {"pathField", kNoIndex, K::TextBox, "", 0, 0, 3465, 270, ""},
        {"browseButton", kNoIndex, K::PushButton, "", 3525, 0, 315, 270, "..."},
        {"saveList", kNoIndex, K::ListBox, "", 0, 300, 2940, 1680, ""},
        {"rescanButton", kNoIndex, K::PushButton, "", 3000, 375, 840, 315, "再検査"},
        {"creditLine", kNoIndex, K::InfoLine, "", 0, 2025, 3840, 165, ""},
        {"addressLine", kNoIndex, K::InfoLine, "", 0, 2250, 3840, 240, ""},
    };
    w.tabOrder = {{"pathField"},  {"browseButton"}, {"rescanButton"},
                  {"saveList"},   {"creditLine"},   {"addressLine"}};
    return w;
}

WindowLayout makeEditorLayout() {
    WindowLayout w;
    w.clientWidth = 6900;
    w.clientHeight = 4425;
    w.controls = {
        {"saveCountLabel", kNoIndex, K::Label, "", 0, 75, 915, 165, "セーブ回数"},
        {"saveCountField", kNoIndex, K::TextBox, "", 1050, 0, 690, 315, ""},
        {"costumeLabel", kNoIndex, K::Label, "", 2925, 75, 1065, 240, "コスチューム"},
        {"costumeChooser", kNoIndex, K::DropDownList, "", 3975, 0, 2790, 300, ""},
        {"heldFrame", kNoIndex, K::Frame, "", 75, 450, 3015, 3915, "所持アイテム"},
        {"topItemChooser", kNoIndex, K::DropDownList, "heldFrame", 150, 225, 2040, 300, ""},
        {"topQuantityField", kNoIndex, K::TextBox, "heldFrame", 2175, 225, 690, 315, ""},
    };
    for (int k = 0; k < 10; ++k) {
        w.controls.push_back({"heldItemChooser", k, K::DropDownList, "heldFrame", 150,
                              675 + 300 * k, 2040, 300, ""});
        w.controls.push_back(
            {"heldQuantityField", k, K::TextBox, "heldFrame", 2175, 675 + 300 * k, 690, 315, ""});
    }
    const std::vector<ControlPlace> rest = {
        {"boxFrame", kNoIndex, K::Frame, "", 3225, 450, 3615, 2565, "アイテムボックス"},
        {"boxNameList", kNoIndex, K::ListBox, "boxFrame", 150, 225, 3315, 1860, ""},
        // In front of the name list's right-hand part, over its scroll bar.
        {"boxQuantityList", kNoIndex, K::ListBox, "boxFrame", 2700, 225, 765, 1860, ""},
        {"boxItemChooser", kNoIndex, K::DropDownList, "boxFrame", 150, 2100, 2565, 300, ""},
        {"boxQuantityField", kNoIndex, K::TextBox, "boxFrame", 2700, 2100, 765, 297, ""},
        {"saveButton", kNoIndex, K::PushButton, "", 4875, 3450, 615, 315, "保存"},
        {"cancelButton", kNoIndex, K::PushButton, "", 5625, 3450, 1065, 315, "キャンセル"},
    };
    w.controls.insert(w.controls.end(), rest.begin(), rest.end());

    w.tabOrder = {{"saveCountField"}, {"cancelButton"}, {"saveButton"}, {"costumeChooser"}};
    for (int k = 9; k >= 0; --k) {
        w.tabOrder.push_back({"heldItemChooser", k});
    }
    for (std::string_view name :
         {"boxItemChooser", "boxQuantityField", "boxQuantityList", "boxNameList"}) {
        w.tabOrder.push_back({name});
    }
    for (int k = 0; k <= 9; ++k) {
        w.tabOrder.push_back({"heldQuantityField", k});
    }
    w.tabOrder.push_back({"topItemChooser"});
    w.tabOrder.push_back({"topQuantityField"});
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
        painter.setPen(frameLineColour(palette()));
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
            return new TextField(parent);
        case K::InfoLine: {
            auto* line = new TextField(parent);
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

}  // namespace

const WindowLayout& mainLayout() {
    static const WindowLayout layout = makeMainLayout();
    return layout;
}

const WindowLayout& editorLayout() {
    static const WindowLayout layout = makeEditorLayout();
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
        // A later control stands in front of an earlier one (the quantity list
        // over the name list).
        widget->setGeometry(pixels(place.left), pixels(place.top), pixels(place.width),
                            pixels(place.height));
        controls.built_.emplace_back(&place, widget);
    }
    for (std::size_t i = 1; i < layout.tabOrder.size(); ++i) {
        const TabStop& from = layout.tabOrder[i - 1];
        const TabStop& to = layout.tabOrder[i];
        QWidget::setTabOrder(controls.at(from.name, from.index), controls.at(to.name, to.index));
    }
    // No control takes a drop of its own: a text box would paste a dropped
    // file's path into itself. The main window takes a dropped card whole.
    for (const auto& [place, widget] : controls.built_) {
        widget->setAcceptDrops(false);
    }
    return controls;
}

}  // namespace rokan::ui
