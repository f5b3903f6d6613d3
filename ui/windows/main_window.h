// The main window, object name "main" (class MainWindow: `main` is taken by
// C++): path, list of saves found, rescan, and the door to the editor.
#pragma once

#include <QString>
#include <QWidget>

#include "ui/windows/last_frame_wait.h"
#include "ui/windows/titles.h"
#include "ui/layout/window_layout.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QShowEvent;

namespace rokan::ui {

class EditorWindow;
class PushButton;
class SaveList;
class TextField;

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

    // Whether the editor stands built and waiting for the next opening.
    bool editorReady() const { return editor_ != nullptr && !editorOpen_; }

    // Places the controls again for the desktop as it is now (font, style,
    // screen), as a fresh start would; the editor follows at its next
    // opening, or now if it is open.
    void fitToDesktop();

protected:
    // A new font or style places the controls again, once Qt has handed the
    // change to every widget.
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A card file dropped anywhere on the window opens as if chosen with "...".
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The controls as built from the window's layout table.
    Controls controls_;
    // Builds an editor, unseen, the next time this window has
    // nothing else to do, so an opening only loads and shows it.
    void prepareEditorWhenIdle();
    // Tells assistive tools how many saves the last scan found: the save
    // list and the controls that start a scan carry the count as their
    // description, and a screen reader speaks it from the control the user
    // is on. Forgotten once the list no longer shows that scan's saves.
    void describeScanOutcome(int saves);
    void forgetScanOutcome();
    // Fits both windows to the desktop once the events at hand are handled.
    void fitToDesktopLater();

    TextField* pathField_;
    PushButton* browseButton_;
    PushButton* rescanButton_;
    SaveList* saveList_;
    QString chosenStart_;
    bool editorOpen_ = false;
    // One editor for the program's whole run, built while idle and hidden
    // between openings: a window destroyed and made anew at every opening
    // is what Qt's Wayland plugin of Qt 6.4 could not always survive.
    EditorWindow* editor_ = nullptr;
    bool editorPreparing_ = false;
    bool fitPending_ = false;
    bool watchingWindowScreen_ = false;
    bool scanning_ = false;
    // A close goes once the last frame is answered (Qt 6.4 on Wayland).
    LastFrameWait lastFrame_{this};
};

}  // namespace rokan::ui
