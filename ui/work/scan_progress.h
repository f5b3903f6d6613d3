// A scan of the main window's file that keeps the windows alive: the file
// is read on a thread of its own while the windows keep painting and
// answering, and a scan that takes a while shows how far it has read and
// can be stopped.
#pragma once

#include <chrono>
#include <filesystem>

#include "core/save_scanner.h"

class QWidget;

namespace rokan::ui {

// How long a scan runs before its progress dialog shows.
inline constexpr std::chrono::milliseconds kScanProgressDelay{1000};

// Scans the file at path and returns what the scan found. Meanwhile the
// busy cursor shows and window carries nothing out (input to it is
// dropped, its controls are held); timers, painting and the window
// manager's requests go on. Once the scan has run for kScanProgressDelay a
// progress dialog over window shows how far the file is read; its 中止
// button (or Esc, or its close box) stops the scan, which then gives what
// it found so far, marked stopped.
ScanResult scanWithProgress(QWidget* window, const std::filesystem::path& path);

}  // namespace rokan::ui
