// A scan through the main window on a medium whose reads take their time:
// the windows keep running, a scan that lasts shows how far it has read,
// and the user can stop it. Reads are held back through the read seam, at a
// chosen offset, until the test lets them go.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "tests/fixture.h"
#include "tests/ui_support.h"
#include "ui/windows/main_window.h"
#include "ui/layout/placement.h"
#include "ui/layout/window_controls.h"

namespace rokan::ui {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Reads at or past gate wait until the test lets them go (at most ten
// seconds); every read takes a few milliseconds, as on a slow medium.
class SlowMedium {
public:
    explicit SlowMedium(std::uint64_t gate) : gate_(gate) {
        seam_.calls().pread = [this](int fd, void* bytes, std::size_t size,
                                     std::uint64_t offset) -> long {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (offset >= gate_) {
                held = true;
                for (int i = 0; i < 2000 && !released; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            return ::pread(fd, bytes, size, static_cast<off_t>(offset));
        };
    }
    std::atomic<bool> held{false};      // a read waits at the gate
    std::atomic<bool> released{false};  // and may go on

private:
    test::ReadCallsReplaced seam_;
    std::uint64_t gate_;
};

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
TEST(LongScan, EnterInThePathFieldLeavesTheFocusInTheListFoundAlsoAfterTheProgress) {
    // With no announcement in this Qt, a screen reader hears the count from
    // the list the focus goes to after Enter: also when the scan took long
    // enough for its progress dialog to have held the focus meanwhile.
    test::TempDir dir;
    const auto path = dir.file("disc.bin");
    CardImage image = test::zeroImage(4 * kMiB);
    test::plantRecord(image, 2 * kMiB);
    test::writeFile(path, image);
    RecordingPrompts recorder;
    setPrompts(&recorder);
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* field = control<QLineEdit>(&window, "pathField");
    auto* list = control<QListWidget>(&window, "saveList");
    field->setText(qpath(path));
    field->setFocus(Qt::TabFocusReason);
    SlowMedium medium(1 * kMiB);
    bool progressShown = false;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        auto* progress = window.findChild<QProgressDialog*>();
        if (progress != nullptr && progress->isVisible() && medium.held) {
            progressShown = true;
            medium.released = true;
        }
    });
    tick.start();
    EXPECT_TRUE(scannedAfter(window, [&] { QTest::keyClick(field, Qt::Key_Return); }));
    tick.stop();
    setPrompts(nullptr);
    ASSERT_TRUE(progressShown);
    ASSERT_EQ(list->count(), 1);
    // The window manager hands the window back its activation as the
    // dialog goes (this platform leaves that to the test).
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 2000))
        << "the focus is in " << (QApplication::focusWidget() != nullptr
                                      ? QApplication::focusWidget()->objectName().toStdString()
                                      : std::string("no control"));
}
#endif

TEST(LongScan, ShowsHowFarItHasReadAndStopsWhenAsked) {
    // A 4 MiB file, Leon at 2 MiB and Claire at 3 MiB. The medium stalls at
    // gate; the user presses 中止 once the progress shows, or waits.
    test::TempDir dir;
    const auto path = dir.file("disc.bin");
    CardImage image = test::zeroImage(4 * kMiB);
    test::plantRecord(image, 2 * kMiB);
    test::RecordFields claire;
    claire.character = 0x4E;
    test::plantRecord(image, 3 * kMiB, claire);
    test::writeFile(path, image);
    struct Row {
        const char* name;
        std::uint64_t gate;
        bool pressStop;
        QStringList listed;
        QStringList messages;
        bool escape = false;  // Esc on the focused stop button, not a click
    };
    const Row table[] = {
        {"stopped with Esc",
         1 * kMiB,
         true,
         {},
         {"検査を中止しました。中止までにバイオハザード２のデータは見つかりませんでした"},
         true},
        {"stopped at the first read",
         0,
         true,
         {},
         {"検査を中止しました。中止までにバイオハザード２のデータは見つかりませんでした"}},
        {"stopped before any save was read",
         1 * kMiB,
         true,
         {},
         {"検査を中止しました。中止までにバイオハザード２のデータは見つかりませんでした"}},
        {"stopped after the first save",
         5 * kMiB / 2,
         true,
         {"レオン/05/シナリオ１ｓｔ"},
         {"検査を中止しました。中止までに見つかったデータを表示しています"}},
        {"left to run to its end",
         1 * kMiB,
         false,
         {"レオン/05/シナリオ１ｓｔ", "クレア/05/シナリオ１ｓｔ"},
         {}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        RecordingPrompts recorder;
        setPrompts(&recorder);
        MainWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* rescan = control<QPushButton>(&window, "rescanButton");
        control<QLineEdit>(&window, "pathField")->setText(qpath(path));
        SlowMedium medium(row.gate);

        QElapsedTimer clock;
        qint64 shownAfter = -1;
        double shownShare = -1;
        QString shownLabel;
        QString firstLabel;
        int ticks = 0;
        int paints = 0;
        int rescansCarriedOut = 0;
        bool stopPressed = false;
        class PaintCount : public QObject {
        public:
            int* paints = nullptr;
            bool eventFilter(QObject*, QEvent* event) override {
                *paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        counter.paints = &paints;
        window.installEventFilter(&counter);
        QTimer tick;
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++ticks;
            window.update();
            auto* progress = window.findChild<QProgressDialog*>();
            if (progress == nullptr || !progress->isVisible()) {
                return;
            }
            if (shownAfter < 0) {
                shownAfter = clock.elapsed();
                firstLabel = progress->labelText();
            }
            // Wait for the stall, and for the bar to say where it is.
            if (!medium.held || clock.elapsed() < shownAfter + 300) {
                return;
            }
            if (shownShare < 0) {
                shownShare = double(progress->value()) / progress->maximum();
                shownLabel = progress->labelText();
                // A click elsewhere in the window is carried out by nothing.
                QTest::mouseClick(rescan, Qt::LeftButton);
                if (row.pressStop) {
                    auto* stop = progress->findChild<QPushButton*>();
                    ASSERT_NE(stop, nullptr);
                    EXPECT_EQ(stop->text(), QStringLiteral("中止"));
                    // The bar says what it measures to a screen reader.
                    auto* bar = progress->findChild<QProgressBar*>();
                    ASSERT_NE(bar, nullptr);
                    EXPECT_EQ(bar->accessibleName(), QStringLiteral("検査の進み具合"));
                    if (row.escape) {
                        EXPECT_TRUE(stop->hasFocus());
                        QTest::keyClick(stop, Qt::Key_Escape);
                    } else {
                        QTest::mouseClick(stop, Qt::LeftButton);
                    }
                    stopPressed = true;
                }
                medium.released = true;
            }
        });
        QObject::connect(rescan, &QPushButton::clicked, [&] { ++rescansCarriedOut; });
        tick.start();
        clock.start();
        EXPECT_TRUE(scannedAfter(window, [&] { QTest::mouseClick(rescan, Qt::LeftButton); }));
        tick.stop();
        window.removeEventFilter(&counter);
        setPrompts(nullptr);

        std::printf(
            "[ figures  ] slowed scan, %s: progress shown after %lld ms at %.0f %% "
            "(\"%s\"); %d timer ticks of 20 ms, %d paints of the main window\n",
            row.name, static_cast<long long>(shownAfter), shownShare * 100,
            shownLabel.toStdString().c_str(), ticks, paints);
        EXPECT_GE(shownAfter, 900);
        EXPECT_LE(shownAfter, 2000);
        // Stalled at the gate: the read that began before it is done, and
        // it reached at most a piece of 256 KiB beyond it.
        const double gateShare = double(row.gate) / double(4 * kMiB);
        EXPECT_GE(shownShare, gateShare);
        EXPECT_LE(shownShare, gateShare + 0.0625);
        EXPECT_TRUE(shownLabel.contains(QStringLiteral("/ 4 MB"))) << shownLabel.toStdString();
        // The size is there from the dialog's first sight, also while the
        // first read has not come back.
        EXPECT_TRUE(firstLabel.contains(QStringLiteral("/ 4 MB"))) << firstLabel.toStdString();
        EXPECT_EQ(stopPressed, row.pressStop);
        EXPECT_GE(ticks, 40);
        EXPECT_GE(paints, 20);
        EXPECT_EQ(rescansCarriedOut, 1) << "a click during the scan was carried out";
        EXPECT_EQ(window.findChild<QProgressDialog*>(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(rows(control<QListWidget>(&window, "saveList")), row.listed);
        QStringList texts;
        for (const Message& message : recorder.messages) {
            texts << message.text;
            EXPECT_EQ(message.title, qpath(path));
            EXPECT_EQ(message.icon, MessageIcon::Information);
        }
        EXPECT_EQ(texts, row.messages);
    }
}

TEST(LongScan, ShortScanShowsNoProgress) {
    // A card read in a few milliseconds: no dialog ever stands.
    test::TempDir dir;
    const auto path = dir.file("card.mcr");
    CardImage card = test::zeroImage(128 * 1024);
    test::plantRecord(card, 8192);
    test::writeFile(path, card);
    RecordingPrompts recorder;
    setPrompts(&recorder);
    MainWindow window;
    int dialogs = 0;
    class DialogWatch : public QObject {
    public:
        int* seen = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override {
            *seen += event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched);
            return false;
        }
    } watch;
    watch.seen = &dialogs;
    qApp->installEventFilter(&watch);
    control<QLineEdit>(&window, "pathField")->setText(qpath(path));
    EXPECT_TRUE(scannedAfter(window, [&] {
        QTest::mouseClick(control<QPushButton>(&window, "rescanButton"), Qt::LeftButton);
    }));
    qApp->removeEventFilter(&watch);
    setPrompts(nullptr);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(rows(control<QListWidget>(&window, "saveList")),
              QStringList({"レオン/05/シナリオ１ｓｔ"}));
    EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace
}  // namespace rokan::ui
