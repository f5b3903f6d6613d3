/*
 * Supplies the name lists that some controls must show whole, and measures them in a given font.
 * shownNames builds each list once from the catalogues. measureNames finds the widest name and the
 * union of all ink boxes for one font and list, and keeps the result for the program's life, so
 * longestName and namesInk share a single measurement.
 */
#include "ui/layout/names.h"

#include <QFontMetricsF>
#include <QHash>
#include <QRectF>
#include <algorithm>
#include <cmath>

#include "editor/catalogue.h"
#include "ui/texts.h"

namespace rokan::ui {
namespace {

template <typename Names>
QStringList listTexts(const Names& names) {
    QStringList list;
    for (std::string_view name : names) {
        list << qtext(name);
    }
    return list;
}

struct NamesMeasure {
    int width = 0;
    QRect ink;
};

const NamesMeasure& measureNames(const QFont& font, NameSet names) {
    static QHash<QString, NamesMeasure> measured;
    // The line height joins the key: the same font measures anew at another
    // number of dots per inch.
    const QString key = font.key() + QLatin1Char('|') + QString::number(QFontMetricsF(font).height()) +
                        QLatin1Char('|') + QString::number(static_cast<int>(names));
    const auto found = measured.constFind(key);
    if (found != measured.constEnd()) {
        return found.value();
    }
    NamesMeasure measure;
    // NameSet::None is stored too, as width 0 and an empty ink rectangle.
    if (names != NameSet::None) {
        const QFontMetricsF metrics(font);
        qreal longest = 0;
        QRectF ink;
        for (const QString& name : shownNames(names)) {
            const QRectF tight = metrics.tightBoundingRect(name);
            // Some glyphs reach past their advance (the ink of a closing bracket).
            longest = std::max({longest, metrics.horizontalAdvance(name), tight.right()});
            ink |= tight;
        }
        // The width is rounded up so the longest name is never cut by a fraction of a pixel: a
        // width of 123.2 becomes 124.
        measure.width = static_cast<int>(std::ceil(longest));
        measure.ink = ink.toAlignedRect();
    }
    return measured.insert(key, measure).value();
}

}  // namespace

const QStringList& shownNames(NameSet names) {
    // Each list is built on first use and then shared; None, like any value not named in the
    // switch, gets this empty list.
    static const QStringList none;
    static const QStringList items = listTexts(ItemCatalogue);
    static const QStringList boxSlots = listTexts(boxSlotNames());
    static const QStringList costumes = listTexts(CostumeTable);
    switch (names) {
        case NameSet::Items:
            return items;
        case NameSet::BoxSlots:
            return boxSlots;
        case NameSet::Costumes:
            return costumes;
        case NameSet::None:
            break;
    }
    return none;
}

int longestName(const QFont& font, NameSet names) {
    return measureNames(font, names).width;
}

QRect namesInk(const QFont& font, NameSet names) {
    return measureNames(font, names).ink;
}

}  // namespace rokan::ui
