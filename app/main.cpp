// Start-up: create and show the main window; the windows do the rest. A
// signal that asked the program to end does so once the windows are gone.
#include <QApplication>

#include "ui/windows/main_window.h"
#include "ui/work/quit_signals.h"
#include "ui/windows/start_up.h"

int main(int argc, char** argv) {
    int status = 0;
    {
        QApplication app(argc, argv);
        rokan::ui::prepareApplication(app);
        rokan::ui::installQuitSignals();
        rokan::ui::MainWindow window;
        window.show();
        // A signal handled while the windows were being made has no event
        // loop to end yet.
        if (rokan::ui::quitSignal() == 0) {
            status = QApplication::exec();
        }
    }
    rokan::ui::endAsSignalled();
    return status;
}
