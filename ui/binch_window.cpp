#include "ui/binch_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>
#include <QStringListModel>
#include <algorithm>
#include <utility>

#include "editor/catalogue.h"
#include "ui/busy_cursor.h"
#include "ui/icons.h"
#include "ui/prompts.h"
#include "ui/texts.h"
#include "ui/window_access.h"
#include "ui/window_layout.h"

namespace rokan::ui {
namespace {

const QStringList& itemNames() {
    static const QStringList names = [] {
        QStringList list;
        for (std::string_view name : ItemCatalogue) {
            list << qtext(name);
        }
        return list;
    }();
    return names;
}

QStringList costumeNames() {
    QStringList list;
    for (std::string_view name : CostumeTable) {
        list << qtext(name);
    }
    return list;
}

// Names need a taller line than digits where the Japanese face is taller
// than the default one; both box lists take the taller line so their rows
// stay level.
int boxRowHeight(QListWidget* names, QListWidget* quantities) {
    int height = 0;
    for (QListWidget* list : {names, quantities}) {
        list->addItem(qtext("アイテム 255"));
        height = std::max(height, list->sizeHintForRow(list->count() - 1));
        delete list->takeItem(list->count() - 1);
    }
    return height;
}

// A screen reader reads one of the two box lists at a time: each row of
// either says the slot's item and its quantity ("ハンドガンの弾 60").
void describeBoxRow(QListWidget* names, QListWidget* quantities, int row) {
    const QString spoken = names->item(row)->text() + ' ' + quantities->item(row)->text();
    for (QListWidget* list : {names, quantities}) {
        list->item(row)->setData(Qt::AccessibleTextRole, spoken);
    }
}

// Changes a control from code without running its handler again.
template <typename Widget, typename Change>
void quietly(Widget* widget, Change change) {
    const QSignalBlocker block(widget);
    change(widget);
}

}  // namespace

BinchWindow::BinchWindow(QString path, QString startText, QString label, QWidget* owner)
    : QDialog(owner),
      path_(std::move(path)),
      startText_(std::move(startText)),
      label_(std::move(label)) {
    setObjectName(QStringLiteral("binch"));
    setModal(true);
    const Controls controls = buildControls(this, binchLayout());
    setWindowIcon(binchIcon());
    Text1 = controls.get<QLineEdit>("Text1");
    Combo2 = controls.get<QComboBox>("Combo2");
    Combo4 = controls.get<QComboBox>("Combo4");
    Text4 = controls.get<QLineEdit>("Text4");
    for (int k = 0; k < 10; ++k) {
        Combo3[static_cast<std::size_t>(k)] = controls.get<QComboBox>("Combo3", k);
        Text3[static_cast<std::size_t>(k)] = controls.get<QLineEdit>("Text3", k);
    }
    List1 = controls.get<QListWidget>("List1");
    List4 = controls.get<QListWidget>("List4");
    Combo1 = controls.get<QComboBox>("Combo1");
    Text2 = controls.get<QLineEdit>("Text2");
    Command2 = controls.get<QPushButton>("Command2");
    Command1 = controls.get<QPushButton>("Command1");
    List2 = controls.get<QListWidget>("List2");
    List3 = controls.get<QListWidget>("List3");
    describeForAssistiveTools(this, controls, binchAccessibleNames());
    // The two box lists read as one two-column list: rows must stay level,
    // so neither grows a horizontal scroll bar.
    for (QListWidget* list : {List1, List4}) {
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    List1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // hidden behind List4
    List4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Enter in a field saves nothing and closes nothing: only a click or the
    // space bar on a button does.
    for (QPushButton* button : {Command1, Command2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

bool BinchWindow::Form_Load() {
    if (!whileBusy([this] { return state_.load(toPath(path_), utf8(startText_), utf8(label_)); })) {
        // This window is not shown yet: the message stands over its owner.
        prompts().showMessage(parentWidget(),
                              {qtext(kInvalidDataMessage), QString(), MessageIcon::None});
        prompts().endProgram();
        return false;
    }
    setWindowTitle(qtext(state_.caption));

    // The twelve item choosers show one shared list of the 100 names.
    auto* names = new QStringListModel(itemNames(), this);
    List3->addItems(itemNames());
    for (std::size_t k = 0; k < Combo3.size(); ++k) {
        Combo3[k]->setModel(names);
        Combo3[k]->setCurrentIndex(static_cast<int>(state_.held[k].item));
        Text3[k]->setText(qtext(state_.held[k].quantityText));
    }
    const int rowHeight = boxRowHeight(List1, List4);
    QStringList slotNames, slotQuantities, slotCodes;
    for (const BoxSlot& slot : state_.box) {
        slotNames << qtext(slot.nameText);
        slotQuantities << qtext(slot.quantityText);
        slotCodes << qtext(slot.codeText);
    }
    List1->addItems(slotNames);
    List4->addItems(slotQuantities);
    List2->addItems(slotCodes);
    for (QListWidget* list : {List1, List4}) {
        for (int row = 0; row < list->count(); ++row) {
            list->item(row)->setSizeHint(QSize(0, rowHeight));
        }
    }
    for (int row = 0; row < List1->count(); ++row) {
        describeBoxRow(List1, List4, row);
    }
    Combo1->setModel(names);
    showSelectedSlot();
    Text1->setText(qtext(state_.saveCountText));
    Combo2->addItems(costumeNames());
    Combo2->setCurrentIndex(static_cast<int>(state_.costume));
    Combo4->setModel(names);
    Combo4->setCurrentIndex(static_cast<int>(state_.top.item));
    Text4->setText(qtext(state_.top.quantityText));
    connectHandlers();
    return true;
}

void BinchWindow::connectHandlers() {
    connect(List1, &QListWidget::currentRowChanged, this, &BinchWindow::List1_Click);
    connect(List4, &QListWidget::currentRowChanged, this, &BinchWindow::List4_Click);
    connect(List1->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &BinchWindow::List1_Scroll);
    connect(List4->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &BinchWindow::List4_Scroll);
    // The user's choice, even of the item already shown (a slot without a
    // name keeps the chooser's last item); the window's own changes to the
    // chooser are not choices.
    connect(Combo1, &QComboBox::activated, this, &BinchWindow::Combo1_Click);
    connect(Text2, &QLineEdit::textChanged, this, &BinchWindow::Text2_Change);
    connect(Command1, &QPushButton::clicked, this, &BinchWindow::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &BinchWindow::Command2_Click);
}

// Both lists, the box item chooser and the quantity editor show the state's
// selected slot.
void BinchWindow::showSelectedSlot() {
    const int row = static_cast<int>(state_.selected);
    quietly(List1, [row](QListWidget* list) { list->setCurrentRow(row); });
    quietly(List4, [row](QListWidget* list) { list->setCurrentRow(row); });
    // Only the user's choices run the chooser's handler; setting it here
    // need not be quiet.
    Combo1->setCurrentIndex(static_cast<int>(state_.boxChooser));
    const QString quantity = qtext(state_.quantityEditorText);
    if (Text2->text() != quantity) {
        quietly(Text2, [&quantity](QLineEdit* edit) { edit->setText(quantity); });
    }
}

void BinchWindow::selectRow(int row) {
    if (row < 0) {
        return;
    }
    state_.selectSlot(static_cast<std::size_t>(row));
    showSelectedSlot();
}

void BinchWindow::List1_Click() {
    selectRow(List1->currentRow());
}

void BinchWindow::List4_Click() {
    selectRow(List4->currentRow());
}

void BinchWindow::List1_Scroll(int firstRow) {
    List4->verticalScrollBar()->setValue(firstRow);
}

void BinchWindow::List4_Scroll(int firstRow) {
    List1->verticalScrollBar()->setValue(firstRow);
}

void BinchWindow::Combo1_Click(int code) {
    if (code < 0) {
        return;
    }
    state_.chooseBoxItem(static_cast<std::size_t>(code));
    const BoxSlot& slot = state_.box[state_.selected];
    const int row = static_cast<int>(state_.selected);
    List1->item(row)->setText(qtext(slot.nameText));
    List2->item(row)->setText(qtext(slot.codeText));
    describeBoxRow(List1, List4, row);
}

void BinchWindow::Text2_Change(const QString& text) {
    state_.setQuantityEditorText(utf8(text));
    const int row = static_cast<int>(state_.selected);
    List4->item(row)->setText(qtext(state_.box[state_.selected].quantityText));
    describeBoxRow(List1, List4, row);
}

void BinchWindow::Command1_Click() {
    reject();
}

void BinchWindow::Command2_Click() {
    sav();
    accept();  // closes whether or not the save went through
}

void BinchWindow::sav() {
    for (std::size_t k = 0; k < Combo3.size(); ++k) {
        state_.held[k].item = static_cast<std::size_t>(Combo3[k]->currentIndex());
        state_.held[k].quantityText = utf8(Text3[k]->text());
    }
    state_.top.item = static_cast<std::size_t>(Combo4->currentIndex());
    state_.top.quantityText = utf8(Text4->text());
    state_.costume = static_cast<std::size_t>(Combo2->currentIndex());
    state_.saveCountText = utf8(Text1->text());
    // A save that waits for another program's lock keeps the windows drawn
    // and answering, with the user's input held off until it is over.
    const Status saved = whileBusy([this] {
        const InputHeld held;
        return state_.commit(&InputHeld::handlePendingEvents);
    });
    if (!saved) {
        prompts().showMessage(
            this, {qtext(saveFailureMessage(saved.failure())), QString(), MessageIcon::Critical});
    }
}

}  // namespace rokan::ui
