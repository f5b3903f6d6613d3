/*
 * Lets dialogs be replaced: prompts() hands out the Prompts given to setPrompts, else one static
 * DialogPrompts, whose messages and file choice run as modal Qt dialogs and whose endProgram ends
 * the loops with status 1.
 */
#include "ui/prompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace rokan::ui {
namespace {

Prompts* current = nullptr;

QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Critical:
            return QMessageBox::Critical;
        case MessageIcon::None:
            break;
    }
    // None, and any value outside the enum, show no icon.
    return QMessageBox::NoIcon;
}

}  // namespace

Prompts& prompts() {
    static DialogPrompts dialogs;
    // The static one is built on the first call; setPrompts(nullptr) brings it back.
    return current != nullptr ? *current : dialogs;
}

void setPrompts(Prompts* replacement) {
    current = replacement;
}

void DialogPrompts::showMessage(QWidget* parent, const Message& message) {
    QMessageBox box(boxIcon(message.icon), message.title, message.text, QMessageBox::Ok, parent);
    box.exec();
}

QString DialogPrompts::chooseFile(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

void DialogPrompts::endProgram() {
    // Leaves every running event loop, the main one included; the windows
    // go when start-up returns.
    QCoreApplication::exit(1);
}

}  // namespace rokan::ui
