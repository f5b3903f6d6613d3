// Shared by the window tests: a recorder in place of the message boxes and
// the file dialog, and readable Qt strings in failure messages.
#pragma once

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTest>
#include <filesystem>
#include <ostream>
#include <vector>

#include "ui/windows/prompts.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace rokan::ui {

// Takes what the windows would ask the user, so nothing modal blocks a test.
class RecordingPrompts : public Prompts {
public:
    void showMessage(QWidget*, const Message& message) override {
        messages.push_back(message);
        busyAtMessage.push_back(QGuiApplication::overrideCursor() != nullptr);
    }
    QString chooseFile(QWidget*, const QString& title, const QString& filter) override {
        dialogTitle = title;
        dialogFilter = filter;
        return nextChoice;
    }
    void endProgram() override { ++endings; }

    std::vector<Message> messages;
    std::vector<bool> busyAtMessage;  // the busy cursor was up when it showed
    QString nextChoice;               // what the file dialog answers
    QString dialogTitle;
    QString dialogFilter;
    int endings = 0;
};

inline QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

inline QStringList rows(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The start texts the save list's entries keep as item data.
// Runs events until done() holds, for at most ms; returns done(). For what
// must come (it may come late on a busy machine); what must not come still
// takes a fixed wait.
template <typename Done>
bool cameWithin(int ms, Done done) {
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QTest::qWait(10);
    }
    return done();
}

inline QStringList startTexts(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->data(Qt::UserRole).toString();
    return texts;
}

}  // namespace rokan::ui
