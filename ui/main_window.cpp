#include "ui/main_window.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <filesystem>
#include <string>

#include "core/save_scanner.h"
#include "ui/binch_window.h"
#include "ui/busy_cursor.h"
#include "ui/card_drop.h"
#include "ui/icons.h"
#include "ui/prompts.h"
#include "ui/texts.h"
#include "ui/window_access.h"
#include "ui/window_layout.h"

namespace rokan::ui {
namespace {

constexpr std::string_view kTitle = "Rokan バイオハザード２";
constexpr std::string_view kNotFoundMessage = "バイオハザード２のデータが見つかりませんでした";
constexpr std::string_view kOpenDialogTitle = "ファイルを開く";
constexpr std::string_view kImageFilterName = "PlayStationメモリーカードイメージ";
constexpr std::string_view kAllFilesFilterName = "すべてのファイル";
constexpr std::string_view kImageExtensions[] = {"mcd", "mem", "mcr", "ps",  "mci", "psx",
                                                 "gme", "mc",  "mcb", "psm", "bin", "mcx"};

constexpr std::string_view kCreditLine = "(C) 2026 Rokan";
constexpr std::string_view kAddressLine = "https://rokan.example/";  // reserved name, no real site

}  // namespace

QString applicationTitle() {
    return qtext(kTitle);
}

QString mainCaption() {
    // The minor number stands after the point: "v1.5".
    return applicationTitle() +
           QStringLiteral(" v%1.%2").arg(ROKAN_VERSION_MAJOR).arg(ROKAN_VERSION_MINOR);
}

QString imageFileFilter() {
    // Cards often come with upper-case names (CARD1.MCR); some file dialogs
    // match patterns case-sensitively, so both spellings are offered.
    QStringList patterns;
    for (std::string_view extension : kImageExtensions) {
        patterns << QStringLiteral("*.") + qtext(extension);
    }
    for (std::string_view extension : kImageExtensions) {
        patterns << QStringLiteral("*.") + qtext(extension).toUpper();
    }
    return qtext(kImageFilterName) + QStringLiteral(" (") + patterns.join(' ') +
           QStringLiteral(");;") + qtext(kAllFilesFilterName) + QStringLiteral(" (*)");
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("main"));
    const Controls controls = buildControls(this, mainLayout());
    setWindowIcon(mainIcon());
    Text1 = controls.get<QLineEdit>("Text1");
    Command1 = controls.get<QPushButton>("Command1");
    Command2 = controls.get<QPushButton>("Command2");
    List1 = controls.get<QListWidget>("List1");
    List2 = controls.get<QListWidget>("List2");
    Text2 = controls.get<QLineEdit>("Text2");
    controls.get<QLineEdit>("Text3", 0)->setText(qtext(kCreditLine));
    controls.get<QLineEdit>("Text3", 2)->setText(qtext(kAddressLine));
    describeForAssistiveTools(this, controls, mainAccessibleNames());
    setAcceptDrops(true);  // a card dropped on any control lands here

    connect(Command1, &QPushButton::clicked, this, &MainWindow::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &MainWindow::Command2_Click);
    // Only the user selects an entry: a click or a key. Focus arriving in
    // the freshly scanned list (by Tab, or handed back by a window manager
    // when the editor closes) makes a row current without selecting it, so
    // the selection, not the current row, is what opens the editor. It opens
    // once the list has finished handling the click or key, so the rescan
    // does not pull the list out from under it.
    connect(List1, &QListWidget::itemSelectionChanged, this, [this] {
        if (!List1->selectedItems().isEmpty()) {
            QMetaObject::invokeMethod(this, &MainWindow::List1_Click, Qt::QueuedConnection);
        }
    });
    // Enter on the current entry selects it, as the space bar does. (A
    // double click has selected its entry with its first press.)
    connect(List1, &QListWidget::activated, this, [this](const QModelIndex& index) {
        if (List1->selectedItems().isEmpty()) {
            List1->setCurrentRow(index.row(), QItemSelectionModel::ClearAndSelect);
        }
    });
    Form_Load();
}

void MainWindow::Form_Load() {
    setWindowTitle(mainCaption());
}

void MainWindow::Command1_Click() {
    const QString chosen = prompts().chooseFile(this, qtext(kOpenDialogTitle), imageFileFilter());
    if (chosen.isEmpty()) {
        return;  // cancelled: path and list stay as they were
    }
    Text1->setText(chosen);
    readmem();
}

void MainWindow::Command2_Click() {
    readmem();
}

void MainWindow::List1_Click() {
    const QList<QListWidgetItem*> selected = List1->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    const int row = List1->row(selected.first());
    if (row < 0 || row >= List2->count()) {
        return;
    }
    Text2->setText(List2->item(row)->text());
    BinchWindow editor(Text1->text(), Text2->text(), List1->item(row)->text(), this);
    if (!editor.Form_Load()) {
        return;  // the record could not be opened; the program is ending
    }
    editor.exec();
    readmem();
}

void MainWindow::readmem() {
    const QSignalBlocker blockList(List1);
    const int wasCurrent = List1->currentRow();
    const QString currentStart = wasCurrent >= 0 && wasCurrent < List2->count()
                                     ? List2->item(wasCurrent)->text()
                                     : QString();
    List1->clear();
    List2->clear();
    const ScanResult result = whileBusy([this] { return scanImage(toPath(Text1->text())); });
    for (const ScanEntry& entry : result.entries) {
        List1->addItem(qtext(entry.label));
        List2->addItem(qtext(entry.startText));
    }
    // One entry is current, none selected: the focus arriving in the list
    // lands on an entry a screen reader can speak, and opens nothing. It is
    // the entry that was current (the one just edited) if a save still
    // starts at its place in the file, else the first.
    if (List1->count() > 0) {
        const QList<QListWidgetItem*> same = List2->findItems(currentStart, Qt::MatchExactly);
        const int row = same.isEmpty() ? 0 : List2->row(same.front());
        List1->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    }
    if (result.completed && result.entries.empty()) {
        prompts().showMessage(this,
                              {qtext(kNotFoundMessage), Text1->text(), MessageIcon::Information});
    }
}

namespace {

// Takes a drag that carries one card file, as a copy or link so the file
// manager keeps its file; refuses any other. Returns the card's path.
QString takeCardDrag(QDropEvent* event) {
    const QString path = droppedCardPath(*event->mimeData());
    const Qt::DropAction action = cardDropAction(event->possibleActions());
    if (path.isEmpty() || action == Qt::IgnoreAction) {
        event->ignore();
        return {};
    }
    event->setDropAction(action);
    event->accept();
    return path;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    takeCardDrag(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    takeCardDrag(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString path = takeCardDrag(event);
    if (path.isEmpty()) {
        return;
    }
    // Scans once the file manager has heard the drop went through, so the
    // not-found message does not hold its drag open.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            Text1->setText(path);
            readmem();
        },
        Qt::QueuedConnection);
}

}  // namespace rokan::ui
