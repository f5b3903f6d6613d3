#include "ui/layout/palette_contrast.h"

#include <algorithm>
#include <cmath>

namespace rokan::ui {
namespace {

double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor firstVisible(const QPalette& palette, QPalette::ColorGroup group,
                    std::initializer_list<QPalette::ColorRole> roles, const QColor& background) {
    QColor colour;
    for (QPalette::ColorRole role : roles) {
        colour = palette.color(group, role);
        if (contrastRatio(colour, background) >= kVisibleContrast) {
            break;
        }
    }
    return colour;
}

// Light palettes draw frames in their mid or dark shade; dark palettes
// often give all of those nearly the window's own colour, and their light
// shade or, at last, the text colour shows.
QColor frameLineColour(const QPalette& palette, QPalette::ColorRole ground) {
    return firstVisible(palette, QPalette::Active,
                        {QPalette::Mid, QPalette::Dark, QPalette::Shadow, QPalette::Light,
                         QPalette::Midlight, QPalette::WindowText},
                        palette.color(QPalette::Active, ground));
}

QColor focusColour(const QPalette& palette, QPalette::ColorRole background) {
    const QPalette::ColorRole text =
        background == QPalette::Window ? QPalette::WindowText : QPalette::Text;
    return firstVisible(palette, QPalette::Active, {QPalette::Highlight, text},
                        palette.color(QPalette::Active, background));
}

// Many palettes give the inactive group the active highlight, or a shade
// that barely differs from the list's ground. A list without the focus
// shows its selection in a shade between the list's ground and its text:
// the first that stands 3:1 against the ground and against the focus ring
// the other list draws beside it, and where the palette allows it also
// against the highlight; the text on it is the ground or the text colour,
// whichever stands out more.
QPalette withDistinctInactiveSelection(const QPalette& palette) {
    const QColor active = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor ring = focusColour(palette, QPalette::Base);
    const QColor inactive = palette.color(QPalette::Inactive, QPalette::Highlight);
    const auto stands = [&](const QColor& shade, bool apartFromHighlight) {
        return contrastRatio(shade, base) >= kVisibleContrast &&
               contrastRatio(shade, ring) >= kVisibleContrast &&
               (!apartFromHighlight || contrastRatio(shade, active) >= kVisibleContrast);
    };
    if (stands(inactive, true)) {
        return palette;
    }
    constexpr int kSteps = 40;
    for (bool apartFromHighlight : {true, false}) {
        for (int step = 1; step < kSteps; ++step) {
            const double t = static_cast<double>(step) / kSteps;
            const QColor shade = QColor::fromRgbF(
                static_cast<float>(base.redF() + (text.redF() - base.redF()) * t),
                static_cast<float>(base.greenF() + (text.greenF() - base.greenF()) * t),
                static_cast<float>(base.blueF() + (text.blueF() - base.blueF()) * t));
            if (!stands(shade, apartFromHighlight)) {
                continue;
            }
            QPalette distinct = palette;
            distinct.setColor(QPalette::Inactive, QPalette::Highlight, shade);
            distinct.setColor(QPalette::Inactive, QPalette::HighlightedText,
                              contrastRatio(base, shade) >= contrastRatio(text, shade) ? base : text);
            return distinct;
        }
    }
    return palette;
}

}  // namespace rokan::ui
