/*
 * Draws a ring around whichever child of one window holds the keyboard focus. The constructor
 * connects the application's focusChanged signal to follow, which moves an event filter from the
 * old control to the new one. The filter calls place again whenever that control moves, resizes,
 * shows or hides. place fits the ring to the part of the control that later siblings do not cover
 * and raises it above them, and paintEvent strokes its edge.
 */
#include "ui/focus_ring.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QRegion>

#include "ui/palette_contrast.h"

namespace rokan::ui {

FocusRing::FocusRing(QWidget* window) : QFocusFrame(window), window_(window) {
    // Clicks fall through to the control beneath, and the ring never takes focus itself, which
    // would make follow chase it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusRing::follow(QWidget* focused) {
    if (ringed_ != nullptr) {
        ringed_->removeEventFilter(this);
    }
    ringed_ = nullptr;
    // Only controls inside this window are ringed; focus on the window itself, or in another
    // window, hides the ring.
    if (focused != nullptr && focused != window_ && focused->window() == window_) {
        ringed_ = focused;
        ringed_->installEventFilter(this);
    }
    place();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ringed_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                place();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Around the part of the control the user sees: the box's name list lies
// partly under its quantity list, and its ring stops where that begins.
void FocusRing::place() {
    if (ringed_ == nullptr || !ringed_->isVisible()) {
        hide();
        return;
    }
    QRegion seen(ringed_->rect());
    if (QWidget* parent = ringed_->parentWidget()) {
        const QObjectList& siblings = parent->children();
        // Later siblings paint above earlier ones, so only those after the control in the child
        // list can cover it. Their geometry, shifted into the control's coordinates, is cut away.
        for (qsizetype i = siblings.indexOf(ringed_) + 1; i < siblings.size(); ++i) {
            auto* above = qobject_cast<QWidget*>(siblings[i]);
            if (above != nullptr && !above->isWindow() && above->isVisible() && above != this) {
                seen -= QRegion(above->geometry().translated(-ringed_->pos()));
            }
        }
    }
    const QRect shown = seen.boundingRect();
    if (shown.isEmpty()) {
        hide();
        return;
    }
    setGeometry(QRect(ringed_->mapTo(window_, shown.topLeft()), shown.size()));
    raise();
    show();
    update();
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(focusColour(palette(), QPalette::Window), kWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so insetting by half the width keeps the whole 2-pixel
    // stroke inside the widget, 1 pixel in from each side.
    painter.drawRect(QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0,
                                             -kWidth / 2.0));
}

}  // namespace rokan::ui
