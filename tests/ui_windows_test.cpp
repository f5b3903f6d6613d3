// The two windows driven through their real widgets on the offscreen
// platform; message boxes and the file dialog go through a recorder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/save_layout.h"
#include "editor/editor_state.h"
#include "tests/fixture.h"
#include "tests/ui_support.h"
#include "ui/binch_window.h"
#include "ui/main_window.h"
#include "ui/prompts.h"
#include "ui/start_up.h"
#include "ui/texts.h"
#include "ui/window_layout.h"

namespace rokan::ui {
namespace {

using test::RecordFields;

constexpr std::size_t kCardSize = 128 * 1024;
constexpr std::size_t kFirst = test::cardBlockStart(1);

class RecordingPrompts : public Prompts {
public:
    void showMessage(QWidget*, const Message& message) override { messages.push_back(message); }
    QString chooseFile(QWidget*, const QString& title, const QString& filter) override {
        dialogTitle = title;
        dialogFilter = filter;
        return nextChoice;
    }
    void endProgram() override { ++endings; }

    std::vector<Message> messages;
    QString nextChoice;
    QString dialogTitle;
    QString dialogFilter;
    int endings = 0;
};

// A card with Leon at block 1 (box slot 3 empty, slot 5 without a name) and
// Claire at block 2.
CardImage twoSaveCard() {
    CardImage card = test::zeroImage(kCardSize);
    RecordFields leon;
    leon.held[0] = {2, 13};
    leon.box[0] = {20, 60};
    leon.box[1] = {21, 14};
    leon.box[5] = {150, 7};
    test::plantRecord(card, kFirst, leon);
    RecordFields claire;
    claire.character = layout::kCharacterClaire;
    claire.scenario = layout::kScenarioSecond;
    claire.saveCount = 12;
    test::plantRecord(card, test::cardBlockStart(2), claire);
    return card;
}

QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

QStringList rows(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

void clickRow(QListWidget* list, int row) {
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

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
        control<QLineEdit>(&window, "Text1")->setText(qpath(cardPath));
        QTest::mouseClick(control<QPushButton>(&window, "Command2"), Qt::LeftButton);
    }

    // Clicks entry row of the main window's list and runs act on the editor
    // once it is open; returns when the editor has closed again.
    void editEntry(MainWindow& window, int row, const std::function<void(BinchWindow&)>& act) {
        bool acted = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* editor = qobject_cast<BinchWindow*>(QApplication::activeModalWidget())) {
                poll.stop();
                act(*editor);
                acted = true;
                if (editor->isVisible())
                    editor->reject();
            }
        });
        poll.start();
        clickRow(control<QListWidget>(&window, "List1"), row);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return acted && QApplication::activeModalWidget() == nullptr; }, 5000));
    }

    // An editor on the record at start, loaded but not run modally.
    std::unique_ptr<BinchWindow> editorOn(std::size_t start) {
        auto editor =
            std::make_unique<BinchWindow>(qpath(cardPath), QString::number(start),
                                          QStringLiteral("レオン/05/シナリオ１ｓｔ"), nullptr);
        EXPECT_TRUE(editor->Form_Load());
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
    auto* names = control<QListWidget>(editor.get(), "List1");
    auto* quantities = control<QListWidget>(editor.get(), "List4");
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
    auto* names = control<QListWidget>(editor.get(), "List1");
    auto* quantities = control<QListWidget>(editor.get(), "List4");
    auto* chooser = control<QComboBox>(editor.get(), "Combo1");
    auto* quantityEditor = control<QLineEdit>(editor.get(), "Text2");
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
    auto* names = control<QListWidget>(editor.get(), "List1");
    clickRow(names, 3);
    auto* chooser = control<QComboBox>(editor.get(), "Combo1");
    chooser->setFocus();
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(chooser, Qt::Key_Down);
    EXPECT_EQ(names->item(3)->text(), QStringLiteral("ハンドガンの弾"));
    EXPECT_EQ(editor->state().box[3].codeText, "20");
}

TEST_F(WindowTest, TypedQuantityIsCorrectedInTheListOnly) {
    auto editor = editorOn(kFirst);
    auto* quantityEditor = control<QLineEdit>(editor.get(), "Text2");
    auto* quantities = control<QListWidget>(editor.get(), "List4");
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
    editEntry(window, 0, [](BinchWindow& editor) {
        control<QLineEdit>(&editor, "Text1")->setText("99");
        QTest::mouseClick(control<QPushButton>(&editor, "Command1"), Qt::LeftButton);
    });
    EXPECT_EQ(test::readFile(cardPath), before);
    auto* list = control<QListWidget>(&window, "List1");
    EXPECT_EQ(rows(list), QStringList({"レオン/05/シナリオ１ｓｔ", "クレア/12/シナリオ２ｎｄ"}));
    EXPECT_EQ(list->currentRow(), -1);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(control<QLineEdit>(&window, "Text2")->text(), QString::number(kFirst));
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WindowTest, EnterInAFieldNeitherSavesNorCloses) {
    MainWindow window;
    openCard(window);
    const CardImage before = test::readFile(cardPath);
    bool stillOpen = false;
    editEntry(window, 0, [&](BinchWindow& editor) {
        auto* count = control<QLineEdit>(&editor, "Text1");
        count->setText("9");
        for (QWidget* before :
             {static_cast<QWidget*>(count), control<QWidget>(&editor, "Command2")}) {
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
    editEntry(window, 0, [](BinchWindow& editor) {
        clickRow(control<QListWidget>(&editor, "List1"), 3);
        control<QComboBox>(&editor, "Combo1")->setCurrentIndex(20);
        auto* quantity = control<QLineEdit>(&editor, "Text2");
        quantity->clear();
        QTest::keyClicks(quantity, "60");
        auto* count = control<QLineEdit>(&editor, "Text1");
        count->clear();
        QTest::keyClicks(count, "9");
        QTest::mouseClick(control<QPushButton>(&editor, "Command2"), Qt::LeftButton);
    });
    expected[kFirst + layout::boxItemOffset(3)] = 20;
    expected[kFirst + layout::boxQuantityOffset(3)] = 60;
    expected[kFirst + layout::kSaveCountOffset] = 9;
    EXPECT_EQ(test::readFile(cardPath), expected);
    EXPECT_EQ(control<QListWidget>(&window, "List1")->item(0)->text(),
              QStringLiteral("レオン/09/シナリオ１ｓｔ"));
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WindowTest, RefusedSaveShowsTheAbortMessageAndLeavesTheFile) {
    MainWindow window;
    openCard(window);
    const CardImage before = test::readFile(cardPath);
    bool closed = false;
    editEntry(window, 0, [&](BinchWindow& editor) {
        control<QLineEdit>(&editor, "Text3", 4)->clear();  // an empty held quantity
        QTest::mouseClick(control<QPushButton>(&editor, "Command2"), Qt::LeftButton);
        closed = !editor.isVisible();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(test::readFile(cardPath), before);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, qtext(kInvalidValueMessage));
    EXPECT_EQ(recorder.messages[0].title, QString());
    EXPECT_EQ(recorder.messages[0].icon, MessageIcon::Critical);
}

TEST_F(WindowTest, SaveThatCannotBeWrittenShowsTheAbortMessageAndKeepsTheFile) {
    MainWindow window;
    openCard(window);
    const CardImage before = test::readFile(cardPath);
    editEntry(window, 0, [](BinchWindow& editor) {
        control<QLineEdit>(&editor, "Text1")->setText("99");
        // The system takes only the first half of the card: the write
        // stops part-way, after the record's new bytes went out.
        const test::FileSizeLimit limit(kCardSize / 2);
        ASSERT_TRUE(limit.active());
        QTest::mouseClick(control<QPushButton>(&editor, "Command2"), Qt::LeftButton);
    });
    EXPECT_EQ(test::readFile(cardPath), before);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, qtext(kInvalidValueMessage));
    EXPECT_EQ(recorder.messages[0].icon, MessageIcon::Critical);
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
        control<QLineEdit>(&window, "Text1")->setText(c.path);
        QTest::mouseClick(control<QPushButton>(&window, "Command2"), Qt::LeftButton);
        EXPECT_EQ(rows(control<QListWidget>(&window, "List1")), c.listed);
        EXPECT_EQ(control<QListWidget>(&window, "List2")->count(), c.listed.size());
        ASSERT_EQ(recorder.messages.size(), c.notFoundShown ? 1u : 0u);
        if (c.notFoundShown) {
            EXPECT_EQ(recorder.messages[0].text,
                      QStringLiteral("バイオハザード２のデータが見つかりませんでした"));
            EXPECT_EQ(recorder.messages[0].title, c.path);
            EXPECT_EQ(recorder.messages[0].icon, MessageIcon::Information);
        }
    }
}

TEST_F(WindowTest, RescanAfterTheFileWasDeletedEmptiesTheListSilently) {
    MainWindow window;
    openCard(window);
    ASSERT_EQ(control<QListWidget>(&window, "List2")->count(), 2);
    std::filesystem::remove(cardPath);
    QTest::mouseClick(control<QPushButton>(&window, "Command2"), Qt::LeftButton);
    EXPECT_EQ(control<QListWidget>(&window, "List1")->count(), 0);
    EXPECT_EQ(control<QListWidget>(&window, "List2")->count(), 0);
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WindowTest, BrowseScansTheChosenFileAndCancelKeepsEverything) {
    MainWindow window;
    auto* path = control<QLineEdit>(&window, "Text1");
    recorder.nextChoice = qpath(cardPath);
    QTest::mouseClick(control<QPushButton>(&window, "Command1"), Qt::LeftButton);
    EXPECT_EQ(recorder.dialogTitle, QStringLiteral("ファイルを開く"));
    EXPECT_EQ(path->text(), qpath(cardPath));
    EXPECT_EQ(control<QListWidget>(&window, "List1")->count(), 2);

    recorder.nextChoice.clear();  // the user cancels
    QTest::mouseClick(control<QPushButton>(&window, "Command1"), Qt::LeftButton);
    EXPECT_EQ(path->text(), qpath(cardPath));
    EXPECT_EQ(control<QListWidget>(&window, "List1")->count(), 2);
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
    control<QLineEdit>(&window, "Text1")->setText(qpath(path));
    window.Command2_Click();
    QTimer::singleShot(0, [&window] { clickRow(control<QListWidget>(&window, "List1"), 0); });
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
