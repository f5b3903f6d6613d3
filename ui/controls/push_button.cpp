#include "ui/controls/push_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>

#include "ui/work/controls_held.h"
#include "ui/work/unavailable_while_saving.h"
#include "ui/controls/tool_reach.h"
#include "ui/controls/own_interface.h"

namespace rokan::ui {
namespace {

// A push button as Qt shows it, whose press and focus are refused while a
// save runs: Qt's own press is carried out 100 ms after the call, which can
// be after the save.
class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(PushButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            const QString name = button()->accessibleName();
            return name.isEmpty() ? button()->text().remove(QLatin1Char('&')) : name;
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        state.defaultButton = button()->isDefault();
        state.disabled = state.disabled || UnavailableWhileSaving::busy(button());
        return state;
    }
    QStringList actionNames() const override {
        return QStringList(pressAction()) << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        // Nor is a button of a closed window pressed (the editor stays
        // built between openings), or one behind a modal window (the
        // editor, a message), whose press the keyboard and mouse cannot
        // make either.
        if (!reachableByTools(button())) {
            return;
        }
        if (action == pressAction()) {
            button()->animateClick();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    PushButton* button() const { return qobject_cast<PushButton*>(widget()); }
};

QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
    if (auto* button = qobject_cast<PushButton*>(object)) {
        return new ButtonAccessible(button);
    }
    return nullptr;
}

}  // namespace

PushButton::PushButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    static const bool described = (QAccessible::installFactory(accessibleFor), true);
    Q_UNUSED(described);
    setAutoDefault(false);
    setDefault(false);
    dropInterfaceMadeBeforeControl(this);
}

void PushButton::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers others = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        others == Qt::NoModifier && isEnabled()) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

}  // namespace rokan::ui
