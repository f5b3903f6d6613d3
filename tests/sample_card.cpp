// Writes the sample card: a 128 KiB raw card with three saves, the same
// bytes every time, so a new user has something to open.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

#include "core/card_image.h"
#include "tests/fixture.h"

namespace {

using rokan::test::RecordFields;

constexpr std::size_t kCardSize = 128 * 1024;

rokan::CardImage sampleCard() {
    rokan::CardImage card = rokan::test::zeroImage(kCardSize);
    card[0] = 'M';  // a raw card starts with "MC"
    card[1] = 'C';

    RecordFields leon;        // Leon, scenario 1st, saved 5 times
    leon.held[0] = {2, 13};   // handgun with 13 rounds
    leon.held[1] = {1, 0};    // knife
    leon.held[2] = {20, 30};  // handgun rounds
    leon.box[0] = {20, 60};   // handgun rounds in the box
    leon.box[1] = {21, 14};   // shotgun shells
    leon.box[5] = {150, 7};   // a code with no name, carried as it is

    RecordFields claire;
    claire.character = rokan::test::format::kClaire;
    claire.mark = rokan::test::format::kMarked;  // the "裏" mark
    claire.scenario = rokan::test::format::kScenario2nd;
    claire.saveCount = 12;
    claire.costume = 1;
    claire.held[0] = {3, 13};  // the other handgun

    RecordFields hunk;
    hunk.character = rokan::test::format::kHunk;
    hunk.scenario = rokan::test::format::kNoScenario;  // the fourth survivor
    hunk.saveCount = 3;

    rokan::test::plantRecord(card, rokan::test::cardBlockStart(1), leon);
    rokan::test::plantRecord(card, rokan::test::cardBlockStart(2), claire);
    rokan::test::plantRecord(card, rokan::test::cardBlockStart(3), hunk);
    return card;
}

constexpr char kUsage[] =
    "usage: rokan-sample-card [--] <card file to write>\n"
    "Writes a 128 KiB memory card with three saves, the same bytes every time.\n";

}  // namespace

// -h or --help prints the usage and writes nothing; any other word that
// starts with '-' is an unknown option. After "--" every word is a path.
int main(int argc, char** argv) {
    const char* path = nullptr;
    int paths = 0;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (options && (word == "-h" || word == "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options && word == "--") {
            options = false;
        } else if (options && word.starts_with('-')) {
            std::fprintf(stderr, "rokan-sample-card: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else {
            path = argv[i];
            ++paths;
        }
    }
    if (paths != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        rokan::test::writeFile(std::filesystem::path(path), sampleCard());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
