#include "ui/main_window.h"

#include <QAbstractEventDispatcher>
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
#include <string>

#include "core/save_scanner.h"
#include "ui/editor_window.h"
#include "ui/busy_cursor.h"
#include "ui/button_keys.h"
#include "ui/card_drop.h"
#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/prompts.h"
#include "ui/quit_signals.h"
#include "ui/scan_progress.h"
#include "ui/save_hold.h"
#include "ui/texts.h"
#include "ui/window_access.h"
#include "ui/window_layout.h"

namespace rokan::ui {
namespace {

constexpr std::string_view kTitle = "Rokan バイオハザード２";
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

bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return true;
        default:
            return false;
    }
}

constexpr std::string_view kCreditLine = "(C) 2026 Rokan";
// How long a key released in the save list must stay up to count as let go.
// A key the X server repeats sends its release and its next press together;
// a finger cannot lift and press again this fast.
constexpr int kKeyReleaseSettleMs = 50;
constexpr std::string_view kAddressLine = "https://rokan.example/";  // reserved name, no real site

// The save list's entries keep their save's start text here.
constexpr int kStartTextRole = Qt::UserRole;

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
    controls_ = buildControls(this, mainLayout());
    const Controls& controls = controls_;
    setWindowIcon(mainIcon());
    pathField_ = controls.get<QLineEdit>("pathField");
    browseButton_ = controls.get<QPushButton>("browseButton");
    rescanButton_ = controls.get<QPushButton>("rescanButton");
    saveList_ = controls.get<QListWidget>("saveList");
    controls.get<QLineEdit>("creditLine")->setText(qtext(kCreditLine));
    controls.get<QLineEdit>("addressLine")->setText(qtext(kAddressLine));
    describeForAssistiveTools(this, controls, mainAccessibleNames());
    new FocusRing(this);
    pressButtonsOnEnter(this);
    setAcceptDrops(true);  // a card dropped on any control lands here

    connect(browseButton_, &QPushButton::clicked, this, &MainWindow::onBrowse);
    connect(rescanButton_, &QPushButton::clicked, this, &MainWindow::onRescan);
    // The list always describes the file the path field names: an edit of
    // the path (typed, pasted, or set by an assistive tool) empties it until
    // the next scan, and Enter scans, as 再検査 does.
    connect(pathField_, &QLineEdit::textChanged, this, &MainWindow::onPathEdited);
    connect(pathField_, &QLineEdit::returnPressed, this, &MainWindow::onPathEntered);
    // Only the user selects an entry: a click or a key. Focus arriving in
    // the freshly scanned list (by Tab, or handed back by a window manager
    // when the editor closes) makes a row current without selecting it, so
    // the selection, not the current row, is what opens the editor. It opens
    // once the list has finished handling the click or key, so the rescan
    // does not pull the list out from under it.
    // An entry selected by a key opens when that key is released, as a push
    // button pressed with the space bar does: a screen reader that takes the
    // key a moment after it was pressed then still finds this window active,
    // and meets the editor through its own window and focus news, which it
    // speaks, instead of finding it up already while it handles the key and
    // taking its first field without a word (Orca 48).
    saveList_->installEventFilter(this);
    keyReleaseSettling_.setSingleShot(true);
    keyReleaseSettling_.setInterval(kKeyReleaseSettleMs);
    connect(&keyReleaseSettling_, &QTimer::timeout, this, [this] {
        keyDownInList_ = 0;
        openWaitingEntry();
    });
    connect(saveList_, &QListWidget::itemSelectionChanged, this, [this] {
        if (saveList_->selectedItems().isEmpty()) {
            return;
        }
        if (keyDownInList_ != 0) {
            openOnKeyRelease_ = true;
        } else {
            QMetaObject::invokeMethod(this, &MainWindow::onSaveSelected, Qt::QueuedConnection);
        }
    });
    // Enter on the current entry selects it, as the space bar does. (A
    // double click has selected its entry with its first press.)
    connect(saveList_, &QListWidget::activated, this, [this](const QModelIndex& index) {
        if (saveList_->selectedItems().isEmpty()) {
            saveList_->setCurrentRow(index.row(), QItemSelectionModel::ClearAndSelect);
        }
    });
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
    // found: the message speaks for itself.)
    if (saveList_->count() > 0 && pathField_->hasFocus()) {
        saveList_->setFocus(Qt::OtherFocusReason);
    }
#endif
}

void MainWindow::onPathEdited() {
    saveList_->clear();
    chosenStart_.clear();
    forgetScanOutcome(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != saveList_) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // A modifier held down does not make a click a key's selection.
            if (!isModifierKey(key->key())) {
                // The same key again: it is still down. Another key: its
                // release is now the one awaited.
                keyReleaseSettling_.stop();
                keyDownInList_ = key->key();
            }
            break;
        }
        case QEvent::KeyRelease: {
            // A key held down repeats as releases and presses, each pair
            // with one time. Qt marks such a release as a repeat only when
            // the press is already queued behind it, which under X it often
            // is not yet (a third of the releases of a key held for 2 s, on
            // an idle machine). So a release counts only once a short while
            // has passed with no press of the same key; the repeat's press
            // follows within a millisecond or two.
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat() && key->key() == keyDownInList_) {
                keyReleaseSettling_.start();
            }
            break;
        }
        case QEvent::MouseButtonPress:
            keyReleaseSettling_.stop();
            keyDownInList_ = 0;  // the mouse selects, and opens at once
            break;
        case QEvent::FocusOut:
            // The release will not come here: what the key selected opens now.
            keyReleaseSettling_.stop();
            keyDownInList_ = 0;
            openWaitingEntry();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::openWaitingEntry() {
    if (openOnKeyRelease_) {
        openOnKeyRelease_ = false;
        QMetaObject::invokeMethod(this, &MainWindow::onSaveSelected, Qt::QueuedConnection);
    }
}

void MainWindow::onSaveSelected() {
    const QList<QListWidgetItem*> selected = saveList_->selectedItems();
    if (selected.isEmpty() || editorOpen_) {
        return;
    }
    const QListWidgetItem* entry = selected.first();
    chosenStart_ = entry->data(kStartTextRole).toString();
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
    const QListWidgetItem* wasCurrent = saveList_->currentItem();
    const QString currentStart =
        wasCurrent != nullptr ? wasCurrent->data(kStartTextRole).toString() : QString();
    saveList_->clear();
    if (scanning_) {
        return;  // the scan that runs lists the file
    }
    scanning_ = true;
    const ScanResult result = scanWithProgress(this, toPath(pathField_->text()));
    scanning_ = false;
    int row = 0;
    for (const ScanEntry& entry : result.entries) {
        auto* item = new QListWidgetItem(qtext(entry.label), saveList_);
        item->setData(kStartTextRole, qtext(entry.startText));
        if (item->data(kStartTextRole).toString() == currentStart) {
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
    describeScanOutcome(this, saveList_->count());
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
    if (editorOpen_) {
        event->ignore();
        return;
    }
    takeCardDrag(event);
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
