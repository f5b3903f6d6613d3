#include "ui/card_drop.h"

#include <QFileInfo>
#include <QList>
#include <QMimeData>
#include <QUrl>

namespace rokan::ui {

QString droppedCardPath(const QMimeData& data) {
    if (!data.hasUrls()) {
        return {};  // plain text, even a path, is not a file
    }
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) {
        return {};
    }
    const QString path = urls.front().toLocalFile();
    // A pipe or a device would hold the scan up reading it; a folder has no saves.
    return QFileInfo(path).isFile() ? path : QString();
}

Qt::DropAction cardDropAction(Qt::DropActions offered) {
    if (offered.testFlag(Qt::CopyAction)) {
        return Qt::CopyAction;
    }
    if (offered.testFlag(Qt::LinkAction)) {
        return Qt::LinkAction;
    }
    return Qt::IgnoreAction;
}

}  // namespace rokan::ui
