#include "ui/controls/chooser.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QListView>
#include <QStyleOptionViewItem>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>

#include "ui/windows/last_frame_wait.h"
#include "ui/controls/leaf_accessible.h"
#include "ui/work/controls_held.h"
#include "ui/work/unavailable_while_saving.h"
#include "ui/controls/tool_reach.h"
#include "ui/controls/own_interface.h"

namespace rokan::ui {
namespace {

// Linux screen readers speak an item chooser's chosen item as its name and
// take the words before it from the label it is "labelled by"; Qt finds such
// a label only in a label widget pointing at the chooser, and the held rows
// and the box item chooser have none. Each chooser has this caption
// instead: a label no one sees, which carries the chooser's accessible name.
class ChooserCaption : public QObject {
    Q_OBJECT

public:
    explicit ChooserCaption(Chooser* chooser) : QObject(chooser) {}
    Chooser* chooser() const { return qobject_cast<Chooser*>(parent()); }
};

class CaptionAccessible : public LeafAccessible {
public:
    explicit CaptionAccessible(ChooserCaption* caption) : caption_(caption) {}

    bool isValid() const override { return caption_ != nullptr && caption_->chooser() != nullptr; }
    QObject* object() const override { return caption_; }
    QWindow* window() const override { return chooserAccessible()->window(); }
    QAccessibleInterface* parent() const override { return chooserAccessible(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        if (!match.testFlag(QAccessible::Labelled)) {
            return {};
        }
        return {{chooserAccessible(), QAccessible::Labelled}};
    }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? caption_->chooser()->accessibleName() : QString();
    }
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }

private:
    QAccessibleInterface* chooserAccessible() const {
        return QAccessible::queryAccessibleInterface(caption_->chooser());
    }

    QPointer<ChooserCaption> caption_;
};

// A chooser as Qt shows one, named by its current item and labelled by its
// caption, and unavailable while a save runs.
class ChooserAccessible : public QAccessibleWidget {
public:
    explicit ChooserAccessible(Chooser* chooser) : QAccessibleWidget(chooser, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name || kind == QAccessible::Value) {
            return chooser()->currentText();
        }
        return QAccessibleWidget::text(kind);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto found = QAccessibleWidget::relations(match);
        if (!match.testFlag(QAccessible::Label)) {
            return found;
        }
        // The caption alone, not the frame as well: the caption names the frame.
        found.removeIf([](const auto& relation) { return relation.second == QAccessible::Label; });
        if (auto* caption = chooser()->findChild<ChooserCaption*>(QString(), Qt::FindDirectChildrenOnly)) {
            found.prepend({QAccessible::queryAccessibleInterface(caption), QAccessible::Label});
        }
        return found;
    }

    // The drop-down list is the one child, as in Qt's own view; out of
    // reach (a closed window, one under a message) the chooser offers none.
    int childCount() const override { return reachableByTools(chooser()) ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && index < childCount()
                   ? QAccessible::queryAccessibleInterface(chooser()->list())
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == chooser()->list() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return {showMenuAction()}; }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.disabled = state.disabled || UnavailableWhileSaving::busy(chooser());
        return state;
    }
    // Refused out of reach (a closed window, one under a message, a save
    // running), as keys and clicks are.
    void doAction(const QString& action) override {
        if (!reachableByTools(chooser())) {
            return;
        }
        if (action != showMenuAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (chooser()->listOpen()) {
            chooser()->hidePopup();
        } else {
            chooser()->showPopup();
        }
    }
    void setText(QAccessible::Text kind, const QString& text) override {
        if (reachableByTools(chooser())) {
            QAccessibleWidget::setText(kind, text);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    Chooser* chooser() const { return qobject_cast<Chooser*>(widget()); }
};

// The chooser's list of names. Closed, it follows the chooser's item
// unseen (Qt 6.8 moves its selection with every new item), and tells
// assistive tools nothing of it: a screen reader hears the chooser, not
// the hidden rows. Open, it is Qt's list.
class ChooserList : public QListView {
    Q_OBJECT

public:
    explicit ChooserList(QComboBox* chooser) : QListView(chooser), chooser_(chooser) {}

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override {
        if (isVisible()) {
            QListView::selectionChanged(selected, deselected);
        }
    }
    // Rows in the chooser's font, the selection drawn across the whole row.
    void initViewItemOption(QStyleOptionViewItem* option) const override {
        QListView::initViewItemOption(option);
        option->showDecorationSelected = true;
        option->font = chooser_->font();
    }

private:
    QComboBox* chooser_;
};

QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
    if (auto* chooser = qobject_cast<Chooser*>(object)) {
        return new ChooserAccessible(chooser);
    }
    if (auto* caption = qobject_cast<ChooserCaption*>(object)) {
        return new CaptionAccessible(caption);
    }
    return nullptr;
}

}  // namespace

Chooser::Chooser(QWidget* parent) : QComboBox(parent) {
    static const bool described = (QAccessible::installFactory(accessibleFor), true);
    Q_UNUSED(described);
    setEditable(false);
    setMaxVisibleItems(kVisibleRows);
    // Not WheelFocus, Qt's default for a drop-down: a wheel notch must
    // neither focus a chooser nor change it.
    setFocusPolicy(Qt::StrongFocus);
    new ChooserCaption(this);
    // The list is built now, with the chooser, while nobody is told of the
    // window yet, rather than when something first asks for it (an
    // assistive tool, as it reads the chooser).
    setView(new ChooserList(this));
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        setToolTip(currentText());
        tellChosenItem();
    });
    dropInterfaceMadeBeforeControl(this);
}

bool Chooser::listOpen() const {
    return view()->isVisible();
}

QAbstractItemView* Chooser::list() const {
    return view();
}

// Up, Down, a letter or the wheel change a closed chooser's item in place,
// and the chooser's accessible name is that item. Orca 43 drops a combo
// box's name change, and takes a combo box's new item only from a selected
// child, which Qt 6.4 does not offer; what it speaks whole is the focus
// arriving at another object. So the chooser's interface is replaced by a
// fresh one, and the focus told to be there: Orca speaks the chooser's
// caption and its new item, and the focus never leaves the chooser.
void Chooser::tellChosenItem() {
    if (!QAccessible::isActive() || !hasFocus() || listOpen() || currentIndex() < 0) {
        return;
    }
    if (QAccessibleInterface* told = QAccessible::queryAccessibleInterface(this)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(told));
    }
    QAccessibleEvent focus(this, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

Chooser::~Chooser() = default;

void Chooser::showPopup() {
    // Nothing opens over a window that is not there, or one under a message.
    if (!reachableByTools(this)) {
        return;
    }
    QAbstractItemView* names = list();
    // The chooser's own width cuts long names; the list never does.
    const int widest = names->sizeHintForColumn(modelColumn());
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, names);
    names->setMinimumWidth(widest + bar + 2 * names->frameWidth());
    QComboBox::showPopup();
    if (listWait_ == nullptr) {
        listWait_ = std::make_unique<LastFrameWait>(names->window());
    }
}

void Chooser::hidePopup() {
    if (listWait_ == nullptr || !listWait_->defer([this] { QComboBox::hidePopup(); })) {
        QComboBox::hidePopup();
    }
}

bool Chooser::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The window sets some choosers with their signals blocked.
        setToolTip(currentText());
    }
    return QComboBox::event(event);
}

// A letter typed into the closed chooser moves it to the next item that
// starts with the letters typed so far, as Qt's own lookup does (a pause
// longer than the desktop's keyboard interval starts a new word; the same
// letter again goes on to the next item with it), and counts as the user's
// choice. Qt looks up through the chooser's hidden list, whose rows tell
// assistive tools they have the focus as the lookup passes them: a screen
// reader would work through those first. This lookup asks the names alone.
void Chooser::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool letter = !typed.isEmpty() && typed.at(0).isPrint() && !typed.at(0).isSpace() &&
                        (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
    if (listOpen() || !letter || model() == nullptr || count() == 0) {
        QComboBox::keyPressEvent(event);
        return;
    }
    const bool goingOn = lookupTime_.isValid() &&
                         lookupTime_.elapsed() <= QApplication::keyboardInputInterval();
    lookupTime_.start();
    lookedUp_ = goingOn ? lookedUp_ + typed : typed;
    // The same letter again, or a new word: the search starts past the
    // current item.
    const bool sameLetter = lookedUp_.count(lookedUp_.back()) == lookedUp_.size();
    int from = std::max(0, currentIndex());
    if ((!goingOn || sameLetter) && currentIndex() >= 0) {
        from = (currentIndex() + 1) % count();
    }
    const QString sought = sameLetter ? lookedUp_.left(1) : lookedUp_;
    const QModelIndexList found =
        model()->match(model()->index(from, modelColumn(), rootModelIndex()), Qt::DisplayRole, sought, 1,
                       Qt::MatchStartsWith | Qt::MatchWrap);
    event->accept();
    if (found.isEmpty() || found.first().row() == currentIndex()) {
        return;
    }
    setCurrentIndex(found.first().row());
    emit activated(currentIndex());
    emit textActivated(currentText());
}

void Chooser::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();  // to the frame behind, which does nothing with it
        return;
    }
    QComboBox::wheelEvent(event);
}

}  // namespace rokan::ui

#include "chooser.moc"
