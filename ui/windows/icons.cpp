#include "ui/windows/icons.h"

#include <QImage>
#include <QPixmap>

#include "ui/windows/icon_pixels.h"

namespace rokan::ui {
namespace {

// Kept as pixels rather than as a PNG: reading any image file makes Qt load
// and ask every image format plug-in installed, which costs more at start-up
// than the whole main window.
QIcon pixelIcon(const std::array<std::uint32_t, 1024>& pixels) {
    const QImage image(reinterpret_cast<const uchar*>(pixels.data()), 32, 32,
                       QImage::Format_ARGB32);
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace

QIcon mainIcon() {
    return pixelIcon(icon_pixels::main);
}

QIcon editorIcon() {
    return pixelIcon(icon_pixels::binch);
}

}  // namespace rokan::ui
