// The sample card maker run as a user runs it: in a folder of its own, where
// anything it writes shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/fixture.h"

namespace rokan {
namespace {

struct Outcome {
    int code = -1;  // the exit status, or -1 when it did not exit by itself
    std::string out;
    std::string err;
};

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// Runs the maker with args in folder. Its output is small, so reading one
// pipe to the end before the other cannot stall it.
Outcome runMaker(const std::filesystem::path& folder, std::vector<std::string> args) {
    std::string program = ROKAN_SAMPLE_CARD;
    std::vector<char*> argv = {program.data()};
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {  // only calls that are safe after fork
        if (chdir(folder.c_str()) == 0 && dup2(out[1], STDOUT_FILENO) >= 0 &&
            dup2(err[1], STDERR_FILENO) >= 0) {
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Outcome run;
    run.out = readAll(out[0]);
    run.err = readAll(err[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.code = WEXITSTATUS(status);
    }
    return run;
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

constexpr char kUsage[] =
    "usage: rokan-sample-card [--] <card file to write>\n"
    "Writes a 128 KiB memory card with three saves, the same bytes every time.\n";

TEST(SampleCardMaker, HelpAndUnknownOptionsWriteNothing) {
    const std::string usage = kUsage;
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
        std::set<std::string> written;  // the folder's names afterwards
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, usage, "", {}},
        {{"-h"}, 0, usage, "", {}},
        {{"card.mcr", "--help"}, 0, usage, "", {}},
        {{"--output"}, 2, "", "rokan-sample-card: unknown option --output\n" + usage, {}},
        {{"-x", "card.mcr"}, 2, "", "rokan-sample-card: unknown option -x\n" + usage, {}},
        {{"-"}, 2, "", "rokan-sample-card: unknown option -\n" + usage, {}},
        {{}, 2, "", usage, {}},
        {{"one.mcr", "two.mcr"}, 2, "", usage, {}},
        {{"card.mcr"}, 0, "", "", {"card.mcr"}},
        {{"--", "--help"}, 0, "", "", {"--help"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += " " + arg;
        }
        SCOPED_TRACE("rokan-sample-card" + shown);
        test::TempDir folder;
        const Outcome run = runMaker(folder.path(), c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(namesIn(folder.path()), c.written);
        for (const std::string& name : c.written) {
            EXPECT_EQ(std::filesystem::file_size(folder.path() / name), 131072u) << name;
        }
    }
}

}  // namespace
}  // namespace rokan
