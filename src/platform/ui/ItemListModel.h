#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariant>
#include <vector>

namespace ui {

// The items of a combo box with many of them (a person selector): a text and a value per item
// in two arrays, no object per item. A whole list goes in with one insertion, and clearing it
// is one reset. Serves QComboBox's item calls (insertItem, setItemData, findData, clear).
class ItemListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ItemListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // Inserts texts.size() items at `row` in one go, texts[i] with values[i].
    void insertItems(int row, std::vector<QString> texts, std::vector<QVariant> values);
    // The same with whole-number values (as a combo box's item data).
    void insertItems(int row, std::vector<QString> texts, const std::vector<qint32> &values);

private:
    std::vector<QString> m_texts;
    std::vector<QVariant> m_values; // Qt::UserRole
};

} // namespace ui
