#include "ui/layout/placement.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <vector>

#include "ui/layout/names.h"
#include "ui/layout/scrolling_page.h"
#include "ui/layout/window_style.h"

namespace rokan::ui {
namespace {

// The font the twips were drawn for: Debian's default face at 9 points
// under a Latin locale (DejaVu Sans, with Noto Sans CJK for the Japanese
// characters) at 96 dots per inch.
constexpr double kDesignLineHeight = 14.0;
constexpr double kDesignLatinWidth = 386.0;  // the 52 letters below
constexpr double kDesignFullWidth = 12.0;    // one full-width character
constexpr char kLatinLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

double layoutScale(const QFont& font) {
    const QFontMetricsF metrics(font);
    return std::max({1.0, metrics.height() / kDesignLineHeight,
                     metrics.horizontalAdvance(QString::fromLatin1(kLatinLetters)) /
                         kDesignLatinWidth,
                     metrics.horizontalAdvance(QStringLiteral("回")) / kDesignFullWidth});
}

namespace {

// Room around a name that a control takes for itself, in pixels, as its
// style says: what a closed drop-down list needs beyond its text (frame,
// arrow and the text's inset), what a list's row needs beyond its text (the
// text's margins) and the list's frame.
int roomAround(QWidget* widget) {
    const QString sample = QStringLiteral("回");
    const int sampleWidth = QFontMetrics(widget->font()).horizontalAdvance(sample);
    if (auto* chooser = qobject_cast<QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(chooser);
        option.editable = false;
        option.frame = chooser->hasFrame();
        const QSize text(sampleWidth, QFontMetrics(chooser->font()).height());
        return chooser->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, chooser).width() -
               sampleWidth;
    }
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        QStyleOptionViewItem row;
        row.initFrom(list->viewport());
        row.font = list->font();
        row.fontMetrics = QFontMetrics(list->font());
        row.features = QStyleOptionViewItem::HasDisplay;
        row.text = sample;
        row.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        const int rowRoom =
            list->style()->sizeFromContents(QStyle::CT_ItemViewItem, &row, QSize(), list).width() -
            sampleWidth;
        return 2 * list->frameWidth() + rowRoom;
    }
    return 0;
}

struct Span {
    int left = 0, right = 0, top = 0, bottom = 0;  // twips from the window's corner
};

// Pixels the window gains left of x (twips) from the widened columns.
int widenedLeftOf(const std::vector<int>& at, const std::vector<int>& by, int x) {
    int sum = 0;
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (at[i] < x) {
            sum += by[i];
        }
    }
    return sum;
}

// What a placement depends on: the window's font and style, and the room
// its screen leaves.
const QScreen* screenOf(const QWidget* window) {
    return window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
}

// What a placement depends on: the window's font and style, and its
// screen's room and dots per inch (a font's pixels follow them).
QString placementKey(const QWidget* window, const QRect& available) {
    const QScreen* screen = screenOf(window);
    return window->font().key() + QLatin1Char('|') + styleIdentity(window->style()) +
           QLatin1Char('|') + QString::number(available.width()) + QLatin1Char('x') +
           QString::number(available.height()) + QLatin1Char('|') +
           QString::number(screen != nullptr ? screen->logicalDotsPerInch() : 0) +
           QLatin1Char('|') + QString::number(window->devicePixelRatioF());
}

QRect availableRoom(const QWidget* window) {
    const QScreen* screen = screenOf(window);
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

}  // namespace

bool placeControls(QWidget* window, const WindowLayout& layout, const Controls& controls) {
    const QRect available = availableRoom(window);
    const QString key = placementKey(window, available);
    if (window->property(kPlacedForProperty).toString() == key) {
        return false;
    }
    window->setProperty(kPlacedForProperty, key);
    const double scale = layoutScale(window->font());
    window->setProperty(kLayoutScaleProperty, scale);
    const auto px = [scale](int twips) { return pixels(twips, scale); };
    const auto& built = controls.all();

    // Every control at the design's place, and where it stands in the window.
    std::vector<Span> spans;
    spans.reserve(built.size());
    for (std::size_t i = 0; i < built.size(); ++i) {
        const ControlPlace& place = *built[i].first;
        Span span{place.left, place.left + place.width, place.top, place.top + place.height};
        for (std::size_t j = 0; j < i; ++j) {
            if (built[j].first->name == place.parent && !place.parent.empty()) {
                span.left += spans[j].left;
                span.right += spans[j].left;
                span.top += spans[j].top;
                span.bottom += spans[j].top;
            }
        }
        built[i].second->setGeometry(px(place.left), px(place.top), px(span.right) - px(span.left),
                                     px(span.bottom) - px(span.top));
        spans.push_back(span);
    }

    // The columns widen where a control cannot show its longest name: by the
    // pixels missing, measured in the control's own font and style. A list
    // shows its names left of whatever stands in front of its right part.
    std::vector<int> widenedBy(layout.widenAt.size(), 0);
    for (std::size_t i = 0; i < built.size(); ++i) {
        const ControlPlace& place = *built[i].first;
        if (place.names == NameSet::None) {
            continue;
        }
        QWidget* widget = built[i].second;
        int covered = 0;
        for (std::size_t j = i + 1; j < built.size(); ++j) {
            if (built[j].first->parent == place.parent &&
                spans[j].left < spans[i].right && spans[j].right >= spans[i].right &&
                spans[j].top < spans[i].bottom && spans[j].bottom > spans[i].top) {
                covered = std::max(covered, px(spans[i].right) - px(spans[j].left));
            }
        }
        const int needed = longestName(widget->font(), place.names) + roomAround(widget) + covered;
        const int missing = needed - (px(spans[i].right) - px(spans[i].left));
        for (std::size_t s = 0; s < layout.widenAt.size(); ++s) {
            if (spans[i].left < layout.widenAt[s] && layout.widenAt[s] < spans[i].right) {
                widenedBy[s] = std::max(widenedBy[s], missing);
                break;  // one widening per control
            }
        }
    }
    QVariantList widened;
    for (int by : widenedBy) {
        widened << by;
    }
    window->setProperty(kWidenedProperty, widened);

    // Each edge rounds on its own, so neighbours that meet in twips meet in
    // pixels at every scale and never overlap.
    const auto edge = [&](int twips) { return px(twips) + widenedLeftOf(layout.widenAt, widenedBy, twips); };
    for (std::size_t i = 0; i < built.size(); ++i) {
        const ControlPlace& place = *built[i].first;
        int parentLeft = 0;
        int parentTop = 0;
        for (std::size_t j = 0; j < i; ++j) {
            if (!place.parent.empty() && built[j].first->name == place.parent) {
                parentLeft = edge(spans[j].left);
                parentTop = px(spans[j].top);
            }
        }
        const Span& span = spans[i];
        // A later control stands in front of an earlier one (the quantity
        // list over the name list).
        built[i].second->setGeometry(edge(span.left) - parentLeft, px(span.top) - parentTop,
                                     edge(span.right) - edge(span.left),
                                     px(span.bottom) - px(span.top));
    }

    const QSize page(edge(layout.clientWidth), px(layout.clientHeight));
    fitOnScreen(window, layout, controls, page, available, scale);
    return true;
}

}  // namespace rokan::ui
