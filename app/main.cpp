// Start-up: create and show the main window; the windows do the rest.
#include <QApplication>

#include "ui/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(rokan::ui::applicationTitle());
    rokan::ui::MainWindow window;
    window.show();
    return QApplication::exec();
}
