/*
 * Gives the program's single-line text boxes an accessible interface of their own and keeps focus
 * changes quiet to assistive tools. The constructor installs a factory once per process, and that
 * factory hands each TextField a TextFieldAccessible. The interface reads text, selection and
 * cursor straight from the line edit, and it passes every write, selection change and action
 * through reachableByTools first. On focus in and out, the line control's signals are blocked
 * while Qt's own handler runs, and then the box is repainted. InfoLine is a read-only, frameless
 * TextField whose Base colour follows the palette's Window colour, and it redoes this on each
 * palette change.
 */
#include "ui/controls/text_field.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QPalette>
#include <QSignalBlocker>

#include "ui/work/controls_held.h"
#include "ui/work/unavailable_while_saving.h"
#include "ui/controls/tool_reach.h"
#include "ui/controls/own_interface.h"

namespace rokan::ui {
namespace {

// Qt's line edit keeps its text in a helper object whose selection and
// cursor signals are what tell assistive tools. Held for the moment the
// focus arrives or leaves; if a Qt release has no such helper, the box
// behaves as Qt's own and only speaks more.
QObject* lineControl(QLineEdit* field) {
    // The helper is found by comparing the meta-object's class name, so no private Qt header is
    // needed; the first child of that class is taken.
    for (QObject* child : field->children()) {
        if (qstrcmp(child->metaObject()->className(), "QWidgetLineControl") == 0) {
            return child;
        }
    }
    // With nullptr the QSignalBlocker in the focus handlers blocks nothing, and Qt's signals go
    // out as usual.
    return nullptr;
}

// A text box as Qt 6.4 shows it, but with its text attributes reported as
// one run over the whole text: Qt's own reports an empty run at every
// offset, and Orca, which reads a line run by run, then cut the value's last
// character ("12" spoken "1").
class TextFieldAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TextFieldAccessible(TextField* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        // A read-only box, such as an InfoLine, offers no editable-text interface. The flag is
        // read on every query, so a later setReadOnly takes effect at once.
        if (type == QAccessible::EditableTextInterface && !field()->isReadOnly()) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        // The Value is always the box's live text; name, description and the rest stay with the
        // widget base.
        if (kind == QAccessible::Value) {
            return field()->text();
        }
        return QAccessibleWidget::text(kind);
    }
    void setText(QAccessible::Text kind, const QString& text) override {
        // Nothing is written while the control is out of reach, not even a name or description.
        if (!available()) {
            return;
        }
        if (kind == QAccessible::Value && !field()->isReadOnly()) {
            field()->setText(text);
        } else {
            QAccessibleWidget::setText(kind, text);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (field()->isReadOnly()) {
            state.readOnly = true;
        } else {
            state.editable = true;
        }
        state.selectableText = true;
        // A running save marks the box disabled to tools even while Qt still reports it enabled.
        state.disabled = state.disabled || UnavailableWhileSaving::busy(field());
        return state;
    }

    // Text.
    QString text(int startOffset, int endOffset) const override {
        // Reversed offsets give an empty string; mid clamps past-the-end values, so on "12"
        // text(2, 10) gives "" and text(0, 10) gives "12".
        if (startOffset > endOffset) {
            return {};
        }
        return field()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(field()->text().size()); }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        const int count = characterCount();
        // Every offset from 0 to count, the one just past the end included, reports the same
        // single run 0..count with no attributes. For "12", offset 1 gives 0..2, while offset 3
        // gives -1..-1 and an empty string.
        if (offset < 0 || offset > count) {
            *startOffset = *endOffset = -1;
            return {};
        }
        *startOffset = 0;
        *endOffset = count;
        return {};
    }

    // Selection and cursor.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // Only index 0 exists, since a line edit holds one selection. The end is the start plus
        // the selected length, so selecting "2" in "12" gives 1..2; no selection, or another
        // index, leaves 0..0.
        if (selectionIndex == 0 && field()->hasSelectedText()) {
            *startOffset = field()->selectionStart();
            *endOffset = *startOffset + static_cast<int>(field()->selectedText().size());
        }
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        // Replaces any current selection rather than adding a second one.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0 && available()) {
            field()->deselect();
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0 && available()) {
            // The end offset is turned into the length that QLineEdit::setSelection takes.
            field()->setSelection(startOffset, endOffset - startOffset);
        }
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override {
        if (available()) {
            field()->setCursorPosition(position);
        }
    }

    // Geometry, in screen coordinates. The cursor's own rectangle tells how
    // far the text has scrolled; a character stands that far from it.
    QRect characterRect(int offset) const override {
        const QString whole = field()->text();
        // Only real characters have a rectangle; the position just after the last character gives
        // an empty one.
        if (offset < 0 || offset >= whole.size()) {
            return {};
        }
        const QFontMetrics metrics(field()->font());
        const QRect cursor = field()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // Positions are measured from the cursor. With the cursor after "ab" at x 30 and "ab" 14
        // pixels wide, offset 0 lands at 30 + 0 - 14 = 16, still in widget coordinates.
        const int x = cursor.x() + metrics.horizontalAdvance(whole.left(offset)) -
                      metrics.horizontalAdvance(whole.left(field()->cursorPosition()));
        const QRect rect(x, cursor.y(), metrics.horizontalAdvance(whole.mid(offset, 1)),
                         cursor.height());
        return rect.translated(field()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override {
        // This is the inverse of characterRect: the screen point is mapped into the widget, and
        // the line edit picks the cursor position there.
        return field()->cursorPositionAt(field()->mapFromGlobal(point));
    }
    // Moving the cursor makes the line edit scroll that position into view. The end index is
    // ignored, and the move is refused like any other while the box is out of reach.
    void scrollToSubstring(int startIndex, int) override { setCursorPosition(startIndex); }

    // Editing, refused while the field is out of reach (a closed window, one
    // under a message, a save running).
    void deleteText(int startOffset, int endOffset) override {
        if (available()) {
            // Each edit rebuilds the whole string and hands it to setText. setText clears the
            // selection and undo history, puts the cursor at the end, and emits textChanged but
            // not textEdited.
            field()->setText(field()->text().remove(startOffset, endOffset - startOffset));
        }
    }
    void insertText(int offset, const QString& text) override {
        if (available()) {
            field()->setText(field()->text().insert(offset, text));
        }
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        if (available()) {
            field()->setText(field()->text().replace(startOffset, endOffset - startOffset, text));
        }
    }

    // Actions: refused likewise.
    void doAction(const QString& action) override {
        if (available()) {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    TextField* field() const { return qobject_cast<TextField*>(widget()); }
    // The reach test is asked on every call, so a window that is hidden, or put under a message,
    // between two calls refuses the second.
    bool available() const { return reachableByTools(field()); }
};

// Qt asks each installed factory in turn; returning nullptr for anything but a TextField leaves
// other objects to the other factories or to Qt's defaults.
QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
    if (auto* field = qobject_cast<TextField*>(object)) {
        return new TextFieldAccessible(field);
    }
    return nullptr;
}

}  // namespace

TextField::TextField(QWidget* parent) : QLineEdit(parent) {
    // The function-local static runs the install once, on the first TextField built, however many
    // boxes follow.
    static const bool described = (QAccessible::installFactory(accessibleFor), true);
    Q_UNUSED(described);
    dropInterfaceMadeBeforeControl(this);
}

void TextField::focusInEvent(QFocusEvent* event) {
    {
        // Qt's handler selects all on a Tab focus and drops the selection on leaving. With the
        // helper's signals blocked, those changes are announced to no assistive tool.
        const QSignalBlocker quiet(lineControl(this));
        QLineEdit::focusInEvent(event);
    }
    // The repaint is asked for by hand, after the blocker has gone out of scope, because the line
    // control's signals were silenced while the selection changed.
    update();
}

void TextField::focusOutEvent(QFocusEvent* event) {
    {
        const QSignalBlocker quiet(lineControl(this));
        QLineEdit::focusOutEvent(event);
    }
    update();
}

InfoLine::InfoLine(QWidget* parent) : TextField(parent) {
    setReadOnly(true);
    setFrame(false);
    setTextMargins(0, 0, 0, 0);
    // This is done here and again on every palette change, because a palette the desktop sets
    // later would bring back its own Base colour.
    takeWindowBackground();
}

void InfoLine::changeEvent(QEvent* event) {
    TextField::changeEvent(event);
    // The setPalette in takeWindowBackground raises a PaletteChange too. On that second pass Base
    // already equals Window in every group, so nothing is set and no loop follows.
    if (event->type() == QEvent::PaletteChange) {
        takeWindowBackground();
    }
}

void InfoLine::takeWindowBackground() {
    QPalette colours = palette();
    bool changed = false;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Each colour group is matched on its own, so an inactive or disabled Window colour that
        // differs from the active one is followed too.
        if (colours.color(group, QPalette::Base) != colours.color(group, QPalette::Window)) {
            colours.setColor(group, QPalette::Base, colours.color(group, QPalette::Window));
            changed = true;
        }
    }
    if (changed) {
        setPalette(colours);
    }
}

}  // namespace rokan::ui
