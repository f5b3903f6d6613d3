// The known limit that lies in the toolkit, not in the program: the open
// dialog leaves out file names that are not valid UTF-8.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/save_scanner.h"
#include "tests/fixture.h"
#include "tests/ui_support.h"
#include "ui/main_window.h"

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

TEST(KnownLimits, OpenDialogLeavesOutNamesThatAreNotUtf8) {
    test::TempDir dir;
    const CardImage card = cardWithOneSave();
    test::writeFile(dir.file("card.mcr"), card);
    // カード.mcr in Shift-JIS, as a name from an old archive keeps it.
    const std::filesystem::path shiftJis = dir.path() / std::string("\x83\x4A\x81\x5B\x83\x68.mcr");
    test::writeFile(shiftJis, card);

    // The file itself is fine: through its bytes the program finds the save.
    const ScanResult scan = scanImage(shiftJis);
    ASSERT_TRUE(scan.completed);
    ASSERT_EQ(scan.entries.size(), 1u);
    EXPECT_EQ(scan.entries[0].startText, "8192");

    EXPECT_EQ(dialogNames(dir.path()), QStringList{QStringLiteral("card.mcr")});

    // Renamed to a valid name, it is listed.
    std::filesystem::rename(shiftJis, dir.path() / "カード.mcr");
    EXPECT_EQ(dialogNames(dir.path()),
              (QStringList{QStringLiteral("card.mcr"), QStringLiteral("カード.mcr")}));
}

}  // namespace
}  // namespace rokan::ui
