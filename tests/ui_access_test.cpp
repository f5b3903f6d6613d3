// What a screen reader learns of the two windows, read through Qt's
// accessibility interface: the name of every control the user can see, no
// trace of the state controls, and where the focus events a screen reader
// follows land while the user moves through the lists; every text box's
// text reported whole, every new item of a closed chooser told, a text box
// entered by Tab told once and name first, and the outcome of a scan told.
#include <gtest/gtest.h>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/fixture.h"
#include "tests/ui_support.h"
#include "ui/windows/editor_window.h"
#include "ui/controls/focus_ring.h"
#include "ui/windows/main_window.h"
#include "ui/layout/placement.h"
#include "ui/layout/window_controls.h"

namespace rokan::ui {
namespace {

constexpr std::size_t kCardSize = 128 * 1024;
constexpr std::size_t kFirst = test::cardBlockStart(1);

struct Spoken {
    const char* window;  // "main" or "editor"
    const char* name;
    int index;  // -1: not part of an array
    const char* expected;
};

// Every control the user can see, with the name a screen reader speaks.
std::vector<Spoken> spokenNames() {
    std::vector<Spoken> rows = {
        {"main", "pathField", -1, "ファイルのパス"},
        {"main", "browseButton", -1, "ファイルを開く"},
        {"main", "saveList", -1, "セーブデータ一覧"},
        {"main", "rescanButton", -1, "再検査"},
        {"main", "creditLine", -1, "著作権表示"},
        {"main", "addressLine", -1, "ウェブアドレス"},
        {"editor", "saveCountLabel", -1, "セーブ回数"},
        {"editor", "saveCountField", -1, "セーブ回数"},
        {"editor", "costumeLabel", -1, "コスチューム"},
        {"editor", "costumeChooser", -1, "コスチューム"},
        {"editor", "heldFrame", -1, "所持アイテム"},
        {"editor", "topItemChooser", -1, "所持アイテム 先頭 品名"},
        {"editor", "topQuantityField", -1, "所持アイテム 先頭 個数"},
        {"editor", "boxFrame", -1, "アイテムボックス"},
        {"editor", "boxNameList", -1, "アイテムボックス 品名一覧"},
        {"editor", "boxQuantityList", -1, "アイテムボックス 個数一覧"},
        {"editor", "boxItemChooser", -1, "アイテムボックス 選択中の品名"},
        {"editor", "boxQuantityField", -1, "アイテムボックス 選択中の個数"},
        {"editor", "saveButton", -1, "保存"},
        {"editor", "cancelButton", -1, "キャンセル"},
        {"editor", "heldItemChooser", 0, "所持アイテム 1 品名"},
        {"editor", "heldQuantityField", 0, "所持アイテム 1 個数"},
        {"editor", "heldItemChooser", 1, "所持アイテム 2 品名"},
        {"editor", "heldQuantityField", 1, "所持アイテム 2 個数"},
        {"editor", "heldItemChooser", 2, "所持アイテム 3 品名"},
        {"editor", "heldQuantityField", 2, "所持アイテム 3 個数"},
        {"editor", "heldItemChooser", 3, "所持アイテム 4 品名"},
        {"editor", "heldQuantityField", 3, "所持アイテム 4 個数"},
        {"editor", "heldItemChooser", 4, "所持アイテム 5 品名"},
        {"editor", "heldQuantityField", 4, "所持アイテム 5 個数"},
        {"editor", "heldItemChooser", 5, "所持アイテム 6 品名"},
        {"editor", "heldQuantityField", 5, "所持アイテム 6 個数"},
        {"editor", "heldItemChooser", 6, "所持アイテム 7 品名"},
        {"editor", "heldQuantityField", 6, "所持アイテム 7 個数"},
        {"editor", "heldItemChooser", 7, "所持アイテム 8 品名"},
        {"editor", "heldQuantityField", 7, "所持アイテム 8 個数"},
        {"editor", "heldItemChooser", 8, "所持アイテム 9 品名"},
        {"editor", "heldQuantityField", 8, "所持アイテム 9 個数"},
        {"editor", "heldItemChooser", 9, "所持アイテム 10 品名"},
        {"editor", "heldQuantityField", 9, "所持アイテム 10 個数"},
    };
    return rows;
}

// The words a Linux screen reader speaks for a control before its value: an
// item chooser's name is its chosen item, so its words come from the labels
// it is labelled by; every other control's words are its name.
QString spokenName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (iface == nullptr)
        return QStringLiteral("<no interface>");
    if (iface->role() != QAccessible::ComboBox)
        return iface->text(QAccessible::Name);
    QStringList labels;
    for (const auto& [label, relation] : iface->relations(QAccessible::Label))
        labels << label->text(QAccessible::Name);
    return labels.join(QStringLiteral(" + "));
}

// Every object a screen reader reaches by walking down from the window.
void collectReachable(QAccessibleInterface* iface, QSet<QObject*>& reached) {
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child == nullptr)
            continue;
        if (child->object() != nullptr)
            reached.insert(child->object());
        collectReachable(child, reached);
    }
}

// The focus events the windows send to assistive tools while it lives,
// each with the name of the object it points at as it read at that moment:
// a screen reader speaks the object of the last one.
class FocusEvents {
public:
    struct Focus {
        QObject* object;
        int child;  // the row of a list, or -1 for the control itself
        QString name;
        QAccessible::Id id;  // the interface a screen reader was given
    };

    // Qt sends accessibility events only while a screen reader listens: the
    // platform is told one does, as AT-SPI tells it on a desktop.
    FocusEvents() : wasActive_(platform()->isActive()) {
        recorded().clear();
        previous_ = QAccessible::installUpdateHandler(&FocusEvents::record);
        platform()->setActive(true);
    }
    ~FocusEvents() {
        platform()->setActive(wasActive_);
        QAccessible::installUpdateHandler(previous_);
    }
    FocusEvents(const FocusEvents&) = delete;
    FocusEvents& operator=(const FocusEvents&) = delete;

    const std::vector<Focus>& all() const { return recorded(); }

private:
    static QPlatformAccessibility* platform() {
        return QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    static std::vector<Focus>& recorded() {
        static std::vector<Focus> events;
        return events;
    }
    static void record(QAccessibleEvent* event) {
        if (event->type() != QAccessible::Focus)
            return;
        QAccessibleInterface* iface = event->accessibleInterface();
        recorded().push_back({event->object(), event->child(),
                              iface != nullptr ? iface->text(QAccessible::Name) : QString(),
                              iface != nullptr ? QAccessible::uniqueId(iface) : 0});
    }

    bool wasActive_;
    QAccessible::UpdateHandler previous_ = nullptr;
};

// Every accessibility event the windows send while it lives, in order.
class AllEvents {
public:
    struct Told {
        QAccessible::Event type;
        QObject* object;
        int child;
        QString description;  // the object's description as the event left
        QString announced;    // the words of an announcement
    };

    AllEvents() : wasActive_(platform()->isActive()) {
        recorded().clear();
        previous_ = QAccessible::installUpdateHandler(&AllEvents::record);
        platform()->setActive(true);
    }
    ~AllEvents() {
        platform()->setActive(wasActive_);
        QAccessible::installUpdateHandler(previous_);
    }
    AllEvents(const AllEvents&) = delete;
    AllEvents& operator=(const AllEvents&) = delete;

    const std::vector<Told>& all() const { return recorded(); }
    // The position of the first event of type about object, or -1.
    int first(QAccessible::Event type, const QObject* object) const {
        for (std::size_t i = 0; i < recorded().size(); ++i)
            if (recorded()[i].type == type && recorded()[i].object == object)
                return static_cast<int>(i);
        return -1;
    }

private:
    static QPlatformAccessibility* platform() {
        return QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    static std::vector<Told>& recorded() {
        static std::vector<Told> events;
        return events;
    }
    static void record(QAccessibleEvent* event) {
        QAccessibleInterface* iface = event->accessibleInterface();
        QString announced;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        if (event->type() == QAccessible::Announcement)
            announced = static_cast<QAccessibleAnnouncementEvent*>(event)->message();
#endif
        recorded().push_back({event->type(), event->object(), event->child(),
                              iface != nullptr ? iface->text(QAccessible::Description)
                                               : QString(),
                              announced});
    }

    bool wasActive_;
    QAccessible::UpdateHandler previous_ = nullptr;
};

// The words a screen reader speaks for row of list.
QString spokenRow(QListWidget* list, int row) {
    QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(list)->child(row);
    return cell != nullptr ? cell->text(QAccessible::Name) : QStringLiteral("<no row>");
}

class AccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        CardImage card = test::zeroImage(kCardSize);
        test::RecordFields leon;
        leon.held[0] = {2, 13};
        leon.box[0] = {20, 60};
        leon.box[1] = {21, 14};
        leon.box[5] = {150, 7};
        test::plantRecord(card, kFirst, leon);
        test::writeFile(cardPath, card);
        editor = std::make_unique<EditorWindow>(QString::fromStdString(cardPath.string()),
                                               QString::number(kFirst),
                                               QStringLiteral("レオン/05/シナリオ１ｓｔ"), &main);
        ASSERT_TRUE(loadedNow(*editor));
        main.show();
        editor->show();
    }

    QWidget* window(const char* name) {
        return std::string(name) == "main" ? static_cast<QWidget*>(&main) : editor.get();
    }

    test::TempDir dir;
    std::filesystem::path cardPath = dir.file("card.mcr");
    MainWindow main;
    std::unique_ptr<EditorWindow> editor;
};

TEST_F(AccessTest, EveryVisibleControlHasItsSpokenName) {
    for (const Spoken& row : spokenNames()) {
        SCOPED_TRACE(std::string(row.window) + " " + row.name + "[" + std::to_string(row.index) +
                     "]");
        QWidget* widget = control(window(row.window), row.name, row.index);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(spokenName(widget), QString::fromUtf8(row.expected));
    }
    // The item choosers still speak their chosen item, as Linux screen
    // readers expect of a chooser's name.
    const std::vector<std::pair<QWidget*, const char*>> chosen = {
        {control(editor.get(), "costumeChooser"), "レオン前半"},
        {control(editor.get(), "topItemChooser"), "なし"},
        {control(editor.get(), "heldItemChooser", 0), "ハンドガン(H&K VP70)"},
        {control(editor.get(), "boxItemChooser"), "ハンドガンの弾"},
    };
    for (auto [chooser, item] : chosen) {
        SCOPED_TRACE(item);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(chooser);
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(item));
        EXPECT_EQ(iface->text(QAccessible::Value), QString::fromUtf8(item));
    }
    // The name is for the ear only: the button still shows "...".
    EXPECT_EQ(control<QPushButton>(&main, "browseButton")->text(), QStringLiteral("..."));
}

TEST_F(AccessTest, AScreenReaderReachesEveryVisibleControlAndTellsThemApart) {
    for (const char* name : {"main", "editor"}) {
        SCOPED_TRACE(name);
        QSet<QObject*> reached;
        collectReachable(QAccessible::queryAccessibleInterface(window(name)), reached);
        QSet<QString> spoken;
        for (const Spoken& row : spokenNames()) {
            if (std::string(row.window) != name)
                continue;
            SCOPED_TRACE(std::string(row.name) + "[" + std::to_string(row.index) + "]");
            QWidget* widget = control(window(name), row.name, row.index);
            EXPECT_TRUE(reached.contains(widget));
            // A label and the box beside it share a name; no two boxes do.
            if (!widget->inherits("QLabel") && !widget->inherits("QGroupBox")) {
                const QString text = spokenName(widget);
                EXPECT_FALSE(spoken.contains(text)) << text.toStdString();
                spoken.insert(text);
            }
        }
    }
}

TEST_F(AccessTest, DownInABoxListIsSpokenFromThatListWithItemAndQuantity) {
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    auto* names = control<QListWidget>(editor.get(), "boxNameList");
    auto* quantities = control<QListWidget>(editor.get(), "boxQuantityList");
    struct Case {
        QListWidget* used;
        QListWidget* twin;
        int to;  // the row Down reaches
        const char* spoken;
    };
    // Each list in turn, from the row the previous case left.
    for (const Case& c :
         {Case{names, quantities, 1, "ショットガンの弾 14"}, Case{quantities, names, 2, "なし 0"},
          Case{names, quantities, 3, "なし 0"}}) {
        SCOPED_TRACE(c.used->objectName().toStdString() + " to row " + std::to_string(c.to));
        c.used->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.used->hasFocus());
        QCoreApplication::processEvents();  // all that the arriving focus tells
        FocusEvents events;
        QTest::keyClick(c.used, Qt::Key_Down);
        QCoreApplication::processEvents();
        EXPECT_EQ(c.used->currentRow(), c.to);
        EXPECT_EQ(c.twin->currentRow(), c.to);  // the rows stay level
        ASSERT_FALSE(events.all().empty());
        const FocusEvents::Focus& last = events.all().back();
        EXPECT_EQ(last.object, c.used) << "spoken from " << last.object->objectName().toStdString();
        EXPECT_EQ(last.child, c.to);
        EXPECT_EQ(last.name, QString::fromUtf8(c.spoken));
        for (const FocusEvents::Focus& focus : events.all())
            EXPECT_NE(focus.object, c.twin) << "row " << focus.child;
    }
}

TEST_F(AccessTest, EveryBoxRowSaysItsItemAndQuantityInBothLists) {
    auto* names = control<QListWidget>(editor.get(), "boxNameList");
    auto* quantities = control<QListWidget>(editor.get(), "boxQuantityList");
    auto* quantityEditor = control<QLineEdit>(editor.get(), "boxQuantityField");
    struct Case {
        const char* name;
        std::function<void()> change;
        int row;
        const char* spoken;
    };
    const std::vector<Case> cases = {
        {"as loaded", [] {}, 0, "ハンドガンの弾 60"},
        {"a code without a name", [] {}, 5, "[unkown item] 7"},
        {"an empty slot", [] {}, 63, "なし 0"},
        {"another item chosen",
         [&] {
             names->setCurrentRow(1);
             editor->onBoxItemChosen(22);
         },
         1, "マグナムの弾 14"},
        {"a quantity typed",
         [&] {
             quantities->setCurrentRow(5);
             quantityEditor->setText(QStringLiteral("9"));
         },
         5, "[unkown item] 9"},
        {"a quantity beyond the limit", [&] { quantityEditor->setText(QStringLiteral("300")); }, 5,
         "[unkown item] 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(spokenRow(names, c.row), QString::fromUtf8(c.spoken));
        EXPECT_EQ(spokenRow(quantities, c.row), QString::fromUtf8(c.spoken));
    }
    // What the lists show is unchanged: a name, and a number.
    EXPECT_EQ(names->item(1)->text(), QStringLiteral("マグナムの弾"));
    EXPECT_EQ(quantities->item(5)->text(), QStringLiteral("255"));
}

TEST_F(AccessTest, FocusArrivingInTheSaveListIsSpokenFromAnEntryThatOpensNothing) {
    editor->hide();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    auto* list = control<QListWidget>(&main, "saveList");
    auto* rescan = control<QPushButton>(&main, "rescanButton");
    control<QLineEdit>(&main, "pathField")->setText(QString::fromStdString(cardPath.string()));
    int opened = 0;  // an editor that opens by mistake is counted and closed
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&opened] {
        if (auto* modal = qobject_cast<EditorWindow*>(QApplication::activeModalWidget())) {
            ++opened;
            modal->reject();
        }
    });
    watch.start();
    struct Case {
        const char* name;
        std::function<void()> focus;
    };
    const std::vector<Case> cases = {
        {"Tab from 再検査 into the freshly scanned list",
         [&] {
             QTest::mouseClick(rescan, Qt::LeftButton);
             EXPECT_TRUE(settled());
             rescan->setFocus(Qt::MouseFocusReason);
             QTest::keyClick(rescan, Qt::Key_Tab);
         }},
        {"focus handed back after a rescan, as when the editor has closed",
         [&] {
             QTest::mouseClick(rescan, Qt::LeftButton);
             EXPECT_TRUE(settled());
             list->setFocus(Qt::ActiveWindowFocusReason);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->clearFocus();
        FocusEvents events;
        c.focus();
        // The entry's focus event comes after the list's own; then nothing
        // after it may name another object.
        cameWithin(5000, [&] { return !events.all().empty() && events.all().back().child == 0; });
        QTest::qWait(50);
        ASSERT_TRUE(list->hasFocus());
        EXPECT_EQ(list->currentRow(), 0);
        ASSERT_FALSE(events.all().empty());
        const FocusEvents::Focus& last = events.all().back();
        EXPECT_EQ(last.object, list);
        EXPECT_EQ(last.child, 0);
        EXPECT_EQ(last.name, QStringLiteral("レオン/05/シナリオ１ｓｔ"));
        EXPECT_TRUE(list->selectedItems().isEmpty());
        EXPECT_EQ(opened, 0);
    }
}

// Orca reads a text box run by run of its text attributes: a run that
// stops short of the end cut the value's last character ("12" spoken "1").
TEST_F(AccessTest, EveryTextBoxReportsItsWholeTextAsOneRun) {
    struct Case {
        const char* window;
        const char* name;
        int index;
        const char* text;  // nullptr: the text the window gave it
    };
    const std::vector<Case> cases = {
        {"main", "pathField", -1, "/home/レオン/card.mcr"},
        {"main", "creditLine", -1, nullptr},
        {"main", "addressLine", -1, nullptr},
        {"editor", "saveCountField", -1, "12"},
        {"editor", "topQuantityField", -1, "5"},
        {"editor", "heldQuantityField", 0, "13"},
        {"editor", "heldQuantityField", 1, "255"},
        {"editor", "heldQuantityField", 2, "1"},
        {"editor", "heldQuantityField", 3, "40"},
        {"editor", "heldQuantityField", 4, "7"},
        {"editor", "heldQuantityField", 5, "100"},
        {"editor", "heldQuantityField", 6, "0"},
        {"editor", "heldQuantityField", 7, "99"},
        {"editor", "heldQuantityField", 8, "3"},
        {"editor", "heldQuantityField", 9, "15"},
        {"editor", "boxQuantityField", -1, "60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.name + "[" + std::to_string(c.index) + "]");
        auto* field = control<QLineEdit>(window(c.window), c.name, c.index);
        ASSERT_NE(field, nullptr);
        if (c.text != nullptr)
            field->setText(QString::fromUtf8(c.text));
        const QString whole = field->text();
        ASSERT_FALSE(whole.isEmpty());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
        QAccessibleTextInterface* text = iface->textInterface();
        ASSERT_NE(text, nullptr);
        const int length = static_cast<int>(whole.size());
        EXPECT_EQ(text->characterCount(), length);
        EXPECT_EQ(text->text(0, length), whole);
        for (int offset = 0; offset <= length; ++offset) {
            int start = -2, end = -2;
            text->attributes(offset, &start, &end);
            EXPECT_EQ(start, 0) << "at " << offset;
            EXPECT_EQ(end, length) << "at " << offset;
        }
        // The line the caret stands on, wherever it stands, is the whole text.
        for (int caret : {0, length / 2, length}) {
            field->setCursorPosition(caret);
            int start = -2, end = -2;
            EXPECT_EQ(text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start,
                                         &end),
                      whole)
                << "caret at " << caret;
            EXPECT_EQ(start, 0);
            EXPECT_EQ(end, length);
        }
        EXPECT_EQ(iface->text(QAccessible::Value), whole);
    }
}

// Up and Down change a closed chooser's item in place. Orca 43 drops a
// combo box's name change and speaks a focus that arrives at another object,
// so the new item is told as the focus arriving at the chooser again, under
// an interface the screen reader has not seen: the chooser itself, not a row
// of its hidden list, whose name is the new item and whose caption is kept.
TEST_F(AccessTest, EveryNewItemOfAClosedChooserIsTold) {
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    struct Case {
        const char* name;
        int index;
        const char* caption;
    };
    std::vector<Case> choosers = {{"costumeChooser", -1, "コスチューム"},
                                  {"topItemChooser", -1, "所持アイテム 先頭 品名"},
                                  {"boxItemChooser", -1, "アイテムボックス 選択中の品名"}};
    static const char* const heldCaptions[] = {
        "所持アイテム 1 品名", "所持アイテム 2 品名", "所持アイテム 3 品名", "所持アイテム 4 品名",
        "所持アイテム 5 品名", "所持アイテム 6 品名", "所持アイテム 7 品名", "所持アイテム 8 品名",
        "所持アイテム 9 品名", "所持アイテム 10 品名"};
    for (int k = 0; k < 10; ++k)
        choosers.push_back({"heldItemChooser", k, heldCaptions[k]});
    for (const Case& c : choosers) {
        SCOPED_TRACE(std::string(c.name) + "[" + std::to_string(c.index) + "]");
        auto* chooser = control<QComboBox>(editor.get(), c.name, c.index);
        ASSERT_NE(chooser, nullptr);
        chooser->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(chooser->hasFocus());
        QCoreApplication::processEvents();
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
            const int before = chooser->currentIndex();
            FocusEvents events;
            const QAccessible::Id seen =
                QAccessible::uniqueId(QAccessible::queryAccessibleInterface(chooser));
            QTest::keyClick(chooser, key);
            QCoreApplication::processEvents();
            ASSERT_NE(chooser->currentIndex(), before);
            EXPECT_FALSE(chooser->view()->isVisible());
            EXPECT_TRUE(chooser->hasFocus());
            ASSERT_EQ(events.all().size(), 1u);
            const FocusEvents::Focus& told = events.all().back();
            EXPECT_EQ(told.object, chooser);
            EXPECT_EQ(told.child, -1);
            EXPECT_EQ(told.name, chooser->currentText());
            EXPECT_NE(told.id, seen);
            EXPECT_EQ(spokenName(chooser), QString::fromUtf8(c.caption));
        }
    }
    // The item names, as the lists hold them.
    auto* held = control<QComboBox>(editor.get(), "heldItemChooser", 0);
    EXPECT_EQ(held->currentText(), QStringLiteral("ハンドガン(ブローニングHP)"));
    // A chooser changed from code, without the focus, tells nothing.
    FocusEvents events;
    control<QComboBox>(editor.get(), "costumeChooser")->setCurrentIndex(5);
    EXPECT_TRUE(events.all().empty());
}

// A letter typed into a closed chooser is looked up in its hidden list; the
// lookup's passing over that list's rows is not told, only the chooser's
// new item, as for an arrow key.
TEST_F(AccessTest, ALetterInAClosedChooserIsToldAsTheChooserAlone) {
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    struct Case {
        const char* name;
        int index;
        char letter;
        const char* item;
    };
    const std::vector<Case> cases = {
        {"heldItemChooser", 0, 'm', "MOディスク"},
        {"heldItemChooser", 3, 'g', "G-ウィルス"},
        {"topItemChooser", -1, 'm', "MOディスク"},
        {"boxItemChooser", -1, 'g', "G-ウィルス"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "[" + std::to_string(c.index) + "] " + c.letter);
        auto* chooser = control<QComboBox>(editor.get(), c.name, c.index);
        chooser->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(chooser->hasFocus());
        QCoreApplication::processEvents();
        QTest::qWait(1100);  // a new lookup, not the continuation of the last
        AllEvents events;
        QTest::keyClick(chooser, c.letter);
        QCoreApplication::processEvents();
        EXPECT_EQ(chooser->currentText(), QString::fromUtf8(c.item));
        EXPECT_FALSE(chooser->view()->isVisible());
        int focus = 0;
        for (const AllEvents::Told& told : events.all()) {
            EXPECT_NE(told.object, chooser->view()) << "event " << told.type << " from the hidden list";
            if (told.type == QAccessible::Focus) {
                ++focus;
                EXPECT_EQ(told.object, chooser);
                EXPECT_EQ(told.child, -1);
            }
        }
        EXPECT_EQ(focus, 1);
    }
}

// Enter on a focused push button presses it, in both windows and in a
// message box; Enter in a text field presses nothing.
TEST_F(AccessTest, EnterPressesTheFocusedButtonAndNothingElse) {
    RecordingPrompts prompts;
    setPrompts(&prompts);
    struct Case {
        const char* window;
        const char* name;
        int index;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* pressed;  // the button pressed, or nullptr
    };
    const std::vector<Case> cases = {
        {"main", "browseButton", -1, Qt::Key_Return, Qt::NoModifier, "browseButton"},
        {"main", "rescanButton", -1, Qt::Key_Enter, Qt::KeypadModifier, "rescanButton"},
        {"editor", "cancelButton", -1, Qt::Key_Return, Qt::NoModifier, "cancelButton"},
        {"editor", "saveButton", -1, Qt::Key_Enter, Qt::KeypadModifier, "saveButton"},
        {"editor", "saveCountField", -1, Qt::Key_Return, Qt::NoModifier, nullptr},
        {"editor", "heldQuantityField", 4, Qt::Key_Enter, Qt::KeypadModifier, nullptr},
        {"editor", "boxQuantityField", -1, Qt::Key_Return, Qt::NoModifier, nullptr},
        {"editor", "saveButton", -1, Qt::Key_Return, Qt::ControlModifier, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.name + " key " + std::to_string(c.key));
        QWidget* win = window(c.window);
        win->show();
        win->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([win] { return win->isActiveWindow(); }, 2000));
        std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies;
        for (const char* name : {"browseButton", "rescanButton"})
            spies.emplace_back(name, std::make_unique<QSignalSpy>(
                                         control<QPushButton>(&main, name), &QPushButton::clicked));
        for (const char* name : {"cancelButton", "saveButton"})
            spies.emplace_back(name, std::make_unique<QSignalSpy>(
                                         control<QPushButton>(editor.get(), name),
                                         &QPushButton::clicked));
        QWidget* focused = control(win, c.name, c.index);
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(focused->hasFocus());
        QTest::keyClick(focused, c.key, c.modifiers);
        QCoreApplication::processEvents();
        EXPECT_TRUE(settled());  // a scan, a save
        for (const auto& [name, spy] : spies)
            EXPECT_EQ(spy->count(), c.pressed != nullptr && name == c.pressed ? 1 : 0) << name;
    }
    setPrompts(nullptr);

    // A message box: Enter on its focused OK closes it.
    bool closedByEnter = false;
    QTimer::singleShot(200, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr)
            return;
        QWidget* ok = box->focusWidget();
        ASSERT_NE(qobject_cast<QPushButton*>(ok), nullptr);
        QTest::keyClick(ok, Qt::Key_Return);
        closedByEnter = !box->isVisible();
    });
    QTimer::singleShot(3000, [] {  // never hangs the run
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->reject();
    });
    DialogPrompts().showMessage(&main, {QStringLiteral("不正な値があったため処理を中止します"),
                                        QString(), MessageIcon::Critical});
    EXPECT_TRUE(closedByEnter);
}

// A message after which its window closes (a failed save's) takes that
// window away before it goes itself: the window manager then hands the
// focus on past it, and a screen reader does not speak the closing window
// again before the one under it. Any other message leaves its window.
TEST_F(AccessTest, AMessageWhoseWindowClosesTakesTheWindowAwayFirst) {
    struct Case {
        const char* name;
        bool ownerCloses;
    };
    for (const Case& c : {Case{"the window closes after it", true},
                          Case{"the window stays", false}}) {
        SCOPED_TRACE(c.name);
        QDialog owner(&main);
        owner.resize(200, 100);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        std::vector<QObject*> hidden;  // in the order they were hidden
        class HideOrder : public QObject {
        public:
            std::vector<QObject*>* order = nullptr;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Hide && qobject_cast<QWidget*>(watched)->isWindow())
                    order->push_back(watched);
                return false;
            }
        } watch;
        watch.order = &hidden;
        owner.installEventFilter(&watch);
        QWidget* box = nullptr;
        QTimer::singleShot(200, [&] {
            box = QApplication::activeModalWidget();
            if (box == nullptr || box == &owner)
                return;
            box->installEventFilter(&watch);
            QTest::keyClick(box->focusWidget(), Qt::Key_Return);
        });
        QTimer::singleShot(3000, [] {  // never hangs the run
            if (auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                open->reject();
        });
        DialogPrompts().showMessage(&owner, {QStringLiteral("不正な値があったため処理を中止します"),
                                             QString(), MessageIcon::Critical, c.ownerCloses});
        ASSERT_NE(box, nullptr);
        if (c.ownerCloses) {
            ASSERT_FALSE(hidden.empty());
            EXPECT_EQ(hidden.front(), &owner);  // before the message itself
            EXPECT_FALSE(owner.isVisible());
        } else {
            EXPECT_EQ(hidden, std::vector<QObject*>{box});
            EXPECT_TRUE(owner.isVisible());
        }
    }
}

// The focus ring is drawn over the focused control's edge; assistive tools
// walking the tree never meet it, nor anything laid over the control.
TEST_F(AccessTest, TheFocusRingIsNotInTheAccessibilityTree) {
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    struct Case {
        const char* name;
        int index;
    };
    for (const Case& c : std::vector<Case>{{"saveCountField", -1},
                                           {"costumeChooser", -1},
                                           {"boxNameList", -1},
                                           {"saveButton", -1},
                                           {"heldQuantityField", 9}}) {
        SCOPED_TRACE(std::string(c.name) + "[" + std::to_string(c.index) + "]");
        QWidget* focused = control(editor.get(), c.name, c.index);
        focused->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        // The ring is the window's one focus frame.
        auto* ring = editor->findChild<QFocusFrame*>();
        ASSERT_NE(ring, nullptr);
        ASSERT_TRUE(ring->isVisible());
        QSet<QObject*> reached;
        collectReachable(QAccessible::queryAccessibleInterface(editor.get()), reached);
        EXPECT_TRUE(reached.contains(focused));
        EXPECT_FALSE(reached.contains(ring));
        // Nothing without a name covers the focused control.
        const QRect place = QAccessible::queryAccessibleInterface(focused)->rect();
        for (QObject* object : reached) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
            if (object == focused || iface == nullptr || !iface->text(QAccessible::Name).isEmpty())
                continue;
            EXPECT_FALSE(iface->rect().contains(place) && place.contains(iface->rect()))
                << "an unnamed " << iface->role() << " over the control";
        }
    }
}

// Tab into a text box: nothing about its selection or caret before the
// focus is told (a screen reader spoke "13 selected" before the box's
// name), the whole text selected once it has arrived (the reader then says
// "... 13 selected" after the name), and nothing about it as the focus
// leaves ("unselected" before the next control).
TEST_F(AccessTest, TabIntoATextBoxTellsItsFocusFirstAndLeavingTellsNothing) {
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    struct Case {
        const char* from;
        int fromIndex;
        const char* field;
        int index;
        Qt::Key key;
    };
    const std::vector<Case> cases = {
        {"boxNameList", -1, "heldQuantityField", 0, Qt::Key_Tab},
        {"heldQuantityField", 0, "heldQuantityField", 1, Qt::Key_Tab},
        {"topItemChooser", -1, "topQuantityField", -1, Qt::Key_Tab},
        {"cancelButton", -1, "saveCountField", -1, Qt::Key_Backtab},
        {"boxItemChooser", -1, "boxQuantityField", -1, Qt::Key_Tab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "[" + std::to_string(c.index) + "]");
        QWidget* from = control(editor.get(), c.from, c.fromIndex);
        auto* field = control<QLineEdit>(editor.get(), c.field, c.index);
        from->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        AllEvents events;
        QTest::keyClick(from, c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::processEvents();
        ASSERT_TRUE(field->hasFocus());
        EXPECT_EQ(field->selectedText(), field->text());
        const int focus = events.first(QAccessible::Focus, field);
        ASSERT_GE(focus, 0);
        for (QAccessible::Event type : {QAccessible::TextSelectionChanged, QAccessible::TextCaretMoved}) {
            const int told = events.first(type, field);
            EXPECT_TRUE(told < 0 || told > focus) << "event " << type << " before the focus";
            EXPECT_LT(events.first(type, from), 0) << "event " << type << " from the box left";
        }
    }
    // Leaving a box by Tab tells nothing about it either.
    auto* field = control<QLineEdit>(editor.get(), "topQuantityField");
    field->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    AllEvents events;
    QTest::keyClick(field, Qt::Key_Tab);
    QCoreApplication::processEvents();
    ASSERT_FALSE(field->hasFocus());
    for (const AllEvents::Told& told : events.all())
        EXPECT_NE(told.object, field) << "event " << told.type;
    EXPECT_FALSE(field->hasSelectedText());
}

// After a scan the control the user scanned from says how many saves the
// list holds, every time, even when the count is the same as before.
// A screen reader that is not told a list's size counts the rows it is
// shown: Orca 48 called each box list of 64 rows "List with 9 items".
TEST_F(AccessTest, EveryListTellsHowManyRowsItHolds) {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    GTEST_SKIP() << "Qt before 6.8 gives an object no attributes";
#else
    auto* path = control<QLineEdit>(&main, "pathField");
    auto* saves = control<QListWidget>(&main, "saveList");
    auto setSize = [](QListWidget* list) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        if (iface == nullptr || iface->attributesInterface() == nullptr)
            return QStringLiteral("<no attributes>");
        const QVariant custom =
            iface->attributesInterface()->attributeValue(QAccessible::Attribute::Custom);
        return custom.value<QHash<QString, QString>>().value(QStringLiteral("setsize"),
                                                             QStringLiteral("<no setsize>"));
    };
    struct Case {
        const char* name;
        std::function<void()> before;
        QListWidget* list;
        const char* size;
        const char* spokenName;
    };
    const std::vector<Case> cases = {
        {"box names", [] {}, control<QListWidget>(editor.get(), "boxNameList"), "64",
         "アイテムボックス 品名一覧"},
        {"box quantities", [] {}, control<QListWidget>(editor.get(), "boxQuantityList"), "64",
         "アイテムボックス 個数一覧"},
        {"saves after a scan",
         [&] {
             path->setText(QString::fromStdString(cardPath.string()));
             EXPECT_TRUE(scannedAfter(main, [&] { main.readmem(); }));
         },
         saves, "1", "セーブデータ一覧"},
        {"saves after the path changed", [&] { path->setText(QStringLiteral("/nowhere")); },
         saves, "0", "セーブデータ一覧"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        EXPECT_EQ(setSize(c.list), QString::fromUtf8(c.size));
        // Otherwise the list is as Qt tells it, every row reachable.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.list);
        EXPECT_EQ(iface->role(), QAccessible::List);
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.spokenName));
        ASSERT_NE(iface->tableInterface(), nullptr);
        EXPECT_EQ(iface->tableInterface()->rowCount(), c.list->count());
        EXPECT_EQ(iface->childCount(), c.list->count());
        if (c.list->count() > 0) {
            QAccessibleInterface* last = iface->child(c.list->count() - 1);
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->parent(), iface);
            EXPECT_EQ(last->text(QAccessible::Name).isEmpty(), false);
        }
    }
#endif
}

TEST_F(AccessTest, AScanTellsHowManySavesItFound) {
    editor->hide();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    RecordingPrompts prompts;
    setPrompts(&prompts);
    auto* path = control<QLineEdit>(&main, "pathField");
    auto* rescan = control<QPushButton>(&main, "rescanButton");
    auto* list = control<QListWidget>(&main, "saveList");
    const test::TempDir other;
    CardImage two = test::zeroImage(kCardSize);
    test::plantRecord(two, kFirst);
    test::plantRecord(two, test::cardBlockStart(3));
    test::writeFile(other.file("two.mcr"), two);
    struct Case {
        const char* name;
        QString path;
        const char* told;
    };
    const std::vector<Case> cases = {
        {"one save", QString::fromStdString(cardPath.string()), "セーブデータ 1件"},
        {"the same again", QString::fromStdString(cardPath.string()), "セーブデータ 1件"},
        {"two saves", QString::fromStdString(other.file("two.mcr").string()), "セーブデータ 2件"},
        {"no path", QString(), "セーブデータ 0件"},
    };
    rescan->setFocus(Qt::TabFocusReason);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path->setText(c.path);
        AllEvents events;
        EXPECT_TRUE(scannedAfter(main, [&] { QTest::keyClick(rescan, Qt::Key_Space); }));
        QCoreApplication::processEvents();
        const int told = events.first(QAccessible::DescriptionChanged, rescan);
        ASSERT_GE(told, 0);
        EXPECT_EQ(events.all()[static_cast<std::size_t>(told)].description,
                  QString::fromUtf8(c.told));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        EXPECT_EQ(iface->text(QAccessible::Description), QString::fromUtf8(c.told));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        // Newer Qt also announces the count, once a scan.
        int announcements = 0;
        for (const AllEvents::Told& event : events.all()) {
            if (event.type != QAccessible::Announcement)
                continue;
            ++announcements;
            EXPECT_EQ(event.announced, QString::fromUtf8(c.told));
        }
        EXPECT_EQ(announcements, 1);
#endif
    }
    // A path edited since the scan names a file not scanned yet: no count
    // is told for it.
    path->setText(QString::fromStdString(cardPath.string()));
    EXPECT_TRUE(scannedAfter(main, [&] { QTest::keyClick(rescan, Qt::Key_Space); }));
    ASSERT_EQ(list->count(), 1);
    QTest::keyClick(path, Qt::Key_X);
    EXPECT_EQ(list->count(), 0);
    for (QWidget* widget : {static_cast<QWidget*>(list), static_cast<QWidget*>(path),
                            static_cast<QWidget*>(rescan)}) {
        EXPECT_EQ(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description),
                  QString())
            << widget->objectName().toStdString();
    }
    setPrompts(nullptr);
}

}  // namespace
}  // namespace rokan::ui
