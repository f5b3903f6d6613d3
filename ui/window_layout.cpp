#include "ui/window_layout.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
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
#include <algorithm>
#include <cmath>

#include "editor/catalogue.h"
#include "ui/chooser.h"
#include "ui/list_box.h"
#include "ui/palette_contrast.h"
#include "ui/text_field.h"

namespace rokan::ui {
namespace {

using K = ControlKind;

WindowLayout makeMainLayout() {
    WindowLayout w;
    w.clientWidth = 3870;
    w.clientHeight = 2475;
    w.controls = {
        {"pathField", kNoIndex, K::TextBox, "", 0, 0, 3465, 270, ""},
        {"browseButton", kNoIndex, K::PushButton, "", 3525, 0, 315, 270, "..."},
        {"saveList", kNoIndex, K::ListBox, "", 0, 300, 2940, 1680, ""},
        {"rescanButton", kNoIndex, K::PushButton, "", 3000, 375, 840, 315, "再検査"},
        // The two information lines share the strip under the list evenly,
        // each tall enough for a line of the window's font.
        // They start a margin in from the window's edge, as the frames do.
        {"creditLine", kNoIndex, K::InfoLine, "", 75, 1995, 3765, 240, ""},
        {"addressLine", kNoIndex, K::InfoLine, "", 75, 2235, 3765, 240, ""},
    };
    w.tabOrder = {{"pathField"},  {"browseButton"}, {"rescanButton"},
                  {"saveList"},   {"creditLine"},   {"addressLine"}};
    return w;
}

WindowLayout makeEditorLayout() {
    WindowLayout w;
    w.clientWidth = 6900;
    w.clientHeight = 4425;
    w.controls = {
        // Each label spans the height of the box it names and ends where
        // that box begins, so its line is centred on the box and never cut;
        // the first starts a margin in from the window's edge, as the
        // frames do.
        {"saveCountLabel", kNoIndex, K::Label, "", 75, 0, 975, 315, "セーブ回数"},
        {"saveCountField", kNoIndex, K::TextBox, "", 1050, 0, 690, 315, ""},
        {"costumeLabel", kNoIndex, K::Label, "", 2850, 0, 1125, 300, "コスチューム"},
        {"costumeChooser", kNoIndex, K::DropDownList, "", 3975, 0, 2790, 300, "",
         NameSet::Costumes},
        {"heldFrame", kNoIndex, K::Frame, "", 75, 450, 3015, 3915, "所持アイテム"},
        // Each quantity field starts where its item chooser ends, and each
        // row is as tall as the rows' spacing: no control overlaps another.
        {"topItemChooser", kNoIndex, K::DropDownList, "heldFrame", 150, 225, 2040, 300, "",
         NameSet::Items},
        {"topQuantityField", kNoIndex, K::TextBox, "heldFrame", 2190, 225, 690, 315, ""},
    };
    for (int k = 0; k < 10; ++k) {
        w.controls.push_back({"heldItemChooser", k, K::DropDownList, "heldFrame", 150,
                              675 + 300 * k, 2040, 300, "", NameSet::Items});
        w.controls.push_back(
            {"heldQuantityField", k, K::TextBox, "heldFrame", 2190, 675 + 300 * k, 690, 300, ""});
    }
    const std::vector<ControlPlace> rest = {
        {"boxFrame", kNoIndex, K::Frame, "", 3225, 450, 3615, 2565, "アイテムボックス"},
        {"boxNameList", kNoIndex, K::ListBox, "boxFrame", 150, 225, 3315, 1860, "",
         NameSet::BoxSlots},
        // In front of the name list's right-hand part, over its scroll bar.
        {"boxQuantityList", kNoIndex, K::ListBox, "boxFrame", 2700, 225, 765, 1860, ""},
        {"boxItemChooser", kNoIndex, K::DropDownList, "boxFrame", 150, 2100, 2550, 300, "",
         NameSet::Items},
        {"boxQuantityField", kNoIndex, K::TextBox, "boxFrame", 2700, 2100, 765, 297, ""},
        {"saveButton", kNoIndex, K::PushButton, "", 4875, 3450, 615, 315, "保存"},
        {"cancelButton", kNoIndex, K::PushButton, "", 5625, 3450, 1065, 315, "キャンセル"},
    };
    w.controls.insert(w.controls.end(), rest.begin(), rest.end());

    w.tabOrder = {{"saveCountField"}, {"cancelButton"}, {"saveButton"}, {"costumeChooser"}};
    for (int k = 9; k >= 0; --k) {
        w.tabOrder.push_back({"heldItemChooser", k});
    }
    for (std::string_view name :
         {"boxItemChooser", "boxQuantityField", "boxQuantityList", "boxNameList"}) {
        w.tabOrder.push_back({name});
    }
    for (int k = 0; k <= 9; ++k) {
        w.tabOrder.push_back({"heldQuantityField", k});
    }
    w.tabOrder.push_back({"topItemChooser"});
    w.tabOrder.push_back({"topQuantityField"});
    // The item choosers of the held rows widen inside their frame, pushing
    // the quantities, the costume row and the item box right; the costume
    // chooser, the box's name list and its item chooser widen left of the
    // box's quantities and of キャンセル.
    w.widenAt = {2000, 4800};
    return w;
}

// A labelled frame drawn with its top line through the middle of the
// caption. The caption's ink starts at the frame's top edge, so the
// controls placed inside stand clear of it, whatever the font's ascent
// (Japanese faces reach higher than the Latin ones). The lines are drawn on
// the frame's container, under the frame: at a fractional scale a child
// widget starts part-way into a device pixel, Qt clips it to the pixels it
// wholly covers, and a line on the frame's own edge falls outside them.
class Frame : public QGroupBox {
public:
    Frame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == parentWidget() && isVisible()) {
            QPainter painter(parentWidget());
            const QRect edge = geometry().adjusted(0, captionMiddle(), 0, 0);
            const QColor line = frameLineColour(palette());
            painter.fillRect(QRectF(edge.left(), edge.top(), 1, edge.height()), line);
            painter.fillRect(QRectF(edge.right(), edge.top(), 1, edge.height()), line);
            painter.fillRect(QRectF(edge.left(), edge.top(), edge.width(), 1), line);
            painter.fillRect(QRectF(edge.left(), edge.bottom(), edge.width(), 1), line);
        }
        return QGroupBox::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const QRect ink = metrics.tightBoundingRect(title());
        // A pixel of room above the ink: hinting can raise a glyph's top
        // past its measured box.
        const QRect caption(6, 0, metrics.horizontalAdvance(title()) + 4, ink.height() + 2);
        painter.fillRect(caption, palette().window());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QPoint(caption.x() + 2, 1 - ink.top()), title());
    }

    // A frame moved to another container (a page that scrolls) draws its
    // lines there.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ParentAboutToChange && parentWidget() != nullptr) {
            parentWidget()->removeEventFilter(this);
        } else if (event->type() == QEvent::ParentChange && parentWidget() != nullptr) {
            parentWidget()->installEventFilter(this);
        }
        return QGroupBox::event(event);
    }

private:
    int captionMiddle() const {
        return (QFontMetrics(font()).tightBoundingRect(title()).height() + 2) / 2;
    }
};

// A read-only line on the window's own background, in every palette the
// desktop gives, also one it changes to while the program runs.
class InfoLine : public TextField {
public:
    explicit InfoLine(QWidget* parent) : TextField(parent) {
        setReadOnly(true);
        setFrame(false);
        setTextMargins(0, 0, 0, 0);
        takeWindowBackground();
    }

protected:
    void changeEvent(QEvent* event) override {
        TextField::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) {
            takeWindowBackground();
        }
    }

private:
    void takeWindowBackground() {
        QPalette colours = palette();
        bool changed = false;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            if (colours.color(group, QPalette::Base) != colours.color(group, QPalette::Window)) {
                colours.setColor(group, QPalette::Base, colours.color(group, QPalette::Window));
                changed = true;
            }
        }
        if (changed) {
            setPalette(colours);
        }
    }
};

QWidget* makeWidget(const ControlPlace& place, QWidget* parent) {
    const QString caption = qtext(place.caption);
    switch (place.kind) {
        case K::TextBox:
            return new TextField(parent);
        case K::InfoLine:
            return new InfoLine(parent);
        case K::PushButton:
            return new QPushButton(caption, parent);
        case K::ListBox:
            return new ListBox(parent);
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

const WindowLayout& mainLayout() {
    static const WindowLayout layout = makeMainLayout();
    return layout;
}

const WindowLayout& editorLayout() {
    static const WindowLayout layout = makeEditorLayout();
    return layout;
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
    for (std::string_view name : ItemCatalogue) {
        list << qtext(name);
    }
    if (names == NameSet::BoxSlots) {
        list << qtext(UnknownItemText);
    }
    return list;
}

// Room around a name that a control takes for itself, in pixels: a closed
// drop-down list's frame and arrow and the 1-pixel inset of its text on
// either side; a list's frame and the margins of its rows' text.
int roomAround(QWidget* widget) {
    if (auto* chooser = qobject_cast<QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(chooser);
        option.editable = false;
        option.frame = chooser->hasFrame();
        const QRect field = chooser->style()->subControlRect(
            QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, chooser);
        return chooser->width() - field.width() + 2;
    }
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        const int margin =
            list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        return 2 * list->frameWidth() + 2 * margin;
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
        controls.built_.emplace_back(&place, widget);
    }
    placeControls(window, layout, controls);

    for (std::size_t i = 1; i < layout.tabOrder.size(); ++i) {
        const TabStop& from = layout.tabOrder[i - 1];
        const TabStop& to = layout.tabOrder[i];
        QWidget::setTabOrder(controls.at(from.name, from.index), controls.at(to.name, to.index));
    }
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
    if (fits) {
        if (area != nullptr) {
            for (const auto& [place, widget] : built) {
                if (place->parent.empty()) {
                    widget->setParent(window);
                    widget->show();
                }
            }
            delete area;
        }
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->setFixedSize(page);
    } else {
        // Too large for the screen: the controls stand on a page that
        // scrolls, and the window takes the screen's room. Tab into a control
        // out of sight scrolls it into view.
        if (area == nullptr) {
            area = new QScrollArea(window);
            area->setObjectName(QStringLiteral("scrollPage"));
            area->setFrameShape(QFrame::NoFrame);
            area->setFocusPolicy(Qt::NoFocus);
            auto* content = new QWidget;
            for (const auto& [place, widget] : built) {
                if (place->parent.empty()) {
                    widget->setParent(content);
                }
            }
            area->setWidget(content);
            area->show();
        }
        area->widget()->setFixedSize(page);
        const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
        const bool wide = page.width() > room.width();
        const bool tall = page.height() > room.height();
        const QSize size(std::min(page.width() + (tall ? bar : 0), room.width()),
                         std::min(page.height() + (wide ? bar : 0), room.height()));
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->setFixedSize(size);
        area->setGeometry(QRect(QPoint(0, 0), size));
    }
    if (focused != nullptr && window->focusWidget() != focused) {
        focused->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

QString styleIdentity(const QStyle* style) {
    QString identity = style->name();
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style)) {
        style = proxy->baseStyle();
        identity += QLatin1Char('/') + style->name();
    }
    return identity;
}

}  // namespace rokan::ui
