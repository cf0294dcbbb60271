#pragma once

#include "platform/bind/ListControl.h"

#include <QComboBox>
#include <QPointer>
#include <vector>

namespace ui {

// A QComboBox seen as the list control the data classes fill. A sorted control keeps its items
// in the order of compareItems: the names' order in the user's language, as the database sorts
// the name columns (dao/NameCollation.h), without regard to case; ties kept in the order added.
//
// Between beginBulk and endBulk the items are collected and go into the combo box's model in
// one insertion per run of neighbours rather than one per item (bench_personlist measures it);
// while collecting, NewIndex and ItemData count the collected items after the existing ones.
// Adding never selects an item: a control with nothing selected keeps nothing selected.
class ComboListControl : public ListControl
{
public:
    ComboListControl(QComboBox *combo, bool sorted);

    void AddItem(const QString &text) override;
    int NewIndex() const override;
    qint32 ItemData(int index) const override;
    void setItemData(int index, qint32 value) override;
    void beginBulk() override;
    void endBulk() override;

    bool isSorted() const { return m_sorted; }
    QComboBox *comboBox() const { return m_combo.data(); }
    // <0, 0, >0 as a sorts before, with, after b.
    static int compareItems(const QString &a, const QString &b);

private:
    struct Pending
    {
        QString text;
        qint32 data = 0;
    };

    int sortedPlace(const QString &text) const;
    void insertRun(int position, std::vector<const Pending *>::const_iterator first,
        std::vector<const Pending *>::const_iterator last);
    void flush();

    QPointer<QComboBox> m_combo;
    bool m_sorted;
    int m_newIndex = -1;
    int m_bulkDepth = 0;
    std::vector<Pending> m_pending;
};

} // namespace ui
