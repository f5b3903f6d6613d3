/*
 * Draws a ring around the focused control of one window. A focus change anywhere in the
 * application sets or clears the ringed control, and the focus frame's filter repaints when that
 * control or a sibling moves, shows, hides or restacks. Each paint rings only the part of the
 * control that no later sibling covers. To assistive tools the ring is invisible and cannot take
 * the focus.
 */
#include "ui/controls/focus_ring.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QRegion>

#include "ui/layout/window_style.h"

namespace rokan::ui {
namespace {

class RingAccessible : public QAccessibleWidget {
public:
    explicit RingAccessible(QWidget* ring) : QAccessibleWidget(ring, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
};

// The factory answers only for focus rings, and any other object is left to the next factory.
QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
    if (auto* ring = qobject_cast<FocusRing*>(object)) {
        return new RingAccessible(ring);
    }
    return nullptr;
}

}  // namespace

FocusRing::FocusRing(QWidget* window) : QFocusFrame(window), window_(window) {
    // The first ring built installs the factory once for the whole process.
    static const bool described = (QAccessible::installFactory(accessibleFor), true);
    Q_UNUSED(described);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusRing::follow(QWidget* focused) {
    // The window itself, a control of another window, or no focus at all leaves the ring with no
    // control.
    const bool ours = focused != nullptr && focused != window_ && focused->window() == window_;
    setWidget(ours ? focused : nullptr);
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    // The focus frame's own handling runs first, and its answer is passed on unchanged.
    const bool handled = QFocusFrame::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            update();  // the part seen may have changed
            break;
        default:
            break;
    }
    return handled;
}

// The ring stands in front of its control (Qt places it there, with a
// margin of the style's round it); it rings the part of the control the
// user sees: the box's name list lies partly under its quantity list, and
// its ring stops where that begins.
QRect FocusRing::ringedPart() const {
    QWidget* ringed = widget();
    if (ringed == nullptr || !ringed->isVisible()) {
        return {};
    }
    QRegion seen(ringed->rect());
    if (QWidget* parent = ringed->parentWidget()) {
        const QObjectList& siblings = parent->children();
        // Children later in the list are stacked above the control, and each visible one is cut
        // out in the control's coordinates. A control at (10,10), 100 by 20, under a sibling at
        // (80,10), 50 wide, keeps (0,0) to 70 by 20.
        for (qsizetype i = siblings.indexOf(ringed) + 1; i < siblings.size(); ++i) {
            auto* above = qobject_cast<QWidget*>(siblings[i]);
            if (above != nullptr && !above->isWindow() && above->isVisible() && above != this) {
                seen -= QRegion(above->geometry().translated(-ringed->pos()));
            }
        }
    }
    const QRect shown = seen.boundingRect();
    return shown.isEmpty() ? QRect() : QRect(mapFromGlobal(ringed->mapToGlobal(shown.topLeft())), shown.size());
}

void FocusRing::paintEvent(QPaintEvent*) {
    const QRect part = ringedPart();
    if (part.isEmpty()) {
        return;
    }
    QPainter painter(this);
    WindowStyle::drawFocusRing(&painter, part, palette(), QPalette::Window);
}

}  // namespace rokan::ui
