// What a keyboard user sees of the focus, measured on the windows' own
// pixels in a light and a dark palette: the ring round the focused control,
// the current entry of the save list, which box list has the focus, and the
// frame lines, each at least 3:1 against the colour next to it.
#include <gtest/gtest.h>

#include <ostream>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fixture.h"
#include "tests/ui_support.h"
#include "ui/windows/editor_window.h"
#include "ui/windows/main_window.h"
#include "ui/layout/placement.h"
#include "ui/layout/window_controls.h"

namespace rokan::ui {
namespace {

constexpr std::size_t kCardSize = 128 * 1024;
constexpr std::size_t kFirst = test::cardBlockStart(1);
constexpr double kLeast = 3.0;

// The contrast ratio of two colours, by the relative luminance of sRGB,
// written out here apart from the program's own.
double contrast(QRgb a, QRgb b) {
    auto lum = [](QRgb c) {
        auto lin = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark scheme as a desktop gives it (Adwaita's dark colours): every
// shade of the frame and the highlight close to the window's own.
QPalette darkPalette() {
    QPalette dark;
    const std::vector<std::pair<QPalette::ColorRole, QColor>> roles = {
        {QPalette::Window, QColor(0x32, 0x32, 0x32)},     {QPalette::WindowText, QColor(0xEE, 0xEE, 0xEC)},
        {QPalette::Base, QColor(0x2D, 0x2D, 0x2D)},       {QPalette::AlternateBase, QColor(0x35, 0x35, 0x35)},
        {QPalette::Text, QColor(0xFF, 0xFF, 0xFF)},       {QPalette::Button, QColor(0x32, 0x32, 0x32)},
        {QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEC)}, {QPalette::Highlight, QColor(0x15, 0x53, 0x9E)},
        {QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF)},
        {QPalette::Light, QColor(0x3C, 0x3C, 0x3C)},      {QPalette::Midlight, QColor(0x37, 0x37, 0x37)},
        {QPalette::Mid, QColor(0x26, 0x26, 0x26)},        {QPalette::Dark, QColor(0x1E, 0x1E, 0x1E)},
        {QPalette::Shadow, QColor(0x10, 0x10, 0x10)},
    };
    for (const auto& [role, colour] : roles)
        dark.setColor(QPalette::All, role, colour);
    return dark;
}

struct Scheme {
    const char* name;
    bool dark;
};

// Names the palette in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const Scheme& scheme, std::ostream* out) {
    *out << scheme.name;
}

class ContrastTest : public ::testing::TestWithParam<Scheme> {
protected:
    void SetUp() override {
        light_ = QApplication::palette();
        if (GetParam().dark)
            QApplication::setPalette(darkPalette());
        CardImage card = test::zeroImage(kCardSize);
        test::plantRecord(card, kFirst);
        test::writeFile(cardPath, card);
        main = std::make_unique<MainWindow>();
        main->show();
        control<QLineEdit>(main.get(), "pathField")->setText(qpath(cardPath));
        ASSERT_TRUE(scannedAfter(*main, [&] { main->readmem(); }));
    }
    void TearDown() override {
        editor.reset();
        main.reset();
        QApplication::setPalette(light_);
    }

    void openEditor() {
        editor = std::make_unique<EditorWindow>(qpath(cardPath), QString::number(kFirst),
                                               QStringLiteral("レオン/05/シナリオ１ｓｔ"), main.get());
        ASSERT_TRUE(loadedNow(*editor));
        editor->show();
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    }

    // window with the focus on widget, as its pixels.
    static QImage focusedOn(QWidget* window, QWidget* widget) {
        widget->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        EXPECT_TRUE(widget->hasFocus());
        return window->grab().toImage();
    }
    static QPoint at(QWidget* window, QWidget* widget, QPoint inside) {
        return widget->mapTo(window, inside);
    }

    QPalette light_;
    test::TempDir dir;
    std::filesystem::path cardPath = dir.file("card.mcr");
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<EditorWindow> editor;
};

// The ring is drawn over the control's own edge: its pixel there against
// the window's pixel just outside, on a side where the window shows.
TEST_P(ContrastTest, TheFocusedControlIsRingedVisibly) {
    openEditor();
    main->activateWindow();
    struct Case {
        const char* window;
        const char* name;
        int index;
        bool left;  // measured on the left edge, else on the right
    };
    const std::vector<Case> cases = {
        {"main", "pathField", -1, false},     {"main", "browseButton", -1, false},
        {"main", "rescanButton", -1, false},  {"main", "saveList", -1, false},
        {"editor", "saveCountField", -1, false}, {"editor", "costumeChooser", -1, false},
        {"editor", "heldItemChooser", 0, true}, {"editor", "heldQuantityField", 0, false},
        {"editor", "topItemChooser", -1, true}, {"editor", "boxNameList", -1, true},
        {"editor", "boxQuantityList", -1, false}, {"editor", "boxItemChooser", -1, true},
        {"editor", "saveButton", -1, false},  {"editor", "cancelButton", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.name + "[" + std::to_string(c.index) + "]");
        QWidget* window = std::string(c.window) == "main" ? static_cast<QWidget*>(main.get())
                                                          : editor.get();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* widget = control(window, c.name, c.index);
        const QImage shot = focusedOn(window, widget);
        const int y = widget->height() / 2;
        const QPoint edge = at(window, widget, QPoint(c.left ? 0 : widget->width() - 1, y));
        const QPoint outside = edge + QPoint(c.left ? -2 : 1, 0);
        const double ratio = contrast(shot.pixel(edge), shot.pixel(outside));
        EXPECT_GE(ratio, kLeast) << QColor(shot.pixel(edge)).name().toStdString() << " against "
                                 << QColor(shot.pixel(outside)).name().toStdString();
    }
}

// Focus arriving in the save list makes an entry current, not selected: the
// entry's outline against the entry's own ground.
TEST_P(ContrastTest, TheSaveListsCurrentEntryIsVisible) {
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    auto* list = control<QListWidget>(main.get(), "saveList");
    ASSERT_EQ(list->count(), 1);
    const QImage shot = focusedOn(main.get(), list);
    ASSERT_EQ(list->currentRow(), 0);
    ASSERT_TRUE(list->selectedItems().isEmpty());
    const QRect row = list->visualItemRect(list->item(0));
    const QPoint outline = list->viewport()->mapTo(main.get(), QPoint(row.left() + 1, row.center().y()));
    // Inside the entry, past its text, and the list's ground under it.
    for (QPoint beside : {QPoint(row.right() - 5, row.center().y()), QPoint(row.left() + 5, row.bottom() + 4)}) {
        const QPoint ground = list->viewport()->mapTo(main.get(), beside);
        EXPECT_GE(contrast(shot.pixel(outline), shot.pixel(ground)), kLeast)
            << QColor(shot.pixel(outline)).name().toStdString() << " against "
            << QColor(shot.pixel(ground)).name().toStdString();
    }
}

// The two box lists stand side by side on the same row. The list with the
// focus rings its current row: the ring against the other list's selected
// row beside it, and against the rows around it; where the palette has a
// shade for it, the other list's selection also stands apart from the
// highlight.
TEST_P(ContrastTest, TheBoxListWithTheFocusStandsApartFromTheOther) {
    openEditor();
    auto* names = control<QListWidget>(editor.get(), "boxNameList");
    auto* quantities = control<QListWidget>(editor.get(), "boxQuantityList");
    names->setCurrentRow(2);
    for (auto [focused, other] : {std::pair{names, quantities}, std::pair{quantities, names}}) {
        SCOPED_TRACE(focused->objectName().toStdString());
        const QImage shot = focusedOn(editor.get(), focused);
        ASSERT_EQ(names->currentRow(), 2);
        ASSERT_EQ(quantities->currentRow(), 2);
        // x in the row: the name list's part left of the quantity list,
        // clear of the names; y: the row's top line, where the ring runs.
        auto pixel = [&](QListWidget* list, int dy) {
            const QRect row = list->visualItemRect(list->item(2));
            const QPoint inside(list == names ? 150 : row.right() - 6, row.top() + dy);
            return shot.pixel(list->viewport()->mapTo(editor.get(), inside));
        };
        const QRgb ring = pixel(focused, 0);
        EXPECT_GE(contrast(ring, pixel(other, 0)), kLeast)
            << QColor(ring).name().toStdString() << " against the other list's "
            << QColor(pixel(other, 0)).name().toStdString();
        EXPECT_GE(contrast(ring, pixel(focused, -3)), kLeast)
            << QColor(ring).name().toStdString() << " against the row above, "
            << QColor(pixel(focused, -3)).name().toStdString();
        if (!GetParam().dark) {
            EXPECT_GE(contrast(pixel(focused, 5), pixel(other, 5)), kLeast)
                << QColor(pixel(focused, 5)).name().toStdString() << " against "
                << QColor(pixel(other, 5)).name().toStdString();
        }
    }
}

// The frame's left line against the window inside it.
TEST_P(ContrastTest, FrameLinesStandOutFromTheWindow) {
    openEditor();
    const QImage shot = editor->grab().toImage();
    for (const char* name : {"heldFrame", "boxFrame"}) {
        SCOPED_TRACE(name);
        QWidget* frame = control(editor.get(), name);
        const QPoint line = at(editor.get(), frame, QPoint(0, frame->height() / 2));
        const QPoint window = line + QPoint(4, 0);
        EXPECT_GE(contrast(shot.pixel(line), shot.pixel(window)), kLeast)
            << QColor(shot.pixel(line)).name().toStdString() << " against "
            << QColor(shot.pixel(window)).name().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, ContrastTest,
                         ::testing::Values(Scheme{"light", false}, Scheme{"dark", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rokan::ui
