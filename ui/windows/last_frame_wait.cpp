#include "ui/windows/last_frame_wait.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>
#include <utility>

namespace rokan::ui {
namespace {

// How long a window waits for a compositor that does not answer (one that
// no longer shows the window): then it goes all the same.
constexpr int kAnswerBoundMs = 1000;

}  // namespace

LastFrameWait::LastFrameWait(QWidget* window) : window_(window) {
    bound_.setSingleShot(true);
    bound_.setInterval(kAnswerBoundMs);
    connect(&bound_, &QTimer::timeout, this, &LastFrameWait::finish);
    window_->installEventFilter(this);
    watchWindow();
}

bool LastFrameWait::mustWait() const {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    static const bool wayland =
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    return wayland && !passing_ && window_->isVisible() && watched_ != nullptr &&
           watched_->isVisible() && watched_->handle() != nullptr;
#else
    return false;  // the newer plugin drops a frame's request under the window's lock
#endif
}

void LastFrameWait::watchWindow() {
    QWindow* shown = window_->windowHandle();
    if (shown == watched_) {
        return;
    }
    if (watched_ != nullptr) {
        watched_->removeEventFilter(this);
    }
    watched_ = shown;
    if (watched_ != nullptr) {
        watched_->installEventFilter(this);
    }
}

bool LastFrameWait::defer(std::function<void()> then) {
    if (waiting_) {
        then_.push_back(std::move(then));
        return true;
    }
    watchWindow();
    if (!mustWait()) {
        return false;
    }
    waiting_ = true;
    answers_ = 0;
    sawUnexposed_ = !watched_->isExposed();
    then_.push_back(std::move(then));
    updatesWereOn_ = window_->updatesEnabled();
    window_->setUpdatesEnabled(false);
    watched_->requestUpdate();
    bound_.start();
    return true;
}

// An update request delivered, or the window exposed again after the
// plugin stopped waiting for an answer: an answer came. The first may be
// the answer to a frame older than the last one drawn before the window
// stopped drawing (the plugin queues its delivery), so the window asks once
// more: the second comes only when no frame of it is unanswered.
void LastFrameWait::answerSeen() {
    if (++answers_ < 2) {
        watched_->requestUpdate();
        return;
    }
    // Not from inside the plugin's own delivery: the window may be
    // destroyed on the way.
    QMetaObject::invokeMethod(this, &LastFrameWait::finish, Qt::QueuedConnection);
}

void LastFrameWait::finish() {
    if (!waiting_) {
        return;
    }
    waiting_ = false;
    bound_.stop();
    passing_ = true;
    const QPointer<LastFrameWait> alive(this);
    const QPointer<QWidget> window(window_);
    std::vector<std::function<void()>> steps;
    steps.swap(then_);
    for (const auto& step : steps) {
        step();
        if (alive == nullptr || window == nullptr) {
            return;
        }
    }
    passing_ = false;
    if (updatesWereOn_) {
        window_->setUpdatesEnabled(true);
    }
}

bool LastFrameWait::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) {
            watchWindow();
        }
        return false;
    }
    if (watched != watched_ || passing_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Close:
            // A close from outside: it happens, as it would have, once the
            // last frame is answered. Kept once.
            if (waiting_) {
                return true;
            }
            return defer([this] {
                if (watched_ != nullptr) {
                    watched_->close();
                }
            });
        case QEvent::UpdateRequest:
            if (waiting_) {
                answerSeen();
                return true;  // nothing is drawn any more
            }
            return false;
        case QEvent::Expose:
            if (waiting_) {
                if (!watched_->isExposed()) {
                    sawUnexposed_ = true;
                } else if (sawUnexposed_) {
                    sawUnexposed_ = false;
                    answerSeen();
                }
            }
            return false;
        default:
            return false;
    }
}

}  // namespace rokan::ui
