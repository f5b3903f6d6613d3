// The item box as the editor shows it: two lists that read as one list of
// two columns, the slots' names and, in front of the names' right-hand
// part, their quantities. Their rows stay level: the same row height, the
// same first row shown, the same current row. Each row of either says the
// slot's item and its quantity to a screen reader ("ハンドガンの弾 60").
#pragma once

#include <QObject>
#include <QString>
#include <span>

#include "editor/editor_state.h"

namespace rokan::ui {

class ListBox;

class BoxLists : public QObject {
    Q_OBJECT

public:
    // Makes names and quantities one pair; both lists stay the caller's.
    BoxLists(ListBox* names, ListBox* quantities, QObject* parent);

    // The rows of box, each made whole before it joins its list.
    void fill(std::span<const BoxSlot> box);
    void clear();
    // Makes row current in both lists, telling no one.
    void showRow(int row);
    // The texts of row's name and quantity; a row the lists do not hold
    // (none between openings) is left alone.
    void setName(int row, const QString& name);
    void setQuantity(int row, const QString& quantity);
    // Both lists at their first row.
    void scrollToTop();
    // The rows take the height the lists' font needs now.
    void fitRows();

signals:
    // The user made row current in either list.
    void rowChosen(int row);

private:
    void describeRow(int row);
    int rowHeight() const;

    ListBox* names_;
    ListBox* quantities_;
    int rowHeight_ = 0;
};

}  // namespace rokan::ui
