// How the program ends when the session asks it to (SIGTERM at logout or
// shutdown, SIGHUP when its terminal goes, SIGINT and SIGQUIT from the
// keyboard) or when its display goes away, without leaving a save half
// written.
//
// Outside a save such a signal quits the program: the event loops end, the
// windows close, and the process then ends by the same signal, so whoever
// started it sees the status it always saw. From the moment a save's file
// work starts until it is over (written and synced, or put back), the
// signal is only noted: the save runs to its end, then the program quits
// the same way. While the save still waits for another program's lock,
// nothing has been written; the wait ends at once and the program quits
// with the file untouched. When the display goes away, Qt ends the process
// with exit(); one of the process's exit handlers holds the exit until the
// file work in flight is over. SIGPIPE is ignored, so a display connection
// that breaks under a write takes the same road. SIGKILL and a power loss are beyond reach.
#pragma once

#include <csignal>
#include <functional>
#include <thread>
#include <utility>

namespace rokan::ui {

// Call once, from start-up, after the application object exists. A signal
// the program was started with ignored (nohup, a background job) stays
// ignored. One that comes before the event loop runs is only noted: start-up
// then does not enter the loop.
void installQuitSignals();

// The signal that asked the program to end, or 0.
int quitSignal();

// For start-up, once the event loop has returned and the windows are gone:
// when a signal asked the program to end, ends the process by it as its
// default action does. Returns when none did.
void endAsSignalled();

// Whether a save's lock wait may go on: not once the program is ending.
// Called on the save's own thread.
bool keepWaitingForLock();

// Whether the program goes on: false once a quit signal came or exit()
// began. File work that may stop early (a scan) asks it on its own thread,
// so a signal or a lost display never waits for a whole large file.
bool programGoesOn();

// The quit signals blocked on the calling thread while it lives.
class QuitSignalsBlocked {
public:
    QuitSignalsBlocked();
    ~QuitSignalsBlocked();
    QuitSignalsBlocked(const QuitSignalsBlocked&) = delete;
    QuitSignalsBlocked& operator=(const QuitSignalsBlocked&) = delete;

private:
    sigset_t previous_{};
};

// Starts body on a new thread on which the quit signals are blocked, so they
// are taken on the main thread and never interrupt the file work there.
template <typename Body>
std::thread startWithQuitSignalsBlocked(Body body) {
    const QuitSignalsBlocked blocked;
    return std::thread(std::move(body));
}

// For a read on a thread of its own (a scan, an opening), which nothing
// waits for: a quit signal ends the program at once, and exit() goes on
// while the read runs. Called on the read's thread once the read returned:
// runs tell, which may reach the main thread, unless the process has begun
// to exit; it does not begin to while tell runs. Whether tell ran.
bool tellUnlessExiting(const std::function<void()>& tell);

// The file work of one save, on a thread of its own. While it lives the
// quit signals wait for the work, and so does exit(). Built and destroyed on
// the main thread.
class FileWorkAside {
public:
    FileWorkAside();
    ~FileWorkAside();
    FileWorkAside(const FileWorkAside&) = delete;
    FileWorkAside& operator=(const FileWorkAside&) = delete;

    // Starts body on a new thread on which the quit signals are blocked, so
    // they never interrupt a write or the sync there.
    template <typename Body>
    std::thread start(Body body) {
        return startWithQuitSignalsBlocked(std::move(body));
    }

    // Called on the work's thread once the work has returned: true when the
    // program goes on and the main thread may be told; false when the
    // process is already exiting, and nothing of it may be touched again.
    bool finished();
    // On the work's thread, after telling the main thread.
    void told();
};

}  // namespace rokan::ui
