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
#include <optional>

#include "ui/work/busy_cursor.h"
#include "ui/windows/last_frame_wait.h"
#include "ui/windows/titles.h"
#include "ui/work/quit_signals.h"
#include "ui/work/read_aside.h"
#include "ui/work/controls_held.h"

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

}  // namespace

ScanResult scanWithProgress(QWidget* window, const std::filesystem::path& path) {
    const BusyCursor busy;
    // Held before the dialog exists: its stop button is not held.
    const ControlsHeld held({window});
    InputHeldButForDialog input;

    // Written by the scan's thread, read by this one; the scan's thread
    // holds them too, as it may outlive this call when the program ends.
    struct Progress {
        std::atomic<std::uint64_t> done{0};
        std::atomic<std::uint64_t> total{0};
        std::atomic<bool> stop{false};
    };
    const auto progress = std::make_shared<Progress>();

    using ProgressDialog = GoesAfterLastFrame<QProgressDialog>;
    std::unique_ptr<ProgressDialog> dialog;
    const auto showProgress = [&] {
        const std::uint64_t of = progress->total.load();
        const std::uint64_t now = progress->done.load();
        dialog->setValue(of == 0 ? 0 : static_cast<int>(now * kBarSteps / of));
        dialog->setLabelText(QString::fromUtf8(kReadingText).arg(megabytes(now), megabytes(of)));
    };
    QTimer refresh;
    refresh.setInterval(kProgressRefresh);
    QObject::connect(&refresh, &QTimer::timeout, showProgress);
    QTimer showDelay;
    showDelay.setSingleShot(true);
    showDelay.setInterval(kScanProgressDelay);
    QObject::connect(&showDelay, &QTimer::timeout, [&] {
        dialog = std::make_unique<ProgressDialog>(window);
        dialog->setObjectName(QStringLiteral("scanProgress"));
        dialog->setWindowTitle(applicationTitle());
        // The bar says what it measures, and a screen reader its value.
        auto* bar = new QProgressBar(dialog.get());
        bar->setAccessibleName(QString::fromUtf8(kBarName));
        dialog->setBar(bar);
        dialog->setCancelButtonText(QString::fromUtf8(kStopText));
        dialog->setRange(0, kBarSteps);
        dialog->setAutoReset(false);
        dialog->setAutoClose(false);
        dialog->setMinimumDuration(0);
        QObject::connect(dialog.get(), &QProgressDialog::canceled, [progress] { progress->stop = true; });
        QObject::connect(dialog.get(), &QDialog::rejected, [progress] { progress->stop = true; });
        input.letThrough(dialog.get());
        showProgress();
        dialog->show();
        // The pointer over the dialog says busy, yet the stop button can
        // be clicked.
        QGuiApplication::changeOverrideCursor(busyCursor(Qt::BusyCursor));
        refresh.start();
    });
    showDelay.start();

    // A scan the program's end abandons lists nothing.
    std::optional<ScanResult> result = readAside([path, progress] {
        return scanImage(path, [&progress](std::uint64_t now, std::uint64_t of) {
            progress->done = now;
            progress->total = of;
            return !progress->stop.load() && programGoesOn();
        });
    });
    refresh.stop();
    showDelay.stop();
    if (dialog) {
        dialog.release()->hideAndDelete();
    }
    return result ? std::move(*result) : ScanResult{};
}

}  // namespace rokan::ui

#include "scan_progress.moc"
