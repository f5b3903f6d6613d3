// The main window, object name "main" (class MainWindow: `main` is taken by
// C++): path, list of saves found, rescan, and the door to the editor.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/save_scanner.h"
#include "ui/work/controls_held.h"

#include "ui/windows/last_frame_wait.h"
#include "ui/windows/titles.h"
#include "ui/layout/window_controls.h"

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
    // An entry of the save list was selected: the editor loads its save and
    // opens, and the list is scanned again once the editor has closed.
    // Nothing happens while an editor is opening or open.
    void onSaveSelected();
    // Replaces the save list with the saves found in the path field's file:
    // the list empties now, and fills once the scan is over (scanned).
    void readmem();

    // Where the save the editor was last opened on starts, as decimal text.
    const QString& chosenStart() const { return chosenStart_; }

    // Whether the editor stands built and waiting for the next opening.
    bool editorReady() const { return editor_ != nullptr && editorOpen_ == nullptr; }

    // Places the controls again for the desktop as it is now (font, style,
    // screen), as a fresh start would; the editor follows at its next
    // opening, or now if it is open.
    void fitToDesktop();

signals:
    // A scan is over and its saves are listed (its message, if any,
    // dismissed).
    void scanned();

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
    void makeEditor();
    void onEditorLoaded(bool loaded);
    void onEditorClosed();
    // Scans the path field's file, then goes on with then.
    void scan(std::function<void()> then);
    void listScan(const ScanResult& result, const QString& currentStart);
    bool takesCards() const;
    // Fits both windows to the desktop once the events at hand are handled.
    void fitToDesktopLater();

    TextField* pathField_;
    PushButton* browseButton_;
    PushButton* rescanButton_;
    SaveList* saveList_;
    QString chosenStart_;
    // While the editor opens and stands open: this window's controls held.
    std::unique_ptr<ControlsHeld> editorOpen_;
    // The scan under way, if any.
    QPointer<QObject> scan_;
    // One editor for the program's whole run, built while idle and hidden
    // between openings: a window destroyed and made anew at every opening
    // is what Qt's Wayland plugin of Qt 6.4 could not always survive.
    EditorWindow* editor_ = nullptr;
    bool editorPreparing_ = false;
    bool fitPending_ = false;
    bool watchingWindowScreen_ = false;
    // A close goes once the last frame is answered (Qt 6.4 on Wayland).
    LastFrameWait lastFrame_{this};
};

}  // namespace rokan::ui
