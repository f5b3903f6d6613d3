// A key held down acts only where it went down. The window system repeats a
// held key wherever the focus is by then: Enter held in the path field
// reached the list of saves once the scan had moved the focus there, and
// opened a save on its release; Enter held on 保存 saved, closed the editor,
// and opened it again from the list; Enter or Esc held through a scan
// pressed the progress dialog's stop and then the message's OK. A repeat
// that reaches another control than the one the key went down on is
// dropped; the key's release still passes.
#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace rokan::ui {

class HeldKeys : public QObject {
    Q_OBJECT

public:
    // Puts the one application-wide filter in place, once.
    static void keepWhereTheyWentDown();

    // Whether a key event repeats a key held down. Under X a held key
    // repeats as a release and a press with one time, and Qt marks the pair
    // as a repeat only when the press is already queued behind the release
    // (a third of the releases of a key held for 2 s, on an idle machine,
    // were not). So a press is a repeat when marked so or sent at the very
    // time of its key's last release (which the filter notes); a release
    // only when marked: an unmarked one is the key let go only once
    // kReleaseSettleMs have passed with no repeat press.
    static bool isRepeat(const QKeyEvent& event);
    // A finger cannot lift and press again this fast; the repeat's press
    // follows its release within a millisecond or two.
    static constexpr int kReleaseSettleMs = 50;

    // For a key event that input held back (InputHeld) before this filter
    // saw it: its release still counts as the key's last, so the repeat's
    // press that follows once input goes on again is known for one; and a
    // key that went down meanwhile went down on no control, so its repeats
    // act nowhere.
    static void heldBack(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace rokan::ui
