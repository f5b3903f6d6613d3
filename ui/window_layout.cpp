#include "ui/window_layout.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <algorithm>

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
        // The two information lines share the strip under the list evenly,
        // each tall enough for a line of the window's font.
        {"creditLine", kNoIndex, K::InfoLine, "", 0, 1995, 3840, 240, ""},
        {"addressLine", kNoIndex, K::InfoLine, "", 0, 2235, 3840, 240, ""},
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
        // Each label spans the height of the box it names and ends where
        // that box begins, so its line is centred on the box and never cut.
        {"saveCountLabel", kNoIndex, K::Label, "", 0, 0, 1050, 315, "セーブ回数"},
        {"saveCountField", kNoIndex, K::TextBox, "", 1050, 0, 690, 315, ""},
        {"costumeLabel", kNoIndex, K::Label, "", 2850, 0, 1125, 300, "コスチューム"},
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
// caption. The caption's ink starts at the frame's top edge, so the
// controls placed inside stand clear of it, whatever the font's ascent
// (Japanese faces reach higher than the Latin ones).
class Frame : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const QRect ink = metrics.tightBoundingRect(title());
        const int middle = ink.height() / 2;
        painter.setPen(frameLineColour(palette()));
        painter.drawRect(rect().adjusted(0, middle, -1, -1));
        const QRect caption(6, 0, metrics.horizontalAdvance(title()) + 4, ink.height() + 1);
        painter.fillRect(caption, palette().window());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QPoint(caption.x() + 2, -ink.top()), title());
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

// The font the twips were drawn for: Debian's default face at 9 points
// under a Latin locale (DejaVu Sans, with Noto Sans CJK for the Japanese
// characters) at 96 dots per inch.
constexpr double kDesignLineHeight = 14.0;
constexpr double kDesignLatinWidth = 386.0;  // the 52 letters below
constexpr double kDesignFullWidth = 12.0;    // one full-width character
constexpr char kLatinLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

double layoutScale(const QFont& font) {
    const QFontMetricsF metrics(font);
    return std::max({1.0, metrics.height() / kDesignLineHeight,
                     metrics.horizontalAdvance(QString::fromLatin1(kLatinLetters)) /
                         kDesignLatinWidth,
                     metrics.horizontalAdvance(QStringLiteral("回")) / kDesignFullWidth});
}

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
    const double scale = layoutScale(window->font());
    window->setProperty(kLayoutScaleProperty, scale);
    window->setFixedSize(pixels(layout.clientWidth, scale), pixels(layout.clientHeight, scale));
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
        widget->setGeometry(pixels(place.left, scale), pixels(place.top, scale),
                            pixels(place.width, scale), pixels(place.height, scale));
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
