#pragma once

#include "platform/bind/ListControl.h"

#include <QComboBox>
#include <QPointer>
#include <memory>
#include <vector>

namespace ui {

class NameSorter;

// A QComboBox seen as the list control the data classes fill. A sorted control keeps its items
// in the order of compareItems: the names' order in the user's language, as the database sorts
// the name columns (dao/NameCollation.h), without regard to case; ties kept in the order added.
//
// Between beginBulk and endBulk the items are collected and go into the combo box's model in
// one insertion per run of neighbours rather than one per item (bench_personlist measures it);
// a sorted control puts them in order while they come (NameOrder.h). While collecting,
// NewIndex and ItemData count the collected items after the existing ones.
// Adding never selects an item: a control with nothing selected keeps nothing selected.
class ComboListControl : public ListControl
{
public:
    ComboListControl(QComboBox *combo, bool sorted);
    ~ComboListControl() override;
    ComboListControl(const ComboListControl &) = delete;
    ComboListControl &operator=(const ComboListControl &) = delete;

    void AddItem(const QString &text) override;
    int NewIndex() const override;
    qint32 ItemData(int index) const override;
    void setItemData(int index, qint32 value) override;
    void beginBulk() override;
    void endBulk() override;
    void reserve(int items) override;

    bool isSorted() const { return m_sorted; }
    QComboBox *comboBox() const { return m_combo.data(); }
    // <0, 0, >0 as a sorts before, with, after b.
    static int compareItems(const QString &a, const QString &b);

private:
    int sortedPlace(const QString &text) const;
    // Inserts texts[from, to) with their data at `position`, taking the texts.
    void insertRun(
        int position, std::vector<QString> &texts, const std::vector<qint32> &data, std::size_t from, std::size_t to);
    void flush();

    QPointer<QComboBox> m_combo;
    bool m_sorted;
    int m_newIndex = -1;
    int m_bulkDepth = 0;
    // The items collected in a bulk fill, in the order added.
    std::vector<QString> m_pendingTexts;
    std::vector<qint32> m_pendingData;
    // A sorted control's collected texts being put in order while more come.
    std::unique_ptr<NameSorter> m_sorter;
};

} // namespace ui
