// The editor window, object name "binch" (class BinchWindow): one save record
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

class BinchWindow : public QDialog {
    Q_OBJECT

public:
    // The record at startText in the image at path, listed as label.
    BinchWindow(QString path, QString startText, QString label, QWidget* owner);

    // Loads the record into the controls. On invalid data it shows the
    // message and ends the program, and returns false.
    bool Form_Load();

    const EditorState& state() const { return state_; }

    void List1_Click();
    void List4_Click();
    void List1_Scroll(int firstRow);
    void List4_Scroll(int firstRow);
    void Combo1_Click(int code);
    void Text2_Change(const QString& text);
    void Command1_Click();
    void Command2_Click();
    // The write-back: takes the held, top, costume and save count controls
    // into the state and saves; shows the abort message when it fails.
    void sav();

private:
    void selectRow(int row);
    void showSelectedSlot();
    void connectHandlers();

    QString path_;
    QString startText_;
    QString label_;
    EditorState state_;

    QLineEdit* Text1;
    QComboBox* Combo2;
    QComboBox* Combo4;
    QLineEdit* Text4;
    std::array<QComboBox*, 10> Combo3{};
    std::array<QLineEdit*, 10> Text3{};
    QListWidget* List1;
    QListWidget* List4;
    QComboBox* Combo1;
    QLineEdit* Text2;
    QPushButton* Command2;
    QPushButton* Command1;
    QListWidget* List2;
    QListWidget* List3;
};

}  // namespace rokan::ui
