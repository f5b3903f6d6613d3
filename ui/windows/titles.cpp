#include "ui/windows/titles.h"

#include <string_view>

#include "ui/texts.h"

namespace rokan::ui {
namespace {

constexpr std::string_view kTitle = "Rokan バイオハザード２";

}  // namespace

QString applicationTitle() {
    return qtext(kTitle);
}

QString mainCaption() {
    // The minor number stands after the point: "v1.5".
    return applicationTitle() +
           QStringLiteral(" v%1.%2").arg(ROKAN_VERSION_MAJOR).arg(ROKAN_VERSION_MINOR);
}

}  // namespace rokan::ui
