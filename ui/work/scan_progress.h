// A scan of the main window's file that keeps the windows alive: the file
// is read on a thread of its own while the windows keep painting and
// answering, and a scan that takes a while shows how far it has read and
// can be stopped.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "core/save_scanner.h"

class QObject;
class QWidget;

namespace rokan::ui {

// How long a scan runs before its progress dialog shows.
inline constexpr std::chrono::milliseconds kScanProgressDelay{1000};

// Scans the file at path aside and returns at once, with the scan under
// way: a child of window, which abandons the scan when deleted. Meanwhile
// the busy cursor shows and window carries nothing out (input to it is
// dropped, its controls are held); timers, painting and the window
// manager's requests go on. Once the scan has run for kScanProgressDelay a
// progress dialog over window shows how far the file is read; its 中止
// button (or Esc, or its close box) stops the scan, which then gives what
// it found so far, marked stopped. Once the scan is over, the dialog and
// the holds go and done is called with what it found, on this thread, from
// the event loop. A scan the program's end abandons calls nothing.
QObject* scanWithProgress(QWidget* window, const std::filesystem::path& path,
                          std::function<void(ScanResult)> done);

}  // namespace rokan::ui
