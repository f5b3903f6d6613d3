// The main window, object name "main" (class MainWindow: `main` is taken by
// C++): path, list of saves found, rescan, and the door to the editor.
#pragma once

#include <QString>
#include <QWidget>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace rokan::ui {

// The application title and the caption the main window shows.
QString applicationTitle();
QString mainCaption();

// The file dialog's filter: card images (lower and upper case) and all files.
QString imageFileFilter();

class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Handlers, named after their control and event.
    void Form_Load();
    void Command1_Click();
    void Command2_Click();
    void List1_Click();
    // Replaces the list with the saves found in the file named by Text1.
    void readmem();

protected:
    // A card file dropped anywhere on the window opens as if chosen with "...".
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QLineEdit* Text1;
    QPushButton* Command1;
    QPushButton* Command2;
    QListWidget* List1;
    QListWidget* List2;
    QLineEdit* Text2;
};

}  // namespace rokan::ui
