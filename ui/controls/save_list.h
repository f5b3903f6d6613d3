// The main window's list of the saves found. Only the user chooses an entry:
// a click, or a key. Focus arriving in the freshly scanned list (by Tab, or
// handed back by a window manager when the editor closes) makes a row
// current without selecting it, so the selection, not the current row, is
// what chooses. An entry selected by a key is chosen when that key is
// released, as a push button pressed with the space bar is: a screen reader
// that takes the key a moment after it was pressed then still finds this
// window active, and meets the editor through its own window and focus
// news, which it speaks, instead of finding it up already while it handles
// the key and taking its first field without a word (Orca 48).
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <initializer_list>
#include <vector>

#include "ui/controls/list_box.h"

namespace rokan::ui {

class SaveList : public ListBox {
    Q_OBJECT

public:
    explicit SaveList(QWidget* parent);

    // An entry for a save labelled label that starts at startText.
    void addEntry(const QString& label, const QString& startText);
    // The start text of the entry at row, or of the current entry (-1).
    QString startText(int row = -1) const;

    // What the list tells of the last scan (save_list_speech.cpp): the list
    // and the controls that start a scan carry how many saves it found as
    // their description, and a screen reader speaks it from the control the
    // user is on; from Qt 6.8 it is announced too. Forgotten once the list
    // no longer shows that scan's saves.
    void setScanStarters(std::initializer_list<QWidget*> starters);
    void tellScanOutcome();
    void forgetScanOutcome();
    // After a scan that starter (a text field) started with Enter: where no
    // announcement tells the count (Qt 6.4), the list takes the focus, and
    // is heard with its entry and size.
    void beHeardAfterScanFrom(QWidget* starter);

signals:
    // The user chose the selected entry; sent once the list has finished
    // handling the click or key, so a rescan does not pull the list out
    // from under it.
    void entryChosen();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QList<QWidget*> scanTellers();
    void chooseLater();
    void chooseWaitingEntry();

    // The key last pressed in the list, until it is released (0: none).
    int keyDown_ = 0;
    // Runs from a release of that key that does not say it is a repeat until
    // the key counts as let go: a press of the key before it ends was the X
    // server's repeat after all (HeldKeys::isRepeat).
    QTimer keyReleaseSettling_;
    // An entry that key selected, waiting for the key's release.
    bool chooseOnKeyRelease_ = false;
    std::vector<QPointer<QWidget>> scanStarters_;
};

}  // namespace rokan::ui
