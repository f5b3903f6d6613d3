// The main window, object name "main" (class MainWindow: `main` is taken by
// C++): path, list of saves found, rescan, and the door to the editor.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace rokan::ui {

class EditorWindow;

// The application title and the caption the main window shows.
QString applicationTitle();
QString mainCaption();

// The file dialog's filter: card images (lower and upper case) and all files.
QString imageFileFilter();

class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // "...": a card chosen in the file dialog is put in the path field and
    // scanned.
    void onBrowse();
    // 再検査: scans the path field's file again.
    void onRescan();
    // Enter in the path field: scans, as 再検査 does, and takes the user to
    // the saves found where no announcement tells them.
    void onPathEntered();
    // The path field changed: the list and the chosen start empty until the
    // next scan, so the list never describes another file than the path.
    void onPathEdited();
    // An entry of the save list was selected: the editor opens on its save,
    // and the list is scanned again once the editor has closed. Nothing
    // happens while an editor is open.
    void onSaveSelected();
    // Replaces the save list with the saves found in the path field's file.
    void readmem();

    // Where the save the editor was last opened on starts, as decimal text.
    const QString& chosenStart() const { return chosenStart_; }

    // Whether an editor stands built and waiting for the next opening.
    bool editorReady() const { return readyEditor_ != nullptr; }

protected:
    // A new font or style drops the editor kept ready: it was measured in
    // the old one.
    void changeEvent(QEvent* event) override;
    // A card file dropped anywhere on the window opens as if chosen with "...".
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Follows the keys pressed and released in the save list, so that an
    // entry a key selects opens when that key is released.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Builds an editor, unseen and unheard, the next time this window has
    // nothing else to do, so an opening only loads and shows it.
    void prepareEditorWhenIdle();
    // Opens the entry a key selected, if one waits for its key's release.
    void openWaitingEntry();

    QLineEdit* pathField_;
    QPushButton* browseButton_;
    QPushButton* rescanButton_;
    // Each entry shows a save's label and keeps its start text as item data.
    QListWidget* saveList_;
    QString chosenStart_;
    bool editorOpen_ = false;
    std::unique_ptr<EditorWindow> readyEditor_;
    bool editorPreparing_ = false;
    bool scanning_ = false;
    // The key last pressed in the save list, until it is released (0: none).
    int keyDownInList_ = 0;
    // An entry that key selected, waiting for the key's release to open.
    bool openOnKeyRelease_ = false;
};

}  // namespace rokan::ui
