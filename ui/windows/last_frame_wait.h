// A window that goes (hides or closes) only once the compositor has answered
// for the last frame it drew, on Wayland with Qt before 6.8.
//
// Qt 6.4's Wayland plugin asks the compositor to answer each frame a window
// shows, and handles the answer on a thread of its own, outside any lock the
// window holds: hiding or destroying the window on this thread drops the
// frame's request there. When the two meet, the request is destroyed twice
// ("wl_proxy_unref: Assertion 'proxy->refcount > 0'") or the window's lock
// is destroyed while the other thread holds it ("QMutex: destroying locked
// mutex", then SIGSEGV); see docs/development.md. A window that goes with
// no frame in flight leaves nothing to race for. So a waiting window stops
// drawing, asks Qt for an update request (which the plugin delivers only
// once no frame of the window is unanswered) and goes then.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

class QWindow;

namespace rokan::ui {

class LastFrameWait : public QObject {
    Q_OBJECT

public:
    // Watches window (a top-level widget): also a close that comes from
    // outside (the close box, the compositor, Qt's own dialog code) waits.
    explicit LastFrameWait(QWidget* window);

    // When the window must wait before it goes, keeps then to run once its
    // last frame has been answered and returns true; the window draws
    // nothing meanwhile. Otherwise returns false and the caller goes on at
    // once. Steps kept while the window waits run in their order.
    bool defer(std::function<void()> then);
    // Waiting to go: the window takes no new command meanwhile.
    bool waiting() const { return waiting_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool mustWait() const;
    void watchWindow();
    void answerSeen();
    void finish();

    QWidget* window_;
    QPointer<QWindow> watched_;
    std::vector<std::function<void()>> then_;
    QTimer bound_;
    bool waiting_ = false;
    bool passing_ = false;       // the kept steps run: everything goes through
    bool sawUnexposed_ = false;  // the window stopped being exposed meanwhile
    bool updatesWereOn_ = true;
    int answers_ = 0;
};

// A dialog class that goes after its last frame, every way it goes: done()
// (accept, reject, Esc), hide(), and a close from outside.
template <typename Dialog>
class GoesAfterLastFrame : public Dialog {
public:
    using Dialog::Dialog;

    void done(int result) override {
        if (lastFrame_.waiting()) {
            return;  // already on its way out, with the first result
        }
        if (!lastFrame_.defer([this, result] { Dialog::done(result); })) {
            Dialog::done(result);
        }
    }
    void setVisible(bool visible) override {
        if (visible || !lastFrame_.defer([this] { Dialog::setVisible(false); })) {
            Dialog::setVisible(visible);
        }
    }
    // Hidden at once, or once its last frame has been answered; then
    // deleted. For a window whose work is over while it is shown.
    void hideAndDelete() {
        if (!lastFrame_.defer([this] {
                Dialog::setVisible(false);
                this->deleteLater();
            })) {
            delete this;
        }
    }
    bool goingAway() const { return lastFrame_.waiting(); }

private:
    LastFrameWait lastFrame_{this};
};

}  // namespace rokan::ui
