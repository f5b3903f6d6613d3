// The editor window, object name "editor" (class EditorWindow): one save record
// shown through its controls; every edit goes to the EditorState behind it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "editor/editor_state.h"
#include "ui/windows/last_frame_wait.h"
#include "ui/layout/window_controls.h"

namespace rokan::ui {

class BoxLists;
class ReadEnd;
class Chooser;
class PushButton;
class TextField;

class EditorWindow : public GoesAfterLastFrame<QDialog> {
    Q_OBJECT

public:
    // An editor with its controls built and its fixed lists (item and
    // costume names) filled, waiting for a record: the main window keeps
    // one for the whole run, hidden between openings, so a click only
    // loads and shows it.
    explicit EditorWindow(QWidget* owner);
    // The same, for the record at startText in the image at path, listed as
    // label.
    EditorWindow(QString path, QString startText, QString label, QWidget* owner);
    ~EditorWindow() override;

    // Reads the record aside and loads it into the controls, placed for the
    // desktop as it is now, with nothing left of an earlier opening; then
    // tells loadFinished(true). On invalid data it shows the message over
    // its owner, ends the program and tells loadFinished(false). Where
    // another save now stands at the start than the one listed as label, it
    // says the file changed and tells loadFinished(false), and
    // changedSinceListed() tells so; the program goes on. Nothing is told
    // when the program ends first.
    void load();
    void load(QString path, QString startText, QString label);
    bool changedSinceListed() const { return changedSinceListed_; }
    // Lets go of the record once the window has closed: the controls are
    // emptied, and the handlers do nothing until the next load.
    void unload();

    // For the editor kept ready: makes its window now, unseen, so the first
    // opening only shows it.
    void prepareWindow();

    // Places the controls again for the desktop as it is now (font, style,
    // screen); does nothing where nothing changed.
    void fitToDesktop();

    const EditorState& state() const { return state_; }

    // A row made current in either box list selects that slot in both.
    void onBoxRowChosen(int row);
    // The user chose an item for the selected slot in the box item chooser.
    void onBoxItemChosen(int code);
    // The user typed in the selected slot's quantity field.
    void onBoxQuantityEdited(const QString& text);
    void onCancel();
    // 保存: saves and closes, whether or not the save went through.
    void onSave();
    // The write-back: takes the held, top, costume and save count controls
    // into the state and saves; shows the failure's message when it fails.
    // The file work runs aside; then goes on once the save is over (and its
    // message dismissed), and saveFinished is told. Nothing is saved while
    // a save is under way, or without a record.
    void sav(std::function<void()> then = {});

    // Shown, the window is placed over its owner anew, in the same place
    // at every opening (see the .cpp).
    void setVisible(bool visible) override;
    // Nothing closes the editor while a save is under way.
    void done(int result) override;

signals:
    void loadFinished(bool loaded);
    void saveFinished();

protected:
    // A new font or style, while the window is shown, places it again once
    // Qt has handed the change to every widget.
    void changeEvent(QEvent* event) override;
    // The frames' lines, under the frames.
    void paintEvent(QPaintEvent* event) override;

private:
    struct SaveHolds;

    // Loads a record read aside into the controls; whether it was loaded.
    bool takeRecord(Status loaded, EditorState state);
    void showSelectedSlot();
    void connectHandlers();

    QString path_;
    QString startText_;
    QString label_;
    EditorState state_;
    Controls controls_;
    bool fitPending_ = false;
    bool changedSinceListed_ = false;
    // A record is loaded into the controls (from a load that went through
    // until unload).
    bool holdsRecord_ = false;
    // The read of a record under way, if any.
    QPointer<ReadEnd> reading_;
    // The holds of a save under way, if any.
    std::unique_ptr<SaveHolds> saving_;

    TextField* saveCountField_;
    Chooser* costumeChooser_;
    Chooser* topItemChooser_;
    TextField* topQuantityField_;
    std::array<Chooser*, 10> heldItemChoosers_{};
    std::array<TextField*, 10> heldQuantityFields_{};
    BoxLists* boxLists_;
    Chooser* boxItemChooser_;
    TextField* boxQuantityField_;
    PushButton* saveButton_;
    PushButton* cancelButton_;
};

}  // namespace rokan::ui
