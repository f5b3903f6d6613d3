// Start-up: create and show the main window; the windows do the rest.
#include <QApplication>

#include "ui/main_window.h"
#include "ui/start_up.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    rokan::ui::prepareApplication(app);
    rokan::ui::MainWindow window;
    window.show();
    return QApplication::exec();
}
