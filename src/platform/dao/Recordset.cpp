#include "platform/dao/Connection.h"
#include "platform/dao/Dao.h"
#include "platform/dao/EngineError.h"
#include "platform/dao/RecordsetPrivate.h"
#include "platform/dao/SelectQuery.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"

#include <QSet>
#include <cmath>
#include <sqlite3.h>
#include <unordered_map>

namespace dao {

namespace {

const QString source = QStringLiteral("DAO.Recordset");

Error noCurrentRecord()
{
    return daoError(ErrNoCurrentRecord, source);
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    if (aNull || bNull)
        return aNull == bNull;
    return a.typeId() == b.typeId() && a == b;
}

// The key a criterion value stands for, when it is a whole number (given as a number or as text).
bool asKey(const QVariant &value, qint64 *key)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 9.2e18)
            return false;
        *key = static_cast<qint64>(number);
        return true;
    }
    if (isNumber(value)) {
        *key = value.toLongLong();
        return true;
    }
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        *key = value.toString().trimmed().toLongLong(&ok);
        return ok;
    }
    return false;
}

} // namespace

Recordset::Recordset(std::shared_ptr<Connection> connection)
    : d(std::make_unique<Private>())
{
    d->connection = std::move(connection);
}

Recordset::~Recordset()
{
    // Statements go before the connection they belong to; nothing here can throw.
    for (auto &statement : d->rowStatements)
        statement.reset();
    d->writeStatements.clear();
}

void Recordset::requireOpen() const
{
    if (!d->open)
        throw daoError(
            ErrObjectInvalid, source, QStringLiteral("Object invalid or no longer set: the recordset is closed."));
}

void Recordset::leaveRow()
{
    // The hook may write through this same recordset (Update of the open buffer); a move it
    // makes itself does not call it again.
    if (!d->aboutToLeaveRow || d->inHook)
        return;
    d->inHook = true;
    try {
        d->aboutToLeaveRow();
    } catch (...) {
        d->inHook = false;
        throw;
    }
    d->inHook = false;
}

void Recordset::dropBuffer()
{
    if (d->mode == dbEditNone)
        return;
    d->mode = dbEditNone;
    d->buffer.clear();
    d->original.clear();
    emit bufferEnded();
}

void Recordset::setAboutToLeaveRow(std::function<void()> hook)
{
    d->aboutToLeaveRow = std::move(hook);
}

bool Recordset::isOpen() const
{
    return d->open;
}

bool Recordset::Bof() const
{
    requireOpen();
    using W = Private::Where;
    return d->where == W::BeforeFirst || (d->keys.empty() && d->where != W::OnRow);
}

bool Recordset::Eof() const
{
    requireOpen();
    using W = Private::Where;
    return d->where == W::AfterLast || (d->keys.empty() && d->where != W::OnRow);
}

void Recordset::MoveFirst()
{
    requireOpen();
    leaveRow();
    dropBuffer();
    const bool changed = d->where != Private::Where::OnRow || d->pos != 0 || d->deleted;
    d->deleted = false;
    d->recheckFile = true;
    if (d->keys.empty()) {
        d->where = Private::Where::BeforeFirst;
        d->pos = -1;
        if (changed)
            emit currentChanged();
        throw noCurrentRecord();
    }
    d->where = Private::Where::OnRow;
    d->pos = 0;
    emit currentChanged();
}

void Recordset::MoveLast()
{
    requireOpen();
    leaveRow();
    dropBuffer();
    const int last = static_cast<int>(d->keys.size()) - 1;
    const bool changed = d->where != Private::Where::OnRow || d->pos != last || d->deleted;
    d->deleted = false;
    d->recheckFile = true;
    if (d->keys.empty()) {
        d->where = Private::Where::AfterLast;
        d->pos = 0;
        if (changed)
            emit currentChanged();
        throw noCurrentRecord();
    }
    d->where = Private::Where::OnRow;
    d->pos = last;
    emit currentChanged();
}

void Recordset::MoveNext()
{
    requireOpen();
    using W = Private::Where;
    auto possible = [this] { return d->where == W::OnRow || (d->where == W::BeforeFirst && !d->keys.empty()); };
    if (!possible())
        throw noCurrentRecord();
    leaveRow();
    dropBuffer();
    if (!possible())
        throw noCurrentRecord();
    // The row after a deleted one has taken its place in the keyset.
    const int next = d->where == W::BeforeFirst ? 0 : (d->deleted ? d->pos : d->pos + 1);
    d->deleted = false;
    d->recheckFile = true;
    if (next >= static_cast<int>(d->keys.size())) {
        d->where = W::AfterLast;
        d->pos = static_cast<int>(d->keys.size());
    } else {
        d->where = W::OnRow;
        d->pos = next;
    }
    emit currentChanged();
}

void Recordset::MovePrevious()
{
    requireOpen();
    using W = Private::Where;
    auto possible = [this] { return d->where == W::OnRow || (d->where == W::AfterLast && !d->keys.empty()); };
    if (!possible())
        throw noCurrentRecord();
    leaveRow();
    dropBuffer();
    if (!possible())
        throw noCurrentRecord();
    const int previous = d->where == W::AfterLast ? static_cast<int>(d->keys.size()) - 1 : d->pos - 1;
    d->deleted = false;
    d->recheckFile = true;
    if (previous < 0) {
        d->where = W::BeforeFirst;
        d->pos = -1;
    } else {
        d->where = W::OnRow;
        d->pos = previous;
    }
    emit currentChanged();
}

void Recordset::FindFirst(const Criterion &criterion)
{
    requireOpen();
    const int column = FieldIndex(criterion.column);
    if (column < 0)
        throw daoError(ErrItemNotFound, source,
            QStringLiteral("Item not found in this collection: the search criterion names the column "
                           "'%1', which the recordset does not have.")
                .arg(criterion.column));
    leaveRow();
    dropBuffer();

    int found = -1;
    if (column == d->keyColumn) {
        qint64 key = 0;
        if (asKey(criterion.value, &key))
            found = d->positionOfKey(key);
    } else {
        d->checkOwnWrites();
        d->checkFile();
        const int count = static_cast<int>(d->keys.size());
        for (int p = 0; p < count && found < 0; ++p) {
            const Private::Row &row = d->row(p, false);
            if (!row.missing && valuesMatch(row.values[static_cast<std::size_t>(column)], criterion.value))
                found = p;
        }
    }
    d->deleted = false;
    d->recheckFile = true;
    d->noMatch = found < 0;
    if (found < 0) {
        d->where = Private::Where::Nowhere;
        d->pos = -1;
    } else {
        d->where = Private::Where::OnRow;
        d->pos = found;
    }
    emit currentChanged();
}

bool Recordset::NoMatch() const
{
    requireOpen();
    return d->noMatch;
}

Field Recordset::Fields(const QString &name)
{
    requireOpen();
    const int index = FieldIndex(name);
    if (index < 0)
        throw daoError(ErrItemNotFound, source,
            QStringLiteral("Item not found in this collection: the recordset has no column '%1'.").arg(name));
    return Field(this, index);
}

Field Recordset::Fields(int index)
{
    requireOpen();
    if (index < 0 || index >= FieldCount())
        throw daoError(ErrItemNotFound, source,
            QStringLiteral("Item not found in this collection: the recordset has no column %1.").arg(index));
    return Field(this, index);
}

int Recordset::FieldCount() const
{
    requireOpen();
    return static_cast<int>(d->columns.size());
}

QString Recordset::FieldName(int index) const
{
    requireOpen();
    if (index < 0 || index >= FieldCount())
        throw daoError(ErrItemNotFound, source);
    return d->columns[static_cast<std::size_t>(index)].name;
}

QString Recordset::FieldType(int index) const
{
    requireOpen();
    if (index < 0 || index >= FieldCount())
        throw daoError(ErrItemNotFound, source);
    return d->columns[static_cast<std::size_t>(index)].declaredType;
}

bool Recordset::FieldUpdatable(int index) const
{
    requireOpen();
    if (index < 0 || index >= FieldCount())
        throw daoError(ErrItemNotFound, source);
    return d->columns[static_cast<std::size_t>(index)].updatable;
}

int Recordset::FieldIndex(const QString &name) const
{
    requireOpen();
    return d->columnByName.value(name.toCaseFolded(), -1);
}

QVariant Recordset::Collect(const QString &name) const
{
    requireOpen();
    const int index = FieldIndex(name);
    if (index < 0)
        throw daoError(ErrItemNotFound, source,
            QStringLiteral("Item not found in this collection: the recordset has no column '%1'.").arg(name));
    return fieldValue(index);
}

void Recordset::setCollect(const QString &name, const QVariant &value)
{
    Fields(name).setValue(value);
}

QVariant Recordset::fieldValue(int index) const
{
    requireOpen();
    if (d->mode != dbEditNone)
        return d->buffer[static_cast<std::size_t>(index)];
    if (d->where != Private::Where::OnRow)
        throw noCurrentRecord();
    if (d->deleted)
        throw daoError(ErrRecordDeleted, source);
    const Private::Row &row = d->row(d->pos, true);
    if (row.missing)
        throw daoError(
            ErrRecordDeleted, source, QStringLiteral("Record is deleted: another user or program removed this row."));
    return row.values[static_cast<std::size_t>(index)];
}

void Recordset::setFieldValue(int index, const QVariant &value)
{
    requireOpen();
    if (d->mode == dbEditNone)
        throw daoError(ErrUpdateWithoutEdit, source);
    const Private::Column &column = d->columns[static_cast<std::size_t>(index)];
    if (!column.updatable)
        throw daoError(ErrFieldNotUpdatable, source,
            QStringLiteral("Field cannot be updated: the column '%1' does not belong to the table '%2'.")
                .arg(column.name, d->baseTable));
    if (column.isKey && d->mode == dbEditInProgress)
        throw daoError(ErrFieldNotUpdatable, source,
            QStringLiteral("Field cannot be updated: '%1' is the key of the row.").arg(column.name));
    const QVariant converted = convertForColumn(value, column.kind, column.name);
    // A column selected twice holds one value.
    for (std::size_t c = 0; c < d->columns.size(); ++c) {
        if (d->columns[c].updatable && d->columns[c].origin.compare(column.origin, Qt::CaseInsensitive) == 0)
            d->buffer[c] = converted;
    }
}

void Recordset::AddNew()
{
    requireOpen();
    leaveRow();
    dropBuffer();
    d->buffer.clear();
    for (const auto &column : d->columns)
        d->buffer.push_back(column.defaultValue);
    d->original = d->buffer;
    d->mode = dbEditAdd;
    emit bufferStarted();
    emit currentChanged();
}

void Recordset::Edit()
{
    requireOpen();
    if (d->where != Private::Where::OnRow)
        throw noCurrentRecord();
    if (d->deleted)
        throw daoError(ErrRecordDeleted, source);
    // Edit starts from the row as it is in the file now.
    const qint64 key = d->keys[static_cast<std::size_t>(d->pos)];
    d->forget(key);
    const Private::Row &row = d->row(d->pos, true);
    if (row.missing)
        throw daoError(
            ErrRecordDeleted, source, QStringLiteral("Record is deleted: another user or program removed this row."));
    std::vector<QVariant> values = row.values;
    const bool wasAdd = d->mode == dbEditAdd;
    dropBuffer();
    d->buffer = values;
    d->original = std::move(values);
    d->editKey = key;
    d->mode = dbEditInProgress;
    emit bufferStarted();
    if (wasAdd)
        emit currentChanged();
}

void Recordset::Update()
{
    requireOpen();
    if (d->mode == dbEditNone)
        throw daoError(ErrUpdateWithoutEdit, source);
    sqlite3 *db = d->connection->handle();
    const QString table
        = SelectQuery::quoteIdentifier(d->schema) + QLatin1Char('.') + SelectQuery::quoteIdentifier(d->baseTable);

    // Each base-table column once, with its value from the buffer.
    QStringList names;
    QVariantList values;
    QSet<QString> seen;
    for (std::size_t c = 0; c < d->columns.size(); ++c) {
        const Private::Column &column = d->columns[c];
        if (!column.updatable || seen.contains(column.origin.toCaseFolded()))
            continue;
        seen.insert(column.origin.toCaseFolded());
        if (d->mode == dbEditAdd && column.isKey && d->buffer[c].isNull())
            continue; // the database gives the key
        if (d->mode == dbEditInProgress && sameValue(d->buffer[c], d->original[c]))
            continue; // only what changed is written
        names << SelectQuery::quoteIdentifier(column.origin);
        values << d->buffer[c];
    }

    qint64 key = d->editKey;
    if (d->mode == dbEditAdd) {
        QString sql;
        if (names.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
        } else {
            QStringList marks;
            for (int i = 0; i < names.size(); ++i)
                marks << QStringLiteral("?");
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        }
        Transaction transaction(db, source);
        Statement &insert = d->writeStatement(sql);
        StatementScope insertScope(insert);
        for (int i = 0; i < values.size(); ++i)
            insert.bind(i + 1, values.at(i));
        try {
            insert.step();
        } catch (const Error &error) {
            throw Error(error.number(), error.source(),
                QStringLiteral("Cannot add the row to '%1': %2").arg(d->baseTable, error.description()));
        }
        key = sqlite3_last_insert_rowid(db);
        insert.reset();
        transaction.commit();
        d->connection->noteWrite();
        d->seenWriteGeneration = d->connection->writeGeneration();

        d->mode = dbEditNone;
        d->buffer.clear();
        d->original.clear();
        d->noteAppended(key);
        d->lastModified = Private::encode(key);
        emit rowInserted(static_cast<int>(d->keys.size()) - 1);
        emit bufferEnded();
        emit currentChanged();
        return;
    }

    if (!names.isEmpty()) {
        QStringList assignments;
        for (const QString &name : names)
            assignments << name + QStringLiteral(" = ?");
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                                .arg(table, assignments.join(QLatin1Char(',')), d->rowidName);
        Transaction transaction(db, source);
        Statement &update = d->writeStatement(sql);
        StatementScope updateScope(update);
        for (int i = 0; i < values.size(); ++i)
            update.bind(i + 1, values.at(i));
        update.bindInt64(static_cast<int>(values.size()) + 1, key);
        try {
            update.step();
        } catch (const Error &error) {
            throw Error(error.number(), error.source(),
                QStringLiteral("Cannot save the row in '%1': %2").arg(d->baseTable, error.description()));
        }
        update.reset();
        if (sqlite3_changes(db) == 0)
            throw daoError(ErrRecordDeleted, source,
                QStringLiteral("Record is deleted: another user or program removed this row, so the "
                               "change cannot be saved."));
        transaction.commit();
        d->connection->noteWrite();
        d->seenWriteGeneration = d->connection->writeGeneration();
        d->forget(key);
    }
    d->mode = dbEditNone;
    d->buffer.clear();
    d->original.clear();
    d->lastModified = Private::encode(key);
    if (!names.isEmpty()) {
        const int position = d->positionOfKey(key);
        if (position >= 0)
            emit rowChanged(position);
    }
    emit bufferEnded();
}

void Recordset::CancelUpdate()
{
    requireOpen();
    if (d->mode == dbEditNone)
        throw daoError(ErrUpdateWithoutEdit, source);
    const bool wasAdd = d->mode == dbEditAdd;
    dropBuffer();
    if (wasAdd)
        emit currentChanged();
}

int Recordset::EditMode() const
{
    requireOpen();
    return d->mode;
}

bool Recordset::BufferChanged() const
{
    requireOpen();
    if (d->mode == dbEditNone)
        return false;
    for (std::size_t c = 0; c < d->buffer.size(); ++c) {
        if (!sameValue(d->buffer[c], d->original[c]))
            return true;
    }
    return false;
}

Bookmark Recordset::bookmark() const
{
    requireOpen();
    if (d->where != Private::Where::OnRow)
        return {};
    if (d->deleted)
        throw daoError(ErrRecordDeleted, source);
    return Private::encode(d->keys[static_cast<std::size_t>(d->pos)]);
}

void Recordset::setBookmark(const Bookmark &mark)
{
    requireOpen();
    int target = -1;
    if (!mark.isEmpty()) {
        qint64 key = 0;
        if (!Private::decode(mark, &key))
            throw daoError(ErrInvalidBookmark, source);
        auto find = [&] {
            // The current row and the last one (a row just added) need no index.
            if (d->onValidRow() && d->keys[static_cast<std::size_t>(d->pos)] == key)
                return d->pos;
            if (!d->keys.empty() && d->keys.back() == key)
                return static_cast<int>(d->keys.size()) - 1;
            return d->positionOfKey(key);
        };
        target = find();
        if (target < 0)
            throw daoError(ErrRecordDeleted, source);
        if (d->onValidRow() && d->pos == target && d->mode != dbEditAdd)
            return; // already there
        leaveRow();
        dropBuffer();
        target = find(); // the hook may have added or removed rows
        if (target < 0)
            throw daoError(ErrRecordDeleted, source);
    } else {
        leaveRow();
        dropBuffer();
    }
    d->deleted = false;
    d->recheckFile = true;
    if (target < 0) {
        d->where = Private::Where::Nowhere;
        d->pos = -1;
    } else {
        d->where = Private::Where::OnRow;
        d->pos = target;
    }
    emit currentChanged();
}

Bookmark Recordset::LastModified() const
{
    requireOpen();
    return d->lastModified;
}

void Recordset::Delete()
{
    requireOpen();
    if (d->mode == dbEditAdd || d->where != Private::Where::OnRow)
        throw noCurrentRecord();
    if (d->deleted)
        throw daoError(ErrRecordDeleted, source);
    sqlite3 *db = d->connection->handle();
    const qint64 key = d->keys[static_cast<std::size_t>(d->pos)];
    {
        const QString sql = QStringLiteral("DELETE FROM %1.%2 WHERE %3 = ?")
                                .arg(SelectQuery::quoteIdentifier(d->schema),
                                    SelectQuery::quoteIdentifier(d->baseTable), d->rowidName);
        Transaction transaction(db, source);
        Statement &remove = d->writeStatement(sql);
        StatementScope removeScope(remove);
        remove.bindInt64(1, key);
        try {
            remove.step();
        } catch (const Error &error) {
            throw Error(error.number(), error.source(),
                QStringLiteral("Cannot delete the row from '%1': %2").arg(d->baseTable, error.description()));
        }
        remove.reset();
        transaction.commit();
    }
    d->connection->noteWrite();
    d->seenWriteGeneration = d->connection->writeGeneration();
    d->forget(key);
    // A key can stand more than once in a joined result: every place of the row goes.
    const int removedAt = d->pos;
    std::vector<int> removed;
    for (std::size_t p = 0; p < d->keys.size(); ++p) {
        if (d->keys[p] == key)
            removed.push_back(static_cast<int>(p));
    }
    d->keys.erase(std::remove(d->keys.begin(), d->keys.end(), key), d->keys.end());
    d->keyIndexValid = false;
    d->keyIndex.clear();
    int before = 0;
    for (int p : removed)
        before += p < removedAt ? 1 : 0;
    d->pos = removedAt - before;
    d->deleted = true;
    dropBuffer();
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        emit rowRemoved(*it);
}

void Recordset::Close()
{
    if (!d->open)
        return;
    leaveRow();
    dropBuffer();
    d->open = false;
    for (auto &statement : d->rowStatements)
        statement.reset();
    d->writeStatements.clear();
    d->clearCache();
    std::vector<qint64>().swap(d->keys);
    d->keyIndex.clear();
    d->keyIndex.shrink_to_fit();
    d->keyIndexValid = false;
    d->where = Private::Where::Nowhere;
    d->connection.reset();
    emit closed();
}

int Recordset::RecordCount() const
{
    requireOpen();
    return static_cast<int>(d->keys.size());
}

int Recordset::AbsolutePosition() const
{
    requireOpen();
    return d->onValidRow() ? d->pos : -1;
}

void Recordset::setAbsolutePosition(int position)
{
    requireOpen();
    auto valid = [&] { return position >= 0 && position < static_cast<int>(d->keys.size()); };
    if (!valid())
        throw daoError(ErrInvalidArgument, source,
            QStringLiteral("Invalid argument: position %1 is outside the %2 rows of the recordset.")
                .arg(position)
                .arg(d->keys.size()));
    if (d->onValidRow() && d->pos == position && d->mode != dbEditAdd)
        return;
    leaveRow();
    dropBuffer();
    if (!valid())
        throw daoError(ErrInvalidArgument, source);
    d->where = Private::Where::OnRow;
    d->pos = position;
    d->deleted = false;
    d->recheckFile = true;
    emit currentChanged();
}

QVariant Recordset::valueAt(int position, int column) const
{
    requireOpen();
    if (column < 0 || column >= static_cast<int>(d->columns.size()))
        throw daoError(ErrItemNotFound, source);
    const int count = static_cast<int>(d->keys.size());
    if (d->mode == dbEditAdd && position == count)
        return d->buffer[static_cast<std::size_t>(column)];
    if (position < 0 || position >= count)
        throw daoError(ErrInvalidArgument, source,
            QStringLiteral("Invalid argument: position %1 is outside the %2 rows of the recordset.")
                .arg(position)
                .arg(count));
    if (d->mode == dbEditInProgress && d->onValidRow() && d->pos == position)
        return d->buffer[static_cast<std::size_t>(column)];
    const Private::Row &row = d->row(position, false);
    return row.missing ? QVariant() : row.values[static_cast<std::size_t>(column)];
}

void Recordset::scanRows(
    const std::vector<int> &columns, const std::function<void(int, const std::vector<QVariant> &)> &visit) const
{
    requireOpen();
    const int columnCount = static_cast<int>(d->columns.size());
    for (int column : columns) {
        if (column < 0 || column >= columnCount)
            throw daoError(ErrItemNotFound, source);
    }
    // The query's rows come in keyset order unless rows were added or changed since the keyset
    // was read; those are matched by key, and keyset rows the query no longer gives are read by
    // key as valueAt would.
    Statement scan(d->connection->handle(), d->scanSql, source);
    std::unordered_map<qint64, std::vector<QVariant>> outOfOrder;
    const std::size_t count = d->keys.size();
    std::size_t next = 0;
    std::vector<QVariant> values(columns.size());
    while (scan.step()) {
        const qint64 key = scan.int64(columnCount);
        for (std::size_t i = 0; i < columns.size(); ++i)
            values[i] = readColumn(scan.handle(), columns[i], d->columns[static_cast<std::size_t>(columns[i])].kind);
        if (next < count && d->keys[next] == key)
            visit(static_cast<int>(next++), values);
        else
            outOfOrder.emplace(key, values);
        for (auto found = next < count ? outOfOrder.find(d->keys[next]) : outOfOrder.end(); found != outOfOrder.end();
             found = next < count ? outOfOrder.find(d->keys[next]) : outOfOrder.end()) {
            visit(static_cast<int>(next++), found->second);
            outOfOrder.erase(found);
        }
    }
    for (; next < count; ++next) {
        const auto found = outOfOrder.find(d->keys[next]);
        if (found != outOfOrder.end()) {
            visit(static_cast<int>(next), found->second);
            continue;
        }
        const Private::Row &row = d->row(static_cast<int>(next), false);
        if (row.missing)
            continue;
        for (std::size_t i = 0; i < columns.size(); ++i)
            values[i] = row.values[static_cast<std::size_t>(columns[i])];
        visit(static_cast<int>(next), values);
    }
}

} // namespace dao
