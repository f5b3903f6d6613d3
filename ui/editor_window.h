// The editor window, object name "editor" (class EditorWindow): one save record
// shown through its controls; every edit goes to the EditorState behind it.
#pragma once

#include <QDialog>
#include <QString>
#include <array>

#include "editor/editor_state.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace rokan::ui {

class EditorWindow : public QDialog {
    Q_OBJECT

public:
    // An editor with its controls built and its fixed lists (item and
    // costume names) filled, waiting for a record: the main window keeps
    // one ready while it is idle, so a click only loads and shows it.
    explicit EditorWindow(QWidget* owner);
    // The same, for the record at startText in the image at path, listed as
    // label.
    EditorWindow(QString path, QString startText, QString label, QWidget* owner);

    // Loads the record into the controls, once per window. On invalid data
    // it shows the message over its owner and ends the program, and returns
    // false.
    bool load();
    bool load(QString path, QString startText, QString label);

    // For an editor kept ready: makes its window and the image it is drawn
    // into now, unseen. A window's first showing otherwise allocates its
    // image and touches every page of it first, which cost as much as all
    // the drawing of the controls. The showing still draws every control.
    void prepareWindow();

    const EditorState& state() const { return state_; }

    // Selecting a row in either box list selects that slot in both.
    void onNameListRowChanged();
    void onQuantityListRowChanged();
    // Scrolling either box list scrolls the other to the same first row.
    void onNameListScrolled(int firstRow);
    void onQuantityListScrolled(int firstRow);
    // The user chose an item for the selected slot in the box item chooser.
    void onBoxItemChosen(int code);
    // The user typed in the selected slot's quantity field.
    void onBoxQuantityEdited(const QString& text);
    void onCancel();
    // 保存: saves and closes, whether or not the save went through.
    void onSave();
    // The write-back: takes the held, top, costume and save count controls
    // into the state and saves; shows the failure's message when it fails.
    void sav();

private:
    void selectRow(int row);
    void showSelectedSlot();
    void connectHandlers();

    QString path_;
    QString startText_;
    QString label_;
    EditorState state_;
    int boxRowHeight_ = 0;

    QLineEdit* saveCountField_;
    QComboBox* costumeChooser_;
    QComboBox* topItemChooser_;
    QLineEdit* topQuantityField_;
    std::array<QComboBox*, 10> heldItemChoosers_{};
    std::array<QLineEdit*, 10> heldQuantityFields_{};
    QListWidget* boxNameList_;
    QListWidget* boxQuantityList_;
    QComboBox* boxItemChooser_;
    QLineEdit* boxQuantityField_;
    QPushButton* saveButton_;
    QPushButton* cancelButton_;
};

}  // namespace rokan::ui
