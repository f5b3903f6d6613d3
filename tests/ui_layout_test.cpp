// Both windows against their design: every control's name, kind, container,
// place in pixels and caption, the client sizes and the tab order.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRect>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/ui_support.h"
#include "ui/windows/editor_window.h"
#include "ui/windows/main_window.h"
#include "ui/layout/placement.h"
#include "ui/layout/window_controls.h"

namespace rokan::ui {
namespace {

enum class Kind { Text, Info, Button, List, DropDown, Label, Frame };

struct Expected {
    const char* name;
    int index;  // -1: not part of an array
    Kind kind;
    const char* parent;  // object name of the container
    QRect pixels;        // relative to the container
    const char* caption;
};

// The design's twips divided by 15, written out by hand (at the design's font,
// where the layout scale is 1). The information lines and the two labels of
// the editor's top row are placed to hold a whole line of text and stand a
// margin in from the window's edge; each quantity field starts where its
// item chooser ends and the held rows are as tall as their spacing, so no
// control overlaps another. The editor's name columns then widen to their
// longest name (see widened() below).
std::vector<Expected> mainExpected() {
    return {
        {"pathField", -1, Kind::Text, "main", {0, 0, 231, 18}, ""},
        {"browseButton", -1, Kind::Button, "main", {235, 0, 21, 18}, "..."},
        {"saveList", -1, Kind::List, "main", {0, 20, 196, 112}, ""},
        {"rescanButton", -1, Kind::Button, "main", {200, 25, 56, 21}, "再検査"},
        {"creditLine", -1, Kind::Info, "main", {5, 133, 251, 16}, ""},
        {"addressLine", -1, Kind::Info, "main", {5, 149, 251, 16}, ""},
    };
}

std::vector<Expected> editorExpected() {
    std::vector<Expected> rows = {
        {"saveCountLabel", -1, Kind::Label, "editor", {5, 0, 65, 21}, "セーブ回数"},
        {"saveCountField", -1, Kind::Text, "editor", {70, 0, 46, 21}, ""},
        {"costumeLabel", -1, Kind::Label, "editor", {190, 0, 75, 20}, "コスチューム"},
        {"costumeChooser", -1, Kind::DropDown, "editor", {265, 0, 186, 20}, ""},
        {"heldFrame", -1, Kind::Frame, "editor", {5, 30, 201, 261}, "所持アイテム"},
        {"topItemChooser", -1, Kind::DropDown, "heldFrame", {10, 15, 136, 20}, ""},
        {"topQuantityField", -1, Kind::Text, "heldFrame", {146, 15, 46, 21}, ""},
        {"boxFrame", -1, Kind::Frame, "editor", {215, 30, 241, 171}, "アイテムボックス"},
        {"boxNameList", -1, Kind::List, "boxFrame", {10, 15, 221, 124}, ""},
        {"boxQuantityList", -1, Kind::List, "boxFrame", {180, 15, 51, 124}, ""},
        {"boxItemChooser", -1, Kind::DropDown, "boxFrame", {10, 140, 170, 20}, ""},
        {"boxQuantityField", -1, Kind::Text, "boxFrame", {180, 140, 51, 20}, ""},
        {"saveButton", -1, Kind::Button, "editor", {325, 230, 41, 21}, "保存"},
        {"cancelButton", -1, Kind::Button, "editor", {375, 230, 71, 21}, "キャンセル"},
    };
    for (int k = 0; k < 10; ++k) {
        rows.push_back({"heldItemChooser", k, Kind::DropDown, "heldFrame", {10, 45 + 20 * k, 136, 20}, ""});
        rows.push_back({"heldQuantityField", k, Kind::Text, "heldFrame", {146, 45 + 20 * k, 46, 20}, ""});
    }
    return rows;
}

bool hasKind(QWidget* widget, Kind kind) {
    switch (kind) {
        case Kind::Text:
            return qobject_cast<QLineEdit*>(widget) != nullptr &&
                   !qobject_cast<QLineEdit*>(widget)->isReadOnly();
        case Kind::Info:
            return qobject_cast<QLineEdit*>(widget) != nullptr &&
                   qobject_cast<QLineEdit*>(widget)->isReadOnly();
        case Kind::Button:
            return qobject_cast<QPushButton*>(widget) != nullptr;
        case Kind::List:
            return qobject_cast<QListWidget*>(widget) != nullptr &&
                   qobject_cast<QListWidget*>(widget)->selectionMode() ==
                       QAbstractItemView::SingleSelection;
        case Kind::DropDown:
            return qobject_cast<QComboBox*>(widget) != nullptr &&
                   !qobject_cast<QComboBox*>(widget)->isEditable();
        case Kind::Label:
            return qobject_cast<QLabel*>(widget) != nullptr;
        case Kind::Frame:
            return qobject_cast<QGroupBox*>(widget) != nullptr;
    }
    return false;
}

QString captionOf(QWidget* widget) {
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* frame = qobject_cast<QGroupBox*>(widget))
        return frame->title();
    return {};
}

// Window x positions (pixels at scale 1) where the editor widens: inside
// the held item choosers, and left of 保存 inside the box's name column.
constexpr double kWidenAt[] = {2000 / 15.0, 4800 / 15.0};

// The expected places after the window widened by widenedBy pixels at
// kWidenAt: controls across a position grow, those right of it move.
std::vector<Expected> widened(std::vector<Expected> rows, const QVariantList& widenedBy) {
    if (widenedBy.isEmpty()) {
        return rows;
    }
    auto shift = [&](int x) {
        int sum = 0;
        for (int i = 0; i < 2; ++i)
            sum += x > kWidenAt[i] ? widenedBy[i].toInt() : 0;
        return sum;
    };
    auto windowLeft = [&](const char* name) {
        for (const Expected& row : rows)
            if (std::string(row.name) == name)
                return row.pixels.x();
        return 0;
    };
    std::vector<Expected> out = rows;
    for (Expected& row : out) {
        const int parentLeft = windowLeft(row.parent);
        const int left = parentLeft + row.pixels.x();
        const int right = left + row.pixels.width();
        const int newParentLeft = parentLeft + shift(parentLeft);
        row.pixels = QRect(left + shift(left) - newParentLeft, row.pixels.y(),
                           right + shift(right) - left - shift(left), row.pixels.height());
    }
    return out;
}

// How much the editor widened at each of kWidenAt, read from where two
// controls stand: the コスチューム label (designed at x 190, between the two
// positions) and キャンセル (at 375, right of both).
QVariantList measuredWidening(QWidget* editor) {
    const auto x = [editor](const char* name) {
        for (QWidget* child : editor->findChildren<QWidget*>(QString::fromLatin1(name))) {
            return child->mapTo(editor, QPoint(0, 0)).x();
        }
        return -1;
    };
    const int first = x("costumeLabel") - 190;
    return {first, x("cancelButton") - 375 - first};
}

// The controls stand at their designed places, moved and grown by the
// window's widening (none for the main window).
void checkControls(QWidget* window, const std::vector<Expected>& designed,
                   const QVariantList& widening = {}) {
    const std::vector<Expected> expected = widened(designed, widening);
    int named = 0;
    for (const Expected& row : expected) {
        SCOPED_TRACE(std::string(row.name) + "[" + std::to_string(row.index) + "]");
        QWidget* widget = control(window, row.name, row.index);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->objectName(), QString::fromUtf8(row.name));
        EXPECT_TRUE(hasKind(widget, row.kind));
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromUtf8(row.parent));
        EXPECT_EQ(widget->geometry(), row.pixels);
        if (!captionOf(widget).isEmpty() || *row.caption != '\0') {
            EXPECT_EQ(captionOf(widget), QString::fromUtf8(row.caption));
        }
        ++named;
    }
    // Nothing more than the design's controls carries a control name.
    int all = 0;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        for (const Expected& row : expected) {
            if (child->objectName() == QString::fromUtf8(row.name)) {
                ++all;
                break;
            }
        }
    }
    EXPECT_EQ(all, named);
}

// Walks the focus chain once round from the first stop and keeps the
// design's controls: they must come in the design's order.
void checkTabOrder(QWidget* window, const std::vector<std::pair<const char*, int>>& order) {
    std::vector<QWidget*> expected;
    for (auto [name, index] : order) {
        expected.push_back(control(window, name, index));
        ASSERT_NE(expected.back(), nullptr) << name << index;
    }
    std::vector<QWidget*> walked;
    QWidget* at = expected.front();
    do {
        if (std::find(expected.begin(), expected.end(), at) != expected.end()) {
            walked.push_back(at);
        }
        at = at->nextInFocusChain();
    } while (at != expected.front() && walked.size() <= expected.size());
    ASSERT_EQ(walked.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(walked[i]->objectName(), expected[i]->objectName()) << "stop " << i;
        EXPECT_EQ(walked[i], expected[i]) << "stop " << i;
    }
}

TEST(WindowLayout, MainWindowControlsStandWhereDesigned) {
    MainWindow window;
    EXPECT_EQ(window.objectName(), "main");
    EXPECT_EQ(window.size(), QSize(258, 165));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());  // not resizable
    checkControls(&window, mainExpected());
    checkTabOrder(&window, {{"pathField", -1},
                            {"browseButton", -1},
                            {"rescanButton", -1},
                            {"saveList", -1},
                            {"creditLine", -1},
                            {"addressLine", -1}});
}

TEST(WindowLayout, EditorWindowControlsStandWhereDesigned) {
    EditorWindow window(QString(), QString(), QString(), nullptr);
    EXPECT_EQ(window.objectName(), "editor");
    const QVariantList widening = measuredWidening(&window);
    EXPECT_GE(widening[0].toInt(), 0);
    EXPECT_GE(widening[1].toInt(), 0);
    EXPECT_EQ(window.size(), QSize(460 + widening[0].toInt() + widening[1].toInt(), 295));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    checkControls(&window, editorExpected(), widening);
    std::vector<std::pair<const char*, int>> order = {
        {"saveCountField", -1}, {"cancelButton", -1}, {"saveButton", -1}, {"costumeChooser", -1}};
    for (int k = 9; k >= 0; --k)
        order.push_back({"heldItemChooser", k});
    for (const char* name : {"boxItemChooser", "boxQuantityField", "boxQuantityList", "boxNameList"})
        order.push_back({name, -1});
    for (int k = 0; k <= 9; ++k)
        order.push_back({"heldQuantityField", k});
    order.push_back({"topItemChooser", -1});
    order.push_back({"topQuantityField", -1});
    checkTabOrder(&window, order);
}

// Every control can be seen: none is parked outside its window or frame to
// hold state out of sight.
TEST(WindowLayout, EveryControlLiesInsideItsContainer) {
    MainWindow main;
    EditorWindow editor(QString(), QString(), QString(), nullptr);
    for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&editor)}) {
        int controls = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->objectName().isEmpty() || widget->objectName().startsWith("qt_")) {
                continue;  // Qt's own parts of a control (viewports, scroll bars)
            }
            SCOPED_TRACE(widget->objectName().toStdString());
            ++controls;
            EXPECT_TRUE(widget->parentWidget()->rect().intersects(widget->geometry()));
        }
        EXPECT_EQ(controls, window == &main ? 6 : 34);
    }
}

TEST(WindowLayout, TwipsRoundToTheNearestPixel) {
    const std::vector<std::pair<int, int>> cases = {{0, 0}, {15, 1}, {297, 20},
                                                    {7, 0}, {8, 1},  {3870, 258}};
    for (auto [twips, px] : cases) {
        EXPECT_EQ(pixels(twips), px) << twips;
    }
}

}  // namespace
}  // namespace rokan::ui
