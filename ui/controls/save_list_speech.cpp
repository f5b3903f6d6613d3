// What the save list tells assistive tools of a scan: how many saves it
// found, and on Qt 6.4 the list itself taking the focus to be heard.
#include <QAccessible>

#include "ui/controls/save_list.h"
#include "ui/texts.h"

namespace rokan::ui {
namespace {

// What a scan found, as the save list and the controls that scan describe it.
constexpr std::string_view kScanOutcome = "セーブデータ %1件";

}  // namespace

void SaveList::setScanStarters(std::initializer_list<QWidget*> starters) {
    scanStarters_.clear();
    for (QWidget* starter : starters) {
        scanStarters_.emplace_back(starter);
    }
}

QList<QWidget*> SaveList::scanTellers() {
    QList<QWidget*> tellers;
    for (const QPointer<QWidget>& starter : scanStarters_) {
        if (starter != nullptr) {
            tellers << starter;
        }
    }
    tellers << this;
    return tellers;
}

void SaveList::forgetScanOutcome() {
    for (QWidget* teller : scanTellers()) {
        teller->setAccessibleDescription(QString());
    }
}

void SaveList::tellScanOutcome() {
    const QString outcome = qtext(kScanOutcome).arg(count());
    for (QWidget* teller : scanTellers()) {
        const bool same = teller->accessibleDescription() == outcome;
        teller->setAccessibleDescription(outcome);
        // The same count again is news too: the user asked for the scan.
        if (same && teller->hasFocus() && QAccessible::isActive()) {
            QAccessibleEvent told(teller, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&told);
        }
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // A screen reader speaks an announcement whatever control has the focus;
    // the descriptions stay for the user who asks where they are.
    if (QAccessible::isActive()) {
        QAccessibleAnnouncementEvent announced(window(), outcome);
        QAccessible::updateAccessibility(&announced);
    }
#endif
}

void SaveList::beHeardAfterScanFrom(QWidget* starter) {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // This Qt has no announcement, and a screen reader does not speak the
    // count from a field: the found saves are heard as the list, which says
    // its entry and how many it holds as the focus arrives. (None found:
    // the message speaks for itself.) The starter is the window's focus
    // still, also where a long scan's progress dialog held the focus and the
    // window is not active again yet.
    if (count() > 0 && window()->focusWidget() == starter) {
        setFocus(Qt::OtherFocusReason);
    }
#else
    Q_UNUSED(starter);
#endif
}

}  // namespace rokan::ui
