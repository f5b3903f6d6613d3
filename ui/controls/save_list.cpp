#include "ui/controls/save_list.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/controls/held_keys.h"

namespace rokan::ui {
namespace {

// The entries keep their save's start text here.
constexpr int kStartTextRole = Qt::UserRole;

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

}  // namespace

SaveList::SaveList(QWidget* parent) : ListBox(parent) {
    keyReleaseSettling_.setSingleShot(true);
    keyReleaseSettling_.setInterval(HeldKeys::kReleaseSettleMs);
    HeldKeys::keepWhereTheyWentDown();  // which notes the releases' times
    connect(&keyReleaseSettling_, &QTimer::timeout, this, [this] {
        keyDown_ = 0;
        chooseWaitingEntry();
    });
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (selectedItems().isEmpty()) {
            return;
        }
        if (keyDown_ != 0) {
            chooseOnKeyRelease_ = true;
        } else {
            chooseLater();
        }
    });
    // Enter on the current entry selects it, as the space bar does. (A
    // double click has selected its entry with its first press.)
    connect(this, &QListWidget::activated, this, [this](const QModelIndex& index) {
        if (selectedItems().isEmpty()) {
            setCurrentRow(index.row(), QItemSelectionModel::ClearAndSelect);
        }
    });
}

void SaveList::addEntry(const QString& label, const QString& startText) {
    auto* entry = new QListWidgetItem(label, this);
    entry->setData(kStartTextRole, startText);
}

QString SaveList::startText(int row) const {
    const QListWidgetItem* entry = row < 0 ? currentItem() : item(row);
    return entry != nullptr ? entry->data(kStartTextRole).toString() : QString();
}

void SaveList::chooseLater() {
    QMetaObject::invokeMethod(this, &SaveList::entryChosen, Qt::QueuedConnection);
}

void SaveList::chooseWaitingEntry() {
    if (chooseOnKeyRelease_) {
        chooseOnKeyRelease_ = false;
        chooseLater();
    }
}

void SaveList::keyPressEvent(QKeyEvent* event) {
    // A modifier held down does not make a click a key's selection.
    if (!isModifierKey(event->key())) {
        // The same key again: it is still down. Another key: its release is
        // now the one awaited.
        keyReleaseSettling_.stop();
        keyDown_ = event->key();
    }
    ListBox::keyPressEvent(event);
}

void SaveList::keyReleaseEvent(QKeyEvent* event) {
    // A release not marked as a repeat may still be one (HeldKeys::isRepeat):
    // it counts once a short while has passed with no repeat press.
    if (!HeldKeys::isRepeat(*event) && event->key() == keyDown_) {
        keyReleaseSettling_.start();
    }
    ListBox::keyReleaseEvent(event);
}

void SaveList::mousePressEvent(QMouseEvent* event) {
    keyReleaseSettling_.stop();
    keyDown_ = 0;  // the mouse selects, and chooses at once
    ListBox::mousePressEvent(event);
}

void SaveList::focusOutEvent(QFocusEvent* event) {
    // The release will not come here: what the key selected is chosen now.
    keyReleaseSettling_.stop();
    keyDown_ = 0;
    chooseWaitingEntry();
    ListBox::focusOutEvent(event);
}

}  // namespace rokan::ui
