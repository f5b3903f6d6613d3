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
#include <initializer_list>
#include <string>

#include "core/save_scanner.h"
#include "ui/work/busy_cursor.h"
#include "ui/windows/card_drop.h"
#include "ui/windows/editor_window.h"
#include "ui/controls/focus_ring.h"
#include "ui/controls/held_keys.h"
#include "ui/windows/icons.h"
#include "ui/windows/prompts.h"
#include "ui/controls/push_button.h"
#include "ui/work/quit_signals.h"
#include "ui/work/controls_held.h"
#include "ui/controls/save_list.h"
#include "ui/work/scan_progress.h"
#include "ui/controls/text_field.h"
#include "ui/texts.h"
#include "ui/layout/window_layout.h"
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

// What a scan found, as the save list and the controls that scan describe it.
constexpr std::string_view kScanOutcome = "セーブデータ %1件";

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
    if (editor_ != nullptr && editorOpen_) {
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
            if (editor_ == nullptr && !editorOpen_ && quitSignal() == 0) {
                editor_ = new EditorWindow(this);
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
    readmem();
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // This Qt has no announcement, and a screen reader does not speak the
    // count from the field: the found saves are heard as the list, which
    // says its entry and how many it holds as the focus arrives. (None
    // found: the message speaks for itself.) The path field is the window's
    // focus still, also where a long scan's progress dialog held the focus
    // and the window is not active again yet.
    if (saveList_->count() > 0 && focusWidget() == pathField_) {
        saveList_->setFocus(Qt::OtherFocusReason);
    }
#endif
}

void MainWindow::onPathEdited() {
    saveList_->clear();
    chosenStart_.clear();
    forgetScanOutcome();
}

void MainWindow::onSaveSelected() {
    const QList<QListWidgetItem*> selected = saveList_->selectedItems();
    if (selected.isEmpty() || editorOpen_) {
        return;
    }
    const QListWidgetItem* entry = selected.first();
    chosenStart_ = saveList_->startText(saveList_->row(entry));
    {
        // While the editor is open this window carries nothing out, also
        // what an assistive tool does to it past the modal editor.
        const ControlsHeld held({this});
        editorOpen_ = true;
        if (editor_ == nullptr) {
            editor_ = new EditorWindow(this);
        }
        if (!editor_->load(pathField_->text(), chosenStart_, entry->text())) {
            editorOpen_ = false;
            if (!editor_->changedSinceListed()) {
                return;  // the record could not be opened; the program is ending
            }
        } else {
            editor_->exec();
        }
        editor_->unload();
        editorOpen_ = false;
    }
    readmem();
}

void MainWindow::readmem() {
    const QSignalBlocker blockList(saveList_);
    const QString currentStart = saveList_->startText();
    saveList_->clear();
    if (scanning_) {
        return;  // the scan that runs lists the file
    }
    scanning_ = true;
    const ScanResult result = scanWithProgress(this, toPath(pathField_->text()));
    scanning_ = false;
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
    describeScanOutcome(saveList_->count());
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

void MainWindow::forgetScanOutcome() {
    for (QWidget* teller : std::initializer_list<QWidget*>{pathField_, browseButton_, rescanButton_, saveList_}) {
        teller->setAccessibleDescription(QString());
    }
}

void MainWindow::describeScanOutcome(int saves) {
    const QString outcome = qtext(kScanOutcome).arg(saves);
    for (QWidget* teller : std::initializer_list<QWidget*>{pathField_, browseButton_, rescanButton_, saveList_}) {
        const bool same = teller->accessibleDescription() == outcome;
        teller->setAccessibleDescription(outcome);
        // The same count again is news too: the user asked for the scan.
        if (same && teller->hasFocus() && QAccessible::isActive()) {
            QAccessibleEvent told(teller, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&told);
        }
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // A screen reader speaks an announcement whatever control has the focus;
    // the descriptions stay for the user who asks where they are.
    if (QAccessible::isActive()) {
        QAccessibleAnnouncementEvent announced(this, outcome);
        QAccessible::updateAccessibility(&announced);
    }
#endif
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

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (editorOpen_) {
        event->ignore();
        return;
    }
    takeCardDrag(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString path = editorOpen_ ? QString() : takeCardDrag(event);
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    // Scans once the file manager has heard the drop went through, so the
    // not-found message does not hold its drag open.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            if (editorOpen_) {
                return;
            }
            pathField_->setText(path);
            readmem();
        },
        Qt::QueuedConnection);
}

}  // namespace rokan::ui
