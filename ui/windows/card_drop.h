// What a drag onto the main window may carry: exactly one card file.
#pragma once

#include <QString>
#include <Qt>

class QMimeData;

namespace rokan::ui {

// The path of the one regular file on this machine that data names as its
// only URL (file:///... or file://localhost/...), or an empty text when it
// names several, a folder, a device, another machine, a name that is not
// valid in the file system's encoding, or nothing but text.
QString droppedCardPath(const QMimeData& data);

// How the window takes a card: by copy, else by link, never by move, so the
// file manager that sent it keeps its file. IgnoreAction when neither is offered.
Qt::DropAction cardDropAction(Qt::DropActions offered);

}  // namespace rokan::ui
