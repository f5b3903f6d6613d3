// The program's windows in a process of their own, started as the program
// starts them, with one call of the save slowed down the way a slow USB
// stick or a network share slows it, so that tests can end the process
// (a signal, the display going away) at a chosen moment of a save.
//
//   rokan-window-probe <card> <start> save|idle|scan <count> <slot> <quantity>
//                      [write|sync|refuse|read <ms>]
//
// Opens the editor on the record at <start> over the main window, types
// <count> as the save count and <quantity> for box slot <slot>, and, with
// save, presses 保存; idle leaves the editor open; scan instead has the main
// window scan the card (再検査). write makes every write of the save take
// <ms> more, sync the sync; refuse is write, and the system refuses the
// second write (EIO), as a failing medium does; read makes every read of
// the card by the windows (the opening's, the scan's) take <ms> more. On
// its standard output, each with the time it happened (CLOCK_MONOTONIC, in
// nanoseconds):
//   shown <t>               the editor is open and edited
//   lock-refused <t>        the first try at the card's lock found it held
//   write-returned <n> <t>  the save's nth write call returned
//   sync-begins <t> / sync-returned <t>
//   read-begins <t> / read-returned <t>  a slowed read
// Ends as the program does: 0 after the editor closed, or by the signal
// that asked it to end.
// With ROKAN_PROBE_PAINT_MS=<ms> in its environment the main window paints
// itself again every <ms>, as a window with moving contents does, so that
// the windows' thread keeps writing to the display.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/save_scanner.h"
#include <thread>

#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "core/card_image.h"
#include "ui/windows/editor_window.h"
#include "ui/windows/main_window.h"
#include "ui/work/quit_signals.h"
#include "ui/windows/start_up.h"

namespace {

// One line on standard output, written at once (also from the save's thread).
void mark(const char* what, int n = -1) {
    const int savedErrno = errno;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long t = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    char line[96];
    const int length = n >= 0 ? std::snprintf(line, sizeof line, "%s %d %lld\n", what, n, t)
                              : std::snprintf(line, sizeof line, "%s %lld\n", what, t);
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line, static_cast<size_t>(length));
    errno = savedErrno;
}

void slowDown(std::string_view call, std::chrono::milliseconds by) {
    rokan::SaveCalls& calls = rokan::saveCalls();
    calls.lock = [refused = false](int fd) mutable {
        const int result = ::flock(fd, LOCK_EX | LOCK_NB);
        if (result != 0 && !refused) {
            refused = true;
            mark("lock-refused");
        }
        return result;
    };
    const bool refuse = call == "refuse";
    const auto writeBy = call == "write" || refuse ? by : std::chrono::milliseconds(0);
    calls.pwrite = [writeBy, refuse, n = 0](int fd, const void* bytes, std::size_t size,
                                            std::uint64_t at) mutable -> long {
        std::this_thread::sleep_for(writeBy);
        long result = -1;
        if (refuse && n == 1) {
            errno = EIO;
        } else {
            result = ::pwrite(fd, bytes, size, static_cast<off_t>(at));
        }
        mark("write-returned", ++n);
        return result;
    };
    const auto syncBy = call == "sync" ? by : std::chrono::milliseconds(0);
    calls.fsync = [syncBy](int fd) {
        mark("sync-begins");
        std::this_thread::sleep_for(syncBy);
        const int result = ::fsync(fd);
        mark("sync-returned");
        return result;
    };
}

// Every read of the card from now on takes by more.
void slowReads(std::chrono::milliseconds by) {
    rokan::readCalls().pread = [by](int fd, void* bytes, std::size_t size,
                                    std::uint64_t at) -> long {
        mark("read-begins");
        std::this_thread::sleep_for(by);
        const long result = ::pread(fd, bytes, size, static_cast<off_t>(at));
        mark("read-returned");
        return result;
    };
}

template <typename Control>
Control* control(QWidget* window, const char* name) {
    auto* found = window->findChild<Control*>(QString::fromLatin1(name));
    if (found == nullptr) {
        std::fprintf(stderr, "no control %s\n", name);
        std::exit(2);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 9) {
        std::fputs("usage: rokan-window-probe <card> <start> save|idle|scan <count> <slot> <quantity>"
                   " [write|sync|refuse|read <ms>]\n",
                   stderr);
        return 2;
    }
    const QString card = QString::fromLocal8Bit(argv[1]);
    const QString start = QString::fromLatin1(argv[2]);
    const bool save = std::string_view(argv[3]) == "save";
    const QString count = QString::fromLatin1(argv[4]);
    const int slot = std::atoi(argv[5]);
    const QString quantity = QString::fromLatin1(argv[6]);
    const bool scan = std::string_view(argv[3]) == "scan";
    const bool readsSlowed = argc == 9 && std::string_view(argv[7]) == "read";
    if (argc == 9 && !readsSlowed) {
        slowDown(argv[7], std::chrono::milliseconds(std::atoi(argv[8])));
    } else {
        slowDown("none", std::chrono::milliseconds(0));
    }

    int status = 0;
    {
        QApplication app(argc, argv);
        rokan::ui::prepareApplication(app);
        rokan::ui::installQuitSignals();
        rokan::ui::MainWindow window;
        window.show();
        QTimer painting;
        if (const char* every = std::getenv("ROKAN_PROBE_PAINT_MS")) {
            QObject::connect(&painting, &QTimer::timeout, &window, [&window] { window.repaint(); });
            painting.start(std::atoi(every));
        }
        QTimer::singleShot(0, &window, [&] {
            // The save as the list shows it.
            QString label;
            for (const rokan::ScanEntry& entry : rokan::scanImage(argv[1]).entries) {
                if (QString::fromStdString(entry.startText) == start) {
                    label = QString::fromStdString(entry.label);
                }
            }
            if (readsSlowed) {
                slowReads(std::chrono::milliseconds(std::atoi(argv[8])));
            }
            if (scan) {
                QObject::connect(&window, &rokan::ui::MainWindow::scanned,
                                 [] { QCoreApplication::exit(0); });
                control<QLineEdit>(&window, "pathField")->setText(card);
                control<QPushButton>(&window, "rescanButton")->click();
                return;
            }
            auto* editor = new rokan::ui::EditorWindow(card, start, label, &window);
            QObject::connect(editor, &rokan::ui::EditorWindow::loadFinished, [&, editor](bool loaded) {
                if (!loaded) {
                    return;
                }
                QTimer::singleShot(0, editor, [&, editor] {
                    control<QLineEdit>(editor, "saveCountField")->setText(count);
                    control<QListWidget>(editor, "boxNameList")->setCurrentRow(slot);
                    control<QLineEdit>(editor, "boxQuantityField")->setText(quantity);
                    mark("shown");
                    if (save) {
                        control<QPushButton>(editor, "saveButton")->click();
                    }
                });
                editor->exec();
                QCoreApplication::exit(0);
            });
            editor->load();
        });
        if (rokan::ui::quitSignal() == 0) {
            status = QApplication::exec();
        }
    }
    rokan::ui::endAsSignalled();
    return status;
}
