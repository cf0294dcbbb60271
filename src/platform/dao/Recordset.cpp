#include "platform/dao/Connection.h"
#include "platform/dao/Dao.h"
#include "platform/dao/EngineError.h"
#include "platform/dao/RecordsetPrivate.h"
#include "platform/dao/SelectQuery.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"

#include "platform/ScopeGuard.h"

#include <QSet>
#include <QStringDecoder>
#include <atomic>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace dao {

namespace {

const QString source = QStringLiteral("DAO.Recordset");

Error noCurrentRecord()
{
    return daoError(ErrNoCurrentRecord, source);
}

Error outsideTheRows(int position, std::size_t rows)
{
    return daoError(ErrInvalidArgument, source,
        QStringLiteral("Invalid argument: position %1 is outside the %2 rows of the recordset.")
            .arg(position)
            .arg(rows));
}

Error keysRanOut(const QString &table)
{
    return daoError(ErrEngine, source,
        QStringLiteral("Cannot add the row to '%1': its keys have run out (the largest key, %2, is "
                       "taken), so no row can be added to it; the disk has room.")
            .arg(table)
            .arg(std::numeric_limits<qint64>::max()));
}

// A row read for the current position; one that another program removed is an error.
template <typename Row> const Row &stillStored(const Row &row)
{
    if (row.missing)
        throw daoError(
            ErrRecordDeleted, source, QStringLiteral("Record is deleted: another user or program removed this row."));
    return row;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    if (aNull || bNull)
        return aNull == bNull;
    return a.typeId() == b.typeId() && a == b;
}

// The stored text of a column among a row's texts that its values do not give back, if any.
const QByteArray *storedText(const decltype(RowAsRead::storedTexts) &texts, std::size_t column)
{
    for (const auto &[at, text] : texts) {
        if (at == static_cast<int>(column))
            return &text;
    }
    return nullptr;
}

// What a written column must still hold for a guarded write: the SQL to compare it with, its value
// bound to `bound`. A text the read does not give back exactly is compared as stored, else the
// row would always look changed.
QString stillHolds(const QVariant &read, const QByteArray *stored, QVariantList &bound)
{
    if (!stored) {
        bound << read;
        return QStringLiteral("?");
    }
    if (stored->isValidUtf8()) {
        bound << exactText(*stored);
        return QStringLiteral("?");
    }
    // Bytes that are not UTF-8 (a file written by another program): as they are, as text.
    bound << QVariant(*stored);
    return QStringLiteral("CAST(? AS TEXT)");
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
    static std::atomic<quint64> recordsets { 0 };
    d->q = this;
    d->identity = ++recordsets;
    d->connection = std::move(connection);
}

Recordset::~Recordset()
{
    // The key read stops first; statements go before the connection they belong to; nothing
    // here can throw.
    d->reader.reset();
    for (auto &statement : d->rowStatements)
        statement.reset();
    d->writeStatements.clear();
}

void Recordset::requireOpen() const
{
    if (!d->open)
        throw daoError(
            ErrObjectInvalid, source, QStringLiteral("Object invalid or no longer set: the recordset is closed."));
    if (d->databaseClosed())
        throw daoError(ErrObjectInvalid, source,
            QStringLiteral("Object invalid or no longer set: the database of the recordset is closed."));
}

void Recordset::leaveRow()
{
    // The hook may write through this same recordset (Update of the open buffer); a move it
    // makes itself does not call it again.
    if (!d->aboutToLeaveRow || d->inHook)
        return;
    d->inHook = true;
    const ScopeExit hookDone([this] { d->inHook = false; });
    d->aboutToLeaveRow();
}

void Recordset::leaveRowAndDropBuffer()
{
    leaveRow();
    dropBuffer();
}

void Recordset::settle(int where, int position, bool announce)
{
    d->announceKeys();
    d->deleted = false;
    d->recheckFile = true;
    d->where = static_cast<Private::Where>(where);
    d->pos = position;
    if (announce)
        emit currentChanged();
}

void Recordset::dropBuffer()
{
    d->editChecked = false;
    if (d->mode == dbEditNone)
        return;
    d->mode = dbEditNone;
    d->buffer.clear();
    d->original.clear();
    d->originalTexts.clear();
    emit bufferEnded();
}

void Recordset::setAboutToLeaveRow(std::function<void()> hook)
{
    d->aboutToLeaveRow = std::move(hook);
}

bool Recordset::isOpen() const
{
    return d->open && !d->databaseClosed();
}

bool Recordset::Bof() const
{
    requireOpen();
    using W = Private::Where;
    return d->where == W::BeforeFirst || (d->known() == 0 && d->where != W::OnRow);
}

bool Recordset::Eof() const
{
    requireOpen();
    using W = Private::Where;
    return d->where == W::AfterLast || (d->known() == 0 && d->where != W::OnRow);
}

void Recordset::MoveFirst()
{
    requireOpen();
    leaveRowAndDropBuffer();
    while (!d->settled(0)) { }
    if (d->known() == 0) {
        settle(int(Private::Where::BeforeFirst), -1, true);
        throw noCurrentRecord();
    }
    settle(int(Private::Where::OnRow), 0, true);
}

void Recordset::MoveLast()
{
    requireOpen();
    leaveRowAndDropBuffer();
    // The last page was read when the query opened: the keys before it are read later, as
    // they are needed. Without it (a query in no order that can be turned round) every key.
    if (d->tail.empty())
        d->readAllKeys();
    d->checkKeys();
    const int count = static_cast<int>(d->known());
    if (count == 0) {
        settle(int(Private::Where::AfterLast), 0, true);
        throw noCurrentRecord();
    }
    settle(int(Private::Where::OnRow), count - 1, true);
}

void Recordset::MoveNext()
{
    requireOpen();
    using W = Private::Where;
    auto possible = [this] { return d->where == W::OnRow || (d->where == W::BeforeFirst && d->known() > 0); };
    if (!possible())
        throw noCurrentRecord();
    leaveRowAndDropBuffer();
    if (!possible())
        throw noCurrentRecord();
    // The row after a deleted one has taken its place in the keyset. Where keys still to come
    // go before the next row, they are read first.
    auto target = [this] { return d->where == W::BeforeFirst ? 0 : (d->deleted ? d->pos : d->pos + 1); };
    auto known = [&] {
        if (d->where == W::OnRow && d->deleted && !d->deletedQueryRow)
            return true; // the next row of the last page or the added rows
        return d->followsPrevious(static_cast<std::size_t>(target()));
    };
    while (!known())
        d->waitForKeys();
    const int next = target();
    const int count = static_cast<int>(d->known());
    if (next >= count)
        settle(int(W::AfterLast), count, true);
    else
        settle(int(W::OnRow), next, true);
}

void Recordset::MovePrevious()
{
    requireOpen();
    using W = Private::Where;
    auto possible = [this] { return d->where == W::OnRow || (d->where == W::AfterLast && d->known() > 0); };
    if (!possible())
        throw noCurrentRecord();
    leaveRowAndDropBuffer();
    if (!possible())
        throw noCurrentRecord();
    // Only the last row precedes EOF. Where keys still to come go before the current row, they
    // are read first.
    auto known = [&] {
        if (d->where == W::AfterLast)
            return d->followsPrevious(d->known());
        return (d->deleted && d->deletedQueryRow) || d->followsPrevious(static_cast<std::size_t>(d->pos));
    };
    while (!known())
        d->waitForKeys();
    const int previous = d->where == W::AfterLast ? static_cast<int>(d->known()) - 1 : d->pos - 1;
    if (previous < 0)
        settle(int(W::BeforeFirst), -1, true);
    else
        settle(int(W::OnRow), previous, true);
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
    leaveRowAndDropBuffer();

    std::size_t found = Keyset::npos;
    if (column == d->keyColumn) {
        qint64 key = 0;
        if (asKey(criterion.value, &key))
            found = d->locate(key, 0, true);
    } else if (d->connection->engine() != Engine::Sqlite) {
        // On a server one query finds the rows that match; reading row after row would cost a
        // round trip for every few rows.
        found = d->findByQuery(column, criterion.value);
    } else {
        d->checkOwnWrites();
        d->checkFile();
        for (std::size_t p = 0; found == Keyset::npos; ++p) {
            while (!d->settled(p)) { }
            if (p >= d->known())
                break;
            const Private::Row &row = d->row(static_cast<int>(p), false);
            if (!row.missing && valuesMatch(row.values[static_cast<std::size_t>(column)], criterion.value))
                found = p;
        }
    }
    d->noMatch = found == Keyset::npos;
    if (d->noMatch)
        settle(int(Private::Where::Nowhere), -1, true);
    else
        settle(int(Private::Where::OnRow), static_cast<int>(found), true);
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
    const Private::Row &row = stillStored(d->row(d->pos, true));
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
    d->announceKeys();
    leaveRowAndDropBuffer();
    d->buffer.clear();
    for (const auto &column : d->columns)
        d->buffer.push_back(column.defaultValue);
    d->original = d->buffer;
    d->originalTexts.clear();
    d->mode = dbEditAdd;
    emit bufferStarted();
    emit currentChanged();
}

void Recordset::Edit()
{
    requireOpen();
    d->announceKeys();
    if (d->where != Private::Where::OnRow)
        throw noCurrentRecord();
    if (d->deleted)
        throw daoError(ErrRecordDeleted, source);
    // Edit starts from the row as it is in the file now.
    const qint64 key = d->keyAt(static_cast<std::size_t>(d->pos));
    d->forget(key);
    const Private::Row &row = stillStored(d->row(d->pos, true));
    std::vector<QVariant> values = row.values;
    Private::StoredTexts texts = row.storedTexts;
    const bool wasAdd = d->mode == dbEditAdd;
    dropBuffer();
    d->buffer = values;
    d->original = std::move(values);
    d->originalTexts = std::move(texts);
    d->editKey = key;
    d->mode = dbEditInProgress;
    emit bufferStarted();
    if (wasAdd)
        emit currentChanged();
}

RowAsRead Recordset::rowAsRead() const
{
    requireOpen();
    if (d->where != Private::Where::OnRow)
        throw noCurrentRecord();
    if (d->deleted)
        throw daoError(ErrRecordDeleted, source);
    const Private::Row &row = stillStored(d->row(d->pos, true));
    return RowAsRead { row.values, row.storedTexts };
}

void Recordset::Edit(const RowAsRead &asRead)
{
    Edit();
    // Edit has read the row as it is now; every base-table column must still hold what the
    // caller read, or another program changed the row and the caller's edits would undo that.
    // A value compares as read; a text the read does not give back exactly, as stored.
    for (std::size_t c = 0; c < d->columns.size() && c < asRead.values.size(); ++c) {
        if (!d->columns[c].updatable)
            continue;
        const QByteArray *now = storedText(d->originalTexts, c);
        const QByteArray *then = storedText(asRead.storedTexts, c);
        const bool sameText = now && then ? *now == *then : now == then;
        if (!sameText || !sameValue(d->original[c], asRead.values[c])) {
            const QString column = d->columns[c].name;
            dropBuffer();
            throw daoError(ErrDataChanged, source,
                QStringLiteral("Data has changed; operation stopped: another user or program changed this row in "
                               "'%1' (%2) after it was read.")
                    .arg(d->baseTable, column));
        }
    }
    d->editChecked = true;
}

QString Recordset::Private::qualifiedTable() const
{
    return SelectQuery::quoteIdentifier(schema) + QLatin1Char('.') + SelectQuery::quoteIdentifier(baseTable);
}

Recordset::Private::WrittenColumns Recordset::Private::writtenColumns() const
{
    WrittenColumns written;
    QSet<QString> seen;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Column &column = columns[c];
        if (!column.updatable || seen.contains(column.origin.toCaseFolded()))
            continue;
        seen.insert(column.origin.toCaseFolded());
        if (mode == dbEditAdd && column.isKey && buffer[c].isNull())
            continue; // the database gives the key
        if (mode == dbEditInProgress && sameValue(buffer[c], original[c]))
            continue; // only what changed is written
        written.names << SelectQuery::quoteIdentifier(column.origin);
        written.values << buffer[c];
        written.guards << stillHolds(original[c], storedText(originalTexts, c), written.originals);
        written.outcome.columns.push_back(static_cast<int>(c));
        written.keyGiven = written.keyGiven || column.isKey;
    }
    written.outcome.values = written.values;
    return written;
}

qint64 Recordset::Private::insertRow(WrittenColumns &written)
{
    const QString table = qualifiedTable();
    const QStringList &names = written.names;
    const QVariantList &values = written.values;
    const bool keyGiven = written.keyGiven;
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
    // Once more, the row goes in under the key the first try gave it.
    written.outcome.again = [&](qint64 key) {
        if (keyGiven)
            return std::make_pair(sql, values);
        QStringList marks;
        for (int i = 0; i <= names.size(); ++i)
            marks << QStringLiteral("?");
        const QString withKey
            = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, (QStringList(rowidName) + names).join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        return std::make_pair(withKey, QVariantList { key } + values);
    };
    try {
        write(sql, values, QStringLiteral("Cannot add the row to '%1': %2"), false, written.outcome);
    } catch (const Error &error) {
        // SQLite says "full" also when a counted key has reached the largest there is.
        if (error.number() == ErrDiskFull && !keyGiven && keysRunOut())
            throw keysRanOut(baseTable);
        throw;
    }
    return writtenKey;
}

void Recordset::Private::updateRow(qint64 key, WrittenColumns &written)
{
    const QStringList &names = written.names;
    QStringList assignments;
    for (const QString &name : names)
        assignments << name + QStringLiteral(" = ?");
    // After Edit(asRead) each written column must still hold the value read, so that another
    // program's write between Edit and Update is never undone (IS NOT DISTINCT FROM: nulls compare as equal, on
    // every engine).
    QString guard;
    if (editChecked) {
        for (int i = 0; i < names.size(); ++i)
            guard += QStringLiteral(" AND %1 IS NOT DISTINCT FROM %2").arg(names.at(i), written.guards.at(i));
    }
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?%4")
                            .arg(qualifiedTable(), assignments.join(QLatin1Char(',')), rowidName, guard);
    QVariantList &values = written.values;
    values << key;
    if (editChecked)
        values << written.originals;
    written.outcome.key = key;
    written.outcome.again = [&sql, &values](qint64) { return std::make_pair(sql, values); };
    write(sql, values, QStringLiteral("Cannot save the row in '%1': %2"), true, written.outcome);
    forget(key);
}

void Recordset::Update()
{
    requireOpen();
    d->announceKeys();
    if (d->mode == dbEditNone)
        throw daoError(ErrUpdateWithoutEdit, source);
    Private::WrittenColumns written = d->writtenColumns();

    if (d->mode == dbEditAdd) {
        const qint64 key = d->insertRow(written);
        d->mode = dbEditNone;
        d->buffer.clear();
        d->original.clear();
        // Appended after every key of the query, also those still to come.
        d->added.append(key);
        const std::size_t position = d->known() - 1;
        d->lastModified = d->encode(key, position);
        emit rowInserted(static_cast<int>(position));
        emit bufferEnded();
        emit currentChanged();
        return;
    }

    // The row is the current one: the buffer goes when the row changes.
    const qint64 key = d->editKey;
    const std::size_t position = d->locate(key, static_cast<std::size_t>(std::max(d->pos, 0)));
    if (!written.names.isEmpty())
        d->updateRow(key, written);
    d->mode = dbEditNone;
    d->editChecked = false;
    d->buffer.clear();
    d->original.clear();
    d->originalTexts.clear();
    d->lastModified = d->encode(key, position == Keyset::npos ? 0 : position);
    if (!written.names.isEmpty() && position != Keyset::npos)
        emit rowChanged(static_cast<int>(position));
    emit bufferEnded();
}

void Recordset::CancelUpdate()
{
    requireOpen();
    d->announceKeys();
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
    return d->encode(d->keyAt(static_cast<std::size_t>(d->pos)), static_cast<std::size_t>(d->pos));
}

void Recordset::setBookmark(const Bookmark &mark)
{
    requireOpen();
    int target = -1;
    if (!mark.isEmpty()) {
        qint64 key = 0;
        std::size_t hint = 0;
        d->decode(mark, &key, &hint);
        auto find = [&] {
            const std::size_t found = d->locate(key, hint);
            if (found != Keyset::npos)
                return static_cast<int>(found);
            if (d->removedKeys.count(key) > 0)
                throw daoError(ErrRecordDeleted, source);
            throw daoError(ErrInvalidBookmark, source,
                QStringLiteral("Not a valid bookmark: the row it marks is not in the recordset."));
        };
        target = find();
        if (d->onValidRow() && d->pos == target && d->mode != dbEditAdd)
            return; // already there
        leaveRowAndDropBuffer();
        target = find(); // the hook may have added or removed rows
    } else {
        leaveRowAndDropBuffer();
    }
    if (target < 0)
        settle(int(Private::Where::Nowhere), -1, true);
    else
        settle(int(Private::Where::OnRow), target, true);
}

Bookmark Recordset::LastModified() const
{
    requireOpen();
    return d->lastModified;
}

void Recordset::Delete()
{
    remove(nullptr);
}

void Recordset::Delete(const RowAsRead &asRead)
{
    remove(&asRead);
}

QString Recordset::Private::deleteSql(const RowAsRead *asRead, QVariantList &values) const
{
    QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(qualifiedTable(), rowidName);
    if (!asRead)
        return sql;
    // Only the row as it was read goes: another program's change in between is never
    // destroyed without a word (IS NOT DISTINCT FROM: nulls compare as equal, on every engine).
    QSet<QString> seen;
    for (std::size_t c = 0; c < columns.size() && c < asRead->values.size(); ++c) {
        const Column &column = columns[c];
        if (!column.updatable || column.isKey || seen.contains(column.origin.toCaseFolded()))
            continue;
        seen.insert(column.origin.toCaseFolded());
        sql += QStringLiteral(" AND %1 IS NOT DISTINCT FROM %2")
                   .arg(SelectQuery::quoteIdentifier(column.origin),
                       stillHolds(asRead->values[c], storedText(asRead->storedTexts, c), values));
    }
    return sql;
}

std::vector<std::size_t> Recordset::Private::placesOf(qint64 key) const
{
    std::vector<std::size_t> places = keys.positionsOf(key);
    const std::size_t front = keys.size();
    for (std::size_t p : tail.positionsOf(key))
        places.push_back(front + p);
    for (std::size_t p : added.positionsOf(key))
        places.push_back(front + tail.size() + p);
    return places;
}

int Recordset::Private::erasePlaces(const std::vector<std::size_t> &places, std::size_t position)
{
    const std::size_t front = keys.size();
    const std::size_t back = tail.size();
    int before = 0;
    for (auto it = places.rbegin(); it != places.rend(); ++it) {
        if (*it < front) {
            keys.erase(*it);
            if (*it < announced)
                --announced;
        } else if (*it < front + back) {
            tail.erase(*it - front);
        } else {
            added.erase(*it - front - back);
        }
        before += *it < position ? 1 : 0;
    }
    return before;
}

void Recordset::remove(const RowAsRead *asRead)
{
    requireOpen();
    d->announceKeys();
    if (d->mode == dbEditAdd || d->where != Private::Where::OnRow)
        throw noCurrentRecord();
    if (d->deleted)
        throw daoError(ErrRecordDeleted, source);
    const std::size_t at = static_cast<std::size_t>(d->pos);
    const qint64 key = d->keyAt(at);
    QVariantList values { key };
    const QString sql = d->deleteSql(asRead, values);
    Private::Outcome outcome;
    outcome.key = key;
    outcome.removed = true;
    outcome.again = [&sql, &values](qint64) { return std::make_pair(sql, values); };
    // Every place of the row goes, also the places still to arrive. They are looked for before
    // the row is deleted, so that keys that cannot be read (a failing temporary file) fail the
    // delete before it is made.
    const std::vector<std::size_t> removed = d->placesOf(key);
    const qint64 changed = d->write(sql, values, QStringLiteral("Cannot delete the row from '%1': %2"), false, outcome);
    d->forget(key);
    if (asRead && changed == 0)
        throw daoError(ErrDataChanged, source,
            QStringLiteral("Data has changed; operation stopped: another user or program changed or removed this "
                           "row in '%1' after it was read, so it was not deleted.")
                .arg(d->baseTable));
    d->removedKeys.insert(key);
    d->deletedQueryRow = at < d->keys.size();
    d->pos = static_cast<int>(at) - d->erasePlaces(removed, at);
    d->deleted = true;
    dropBuffer();
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        emit rowRemoved(static_cast<int>(*it));
}

void Recordset::Close()
{
    if (!d->open)
        return;
    // With the database closed nothing can be written: the recordset just lets go.
    if (!d->databaseClosed())
        leaveRow();
    dropBuffer();
    d->open = false;
    d->reader.reset();
    for (auto &statement : d->rowStatements)
        statement.reset();
    d->writeStatements.clear();
    d->clearCache();
    d->keys.clear();
    d->tail.clear();
    d->added.clear();
    d->removedKeys.clear();
    d->where = Private::Where::Nowhere;
    d->connection.reset();
    emit closed();
}

int Recordset::RecordCount() const
{
    requireOpen();
    // Exact once the last row was reached (MoveLast, EOF): the keys before it are read now.
    if (d->pastUnread())
        d->readAllKeys();
    return static_cast<int>(d->known());
}

int Recordset::knownCount() const
{
    requireOpen();
    return static_cast<int>(d->known());
}

bool Recordset::KeysComplete() const
{
    requireOpen();
    return !d->reader;
}

void Recordset::ReadAllKeys()
{
    requireOpen();
    d->readAllKeys();
}

int Recordset::AbsolutePosition() const
{
    requireOpen();
    if (d->onValidRow() && d->pastUnread())
        d->readAllKeys();
    return d->onValidRow() ? d->pos : -1;
}

int Recordset::knownPosition() const
{
    requireOpen();
    return d->onValidRow() ? d->pos : -1;
}

void Recordset::setKnownPosition(int position)
{
    requireOpen();
    if (position < 0 || position >= static_cast<int>(d->known()))
        throw outsideTheRows(position, d->known());
    if (d->onValidRow() && d->pos == position && d->mode != dbEditAdd)
        return;
    // The row is held by its key: a write on leaving the current row may take keys that
    // arrived meanwhile, which move the rows after the first ones.
    const qint64 key = d->keyAt(static_cast<std::size_t>(position));
    leaveRowAndDropBuffer();
    const std::size_t found = d->locate(key, static_cast<std::size_t>(position));
    if (found == Keyset::npos)
        throw daoError(ErrRecordDeleted, source);
    settle(int(Private::Where::OnRow), static_cast<int>(found), true);
}

void Recordset::setAbsolutePosition(int position)
{
    requireOpen();
    auto valid = [&] {
        if (position < 0)
            return false;
        while (!d->settled(static_cast<std::size_t>(position))) { }
        return position < static_cast<int>(d->known());
    };
    if (!valid())
        throw outsideTheRows(position, d->known());
    if (d->onValidRow() && d->pos == position && d->mode != dbEditAdd)
        return;
    leaveRowAndDropBuffer();
    if (!valid())
        throw daoError(ErrInvalidArgument, source);
    settle(int(Private::Where::OnRow), position, true);
}

QVariant Recordset::valueAt(int position, int column) const
{
    requireOpen();
    if (column < 0 || column >= static_cast<int>(d->columns.size()))
        throw daoError(ErrItemNotFound, source);
    const int count = static_cast<int>(d->known());
    if (d->mode == dbEditAdd && position == count)
        return d->buffer[static_cast<std::size_t>(column)];
    if (position < 0 || position >= count)
        throw outsideTheRows(position, static_cast<std::size_t>(count));
    if (d->mode == dbEditInProgress && d->onValidRow() && d->pos == position)
        return d->buffer[static_cast<std::size_t>(column)];
    const Private::Row &row = d->row(position, false);
    return row.missing ? QVariant() : row.values[static_cast<std::size_t>(column)];
}

struct ScanRow::Pass
{
    const Statement &statement;
    std::vector<int> statementColumns; // where each column asked for stands in the statement
    std::vector<ColumnKind> kinds;
    // The current row's columns that the statement holds as text, each read from it once.
    std::vector<QByteArrayView> texts;
    std::vector<char> isText;
    mutable QStringDecoder utf8 { QStringConverter::Utf8, QStringConverter::Flag::Stateless };

    void readRow()
    {
        for (std::size_t i = 0; i < kinds.size(); ++i)
            isText[i] = kinds[i] != ColumnKind::Date && statement.storedText(statementColumns[i], texts[i]) ? 1 : 0;
    }
};

QVariant ScanRow::value(int index) const
{
    const std::size_t i = static_cast<std::size_t>(index);
    if (m_values)
        return m_values->at(i);
    return m_pass->statement.value(m_pass->statementColumns.at(i), m_pass->kinds.at(i));
}

bool ScanRow::wholeNumber(int index, qint64 &number) const
{
    const std::size_t i = static_cast<std::size_t>(index);
    if (m_pass)
        return m_pass->statement.storedInteger(m_pass->statementColumns.at(i), number);
    const QVariant &held = m_values->at(i);
    if (held.typeId() != QMetaType::LongLong && held.typeId() != QMetaType::Int)
        return false;
    number = held.toLongLong();
    return true;
}

void ScanRow::appendText(int index, QString &text) const
{
    const qsizetype at = text.size();
    text.resize(at + textSizeBound(index));
    const QChar *end = writeText(index, text.data() + at);
    text.resize(end - text.constData());
}

QChar *ScanRow::writeText(int index, QChar *out) const
{
    const std::size_t i = static_cast<std::size_t>(index);
    if (m_pass && m_pass->isText.at(i)) {
        // As QString::fromUtf8 reads it (a leading byte-order mark dropped, bad sequences
        // replaced): never more UTF-16 units than UTF-8 bytes.
        return m_pass->utf8.appendToBuffer(out, m_pass->texts[i]);
    }
    const QString text = value(index).toString();
    std::copy(text.cbegin(), text.cend(), out);
    return out + text.size();
}

qsizetype ScanRow::textSizeBound(int index) const
{
    const std::size_t i = static_cast<std::size_t>(index);
    if (m_pass && m_pass->isText.at(i))
        return m_pass->texts[i].size();
    return value(index).toString().size();
}

void Recordset::scanRows(
    const std::vector<int> &columns, const std::function<void(int, const std::vector<QVariant> &)> &visit) const
{
    std::vector<QVariant> values(columns.size());
    scanRows(columns, [&](int position, const ScanRow &row) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            values[i] = row.value(static_cast<int>(i));
        visit(position, values);
    });
}

Recordset::Private::ScanPlan Recordset::Private::scanPlan(const std::vector<int> &wanted) const
{
    // Only the columns asked for when they are all the base table's: an index may then hold
    // everything the pass reads.
    // The key column itself is read where the key stands.
    bool narrow = narrowScans;
    QStringList selected;
    std::vector<int> selectedAt; // where each column asked for stands in the narrow select list (-1: the key)
    for (int column : wanted) {
        const Column &c = columns[static_cast<std::size_t>(column)];
        narrow = narrow && c.updatable;
        if (c.isKey) {
            selectedAt.push_back(-1);
            continue;
        }
        selectedAt.push_back(static_cast<int>(selected.size()));
        selected << queryParts.baseReferenceText + QLatin1Char('.') + SelectQuery::quoteIdentifier(c.origin);
    }
    ScanPlan plan;
    plan.sql = narrow ? KeyQuery::rowsInKeyOrder(*connection, queryParts, keyText, selected.join(QLatin1Char(',')))
                      : scanSql;
    plan.keyAt = narrow ? static_cast<int>(selected.size()) : static_cast<int>(columns.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        plan.statementColumns.push_back(narrow ? (selectedAt[i] < 0 ? plan.keyAt : selectedAt[i]) : wanted[i]);
        plan.kinds.push_back(columns[static_cast<std::size_t>(wanted[i])].kind);
    }
    return plan;
}

ScanRow Recordset::Private::heldRow(const std::vector<QVariant> &values)
{
    ScanRow row;
    row.m_values = &values;
    return row;
}

std::size_t Recordset::Private::visitInOrder(Statement &scan, int keyIn, ScanRow::Pass &pass, HeldRows &outOfOrder,
    const std::function<void(int, const ScanRow &)> &visit)
{
    // Each row is matched with the key at its place once that key has come (the positions before
    // the keys still to come are final), so the pass does not wait for keys it has not reached.
    ScanRow current;
    current.m_pass = &pass;
    const std::size_t width = pass.kinds.size();
    std::size_t next = 0;
    auto holds = [this](std::size_t position) {
        while (!settled(position)) { }
        return position < known();
    };
    auto visitHeld = [&] {
        while (!outOfOrder.empty() && holds(next)) {
            const auto found = outOfOrder.find(keyAt(next));
            if (found == outOfOrder.end())
                return;
            visit(static_cast<int>(next++), heldRow(found->second));
            outOfOrder.erase(found);
        }
    };
    while (scan.step()) {
        const qint64 key = scan.int64(keyIn);
        if (holds(next) && keyAt(next) == key) {
            pass.readRow();
            visit(static_cast<int>(next++), current);
        } else if (!outOfOrder.contains(key)) {
            std::vector<QVariant> values(width);
            for (std::size_t i = 0; i < width; ++i)
                values[i] = current.value(static_cast<int>(i));
            outOfOrder.emplace(key, std::move(values));
        }
        visitHeld();
    }
    return next;
}

void Recordset::Private::smallPass(
    const std::vector<int> &wanted, const std::function<void(int, const ScanRow &)> &visit)
{
    // As stored now, as the pass would read them: every row read anew, in one request.
    checkOwnWrites();
    checkFile();
    std::vector<qint64> wantedKeys;
    for (std::size_t p = 0; p < known(); ++p) {
        const qint64 key = keyAt(p);
        forget(key);
        if (std::find(wantedKeys.begin(), wantedKeys.end(), key) == wantedKeys.end())
            wantedKeys.push_back(key);
    }
    fetchKeys(wantedKeys);
    seenFileVersion = connection->dataVersion(schema);
    if (where == Where::OnRow && static_cast<std::size_t>(pos) < known())
        recheckFile = false; // the current row was just read as stored now
    std::vector<QVariant> values(wanted.size());
    for (std::size_t next = 0; next < known(); ++next)
        visitRead(next, wanted, values, visit);
}

void Recordset::Private::visitRead(std::size_t place, const std::vector<int> &wanted, std::vector<QVariant> &values,
    const std::function<void(int, const ScanRow &)> &visit)
{
    const Row &read = row(static_cast<int>(place), false);
    if (read.missing)
        return;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        values[i] = read.values[static_cast<std::size_t>(wanted[i])];
    visit(static_cast<int>(place), heldRow(values));
}

void Recordset::Private::visitRest(std::size_t next, const std::vector<int> &wanted, const HeldRows &outOfOrder,
    const std::function<void(int, const ScanRow &)> &visit)
{
    readAllKeys();
    const std::size_t count = known();
    std::vector<QVariant> values(wanted.size());
    for (; next < count; ++next) {
        const auto found = outOfOrder.find(keyAt(next));
        if (found != outOfOrder.end()) {
            visit(static_cast<int>(next), heldRow(found->second));
            continue;
        }
        // Not in the pass, which ran after any cached copy of the row was read: the row changed
        // or went since, and is read anew.
        forget(keyAt(next));
        visitRead(next, wanted, values, visit);
    }
}

void Recordset::scanRows(const std::vector<int> &columns, const std::function<void(int, const ScanRow &)> &visit) const
{
    requireOpen();
    const int columnCount = static_cast<int>(d->columns.size());
    for (int column : columns) {
        if (column < 0 || column >= columnCount)
            throw daoError(ErrItemNotFound, source);
    }
    // A result of one batch of rows, every key known, is read by key, as a view reads it: one
    // request as the pass would be, and the rows a view shows next are then read already.
    if (!d->reader && d->known() <= static_cast<std::size_t>(Private::BatchSizes.back())) {
        d->smallPass(columns, visit);
        return;
    }
    // The query's rows come in keyset order unless rows were added or changed since the keyset
    // was read; those are matched by key, and keyset rows the query no longer gives are read by
    // key as valueAt would.
    Private::ScanPlan plan = d->scanPlan(columns);
    Statement scan(*d->connection, plan.sql, source);
    // The keys still to come arrive on the reader's session while the pass's query runs on this
    // one (on a server the two answers are made at once).
    if (d->reader)
        d->reader->start();
    scan.start();
    ScanRow::Pass pass { scan, std::move(plan.statementColumns), std::move(plan.kinds),
        std::vector<QByteArrayView>(columns.size()), std::vector<char>(columns.size()) };
    Private::HeldRows outOfOrder;
    const std::size_t next = d->visitInOrder(scan, plan.keyAt, pass, outOfOrder, visit);
    d->visitRest(next, columns, outOfOrder, visit);
}

} // namespace dao
