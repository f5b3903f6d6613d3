// The known limit that lies in the toolkit, not in the program: the open
// dialog leaves out file names that are not valid UTF-8. Qt 6.4 (Debian 12)
// leaves out only such a name; Qt 6.8 (Debian 13) ends its listing of the
// folder there, so the valid names the system hands out after it are missing
// as well.
#include <dirent.h>
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/save_scanner.h"
#include "tests/fixture.h"
#include "tests/ui_support.h"
#include "ui/windows/main_window.h"

namespace rokan::ui {
namespace {

// A 128 KiB card with one save in block 1, planted at literal offsets.
CardImage cardWithOneSave() {
    CardImage card(128 * 1024, 0);
    const std::size_t r = 8192;
    card[r + 0] = 'S';
    card[r + 1] = 'C';
    const std::uint8_t title[] = {0x82, 0x61, 0x82, 0x68, 0x82, 0x6E, 0x82, 0x51};  // ＢＩＯ２
    std::copy(std::begin(title), std::end(title), card.begin() + r + 4);
    card[r + 31] = 0x70;  // no mark
    card[r + 55] = 0x94;  // scenario 1st
    card[r + 544] = 5;    // save count
    return card;
}

// The names the program's open dialog (same title and filter, the toolkit's
// own dialog) lists in dir once it has read the folder.
QStringList dialogNames(const std::filesystem::path& dir) {
    const QString folder = QString::fromStdString(dir.string());
    QFileDialog dialog(nullptr, QStringLiteral("ファイルを開く"), folder, imageFileFilter());
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr) {
        ADD_FAILURE() << "the dialog has no file system model";
        return {};
    }
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog.show();
    if (loaded.isEmpty() && !loaded.wait(10000)) {
        ADD_FAILURE() << "the dialog did not read " << dir;
        return {};
    }
    QStringList names;
    const QModelIndex root = model->index(folder);
    for (int row = 0; row < model->rowCount(root); ++row) {
        names << model->fileName(model->index(row, 0, root));
    }
    names.sort();
    return names;
}

// The names in dir (not "." and "..") in the order the system hands them
// out, which is the order a folder listing meets them in.
std::vector<std::string> namesInFolderOrder(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), ::closedir);
    if (!folder) {
        ADD_FAILURE() << "cannot read " << dir;
        return names;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    return names;
}

// Names from old archives, in Shift-JIS (none of them valid UTF-8), and the
// same names in UTF-8.
struct ShiftJisName {
    std::string bytes;
    QString renamed;
};
const ShiftJisName shiftJisNames[] = {
    {"\x83\x4A\x81\x5B\x83\x68.mcr", QStringLiteral("カード.mcr")},
    {"\x83\x5A\x81\x5B\x83\x75.mcr", QStringLiteral("セーブ.mcr")},
    {"\x83\x6F\x83\x43\x83\x49.mcr", QStringLiteral("バイオ.mcr")},
    {"\x83\x81\x83\x82\x83\x8A.mcr", QStringLiteral("メモリ.mcr")},
    {"\x83\x66\x81\x5B\x83\x5E.mcr", QStringLiteral("データ.mcr")},
};

TEST(KnownLimits, OpenDialogLeavesOutNamesThatAreNotUtf8) {
    test::TempDir dir;
    const CardImage card = cardWithOneSave();
    const std::vector<std::string> valid = {"card.mcr", "BIO2.MCR",   "slot1.mcr", "slot2.mcr",
                                            "slot3.mcr", "backup.gme", "copy.mcd"};
    for (const std::string& name : valid) {
        test::writeFile(dir.path() / name, card);
    }
    // One Shift-JIS name that the folder hands out before at least one valid
    // name, so that a listing that ends there shows it: the order follows the
    // file system's hash of the names, so a name that comes last is swapped
    // for the next one.
    const ShiftJisName* shiftJis = nullptr;
    std::vector<std::string> order;
    for (const ShiftJisName& candidate : shiftJisNames) {
        test::writeFile(dir.path() / candidate.bytes, card);
        order = namesInFolderOrder(dir.path());
        if (!order.empty() && order.back() != candidate.bytes) {
            shiftJis = &candidate;
            break;
        }
        std::filesystem::remove(dir.path() / candidate.bytes);
    }
    ASSERT_NE(shiftJis, nullptr) << "every Shift-JIS name comes last in the folder";
    const std::filesystem::path shiftJisPath = dir.path() / shiftJis->bytes;

    // The file itself is fine: through its bytes the program finds the save.
    const ScanResult scan = scanImage(shiftJisPath);
    ASSERT_TRUE(scan.completed);
    ASSERT_EQ(scan.entries.size(), 1u);
    EXPECT_EQ(scan.entries[0].startText, "8192");

    QStringList allValid;
    for (const std::string& name : valid) {
        allValid << QString::fromStdString(name);
    }
    allValid.sort();
    QStringList validBefore;  // the valid names the folder hands out before it
    for (const std::string& name : order) {
        if (name == shiftJis->bytes) {
            break;
        }
        validBefore << QString::fromStdString(name);
    }
    validBefore.sort();
    ASSERT_LT(validBefore.size(), allValid.size());

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Qt 6.8: the listing ends at the Shift-JIS name.
    EXPECT_EQ(dialogNames(dir.path()), validBefore);
#else
    // Qt 6.4: every valid name is listed, the Shift-JIS one is not.
    EXPECT_EQ(dialogNames(dir.path()), allValid);
#endif

    // Renamed to a valid name, it is listed, and so is every other name.
    std::filesystem::rename(shiftJisPath, dir.path() / shiftJis->renamed.toStdString());
    QStringList afterRename = allValid;
    afterRename << shiftJis->renamed;
    afterRename.sort();
    EXPECT_EQ(dialogNames(dir.path()), afterRename);
}

}  // namespace
}  // namespace rokan::ui
