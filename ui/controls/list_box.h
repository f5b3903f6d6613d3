// The lists of the windows: single-selection lists that tell assistive
// tools (screen readers) about their current row only while they have the
// focus, and once more right after the focus arrives. A list with the focus
// draws its selection in the highlight and rings its current row; one
// without draws its selection in the palette's inactive colours, so two
// lists side by side tell which of them has the focus. How a list shows
// itself to assistive tools is in this file too.
#pragma once

#include <QListWidget>

namespace rokan::ui {

class ListBox : public QListWidget {
    Q_OBJECT

public:
    explicit ListBox(QWidget* parent);

    // Draws a line down the list's left edge inside its frame: a list laid
    // over another one keeps a visible divider at every scale, where a
    // fractional scale can round its frame line under its own rows.
    void setLeftDivider(bool on);

protected:
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
#endif
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tellCurrentRow();
    void takeDistinctPalette();
    bool takingPalette_ = false;
    bool leftDivider_ = false;
};

}  // namespace rokan::ui
