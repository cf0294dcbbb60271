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
        const int row = m_dataSource ? modelRow(m_dataSource->currentRow()) : -1;
        if (row < 0 || m_columns == 0)
            return;
        if (column >= 0 && column < m_columns)
            emit dataChanged(index(row, column), index(row, column));
        else
            emitRowChanged(position(row));
        emit headerDataChanged(Qt::Vertical, row, row);
    });
    connect(dataSource, &DataControl::currentValuesChanged, this, [this] {
        if (m_dataSource)
            emitRowChanged(m_dataSource->currentRow());
    });
    attachRecordset();
}

const QStringList &DataGridModel::rowSelectorMarks()
{
    static const QStringList marks { QStringLiteral("\u25B8"), QStringLiteral("\u270E"), QStringLiteral("*") };
    return marks;
}

void DataGridModel::setWindowRows(int rows)
{
    m_limit = std::max(0, rows);
    attachRecordset();
}

int DataGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

int DataGridModel::modelRow(int position) const
{
    const int row = position - m_offset;
    return position >= 0 && row >= 0 && row < m_rows ? row : -1;
}

bool DataGridModel::isCell(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && index.row() < rowCount() && index.column() < m_columns;
}

QVariant DataGridModel::cellValue(int position, int column) const
{
    if (!m_rs || !m_rs->isOpen())
        return QVariant();
    try {
        if (position < m_keys) {
            // The recordset tells of a removed or inserted row after the fact; until the view
            // has been told too, rows keep the places it knows.
            int at = position;
            if (m_pendingAt >= 0 && position >= m_pendingAt) {
                if (m_pendingShift < 0 && position == m_pendingAt)
                    return QVariant();
                at = position + (m_pendingShift < 0 ? -1 : m_pendingShift);
            }
            return m_rs->valueAt(at, column);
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
    const int row = position(index.row());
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
    const int row = position(index.row());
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
    if (position(index.row()) != m_dataSource->currentRow()) {
        // An editor closing while code moves the row holds text of a row already left.
        if (m_syncing || !m_dataSource->moveToRow(position(index.row())))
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
    const QStringList &marks = rowSelectorMarks();
    const int row = position(section);
    if (row == m_dataSource->currentRow()) {
        if (m_dataSource->hasPendingEdits())
            return marks.at(1);
        return row == m_keys ? marks.at(2) : marks.at(0);
    }
    return row == m_keys ? marks.at(2) : QString();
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
                {
                    const Changing closing(m_changing);
                    beginResetModel();
                    disconnect(m_rs, nullptr, this, nullptr);
                    m_rs = nullptr;
                    m_keys = 0;
                    m_addRow = false;
                    m_columns = 0;
                    m_offset = 0;
                    m_rows = 0;
                    m_current = -1;
                    endResetModel();
                }
                emit windowChanged();
            });
        }
        m_offset = 0;
        m_rows = fitRows(totalRows());
        m_current = m_dataSource ? m_dataSource->currentRow() : -1;
        endResetModel();
    }
    emit windowChanged();
    selectCurrentRow();
}

// The position the view is scrolled to, as a position of the result: its top row, but at the end
// of the result, where the last row lies on the bottom edge, the row of the scroll bar's value
// (the one above it may show in part); -1 without a view or rows.
int DataGridModel::topPosition() const
{
    if (!m_view || m_rows == 0)
        return -1;
    if (m_view->verticalScrollMode() == QAbstractItemView::ScrollPerItem)
        return position(std::clamp(m_view->verticalScrollBar()->value(), 0, m_rows - 1));
    const int row = m_view->rowAt(0);
    return row < 0 ? -1 : position(row);
}

// Scrolls the view so that the given position is its top row, where the window holds it.
void DataGridModel::putOnTop(int position)
{
    const int row = modelRow(position);
    if (!m_view || row < 0)
        return;
    m_view->doItemsLayout(); // the scroll bar's range follows the rows only then
    const bool perItem = m_view->verticalScrollMode() == QAbstractItemView::ScrollPerItem;
    m_view->verticalScrollBar()->setValue(perItem ? row : m_view->verticalHeader()->sectionPosition(row));
}

// The recordset gained count rows at position at (apply makes the model know them). Tells
// whether the window holds every row, before and after: then the rows simply went in.
bool DataGridModel::insertPositions(int at, int count, const std::function<void()> &apply)
{
    const int total = totalRows();
    const int newTotal = total + count;
    if (m_rows == total && fitRows(newTotal) == newTotal) {
        m_pendingAt = at;
        m_pendingShift = count;
        beginInsertRows(QModelIndex(), at, at + count - 1);
        apply();
        m_rows += count;
        m_pendingAt = -1;
        endInsertRows();
        emit windowChanged();
        return true;
    }
    // The window keeps the rows the view shows on its top; of the rest, the rows on the other
    // side of the new rows leave the window, and the window fills up again from the new rows.
    const int top = topPosition();
    const bool below = top >= at; // the view's top row moves down with the new rows
    const int end = m_offset + m_rows;
    m_pendingAt = at;
    m_pendingShift = count;
    if (at > m_offset && at < end) {
        if (below)
            dropRows(0, at - m_offset - 1);
        else
            dropRows(at - m_offset, m_rows - 1);
    }
    // Now the new rows go before the window's rows or after them.
    const bool before = at < m_offset || (at == m_offset && m_rows > 0);
    apply();
    m_pendingAt = -1;
    if (before)
        m_offset += count;
    fillWindow();
    if (top >= 0)
        putOnTop(below ? top + count : top);
    syncSelection();
    emit windowChanged();
    return false;
}

// The recordset lost the row at position at (apply makes the model know it).
void DataGridModel::removePosition(int at, const std::function<void()> &apply)
{
    const bool windowed = m_rows < totalRows();
    const int top = windowed ? topPosition() : -1;
    if (at < m_offset) {
        apply();
        --m_offset;
    } else if (at >= m_offset + m_rows) {
        apply();
    } else {
        m_pendingAt = at;
        m_pendingShift = -1;
        const int row = at - m_offset;
        beginRemoveRows(QModelIndex(), row, row);
        apply();
        --m_rows;
        m_pendingAt = -1;
        endRemoveRows();
    }
    if (windowed) {
        fillWindow();
        if (top >= 0)
            putOnTop(top > at ? top - 1 : top);
        syncSelection();
    }
    emit windowChanged();
}

// Model rows first..last, at one end of the window, leave it (the result keeps them).
void DataGridModel::dropRows(int first, int last)
{
    if (first > last)
        return;
    emit windowAboutToDrop(first, last);
    beginRemoveRows(QModelIndex(), first, last);
    if (first == 0)
        m_offset += last + 1;
    m_rows -= last - first + 1;
    endRemoveRows();
}

// Takes rows into the window up to its size: the rows after it, then those before it.
void DataGridModel::fillWindow()
{
    const int total = totalRows();
    const int want = fitRows(total);
    const int after = std::min(want - m_rows, total - (m_offset + m_rows));
    if (after > 0) {
        beginInsertRows(QModelIndex(), m_rows, m_rows + after - 1);
        m_rows += after;
        endInsertRows();
    }
    const int before = std::min(want - m_rows, m_offset);
    if (before > 0) {
        beginInsertRows(QModelIndex(), 0, before - 1);
        m_offset -= before;
        m_rows += before;
        endInsertRows();
    }
}

bool DataGridModel::showPositions(int first, int last)
{
    const int total = totalRows();
    if (m_changing || m_limit <= 0 || m_rows >= total || m_rows == 0)
        return false;
    first = std::clamp(first, 0, total - 1);
    last = std::clamp(last, first, total - 1);
    const int end = m_offset + m_rows;
    const int spare = m_rows / 4;
    const bool roomAbove = first >= m_offset && (first - m_offset >= spare || m_offset == 0);
    const bool roomBelow = last < end && (end - 1 - last >= spare || end == total);
    if (roomAbove && roomBelow)
        return false;
    const int offset = std::clamp(first + (last - first) / 2 - m_rows / 2, 0, total - m_rows);
    if (offset == m_offset)
        return false;
    moveWindow(offset);
    return true;
}

bool DataGridModel::rowsStillArriving() const
{
    // Keys the recordset has taken in but not announced yet are still to arrive here, though its
    // read is over.
    return m_rs && m_rs->isOpen() && (!m_rs->KeysComplete() || m_rs->knownCount() > m_keys);
}

void DataGridModel::showCurrentRow()
{
    if (m_dataSource && m_dataSource->currentRow() >= 0)
        showPositions(m_dataSource->currentRow(), m_dataSource->currentRow());
}

// The window moves to start at offset; it keeps its size. The model rows that stay in it keep
// their view state (the current cell, an open editor), moved to their new rows.
void DataGridModel::moveWindow(int offset)
{
    if (offset == m_offset)
        return;
    if (offset > m_offset)
        emit windowAboutToDrop(0, std::min(offset - m_offset, m_rows) - 1);
    else
        emit windowAboutToDrop(std::max(0, m_rows + offset - m_offset), m_rows - 1);
    // (What the view did on hearing that may have changed the window already.)
    offset = std::clamp(offset, 0, totalRows() - m_rows);
    const int shift = offset - m_offset;
    if (shift == 0)
        return;
    const int top = topPosition();
    {
        const Changing changing(m_changing);
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &old : from) {
            const int row = old.row() - shift;
            to.append(row >= 0 && row < m_rows ? createIndex(row, old.column()) : QModelIndex());
        }
        changePersistentIndexList(from, to);
        m_offset = offset;
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        putOnTop(top);
    }
    // The view's current row moved with the window. Only where it had left the window before
    // and the window holds it again does the view need it again (the view may also be setting
    // a new current row of its own just now: that one stays).
    if (m_view && m_view->selectionModel() && !m_view->selectionModel()->currentIndex().isValid())
        syncSelection();
    emit windowChanged();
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
            insertPositions(position, 1, [this] { ++m_keys; });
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
        // Still changing while the view goes back to its rows: a thumb dragged meanwhile takes
        // its share of the bar once that is done (rowsArrived), not before, when this would
        // move the view on from its share.
        const Changing changing(m_changing);
        const bool plain = insertPositions(position, count, [this, position, count] {
            m_keys += count;
            if (m_current >= position)
                m_current += count;
        });
        if (plain && top >= position) {
            m_view->doItemsLayout();
            QScrollBar *bar = m_view->verticalScrollBar();
            const int step = m_view->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                ? 1
                : m_view->verticalHeader()->defaultSectionSize();
            bar->setValue(bar->value() + count * step);
        }
    }
    checkCount();
    emit rowsArrived();
}

void DataGridModel::rowRemoved(int position)
{
    if (position >= 0 && position < m_keys) {
        const Changing changing(m_changing);
        removePosition(position, [this] { --m_keys; });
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
        if (adding)
            insertPositions(m_keys, 1, [this] { m_addRow = true; });
        else
            removePosition(m_keys, [this] { m_addRow = false; });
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

void DataGridModel::emitRowChanged(int position)
{
    const int row = modelRow(position);
    if (row < 0 || m_columns == 0)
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

void DataGridModel::viewRowChanged(const QModelIndex &changed)
{
    if (m_syncing || m_changing || !changed.isValid() || !m_dataSource)
        return;
    // The view may have scrolled to the new current row before this, and the window moved with
    // it: the selection's own current index followed the move, the signal's copy did not.
    const QModelIndex current = m_view ? m_view->selectionModel()->currentIndex() : changed;
    if (!current.isValid())
        return;
    const int row = position(current.row());
    if (row == m_dataSource->currentRow())
        return;
    if (!m_dataSource->moveToRow(row)) {
        // Refused (the row's edits could not be written): the view goes back to the current
        // row once the click that moved it is done.
        QTimer::singleShot(0, this, [this] { selectCurrentRow(); });
    }
}

// After the window changed: the view's current row is the data control's where the window
// holds it, and none where it does not.
void DataGridModel::syncSelection()
{
    if (!m_view || !m_view->selectionModel() || !m_dataSource)
        return;
    if (modelRow(m_dataSource->currentRow()) >= 0) {
        selectCurrentRow(false);
    } else if (m_view->selectionModel()->currentIndex().isValid()) {
        m_syncing = true;
        m_view->selectionModel()->clear();
        m_syncing = false;
    }
}

void DataGridModel::selectCurrentRow(bool scroll)
{
    if (!m_view || !m_view->selectionModel() || !m_dataSource)
        return;
    const int current = m_dataSource->currentRow();
    if (current < 0 || current >= totalRows())
        return;
    const bool moved = scroll && showPositions(current, current);
    const int row = modelRow(current);
    if (row < 0)
        return;
    QItemSelectionModel *selection = m_view->selectionModel();
    const QModelIndex shown = selection->currentIndex();
    int column = shown.isValid() ? shown.column() : -1;
    if (column < 0 || m_view->isColumnHidden(column)) {
        column = 0;
        while (column < m_columns - 1 && m_view->isColumnHidden(column))
            ++column;
    }
    if (shown.isValid() && shown.row() == row && selection->isRowSelected(row, QModelIndex())) {
        if (moved) // the window moved to the row: the view goes there too
            m_view->scrollTo(index(row, column));
        return;
    }
    // A move by code opens no cell editor (a view may edit on every change of its current cell).
    const QAbstractItemView::EditTriggers triggers = m_view->editTriggers();
    const bool autoScroll = m_view->hasAutoScroll();
    m_view->setEditTriggers(triggers & ~QAbstractItemView::CurrentChanged);
    if (!scroll)
        m_view->setAutoScroll(false);
    m_syncing = true;
    selection->setCurrentIndex(index(row, column), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncing = false;
    m_view->setAutoScroll(autoScroll);
    m_view->setEditTriggers(triggers);
}

} // namespace ui
