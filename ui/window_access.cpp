#include "ui/window_access.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QVariant>
#include <QWidget>
#include <string>

#include "ui/chooser.h"
#include "ui/save_hold.h"
#include "ui/text_field.h"
#include "ui/texts.h"

namespace rokan::ui {
namespace {

std::vector<AccessibleName> makeMainNames() {
    return {
        {"pathField", kNoIndex, "ファイルのパス"},
        {"browseButton", kNoIndex, "ファイルを開く"},  // its caption "..." says nothing
        {"saveList", kNoIndex, "セーブデータ一覧"},
        {"creditLine", kNoIndex, "著作権表示"},
        {"addressLine", kNoIndex, "ウェブアドレス"},
    };
}

// The held rows take their frame's caption and a number, 1 to 10 under the
// top row (先頭); in each row the item chooser (品名) and the quantity box
// (個数) tell themselves apart.
std::vector<AccessibleName> makeEditorNames() {
    std::vector<AccessibleName> names = {
        {"saveCountField", kNoIndex, "セーブ回数"},
        {"costumeChooser", kNoIndex, "コスチューム"},
        {"topItemChooser", kNoIndex, "所持アイテム 先頭 品名"},
        {"topQuantityField", kNoIndex, "所持アイテム 先頭 個数"},
    };
    for (int k = 0; k < 10; ++k) {
        const std::string row = "所持アイテム " + std::to_string(k + 1);
        names.push_back({"heldItemChooser", k, row + " 品名"});
        names.push_back({"heldQuantityField", k, row + " 個数"});
    }
    const std::vector<AccessibleName> box = {
        {"boxNameList", kNoIndex, "アイテムボックス 品名一覧"},
        {"boxQuantityList", kNoIndex, "アイテムボックス 個数一覧"},
        {"boxItemChooser", kNoIndex, "アイテムボックス 選択中の品名"},
        {"boxQuantityField", kNoIndex, "アイテムボックス 選択中の個数"},
    };
    names.insert(names.end(), box.begin(), box.end());
    return names;
}

// What a scan found, as the save list and the controls that scan describe it.
constexpr std::string_view kScanOutcome = "セーブデータ %1件";

// Marks a window whose controls this file describes.
constexpr char kDescribedWindow[] = "describedByRokan";

// Linux screen readers speak an item chooser's chosen item as its name and
// take the words before it from the label it is "labelled by"; Qt finds such
// a label only in a label widget pointing at the chooser, and the held rows
// and the box item chooser have none. Each named chooser gets this caption
// instead: a label no one sees, which carries the chooser's accessible name.
constexpr char kChooserCaption[] = "chooserCaption";

class CaptionAccessible : public QAccessibleInterface {
public:
    explicit CaptionAccessible(QObject* caption) : caption_(caption) {}

    bool isValid() const override { return caption_ != nullptr && chooser() != nullptr; }
    QObject* object() const override { return caption_; }
    QWindow* window() const override { return chooserAccessible()->window(); }
    QAccessibleInterface* parent() const override { return chooserAccessible(); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        if (!match.testFlag(QAccessible::Labelled)) {
            return {};
        }
        return {{chooserAccessible(), QAccessible::Labelled}};
    }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? chooser()->accessibleName() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }

private:
    QComboBox* chooser() const { return qobject_cast<QComboBox*>(caption_->parent()); }
    QAccessibleInterface* chooserAccessible() const {
        return QAccessible::queryAccessibleInterface(chooser());
    }

    QPointer<QObject> caption_;
};

// An item chooser as Qt shows it, labelled by its caption.
class ChooserAccessible : public QAccessibleWidget {
public:
    explicit ChooserAccessible(QComboBox* chooser)
        : QAccessibleWidget(chooser, QAccessible::ComboBox) {}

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
        if (auto* caption = chooser()->findChild<QObject*>(qtext(kChooserCaption),
                                                           Qt::FindDirectChildrenOnly)) {
            found.prepend({QAccessible::queryAccessibleInterface(caption), QAccessible::Label});
        }
        return found;
    }

    // The drop-down list is the one child, as in Qt's own view.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(dropDownList(chooser())) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == dropDownList(chooser()) ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return {showMenuAction()}; }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.disabled = state.disabled || UnavailableWhileSaving::busy(chooser());
        return state;
    }
    void doAction(const QString& action) override {
        if (UnavailableWhileSaving::busy(chooser())) {
            return;
        }
        if (action != showMenuAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (dropDownOpen(chooser())) {
            chooser()->hidePopup();
        } else {
            chooser()->showPopup();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* chooser() const { return static_cast<QComboBox*>(widget()); }
};

// A text box as Qt 6.4 shows it, but with its text attributes reported as
// one run over the whole text: Qt's own reports an empty run at every
// offset, and Orca, which reads a line run by run, then cut the value's last
// character ("12" spoken "1").
class TextFieldAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TextFieldAccessible(QLineEdit* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface && !field()->isReadOnly()) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return field()->text();
        }
        return QAccessibleWidget::text(kind);
    }
    void setText(QAccessible::Text kind, const QString& text) override {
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
        state.disabled = state.disabled || UnavailableWhileSaving::busy(field());
        return state;
    }

    // Text.
    QString text(int startOffset, int endOffset) const override {
        if (startOffset > endOffset) {
            return {};
        }
        return field()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(field()->text().size()); }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        const int count = characterCount();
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
        if (selectionIndex == 0 && field()->hasSelectedText()) {
            *startOffset = field()->selectionStart();
            *endOffset = *startOffset + static_cast<int>(field()->selectedText().size());
        }
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) {
            field()->deselect();
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0) {
            field()->setSelection(startOffset, endOffset - startOffset);
        }
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }

    // Geometry, in screen coordinates. The cursor's own rectangle tells how
    // far the text has scrolled; a character stands that far from it.
    QRect characterRect(int offset) const override {
        const QString whole = field()->text();
        if (offset < 0 || offset >= whole.size()) {
            return {};
        }
        const QFontMetrics metrics(field()->font());
        const QRect cursor = field()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int x = cursor.x() + metrics.horizontalAdvance(whole.left(offset)) -
                      metrics.horizontalAdvance(whole.left(field()->cursorPosition()));
        const QRect rect(x, cursor.y(), metrics.horizontalAdvance(whole.mid(offset, 1)),
                         cursor.height());
        return rect.translated(field()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override {
        return field()->cursorPositionAt(field()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int) override { field()->setCursorPosition(startIndex); }

    // Editing, refused while the field is unavailable.
    void deleteText(int startOffset, int endOffset) override {
        if (available()) {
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

    // Actions: refused while a save runs.
    void doAction(const QString& action) override {
        if (available()) {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    QLineEdit* field() const { return static_cast<QLineEdit*>(widget()); }
    bool available() const { return field()->isEnabled() && !UnavailableWhileSaving::busy(field()); }
};

// A push button as Qt shows it, whose press and focus are refused while a
// save runs: Qt's own press is carried out 100 ms after the call, which can
// be after the save.
class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QPushButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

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
        if (!button()->isEnabled() || UnavailableWhileSaving::busy(button())) {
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
    QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
};

// A window as Qt shows it, also busy while a save runs.
class WindowAccessible : public QAccessibleWidget {
public:
    WindowAccessible(QWidget* window, QAccessible::Role role) : QAccessibleWidget(window, role) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (UnavailableWhileSaving::busy(widget())) {
            state.busy = true;
        }
        return state;
    }
};

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// A list as Qt shows it, which also tells how many rows it holds. A screen
// reader that finds no such count counts the rows it is shown: Orca 48
// called each box list of 64 rows a list of 9 items.
//
// Everything else is Qt's own interface for the list, made by Qt's factory
// and kept in Qt's cache under the same list; the cache hands out this one,
// the newer of the two, and deletes both when the list goes.
class CountedListAccessible : public QAccessibleInterface, public QAccessibleAttributesInterface {
public:
    CountedListAccessible(QListWidget* list, QAccessibleInterface* qtOwn)
        : list_(list), qtOwn_(qtOwn) {}

    bool isValid() const override { return list_ != nullptr && qtOwn_->isValid(); }
    QObject* object() const override { return list_; }
    QWindow* window() const override { return qtOwn_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        return qtOwn_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return qtOwn_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return qtOwn_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return qtOwn_->parent(); }
    QAccessibleInterface* child(int index) const override { return qtOwn_->child(index); }
    int childCount() const override { return qtOwn_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return qtOwn_->indexOfChild(child);
    }
    QString text(QAccessible::Text kind) const override { return qtOwn_->text(kind); }
    void setText(QAccessible::Text kind, const QString& text) override {
        qtOwn_->setText(kind, text);
    }
    QRect rect() const override { return qtOwn_->rect(); }
    QAccessible::Role role() const override { return qtOwn_->role(); }
    QAccessible::State state() const override { return qtOwn_->state(); }
    QColor foregroundColor() const override { return qtOwn_->foregroundColor(); }
    QColor backgroundColor() const override { return qtOwn_->backgroundColor(); }
    void virtual_hook(int id, void* data) override { qtOwn_->virtual_hook(id, data); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::AttributesInterface) {
            return static_cast<QAccessibleAttributesInterface*>(this);
        }
        return qtOwn_->interface_cast(type);
    }

    QList<QAccessible::Attribute> attributeKeys() const override {
        return {QAccessible::Attribute::Custom};
    }
    QVariant attributeValue(QAccessible::Attribute key) const override {
        if (key != QAccessible::Attribute::Custom || list_ == nullptr) {
            return {};
        }
        // The ARIA name screen readers read a set's size from.
        const QHash<QString, QString> attributes = {
            {QStringLiteral("setsize"), QString::number(list_->count())}};
        return QVariant::fromValue(attributes);
    }

private:
    QPointer<QListWidget> list_;
    QAccessibleInterface* qtOwn_;  // deleted by Qt's cache, with the list
};

// Set while Qt's own interface for a list is asked for.
bool makingQtListInterface = false;

QAccessibleInterface* countedList(QListWidget* list) {
    makingQtListInterface = true;
    QAccessibleInterface* qtOwn = QAccessible::queryAccessibleInterface(list);
    makingQtListInterface = false;
    if (qtOwn == nullptr) {
        return nullptr;
    }
    return new CountedListAccessible(list, qtOwn);
}
#endif

bool inDescribedWindow(const QWidget* widget) {
    return widget->window()->property(kDescribedWindow).toBool();
}

QAccessibleInterface* windowAccessible(const QString&, QObject* object) {
    if (object->objectName() == qtext(kChooserCaption) &&
        qobject_cast<QComboBox*>(object->parent()) != nullptr) {
        return new CaptionAccessible(object);
    }
    // The windows' text boxes, by their class: the window property is not
    // needed to tell them.
    if (auto* field = dynamic_cast<TextField*>(object)) {
        return new TextFieldAccessible(field);
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !inDescribedWindow(widget)) {
        return nullptr;  // Qt's own interface
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        return makingQtListInterface ? nullptr : countedList(list);
    }
#endif
    if (widget->isWindow()) {
        return new WindowAccessible(widget, qobject_cast<QDialog*>(widget) != nullptr
                                                ? QAccessible::Dialog
                                                : QAccessible::Window);
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return new ButtonAccessible(button);
    }
    auto* chooser = qobject_cast<QComboBox*>(widget);
    if (chooser != nullptr && !chooser->isEditable()) {
        return new ChooserAccessible(chooser);
    }
    return nullptr;
}

}  // namespace

const std::vector<AccessibleName>& mainAccessibleNames() {
    static const std::vector<AccessibleName> names = makeMainNames();
    return names;
}

const std::vector<AccessibleName>& editorAccessibleNames() {
    static const std::vector<AccessibleName> names = makeEditorNames();
    return names;
}

namespace {
constexpr std::string_view kScanOutcomeTellers[] = {"pathField", "browseButton", "rescanButton",
                                                   "saveList"};
}  // namespace

void forgetScanOutcome(QWidget* window) {
    for (std::string_view name : kScanOutcomeTellers) {
        if (QWidget* widget = control(window, name)) {
            widget->setAccessibleDescription(QString());
        }
    }
}

void describeScanOutcome(QWidget* window, int saves) {
    const QString outcome = qtext(kScanOutcome).arg(saves);
    for (std::string_view name : kScanOutcomeTellers) {
        QWidget* widget = control(window, name);
        if (widget == nullptr) {
            continue;
        }
        const bool same = widget->accessibleDescription() == outcome;
        widget->setAccessibleDescription(outcome);
        // The same count again is news too: the user asked for the scan.
        if (same && widget->hasFocus() && QAccessible::isActive()) {
            QAccessibleEvent told(widget, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&told);
        }
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // A screen reader speaks an announcement whatever control has the focus;
    // the descriptions stay for the user who asks where they are.
    if (QAccessible::isActive()) {
        QAccessibleAnnouncementEvent announced(window, outcome);
        QAccessible::updateAccessibility(&announced);
    }
#endif
}

namespace {

void unheard(QAccessibleEvent*) {}

}  // namespace

UnheardByAssistiveTools::UnheardByAssistiveTools()
    : previous_(QAccessible::installUpdateHandler(unheard)) {}

UnheardByAssistiveTools::~UnheardByAssistiveTools() {
    QAccessible::installUpdateHandler(previous_);
}

void describeForAssistiveTools(QWidget* window, const Controls& controls,
                               const std::vector<AccessibleName>& names) {
    static const bool installed = [] {
        QAccessible::installFactory(windowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    window->setProperty(kDescribedWindow, true);
    // Building a control may already have asked Qt for its interface (a
    // read-only text box tells of its state as it is set); such an interface
    // is Qt's own, and is dropped so the next request gets this file's.
    QList<QWidget*> described = window->findChildren<QWidget*>();
    described << window;
    for (QWidget* widget : described) {
        if (widget == window || dynamic_cast<TextField*>(widget) != nullptr ||
            qobject_cast<QComboBox*>(widget) != nullptr ||
            qobject_cast<QListWidget*>(widget) != nullptr ||
            qobject_cast<QPushButton*>(widget) != nullptr) {
            QAccessible::deleteAccessibleInterface(
                QAccessible::uniqueId(QAccessible::queryAccessibleInterface(widget)));
        }
    }
    for (const AccessibleName& row : names) {
        QWidget* widget = controls.at(row.name, row.index);
        Q_ASSERT(widget != nullptr);
        widget->setAccessibleName(qtext(row.spoken));
        if (auto* chooser = qobject_cast<QComboBox*>(widget)) {
            (new QObject(chooser))->setObjectName(qtext(kChooserCaption));
        }
    }
}

}  // namespace rokan::ui
