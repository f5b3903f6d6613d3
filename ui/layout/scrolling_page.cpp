#include "ui/layout/scrolling_page.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>

#include "ui/controls/frame.h"
#include "ui/layout/placement.h"

namespace rokan::ui {
namespace {

// Room the window frame and title bar take beside the client area, which
// the window manager draws and Qt learns only once the window is shown.
constexpr int kDecorationWidth = 16;
constexpr int kDecorationHeight = 48;

// Space above and below the row of buttons under a page that scrolls.
constexpr int kButtonRowMargin = 75;  // twips

// The page that scrolls a window too large for its screen, if it has one.
QScrollArea* scrollPage(const QWidget* window) {
    return window->findChild<QScrollArea*>(QStringLiteral("scrollPage"), Qt::FindDirectChildrenOnly);
}

}  // namespace

void fitOnScreen(QWidget* window, const WindowLayout& layout, const Controls& controls,
                 QSize page, const QRect& available, double scale) {
    const auto px = [scale](int twips) { return pixels(twips, scale); };
    const auto& built = controls.all();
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
}

}  // namespace rokan::ui
