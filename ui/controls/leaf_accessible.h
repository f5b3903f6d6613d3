// An object a screen reader meets that is no widget and holds nothing: a
// chooser's hidden caption, a list's row.
#pragma once

#include <QAccessibleInterface>

namespace rokan::ui {

class LeafAccessible : public QAccessibleInterface {
public:
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
};

}  // namespace rokan::ui
