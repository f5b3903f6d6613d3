// Linked into every program a test or stress build makes (ROKAN_CRASH_STACKS):
// when the process crashes (a fatal signal, or a sanitizer's report), it
// writes the stack of every thread, as gdb reads them from the live
// process, to a file, and says where on its standard error:
//
//   crash: signal 11 in process 1234; the stack of every thread: <file>
//
// The file is ROKAN_CRASH_STACKS_DIR/crash-<process>-<program>.txt (the
// folder /tmp when the variable is unset). Then the crash goes on as it
// would have: the sanitizer's own report, or the signal's default action,
// so the process still ends by that signal and its status says so.
//
// Everything the handler does is async-signal-safe: clone, execve, waitpid,
// open, write. gdb runs in a child process, attached to the crashing one,
// which waits for it (at most a minute) inside the handler.

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Each sanitizer's runtime (GCC loads AddressSanitizer's and
// UndefinedBehaviorSanitizer's as two libraries, each with its own copy)
// offers this: the callback runs once a report is written, before the
// process exits.
using DeathCallbackSetter = void (*)(void (*)(void));
constexpr char kDeathCallbackSetter[] = "__sanitizer_set_death_callback";

namespace {

constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
constexpr int kGdbSeconds = 60;

// Made at start-up: the handler only fills in the process number.
char folder[512] = "/tmp";
char program[128] = "program";
char gdbPath[256] = "";
struct sigaction previous[65];
std::atomic<bool> dumped{false};

// The signal-safe pieces.
std::size_t length(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

void append(char* out, std::size_t size, const char* text) {
    std::size_t at = length(out);
    for (std::size_t i = 0; text[i] != '\0' && at + 1 < size; ++i) {
        out[at++] = text[i];
    }
    out[at] = '\0';
}

void appendNumber(char* out, std::size_t size, long value) {
    char digits[24];
    int n = 0;
    unsigned long v = value < 0 ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 23);
    char text[26];
    int t = 0;
    if (value < 0) {
        text[t++] = '-';
    }
    while (n > 0) {
        text[t++] = digits[--n];
    }
    text[t] = '\0';
    append(out, size, text);
}

void say(const char* text) {
    const ssize_t ignored = ::write(STDERR_FILENO, text, length(text));
    (void)ignored;
}

// Runs gdb on this process and waits for it; the caller says what it was.
void writeStacks(const char* what) {
    if (dumped.exchange(true)) {
        return;  // a report that follows a signal already written
    }
    const pid_t self = ::getpid();
    char file[768] = "";
    append(file, sizeof file, folder);
    append(file, sizeof file, "/crash-");
    appendNumber(file, sizeof file, self);
    append(file, sizeof file, "-");
    append(file, sizeof file, program);
    append(file, sizeof file, ".txt");

    char line[1024] = "crash: ";
    append(line, sizeof line, what);
    append(line, sizeof line, " in process ");
    appendNumber(line, sizeof line, self);
    if (gdbPath[0] == '\0') {
        append(line, sizeof line, "; no gdb to read the stacks with (Debian package gdb)\n");
        say(line);
        return;
    }
    append(line, sizeof line, "; the stack of every thread: ");
    append(line, sizeof line, file);
    append(line, sizeof line, "\n");
    say(line);

    char target[24] = "";
    appendNumber(target, sizeof target, self);
    // The system call itself, not fork(): a sanitizer's fork takes the
    // allocator's locks, which the crashing thread may hold, and neither
    // fork handlers nor anything else of the process run in the child.
    const auto reader = static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, nullptr, nullptr, 0));
    if (reader == 0) {
        const int out = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        const char* header = "The process's threads and their stacks, read by gdb at the crash.\n";
        const ssize_t ignored = ::write(STDOUT_FILENO, header, length(header));
        (void)ignored;
        char* const argv[] = {gdbPath,
                              const_cast<char*>("-nx"),
                              const_cast<char*>("-batch"),
                              const_cast<char*>("-p"),
                              target,
                              const_cast<char*>("-ex"),
                              const_cast<char*>("set print frame-arguments scalars"),
                              const_cast<char*>("-ex"),
                              const_cast<char*>("info threads"),
                              const_cast<char*>("-ex"),
                              const_cast<char*>("thread apply all bt"),
                              nullptr};
        char* const env[] = {const_cast<char*>("LANG=C.UTF-8"), const_cast<char*>("HOME=/tmp"),
                             nullptr};
        ::execve(gdbPath, argv, env);
        ::_exit(127);
    }
    if (reader < 0) {
        return;
    }
    // Where the kernel lets only a process's ancestors trace it.
    ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(reader), 0, 0, 0);
    for (int tenths = 0; tenths < kGdbSeconds * 10; ++tenths) {
        int status = 0;
        const pid_t ended = ::waitpid(reader, &status, WNOHANG);
        if (ended == reader || (ended < 0 && errno != EINTR)) {
            return;
        }
        const timespec pause{0, 100'000'000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(reader, SIGKILL);
    ::waitpid(reader, nullptr, 0);
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    char what[32] = "signal ";
    appendNumber(what, sizeof what, signal);
    writeStacks(what);
    // Then the crash goes on as before: to the handler that was there (a
    // sanitizer's, which reports it), or to the default action.
    const struct sigaction& before = previous[signal];
    ::sigaction(signal, &before, nullptr);
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
        before.sa_sigaction(signal, info, context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler != nullptr) {
        before.sa_handler(signal);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    // A fault comes again as the handler returns; a sent or raised signal
    // is raised again, now to end the process.
    if (info == nullptr || info->si_code <= 0) {
        ::raise(signal);
    }
}

void onSanitizerReport() {
    writeStacks("sanitizer report");
}

void findGdb() {
    for (const char* candidate : {"/usr/bin/gdb", "/bin/gdb", "/usr/local/bin/gdb"}) {
        if (::access(candidate, X_OK) == 0) {
            std::strncpy(gdbPath, candidate, sizeof gdbPath - 1);
            return;
        }
    }
}

__attribute__((constructor)) void installCrashStacks() {
    if (const char* dir = std::getenv("ROKAN_CRASH_STACKS_DIR"); dir != nullptr && dir[0] != '\0') {
        folder[0] = '\0';
        append(folder, sizeof folder, dir);
    }
    char name[64] = "";
    if (::prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && name[0] != '\0') {
        program[0] = '\0';
        for (std::size_t i = 0; name[i] != '\0' && i + 1 < sizeof program; ++i) {
            program[i] = name[i] == '/' ? '_' : name[i];
            program[i + 1] = '\0';
        }
    }
    findGdb();
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const char* name = info->dlpi_name;
            if (name == nullptr || std::strstr(name, "san.so") == nullptr) {
                return 0;  // not a sanitizer's runtime
            }
            if (void* runtime = ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
                if (void* setter = ::dlsym(runtime, kDeathCallbackSetter)) {
                    reinterpret_cast<DeathCallbackSetter>(setter)(onSanitizerReport);
                }
                ::dlclose(runtime);
            }
            return 0;
        },
        nullptr);
    // On a stack of its own, so a thread whose stack ran out is read too.
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    ::sigaltstack(&stack, nullptr);
    for (const int signal : kFatalSignals) {
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, &previous[signal]);
    }
}

}  // namespace
