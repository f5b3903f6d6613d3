// The limits the README lists under "Known limits", each held to what the
// program really does. The records are planted by the test fixture, which
// states the format on its own, and checked at literal offsets, so a wrong
// constant in the code shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#if defined(__unix__)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#endif

#include "core/save_scanner.h"
#include "editor/editor_state.h"
#include "tests/fixture.h"

namespace rokan {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCardBytes = 128 * 1024;
constexpr std::size_t kBlockBytes = 8192;

// Bytes that differ from their neighbours, so a byte written where it should
// not be shows.
Bytes noise(std::size_t size, std::uint32_t seed) {
    return test::randomImage(size, seed);
}

// A save record at r that the editor can open: Leon, no mark, scenario 1st,
// saved 5 times, with every item and the costume inside their tables and no
// two neighbouring fields alike.
void plantSave(Bytes& image, std::size_t r) {
    test::RecordFields fields;
    fields.costume = 3;
    for (std::size_t k = 0; k < fields.held.size(); ++k) {
        fields.held[k] = {static_cast<std::uint8_t>(20 + k), static_cast<std::uint8_t>(k + 1)};
    }
    fields.top = {30, 2};
    for (std::size_t k = 0; k < fields.box.size(); ++k) {
        fields.box[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k + 10)};
    }
    test::plantRecord(image, r, fields);
}

std::vector<std::string> starts(const ScanResult& result) {
    std::vector<std::string> out;
    for (const auto& entry : result.entries) {
        out.push_back(entry.startText);
    }
    return out;
}

// A container that signs the card bytes keeps its signature in a header in
// front of them. The program neither reads nor renews it: after a save the
// header is exactly as it was, so a checker that verifies it refuses the
// image, and every byte but the edited fields is as it was too.
TEST(KnownLimits, SignedContainerHeaderIsNotRenewedBySaving) {
    struct Case {
        const char* name;
        std::size_t header;  // bytes in front of the card data
        std::size_t data;    // card data after the header
        std::size_t record;  // the record's offset inside the data
    };
    const Case cases[] = {
        {"128-byte header, then a whole card (the .VMP layout)", 0x80, kCardBytes, kBlockBytes},
        {"132-byte header, then a single save", 0x84, kBlockBytes, 0},
        {"128-byte header, save in the card's last block", 0x80, kCardBytes, 15 * kBlockBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = noise(c.header + c.data, 11);
        // A container magic and a 20-byte "signature" over the data.
        const std::uint8_t magic[] = {0x00, 'P', 'M', 'V'};
        std::copy(std::begin(magic), std::end(magic), image.begin());
        const Bytes signature = noise(20, 12);
        std::copy(signature.begin(), signature.end(), image.begin() + 0x0C);
        const std::size_t r = c.header + c.record;
        plantSave(image, r);

        test::TempDir dir;
        const auto path = dir.file("signed.vmp");
        test::writeFile(path, image);
        const ScanResult scan = scanImage(path);
        ASSERT_TRUE(scan.completed);
        ASSERT_EQ(starts(scan), std::vector<std::string>{std::to_string(r)});

        EditorState state;
        ASSERT_TRUE(state.load(path, std::to_string(r), "レオン/05/シナリオ１ｓｔ").ok());
        // Strings built, then moved in: assigning literals to the member
        // strings here draws GCC 12's false -Wrestrict in an optimised build.
        state.saveCountText = std::string("77");
        state.costume = 9;
        state.held[2].item = 41;
        state.held[2].quantityText = std::string("15");
        state.top.quantityText = std::string("4");
        state.selectSlot(5);
        state.chooseBoxItem(20);
        state.setQuantityEditorText("60");
        ASSERT_TRUE(state.commit().ok());

        Bytes expected = image;
        expected[r + 544] = 77;
        expected[r + 522] = 9;
        expected[r + 1432 + 8] = 41;
        expected[r + 1433 + 8] = 15;
        expected[r + 1473] = 4;
        expected[r + 1476 + 20] = 20;
        expected[r + 1477 + 20] = 60;
        const Bytes now = test::readFile(path);
        ASSERT_EQ(now.size(), image.size());
        EXPECT_TRUE(std::equal(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(c.header),
                               image.begin()))
            << "the container header changed";
        EXPECT_EQ(now, expected);
    }
}

// An encrypted image holds no plain "SC" block with the title signature, so
// the scan finds nothing (and says so), and the record's old start does not
// open in the editor.
TEST(KnownLimits, EncryptedImageShowsNoSave) {
    Bytes plain = noise(kCardBytes, 21);
    plantSave(plain, 1 * kBlockBytes);
    plantSave(plain, 3 * kBlockBytes);
    ASSERT_EQ(starts(scanBytes(plain)), (std::vector<std::string>{"8192", "24576"}));

    const Bytes key = noise(16, 22);
    struct Case {
        const char* name;
        std::function<Bytes(const Bytes&)> scramble;
    };
    const Case cases[] = {
        {"repeating 16-byte XOR key",
         [&](const Bytes& in) {
             Bytes out = in;
             for (std::size_t i = 0; i < out.size(); ++i) {
                 out[i] ^= key[i % key.size()];
             }
             return out;
         }},
        {"keystream as long as the image (a stream cipher)",
         [](const Bytes& in) {
             const Bytes stream = noise(in.size(), 23);
             Bytes out = in;
             for (std::size_t i = 0; i < out.size(); ++i) {
                 out[i] ^= stream[i];
             }
             return out;
         }},
        {"every byte substituted (x * 7 + 13)",
         [](const Bytes& in) {
             Bytes out = in;
             for (auto& b : out) {
                 b = static_cast<std::uint8_t>(b * 7 + 13);
             }
             return out;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes scrambled = c.scramble(plain);
        EXPECT_TRUE(scanBytes(scrambled).entries.empty());

        test::TempDir dir;
        const auto path = dir.file("encrypted.bin");
        test::writeFile(path, scrambled);
        const ScanResult scan = scanImage(path);
        EXPECT_TRUE(scan.completed)
            << "a completed scan without entries shows the not-found message";
        EXPECT_TRUE(scan.entries.empty());
        EditorState state;
        EXPECT_FALSE(state.load(path, "8192", "レオン/05/シナリオ１ｓｔ").ok());
        EXPECT_EQ(test::readFile(path), scrambled);
    }
}

#if defined(__unix__)

void sendByte(int fd) {
    const char byte = 1;
    ASSERT_EQ(::write(fd, &byte, 1), 1);
}

bool awaitByte(int fd) {
    char byte = 0;
    return ::read(fd, &byte, 1) == 1;
}

// An emulator keeps the card it has open in memory and writes that copy back
// when it flushes. The program cannot tell: the save succeeds, and the
// other program's later write puts the old bytes back.
TEST(KnownLimits, ProgramHoldingTheCardOpenWritesItsCopyOverTheEdit) {
    Bytes image = noise(kCardBytes, 31);
    const std::size_t r = 2 * kBlockBytes;
    plantSave(image, r);
    test::TempDir dir;
    const auto path = dir.file("card.mcr");
    test::writeFile(path, image);

    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    Bytes copy(image.size());  // allocated before the fork: the child only makes system calls
    const std::string pathText = path.string();
    const pid_t emulator = ::fork();
    ASSERT_GE(emulator, 0);
    if (emulator == 0) {
        // The emulator: opens the card, reads it, and keeps it open (no lock
        // of any kind) until it is told to flush. Holding only its own pipe
        // ends, it gives up when the test goes away.
        ::close(ready[0]);
        ::close(go[1]);
        const int fd = ::open(pathText.c_str(), O_RDWR);
        if (fd < 0 ||
            ::pread(fd, copy.data(), copy.size(), 0) != static_cast<ssize_t>(copy.size())) {
            ::_exit(2);
        }
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1 || !awaitByte(go[0])) {
            ::_exit(3);
        }
        const bool flushed =
            ::pwrite(fd, copy.data(), copy.size(), 0) == static_cast<ssize_t>(copy.size());
        ::_exit(flushed && ::close(fd) == 0 ? 0 : 4);
    }
    ::close(ready[1]);
    ::close(go[0]);
    ASSERT_TRUE(awaitByte(ready[0]));

    EditorState state;
    ASSERT_TRUE(state.load(path, std::to_string(r), "レオン/05/シナリオ１ｓｔ").ok());
    state.saveCountText = "77";
    const Status saved = state.commit();
    EXPECT_TRUE(saved.ok()) << "the save is not held back by a program that has the card open";
    EXPECT_EQ(test::readFile(path)[r + 544], 77);

    sendByte(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(emulator, &status, 0), emulator);
    ::close(ready[0]);
    ::close(go[1]);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(test::readFile(path), image) << "the emulator's copy replaced the edit";
    ASSERT_EQ(scanBytes(test::readFile(path)).entries.size(), 1u);
    EXPECT_EQ(scanBytes(test::readFile(path)).entries[0].label, "レオン/05/シナリオ１ｓｔ");
}

#endif  // __unix__

}  // namespace
}  // namespace rokan
