#include "ui/windows/card_drop.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMimeData>
#include <QUrl>

namespace rokan::ui {
namespace {

// The path a file URL names on this machine: no host, or "localhost",
// which RFC 8089 defines as this machine. Any other host is another
// machine, even if a folder here has its name. Empty when the URL names
// no file here.
QString localPath(const QUrl& url) {
    if (!url.isLocalFile()) {
        return {};
    }
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        return {};
    }
    // The name's bytes as the file manager sent them. Bytes that are not
    // valid in the file system's encoding (UTF-8) would read as U+FFFD and
    // name another file, and a NUL would cut the name short: such a name
    // does not come back from text, so the drop is refused.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
    const QString path = QFile::decodeName(bytes);
    if (bytes.isEmpty() || bytes.contains('\0') || QFile::encodeName(path) != bytes) {
        return {};
    }
    return path;
}

}  // namespace

QString droppedCardPath(const QMimeData& data) {
    if (!data.hasUrls()) {
        return {};  // plain text, even a path, is not a file
    }
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1) {
        return {};
    }
    const QString path = localPath(urls.front());
    // A pipe or a device would hold the scan up reading it; a folder has no saves.
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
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
