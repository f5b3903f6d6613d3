// The two windows driven through their real widgets on the offscreen
// platform; message boxes and the file dialog go through a recorder.
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <qpa/qwindowsysteminterface.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFocusFrame>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_state.h"
#include "tests/fixture.h"
#include "tests/ui_support.h"
#include "ui/windows/editor_window.h"
#include "ui/windows/main_window.h"
#include "ui/windows/prompts.h"
#include "ui/windows/start_up.h"
#include "ui/texts.h"
#include "ui/layout/placement.h"
#include "ui/layout/window_controls.h"

namespace rokan::ui {
namespace {

using test::RecordFields;

constexpr std::size_t kCardSize = 128 * 1024;
constexpr std::size_t kFirst = test::cardBlockStart(1);
constexpr std::size_t kSecond = test::cardBlockStart(2);

// A card with Leon at block 1 (box slot 3 empty, slot 5 without a name,
// held row 1 a name wider than its chooser) and Claire at block 2.
CardImage twoSaveCard() {
    CardImage card = test::zeroImage(kCardSize);
    RecordFields leon;
    leon.held[0] = {2, 13};
    leon.held[1] = {11, 3};
    leon.box[0] = {20, 60};
    leon.box[1] = {21, 14};
    leon.box[5] = {150, 7};
    test::plantRecord(card, kFirst, leon);
    RecordFields claire;
    claire.character = 0x4E;  // Claire
    claire.scenario = 0x84;   // scenario 2nd
    claire.saveCount = 12;
    test::plantRecord(card, test::cardBlockStart(2), claire);
    return card;
}

void clickRow(QListWidget* list, int row) {
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

// Opens the chooser's list, walks to row with the arrow keys and takes it
// with Return, as a user does.
void chooseFromList(QComboBox* chooser, int row) {
    chooser->showPopup();
    QAbstractItemView* list = chooser->view();
    ASSERT_TRUE(list->isVisible());
    while (list->currentIndex().row() < row)
        QTest::keyClick(list, Qt::Key_Down);
    while (list->currentIndex().row() > row)
        QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
}

// One notch of a mouse wheel over the middle of widget, delivered as the
// window system delivers it (wheel focus and passing on to the parent
// apply only to such events); negative angles turn towards the user.
void wheelNotch(QWidget* widget, int angle) {
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent notch(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&notch);
    QApplication::sendEvent(widget, &notch);
}

// Clicks 保存 and waits until the save is over: its file work runs aside.
void clickSave(EditorWindow& editor) {
    EXPECT_TRUE(toldAfter(&editor, &EditorWindow::saveFinished, [&] {
        QTest::mouseClick(control<QPushButton>(&editor, "saveButton"), Qt::LeftButton);
    }));
}

// Counts the editors that open while it lives and closes each at once.
class EditorWatch {
public:
    EditorWatch() {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (auto* editor = qobject_cast<EditorWindow*>(QApplication::activeModalWidget())) {
                ++opened;
                editor->reject();
            }
        });
        poll_.start();
    }
    int opened = 0;

private:
    QTimer poll_;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setPrompts(&recorder);
        cardPath = dir.file("card.mcr");
        test::writeFile(cardPath, twoSaveCard());
    }
    void TearDown() override { setPrompts(nullptr); }

    // The main window with the card listed.
    void openCard(MainWindow& window) {
        control<QLineEdit>(&window, "pathField")->setText(qpath(cardPath));
        ASSERT_TRUE(scannedAfter(window, [&] {
            QTest::mouseClick(control<QPushButton>(&window, "rescanButton"), Qt::LeftButton);
        }));
    }

    // Clicks entry row of the main window's list and runs act on the editor
    // once it is open; returns when the editor has closed again.
    void editEntry(MainWindow& window, int row, const std::function<void(EditorWindow&)>& act) {
        bool acted = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* editor = qobject_cast<EditorWindow*>(QApplication::activeModalWidget())) {
                poll.stop();
                act(*editor);
                acted = true;
                if (editor->isVisible())
                    editor->reject();
            }
        });
        poll.start();
        // The editor's closing lists the card again.
        QSignalSpy listedAgain(&window, &MainWindow::scanned);
        clickRow(control<QListWidget>(&window, "saveList"), row);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return acted && QApplication::activeModalWidget() == nullptr &&
                       !listedAgain.isEmpty();
            },
            5000));
    }

    // An editor on the record at start, loaded but not run modally.
    std::unique_ptr<EditorWindow> editorOn(std::size_t start) {
        auto editor =
            std::make_unique<EditorWindow>(qpath(cardPath), QString::number(start),
                                          QStringLiteral("レオン/05/シナリオ１ｓｔ"), nullptr);
        EXPECT_TRUE(loadedNow(*editor));
        editor->show();
        return editor;
    }

    test::TempDir dir;
    std::filesystem::path cardPath;
    RecordingPrompts recorder;
};

TEST_F(WindowTest, CaptionsShowTitleVersionAndRecord) {
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Rokan バイオハザード２ v1.5"));
    auto editor = editorOn(kFirst);
    EXPECT_EQ(editor->windowTitle(),
              QStringLiteral("レオン/05/シナリオ１ｓｔ - ") + qpath(cardPath));
}

TEST_F(WindowTest, ScrollingEitherBoxListScrollsTheOther) {
    auto editor = editorOn(kFirst);
    auto* names = control<QListWidget>(editor.get(), "boxNameList");
    auto* quantities = control<QListWidget>(editor.get(), "boxQuantityList");
    names->verticalScrollBar()->setValue(10);
    EXPECT_EQ(quantities->verticalScrollBar()->value(), 10);
    quantities->verticalScrollBar()->setValue(30);
    EXPECT_EQ(names->verticalScrollBar()->value(), 30);
    // Rows stand level, so a name and its quantity share a line.
    for (int row : {30, 31, 35}) {
        EXPECT_EQ(names->visualItemRect(names->item(row)).top(),
                  quantities->visualItemRect(quantities->item(row)).top());
    }
}

TEST_F(WindowTest, ClickingARowInEitherListSelectsItInBothAndShowsTheSlot) {
    auto editor = editorOn(kFirst);
    auto* names = control<QListWidget>(editor.get(), "boxNameList");
    auto* quantities = control<QListWidget>(editor.get(), "boxQuantityList");
    auto* chooser = control<QComboBox>(editor.get(), "boxItemChooser");
    auto* quantityEditor = control<QLineEdit>(editor.get(), "boxQuantityField");
    struct Case {
        QListWidget* clicked;
        int row;
        int code;
        QString quantity;
    };
    for (const Case& c :
         {Case{quantities, 1, 21, "14"}, Case{names, 0, 20, "60"}, Case{names, 3, 0, "0"}}) {
        SCOPED_TRACE(c.row);
        clickRow(c.clicked, c.row);
        EXPECT_EQ(names->currentRow(), c.row);
        EXPECT_EQ(quantities->currentRow(), c.row);
        EXPECT_EQ(chooser->currentIndex(), c.code);
        EXPECT_EQ(quantityEditor->text(), c.quantity);
    }
    // Slot 5 has no name: chooser and quantity editor keep what they showed.
    clickRow(names, 5);
    EXPECT_EQ(quantities->currentRow(), 5);
    EXPECT_EQ(chooser->currentIndex(), 0);
    EXPECT_EQ(quantityEditor->text(), "0");
    EXPECT_EQ(names->item(5)->text(), "[unkown item]");
}

TEST_F(WindowTest, ChoosingAnItemRenamesTheSelectedRow) {
    auto editor = editorOn(kFirst);
    auto* names = control<QListWidget>(editor.get(), "boxNameList");
    clickRow(names, 3);
    auto* chooser = control<QComboBox>(editor.get(), "boxItemChooser");
    chooser->setFocus();
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(chooser, Qt::Key_Down);
    EXPECT_EQ(names->item(3)->text(), QStringLiteral("ハンドガンの弾"));
    EXPECT_EQ(editor->state().box[3].codeText, "20");
}

TEST_F(WindowTest, ChoosingTheItemAlreadyShownSetsTheSlot) {
    auto editor = editorOn(kFirst);
    auto* names = control<QListWidget>(editor.get(), "boxNameList");
    auto* chooser = control<QComboBox>(editor.get(), "boxItemChooser");
    clickRow(names, 3);  // code 0: the chooser shows なし
    clickRow(names, 5);  // code 150 has no name: the chooser keeps なし
    ASSERT_EQ(chooser->currentText(), QStringLiteral("なし"));
    ASSERT_EQ(names->item(5)->text(), "[unkown item]");
    chooseFromList(chooser, 0);
    EXPECT_EQ(names->item(5)->text(), QStringLiteral("なし"));
    EXPECT_EQ(editor->state().box[5].codeText, "0");
}

TEST_F(WindowTest, OnlyAUserSelectionInTheListOpensTheEditor) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EditorWatch watch;
    openCard(window);  // the click leaves the focus on 再検査
    auto* list = control<QListWidget>(&window, "saveList");
    // Focus handed back as a window manager does when a dialog closes.
    auto focusBack = [list] {
        list->clearFocus();
        list->setFocus(Qt::ActiveWindowFocusReason);
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        int opened;
        QString chosen;  // the start text the editor was opened on
        int current;     // the list's current row afterwards
    };
    const std::vector<Step> steps = {
        {"Tab from 再検査 into the freshly scanned list",
         [list] {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             ASSERT_TRUE(list->hasFocus());
         },
         0, QString(), 0},
        {"focus handed back to the list", focusBack, 0, QString(), 0},
        {"a click on entry 1", [list] { clickRow(list, 1); }, 1, "16384", 1},
        // The entry just edited stays current, selected no more.
        {"focus handed back after the editor closed", focusBack, 0, "16384", 1},
        {"a click on entry 1 again, after the rescan", [list] { clickRow(list, 1); }, 1, "16384",
         1},
        {"a click on entry 0", [list] { clickRow(list, 0); }, 1, "8192", 0},
        // A key moves from the current entry, as in any list, and opens the
        // entry it reaches.
        {"focus back, then the down key",
         [&] {
             focusBack();
             QTest::keyClick(list, Qt::Key_Down);
         },
         1, "16384", 1},
        {"the up key", [list] { QTest::keyClick(list, Qt::Key_Up); }, 1, "8192", 0},
        {"the up key on the first entry", [list] { QTest::keyClick(list, Qt::Key_Up); }, 0, "8192",
         0},
        {"the down key on the last entry",
         [list] {
             list->setCurrentRow(1, QItemSelectionModel::NoUpdate);
             QTest::keyClick(list, Qt::Key_Down);
         },
         0, "8192", 1},
        // The current entry itself opens with the space bar or Enter.
        {"the space bar", [list] { QTest::keyClick(list, Qt::Key_Space); }, 1, "16384", 1},
        {"Enter",
         [list] {
             list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
             QTest::keyClick(list, Qt::Key_Return);
         },
         1, "8192", 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        watch.opened = 0;
        step.act();
        // The editor opens after the event that selected.
        if (step.opened > 0) {
            EXPECT_TRUE(cameWithin(5000, [&] { return watch.opened >= step.opened; }));
        } else {
            QTest::qWait(100);
        }
        EXPECT_TRUE(settled());  // the rescan after the editor closed
        EXPECT_EQ(watch.opened, step.opened);
        EXPECT_EQ(window.chosenStart(), step.chosen);
        EXPECT_TRUE(list->selectedItems().isEmpty());
        EXPECT_EQ(list->currentRow(), step.current);
        EXPECT_EQ(list->count(), 2);
    }
}

// A key that selects an entry opens it when it is released, not while it is
// held down; a click opens at once. A screen reader that takes the key late
// must still find the main window active.
TEST_F(WindowTest, AnEntrySelectedByAKeyOpensWhenTheKeyIsReleased) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EditorWatch watch;
    openCard(window);
    auto* list = control<QListWidget>(&window, "saveList");
    auto* rescan = control<QPushButton>(&window, "rescanButton");
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool focusLeaves;  // the focus goes elsewhere before the key is released
        QString chosen;
        int repeats = 0;  // held down: the repeats the window system sends meanwhile
    };
    const std::vector<Case> cases = {
        {"the space bar", Qt::Key_Space, Qt::NoModifier, false, "8192"},
        {"Enter", Qt::Key_Return, Qt::NoModifier, false, "8192"},
        {"Enter on the keypad", Qt::Key_Enter, Qt::KeypadModifier, false, "8192"},
        {"the down key", Qt::Key_Down, Qt::NoModifier, false, "16384"},
        {"the down key with Shift held", Qt::Key_Down, Qt::ShiftModifier, false, "16384"},
        {"the space bar, then the focus leaves", Qt::Key_Space, Qt::NoModifier, true, "8192"},
        {"the space bar held down", Qt::Key_Space, Qt::NoModifier, false, "8192", 3},
        // Held down, the arrow walks on; the entry it reaches opens.
        {"the down key held down", Qt::Key_Down, Qt::NoModifier, false, "16384", 3},
    };
    // The window as the window manager leaves it when the editor has closed:
    // active again, the focus in the list.
    auto backInTheList = [&] {
        // The editor is hidden between openings, and this platform leaves a
        // hidden window active: the activation must have come through.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
        list->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(list->hasFocus());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backInTheList();
        list->setCurrentRow(0, QItemSelectionModel::Clear);
        ASSERT_TRUE(list->selectedItems().isEmpty());
        watch.opened = 0;
        if (c.modifiers.testFlag(Qt::ShiftModifier))
            QTest::keyPress(list, Qt::Key_Shift);
        QTest::keyPress(list, c.key, c.modifiers);
        for (int k = 0; k < c.repeats; ++k) {
            // As X11 and Wayland clients get a held key: a release and a
            // press, both marked as repeats.
            for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
                QKeyEvent repeat(type, c.key, c.modifiers,
                                 c.key == Qt::Key_Space ? QStringLiteral(" ") : QString(), true);
                QApplication::sendEvent(list, &repeat);
            }
        }
        QTest::qWait(100);
        EXPECT_EQ(watch.opened, 0) << "opened while the key was still down";
        EXPECT_FALSE(list->selectedItems().isEmpty());
        if (c.focusLeaves)
            rescan->setFocus(Qt::TabFocusReason);
        else
            QTest::keyRelease(list, c.key, c.modifiers);
        EXPECT_TRUE(cameWithin(5000, [&] { return watch.opened > 0; }));
        EXPECT_TRUE(settled());  // the rescan after the editor closed
        if (c.modifiers.testFlag(Qt::ShiftModifier))
            QTest::keyRelease(list, Qt::Key_Shift);
        EXPECT_EQ(watch.opened, 1);
        EXPECT_EQ(window.chosenStart(), c.chosen);
    }
    // A click while a modifier is held down opens at once.
    backInTheList();
    watch.opened = 0;
    QTest::keyPress(list, Qt::Key_Control);
    clickRow(list, 1);
    EXPECT_TRUE(cameWithin(5000, [&] { return watch.opened > 0; }));
    EXPECT_TRUE(settled());  // the rescan after the editor closed
    EXPECT_EQ(watch.opened, 1);
    QTest::keyRelease(list, Qt::Key_Control);
}

TEST_F(WindowTest, AKeyHeldDownActsOnlyOnTheControlItWentDownOn) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EditorWatch watch;
    openCard(window);
    auto* path = control<QLineEdit>(&window, "pathField");
    auto* list = control<QListWidget>(&window, "saveList");
    struct Case {
        const char* name;
        bool wentDownInTheList;  // else in the path field, whose Enter scans
        bool markedAsRepeats;    // else as X often sends them: unmarked, release and press at one time
        int opened;
    };
    const std::vector<Case> cases = {
        {"Enter held from the path field, repeats marked", false, true, 0},
        {"Enter held from the path field, repeats unmarked", false, false, 0},
        {"Enter held in the list, repeats marked", true, true, 1},
        {"Enter held in the list, repeats unmarked", true, false, 1},
    };
    ulong time = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
        list->setCurrentRow(0, QItemSelectionModel::Clear);
        watch.opened = 0;
        QWidget* downOn = c.wentDownInTheList ? static_cast<QWidget*>(list) : path;
        downOn->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(downOn->hasFocus());
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        down.setTimestamp(time += 100);
        QApplication::sendEvent(downOn, &down);
        // The scan has moved the focus to the list on some desktops, and the
        // user's Tab on others: the repeats come to the list either way.
        list->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(list->hasFocus());
        for (int k = 0; k < 4; ++k) {
            time += 30;
            for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
                QKeyEvent repeat(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                                 c.markedAsRepeats);
                repeat.setTimestamp(time);
                QApplication::sendEvent(list, &repeat);
            }
        }
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        up.setTimestamp(time += 40);
        QApplication::sendEvent(list, &up);
        if (c.opened > 0) {
            EXPECT_TRUE(cameWithin(5000, [&] { return watch.opened >= c.opened; }));
            EXPECT_TRUE(settled());  // the rescan after the editor closed
        } else {
            QTest::qWait(150);
        }
        EXPECT_EQ(watch.opened, c.opened);
        if (c.opened == 0) {
            EXPECT_TRUE(list->selectedItems().isEmpty());
        }
    }
}

// A key held through a scan: its repeats meanwhile are held back with the
// rest of the input, and once the scan is over they still act only where
// the key went down. Under X a repeat is a release and a press at one
// time, unmarked: the release may be held back and its press come after.
TEST_F(WindowTest, AKeyHeldThroughAScanActsOnlyWhereItWentDown) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EditorWatch watch;
    openCard(window);
    auto* path = control<QLineEdit>(&window, "pathField");
    auto* rescan = control<QPushButton>(&window, "rescanButton");
    auto* list = control<QListWidget>(&window, "saveList");
    struct Case {
        const char* name;
        bool downInThePathField;  // its Enter scans; else pressed while a scan runs
    };
    const std::vector<Case> cases = {
        {"Enter down in the path field, a repeat's release held back", true},
        {"Enter down while a scan runs, after Enter in the list", false},
    };
    ulong time = 50000;
    const auto send = [&time](QWidget* to, QEvent::Type type, bool newTime) {
        QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        key.setTimestamp(newTime ? time += 30 : time);
        QApplication::sendEvent(to, &key);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
        if (c.downInThePathField) {
            path->setFocus(Qt::TabFocusReason);
            watch.opened = 0;
            send(path, QEvent::KeyPress, true);  // scans
        } else {
            // Enter in the list first: the list is where it last went down.
            list->setFocus(Qt::TabFocusReason);
            list->setCurrentRow(0, QItemSelectionModel::Clear);
            send(list, QEvent::KeyPress, true);
            send(list, QEvent::KeyRelease, true);
            ASSERT_TRUE(cameWithin(5000, [&] { return watch.opened > 0; }));
            ASSERT_TRUE(settled());
            list->setFocus(Qt::TabFocusReason);
            list->setCurrentRow(0, QItemSelectionModel::Clear);
            watch.opened = 0;
            QTest::mouseClick(rescan, Qt::LeftButton);  // scans
            send(list, QEvent::KeyPress, true);         // held back
        }
        // The scan still runs: the repeat's release is held back.
        send(list, QEvent::KeyRelease, true);
        ASSERT_TRUE(settled());
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentRow(0, QItemSelectionModel::Clear);
        // Its press, and more repeats, now reach the list.
        send(list, QEvent::KeyPress, false);
        for (int k = 0; k < 3; ++k) {
            send(list, QEvent::KeyRelease, true);
            send(list, QEvent::KeyPress, false);
        }
        send(list, QEvent::KeyRelease, true);
        QTest::qWait(150);
        EXPECT_EQ(watch.opened, 0);
        EXPECT_TRUE(list->selectedItems().isEmpty());
        EXPECT_TRUE(settled());
    }
}

TEST_F(WindowTest, WheelOverAChooserChangesItOnlyOnceTheUserFocusedIt) {
    auto editor = editorOn(kFirst);
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    auto* count = control<QLineEdit>(editor.get(), "saveCountField");
    count->setFocus();
    std::vector<std::pair<QString, QComboBox*>> choosers = {
        {"boxItemChooser", control<QComboBox>(editor.get(), "boxItemChooser")},
        {"costumeChooser", control<QComboBox>(editor.get(), "costumeChooser")},
        {"topItemChooser", control<QComboBox>(editor.get(), "topItemChooser")},
    };
    for (int k = 0; k < 10; ++k)
        choosers.push_back(
            {QStringLiteral("heldItemChooser %1").arg(k), control<QComboBox>(editor.get(), "heldItemChooser", k)});
    for (const auto& [name, chooser] : choosers) {
        SCOPED_TRACE(name.toStdString());
        const int before = chooser->currentIndex();
        for (int angle : {-120, -120, -120, 120})
            wheelNotch(chooser, angle);
        EXPECT_EQ(chooser->currentIndex(), before);
        EXPECT_FALSE(chooser->hasFocus());
        EXPECT_TRUE(count->hasFocus());
    }
    EXPECT_EQ(editor->state().box[0].codeText, "20");
    // Given focus, the box item chooser follows the wheel, and that is a
    // choice like any other.
    auto* boxChooser = control<QComboBox>(editor.get(), "boxItemChooser");
    boxChooser->setFocus(Qt::TabFocusReason);
    wheelNotch(boxChooser, -120);
    wheelNotch(boxChooser, -120);
    EXPECT_EQ(boxChooser->currentIndex(), 22);
    EXPECT_EQ(editor->state().box[0].codeText, "22");
    EXPECT_EQ(control<QListWidget>(editor.get(), "boxNameList")->item(0)->text(),
              QStringLiteral("マグナムの弾"));
}

TEST_F(WindowTest, ChoosersShowTheFullNameOfTheirItemAsATip) {
    auto editor = editorOn(kFirst);
    auto tipShown = [](QComboBox* chooser) {
        const QPoint at = chooser->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, chooser->mapToGlobal(at));
        QApplication::sendEvent(chooser, &help);
        const QString text = QToolTip::text();
        QToolTip::hideText();
        return text;
    };
    struct Case {
        const char* name;
        int index;
        QString tip;
    };
    const std::vector<Case> cases = {
        {"costumeChooser", -1, "レオン前半"},
        {"topItemChooser", -1, "なし"},
        {"heldItemChooser", 0, "ハンドガン(H&K VP70)"},
        {"heldItemChooser", 1, "グレネードランチャー(硫酸弾)"},
        {"heldItemChooser", 2, "なし"},
        {"boxItemChooser", -1, "ハンドガンの弾"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        auto* chooser = control<QComboBox>(editor.get(), c.name, c.index);
        EXPECT_EQ(chooser->toolTip(), c.tip);
        EXPECT_EQ(tipShown(chooser), c.tip);
    }
    // The tip follows the item, whoever changes it.
    auto* boxChooser = control<QComboBox>(editor.get(), "boxItemChooser");
    clickRow(control<QListWidget>(editor.get(), "boxNameList"), 1);
    EXPECT_EQ(tipShown(boxChooser), QStringLiteral("ショットガンの弾"));
    EXPECT_EQ(boxChooser->toolTip(), QStringLiteral("ショットガンの弾"));
    auto* costume = control<QComboBox>(editor.get(), "costumeChooser");
    costume->setFocus();
    QTest::keyClick(costume, Qt::Key_Down);
    QTest::keyClick(costume, Qt::Key_Down);
    QTest::keyClick(costume, Qt::Key_Down);
    EXPECT_EQ(tipShown(costume), QStringLiteral("クレア前半(サイドパック付き)"));
}

TEST_F(WindowTest, OpenChooserListsShowWholeNamesInABoundedNumberOfRows) {
    auto editor = editorOn(kFirst);
    const QRect screen = editor->screen()->availableGeometry();
    struct Case {
        const char* name;
        int index;
        int items;
    };
    for (const Case& c : {Case{"boxItemChooser", -1, 100}, Case{"costumeChooser", -1, 16}, Case{"topItemChooser", -1, 100},
                          Case{"heldItemChooser", 0, 100}, Case{"heldItemChooser", 9, 100}}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
        auto* chooser = control<QComboBox>(editor.get(), c.name, c.index);
        ASSERT_EQ(chooser->count(), c.items);
        chooser->showPopup();
        QAbstractItemView* list = chooser->view();
        ASSERT_TRUE(list->isVisible());
        const QRect inside = list->viewport()->rect();
        int whole = 0;
        int seen = 0;
        for (int row = 0; row < chooser->count(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            SCOPED_TRACE(index.data().toString().toStdString());
            whole += inside.contains(list->visualRect(index)) ? 1 : 0;
            seen += inside.intersects(list->visualRect(index)) ? 1 : 0;
            // No name is cut: every one fits the list's width.
            EXPECT_LE(list->sizeHintForIndex(index).width(), inside.width());
        }
        EXPECT_LE(seen, 9);  // eight rows and at most part of one more
        EXPECT_GE(whole, 5);
        EXPECT_TRUE(list->verticalScrollBar()->isVisible());
        EXPECT_TRUE(screen.contains(list->window()->geometry()));
        chooser->hidePopup();
    }
}

TEST_F(WindowTest, MessageBoxesStandCentredOverTheirWindow) {
    // The real message boxes; the end of the program is only counted.
    class Boxes : public DialogPrompts {
    public:
        void endProgram() override { ++endings; }
        int endings = 0;
    } boxes;
    setPrompts(&boxes);
    QRect shownAt;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownAt = box->geometry();
            box->accept();
        }
    });
    poll.start();

    const std::filesystem::path blank = dir.file("blank.mcd");
    test::writeFile(blank, test::zeroImage(kCardSize));
    const std::filesystem::path broken = dir.file("broken.mcr");
    CardImage card = test::zeroImage(kCardSize);
    RecordFields brokenFields;
    brokenFields.costume = 16;
    test::plantRecord(card, kFirst, brokenFields);
    test::writeFile(broken, card);

    MainWindow window;
    window.move(60, 40);  // well away from the middle of the screen
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Case {
        const char* name;
        std::function<QWidget*()> act;  // returns the window the box belongs to
    };
    std::unique_ptr<EditorWindow> editor;
    const std::vector<Case> cases = {
        {"nothing found, over the main window",
         [&]() -> QWidget* {
             control<QLineEdit>(&window, "pathField")->setText(qpath(blank));
             EXPECT_TRUE(scannedAfter(window, [&] { window.onRescan(); }));
             return &window;
         }},
        {"a record that cannot be opened, over the main window: the editor is not shown yet",
         [&]() -> QWidget* {
             EditorWindow failing(qpath(broken), QString::number(kFirst), "x", &window);
             EXPECT_FALSE(loadedNow(failing));
             return &window;
         }},
        {"a refused save, over the editor",
         [&]() -> QWidget* {
             editor = std::make_unique<EditorWindow>(qpath(cardPath), QString::number(kFirst),
                                                    QStringLiteral("レオン/05/シナリオ１ｓｔ"),
                                                    nullptr);
             EXPECT_TRUE(loadedNow(*editor));
             editor->move(330, 260);
             editor->show();
             EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
             control<QLineEdit>(editor.get(), "heldQuantityField", 4)->clear();
             EXPECT_TRUE(savedNow(*editor));
             return editor.get();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shownAt = QRect();
        const QWidget* owner = c.act();
        ASSERT_TRUE(shownAt.isValid());
        const QPoint offset = shownAt.center() - owner->geometry().center();
        EXPECT_LE(std::abs(offset.x()), 2) << offset.x();
        EXPECT_LE(std::abs(offset.y()), 2) << offset.y();
    }
    EXPECT_EQ(boxes.endings, 1);
}

TEST_F(WindowTest, TypedQuantityIsCorrectedInTheListOnly) {
    auto editor = editorOn(kFirst);
    auto* quantityEditor = control<QLineEdit>(editor.get(), "boxQuantityField");
    auto* quantities = control<QListWidget>(editor.get(), "boxQuantityList");
    struct Case {
        const char* typed;
        const char* listed;
    };
    for (const Case& c :
         {Case{"300", "255"}, Case{"-5", "0"}, Case{"abc", "abc"}, Case{"12.5", "12.5"}}) {
        SCOPED_TRACE(c.typed);
        quantityEditor->selectAll();
        QTest::keyClick(quantityEditor, Qt::Key_Delete);
        QTest::keyClicks(quantityEditor, c.typed);
        EXPECT_EQ(quantityEditor->text(), c.typed);
        EXPECT_EQ(quantities->item(0)->text(), c.listed);
    }
}

TEST_F(WindowTest, CancelLeavesTheFileAndRebuildsTheList) {
    MainWindow window;
    openCard(window);
    const CardImage before = test::readFile(cardPath);
    editEntry(window, 0, [](EditorWindow& editor) {
        control<QLineEdit>(&editor, "saveCountField")->setText("99");
        QTest::mouseClick(control<QPushButton>(&editor, "cancelButton"), Qt::LeftButton);
    });
    EXPECT_EQ(test::readFile(cardPath), before);
    auto* list = control<QListWidget>(&window, "saveList");
    EXPECT_EQ(rows(list), QStringList({"レオン/05/シナリオ１ｓｔ", "クレア/12/シナリオ２ｎｄ"}));
    EXPECT_EQ(list->currentRow(), 0);  // the entry edited, for the focus to come back to
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(window.chosenStart(), QString::number(kFirst));
    EXPECT_TRUE(recorder.messages.empty());
}

// Lets the event loop run as the program's does, sleeping when idle.
void runIdle(int ms) {
    // What was posted before (a window placing itself again after a change)
    // is done first: on a busy machine the loop's timer may already be due
    // at its first turn, and would end it before the posted calls ran.
    QCoreApplication::sendPostedEvents();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main window builds an editor while idle and opens the next save on
// it; each opening must show its own save alone, and a new font must not
// reach the user through an editor measured in the old one.
TEST_F(WindowTest, EditorKeptReadyShowsEachSaveAloneAndTakesANewFont) {
    MainWindow window;
    window.show();
    EXPECT_FALSE(window.editorReady());  // nothing listed, nothing to open
    openCard(window);
    runIdle(50);
    ASSERT_TRUE(window.editorReady());

    struct Opening {
        int row;
        const char* saveCount;
        const char* firstBoxQuantity;
    };
    for (const Opening& opening : {Opening{1, "12", "0"}, Opening{0, "5", "60"}, Opening{1, "12", "0"}}) {
        SCOPED_TRACE(opening.row);
        editEntry(window, opening.row, [&](EditorWindow& editor) {
            EXPECT_FALSE(window.editorReady());  // the ready one is this one
            EXPECT_EQ(editor.parentWidget(), &window);
            EXPECT_EQ(control<QLineEdit>(&editor, "saveCountField")->text(), opening.saveCount);
            auto* quantities = control<QListWidget>(&editor, "boxQuantityList");
            EXPECT_EQ(control<QListWidget>(&editor, "boxNameList")->count(), 64);
            ASSERT_EQ(quantities->count(), 64);
            EXPECT_EQ(quantities->item(0)->text(), opening.firstBoxQuantity);
            // An edit made here must not show in the next opening.
            control<QLineEdit>(&editor, "saveCountField")->setText("99");
            // Made ahead, its window stands over the main window as any
            // dialog does: no control of either became a window of its own.
            for (QWidget* shown : {static_cast<QWidget*>(&window), static_cast<QWidget*>(&editor)}) {
                for (QWidget* control : shown->findChildren<QWidget*>()) {
                    if (!control->isWindow()) {
                        EXPECT_EQ(control->internalWinId(), WId{0}) << control->objectName().toStdString();
                    }
                }
            }
        });
        runIdle(50);
        EXPECT_TRUE(window.editorReady());
    }

    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSize(QFontInfo(before).pointSize() + 6);
    QApplication::setFont(larger);
    runIdle(50);
    EXPECT_TRUE(window.editorReady());
    editEntry(window, 0, [&](EditorWindow& editor) {
        EXPECT_EQ(editor.font().pointSize(), larger.pointSize());
        auto* field = control<QLineEdit>(&editor, "saveCountField");
        EXPECT_GE(field->height(), QFontMetrics(larger).height());
    });
    QApplication::setFont(before);
}

TEST_F(WindowTest, AnEditorThatGrowsWhileOpenStaysOnItsScreen) {
    // Placed in the screen's bottom right corner, then the desktop's font
    // grows by a fifth: the editor grows and moves back whole onto the
    // screen (a moved window's frame left and top stay where they were, so
    // its right and bottom edges are what ran off).
    MainWindow window;
    window.show();
    openCard(window);
    const QFont before = QApplication::font();
    QRect room;
    QRect grown;
    QSize small;
    editEntry(window, 0, [&](EditorWindow& editor) {
        room = editor.screen()->availableGeometry();
        small = editor.frameGeometry().size();
        editor.move(room.right() + 1 - small.width(), room.bottom() + 1 - small.height());
        runIdle(50);
        QFont larger = before;
        larger.setPointSizeF(QFontInfo(before).pointSizeF() * 1.2);
        QApplication::setFont(larger);
        runIdle(100);
        grown = editor.frameGeometry();
        editor.reject();
    });
    QApplication::setFont(before);
    ASSERT_GT(grown.width(), small.width()) << "the editor did not grow";
    ASSERT_LE(grown.width(), room.width()) << "too large for this screen to show the test";
    ASSERT_LE(grown.height(), room.height()) << "too large for this screen to show the test";
    EXPECT_TRUE(room.contains(grown)) << grown.x() << "," << grown.y() << " " << grown.width()
                                      << "x" << grown.height();
}

// Each control's place, by name and index, in its frame or page.
std::vector<std::string> places(const QWidget& window, const WindowLayout& layout) {
    std::vector<std::string> found;
    for (const ControlPlace& place : layout.controls) {
        const QWidget* widget = control(&window, place.name, place.index);
        const QPoint at = widget != nullptr ? widget->pos() : QPoint();
        const QSize size = widget != nullptr ? widget->size() : QSize();
        found.push_back(std::string(place.name) + ' ' + std::to_string(place.index) + ": " +
                        std::to_string(at.x()) + ',' + std::to_string(at.y()) + ' ' +
                        std::to_string(size.width()) + 'x' + std::to_string(size.height()));
    }
    return found;
}

// The desktop changes while the program runs, with saves listed and the
// editor kept ready (Qt hands a new style to every widget in turn; a window
// destroyed meanwhile crashed the program): afterwards both windows are what
// a fresh start under the new setting gives, and the editor still edits.
TEST_F(WindowTest, WindowsFollowTheDesktopAsItChanges) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect wholeScreen = screen->geometry();
    // The desktop's style, under whatever proxy the program puts over it.
    const auto desktopStyle = [](const QStyle* style) {
        while (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
            style = proxy->baseStyle();
        return style;
    };
    const QString styleName = desktopStyle(QApplication::style())->name();
    const QFont font = QApplication::font();
    const QPalette palette = QApplication::palette();
    auto setScreen = [screen](const QRect& whole) {
        QWindowSystemInterface::handleScreenGeometryChange(screen, whole, whole);
        QCoreApplication::processEvents();
    };
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"another style", [] { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows"))); }},
        {"a larger font",
         [font] {
             QFont larger = font;
             larger.setPointSize(QFontInfo(font).pointSize() + 7);
             QApplication::setFont(larger);
         }},
        {"a screen too small for the editor", [&] { setScreen(QRect(0, 0, 520, 330)); }},
        {"a dark palette",
         [] {
             QPalette dark(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20));
             QApplication::setPalette(dark);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        {
            MainWindow window;
            window.show();
            openCard(window);
            runIdle(50);
            ASSERT_TRUE(window.editorReady());
            // A drop-down list opened once, before the change.
            editEntry(window, 0, [](EditorWindow& editor) {
                auto* chooser = control<QComboBox>(&editor, "boxItemChooser");
                chooser->showPopup();
                chooser->hidePopup();
            });
            change.make();
            runIdle(50);
            MainWindow fresh;
            EXPECT_EQ(window.size(), fresh.size());
            EXPECT_EQ(places(window, mainLayout()), places(fresh, mainLayout()));
            for (const char* line : {"creditLine", "addressLine"}) {
                const QPalette colours = control<QWidget>(&window, line)->palette();
                EXPECT_EQ(colours.color(QPalette::Base), colours.color(QPalette::Window)) << line;
                EXPECT_EQ(colours.color(QPalette::Window), QApplication::palette().color(QPalette::Window));
            }
            const EditorWindow freshEditor(nullptr);
            editEntry(window, 0, [&](EditorWindow& editor) {
                EXPECT_EQ(editor.size(), freshEditor.size());
                EXPECT_EQ(places(editor, editorLayout()), places(freshEditor, editorLayout()));
                // Every drop-down list in the style the desktop has now.
                for (QComboBox* chooser : editor.findChildren<QComboBox*>()) {
                    EXPECT_EQ(desktopStyle(chooser->style())->name(),
                              desktopStyle(QApplication::style())->name())
                        << chooser->objectName().toStdString();
                }
                // Its handlers still run: a row clicked shows its slot.
                clickRow(control<QListWidget>(&editor, "boxNameList"), 1);
                EXPECT_EQ(control<QListWidget>(&editor, "boxQuantityList")->currentRow(), 1);
                EXPECT_EQ(control<QComboBox>(&editor, "boxItemChooser")->currentText(),
                          QStringLiteral("ショットガンの弾"));
            });
        }
        QApplication::setStyle(QStyleFactory::create(styleName));
        QApplication::setFont(font);
        QApplication::setPalette(palette);
        setScreen(wholeScreen);
    }
}

// Where the editor must scroll (24 pt on a 1366x768 screen), the ring
// follows the focused control as the page scrolls under it, and 保存 and
// キャンセル stay whole in view below the page, wherever it is scrolled.
TEST_F(WindowTest, OnAScrollingPageTheRingFollowsAndTheButtonsStayInView) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect wholeScreen = screen->geometry();
    const QFont font = QApplication::font();
    QFont large = font;
    large.setPointSize(24);
    QApplication::setFont(large);
    const QRect small(0, 0, 1366, 768);
    QWindowSystemInterface::handleScreenGeometryChange(screen, small, small);
    QCoreApplication::processEvents();
    // The ring stands round the whole control, a few pixels of margin at most.
    const auto ringsWhole = [](QFocusFrame* ring, QWidget* focused) {
        const QRect around(ring->mapToGlobal(QPoint(0, 0)), ring->size());
        const QRect control(focused->mapToGlobal(QPoint(0, 0)), focused->size());
        return ring->isVisible() && around.contains(control) &&
               control.adjusted(-4, -4, 4, 4).contains(around);
    };
    {
        MainWindow window;
        window.show();
        openCard(window);
        runIdle(50);
        editEntry(window, 0, [&](EditorWindow& editor) {
            auto* page = editor.findChild<QScrollArea*>();
            ASSERT_NE(page, nullptr) << "the editor fits the screen; nothing scrolls";
            auto* ring = editor.findChild<QFocusFrame*>();
            ASSERT_NE(ring, nullptr);
            // Tab on from the first field until the page scrolls.
            for (int press = 0; press < 40 && page->verticalScrollBar()->value() == 0; ++press) {
                QTest::keyClick(editor.focusWidget(), Qt::Key_Tab);
            }
            QCoreApplication::processEvents();
            ASSERT_GT(page->verticalScrollBar()->value(), 0);
            QWidget* focused = editor.focusWidget();
            SCOPED_TRACE(focused->objectName().toStdString());
            EXPECT_TRUE(ringsWhole(ring, focused));
            // The page scrolled by its bar, the focus staying where it is.
            for (int value : {0, page->verticalScrollBar()->maximum() / 2,
                              page->verticalScrollBar()->maximum()}) {
                page->verticalScrollBar()->setValue(value);
                QCoreApplication::processEvents();
                EXPECT_EQ(editor.focusWidget(), focused);
                EXPECT_TRUE(ringsWhole(ring, focused)) << "scrolled to " << value;
                for (const char* name : {"saveButton", "cancelButton"}) {
                    QWidget* button = control(&editor, name);
                    const QRect inWindow(button->mapTo(&editor, QPoint(0, 0)), button->size());
                    EXPECT_TRUE(editor.rect().contains(inWindow)) << name << " at " << value;
                    EXPECT_FALSE(page->geometry().intersects(inWindow)) << name << " at " << value;
                    EXPECT_TRUE(button->isVisible()) << name;
                }
            }
            // Tab from 保存 into the page brings the control it reaches into view.
            control(&editor, "saveButton")->setFocus(Qt::TabFocusReason);
            page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
            QTest::keyClick(editor.focusWidget(), Qt::Key_Tab);
            QCoreApplication::processEvents();
            QWidget* reached = editor.focusWidget();
            const QRect shown(reached->mapTo(page->viewport(), QPoint(0, 0)), reached->size());
            EXPECT_TRUE(page->viewport()->rect().contains(shown)) << reached->objectName().toStdString();
        });
    }
    QApplication::setFont(font);
    QWindowSystemInterface::handleScreenGeometryChange(screen, wholeScreen, wholeScreen);
    QCoreApplication::processEvents();
}

namespace {

// A stand-in interface, registered only to learn the newest id.
class ProbeInterface : public QAccessibleInterface {
public:
    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return nullptr; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation) const override {
        return {};
    }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::NoRole; }
    QAccessible::State state() const override { return {}; }
};

// How many interfaces Qt's cache holds: it hands out ids in order from the
// first above INT_MAX, so every id up to a new one's is looked up.
int cachedInterfaces() {
    const QAccessible::Id newest = QAccessible::registerAccessibleInterface(new ProbeInterface);
    int held = 0;
    for (QAccessible::Id id = QAccessible::Id(INT_MAX) + 1; id < newest; ++id) {
        if (QAccessible::accessibleInterface(id) != nullptr) {
            ++held;
        }
    }
    QAccessible::deleteAccessibleInterface(newest);
    return held;
}

// What a screen reader asks of a window as it shows: the interface of
// every object in it and of each one's children (a list's rows).
void askForEveryInterface(QWidget* window) {
    QList<QObject*> objects = window->findChildren<QObject*>();
    objects << window;
    for (QObject* object : objects) {
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object)) {
            for (int i = 0; i < iface->childCount(); ++i) {
                iface->child(i);
            }
        }
    }
}

}  // namespace

// The editor opened and closed a hundred times, the desktop's style changed
// once on the way (every control is styled anew, the drop-down lists too),
// and a spare editor built and destroyed each time, with a screen reader
// asking for every interface at each opening: the number of live widgets
// and of interfaces in Qt's cache does not grow.
TEST_F(WindowTest, AHundredOpeningsLeaveNoWidgetOrInterfaceBehind) {
    const QString styleName = [] {
        const QStyle* style = QApplication::style();
        while (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
            style = proxy->baseStyle();
        return style->name();
    }();
    {
        MainWindow window;
        window.show();
        openCard(window);
        runIdle(50);
        struct Count {
            qsizetype widgets;
            int interfaces;
        };
        std::vector<Count> counts;
        for (int round = 0; round < 100; ++round) {
            editEntry(window, round % 2, [&](EditorWindow& editor) {
                askForEveryInterface(&editor);
                auto* chooser = control<QComboBox>(&editor, "boxItemChooser");
                chooser->showPopup();
                askForEveryInterface(&editor);
                chooser->hidePopup();
            });
            askForEveryInterface(&window);
            // An editor built and let go again, as a second main window's
            // would be: everything it made goes with it.
            {
                const int before = round == 0 ? cachedInterfaces() : 0;
                EditorWindow spare(&window);
                askForEveryInterface(&spare);
                if (round == 0) {
                    // The count sees what the editor's controls made.
                    EXPECT_GT(cachedInterfaces(), before + 40);
                }
            }
            if (round == 10) {
                QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
                runIdle(20);
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (round == 3 || round == 9 || round == 20 || round == 99) {
                counts.push_back({QApplication::allWidgets().size(), cachedInterfaces()});
            }
        }
        ASSERT_EQ(counts.size(), 4u);
        EXPECT_EQ(counts[1].widgets, counts[0].widgets) << "rounds 4 to 9";
        EXPECT_EQ(counts[1].interfaces, counts[0].interfaces) << "rounds 4 to 9";
        EXPECT_EQ(counts[3].widgets, counts[2].widgets) << "rounds 21 to 99";
        EXPECT_EQ(counts[3].interfaces, counts[2].interfaces) << "rounds 21 to 99";
    }
    QApplication::setStyle(QStyleFactory::create(styleName));
}

TEST_F(WindowTest, EnterInAFieldNeitherSavesNorCloses) {
    MainWindow window;
    openCard(window);
    const CardImage before = test::readFile(cardPath);
    bool stillOpen = false;
    editEntry(window, 0, [&](EditorWindow& editor) {
        auto* count = control<QLineEdit>(&editor, "saveCountField");
        count->setText("9");
        for (QWidget* before :
             {static_cast<QWidget*>(count), control<QWidget>(&editor, "saveButton")}) {
            before->setFocus();  // a button that had the focus last is a dialog's default
            count->setFocus();
            QTest::keyClick(count, Qt::Key_Return);
            QTest::keyClick(count, Qt::Key_Enter);
        }
        stillOpen = editor.isVisible();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(test::readFile(cardPath), before);
}

TEST_F(WindowTest, SavePatchesTheFileAndTheListShowsTheNewCount) {
    MainWindow window;
    openCard(window);
    CardImage expected = test::readFile(cardPath);
    editEntry(window, 0, [](EditorWindow& editor) {
        clickRow(control<QListWidget>(&editor, "boxNameList"), 3);
        chooseFromList(control<QComboBox>(&editor, "boxItemChooser"), 20);
        auto* quantity = control<QLineEdit>(&editor, "boxQuantityField");
        quantity->clear();
        QTest::keyClicks(quantity, "60");
        auto* count = control<QLineEdit>(&editor, "saveCountField");
        count->clear();
        QTest::keyClicks(count, "9");
        clickSave(editor);
    });
    expected[kFirst + 1488] = 20;  // box slot 3: item, then quantity
    expected[kFirst + 1489] = 60;
    expected[kFirst + 544] = 9;  // save count
    EXPECT_EQ(test::readFile(cardPath), expected);
    EXPECT_EQ(control<QListWidget>(&window, "saveList")->item(0)->text(),
              QStringLiteral("レオン/09/シナリオ１ｓｔ"));
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WindowTest, RefusedSaveShowsTheAbortMessageAndLeavesTheFile) {
    MainWindow window;
    openCard(window);
    const CardImage before = test::readFile(cardPath);
    bool closed = false;
    editEntry(window, 0, [&](EditorWindow& editor) {
        control<QLineEdit>(&editor, "heldQuantityField", 4)->clear();  // an empty held quantity
        clickSave(editor);
        closed = !editor.isVisible();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(test::readFile(cardPath), before);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, qtext(kInvalidValueMessage));
    EXPECT_EQ(recorder.messages[0].title, QString());
    EXPECT_EQ(recorder.messages[0].icon, MessageIcon::Critical);
}

TEST_F(WindowTest, SaveThatCannotBeWrittenShowsTheWriteMessageAndKeepsTheFile) {
    MainWindow window;
    openCard(window);
    const CardImage before = test::readFile(cardPath);
    editEntry(window, 0, [](EditorWindow& editor) {
        control<QLineEdit>(&editor, "saveCountField")->setText("99");
        control<QLineEdit>(&editor, "heldQuantityField", 0)->setText("50");
        // The system takes the file only up to the middle of the record:
        // the save count goes out, the held row further on does not, and
        // the save count is put back.
        const test::FileSizeLimit limit(kFirst + 1000);
        ASSERT_TRUE(limit.active());
        clickSave(editor);
    });
    EXPECT_EQ(test::readFile(cardPath), before);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text,
              QStringLiteral("ファイルへの書き込みに失敗したため保存を中止します"));
    EXPECT_EQ(recorder.messages[0].icon, MessageIcon::Critical);
}

// Another program saved over the card after the scan: its record moved from
// block 1 to block 3, and block 1 holds no save any more.
CardImage cardWhereTheRecordMoved() {
    CardImage card = test::zeroImage(kCardSize);
    test::plantRecord(card, test::cardBlockStart(3));
    return card;
}

TEST_F(WindowTest, EntryWhoseRecordIsGoneIsNotOpened) {
    MainWindow window;
    openCard(window);
    const CardImage replacement = cardWhereTheRecordMoved();
    test::replaceFile(cardPath, replacement);
    clickRow(control<QListWidget>(&window, "saveList"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.endings > 0; }, 2000));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, QStringLiteral("不正なデータなので終了します"));
    EXPECT_EQ(recorder.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(recorder.busyAtMessage, std::vector<bool>{false});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(test::readFile(cardPath), replacement);
}

// Between the scan and the click, another program puts another save where
// the picked one was listed (the card replaced by rename): the editor must
// not open that save under the picked one's name.
TEST_F(WindowTest, PickedSaveReplacedSinceTheScanIsNotOpenedUnderItsName) {
    MainWindow window;
    openCard(window);
    auto* list = control<QListWidget>(&window, "saveList");
    ASSERT_EQ(list->item(0)->text(), QStringLiteral("レオン/05/シナリオ１ｓｔ"));
    CardImage other = test::zeroImage(kCardSize);
    RecordFields claire;
    claire.character = 0x4E;  // クレア
    claire.saveCount = 99;
    claire.costume = 2;
    test::plantRecord(other, kFirst, claire);
    test::replaceFile(cardPath, other);
    EditorWatch watch;
    clickRow(list, 0);
    QTest::qWait(200);
    EXPECT_EQ(watch.opened, 0) << "an editor opened on the other save";
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text,
              QStringLiteral("セーブデータが他のプログラムによって変更されたため保存を中止します"));
    EXPECT_EQ(rows(list), QStringList({"クレア/99/シナリオ１ｓｔ"}));
    EXPECT_EQ(test::readFile(cardPath), other);
}

TEST_F(WindowTest, SaveOverARecordAnotherProgramChangedWritesNothing) {
    // Between the load and 保存: another process rewrites the open record in
    // place (the game saving again into the same slot), or replaces the
    // file by one where the record moved away.
    struct Case {
        const char* name;
        std::function<CardImage(const std::filesystem::path&)> change;
    };
    const Case cases[] = {
        {"save count rewritten in place",
         [](const std::filesystem::path& path) {
             test::writeFromAnotherProcess(path, kFirst + 544, {99});
             return test::readFile(path);
         }},
        {"held row 0 item rewritten in place",
         [](const std::filesystem::path& path) {
             test::writeFromAnotherProcess(path, kFirst + 1432, {20});
             return test::readFile(path);
         }},
        {"file replaced, record moved",
         [](const std::filesystem::path& path) {
             const CardImage replacement = cardWhereTheRecordMoved();
             test::replaceFile(path, replacement);
             return replacement;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(cardPath, twoSaveCard());
        recorder.messages.clear();
        recorder.busyAtMessage.clear();
        MainWindow window;
        openCard(window);
        CardImage changed;
        editEntry(window, 0, [&](EditorWindow& editor) {
            control<QLineEdit>(&editor, "saveCountField")->setText("42");
            changed = c.change(cardPath);
            clickSave(editor);
        });
        EXPECT_EQ(test::readFile(cardPath), changed);
        ASSERT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(recorder.messages[0].text,
                  QStringLiteral("セーブデータが他のプログラムによって変更されたため保存を中止します"));
        EXPECT_EQ(recorder.messages[0].title, QString());
        EXPECT_EQ(recorder.messages[0].icon, MessageIcon::Critical);
        EXPECT_EQ(recorder.busyAtMessage, std::vector<bool>{false});
    }
}

TEST_F(WindowTest, SaveGivesUpOnACardAnotherProgramHoldsAndTakesNoInputMeanwhile) {
    MainWindow window;
    openCard(window);
    const CardImage before = test::readFile(cardPath);
    int ticks = 0;
    int finished = 0;
    int rejected = 0;
    bool pokedDuringTheWait = false;
    std::chrono::steady_clock::duration waited{};
    editEntry(window, 0, [&](EditorWindow& editor) {
        control<QLineEdit>(&editor, "saveCountField")->setText("42");
        QObject::connect(&editor, &QDialog::finished, [&] { ++finished; });
        QObject::connect(&editor, &QDialog::rejected, [&] { ++rejected; });
        // The window goes on handling its events while the save waits: this
        // timer ticks, and half-way through the user tries everything that
        // would end or repeat the save.
        QTimer tick;
        tick.setInterval(50);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (++ticks != 10) {
                return;
            }
            pokedDuringTheWait = editor.isVisible();
            QTest::mouseClick(control<QPushButton>(&editor, "saveButton"), Qt::LeftButton);
            QTest::mouseClick(control<QPushButton>(&editor, "cancelButton"), Qt::LeftButton);
            QTest::keyClick(&editor, Qt::Key_Escape);
            editor.close();
        });
        tick.start();
        const test::AnotherProcessLocks other(cardPath);
        const auto began = std::chrono::steady_clock::now();
        clickSave(editor);
        waited = std::chrono::steady_clock::now() - began;
    });
    EXPECT_GT(ticks, 10);
    EXPECT_TRUE(pokedDuringTheWait);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(rejected, 0) << "キャンセル, Esc or the close box ended the save half-way";
    EXPECT_GE(waited, std::chrono::seconds(1));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_EQ(test::readFile(cardPath), before);
    ASSERT_EQ(recorder.messages.size(), 1u) << "a second save ran";
    EXPECT_EQ(recorder.messages[0].text,
              QStringLiteral("ファイルが他のプログラムで使用中のため保存を中止します"));
    EXPECT_EQ(recorder.messages[0].title, QString());
    EXPECT_EQ(recorder.messages[0].icon, MessageIcon::Critical);
    EXPECT_EQ(recorder.busyAtMessage, std::vector<bool>{false});
}

// What an assistive tool does through the AT-SPI bridge: it calls the
// controls' accessible interfaces directly, past every input event.
void pressFor(QWidget* button) {
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(access, nullptr);
    ASSERT_NE(access->actionInterface(), nullptr);
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}
void typeFor(QLineEdit* field, const QString& text) {
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(access, nullptr);
    ASSERT_NE(access->editableTextInterface(), nullptr);
    access->editableTextInterface()->replaceText(0, static_cast<int>(field->text().size()), text);
}
void selectFor(QListWidget* list, int row) {
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(access, nullptr);
    ASSERT_NE(access->tableInterface(), nullptr);
    access->tableInterface()->selectRow(row);
}

int visibleEditors() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<EditorWindow*>(widget) != nullptr && widget->isVisible();
    return count;
}

TEST_F(WindowTest, AssistiveToolsActThroughTheControlsWhenNoSaveRuns) {
    // The same calls as below, with no save running, do what the user
    // would: they are how a screen reader user works (in a window that is
    // shown: a hidden one refuses them all).
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    openCard(window);
    auto* list = control<QListWidget>(&window, "saveList");
    bool acted = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* editor = qobject_cast<EditorWindow*>(QApplication::activeModalWidget())) {
            poll.stop();
            typeFor(control<QLineEdit>(editor, "saveCountField"), "43");
            pressFor(control<QPushButton>(editor, "saveButton"));
            acted = true;
        }
    });
    poll.start();
    selectFor(list, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return acted && QApplication::activeModalWidget() == nullptr; }, 5000));
    EXPECT_TRUE(settled());  // the rescan after the editor closed
    EXPECT_EQ(test::readFile(cardPath)[kFirst + 544], 43);
    EXPECT_EQ(rows(list).value(0), QStringLiteral("レオン/43/シナリオ１ｓｔ"));
    typeFor(control<QLineEdit>(&window, "pathField"), qpath(dir.file("other.mcr")));
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WindowTest, DuringASaveNothingElseIsCarriedOutWhateverAsksForIt) {
    // Another program holds the card for the first second of the save. A
    // third of a second in, an assistive tool presses 保存 and キャンセル,
    // types another save count, chooses the other entry of the main
    // window's list, types another path, and presses 再検査 and "...". None
    // of it is carried out: the one save goes through with the count the
    // user had typed, the editor closes once, the list is scanned again, no
    // message shows and no second editor or file dialog opens.
    MainWindow window;
    window.show();
    openCard(window);
    auto* list = control<QListWidget>(&window, "saveList");
    auto* path = control<QLineEdit>(&window, "pathField");
    int finished = 0;
    int rejected = 0;
    int editorsDuring = -1;
    std::chrono::steady_clock::duration took{};
    editEntry(window, 0, [&](EditorWindow& editor) {
        control<QLineEdit>(&editor, "saveCountField")->setText("42");
        QObject::connect(&editor, &QDialog::finished, [&] { ++finished; });
        QObject::connect(&editor, &QDialog::rejected, [&] { ++rejected; });
        auto other = std::make_unique<test::AnotherProcessLocks>(cardPath);
        QTimer::singleShot(300, [&] {
            pressFor(control<QPushButton>(&editor, "saveButton"));
            pressFor(control<QPushButton>(&editor, "cancelButton"));
            typeFor(control<QLineEdit>(&editor, "saveCountField"), "77");
            selectFor(list, 1);
            typeFor(path, qpath(dir.file("other.mcr")));
            pressFor(control<QPushButton>(&window, "rescanButton"));
            pressFor(control<QPushButton>(&window, "browseButton"));
        });
        QTimer::singleShot(700, [&] { editorsDuring = visibleEditors(); });
        QTimer::singleShot(1000, [&] { other->release(); });
        const auto began = std::chrono::steady_clock::now();
        clickSave(editor);
        took = std::chrono::steady_clock::now() - began;
    });
    QTest::qWait(300);  // anything queued meanwhile would run now
    EXPECT_GE(took, std::chrono::milliseconds(900)) << "the save did not wait for the lock";
    EXPECT_EQ(editorsDuring, 1);
    EXPECT_EQ(visibleEditors(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(rejected, 0);
    EXPECT_EQ(test::readFile(cardPath)[kFirst + 544], 42);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_TRUE(recorder.dialogTitle.isEmpty()) << "the file dialog opened";
    EXPECT_EQ(path->text(), qpath(cardPath));
    EXPECT_EQ(rows(list), QStringList({"レオン/42/シナリオ１ｓｔ", "クレア/12/シナリオ２ｎｄ"}));
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(window.chosenStart(), QString::number(kFirst));
}

TEST_F(WindowTest, NoAssistiveToolReachesAClosedEditorOrAWindowUnderAMessage) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    openCard(window);
    const CardImage before = test::readFile(cardPath);
    auto* path = control<QLineEdit>(&window, "pathField");
    auto* rescan = control<QPushButton>(&window, "rescanButton");
    int rescans = 0;
    QObject::connect(rescan, &QPushButton::clicked, [&rescans] { ++rescans; });

    // The editor stays built, hidden, between openings: its 保存 pressed
    // then saves nothing and says nothing.
    QPointer<EditorWindow> closed;
    editEntry(window, 0, [&](EditorWindow& editor) {
        closed = &editor;
        QTest::mouseClick(control<QPushButton>(&editor, "cancelButton"), Qt::LeftButton);
    });
    ASSERT_NE(closed, nullptr);
    ASSERT_FALSE(closed->isVisible());
    pressFor(control<QPushButton>(closed.data(), "saveButton"));
    QTest::qWait(300);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(visibleEditors(), 0);
    EXPECT_EQ(test::readFile(cardPath), before);

    // Under a real message (none found in a card without saves), a press of
    // 再検査 and a new path typed into the field are not carried out: one
    // message, and the field as it was.
    const auto empty = dir.file("empty.mcr");
    test::writeFile(empty, test::zeroImage(128 * 1024));
    path->setText(qpath(empty));
    setPrompts(nullptr);
    std::vector<QMessageBox*> seen;
    QTimer poll;
    poll.setInterval(10);
    int sinceFirst = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        if (std::find(seen.begin(), seen.end(), box) == seen.end()) {
            seen.push_back(box);
        }
        if (++sinceFirst == 5) {
            pressFor(rescan);
            typeFor(path, QStringLiteral("/elsewhere.mcr"));
        } else if (sinceFirst == 40) {
            box->accept();  // whichever box stands now
            sinceFirst = 0;
        }
    });
    poll.start();
    QTest::mouseClick(rescan, Qt::LeftButton);
    QTest::qWait(300);
    poll.stop();
    setPrompts(&recorder);
    EXPECT_EQ(seen.size(), 1u) << "a scan ran under the message";
    EXPECT_EQ(rescans, 1) << "only the user's click";
    EXPECT_EQ(path->text(), qpath(empty));
}

// Everything an assistive tool can do to the object behind access and to
// every object under it: each action, texts set and typed (empty, letters,
// -1, 300, 1e400, ten thousand digits), text selected and the caret moved,
// rows selected and unselected, a value set. Returns the objects tried.
int tryEveryWayIn(QAccessibleInterface* access, std::set<QObject*>& reached, int depth = 0) {
    if (access == nullptr || !access->isValid() || depth > 6) {
        return 0;
    }
    reached.insert(access->object());
    static const QStringList texts = {QString(), QStringLiteral("abc"), QStringLiteral("-1"),
                                      QStringLiteral("300"), QStringLiteral("1e400"),
                                      QString(10000, QLatin1Char('9'))};
    int tried = 1;
    if (QAccessibleActionInterface* actions = access->actionInterface()) {
        for (const QString& action : actions->actionNames()) {
            actions->doAction(action);
        }
    }
    for (const QString& text : texts) {
        access->setText(QAccessible::Value, text);
        if (QAccessibleEditableTextInterface* editable = access->editableTextInterface()) {
            const int count = access->textInterface() != nullptr ? access->textInterface()->characterCount() : 0;
            editable->replaceText(0, count, text);
            editable->insertText(0, text);
            editable->deleteText(0, 1);
        }
    }
    if (QAccessibleTextInterface* text = access->textInterface()) {
        text->setSelection(0, 0, 1);
        text->addSelection(0, 1);
        text->removeSelection(0);
        text->setCursorPosition(1);
        text->scrollToSubstring(0, 1);
    }
    if (QAccessibleValueInterface* value = access->valueInterface()) {
        value->setCurrentValue(300);
    }
    if (QAccessibleTableInterface* table = access->tableInterface()) {
        for (int row : {0, 3, 63, 64, -1}) {
            table->selectRow(row);
            table->unselectRow(row);
        }
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (QAccessibleSelectionInterface* selection = access->selectionInterface()) {
        selection->select(access->child(0));
        selection->selectAll();
        selection->clear();
    }
#endif
    QCoreApplication::processEvents();
    for (int i = 0; i < access->childCount(); ++i) {
        tried += tryEveryWayIn(access->child(i), reached, depth + 1);
    }
    return tried;
}

TEST_F(WindowTest, EveryWayIntoTheEditorBetweenOpeningsIsRefused) {
    // The editor stays built between openings, hidden. Whatever an
    // assistive tool does to it then, through any of its objects, nothing
    // happens: no crash, no window or drop-down list opens, no message,
    // nothing is written; and it shows nothing of the last save. The next
    // opening shows the save as it is in the card.
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    openCard(window);
    struct Closing {
        const char* name;
        std::function<void(EditorWindow&)> close;
    };
    const Closing closings[] = {
        {"closed by キャンセル",
         [](EditorWindow& editor) {
             QTest::mouseClick(control<QPushButton>(&editor, "cancelButton"), Qt::LeftButton);
         }},
        {"closed by 保存 after an edit",
         [](EditorWindow& editor) {
             control<QLineEdit>(&editor, "saveCountField")->setText("7");
             clickSave(editor);
         }},
        {"closed by Esc",
         [](EditorWindow& editor) { QTest::keyClick(&editor, Qt::Key_Escape); }},
    };
    for (const Closing& closing : closings) {
        SCOPED_TRACE(closing.name);
        QPointer<EditorWindow> closed;
        editEntry(window, 0, [&](EditorWindow& editor) {
            closed = &editor;
            closing.close(editor);
        });
        ASSERT_NE(closed, nullptr);
        ASSERT_FALSE(closed->isVisible());
        const CardImage before = test::readFile(cardPath);
        recorder.messages.clear();

        // The two ways in seen to end the program: a text for the box's
        // quantity field, and the box item chooser's list opened, then Down
        // and Return in it.
        typeFor(control<QLineEdit>(closed.data(), "boxQuantityField"), QStringLiteral("42"));
        auto* boxItem = control<QComboBox>(closed.data(), "boxItemChooser");
        QAccessibleInterface* boxItemAccess = QAccessible::queryAccessibleInterface(boxItem);
        ASSERT_NE(boxItemAccess->actionInterface(), nullptr);
        boxItemAccess->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        EXPECT_FALSE(boxItem->view()->isVisible()) << "the closed editor's list opened";
        if (boxItem->view()->isVisible()) {
            QTest::keyClick(boxItem->view(), Qt::Key_Down);
            QTest::keyClick(boxItem->view(), Qt::Key_Return);
        }
        std::set<QObject*> reached;
        tryEveryWayIn(QAccessible::queryAccessibleInterface(closed.data()), reached);
        // And the editor's handlers themselves, as a queued signal would
        // reach them.
        closed->onBoxRowChosen(5);
        closed->onBoxItemChosen(3);
        closed->onBoxQuantityEdited(QStringLiteral("42"));
        closed->onSave();
        closed->sav();
        QTest::qWait(150);  // a press Qt carries out later would land by now

        // Every control of the editor was tried.
        for (QWidget* own : closed->findChildren<QWidget*>()) {
            if (qobject_cast<QLineEdit*>(own) != nullptr || qobject_cast<QComboBox*>(own) != nullptr ||
                qobject_cast<QPushButton*>(own) != nullptr ||
                (qobject_cast<QListWidget*>(own) != nullptr && own->window() == closed.data())) {
                EXPECT_TRUE(reached.count(own) == 1)
                    << "not reached: " << own->objectName().toStdString();
            }
        }
        EXPECT_TRUE(recorder.messages.empty());
        EXPECT_EQ(test::readFile(cardPath), before);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a drop-down list opened";
        for (QWidget* top : QApplication::topLevelWidgets()) {
            EXPECT_TRUE(top == &window || !top->isVisible())
                << "a window stands: " << top->metaObject()->className() << " "
                << top->objectName().toStdString();
        }
        // Nothing of the save in the hidden window.
        EXPECT_EQ(closed->windowTitle(), QString());
        for (QLineEdit* field : closed->findChildren<QLineEdit*>()) {
            EXPECT_EQ(field->text(), QString()) << field->objectName().toStdString();
        }
        for (QComboBox* chooser : closed->findChildren<QComboBox*>()) {
            EXPECT_EQ(chooser->currentIndex(), -1) << chooser->objectName().toStdString();
        }
        for (const char* list : {"boxNameList", "boxQuantityList"}) {
            EXPECT_EQ(control<QListWidget>(closed.data(), list)->count(), 0) << list;
        }

        // The next opening shows the card's save whole.
        const std::string label =
            control<QListWidget>(&window, "saveList")->item(0)->text().toStdString();
        const EditorState expected = [&] {
            EditorState state;
            EXPECT_TRUE(state.load(cardPath, std::to_string(kFirst), label));
            return state;
        }();
        editEntry(window, 0, [&](EditorWindow& editor) {
            EXPECT_EQ(editor.windowTitle().toStdString(), expected.caption);
            EXPECT_EQ(control<QLineEdit>(&editor, "saveCountField")->text().toStdString(),
                      expected.saveCountText);
            auto* quantities = control<QListWidget>(&editor, "boxQuantityList");
            ASSERT_EQ(quantities->count(), 64);
            for (int k = 0; k < 64; ++k) {
                EXPECT_EQ(quantities->item(k)->text().toStdString(), expected.box[k].quantityText) << k;
            }
            EXPECT_EQ(control<QComboBox>(&editor, "costumeChooser")->currentIndex(),
                      static_cast<int>(expected.costume));
            EXPECT_EQ(control<QComboBox>(&editor, "heldItemChooser", 0)->currentIndex(),
                      static_cast<int>(expected.held[0].item));
            EXPECT_EQ(control<QLineEdit>(&editor, "boxQuantityField")->text().toStdString(),
                      expected.quantityEditorText);
            editor.reject();
        });
        EXPECT_EQ(test::readFile(cardPath), before);
    }
}

TEST_F(WindowTest, DuringASaveAssistiveToolsAreToldTheControlsAreUnavailable) {
    // Another program holds the card for the first second of the save.
    // Meanwhile every button, text field and chooser of both windows says
    // it is unavailable (a list's selection is put back instead), each
    // window that it is busy, and both windows look exactly as before. A
    // press of "..." a moment before the save ends is refused, not carried
    // out once the save is over (Qt's own press lands 100 ms after the
    // call). Afterwards the controls are available again.
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    openCard(window);
    struct Control {
        const char* window;
        const char* name;
        int index;
    };
    const std::vector<Control> controls = {
        {"main", "pathField", -1},      {"main", "browseButton", -1},
        {"main", "rescanButton", -1},
        {"editor", "saveCountField", -1}, {"editor", "costumeChooser", -1},
        {"editor", "heldItemChooser", 2}, {"editor", "heldQuantityField", 2},
        {"editor", "boxItemChooser", -1}, {"editor", "boxQuantityField", -1},
        {"editor", "saveButton", -1},   {"editor", "cancelButton", -1},
    };
    auto stateOf = [](QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget)->state();
    };
    std::vector<int> unavailableDuring(controls.size(), -1);
    bool busyDuring = false;
    bool sameLookDuring = false;
    QWidget* editorSeen = nullptr;
    editEntry(window, 0, [&](EditorWindow& editor) {
        editorSeen = &editor;
        control<QLineEdit>(&editor, "saveCountField")->setText("42");
        auto* save = control<QPushButton>(&editor, "saveButton");
        save->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage before = editor.grab().toImage();
        const QImage mainBefore = window.grab().toImage();
        auto other = std::make_unique<test::AnotherProcessLocks>(cardPath);
        QTimer::singleShot(400, [&] {
            for (std::size_t i = 0; i < controls.size(); ++i) {
                const Control& c = controls[i];
                QWidget* owner = std::string(c.window) == "main" ? static_cast<QWidget*>(&window)
                                                                 : &editor;
                unavailableDuring[i] = stateOf(control(owner, c.name, c.index)).disabled ? 1 : 0;
            }
            busyDuring = stateOf(&editor).busy && stateOf(&window).busy;
            sameLookDuring = editor.grab().toImage() == before && window.grab().toImage() == mainBefore;
        });
        QTimer::singleShot(950, [&] { pressFor(control<QPushButton>(&window, "browseButton")); });
        QTimer::singleShot(1000, [&] { other->release(); });
        EXPECT_TRUE(toldAfter(&editor, &EditorWindow::saveFinished,
                              [&] { QTest::mouseClick(save, Qt::LeftButton); }));
    });
    QTest::qWait(400);  // a press Qt delayed would land now
    ASSERT_NE(editorSeen, nullptr);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(std::string(controls[i].window) + " " + controls[i].name);
        EXPECT_EQ(unavailableDuring[i], 1);
    }
    EXPECT_TRUE(busyDuring);
    EXPECT_TRUE(sameLookDuring) << "the windows changed their look during the save";
    EXPECT_TRUE(recorder.dialogTitle.isEmpty()) << "the file dialog opened after the save";
    EXPECT_EQ(test::readFile(cardPath)[kFirst + 544], 42);
    for (const char* name : {"pathField", "browseButton", "rescanButton"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(stateOf(control(&window, name)).disabled);
        EXPECT_TRUE(control(&window, name)->isEnabled());
    }
    EXPECT_FALSE(stateOf(&window).busy);
}

TEST_F(WindowTest, SlowSyncLeavesTheWindowsPaintingAndAnswering) {
    // The sync takes a second and a half (a slow USB stick, an SD card, a
    // network share): meanwhile timers run and both windows repaint.
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    openCard(window);
    test::SaveCallsReplaced seam;
    std::atomic<bool> syncing{false};
    seam.calls().fsync = [&syncing](int fd) {
        syncing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        syncing = false;
        return ::fsync(fd);
    };
    class PaintCount : public QObject {
    public:
        int paints = 0;
        std::atomic<bool>* during = nullptr;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint && during->load();
            return false;
        }
    } counter;
    counter.during = &syncing;
    int ticks = 0;
    bool busyCursor = false;
    editEntry(window, 0, [&](EditorWindow& editor) {
        control<QLineEdit>(&editor, "saveCountField")->setText("42");
        editor.installEventFilter(&counter);
        window.installEventFilter(&counter);
        QTimer tick;
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (syncing) {
                ++ticks;
                busyCursor = busyCursor || QGuiApplication::overrideCursor() != nullptr;
                editor.update();
                window.update();
            }
        });
        tick.start();
        clickSave(editor);
    });
    window.removeEventFilter(&counter);
    std::printf("[ figures  ] a sync of 1.5 s: %d timer ticks of 20 ms and %d paints meanwhile\n",
                ticks, counter.paints);
    EXPECT_GE(ticks, 40);
    EXPECT_GE(counter.paints, 20);
    EXPECT_TRUE(busyCursor);
    EXPECT_EQ(test::readFile(cardPath)[kFirst + 544], 42);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WindowTest, SlowOpeningLeavesTheWindowsPaintingAndAnswering) {
    // The picked record comes from a medium that stalls (a slow USB stick, a
    // network share): until its read returns, timers run and the main window
    // repaints under the busy cursor, a click on 再検査 is carried out by
    // nothing, and no editor shows. The read waits until the test lets it
    // go, at most ten seconds.
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    openCard(window);
    const QString label = rows(control<QListWidget>(&window, "saveList")).value(0);
    test::ReadCallsReplaced seam;
    // Only the opening's first read stalls; held is true while it does.
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    seam.calls().pread = [&held, &released, first = true](int fd, void* bytes, std::size_t size,
                                                          std::uint64_t offset) mutable -> long {
        if (first) {
            first = false;
            held = true;
            for (int i = 0; i < 2000 && !released; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            held = false;
        }
        return ::pread(fd, bytes, size, static_cast<off_t>(offset));
    };
    class PaintCount : public QObject {
    public:
        int paints = 0;
        std::atomic<bool>* held = nullptr;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint && *held;
            return false;
        }
    } counter;
    counter.held = &held;
    window.installEventFilter(&counter);
    int ticks = 0;
    bool busyCursor = false;
    bool editorShownEarly = false;
    int rescans = 0;
    auto* rescan = control<QPushButton>(&window, "rescanButton");
    QObject::connect(rescan, &QPushButton::clicked, [&rescans] { ++rescans; });
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!held) {
            return;
        }
        ++ticks;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        busyCursor = busyCursor || (cursor != nullptr && cursor->shape() == Qt::WaitCursor);
        for (const EditorWindow* editor : window.findChildren<EditorWindow*>()) {
            editorShownEarly = editorShownEarly || editor->isVisible();
        }
        window.update();
        if (ticks == 10) {
            QTest::mouseClick(rescan, Qt::LeftButton);
        }
        if (ticks == 30) {
            released = true;
        }
    });
    tick.start();
    QString caption;
    editEntry(window, 0, [&caption](EditorWindow& editor) { caption = editor.windowTitle(); });
    tick.stop();
    window.removeEventFilter(&counter);
    std::printf("[ figures  ] a stalled opening: %d timer ticks of 20 ms and %d paints meanwhile\n",
                ticks, counter.paints);
    // Released at the 30th tick: a tick or more may come before the
    // opening, released, ends.
    EXPECT_GE(ticks, 30);
    EXPECT_GE(counter.paints, 10);
    EXPECT_TRUE(busyCursor);
    EXPECT_FALSE(editorShownEarly);
    EXPECT_EQ(rescans, 0) << "a click during the opening was carried out";
    EXPECT_TRUE(caption.startsWith(label + QStringLiteral(" - "))) << caption.toStdString();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WindowTest, EditingThePathEmptiesTheListAndEnterScansIt) {
    // Card B has Claire alone, at block 5. Typing its path after card A was
    // scanned leaves no entry of A to open in B; Enter scans B.
    const std::filesystem::path other = dir.file("b.mcr");
    CardImage cardB = test::zeroImage(kCardSize);
    RecordFields claire;
    claire.character = 0x4E;
    test::plantRecord(cardB, test::cardBlockStart(5), claire);
    test::writeFile(other, cardB);
    MainWindow window;
    window.show();
    openCard(window);
    auto* list = control<QListWidget>(&window, "saveList");
    EditorWatch watch;
    clickRow(list, 0);
    ASSERT_TRUE(cameWithin(5000, [&] { return watch.opened > 0; }));
    ASSERT_TRUE(settled());  // the rescan after the editor closed
    ASSERT_EQ(watch.opened, 1);
    ASSERT_EQ(window.chosenStart(), QString::number(kFirst));
    ASSERT_EQ(list->count(), 2);

    auto* path = control<QLineEdit>(&window, "pathField");
    path->setFocus();
    path->selectAll();
    QTest::keyClicks(path, qpath(other));
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(window.chosenStart(), QString());
    EXPECT_TRUE(scannedAfter(window, [&] { QTest::keyClick(path, Qt::Key_Return); }));
    EXPECT_EQ(rows(list), QStringList({"クレア/05/シナリオ１ｓｔ"}));
    EXPECT_EQ(startTexts(list), QStringList({QString::number(test::cardBlockStart(5))}));
    EXPECT_EQ(test::readFile(other), cardB);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WindowTest, SaveWaitingForTheFileShowsTheBusyCursor) {
    MainWindow window;
    openCard(window);
    std::atomic<int> shapeSeen{-1};
    std::thread otherSave;
    editEntry(window, 0, [&](EditorWindow& editor) {
        control<QLineEdit>(&editor, "saveCountField")->setText("42");
        // Another save holds the card: this one waits for it. The other
        // lets go once it sees the busy cursor, or after five seconds.
        const int other = ::open(cardPath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        otherSave = std::thread([&shapeSeen, other] {
            for (int i = 0; i < 500 && shapeSeen < 0; ++i) {
                if (const QCursor* cursor = QGuiApplication::overrideCursor()) {
                    shapeSeen = cursor->shape();
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            ::close(other);
        });
        clickSave(editor);
    });
    otherSave.join();
    EXPECT_EQ(shapeSeen, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(test::readFile(cardPath)[kFirst + 544], 42);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WindowTest, ScanResultsAndMessages) {
    const std::filesystem::path empty = dir.file("blank.mcd");
    test::writeFile(empty, test::zeroImage(kCardSize));
    struct Case {
        const char* name;
        QString path;
        QStringList listed;
        bool notFoundShown;
    };
    const std::vector<Case> cases = {
        {"empty path", QString(), {}, false},
        {"no such file", qpath(dir.file("missing.mcr")), {}, false},
        {"card without saves", qpath(empty), {}, true},
        {"card with two saves",
         qpath(cardPath),
         {"レオン/05/シナリオ１ｓｔ", "クレア/12/シナリオ２ｎｄ"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow window;
        recorder.messages.clear();
        control<QLineEdit>(&window, "pathField")->setText(c.path);
        EXPECT_TRUE(scannedAfter(window, [&] {
            QTest::mouseClick(control<QPushButton>(&window, "rescanButton"), Qt::LeftButton);
        }));
        EXPECT_EQ(rows(control<QListWidget>(&window, "saveList")), c.listed);
        EXPECT_EQ(startTexts(control<QListWidget>(&window, "saveList")).size(), c.listed.size());
        ASSERT_EQ(recorder.messages.size(), c.notFoundShown ? 1u : 0u);
        if (c.notFoundShown) {
            EXPECT_EQ(recorder.messages[0].text,
                      QStringLiteral("バイオハザード２のデータが見つかりませんでした"));
            EXPECT_EQ(recorder.messages[0].title, c.path);
            EXPECT_EQ(recorder.messages[0].icon, MessageIcon::Information);
            EXPECT_FALSE(recorder.busyAtMessage[0]);
        }
    }
}

TEST_F(WindowTest, RescanAfterTheFileWasDeletedEmptiesTheListSilently) {
    MainWindow window;
    openCard(window);
    ASSERT_EQ(startTexts(control<QListWidget>(&window, "saveList")),
              QStringList({QString::number(kFirst), QString::number(kSecond)}));
    std::filesystem::remove(cardPath);
    EXPECT_TRUE(scannedAfter(window, [&] {
        QTest::mouseClick(control<QPushButton>(&window, "rescanButton"), Qt::LeftButton);
    }));
    EXPECT_EQ(control<QListWidget>(&window, "saveList")->count(), 0);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WindowTest, BrowseScansTheChosenFileAndCancelKeepsEverything) {
    MainWindow window;
    auto* path = control<QLineEdit>(&window, "pathField");
    recorder.nextChoice = qpath(cardPath);
    EXPECT_TRUE(scannedAfter(window, [&] {
        QTest::mouseClick(control<QPushButton>(&window, "browseButton"), Qt::LeftButton);
    }));
    EXPECT_EQ(recorder.dialogTitle, QStringLiteral("ファイルを開く"));
    EXPECT_EQ(path->text(), qpath(cardPath));
    EXPECT_EQ(control<QListWidget>(&window, "saveList")->count(), 2);

    recorder.nextChoice.clear();  // the user cancels
    QTest::mouseClick(control<QPushButton>(&window, "browseButton"), Qt::LeftButton);
    EXPECT_TRUE(settled());  // a scan it started by mistake would end
    EXPECT_EQ(path->text(), qpath(cardPath));
    EXPECT_EQ(control<QListWidget>(&window, "saveList")->count(), 2);
}

TEST(FileDialogFilter, CardImagesInEitherCaseAndAllFiles) {
    const QStringList entries = imageFileFilter().split(QStringLiteral(";;"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].startsWith(QStringLiteral("PlayStationメモリーカードイメージ (")));
    EXPECT_TRUE(entries[1].startsWith(QStringLiteral("すべてのファイル (")));
    // The patterns of the first entry, matched case-sensitively as some
    // dialogs do.
    const QString inside = entries[0].section('(', 1).chopped(1);
    auto offered = [&](const QString& name) {
        for (const QString& pattern : inside.split(' ')) {
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
            if (re.match(name).hasMatch())
                return true;
        }
        return false;
    };
    for (const char* ext :
         {"mcd", "mem", "mcr", "ps", "mci", "psx", "gme", "mc", "mcb", "psm", "bin", "mcx"}) {
        SCOPED_TRACE(ext);
        EXPECT_TRUE(offered(QStringLiteral("card.") + ext));
        EXPECT_TRUE(offered(QStringLiteral("CARD1.") + QString(ext).toUpper()));
    }
    EXPECT_FALSE(offered(QStringLiteral("notes.txt")));
    EXPECT_FALSE(offered(QStringLiteral("card.mcr.bak")));
}

TEST(StartUp, QtsOwnDialogTextsAreJapanese) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(prepareApplication(*app));
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Rokan バイオハザード２"));
    for (const char* source : {"File &name:", "Look in:", "Files of type:"}) {
        SCOPED_TRACE(source);
        const QString text = QCoreApplication::translate("QFileDialog", source);
        EXPECT_NE(text, QString::fromLatin1(source));
        EXPECT_TRUE(
            std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3000; }));
    }
}

// Runs in a child process: a record with a costume byte of 16 cannot be
// opened; the message is printed by the prompts below and the program ends.
class PrintingPrompts : public DialogPrompts {
public:
    void showMessage(QWidget*, const Message& message) override {
        std::fprintf(stderr, "message[%s|%s|%d]\n", message.text.toUtf8().constData(),
                     message.title.toUtf8().constData(), static_cast<int>(message.icon));
    }
};

void openBrokenRecordAndRun(const std::filesystem::path& path) {
    PrintingPrompts printing;
    setPrompts(&printing);
    MainWindow window;
    window.show();
    control<QLineEdit>(&window, "pathField")->setText(qpath(path));
    QObject::connect(
        &window, &MainWindow::scanned, &window,
        [&window] { clickRow(control<QListWidget>(&window, "saveList"), 0); },
        Qt::SingleShotConnection);
    window.onRescan();
    QTimer::singleShot(10000, [] { std::exit(3); });  // a program that does not end fails
    const int code = QApplication::exec();
    std::fprintf(stderr, "editor open: %d\n", QApplication::activeModalWidget() != nullptr);
    std::exit(code);
}

TEST(WindowDeathTest, RecordThatCannotBeOpenedEndsTheProgramWithTheMessage) {
    test::TempDir dir;
    const std::filesystem::path path = dir.file("broken.mcr");
    CardImage card = test::zeroImage(kCardSize);
    RecordFields broken;
    broken.costume = 16;
    test::plantRecord(card, kFirst, broken);
    test::writeFile(path, card);
    EXPECT_EXIT(openBrokenRecordAndRun(path), ::testing::ExitedWithCode(1),
                "message\\[不正なデータなので終了します\\|\\|0\\]\neditor open: 0");
}

}  // namespace
}  // namespace rokan::ui
