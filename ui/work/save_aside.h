// The file work of a save, on a thread of its own, while this thread runs
// its events (painting, timers, the window manager's and assistive tools'
// requests), so a sync that takes seconds freezes nothing. Unlike a read, a
// save is never left half done: a signal that asks the program to end, and
// exit(), wait until its work is over.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <optional>
#include <thread>
#include <utility>

#include "ui/work/quit_signals.h"

namespace rokan::ui {

// One save's work under way. While it lives, the quit signals and exit()
// wait for the work; gone before the work ends (its owner destroyed), it
// waits for the work itself.
class SaveAside : public QObject {
    Q_OBJECT

public:
    explicit SaveAside(QObject* owner) : QObject(owner) {}
    ~SaveAside() override {
        if (worker_.joinable()) {
            worker_.join();
        }
    }
    SaveAside(const SaveAside&) = delete;
    SaveAside& operator=(const SaveAside&) = delete;

    template <typename Work, typename Done>
    void start(Work work, Done done) {
        aside_.emplace();
        worker_ = aside_->start([this, work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            // Once the process is exiting (its display gone), the event loop
            // never runs again and nothing of it may be touched.
            if (aside_->finished()) {
                QMetaObject::invokeMethod(
                    this,
                    [this, done = std::move(done), result = std::move(result)]() mutable {
                        // The file work is over: a quit signal that came
                        // meanwhile now ends the program.
                        worker_.join();
                        aside_.reset();
                        done(std::move(result));
                        deleteLater();
                    },
                    Qt::QueuedConnection);
                aside_->told();
            }
        });
    }

private:
    std::optional<FileWorkAside> aside_;
    std::thread worker_;
};

// Runs work on a thread of its own and returns at once; once the work has
// returned, done is called with what it returned on this thread, from the
// event loop, once the save no longer counts as under way (a quit signal
// that came meanwhile has then ended the event loops). The caller holds
// input and controls meanwhile.
template <typename Work, typename Done>
void saveAside(QObject* owner, Work work, Done done) {
    (new SaveAside(owner))->start(std::move(work), std::move(done));
}

}  // namespace rokan::ui
