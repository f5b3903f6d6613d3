// The program asked to end in the middle of a save: by each signal a session
// sends (SIGTERM at logout or shutdown, SIGHUP when the terminal goes,
// SIGINT and SIGQUIT from the keyboard) and by its display going away. Each
// case runs the program's windows in a child process (tests/window_probe.cpp)
// with one call of the save slowed, sends the real signal or ends the real
// X server at a chosen moment, and then reads the card: it must hold all of
// the edit or none of it, and the process must have ended as it should.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/fixture.h"

extern char** environ;

namespace rokan {
namespace {

// The record at 8192 (directory slot 1 of a raw card); the edit is its save
// count (byte 544) 5 -> 99 and box slot 3's quantity (byte 1477 + 4 * 3)
// 60 -> 42: two bytes apart, so two writes.
constexpr std::size_t kCardSize = 128 * 1024;
constexpr std::size_t kSaveCountAt = 8192 + 544;
constexpr std::size_t kBoxQuantity3At = 8192 + 1489;
constexpr int kSlowMs = 600;

long long monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

CardImage cardBeforeTheEdit() {
    CardImage image = test::zeroImage(kCardSize);
    test::RecordFields fields;
    fields.saveCount = 5;
    fields.box[3] = {2, 60};
    test::plantRecord(image, 8192, fields);
    return image;
}

CardImage cardAfterTheEdit() {
    CardImage image = cardBeforeTheEdit();
    image[kSaveCountAt] = 99;
    image[kBoxQuantity3At] = 42;
    return image;
}

// A child process with its standard output read line by line.
class Child {
public:
    // Starts argv with the given variables added to (or replacing those in)
    // this process's environment, every signal at its default action and
    // none blocked, as a terminal or a session starts a program.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& variables) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry = *e;
            bool replaced = false;
            for (const std::string& variable : variables) {
                const std::string name = variable.substr(0, variable.find('=') + 1);
                replaced = replaced || entry.substr(0, name.size()) == name;
            }
            if (!replaced) {
                env.emplace_back(entry);
            }
        }
        env.insert(env.end(), variables.begin(), variables.end());
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (std::string& arg : args) {
            argp.push_back(arg.data());
        }
        argp.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (posix_spawnp(&pid_, argp[0], &actions, &attributes, argp.data(), envp.data()) != 0) {
            ADD_FAILURE() << "cannot start " << argp[0];
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        output_ = out[0];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);  // our own child, by its id
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            close(output_);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Waits up to timeoutMs for a line that starts with cue; true when it came.
    bool waitForLine(std::string_view cue, int timeoutMs) {
        const long long giveUp = monotonicNow() + timeoutMs * 1000000LL;
        for (;;) {
            if (timeOf(cue) >= 0) {
                return true;
            }
            const long long left = (giveUp - monotonicNow()) / 1000000LL;
            if (left <= 0 || !readSome(static_cast<int>(left))) {
                return timeOf(cue) >= 0;
            }
        }
    }

    // The time on the line that starts with cue, or -1.
    long long timeOf(std::string_view cue) const {
        std::size_t at = 0;
        while (at < text_.size()) {
            const std::size_t end = text_.find('\n', at);
            if (end == std::string::npos) {
                break;
            }
            const std::string_view line(text_.data() + at, end - at);
            if (line.substr(0, cue.size()) == cue && line.size() > cue.size() &&
                line[cue.size()] == ' ') {
                return std::atoll(std::string(line.substr(line.rfind(' ') + 1)).c_str());
            }
            at = end + 1;
        }
        return -1;
    }

    struct End {
        bool ended = false;
        bool exited = false;
        int code = -1;
        int signal = 0;
        long long at = 0;  // CLOCK_MONOTONIC, ns
    };
    // Waits up to timeoutMs for the child to end; a child still running
    // then is killed and counts as not ended.
    End waitForEnd(int timeoutMs) {
        End end;
        const long long giveUp = monotonicNow() + timeoutMs * 1000000LL;
        int status = 0;
        for (;;) {
            const pid_t got = waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                end.at = monotonicNow();
                end.ended = true;
                end.exited = WIFEXITED(status);
                end.code = end.exited ? WEXITSTATUS(status) : -1;
                end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                pid_ = -1;
                break;
            }
            if (monotonicNow() > giveUp) {
                return end;  // the destructor kills it
            }
            timespec pause{0, 500000};
            nanosleep(&pause, nullptr);
        }
        while (readSome(0)) {
        }
        return end;
    }

    const std::string& text() const { return text_; }

private:
    bool readSome(int timeoutMs) {
        pollfd ready{output_, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) {
            return false;
        }
        char buffer[512];
        const ssize_t got = read(output_, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        text_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
};

// A private X server; its display goes away when end() ends it.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int numbers[2];
        if (pipe2(numbers, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, numbers[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb",   "-displayfd", "3",         "-screen",
                                         "0",      "800x600x24", "-nolisten", "tcp"};
        std::vector<char*> argp;
        for (std::string& arg : args) {
            argp.push_back(arg.data());
        }
        argp.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argp.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start Xvfb";
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(numbers[1]);
        std::string number;
        pollfd ready{numbers[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 10000) > 0 && read(numbers[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(numbers[0]);
        if (number.empty()) {
            ADD_FAILURE() << "Xvfb gave no display";
        }
        name_ = ":" + number;
    }
    ~PrivateDisplay() { end(); }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    const std::string& name() const { return name_; }
    void end() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);  // our own Xvfb, by its id
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A Wayland compositor of the test's own (weston, with no output of its
// own), on a socket in a private runtime folder; end() kills it, as a
// compositor that crashes or a session that ends goes away.
class PrivateCompositor {
public:
    PrivateCompositor() {
        runtime_ = dir_.path();
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"weston",
                                         "--backend=headless-backend.so",
                                         "--shell=kiosk-shell.so",
                                         "--width=1024",
                                         "--height=768",
                                         "--idle-time=0",
                                         "--socket=" + std::string(kSocket),
                                         "--log=" + (runtime_ / "weston.log").string()};
        std::vector<char*> argp;
        for (std::string& arg : args) {
            argp.push_back(arg.data());
        }
        argp.push_back(nullptr);
        std::vector<std::string> variables = {"XDG_RUNTIME_DIR=" + runtime_.string()};
        for (char** v = environ; *v != nullptr; ++v) {
            if (std::string_view(*v).rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
                std::string_view(*v).rfind("WAYLAND_DISPLAY=", 0) != 0) {
                variables.emplace_back(*v);
            }
        }
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, "weston", &actions, nullptr, argp.data(), envp.data()) != 0) {
            ADD_FAILURE() << "cannot start weston";
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        for (int k = 0; k < 200 && pid_ > 0 && !std::filesystem::exists(runtime_ / kSocket); ++k) {
            usleep(50000);
        }
        if (!std::filesystem::exists(runtime_ / kSocket)) {
            ADD_FAILURE() << "weston made no socket";
        }
    }
    ~PrivateCompositor() { end(); }
    PrivateCompositor(const PrivateCompositor&) = delete;
    PrivateCompositor& operator=(const PrivateCompositor&) = delete;

    // What a client of it needs in its environment.
    std::vector<std::string> clientVariables() const {
        return {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + std::string(kSocket),
                "XDG_RUNTIME_DIR=" + runtime_.string()};
    }
    void end() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);  // our own weston, by its id: it crashed
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    static constexpr char kSocket[] = "wayland-quit-test";
    test::TempDir dir_;
    std::filesystem::path runtime_;
    pid_t pid_ = -1;
};

// A display reached through a relay between the program and the X server,
// which can break the connection the way a connection to a remote or
// crashed display breaks: the program's next write to it fails (EPIPE, and
// SIGPIPE unless the program ignores it) while nothing tells its reading
// side yet; a moment later the reading side sees the end as well.
class RelayedDisplay {
public:
    explicit RelayedDisplay(const std::string& real) {
        const std::string realPath = "/tmp/.X11-unix/X" + real.substr(1);
        // A display number of our own, in the abstract namespace, where the
        // X libraries look first.
        for (int number = 700; number < 800 && listener_ < 0; ++number) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            std::memcpy(address.sun_path + 1, path.data(), path.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 4) == 0 &&
                access(path.c_str(), F_OK) != 0) {
                listener_ = fd;
                name_ = ":";
                name_ += std::to_string(number);
            } else {
                close(fd);
            }
        }
        if (listener_ < 0) {
            ADD_FAILURE() << "no display number free for the relay";
            return;
        }
        relay_ = std::thread([this, realPath] { run(realPath); });
    }
    ~RelayedDisplay() {
        stop_.store(true);
        if (relay_.joinable()) {
            relay_.join();
        }
        for (const auto& [client, server] : pairs_) {
            close(client);
            close(server);
        }
        if (listener_ >= 0) {
            close(listener_);
        }
    }
    RelayedDisplay(const RelayedDisplay&) = delete;
    RelayedDisplay& operator=(const RelayedDisplay&) = delete;

    const std::string& name() const { return name_; }
    // The program's writes fail from now on; 300 ms later it reads the end.
    void breakConnection() { broken_.store(monotonicNow()); }

private:
    void run(const std::string& realPath) {
        char bytes[65536];
        bool readShut = false;
        bool writeShut = false;
        while (!stop_.load()) {
            const long long brokenAt = broken_.load();
            if (brokenAt != 0 && !readShut) {
                // The program's writes fail from here on; what the server
                // had already answered still reaches it.
                for (const auto& [client, server] : pairs_) {
                    shutdown(client, SHUT_RD);
                }
                readShut = true;
            }
            if (brokenAt != 0 && !writeShut && monotonicNow() - brokenAt > 300000000LL) {
                for (const auto& [client, server] : pairs_) {
                    shutdown(client, SHUT_WR);
                }
                writeShut = true;
            }
            std::vector<pollfd> watched{{listener_, POLLIN, 0}};
            for (const auto& [client, server] : pairs_) {
                watched.push_back({client, static_cast<short>(readShut ? 0 : POLLIN), 0});
                watched.push_back({server, static_cast<short>(writeShut ? 0 : POLLIN), 0});
            }
            if (writeShut) {
                timespec pause{0, 20000000};
                nanosleep(&pause, nullptr);
                continue;
            }
            poll(watched.data(), watched.size(), 20);
            if ((watched[0].revents & POLLIN) != 0) {
                const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::memcpy(address.sun_path, realPath.data(), realPath.size());
                if (client >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    pairs_.emplace_back(client, server);
                } else {
                    close(client);
                    close(server);
                }
            }
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                const auto [client, server] = pairs_[i];
                if (2 + 2 * i >= watched.size()) {
                    break;
                }
                if (!readShut && (watched[1 + 2 * i].revents & (POLLIN | POLLHUP)) != 0) {
                    passOn(client, server, bytes, sizeof bytes);
                }
                if ((watched[2 + 2 * i].revents & (POLLIN | POLLHUP)) != 0) {
                    passOn(server, client, bytes, sizeof bytes);
                }
            }
        }
    }

    // What one read gives, with the file descriptors sent along (shared
    // memory for images): the X protocol passes those beside its bytes.
    static void passOn(int from, int to, char* bytes, std::size_t size) {
        iovec part{bytes, size};
        alignas(cmsghdr) char control[CMSG_SPACE(16 * sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(from, &message, MSG_CMSG_CLOEXEC);
        if (got <= 0) {
            return;
        }
        std::vector<int> fds;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t k = 0; k < count; ++k) {
                    int fd = -1;
                    std::memcpy(&fd, CMSG_DATA(c) + k * sizeof(int), sizeof fd);
                    fds.push_back(fd);
                }
            }
        }
        for (ssize_t sent = 0; sent < got;) {
            iovec rest{bytes + sent, static_cast<std::size_t>(got - sent)};
            msghdr out{};
            out.msg_iov = &rest;
            out.msg_iovlen = 1;
            alignas(cmsghdr) char outControl[CMSG_SPACE(16 * sizeof(int))];
            if (sent == 0 && !fds.empty()) {
                out.msg_control = outControl;
                out.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
                cmsghdr* c = CMSG_FIRSTHDR(&out);
                c->cmsg_level = SOL_SOCKET;
                c->cmsg_type = SCM_RIGHTS;
                c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
                std::memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
            }
            const ssize_t now = sendmsg(to, &out, MSG_NOSIGNAL);
            if (now <= 0) {
                break;
            }
            sent += now;
        }
        for (const int fd : fds) {
            close(fd);
        }
    }

    int listener_ = -1;
    std::string name_;
    std::vector<std::pair<int, int>> pairs_;  // the program's end, the server's end
    std::atomic<long long> broken_{0};
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

// The phases of a save, and the moment in each at which the program is
// asked to end.
struct Phase {
    const char* name;
    const char* mode;  // the probe's: "save" presses 保存, "idle" leaves the editor open
    const char* slowed;  // the call the probe slows, or nullptr
    bool lockHeld;       // another process holds the card's lock throughout
    const char* cue;     // the probe's line after which the signal goes
    const char* slowedReturn;  // the line of the slowed call's return, after the cue
    bool editInFile;           // all of the edit in the card at the end, else none of it
    int slowedMs = kSlowMs;    // how much longer each slowed call takes
};

const Phase kOutsideASave{"outside a save", "idle", nullptr, false, "shown", nullptr, false};
const Phase kLockWait{"lock wait", "save", nullptr, true, "lock-refused", nullptr, false};
const Phase kBetweenWrites{"between two writes", "save", "write", false, "write-returned 1",
                           "write-returned 2", true};
const Phase kDuringSync{"during the sync", "save", "sync", false, "sync-begins", "sync-returned",
                        true};
// The second write is refused: the first is put back (a third write), and
// synced, before the program ends.
const Phase kPutBack{"refused, put back", "save", "refuse", false, "write-returned 1",
                     "write-returned 3", false};
// A read of the card that stalls for a minute, as the editor opens or as
// the main window scans: a read has nothing to finish, and the program ends
// without waiting for it.
constexpr int kStalledReadMs = 60000;
const Phase kReadingToOpen{"reading to open", "idle", "read", false, "read-begins", nullptr, false,
                           kStalledReadMs};
const Phase kReadingToScan{"reading to scan", "scan", "read", false, "read-begins", nullptr, false,
                           kStalledReadMs};

std::vector<std::string> probeArgs(const std::filesystem::path& card, const Phase& phase) {
    std::vector<std::string> args = {"prlimit", "--core=0", "--", ROKAN_WINDOW_PROBE,
                                     card.string(), "8192", phase.mode, "99", "3", "42"};
    if (phase.slowed != nullptr) {
        args.push_back(phase.slowed);
        args.push_back(std::to_string(phase.slowedMs));
    }
    return args;
}

// What the card holds: all of the edit, none of it, or part of it.
const char* outcome(const CardImage& card) {
    if (card == cardAfterTheEdit()) {
        return "all";
    }
    return card == cardBeforeTheEdit() ? "none" : "part";
}

// What a case measured, for the log: the card, and how long the process
// took to end after the slowed call returned (or after it was asked to end,
// where no call was slowed).
void reportTiming(const char* how, const Phase& phase, const Child& child, long long sentAt,
                  long long endedAt, const CardImage& card) {
    const long long slowedReturned =
        phase.slowedReturn != nullptr ? child.timeOf(phase.slowedReturn) : -1;
    const long long from = slowedReturned >= 0 ? slowedReturned : sentAt;
    std::printf("[ measured ] %-8s %-19s card: %-4s ended %7.1f ms after %s\n", how, phase.name,
                outcome(card), static_cast<double>(endedAt - from) / 1e6,
                slowedReturned >= 0 ? "the slowed call returned" : "it was asked to end");
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        case SIGQUIT: return "SIGQUIT";
    }
    return "?";
}

TEST(QuitSignals, EachSignalInEachPhaseLeavesAllOfTheEditOrNoneAndEndsTheProgram) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        for (const Phase& phase : {kOutsideASave, kLockWait, kBetweenWrites, kDuringSync, kPutBack,
                                   kReadingToOpen, kReadingToScan}) {
            SCOPED_TRACE(std::string(signalName(signal)) + ", " + phase.name);
            test::TempDir dir;
            const auto card = dir.file("card.mcr");
            test::writeFile(card, cardBeforeTheEdit());
            std::optional<test::AnotherProcessLocks> holder;
            if (phase.lockHeld) {
                holder.emplace(card);
            }
            Child probe(probeArgs(card, phase), {"QT_QPA_PLATFORM=offscreen"});
            ASSERT_TRUE(probe.waitForLine(phase.cue, 20000)) << probe.text();
            // Twice: the second of the same kind must not cut the save short.
            const long long sentAt = monotonicNow();
            kill(probe.pid(), signal);
            timespec pause{0, 50000000};
            nanosleep(&pause, nullptr);
            kill(probe.pid(), signal);

            const Child::End end = probe.waitForEnd(20000);
            ASSERT_TRUE(end.ended) << "still running\n" << probe.text();
            EXPECT_FALSE(end.exited) << "exit status " << end.code;
            EXPECT_EQ(end.signal, signal);
            const CardImage now = test::readFile(card);
            EXPECT_TRUE(now == (phase.editInFile ? cardAfterTheEdit() : cardBeforeTheEdit()))
                << "save count " << int(now[kSaveCountAt]) << ", box quantity "
                << int(now[kBoxQuantity3At]);
            if (phase.slowedReturn != nullptr) {
                // The signals came while the slowed call still ran, and the
                // process ended only after the sync was over.
                EXPECT_GT(probe.timeOf(phase.slowedReturn), sentAt) << probe.text();
                const long long synced = probe.timeOf("sync-returned");
                EXPECT_GE(synced, 0) << probe.text();
                EXPECT_GE(end.at, synced);
            } else {
                EXPECT_EQ(probe.timeOf("write-returned 1"), -1) << probe.text();
            }
            // A stalled read was left to itself: the process ended first.
            EXPECT_EQ(probe.timeOf("read-returned"), -1) << probe.text();
            reportTiming(signalName(signal), phase, probe, sentAt, end.at, now);
        }
    }
}

// What every case that ends the program's display requires once the
// process has ended: all of the edit in the card or none of it, as the phase
// says; a slowed call of the save let finish after the end was asked for,
// and synced; nothing written where no call was slowed; no read told.
void expectAllOrNone(const char* how, const Phase& phase, const Child& probe, long long sentAt,
                     const Child::End& end, const std::filesystem::path& card) {
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal << "\n" << probe.text();
    const CardImage now = test::readFile(card);
    EXPECT_TRUE(now == (phase.editInFile ? cardAfterTheEdit() : cardBeforeTheEdit()))
        << "save count " << int(now[kSaveCountAt]) << ", box quantity "
        << int(now[kBoxQuantity3At]) << "\n" << probe.text();
    if (phase.slowedReturn != nullptr) {
        EXPECT_GT(probe.timeOf(phase.slowedReturn), sentAt) << probe.text();
        EXPECT_GE(probe.timeOf("sync-returned"), 0) << probe.text();
    } else {
        EXPECT_EQ(probe.timeOf("write-returned 1"), -1) << probe.text();
    }
    EXPECT_EQ(probe.timeOf("read-returned"), -1) << probe.text();
    reportTiming(how, phase, probe, sentAt, end.at, now);
}

TEST(QuitSignals, DisplayGoneInEachPhaseLeavesAllOfTheEditOrNone) {
    // The display goes as its server ends, or as the connection breaks
    // under the program's writes first (a remote or crashed display).
    for (const bool serverEnds : {true, false}) {
        for (const Phase& phase :
             {kOutsideASave, kLockWait, kBetweenWrites, kDuringSync, kReadingToOpen, kReadingToScan}) {
            SCOPED_TRACE(std::string(serverEnds ? "server ends, " : "writes fail first, ") +
                         phase.name);
            test::TempDir dir;
            const auto card = dir.file("card.mcr");
            test::writeFile(card, cardBeforeTheEdit());
            std::optional<test::AnotherProcessLocks> holder;
            if (phase.lockHeld) {
                holder.emplace(card);
            }
            PrivateDisplay display;
            std::optional<RelayedDisplay> relayed;
            if (!serverEnds) {
                relayed.emplace(display.name());
            }
            // Qt ends the process from inside its event handling when the
            // display goes, with every object still alive: no leak check
            // there. The main window keeps painting, so the windows' thread
            // keeps writing to the display.
            Child probe(probeArgs(card, phase),
                        {"QT_QPA_PLATFORM=xcb",
                         "DISPLAY=" + (relayed ? relayed->name() : display.name()),
                         "ASAN_OPTIONS=detect_leaks=0", "ROKAN_PROBE_PAINT_MS=2"});
            ASSERT_TRUE(probe.waitForLine(phase.cue, 20000)) << probe.text();
            const long long sentAt = monotonicNow();
            if (relayed) {
                relayed->breakConnection();
            } else {
                display.end();
            }

            const Child::End end = probe.waitForEnd(20000);
            ASSERT_TRUE(end.ended) << "still running\n" << probe.text();
            // Qt ends the process with exit(1) when its display connection
            // breaks.
            EXPECT_EQ(end.code, 1);
            expectAllOrNone(serverEnds ? "display" : "broken", phase, probe, sentAt, end, card);
        }
    }
}


TEST(QuitSignals, CompositorGoneInEachPhaseLeavesAllOfTheEditOrNone) {
    // As a Wayland client: the compositor crashes, or the session it held
    // ends, while the program saves.
    for (const Phase& phase : {kOutsideASave, kLockWait, kBetweenWrites, kDuringSync}) {
        SCOPED_TRACE(phase.name);
        test::TempDir dir;
        const auto card = dir.file("card.mcr");
        test::writeFile(card, cardBeforeTheEdit());
        std::optional<test::AnotherProcessLocks> holder;
        if (phase.lockHeld) {
            holder.emplace(card);
        }
        PrivateCompositor compositor;
        std::vector<std::string> variables = compositor.clientVariables();
        variables.insert(variables.end(), {"ASAN_OPTIONS=detect_leaks=0", "ROKAN_PROBE_PAINT_MS=2"});
        Child probe(probeArgs(card, phase), variables);
        ASSERT_TRUE(probe.waitForLine(phase.cue, 20000)) << probe.text();
        const long long sentAt = monotonicNow();
        compositor.end();

        const Child::End end = probe.waitForEnd(20000);
        ASSERT_TRUE(end.ended) << "still running\n" << probe.text();
        expectAllOrNone("wayland", phase, probe, sentAt, end, card);
    }
}

}  // namespace
}  // namespace rokan
