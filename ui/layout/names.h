// The names the controls show from the catalogues (items, box slots,
// costumes) as the lists' texts, and how much room they take in a font.
#pragma once

#include <QFont>
#include <QRect>
#include <QStringList>

#include "ui/layout/control_table.h"

namespace rokan::ui {

// The names of a set as the lists show them, in the catalogue's order, made
// once for the run.
const QStringList& shownNames(NameSet names);

// The width in pixels of the longest of names in font, measured once per
// font and kept for the rest of the run.
int longestName(const QFont& font, NameSet names);

// The ink of all of names in font, from the baseline at the start of the
// line (the union of their glyphs' bounding boxes), measured once per font.
QRect namesInk(const QFont& font, NameSet names);

}  // namespace rokan::ui
