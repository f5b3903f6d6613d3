// The lists of the windows: single-selection lists that tell assistive
// tools (screen readers) about their current row only while they have the
// focus, and once more right after the focus arrives.
#pragma once

#include <QListWidget>

namespace rokan::ui {

class ListBox : public QListWidget {
public:
    explicit ListBox(QWidget* parent);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void tellCurrentRow();
};

}  // namespace rokan::ui
