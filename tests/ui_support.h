// Shared by the window tests: a recorder in place of the message boxes and
// the file dialog, and readable Qt strings in failure messages.
#pragma once

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QListWidget>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>
#include <filesystem>
#include <ostream>
#include <vector>

#include "ui/windows/editor_window.h"
#include "ui/windows/main_window.h"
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

// Runs start, then events until sender tells signal, for at most ms;
// whether it came.
template <typename Sender, typename Signal, typename Start>
bool toldAfter(Sender* sender, Signal signal, Start start, int ms = 20000) {
    QSignalSpy told(sender, signal);
    start();
    return !told.isEmpty() || told.wait(ms);
}

// Starts a scan of window's file with start (a click, a key, a call) and
// waits until its saves are listed; whether they came.
template <typename Start>
bool scannedAfter(MainWindow& window, Start start) {
    return toldAfter(&window, &MainWindow::scanned, start);
}

// Runs events until no file work is under way (a scan, an opening, a
// save: each shows the busy cursor from its start until it is over and
// has gone on); whether it ended.
inline bool settled(int ms = 20000) {
    QCoreApplication::processEvents();
    return cameWithin(ms, [] { return QGuiApplication::overrideCursor() == nullptr; });
}

// Loads editor's record and waits until it is in the controls; whether it
// loaded.
inline bool loadedNow(EditorWindow& editor) {
    QSignalSpy told(&editor, &EditorWindow::loadFinished);
    editor.load();
    return told.wait(10000) && told.first().first().toBool();
}

// Saves from editor (sav) and waits until the save is over.
inline bool savedNow(EditorWindow& editor) {
    return toldAfter(&editor, &EditorWindow::saveFinished, [&] { editor.sav(); });
}

// The start texts the save list's entries keep as item data.
inline QStringList startTexts(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->data(Qt::UserRole).toString();
    return texts;
}

}  // namespace rokan::ui
