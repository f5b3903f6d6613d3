// The reads of the card file that the windows wait for (a scan, an
// opening) run on a thread of their own while this thread runs its events,
// so a slow medium freezes nothing: the windows paint, and answer the window
// manager and assistive tools. Unlike a save, a read has nothing to finish
// or undo: when the program is asked to end, it ends at once and leaves the
// read to itself.
#pragma once

#include <QEventLoop>
#include <QMetaObject>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "ui/work/quit_signals.h"

namespace rokan::ui {

// Runs work on a thread of its own and returns what it returned; meanwhile
// this thread runs its events. Returns nothing when the program began to end
// first (a quit signal, every event loop told to end): the work is then
// abandoned, and whatever it returns later is dropped. work owns all it
// uses, since it may outlive the caller; what it shares with the caller
// (progress, a stop request) it holds through shared pointers. The caller
// holds input for the time.
template <typename Work>
auto readAside(Work work) -> std::optional<decltype(work())> {
    using Result = decltype(work());
    struct Shared {
        std::mutex lock;
        std::optional<Result> result;
        QEventLoop* loop = nullptr;  // none once the caller stopped waiting
    };
    const auto shared = std::make_shared<Shared>();
    QEventLoop loop;
    shared->loop = &loop;
    startWithQuitSignalsBlocked([shared, work = std::move(work)]() mutable {
        Result result = work();
        tellUnlessExiting([&] {
            const std::lock_guard held(shared->lock);
            shared->result.emplace(std::move(result));
            if (shared->loop != nullptr) {
                QMetaObject::invokeMethod(shared->loop, &QEventLoop::quit, Qt::QueuedConnection);
            }
        });
    }).detach();
    if (programGoesOn()) {
        loop.exec();
    }
    const std::lock_guard held(shared->lock);
    shared->loop = nullptr;
    if (!programGoesOn()) {
        return std::nullopt;
    }
    return std::move(shared->result);
}

}  // namespace rokan::ui
