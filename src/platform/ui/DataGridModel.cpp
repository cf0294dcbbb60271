#include "platform/ui/DataGridModel.h"

#include "platform/bind/DateText.h"
#include "platform/dao/Dao.h"
#include "platform/ui/DataControl.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>

namespace ui {

namespace {

// While rows come and go the view moves its current index by itself; that is not the user.
class Changing
{
public:
    explicit Changing(bool &flag)
        : m_flag(flag)
        , m_old(flag)
    {
        m_flag = true;
    }
    ~Changing() { m_flag = m_old; }
    Changing(const Changing &) = delete;
    Changing &operator=(const Changing &) = delete;

private:
    bool &m_flag;
    bool m_old;
};

// What a cell shows of a text: its first line, at most ShownLength characters, with an ellipsis
// where it was cut. Only that much is ever laid out to paint or size a cell, so a note of many
// megabytes paints as fast as a short one.
QString shownText(const QString &text)
{
    const QStringView head = QStringView(text).left(DataGridModel::ShownLength + 1);
    qsizetype end = head.size();
    for (qsizetype i = 0; i < head.size(); ++i) {
        const QChar c = head.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator) {
            end = i;
            break;
        }
    }
    if (end == text.size())
        return text;
    end = std::min(end, DataGridModel::ShownLength);
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

} // namespace

DataGridModel::DataGridModel(DataControl *dataSource, QObject *parent)
    : QAbstractTableModel(parent)
    , m_dataSource(dataSource)
{
    connect(dataSource, &DataControl::recordsetChanged, this, &DataGridModel::attachRecordset);
    connect(dataSource, &DataControl::Reposition, this, &DataGridModel::currentChanged);
    connect(dataSource, &DataControl::typedValueChanged, this, [this](int column) {
        const int row = m_dataSource ? m_dataSource->currentRow() : -1;
        if (row < 0 || row >= rowCount() || m_columns == 0)
            return;
        if (column >= 0 && column < m_columns)
            emit dataChanged(index(row, column), index(row, column));
        else
            emitRowChanged(row);
        emit headerDataChanged(Qt::Vertical, row, row);
    });
    connect(dataSource, &DataControl::currentValuesChanged, this, [this] {
        if (m_dataSource)
            emitRowChanged(m_dataSource->currentRow());
    });
    attachRecordset();
}

int DataGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_keys + (m_addRow ? 1 : 0);
}

int DataGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

bool DataGridModel::isCell(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && index.row() < rowCount() && index.column() < m_columns;
}

QVariant DataGridModel::cellValue(int row, int column) const
{
    if (!m_rs || !m_rs->isOpen())
        return QVariant();
    try {
        if (row < m_keys) {
            // The recordset tells of a removed or inserted row after the fact; until the view
            // has been told too, rows keep the places it knows.
            int position = row;
            if (m_removing >= 0 && row >= m_removing) {
                if (row == m_removing)
                    return QVariant();
                position = row - 1;
            }
            if (m_inserting >= 0 && row >= m_inserting)
                position = row + 1;
            if (m_arriving >= 0 && row >= m_arriving)
                position = row + m_arrivingCount;
            return m_rs->valueAt(position, column);
        }
        return m_rs->Fields(column).Value(); // the AddNew buffer
    } catch (const Error &) {
        return QVariant();
    }
}

QVariant DataGridModel::data(const QModelIndex &index, int role) const
{
    if (!isCell(index) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    if (m_dataSource && row == m_dataSource->currentRow() && m_dataSource->isTyped(column)) {
        const QVariant typed = m_dataSource->typedValue(column);
        if (role == Qt::EditRole)
            return typed.toString();
        return typed.typeId() == QMetaType::QString ? QVariant(shownText(typed.toString())) : typed;
    }
    const QVariant value = cellValue(row, column);
    const bool date = m_dataSource && m_dataSource->isDateColumn(column);
    if (role == Qt::EditRole) // every cell edits as text, read back by the column's type
        return date ? bind::DateText::valueToText(value) : (value.isNull() ? QString() : value.toString());
    if (value.isNull())
        return QVariant();
    if (date)
        return bind::DateText::valueToText(value);
    return value.typeId() == QMetaType::QString ? QVariant(shownText(value.toString())) : value;
}

bool DataGridModel::tooLongToEdit(const QModelIndex &index) const
{
    const int row = index.row();
    const int column = index.column();
    const QVariant value = m_dataSource && row == m_dataSource->currentRow() && m_dataSource->isTyped(column)
        ? m_dataSource->typedValue(column)
        : cellValue(row, column);
    return value.typeId() == QMetaType::QString && value.toString().size() > EditLimit;
}

bool DataGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !isCell(index) || !(flags(index) & Qt::ItemIsEditable) || !m_dataSource)
        return false;
    if (index.row() != m_dataSource->currentRow()) {
        // An editor closing while code moves the row holds text of a row already left.
        if (m_syncing || !m_dataSource->moveToRow(index.row()))
            return false;
    }
    const QString text = value.toString();
    // The view hands back unchanged text when an editor just closes: that is not typing.
    if (text == data(index, Qt::EditRole).toString())
        return true;
    m_dataSource->setTypedValue(index.column(), text);
    return true;
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex &index) const
{
    if (!isCell(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_rs && m_rs->isOpen() && m_rs->FieldUpdatable(index.column()) && !tooLongToEdit(index))
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_columns || !m_rs || !m_rs->isOpen())
            return QVariant();
        return m_rs->FieldName(section);
    }
    if (section < 0 || section >= rowCount() || !m_dataSource)
        return QVariant();
    // The row selector: the current row, with a pencil while it holds typed edits; the new row.
    if (section == m_dataSource->currentRow()) {
        if (m_dataSource->hasPendingEdits())
            return QStringLiteral("\u270E");
        return section == m_keys ? QStringLiteral("*") : QStringLiteral("\u25B8");
    }
    return section == m_keys ? QStringLiteral("*") : QString();
}

void DataGridModel::attachRecordset()
{
    {
        const Changing changing(m_changing);
        beginResetModel();
        if (m_rs)
            disconnect(m_rs, nullptr, this, nullptr);
        m_rs = m_dataSource ? m_dataSource->Recordset() : nullptr;
        m_keys = 0;
        m_addRow = false;
        m_columns = 0;
        if (m_rs && m_rs->isOpen()) {
            m_keys = m_rs->knownCount();
            m_addRow = m_rs->EditMode() == dao::dbEditAdd;
            m_columns = m_rs->FieldCount();
            connect(m_rs, &dao::Recordset::rowInserted, this, &DataGridModel::rowInserted);
            connect(m_rs, &dao::Recordset::keysArrived, this, &DataGridModel::keysArrived);
            connect(m_rs, &dao::Recordset::rowRemoved, this, &DataGridModel::rowRemoved);
            connect(m_rs, &dao::Recordset::rowChanged, this, &DataGridModel::rowChanged);
            connect(m_rs, &dao::Recordset::bufferStarted, this, &DataGridModel::syncAddRow);
            connect(m_rs, &dao::Recordset::bufferEnded, this, &DataGridModel::syncAddRow);
            connect(m_rs, &dao::Recordset::closed, this, [this] {
                const Changing closing(m_changing);
                beginResetModel();
                disconnect(m_rs, nullptr, this, nullptr);
                m_rs = nullptr;
                m_keys = 0;
                m_addRow = false;
                m_columns = 0;
                m_current = -1;
                endResetModel();
            });
        }
        m_current = m_dataSource ? m_dataSource->currentRow() : -1;
        endResetModel();
    }
    selectCurrentRow();
}

void DataGridModel::rowInserted(int position)
{
    {
        const Changing changing(m_changing);
        if (m_addRow && position == m_keys) {
            // The new row was stored: the row shown as the AddNew row is now a keyset row.
            m_addRow = false;
            ++m_keys;
            emitRowChanged(position);
        } else if (position >= 0 && position <= m_keys) {
            m_inserting = position;
            beginInsertRows(QModelIndex(), position, position);
            ++m_keys;
            m_inserting = -1;
            endInsertRows();
        }
    }
    syncAddRow();
    checkCount();
}

void DataGridModel::keysArrived(int position, int count)
{
    if (position < 0 || position > m_keys || count <= 0) {
        checkCount();
        return;
    }
    // Rows that arrive above the rows on screen (the log's last rows, shown before the keys
    // between arrived) leave the same rows on screen.
    const int top = m_view ? m_view->rowAt(0) : -1;
    {
        const Changing changing(m_changing);
        m_arriving = position;
        m_arrivingCount = count;
        beginInsertRows(QModelIndex(), position, position + count - 1);
        m_keys += count;
        if (m_current >= position)
            m_current += count;
        m_arriving = -1;
        endInsertRows();
    }
    if (top >= position) {
        m_view->doItemsLayout();
        QScrollBar *bar = m_view->verticalScrollBar();
        const int step = m_view->verticalScrollMode() == QAbstractItemView::ScrollPerItem
            ? 1
            : m_view->verticalHeader()->defaultSectionSize();
        bar->setValue(bar->value() + count * step);
    }
    checkCount();
}

void DataGridModel::rowRemoved(int position)
{
    if (position >= 0 && position < m_keys) {
        const Changing changing(m_changing);
        m_removing = position;
        beginRemoveRows(QModelIndex(), position, position);
        --m_keys;
        m_removing = -1;
        endRemoveRows();
    }
    checkCount();
}

void DataGridModel::rowChanged(int position)
{
    emitRowChanged(position);
}

void DataGridModel::syncAddRow()
{
    const bool adding = m_rs && m_rs->isOpen() && m_rs->EditMode() == dao::dbEditAdd;
    if (adding == m_addRow) {
        if (adding)
            emitRowChanged(m_keys); // the buffer's values may have changed
        return;
    }
    {
        const Changing changing(m_changing);
        if (adding) {
            beginInsertRows(QModelIndex(), m_keys, m_keys);
            m_addRow = true;
            endInsertRows();
        } else {
            beginRemoveRows(QModelIndex(), m_keys, m_keys);
            m_addRow = false;
            endRemoveRows();
        }
    }
    selectCurrentRow();
}

void DataGridModel::checkCount()
{
    // Should the model ever miss a change of the keyset, it starts again rather than show
    // rows that are not there.
    if (m_rs && m_rs->isOpen() && m_rs->knownCount() != m_keys)
        attachRecordset();
}

void DataGridModel::currentChanged()
{
    syncAddRow();
    checkCount();
    const int previous = m_current;
    m_current = m_dataSource ? m_dataSource->currentRow() : -1;
    emitRowChanged(previous);
    if (m_current != previous)
        emitRowChanged(m_current);
    selectCurrentRow();
}

void DataGridModel::emitRowChanged(int row)
{
    if (row < 0 || row >= rowCount() || m_columns == 0)
        return;
    emit dataChanged(index(row, 0), index(row, m_columns - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void DataGridModel::attachView(QTableView *view)
{
    m_view = view;
    view->setModel(this);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) { viewRowChanged(current); });
    selectCurrentRow();
}

void DataGridModel::viewRowChanged(const QModelIndex &current)
{
    if (m_syncing || m_changing || !current.isValid() || !m_dataSource)
        return;
    if (current.row() == m_dataSource->currentRow())
        return;
    if (!m_dataSource->moveToRow(current.row())) {
        // Refused (the row's edits could not be written): the view goes back to the current
        // row once the click that moved it is done.
        QTimer::singleShot(0, this, &DataGridModel::selectCurrentRow);
    }
}

void DataGridModel::selectCurrentRow()
{
    if (!m_view || !m_view->selectionModel() || !m_dataSource)
        return;
    const int row = m_dataSource->currentRow();
    if (row < 0 || row >= rowCount())
        return;
    QItemSelectionModel *selection = m_view->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && current.row() == row && selection->isRowSelected(row, QModelIndex()))
        return;
    int column = current.isValid() ? current.column() : -1;
    if (column < 0 || m_view->isColumnHidden(column)) {
        column = 0;
        while (column < m_columns - 1 && m_view->isColumnHidden(column))
            ++column;
    }
    // A move by code opens no cell editor (a view may edit on every change of its current cell).
    const QAbstractItemView::EditTriggers triggers = m_view->editTriggers();
    m_view->setEditTriggers(triggers & ~QAbstractItemView::CurrentChanged);
    m_syncing = true;
    selection->setCurrentIndex(index(row, column), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncing = false;
    m_view->setEditTriggers(triggers);
}

} // namespace ui
