// Colours that stay visible in any palette: the first of a few palette
// roles that stands out from the colour next to it by at least 3:1, the
// least contrast a line or a focus mark needs to be seen.
#pragma once

#include <QColor>
#include <QPalette>
#include <initializer_list>

namespace rokan::ui {

inline constexpr double kVisibleContrast = 3.0;

// The contrast ratio of two colours (1 to 21), from their relative
// luminance as sRGB defines it.
double contrastRatio(const QColor& a, const QColor& b);

// The first of roles (in group) that has kVisibleContrast against
// background; the last role when none has.
QColor firstVisible(const QPalette& palette, QPalette::ColorGroup group,
                    std::initializer_list<QPalette::ColorRole> roles, const QColor& background);

// The frame lines of the windows, against the window colour, or against
// another ground (a list's base, for a line drawn inside the list).
QColor frameLineColour(const QPalette& palette, QPalette::ColorRole ground = QPalette::Window);

// The mark of the keyboard focus: the highlight where it stands out from
// background, else the text colour that is drawn on it.
QColor focusColour(const QPalette& palette, QPalette::ColorRole background);

// A copy of palette whose inactive selection stands apart from the active
// one, so a list without the focus does not look like the list with it.
QPalette withDistinctInactiveSelection(const QPalette& palette);

}  // namespace rokan::ui
