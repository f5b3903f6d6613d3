#include "ui/palette_contrast.h"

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

// Many palettes give the inactive group the active highlight. A list then
// shows its selection without the focus in a shade of the palette's own
// that stands apart from the highlight, with the text colour on it.
QPalette withDistinctInactiveSelection(const QPalette& palette) {
    const QColor active = palette.color(QPalette::Active, QPalette::Highlight);
    if (contrastRatio(palette.color(QPalette::Inactive, QPalette::Highlight), active) >=
        kVisibleContrast) {
        return palette;
    }
    QColor shade;
    bool found = false;
    for (QPalette::ColorRole role : {QPalette::Midlight, QPalette::Button, QPalette::Mid,
                                     QPalette::Window, QPalette::Light, QPalette::Dark}) {
        shade = palette.color(QPalette::Active, role);
        if (contrastRatio(shade, active) >= kVisibleContrast &&
            shade != palette.color(QPalette::Active, QPalette::Base)) {
            found = true;
            break;
        }
    }
    if (!found) {
        return palette;
    }
    QPalette distinct = palette;
    distinct.setColor(QPalette::Inactive, QPalette::Highlight, shade);
    distinct.setColor(QPalette::Inactive, QPalette::HighlightedText,
                      palette.color(QPalette::Active, QPalette::Text));
    return distinct;
}

}  // namespace rokan::ui
