#include "ui/layout/window_layout.h"

#include <QAccessible>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QListWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <cmath>

#include "editor/catalogue.h"
#include "ui/controls/chooser.h"
#include "ui/controls/frame.h"
#include "ui/controls/list_box.h"
#include "ui/controls/push_button.h"
#include "ui/controls/save_list.h"
#include "ui/controls/text_field.h"
#include "ui/layout/window_style.h"

namespace rokan::ui {
namespace {

using K = ControlKind;

QWidget* makeWidget(const ControlPlace& place, QWidget* parent) {
    const QString caption = qtext(place.caption);
    switch (place.kind) {
        case K::TextBox:
            return new TextField(parent);
        case K::InfoLine:
            return new InfoLine(parent);
        case K::PushButton:
            return new PushButton(caption, parent);
        case K::ListBox:
            return new ListBox(parent);
        case K::SaveList:
            return new SaveList(parent);
        case K::DropDownList:
            return new Chooser(parent);
        case K::Label:
            return new QLabel(caption, parent);
        case K::Frame:
            return new Frame(caption, parent);
    }
    return nullptr;
}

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

QWidget* control(const QWidget* window, std::string_view name, int index) {
    const QString objectName = qtext(name);
    for (QWidget* child : window->findChildren<QWidget*>(objectName)) {
        const QVariant value = child->property(kIndexProperty);
        const int childIndex = value.isValid() ? value.toInt() : kNoIndex;
        if (childIndex == index) {
            return child;
        }
    }
    return nullptr;
}

QWidget* Controls::at(std::string_view name, int index) const {
    for (const auto& [place, widget] : built_) {
        if (place->name == name && place->index == index) {
            return widget;
        }
    }
    return nullptr;
}

namespace {

QStringList namesOf(NameSet names) {
    QStringList list;
    if (names == NameSet::Costumes) {
        for (std::string_view name : CostumeTable) {
            list << qtext(name);
        }
        return list;
    }
    if (names == NameSet::BoxSlots) {
        for (std::string_view name : boxSlotNames()) {
            list << qtext(name);
        }
        return list;
    }
    for (std::string_view name : ItemCatalogue) {
        list << qtext(name);
    }
    return list;
}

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

// Room the window frame and title bar take beside the client area, which
// the window manager draws and Qt learns only once the window is shown.
constexpr int kDecorationWidth = 16;
constexpr int kDecorationHeight = 48;

}  // namespace

namespace {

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
    if (names != NameSet::None) {
        const QFontMetricsF metrics(font);
        qreal longest = 0;
        QRectF ink;
        for (const QString& name : namesOf(names)) {
            const QRectF tight = metrics.tightBoundingRect(name);
            // Some glyphs reach past their advance (the ink of a closing bracket).
            longest = std::max({longest, metrics.horizontalAdvance(name), tight.right()});
            ink |= tight;
        }
        measure.width = static_cast<int>(std::ceil(longest));
        measure.ink = ink.toAlignedRect();
    }
    return measured.insert(key, measure).value();
}

}  // namespace

int longestName(const QFont& font, NameSet names) {
    return measureNames(font, names).width;
}

QRect namesInk(const QFont& font, NameSet names) {
    return measureNames(font, names).ink;
}

namespace {

// Space above and below the row of buttons under a page that scrolls.
constexpr int kButtonRowMargin = 75;  // twips

// The layout's tab order, set again after controls moved to or from a page.
void orderTabs(const WindowLayout& layout, const Controls& controls) {
    for (std::size_t i = 1; i < layout.tabOrder.size(); ++i) {
        const TabStop& from = layout.tabOrder[i - 1];
        const TabStop& to = layout.tabOrder[i];
        QWidget::setTabOrder(controls.at(from.name, from.index), controls.at(to.name, to.index));
    }
}

}  // namespace

Controls buildControls(QWidget* window, const WindowLayout& layout) {
    Controls controls;
    for (const ControlPlace& place : layout.controls) {
        QWidget* parent = place.parent.empty() ? window : controls.at(place.parent);
        Q_ASSERT(parent != nullptr);
        QWidget* widget = makeWidget(place, parent);
        widget->setObjectName(qtext(place.name));
        if (place.index != kNoIndex) {
            widget->setProperty(kIndexProperty, place.index);
        }
        if (!place.spoken.empty()) {
            widget->setAccessibleName(qtext(place.spoken));
        }
        controls.built_.emplace_back(&place, widget);
    }
    // Building a control may already have asked Qt for its interface (a
    // read-only text box tells of its state as it is set); one made before
    // the control's own kind was known to Qt is dropped, so the next request
    // gets the control's.
    if (QAccessible::isActive()) {
        QAccessible::deleteAccessibleInterface(
            QAccessible::uniqueId(QAccessible::queryAccessibleInterface(window)));
        for (const auto& [place, widget] : controls.built_) {
            QAccessible::deleteAccessibleInterface(
                QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
        }
    }
    placeControls(window, layout, controls);

    orderTabs(layout, controls);
    // No control takes a drop of its own: a text box would paste a dropped
    // file's path into itself. The main window takes a dropped card whole.
    for (const auto& [place, widget] : controls.built_) {
        widget->setAcceptDrops(false);
    }
    return controls;
}

namespace {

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

// The page that scrolls a window too large for its screen, if it has one.
QScrollArea* scrollPage(const QWidget* window) {
    return window->findChild<QScrollArea*>(QStringLiteral("scrollPage"), Qt::FindDirectChildrenOnly);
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
    const auto& built = controls.built_;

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
    const QSize room(available.width() - kDecorationWidth, available.height() - kDecorationHeight);
    const bool fits =
        available.isEmpty() || (page.width() <= room.width() && page.height() <= room.height());
    QScrollArea* area = scrollPage(window);
    // Moving the controls between the window and its page would take the
    // focus from them: it comes back to where it was.
    const QPointer<QWidget> focused = window->focusWidget();
    const auto inButtonRow = [&layout](const ControlPlace* place) {
        return std::find(layout.buttonRow.begin(), layout.buttonRow.end(), place->name) !=
               layout.buttonRow.end();
    };
    if (fits) {
        if (area != nullptr) {
            for (const auto& [place, widget] : built) {
                if (place->parent.empty() && widget->parentWidget() != window) {
                    widget->setParent(window);
                    widget->show();
                }
            }
            delete area;
            orderTabs(layout, controls);
        }
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->setFixedSize(page);
    } else {
        // Too large for the screen: the controls stand on a page that
        // scrolls, and the window takes the screen's room. Tab into a control
        // out of sight scrolls it into view. The buttons that close the
        // window stay in view, in a row of their own under the page.
        if (area == nullptr) {
            area = new QScrollArea(window);
            area->setObjectName(QStringLiteral("scrollPage"));
            area->setFrameShape(QFrame::NoFrame);
            area->setFocusPolicy(Qt::NoFocus);
            auto* content = new FrameGround;
            for (const auto& [place, widget] : built) {
                if (place->parent.empty() && !inButtonRow(place)) {
                    widget->setParent(content);
                }
            }
            area->setWidget(content);
            // Whatever way the focus reaches a control on the page (Tab from
            // the button row among them), the control comes into view.
            QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
                if (now != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(now)) {
                    area->ensureWidgetVisible(now);
                }
            });
            area->show();
            area->lower();
            orderTabs(layout, controls);
        }
        area->widget()->setFixedSize(page);
        int rowHeight = 0;
        for (const auto& [place, widget] : built) {
            if (inButtonRow(place)) {
                rowHeight = std::max(rowHeight, widget->height());
            }
        }
        const int margin = px(kButtonRowMargin);
        const int row = rowHeight > 0 ? rowHeight + 2 * margin : 0;
        const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
        const bool wide = page.width() > room.width();
        const bool tall = page.height() > room.height() - row;
        const QSize shown(std::min(page.width() + (tall ? bar : 0), room.width()),
                          std::min(page.height() + (wide ? bar : 0), room.height() - row));
        const QSize size(shown.width(), shown.height() + row);
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->setFixedSize(size);
        area->setGeometry(QRect(QPoint(0, 0), shown));
        // Each button as far from the window's right edge as from the page's.
        for (const auto& [place, widget] : built) {
            if (inButtonRow(place)) {
                widget->move(size.width() - (page.width() - widget->x()), shown.height() + margin);
            }
        }
    }
    if (focused != nullptr && window->focusWidget() != focused) {
        focused->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

}  // namespace rokan::ui
