#include "ui/windows/editor_window.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>
#include <QStringListModel>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <utility>

#include "editor/catalogue.h"
#include "ui/controls/box_lists.h"
#include "ui/work/busy_cursor.h"
#include "ui/work/input_held.h"
#include "ui/controls/chooser.h"
#include "ui/controls/focus_ring.h"
#include "ui/controls/held_keys.h"
#include "ui/controls/frame.h"
#include "ui/windows/icons.h"
#include "ui/controls/list_box.h"
#include "ui/windows/prompts.h"
#include "ui/controls/push_button.h"
#include "ui/work/quit_signals.h"
#include "ui/work/read_aside.h"
#include "ui/work/save_aside.h"
#include "ui/work/unavailable_while_saving.h"
#include "ui/work/controls_held.h"
#include "ui/controls/text_field.h"
#include "ui/texts.h"
#include "ui/layout/names.h"
#include "ui/layout/placement.h"
#include "ui/layout/window_style.h"

namespace rokan::ui {
namespace {

// What holds the windows while a record is read: the busy cursor, and no
// input.
struct ReadHolds {
    BusyCursor busy;
    InputHeld input;
};

// Changes a control from code without running its handler again.
template <typename Widget, typename Change>
void quietly(Widget* widget, Change change) {
    const QSignalBlocker block(widget);
    change(widget);
}

}  // namespace

EditorWindow::EditorWindow(QString path, QString startText, QString label, QWidget* owner)
    : EditorWindow(owner) {
    path_ = std::move(path);
    startText_ = std::move(startText);
    label_ = std::move(label);
}

EditorWindow::EditorWindow(QWidget* owner) : GoesAfterLastFrame(owner) {
    setObjectName(QStringLiteral("editor"));
    setModal(true);
    WindowStyle::overApplicationStyle();
    UnavailableWhileSaving::tellOf(this);
    HeldKeys::keepWhereTheyWentDown();
    controls_ = buildControls(this, editorLayout());
    const Controls& controls = controls_;
    setWindowIcon(editorIcon());
    saveCountField_ = controls.get<TextField>("saveCountField");
    costumeChooser_ = controls.get<Chooser>("costumeChooser");
    topItemChooser_ = controls.get<Chooser>("topItemChooser");
    topQuantityField_ = controls.get<TextField>("topQuantityField");
    for (int k = 0; k < 10; ++k) {
        heldItemChoosers_[static_cast<std::size_t>(k)] = controls.get<Chooser>("heldItemChooser", k);
        heldQuantityFields_[static_cast<std::size_t>(k)] =
            controls.get<TextField>("heldQuantityField", k);
    }
    boxItemChooser_ = controls.get<Chooser>("boxItemChooser");
    boxQuantityField_ = controls.get<TextField>("boxQuantityField");
    saveButton_ = controls.get<PushButton>("saveButton");
    cancelButton_ = controls.get<PushButton>("cancelButton");
    new FocusRing(this);

    // What every record shows alike. The twelve item choosers show one
    // shared list of the 100 names.
    auto* names = new QStringListModel(shownNames(NameSet::Items), this);
    for (QComboBox* chooser : heldItemChoosers_) {
        chooser->setModel(names);
    }
    topItemChooser_->setModel(names);
    boxItemChooser_->setModel(names);
    costumeChooser_->addItems(shownNames(NameSet::Costumes));
    boxLists_ = new BoxLists(controls.get<ListBox>("boxNameList"),
                             controls.get<ListBox>("boxQuantityList"), this);
    // Styled now rather than on the way to the screen.
    ensurePolished();
    connectHandlers();
}

EditorWindow::~EditorWindow() = default;

void EditorWindow::prepareWindow() {
    // Not winId(): a window asked for its id keeps a native window of its
    // own wherever it goes, and its owner's controls would become native
    // windows too once it stood over them.
    create();
}

void EditorWindow::changeEvent(QEvent* event) {
    // Qt hands a new font or style to every widget in turn: nothing moves
    // until it is done. Hidden, the window fits itself at its next opening.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) &&
        isVisible() && !fitPending_) {
        fitPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                fitPending_ = false;
                fitToDesktop();
            },
            Qt::QueuedConnection);
    }
    QDialog::changeEvent(event);
}

void EditorWindow::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    Frame::drawLinesIn(this, &painter);
}

void EditorWindow::fitToDesktop() {
    WindowStyle::overApplicationStyle();
    if (placeControls(this, editorLayout(), controls_)) {
        boxLists_->fitRows();  // the rows take the new font's height, level in both lists
    }
    // Grown while open (a larger font), the window moves back onto its
    // screen, so that 保存 and キャンセル can be reached; where it is larger
    // than the screen, its top left corner stays in view. (An opening is
    // placed by Qt, over the main window and on the screen.)
    if (isVisible() && screen() != nullptr) {
        const QRect room = screen()->availableGeometry();
        const QRect frame = frameGeometry();
        const int x = std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width()));
        const int y = std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height()));
        if (x != frame.left() || y != frame.top()) {
            move(x, y);
        }
    }
}

void EditorWindow::load(QString path, QString startText, QString label) {
    path_ = std::move(path);
    startText_ = std::move(startText);
    label_ = std::move(label);
    load();
}

void EditorWindow::unload() {
    holdsRecord_ = false;
    state_ = EditorState();
    // Nothing of the save stays behind in the hidden window, for an
    // assistive tool to read: the box's rows go, the fields are empty and
    // the choosers show no item.
    boxLists_->clear();
    for (TextField* field : heldQuantityFields_) {
        field->clear();
    }
    for (Chooser* chooser : heldItemChoosers_) {
        chooser->setCurrentIndex(-1);
    }
    for (Chooser* chooser : {costumeChooser_, topItemChooser_, boxItemChooser_}) {
        chooser->setCurrentIndex(-1);
    }
    quietly(boxQuantityField_, [](QLineEdit* edit) { edit->clear(); });
    saveCountField_->clear();
    topQuantityField_->clear();
    setWindowTitle(QString());
}

void EditorWindow::load() {
    fitToDesktop();
    unload();
    changedSinceListed_ = false;
    // The record is read aside, under the busy cursor, the windows taking
    // no input meanwhile but painting and answering. A load asked for
    // again replaces the one under way.
    delete reading_;
    reading_ = readAside(
        this,
        [path = toPath(path_), start = utf8(startText_), label = utf8(label_)] {
            EditorState state;
            const Status status = state.loadListed(path, start, label);
            return std::pair{status, std::move(state)};
        },
        [this](std::pair<Status, EditorState> read) {
            reading_ = nullptr;
            emit loadFinished(takeRecord(read.first, std::move(read.second)));
        });
    reading_->keep(std::make_shared<ReadHolds>());
}

bool EditorWindow::takeRecord(Status loaded, EditorState state) {
    state_ = std::move(state);
    if (!loaded) {
        // This window is not shown yet: the message stands over its owner.
        if (loaded.failure() == Failure::RecordChanged) {
            // Another save stands where the picked one was listed: the
            // file changed since the scan, and the list is made again.
            changedSinceListed_ = true;
            prompts().showMessage(parentWidget(), {qtext(kRecordChangedMessage), QString(),
                                                   MessageIcon::Information});
            return false;
        }
        prompts().showMessage(parentWidget(),
                              {qtext(kInvalidDataMessage), QString(), MessageIcon::None});
        prompts().endProgram();
        return false;
    }
    holdsRecord_ = true;
    setWindowTitle(qtext(state_.caption));
    // Filled as the window was made: the window's own changes to the box
    // run no handler (the choosers' handler takes only the user's choice).
    const QSignalBlocker quietQuantityField(boxQuantityField_);
    for (std::size_t k = 0; k < heldItemChoosers_.size(); ++k) {
        heldItemChoosers_[k]->setCurrentIndex(static_cast<int>(state_.held[k].item));
        heldQuantityFields_[k]->setText(qtext(state_.held[k].quantityText));
    }
    boxLists_->fill(state_.box);
    showSelectedSlot();
    saveCountField_->setText(qtext(state_.saveCountText));
    costumeChooser_->setCurrentIndex(static_cast<int>(state_.costume));
    topItemChooser_->setCurrentIndex(static_cast<int>(state_.top.item));
    topQuantityField_->setText(qtext(state_.top.quantityText));
    // Each opening starts at the first field, the box at its top.
    boxLists_->scrollToTop();
    saveCountField_->setFocus(Qt::OtherFocusReason);
    return true;
}

void EditorWindow::connectHandlers() {
    connect(boxLists_, &BoxLists::rowChosen, this, &EditorWindow::onBoxRowChosen);
    // The user's choice, even of the item already shown (a slot without a
    // name keeps the chooser's last item); the window's own changes to the
    // chooser are not choices.
    connect(boxItemChooser_, &QComboBox::activated, this, &EditorWindow::onBoxItemChosen);
    connect(boxQuantityField_, &QLineEdit::textChanged, this, &EditorWindow::onBoxQuantityEdited);
    connect(cancelButton_, &QPushButton::clicked, this, &EditorWindow::onCancel);
    connect(saveButton_, &QPushButton::clicked, this, &EditorWindow::onSave);
}

// Both lists, the box item chooser and the quantity editor show the state's
// selected slot.
void EditorWindow::showSelectedSlot() {
    boxLists_->showRow(static_cast<int>(state_.selected));
    // Only the user's choices run the chooser's handler; setting it here
    // need not be quiet.
    boxItemChooser_->setCurrentIndex(static_cast<int>(state_.boxChooser));
    const QString quantity = qtext(state_.quantityEditorText);
    if (boxQuantityField_->text() != quantity) {
        quietly(boxQuantityField_, [&quantity](QLineEdit* edit) { edit->setText(quantity); });
    }
}

// The handlers do nothing on an editor that holds no record (between
// openings, or once a failed load let it go): nothing of the window should
// reach them then, and no row of the box is there to show a change.
void EditorWindow::onBoxRowChosen(int row) {
    if (!holdsRecord_ || row < 0) {
        return;
    }
    state_.selectSlot(static_cast<std::size_t>(row));
    showSelectedSlot();
}

void EditorWindow::onBoxItemChosen(int code) {
    if (!holdsRecord_ || code < 0) {
        return;
    }
    state_.chooseBoxItem(static_cast<std::size_t>(code));
    boxLists_->setName(static_cast<int>(state_.selected), qtext(state_.box[state_.selected].nameText));
}

void EditorWindow::onBoxQuantityEdited(const QString& text) {
    if (!holdsRecord_) {
        return;
    }
    state_.setQuantityEditorText(utf8(text));
    boxLists_->setQuantity(static_cast<int>(state_.selected),
                           qtext(state_.box[state_.selected].quantityText));
}

void EditorWindow::done(int result) {
    if (saving_ != nullptr) {
        return;  // a save under way ends first; then the editor closes
    }
    GoesAfterLastFrame::done(result);
}

void EditorWindow::onCancel() {
    if (!goingAway()) {
        reject();
    }
}

void EditorWindow::onSave() {
    if (goingAway() || !holdsRecord_ || saving_) {
        return;  // already on its way out, or nothing to save: nothing is saved
    }
    sav([this] { accept(); });  // closes whether or not the save went through
}

// Qt centres a dialog's frame over its owner (adjustPosition, at each
// opening of a window not moved since). A window not made yet takes that
// place as its frame's, and so does a made one whose frame is known; the
// editor's window is made ahead, before any frame, and there Qt took the
// frame's corner for the window's own: the first opening stood a title bar
// higher than every later one (each closing ends the window, so every later
// opening makes it anew). Such a window is moved by its owner's frame,
// which the window manager drew alike. Placed here, it is not placed again
// by Qt on the way to the screen, and is placed anew at the next opening
// (the owner may have moved). All of this is about the X window manager's
// frame: on Wayland the compositor places every window, and there, on Qt
// 6.8, a place asked for at each opening left an editor opened by a key
// where a click on 保存 no longer reached its button (the end-to-end test's
// Wayland pass), so Qt is left to itself.
void EditorWindow::setVisible(bool visible) {
    if (!visible || isVisible() || QGuiApplication::platformName() != QLatin1String("xcb")) {
        GoesAfterLastFrame::setVisible(visible);
        return;
    }
    adjustPosition(parentWidget());
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    const bool madeWithoutFrame = testAttribute(Qt::WA_WState_Created) &&
                                  frameGeometry().topLeft() == geometry().topLeft();
    if (madeWithoutFrame && owner != nullptr && owner->isVisible()) {
        move(pos() + (owner->geometry().topLeft() - owner->frameGeometry().topLeft()));
    }
    GoesAfterLastFrame::setVisible(true);
    setAttribute(Qt::WA_Moved, false);
}

// What holds both windows while a save's file work runs: the busy cursor,
// no input, and the windows busy to assistive tools. The controls stay held
// (ControlsHeld) until the save's message, if any, has been dismissed.
struct EditorWindow::SaveHolds {
    SaveHolds(QWidget* editor, QWidget* owner)
        : controls({editor, owner}),
          fileWork(std::in_place, editor, owner) {}

    struct FileWork {
        FileWork(QWidget* editor, QWidget* owner) : unavailable({editor, owner}) {}
        BusyCursor busy;
        InputHeld input;
        UnavailableWhileSaving unavailable;
    };
    ControlsHeld controls;
    std::optional<FileWork> fileWork;
};

void EditorWindow::sav(std::function<void()> then) {
    if (!holdsRecord_ || saving_) {
        return;
    }
    for (std::size_t k = 0; k < heldItemChoosers_.size(); ++k) {
        state_.held[k].item = static_cast<std::size_t>(heldItemChoosers_[k]->currentIndex());
        state_.held[k].quantityText = utf8(heldQuantityFields_[k]->text());
    }
    state_.top.item = static_cast<std::size_t>(topItemChooser_->currentIndex());
    state_.top.quantityText = utf8(topQuantityField_->text());
    state_.costume = static_cast<std::size_t>(costumeChooser_->currentIndex());
    state_.saveCountText = utf8(saveCountField_->text());
    // One save at a time, whatever asks for another: from here until the
    // save is over neither window carries anything out, and the file work
    // (the lock wait, the read, the writes, a sync that may take seconds)
    // runs aside on a copy of the state while both windows keep painting
    // and answering. The message, if any, comes once the file is let go.
    // A signal that asks the program to end ends the lock wait, with nothing
    // written yet, or lets the writes and the sync run to their end; then
    // the program quits with nothing more to say. Once one has come, no
    // save starts.
    if (quitSignal() != 0) {
        if (then) {
            then();
        }
        return;
    }
    saving_ = std::make_unique<SaveHolds>(this, parentWidget());
    saveAside(
        this, [snapshot = state_] { return snapshot.commit(keepWaitingForLock); },
        [this, then = std::move(then)](Status saved) {
            saving_->fileWork.reset();
            if (quitSignal() == 0 && !saved) {
                prompts().showMessage(this, {qtext(saveFailureMessage(saved.failure())), QString(),
                                             MessageIcon::Critical, true});
            }
            saving_.reset();
            if (then) {
                then();
            }
            emit saveFinished();
        });
}

}  // namespace rokan::ui
