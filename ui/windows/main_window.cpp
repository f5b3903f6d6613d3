#include "ui/windows/main_window.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStringList>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/save_scanner.h"
#include "ui/windows/card_drop.h"
#include "ui/windows/editor_window.h"
#include "ui/controls/focus_ring.h"
#include "ui/controls/held_keys.h"
#include "ui/windows/icons.h"
#include "ui/windows/prompts.h"
#include "ui/controls/push_button.h"
#include "ui/work/quit_signals.h"
#include "ui/work/controls_held.h"
#include "ui/work/unavailable_while_saving.h"
#include "ui/controls/save_list.h"
#include "ui/work/scan_progress.h"
#include "ui/controls/text_field.h"
#include "ui/texts.h"
#include "ui/layout/placement.h"
#include "ui/layout/window_style.h"

namespace rokan::ui {
namespace {

constexpr std::string_view kNotFoundMessage = "バイオハザード２のデータが見つかりませんでした";
// A scan the user stopped lists what it found before the stop.
constexpr std::string_view kStoppedMessage =
    "検査を中止しました。中止までに見つかったデータを表示しています";
constexpr std::string_view kStoppedEmptyMessage =
    "検査を中止しました。中止までにバイオハザード２のデータは見つかりませんでした";
constexpr std::string_view kOpenDialogTitle = "ファイルを開く";
constexpr std::string_view kImageFilterName = "PlayStationメモリーカードイメージ";
constexpr std::string_view kAllFilesFilterName = "すべてのファイル";
constexpr std::string_view kImageExtensions[] = {"mcd", "mem", "mcr", "ps",  "mci", "psx",
                                                 "gme", "mc",  "mcb", "psm", "bin", "mcx"};

constexpr std::string_view kCreditLine = "(C) 2026 Rokan";
constexpr std::string_view kAddressLine = "https://rokan.example/";  // reserved name, no real site

}  // namespace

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
    WindowStyle::overApplicationStyle();
    UnavailableWhileSaving::tellOf(this);
    HeldKeys::keepWhereTheyWentDown();
    controls_ = buildControls(this, mainLayout());
    const Controls& controls = controls_;
    setWindowIcon(mainIcon());
    pathField_ = controls.get<TextField>("pathField");
    browseButton_ = controls.get<PushButton>("browseButton");
    rescanButton_ = controls.get<PushButton>("rescanButton");
    saveList_ = controls.get<SaveList>("saveList");
    controls.get<TextField>("creditLine")->setText(qtext(kCreditLine));
    controls.get<TextField>("addressLine")->setText(qtext(kAddressLine));
    new FocusRing(this);
    setAcceptDrops(true);  // a card dropped on any control lands here

    connect(browseButton_, &QPushButton::clicked, this, &MainWindow::onBrowse);
    connect(rescanButton_, &QPushButton::clicked, this, &MainWindow::onRescan);
    // The list always describes the file the path field names: an edit of
    // the path (typed, pasted, or set by an assistive tool) empties it until
    // the next scan, and Enter scans, as 再検査 does.
    connect(pathField_, &QLineEdit::textChanged, this, &MainWindow::onPathEdited);
    connect(pathField_, &QLineEdit::returnPressed, this, &MainWindow::onPathEntered);
    connect(saveList_, &SaveList::entryChosen, this, &MainWindow::onSaveSelected);
    saveList_->setScanStarters({pathField_, browseButton_, rescanButton_});
    setWindowTitle(mainCaption());

    // The screen's room or dots per inch changing (a screen resized,
    // another scale) places the controls again.
    const auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, &MainWindow::fitToDesktopLater);
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &MainWindow::fitToDesktopLater);
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    connect(qApp, &QGuiApplication::screenAdded, this, watchScreen);
}

MainWindow::~MainWindow() = default;

void MainWindow::showEvent(QShowEvent* event) {
    // Moved to another screen, the window fits itself to that one.
    if (!watchingWindowScreen_ && windowHandle() != nullptr) {
        watchingWindowScreen_ = true;
        connect(windowHandle(), &QWindow::screenChanged, this, &MainWindow::fitToDesktopLater);
    }
    QWidget::showEvent(event);
}

void MainWindow::fitToDesktopLater() {
    if (fitPending_) {
        return;
    }
    fitPending_ = true;
    QMetaObject::invokeMethod(this, &MainWindow::fitToDesktop, Qt::QueuedConnection);
}

void MainWindow::fitToDesktop() {
    fitPending_ = false;
    WindowStyle::overApplicationStyle();
    placeControls(this, mainLayout(), controls_);
    if (editor_ != nullptr && editorOpen_ != nullptr) {
        editor_->fitToDesktop();
    }
}

void MainWindow::prepareEditorWhenIdle() {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (editor_ != nullptr || editorPreparing_ || dispatcher == nullptr) {
        return;
    }
    editorPreparing_ = true;
    // Once everything waiting (the list's painting among it) is done and
    // the event loop is about to sleep.
    connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
        [this] {
            editorPreparing_ = false;
            if (editor_ == nullptr && editorOpen_ == nullptr && quitSignal() == 0) {
                makeEditor();
                editor_->prepareWindow();
            }
        },
        Qt::SingleShotConnection);
}

void MainWindow::changeEvent(QEvent* event) {
    // Qt hands a new font or style to every widget in turn: nothing is
    // moved, made or destroyed until it is done.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fitToDesktopLater();
    }
    QWidget::changeEvent(event);
}

void MainWindow::onBrowse() {
    const QString chosen = prompts().chooseFile(this, qtext(kOpenDialogTitle), imageFileFilter());
    if (chosen.isEmpty()) {
        return;  // cancelled: path and list stay as they were
    }
    pathField_->setText(chosen);
    readmem();
}

void MainWindow::onRescan() {
    readmem();
}

void MainWindow::onPathEntered() {
    scan([this] { saveList_->beHeardAfterScanFrom(pathField_); });
}

void MainWindow::onPathEdited() {
    saveList_->clear();
    chosenStart_.clear();
    saveList_->forgetScanOutcome();
}

void MainWindow::makeEditor() {
    editor_ = new EditorWindow(this);
    connect(editor_, &EditorWindow::loadFinished, this, &MainWindow::onEditorLoaded);
    connect(editor_, &QDialog::finished, this, &MainWindow::onEditorClosed);
}

void MainWindow::onSaveSelected() {
    const QList<QListWidgetItem*> selected = saveList_->selectedItems();
    if (selected.isEmpty() || editorOpen_ != nullptr) {
        return;
    }
    const QListWidgetItem* entry = selected.first();
    chosenStart_ = saveList_->startText(saveList_->row(entry));
    // While the editor opens and stands open this window carries nothing
    // out, also what an assistive tool does to it past the modal editor.
    editorOpen_ = std::make_unique<ControlsHeld>(std::initializer_list<QWidget*>{this});
    if (editor_ == nullptr) {
        makeEditor();
    }
    editor_->load(pathField_->text(), chosenStart_, entry->text());
}

void MainWindow::onEditorLoaded(bool loaded) {
    if (editorOpen_ == nullptr) {
        return;  // not an opening of this window's
    }
    if (loaded) {
        editor_->show();  // modal: the editor stands over this window until it closes
        return;
    }
    if (editor_->changedSinceListed()) {
        onEditorClosed();  // the file changed since the scan: it is listed again
        return;
    }
    editorOpen_.reset();  // the record could not be opened; the program is ending
}

void MainWindow::onEditorClosed() {
    if (editorOpen_ == nullptr) {
        return;  // not an editor this window opened
    }
    editor_->unload();
    editorOpen_.reset();
    readmem();
}

void MainWindow::readmem() {
    scan({});
}

void MainWindow::scan(std::function<void()> then) {
    const QString currentStart = saveList_->startText();
    {
        const QSignalBlocker blockList(saveList_);
        saveList_->clear();
    }
    // A scan still under way gives way to this one.
    delete scan_;
    scan_ = scanWithProgress(this, toPath(pathField_->text()),
                             [this, currentStart, then = std::move(then)](ScanResult result) {
                                 scan_ = nullptr;
                                 listScan(result, currentStart);
                                 if (then) {
                                     then();
                                 }
                                 emit scanned();
                             });
}

void MainWindow::listScan(const ScanResult& result, const QString& currentStart) {
    const QSignalBlocker blockList(saveList_);
    int row = 0;
    for (const ScanEntry& entry : result.entries) {
        saveList_->addEntry(qtext(entry.label), qtext(entry.startText));
        if (saveList_->startText(saveList_->count() - 1) == currentStart) {
            row = saveList_->count() - 1;
        }
    }
    // One entry is current, none selected: the focus arriving in the list
    // lands on an entry a screen reader can speak, and opens nothing. It is
    // the entry that was current (the one just edited) if a save still
    // starts at its place in the file, else the first.
    if (saveList_->count() > 0) {
        saveList_->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    }
    saveList_->tellScanOutcome();
    if (saveList_->count() > 0) {
        prepareEditorWhenIdle();
    }
    if (result.completed && result.entries.empty()) {
        prompts().showMessage(this,
                              {qtext(kNotFoundMessage), pathField_->text(), MessageIcon::Information});
    }
    // A scan cut short because the program is ending says nothing.
    if (result.stopped && quitSignal() == 0) {
        prompts().showMessage(this, {qtext(result.entries.empty() ? kStoppedEmptyMessage
                                                                  : kStoppedMessage),
                                     pathField_->text(), MessageIcon::Information});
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
    dragMoveEvent(event);  // an entering drag is a moving one that just arrived
}

// A card is taken only while the window takes its controls' input: not
// while the editor is open, or a scan, a save or a message holds it.
bool MainWindow::takesCards() const {
    return !ControlsHeld::holds(pathField_);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!takesCards()) {
        event->ignore();
        return;
    }
    takeCardDrag(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString path = takesCards() ? takeCardDrag(event) : QString();
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    // Scans once the file manager has heard the drop went through, so the
    // not-found message does not hold its drag open.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            if (!takesCards()) {
                return;
            }
            pathField_->setText(path);
            readmem();
        },
        Qt::QueuedConnection);
}

}  // namespace rokan::ui
