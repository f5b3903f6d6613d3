#include "ui/work/quit_signals.h"

#include <QCoreApplication>
#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "core/card_image.h"

namespace rokan::ui {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// What the handler touches: lock-free atomics and a pipe, nothing else.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> noted{0};  // the first quit signal that arrived
int wakeRead = -1;          // the handler writes a byte to wakeWrite, the
int wakeWrite = -1;         // main thread's event loop reads it here

// Where the file work of a save stands, for the exit handler. Only the
// main thread starts work (Working); the work's thread ends it (Telling
// while it tells the main thread, then Idle); the exit handler, on whatever
// thread calls exit(), claims work in flight (Exiting) and waits until the
// work's thread lets go.
enum : int { kIdle, kWorking, kTelling, kExiting };
std::atomic<int> fileWork{kIdle};
std::atomic<bool> exiting{false};

// Saves under way; the main thread's own count.
int savesUnderway = 0;

// Held by a read's thread while it tells the main thread its result, and by
// exit() as it begins; readsMayTell is false from then on.
std::mutex readTelling;
bool readsMayTell = true;

extern "C" void noteQuitSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    noted.compare_exchange_strong(none, signal);
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
    errno = savedErrno;
}

// On the main thread, from its event loop.
void onWake() {
    char bytes[64];
    while (::read(wakeRead, bytes, sizeof bytes) > 0) {
    }
    if (noted.load() != 0 && savesUnderway == 0) {
        QCoreApplication::exit(0);  // every event loop ends; start-up ends the process
    }
}

// Qt's display connection ends the process with exit() when the display
// goes away, while a save's work may be between two writes. Registered
// after the save's system calls exist, so it runs before they are
// destroyed; the work that runs meanwhile needs nothing else that exit()
// tears down.
void waitForFileWorkAtExit() {
    exiting.store(true);  // a lock wait ends at once
    {
        // A read still running is left to itself: it tells nobody.
        const std::lock_guard held(readTelling);
        readsMayTell = false;
    }
    // Two threads may end the process at once (Qt's Wayland plugin finds the
    // broken connection on its event thread and on the main thread): each
    // waits until the work is over.
    int state = kWorking;
    if (fileWork.compare_exchange_strong(state, kExiting) || state == kExiting) {
        fileWork.wait(kExiting);
    } else if (state == kTelling) {
        fileWork.wait(kTelling);
    }
}

// Qt's Wayland plugin ends the process with _exit() when its connection to
// the compositor breaks (the compositor crashed or the session ended), which
// runs no exit handler; the one sign beforehand is its warning. The save in
// flight is let finish before the warning goes on to be printed, as exit()
// would; a lock wait ends at once.
QtMessageHandler messagesBefore = nullptr;

void waitForFileWorkBeforeWaylandEnds(QtMsgType type, const QMessageLogContext& context,
                                      const QString& message) {
    if (message.startsWith(QLatin1String("The Wayland connection"))) {
        waitForFileWorkAtExit();
    }
    if (messagesBefore != nullptr) {
        messagesBefore(type, context, message);
    }
}

}  // namespace

void installQuitSignals() {
    // A display connection that breaks under a write (a remote display, a
    // display server that crashed) raises SIGPIPE on the thread that wrote,
    // whose default action ends the process at once, in the middle of a
    // save's writes too. Ignored, the write fails instead, Qt finds the
    // connection broken and ends the process with exit(), which waits for
    // the file work below.
    ::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // the signals keep their default action
    }
    wakeRead = ends[0];
    wakeWrite = ends[1];
    auto* notifier =
        new QSocketNotifier(wakeRead, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { onWake(); });

    (void)saveCalls();
    std::atexit(waitForFileWorkAtExit);
    messagesBefore = qInstallMessageHandler(waitForFileWorkBeforeWaylandEnds);

    for (const int signal : kQuitSignals) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction noting {};
        noting.sa_handler = noteQuitSignal;
        sigemptyset(&noting.sa_mask);
        noting.sa_flags = SA_RESTART;
        ::sigaction(signal, &noting, nullptr);
    }
}

int quitSignal() {
    return noted.load();
}

void endAsSignalled() {
    const int signal = noted.load();
    if (signal == 0) {
        return;
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

bool tellUnlessExiting(const std::function<void()>& tell) {
    const std::lock_guard held(readTelling);
    if (!readsMayTell) {
        return false;
    }
    tell();
    return true;
}

bool keepWaitingForLock() {
    return programGoesOn();
}

bool programGoesOn() {
    return noted.load() == 0 && !exiting.load();
}

FileWorkAside::FileWorkAside() {
    ++savesUnderway;
    fileWork.store(kWorking);
}

FileWorkAside::~FileWorkAside() {
    fileWork.store(kIdle);  // already, unless the work's thread never started
    --savesUnderway;
    if (noted.load() != 0 && savesUnderway == 0) {
        QCoreApplication::exit(0);  // the save is over: now the program quits
    }
}

bool FileWorkAside::finished() {
    int state = kWorking;
    if (fileWork.compare_exchange_strong(state, kTelling)) {
        return true;
    }
    fileWork.store(kIdle);  // the exit handler waits for this
    fileWork.notify_all();
    return false;
}

void FileWorkAside::told() {
    fileWork.store(kIdle);
    fileWork.notify_all();
}

QuitSignalsBlocked::QuitSignalsBlocked() {
    sigset_t quit;
    sigemptyset(&quit);
    for (const int signal : kQuitSignals) {
        sigaddset(&quit, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &quit, &previous_);
}

QuitSignalsBlocked::~QuitSignalsBlocked() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace rokan::ui
