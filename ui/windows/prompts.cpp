#include "ui/windows/prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "ui/windows/last_frame_wait.h"
#include "ui/work/controls_held.h"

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
    return QMessageBox::NoIcon;
}

// Qt places a dialog by its frame before the window manager has framed it,
// and a manager that then puts the client where the frame was meant to go
// leaves the box a title bar's height too high. This box places its client
// area itself, centred on the client area of the window it belongs to, once
// its own size is final and before it is mapped.
class CentredMessageBox : public GoesAfterLastFrame<QMessageBox> {
    Q_OBJECT

public:
    using GoesAfterLastFrame::GoesAfterLastFrame;

    // A button closes the box without done(): both ways take the owner first.
    void setOwnerCloses(bool closes) {
        ownerCloses_ = closes;
        if (closes) {
            connect(this, &QMessageBox::buttonClicked, this, [this] { hideOwner(); });
        }
    }

    void done(int result) override {
        hideOwner();
        GoesAfterLastFrame::done(result);
    }

protected:
    void showEvent(QShowEvent* event) override {
        GoesAfterLastFrame::showEvent(event);  // gives the box its final size
        const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        if (owner == nullptr || !owner->isVisible()) {
            return;  // Qt's own place: the middle of the screen
        }
        QRect placed(QPoint(), size());
        placed.moveCenter(owner->geometry().center());
        const QRect screen = owner->screen()->availableGeometry();
        placed.moveLeft(std::clamp(placed.left(), screen.left(),
                                   std::max(screen.left(), screen.right() - placed.width())));
        placed.moveTop(std::clamp(placed.top(), screen.top(),
                                  std::max(screen.top(), screen.bottom() - placed.height())));
        setGeometry(placed);  // the client area, not the frame
    }

private:
    void hideOwner() {
        QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        if (ownerCloses_ && owner != nullptr && owner->isVisible()) {
            owner->hide();
        }
    }

    bool ownerCloses_ = false;
};

}  // namespace

Prompts& prompts() {
    static DialogPrompts dialogs;
    return current != nullptr ? *current : dialogs;
}

void setPrompts(Prompts* replacement) {
    current = replacement;
}

namespace {

// The program's windows as a modal box or dialog over them finds them: they
// carry out nothing meanwhile, also what an assistive tool does to them past
// the box (a press, a choice, a text), which would start a scan or open a
// save under it.
QList<QWidget*> windowsUnderneath() {
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (type != Qt::Popup && type != Qt::ToolTip) {
            windows << window;
        }
    }
    return windows;
}

}  // namespace

void DialogPrompts::showMessage(QWidget* parent, const Message& message) {
    const ControlsHeld held(windowsUnderneath());
    CentredMessageBox box(boxIcon(message.icon), message.title, message.text, QMessageBox::Ok,
                          parent);
    box.setOwnerCloses(message.ownerCloses);
    box.exec();
}

QString DialogPrompts::chooseFile(QWidget* parent, const QString& title, const QString& filter) {
    const ControlsHeld held(windowsUnderneath());
    // Qt's own getOpenFileName, with a dialog that goes after its last frame.
    GoesAfterLastFrame<QFileDialog> dialog(parent, title, QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles().value(0);
}

void DialogPrompts::endProgram() {
    // Leaves every running event loop, the main one included; the windows
    // go when start-up returns.
    QCoreApplication::exit(1);
}

}  // namespace rokan::ui

#include "prompts.moc"
