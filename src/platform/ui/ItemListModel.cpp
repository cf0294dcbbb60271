/*
 * Keeps a flat list in two parallel vectors, a text and a user value per row, whose lengths stay
 * equal through every insertion and removal. Single rows are read and changed by role through data
 * and setData; bulk filling goes through insertItems, which announces the whole block as one
 * insertion. Changes to the row count run between the model's begin and end calls, so attached
 * views never keep stale rows.
 */
#include "platform/ui/ItemListModel.h"

#include <iterator>

namespace ui {

ItemListModel::ItemListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children: a valid parent must report zero rows.
    return parent.isValid() ? 0 : static_cast<int>(m_texts.size());
}

QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() != 0)
        return QVariant();
    const std::size_t row = static_cast<std::size_t>(index.row());
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_texts[row];
    if (role == Qt::UserRole)
        return m_values[row];
    return QVariant();
}

bool ItemListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() != 0)
        return false;
    const std::size_t row = static_cast<std::size_t>(index.row());
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        m_texts[row] = value.toString();
    else if (role == Qt::UserRole)
        m_values[row] = value;
    else
        return false; // icons and other roles are not kept
    emit dataChanged(index, index, { role });
    return true;
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool ItemListModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || row > rowCount() || count <= 0)
        return false;
    // The new rows hold empty texts and null values until setData fills them.
    insertItems(row, std::vector<QString>(static_cast<std::size_t>(count)),
        std::vector<QVariant>(static_cast<std::size_t>(count)));
    return true;
}

bool ItemListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    if (row == 0 && count == rowCount()) {
        // Clearing a long list: one reset rather than a removal the view follows row by row.
        beginResetModel();
        // Swapping with a temporary frees the memory, where clear() would keep the capacity.
        std::vector<QString>().swap(m_texts);
        std::vector<QVariant>().swap(m_values);
        endResetModel();
        return true;
    }
    // The last row is inclusive: removing 3 rows at row 2 announces 2 to 4.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_texts.erase(m_texts.begin() + row, m_texts.begin() + row + count);
    m_values.erase(m_values.begin() + row, m_values.begin() + row + count);
    endRemoveRows();
    return true;
}

void ItemListModel::insertItems(int row, std::vector<QString> texts, std::vector<QVariant> values)
{
    if (texts.empty() || row < 0 || row > rowCount())
        return;
    // Missing values become null variants and surplus ones are dropped, keeping both vectors
    // equally long.
    values.resize(texts.size());
    const int count = static_cast<int>(texts.size());
    beginInsertRows(QModelIndex(), row, row + count - 1);
    // With nothing stored, row can only be 0, so the caller's buffers are taken over whole.
    if (m_texts.empty()) {
        m_texts = std::move(texts);
        m_values = std::move(values);
    } else {
        m_texts.insert(
            m_texts.begin() + row, std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
        m_values.insert(
            m_values.begin() + row, std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    }
    endInsertRows();
}

void ItemListModel::insertItems(int row, std::vector<QString> texts, const std::vector<qint32> &values)
{
    if (texts.empty() || row < 0 || row > rowCount())
        return;
    const std::size_t count = texts.size();
    const std::size_t at = static_cast<std::size_t>(row);
    beginInsertRows(QModelIndex(), row, row + static_cast<int>(count) - 1);
    if (m_texts.empty())
        m_texts = std::move(texts);
    else
        m_texts.insert(
            m_texts.begin() + row, std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
    // The values made in place: no list of them on the side.
    if (at == m_values.size()) {
        m_values.reserve(m_values.size() + count);
        // A text without a value gets 0 here, not a null variant: three texts with values 7 and 9
        // store 7, 9, 0.
        for (std::size_t i = 0; i < count; ++i)
            m_values.emplace_back(i < values.size() ? values[i] : 0);
    } else {
        // Opens the whole gap at once, so the tail shifts only once: 2 rows at row 1 of 4 move old
        // rows 1 to 3 to 3 to 5, then slots 1 and 2 are filled.
        m_values.insert(m_values.begin() + row, count, QVariant());
        for (std::size_t i = 0; i < count; ++i)
            m_values[at + i] = QVariant(i < values.size() ? values[i] : 0);
    }
    endInsertRows();
}

} // namespace ui
