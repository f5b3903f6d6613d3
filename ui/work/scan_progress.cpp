#include "ui/work/scan_progress.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <utility>

#include "ui/work/busy_cursor.h"
#include "ui/windows/last_frame_wait.h"
#include "ui/windows/titles.h"
#include "ui/work/quit_signals.h"
#include "ui/work/read_aside.h"
#include "ui/work/controls_held.h"
#include "ui/work/input_held.h"

namespace rokan::ui {
namespace {

constexpr char kReadingText[] = "ファイルを検査しています（%1 / %2 MB）";
constexpr char kStopText[] = "中止";
constexpr char kBarName[] = "検査の進み具合";
// The progress bar counts in thousandths: a file's size does not fit an int.
constexpr int kBarSteps = 1000;
constexpr std::chrono::milliseconds kProgressRefresh{100};

// Input reaches no window of the program but the progress dialog, once it
// stands: its stop button, Esc and its close box must work.
class InputHeldButForDialog : public InputHeld {
    Q_OBJECT

public:
    void letThrough(QWidget* dialog) { dialog_ = dialog; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The dialog, its window and whatever it owns: its controls, and the
        // shortcut through which Esc stops the scan (a QObject, no widget).
        if (dialog_ != nullptr) {
            for (const QObject* owner = watched; owner != nullptr; owner = owner->parent()) {
                if (owner == dialog_ || owner == dialog_->windowHandle()) {
                    return false;
                }
            }
        }
        return InputHeld::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> dialog_;
};

QString megabytes(std::uint64_t bytes) {
    return QString::number((bytes + 500'000) / 1'000'000);
}

// A scan under way, with what holds the windows meanwhile.
class ScanUnderWay : public QObject {
    Q_OBJECT

public:
    ScanUnderWay(QWidget* window, const std::filesystem::path& path,
                 std::function<void(ScanResult)> done)
        : QObject(window), window_(window), done_(std::move(done)) {
        holds_.emplace(window);
        refresh_.setInterval(kProgressRefresh);
        QObject::connect(&refresh_, &QTimer::timeout, this, [this] { showProgress(); });
        showDelay_.setSingleShot(true);
        showDelay_.setInterval(kScanProgressDelay);
        QObject::connect(&showDelay_, &QTimer::timeout, this, [this] { showDialog(); });
        showDelay_.start();
        // A scan the program's end abandons lists nothing.
        readAside(
            this,
            [path, progress = progress_] {
                return scanImage(path, [&progress](std::uint64_t now, std::uint64_t of) {
                    progress->done = now;
                    progress->total = of;
                    return !progress->stop.load() && programGoesOn();
                });
            },
            [this](ScanResult result) { finish(std::move(result)); });
    }

    ~ScanUnderWay() override {
        progress_->stop = true;  // abandoned: the read stops early
        letGo();
    }

    ScanUnderWay(const ScanUnderWay&) = delete;
    ScanUnderWay& operator=(const ScanUnderWay&) = delete;

private:
    // Written by the scan's thread, read by this one; the scan's thread
    // holds them too, as it may outlive the scan when the program ends.
    struct Progress {
        std::atomic<std::uint64_t> done{0};
        std::atomic<std::uint64_t> total{0};
        std::atomic<bool> stop{false};
    };
    // In this order: held before the dialog exists, so its stop button is
    // not held.
    struct Holds {
        explicit Holds(QWidget* window) : held({window}) {}
        BusyCursor busy;
        ControlsHeld held;
        InputHeldButForDialog input;
    };
    using ProgressDialog = GoesAfterLastFrame<QProgressDialog>;

    void showProgress() {
        const std::uint64_t of = progress_->total.load();
        const std::uint64_t now = progress_->done.load();
        dialog_->setValue(of == 0 ? 0 : static_cast<int>(now * kBarSteps / of));
        dialog_->setLabelText(QString::fromUtf8(kReadingText).arg(megabytes(now), megabytes(of)));
    }

    void showDialog() {
        dialog_ = new ProgressDialog(window_);
        dialog_->setObjectName(QStringLiteral("scanProgress"));
        dialog_->setWindowTitle(applicationTitle());
        // The bar says what it measures, and a screen reader its value.
        auto* bar = new QProgressBar(dialog_.data());
        bar->setAccessibleName(QString::fromUtf8(kBarName));
        dialog_->setBar(bar);
        dialog_->setCancelButtonText(QString::fromUtf8(kStopText));
        dialog_->setRange(0, kBarSteps);
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setMinimumDuration(0);
        const auto stop = [progress = progress_] { progress->stop = true; };
        QObject::connect(dialog_.data(), &QProgressDialog::canceled, this, stop);
        QObject::connect(dialog_.data(), &QDialog::rejected, this, stop);
        holds_->input.letThrough(dialog_.data());
        showProgress();
        dialog_->show();
        // The pointer over the dialog says busy, yet the stop button can
        // be clicked.
        QGuiApplication::changeOverrideCursor(busyCursor(Qt::BusyCursor));
        refresh_.start();
    }

    // The dialog goes, then the holds, in the reverse order of their making.
    void letGo() {
        refresh_.stop();
        showDelay_.stop();
        if (dialog_ != nullptr) {
            dialog_->hideAndDelete();
            dialog_ = nullptr;
        }
        holds_.reset();
    }

    void finish(ScanResult result) {
        letGo();
        const auto done = std::move(done_);
        deleteLater();
        done(std::move(result));
    }

    QWidget* window_;
    std::function<void(ScanResult)> done_;
    const std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
    std::optional<Holds> holds_;
    // Gone with window, if the window goes first.
    QPointer<ProgressDialog> dialog_;
    QTimer refresh_;
    QTimer showDelay_;
};

}  // namespace

QObject* scanWithProgress(QWidget* window, const std::filesystem::path& path,
                          std::function<void(ScanResult)> done) {
    return new ScanUnderWay(window, path, std::move(done));
}

}  // namespace rokan::ui

#include "scan_progress.moc"
