// The reads of the card file that the windows go on from (a scan, an
// opening) run on a thread of their own while this thread runs its events,
// so a slow medium freezes nothing: the windows paint, and answer the window
// manager and assistive tools. Unlike a save, a read has nothing to finish
// or undo: when the program is asked to end, it ends at once and leaves the
// read to itself.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ui/work/quit_signals.h"

namespace rokan::ui {

// The end of a read that hears of it: the read's thread hands its result
// here only while this lives.
class ReadEnd : public QObject {
    Q_OBJECT

public:
    struct Link {
        std::mutex lock;
        ReadEnd* end = nullptr;  // none once the end is gone
    };

    explicit ReadEnd(QObject* owner) : QObject(owner), link_(std::make_shared<Link>()) {
        link_->end = this;
    }
    ~ReadEnd() override {
        const std::lock_guard held(link_->lock);
        link_->end = nullptr;
    }
    ReadEnd(const ReadEnd&) = delete;
    ReadEnd& operator=(const ReadEnd&) = delete;

    const std::shared_ptr<Link>& link() const { return link_; }

    // Keeps what holds the windows for the read (the busy cursor, input
    // held) until its result is handed over, or until this goes.
    void keep(std::shared_ptr<void> hold) { kept_.push_back(std::move(hold)); }
    void letGo() { kept_.clear(); }

private:
    std::shared_ptr<Link> link_;
    std::vector<std::shared_ptr<void>> kept_;
};

// Runs work on a thread of its own and returns at once, with the read's
// end, a child of owner. Once the work has returned, the end lets go of
// what it keeps and done is called with what the work returned, on this
// thread, from the event loop; unless the end is gone by then (deleted to
// abandon the read, or with owner) or the program began to end (a quit
// signal, every event loop told to end): the work is then abandoned, and
// what it returns is dropped. work owns all it uses, since it may outlive
// owner; what it shares with the caller (progress, a stop request) it holds
// through shared pointers. done is destroyed on the read's thread when the
// read is abandoned: it holds nothing that must go on this one.
template <typename Work, typename Done>
ReadEnd* readAside(QObject* owner, Work work, Done done) {
    auto* end = new ReadEnd(owner);
    startWithQuitSignalsBlocked([link = end->link(), work = std::move(work),
                                 done = std::move(done)]() mutable {
        auto result = work();
        tellUnlessExiting([&] {
            const std::lock_guard held(link->lock);
            if (link->end == nullptr) {
                return;
            }
            ReadEnd* end = link->end;
            QMetaObject::invokeMethod(
                end,
                [end, done = std::move(done), result = std::move(result)]() mutable {
                    end->letGo();
                    end->deleteLater();
                    if (programGoesOn()) {
                        done(std::move(result));
                    }
                },
                Qt::QueuedConnection);
        });
    }).detach();
    return end;
}

}  // namespace rokan::ui
