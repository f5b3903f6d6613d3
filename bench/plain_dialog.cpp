// The baseline of the opening benchmark under a screen reader
// (scripts/orca-open-bench.sh): a window with a one-entry list whose
// entry, opened with the space bar, shows a plain modal dialog with the
// editor's controls, built and filled as any Qt program does it, with none
// of the program's own accessibility work. Its first field is named
// セーブ回数, as the editor's is, so the same words mark it heard.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/layout/placement.h"
#include "ui/layout/window_controls.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("plain"));
    auto* list = new QListWidget(&window);
    list->addItem(QStringLiteral("plain dialog"));
    list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    (new QVBoxLayout(&window))->addWidget(list);
    QObject::connect(list, &QListWidget::itemSelectionChanged, &window, [&window, list] {
        if (list->selectedItems().isEmpty()) {
            return;
        }
        QDialog dialog(&window);
        dialog.setWindowTitle(QStringLiteral("plain dialog"));
        const rokan::ui::Controls controls = rokan::ui::buildControls(&dialog, rokan::ui::editorLayout());
        QStringList items;
        for (int i = 0; i < 100; ++i) {
            items << QStringLiteral("item %1").arg(i);
        }
        for (QComboBox* chooser : dialog.findChildren<QComboBox*>()) {
            chooser->addItems(items);
        }
        for (QListWidget* rows : dialog.findChildren<QListWidget*>()) {
            for (int i = 0; i < 64; ++i) {
                rows->addItem(QString::number(i));
            }
        }
        for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
            field->setText(QStringLiteral("5"));
        }
        auto* first = controls.get<QLineEdit>("saveCountField");
        first->setAccessibleName(QStringLiteral("セーブ回数"));
        first->setFocus();
        dialog.exec();
        list->clearSelection();
    });
    window.resize(300, 200);
    window.show();
    return QApplication::exec();
}
