// Dropping a card on the main window, delivered the way the windowing system
// delivers a drag from a file manager: through Qt's window-system entry, so
// the drop lands on whatever control is under the pointer and a modal editor
// blocks it as it would a real one.
#include <gtest/gtest.h>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/fixture.h"
#include "tests/ui_support.h"
#include "ui/windows/editor_window.h"
#include "ui/windows/main_window.h"
#include "ui/windows/prompts.h"
#include "ui/layout/placement.h"
#include "ui/layout/window_controls.h"

namespace rokan::ui {
namespace {

constexpr std::size_t kCardSize = 128 * 1024;

// What the file manager hears back: whether the drop went through, and how.
struct Answer {
    bool taken = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags data over window to at (window pixels) and drops it there if the
// window takes the drag, as a file manager's drag does.
Answer dragAndDrop(QWidget& window, const QMimeData& data, QPoint at, Qt::DropActions offered,
                   Qt::KeyboardModifiers keys = {}) {
    QWindow* handle = window.windowHandle();
    const QPlatformDragQtResponse over =
        QWindowSystemInterface::handleDrag(handle, &data, at, offered, Qt::LeftButton, keys);
    if (!over.isAccepted()) {
        QWindowSystemInterface::handleDrag(handle, nullptr, at, offered, {}, {});  // leaves
        return {};
    }
    const QPlatformDropQtResponse dropped =
        QWindowSystemInterface::handleDrop(handle, &data, at, offered, Qt::LeftButton, keys);
    return {dropped.isAccepted(), dropped.acceptedAction()};
}

// Where on the main window a drop lands (pixels inside the window).
struct Spot {
    const char* name;
    QPoint at;
};
constexpr Spot kSpots[] = {
    {"path field", {115, 9}},    {"entry list", {98, 76}},    {"rescan button", {228, 35}},
    {"credit line", {128, 140}}, {"bare window", {228, 100}},
};

class DropTest : public ::testing::Test {
protected:
    void SetUp() override {
        setPrompts(&recorder);
        CardImage leon = test::zeroImage(kCardSize);
        test::plantRecord(leon, test::cardBlockStart(1));
        test::writeFile(cardPath, leon);
        CardImage claire = test::zeroImage(kCardSize);
        test::RecordFields fields;
        fields.character = 0x4E;  // Claire
        fields.saveCount = 12;
        fields.scenario = 0x84;  // 2nd
        test::plantRecord(claire, test::cardBlockStart(2), fields);
        test::writeFile(openPath, claire);
        test::writeFile(blankPath, test::zeroImage(kCardSize));
        // A name that is not UTF-8, and the name Qt would read it as.
        test::writeFile(dir.path() / std::string("bad\xFFname.mcr"), leon);
        test::writeFile(dir.file("bad\uFFFDname.mcr"), leon);
        std::filesystem::create_directory(folderPath);
        ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    }
    void TearDown() override { setPrompts(nullptr); }

    // A main window that lists the card already open.
    std::unique_ptr<MainWindow> openWindow() {
        auto window = std::make_unique<MainWindow>();
        window->show();
        control<QLineEdit>(window.get(), "pathField")->setText(qpath(openPath));
        EXPECT_TRUE(scannedAfter(*window, [&] {
            QTest::mouseClick(control<QPushButton>(window.get(), "rescanButton"), Qt::LeftButton);
        }));
        recorder.messages.clear();
        return window;
    }

    test::TempDir dir;
    std::filesystem::path cardPath = dir.file("LEON.MCR");
    std::filesystem::path openPath = dir.file("claire.mcd");
    std::filesystem::path blankPath = dir.file("blank.gme");
    std::filesystem::path folderPath = dir.file("cards");
    std::filesystem::path pipePath = dir.file("pipe.mcr");
    RecordingPrompts recorder;
};

TEST_F(DropTest, OneCardFileOpensAndAnythingElseChangesNothing) {
    const QString claireListed = QStringLiteral("クレア/12/シナリオ２ｎｄ");
    const QString leonListed = QStringLiteral("レオン/05/シナリオ１ｓｔ");
    const QString web = QStringLiteral("https://example.com/LEON.MCR");
    const QString card = qpath(cardPath);
    const QString blank = qpath(blankPath);
    // File addresses as a file manager encodes them.
    const QString notUtf8 = "file://" + qpath(dir.path()) + "/bad%FFname.mcr";
    const QString withNul = "file://" + card + "%00.txt";
    const QString localhost = "file://localhost" + card;
    const QString otherHost = "file:/" + card;
    constexpr Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    constexpr Qt::DropAction refused = Qt::IgnoreAction;
    constexpr Qt::DropAction copy = Qt::CopyAction;
    constexpr Qt::KeyboardModifiers none;
    struct Case {
        const char* name;
        QStringList urls;  // local paths, or addresses as a file manager encodes them
        QString text;      // text/plain, if any
        Qt::DropActions offered;
        Qt::KeyboardModifiers keys;
        Qt::DropAction answer;  // refused while dragging, or how the drop is taken
        bool notFound;          // taken, and the card has no saves
        QString scanned;        // the path the drop puts into the path field, if taken
    };
    const std::vector<Case> cases = {
        {"one card (a file manager's drag)", {card}, card, all, none, Qt::CopyAction, false, card},
        {"one card, no text", {card}, {}, all, none, Qt::CopyAction, false, card},
        {"one card, shift held", {card}, card, all, Qt::ShiftModifier, Qt::CopyAction, false, card},
        {"one card, link only", {card}, card, Qt::LinkAction, none, Qt::LinkAction, false, card},
        {"one card, move only", {card}, card, Qt::MoveAction, none, refused, false, {}},
        {"card without saves", {blank}, blank, all, none, Qt::CopyAction, true, blank},
        {"two cards", {card, blank}, {}, all, none, refused, false, {}},
        {"folder", {qpath(folderPath)}, {}, all, none, refused, false, {}},
        {"named pipe", {qpath(pipePath)}, {}, all, none, refused, false, {}},
        {"missing file", {qpath(dir.file("gone.mcr"))}, {}, all, none, refused, false, {}},
        {"path as plain text", {}, card, all, none, refused, false, {}},
        {"web address", {web}, web, all, none, refused, false, {}},
        // The file's name is the bytes b a d FF n a m e: no text names it,
        // and the name with U+FFFD in its place is another file.
        {"name that is not UTF-8", {notUtf8}, {}, all, none, refused, false, {}},
        {"name cut short by a NUL", {withNul}, {}, all, none, refused, false, {}},
        {"this machine by the name localhost", {localhost}, {}, all, none, copy, false, card},
        // file://tmp/... names the folder /... on the machine "tmp".
        {"another machine", {otherHost}, {}, all, none, refused, false, {}},
    };
    for (const Case& c : cases) {
        for (const Spot& spot : kSpots) {
            SCOPED_TRACE(std::string(c.name) + " on the " + spot.name);
            auto window = openWindow();
            QMimeData data;
            if (!c.urls.isEmpty()) {
                // The bytes of a text/uri-list, as they come from a file manager.
                QByteArray list;
                for (const QString& url : c.urls)
                    list += (url.startsWith('/') ? QUrl::fromLocalFile(url).toEncoded()
                                                 : url.toUtf8()) +
                            "\r\n";
                data.setData(QStringLiteral("text/uri-list"), list);
            }
            if (!c.text.isEmpty())
                data.setText(c.text);
            QSignalSpy scanned(window.get(), &MainWindow::scanned);
            const Answer answer = dragAndDrop(*window, data, spot.at, c.offered, c.keys);
            // The scan runs after the drop.
            if (c.answer != refused)
                EXPECT_TRUE(cameWithin(10000, [&] { return !scanned.isEmpty(); }));
            else
                QCoreApplication::processEvents();
            EXPECT_EQ(answer.taken, c.answer != refused);
            EXPECT_EQ(answer.action, c.answer);
            const bool opened = c.answer != refused;
            EXPECT_EQ(control<QLineEdit>(window.get(), "pathField")->text(),
                      opened ? c.scanned : qpath(openPath));
            const QStringList listed = !opened      ? QStringList{claireListed}
                                       : c.notFound ? QStringList{}
                                                    : QStringList{leonListed};
            EXPECT_EQ(rows(control<QListWidget>(window.get(), "saveList")), listed);
            EXPECT_EQ(startTexts(control<QListWidget>(window.get(), "saveList")).size(),
                      listed.size());
            ASSERT_EQ(recorder.messages.size(), c.notFound ? 1u : 0u);
            if (c.notFound) {
                EXPECT_EQ(recorder.messages[0].text,
                          QStringLiteral("バイオハザード２のデータが見つかりませんでした"));
                EXPECT_EQ(recorder.messages[0].title, c.scanned);
                EXPECT_EQ(recorder.messages[0].icon, MessageIcon::Information);
            }
        }
    }
}

TEST_F(DropTest, NothingCanBeDroppedWhileTheEditorIsOpen) {
    auto window = openWindow();
    QMimeData data;  // as a file manager sends it: the file and its path as text
    data.setUrls({QUrl::fromLocalFile(qpath(cardPath))});
    data.setText(qpath(cardPath));
    std::vector<Answer> answers;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* editor = qobject_cast<EditorWindow*>(QApplication::activeModalWidget());
        if (editor == nullptr)
            return;
        poll.stop();
        for (const Spot& spot : kSpots)
            answers.push_back(dragAndDrop(*window, data, spot.at, Qt::CopyAction));
        // The editor's own text boxes paste nothing either.
        for (auto [name, index, at] :
             {std::tuple{"saveCountField", -1, QPoint(93, 10)}, std::tuple{"heldQuantityField", 0, QPoint(173, 85)},
              std::tuple{"boxQuantityField", -1, QPoint(420, 180)}}) {
            auto* box = control<QLineEdit>(editor, name, index);
            const QString before = box->text();
            answers.push_back(dragAndDrop(*editor, data, at, Qt::CopyAction));
            EXPECT_EQ(box->text(), before) << name;
        }
        editor->reject();
    });
    poll.start();
    auto* list = control<QListWidget>(window.get(), "saveList");
    // The editor's closing lists the card again.
    QSignalSpy listedAgain(window.get(), &MainWindow::scanned);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !answers.empty() && QApplication::activeModalWidget() == nullptr &&
                   !listedAgain.isEmpty();
        },
        5000));
    ASSERT_EQ(answers.size(), std::size(kSpots) + 3);
    for (const Answer& answer : answers) {
        EXPECT_FALSE(answer.taken);
        EXPECT_EQ(answer.action, Qt::IgnoreAction);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(control<QLineEdit>(window.get(), "pathField")->text(), qpath(openPath));
    EXPECT_EQ(rows(list), QStringList{QStringLiteral("クレア/12/シナリオ２ｎｄ")});
    // Once the editor has closed, the same drop goes through.
    EXPECT_TRUE(dragAndDrop(*window, data, kSpots[0].at, Qt::CopyAction).taken);
}

}  // namespace
}  // namespace rokan::ui
