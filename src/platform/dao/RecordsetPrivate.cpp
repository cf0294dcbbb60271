#include "platform/dao/RecordsetPrivate.h"

#include "platform/dao/Connection.h"
#include "platform/dao/EngineError.h"
#include "platform/dao/SelectQuery.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"

#include <QDateTime>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace dao {

namespace {

const QString recordsetSource = QStringLiteral("DAO.Recordset");

const QString databaseSource = QStringLiteral("DAO.Database");

// A source whose table the engine cannot find, named as the source writes it.
Error noSuchSource(const Error &error, const QString &text, const QString *tableName)
{
    // SQLite names the missing table: "no such table: X".
    QString name = tableName ? *tableName : text;
    const qsizetype at = error.description().lastIndexOf(QLatin1String("no such table: "));
    if (!tableName && at >= 0) {
        name = error.description().mid(at + 15).trimmed();
        // A server folds unquoted names: the name as the query writes it.
        const qsizetype written = text.indexOf(name, 0, Qt::CaseInsensitive);
        if (written >= 0)
            name = text.mid(written, name.size());
    }
    return Error(ErrNoSuchTable, databaseSource,
        QStringLiteral("The database engine cannot find the input table or query '%1' (%2).")
            .arg(name, error.description()));
}

QString folded(const QString &name)
{
    return name.toCaseFolded();
}

// A default as the column holds it (a date default as a date); unchanged when it does not convert.
QVariant asColumnValue(const QVariant &value, ColumnKind kind)
{
    try {
        return convertForColumn(value, kind, QString());
    } catch (const Error &) {
        return value;
    }
}

} // namespace

void Recordset::Private::openSource(const QString &text)
{
    source = text;
    QString tableName;
    const bool isTable = SelectQuery::isTableName(text, &tableName);
    const QString sql = isTable ? tableQuery(tableName) : text;
    if (openTogether(sql, isTable ? &tableName : nullptr))
        return;
    const std::vector<ResultColumn> described = describeSource(sql, isTable ? &tableName : nullptr);
    const SelectQuery query = SelectQuery::split(sql);
    const TableInfo info = findBaseTable(query);
    const QString integerKey = integerKeyOf(info);
    const QHash<QString, QVariant> defaults = defaultsOf(info);
    rowidName = connection->rowIdName(info, integerKey);
    if (rowidName.isEmpty())
        throw daoError(ErrSyntax, databaseSource,
            QStringLiteral("The row ids of the table '%1' cannot be reached.").arg(baseTable));
    const bool namesAreOrigins = describeColumns(described, integerKey, defaults);
    openKeyset(query, namesAreOrigins);
    seenWriteGeneration = connection->writeGeneration();
    where = keys.empty() ? Where::BeforeFirst : Where::OnRow;
    pos = keys.empty() ? -1 : 0;
}

QString Recordset::Private::tableQuery(const QString &tableName) const
{
    // A table's name is found without regard to case, on every engine.
    const std::optional<TableInfo> named = connection->table(connection->defaultSchema(), tableName);
    return QStringLiteral("SELECT * FROM ") + SelectQuery::quoteIdentifier(named ? named->name : tableName);
}

std::vector<ResultColumn> Recordset::Private::describeSource(const QString &sql, const QString *tableName) const
{
    // Preparing the text as given checks it and tells the result's columns (a server may
    // prepare it only when asked for them).
    std::unique_ptr<Statement> meta;
    std::vector<ResultColumn> described;
    try {
        meta = connection->prepare(sql, databaseSource);
        described = meta->resultColumns();
    } catch (const Error &error) {
        if (error.number() == ErrNoSuchTable)
            throw noSuchSource(error, source, tableName);
        throw;
    }
    if (!meta->isReadOnly())
        throw daoError(ErrSyntax, databaseSource,
            QStringLiteral("Only a SELECT query or a table name can be opened as a recordset."));
    return described;
}

TableInfo Recordset::Private::findBaseTable(const SelectQuery &query)
{
    schema = query.baseSchema.isEmpty() ? connection->defaultSchema() : query.baseSchema;
    // The base table's real name and kind.
    std::optional<TableInfo> info = connection->table(schema, query.baseTable);
    if (!info)
        throw daoError(ErrNoSuchTable, databaseSource,
            QStringLiteral("The database engine cannot find the input table or query '%1'.").arg(query.baseTable));
    baseTable = info->name;
    if (info->isView)
        throw daoError(ErrSyntax, databaseSource,
            QStringLiteral("'%1' is a view; only a query whose first table is a table can be "
                           "opened as a dynaset.")
                .arg(baseTable));
    if (info->withoutRowid)
        throw daoError(ErrSyntax, databaseSource,
            QStringLiteral("The table '%1' has no row ids (WITHOUT ROWID); it cannot be opened as "
                           "a dynaset.")
                .arg(baseTable));
    return std::move(*info);
}

QString Recordset::Private::integerKeyOf(const TableInfo &info)
{
    QString integerKey;
    int primaryKeyColumns = 0;
    for (const TableColumn &column : info.columns) {
        if (!column.primaryKey)
            continue;
        ++primaryKeyColumns;
        if (column.declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
            integerKey = column.name;
    }
    return primaryKeyColumns == 1 ? integerKey : QString();
}

QHash<QString, QVariant> Recordset::Private::defaultsOf(const TableInfo &info) const
{
    QHash<QString, QVariant> defaults;
    for (const TableColumn &column : info.columns) {
        if (column.defaultExpression.isEmpty())
            continue;
        const QVariant value = connection->evaluateDefault(column.defaultExpression);
        if (value.isValid())
            defaults.insert(folded(column.name), value);
    }
    return defaults;
}

bool Recordset::Private::describeColumns(
    const std::vector<ResultColumn> &described, const QString &integerKey, const QHash<QString, QVariant> &defaults)
{
    bool namesAreOrigins = true;
    const int count = static_cast<int>(described.size());
    columns.resize(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        const ResultColumn &result = described[static_cast<std::size_t>(c)];
        Column &column = columns[static_cast<std::size_t>(c)];
        column.name = result.name;
        column.declaredType = result.declaredType;
        column.kind = columnKindFromDeclaredType(column.declaredType);
        if (result.origin.isEmpty() || column.name.compare(result.origin, Qt::CaseInsensitive) != 0)
            namesAreOrigins = false;
        if (!result.table.isEmpty() && !result.origin.isEmpty()
            && result.table.compare(baseTable, Qt::CaseInsensitive) == 0
            && result.schema.compare(schema, Qt::CaseInsensitive) == 0) {
            column.origin = result.origin;
            column.updatable = true;
            column.isKey = !integerKey.isEmpty() && column.origin.compare(integerKey, Qt::CaseInsensitive) == 0;
            column.defaultValue = defaults.value(folded(column.origin));
            if (!column.defaultValue.isNull())
                column.defaultValue = asColumnValue(column.defaultValue, column.kind);
        }
        if (column.isKey && keyColumn < 0)
            keyColumn = c;
        const QString key = folded(column.name);
        if (!columnByName.contains(key))
            columnByName.insert(key, c);
    }
    return namesAreOrigins;
}

void Recordset::Private::openKeyset(const SelectQuery &query, bool namesAreOrigins)
{
    readKeys(keepQueries(query, namesAreOrigins));
}

KeyQuery Recordset::Private::keepQueries(const SelectQuery &query, bool namesAreOrigins)
{
    // The keyset: the same query selecting only the base table's row id. When the ORDER BY may
    // refer to result columns by number or by alias, the select list stays and the key comes last.
    // The base table is referred to as the query writes it, so that every engine reads the name
    // the same way.
    const QString keyExpression = query.baseReferenceText + QLatin1Char('.') + rowidName;
    const bool lean = namesAreOrigins && !query.orderByOrdinal;
    scanSql = KeyQuery::rowsInKeyOrder(*connection, query, keyExpression, query.selectList);
    queryParts = query;
    keyText = keyExpression;
    narrowScans = lean;
    rowQueryPrefix
        = QStringLiteral("SELECT %1, %2 %3 WHERE %1 IN (").arg(keyExpression, query.selectList, query.fromClause);
    return KeyQuery::make(*connection, query, keyExpression, !lean);
}

bool Recordset::Private::openTogether(const QString &sql, const QString *tableName)
{
    // On a server: the query's columns, its first and last page of keys and its first screen's
    // rows in one round trip. The first page is read with the query's whole select list (its
    // result describes the columns, which the form of the key query depends on); the keys
    // after it come in the form the columns allow. Anything out of the ordinary (a LIMIT of its
    // own, a table the catalog does not hold) opens as below, where its error is told.
    if (!connection->startsTogether() || !connection->readsBesideWrites())
        return false;
    const SelectQuery query = SelectQuery::split(sql);
    if (query.hasLimit)
        return false;
    std::unique_ptr<Statement> checked = connection->prepare(sql, databaseSource); // no round trip
    if (!checked->isReadOnly())
        return false;
    const QString querySchema = query.baseSchema.isEmpty() ? connection->defaultSchema() : query.baseSchema;
    const std::optional<TableInfo> found = connection->table(querySchema, query.baseTable);
    if (!found || found->isView || found->withoutRowid)
        return false;
    const TableInfo info = findBaseTable(query);
    const QString integerKey = integerKeyOf(info);
    rowidName = connection->rowIdName(info, integerKey);
    if (rowidName.isEmpty())
        return false;
    const QHash<QString, QVariant> defaults = defaultsOf(info);
    const QString keyExpression = query.baseReferenceText + QLatin1Char('.') + rowidName;
    KeysetReader::Opening opening;
    opening.rows = static_cast<std::size_t>(BatchSizes.back());
    opening.described = [&](Statement &first) {
        std::vector<ResultColumn> described = first.resultColumns();
        described.pop_back(); // the key
        return keepQueries(query, describeColumns(described, integerKey, defaults));
    };
    opening.row = [this](Statement &first) {
        const qint64 key = first.int64(static_cast<int>(columns.size()));
        if (cache.find(key) == cache.end())
            cacheRow(first, 0, key);
    };
    try {
        readKeys(KeyQuery::make(*connection, query, keyExpression, true), &opening);
    } catch (const Error &error) {
        if (error.number() == ErrNoSuchTable)
            throw noSuchSource(error, source, tableName);
        throw;
    }
    // The first screen read is the server's data as it is now.
    recheckFile = false;
    seenFileVersion = connection->dataVersion(schema);
    lastBatchLow = 0;
    lastBatchHigh = static_cast<int>(std::min(cache.size(), known())) - 1;
    lastBatchSize = BatchSizes.back();
    seenWriteGeneration = connection->writeGeneration();
    where = keys.empty() ? Where::BeforeFirst : Where::OnRow;
    pos = keys.empty() ? -1 : 0;
    return true;
}

void Recordset::Private::readKeys(const KeyQuery &query, const KeysetReader::Opening *opening)
{
    if (query.pageable && connection->readsBesideWrites()) {
        Recordset *owner = q;
        reader = std::make_unique<KeysetReader>(
            *connection, query, FirstPage, LastPage,
            [owner] {
                QMetaObject::invokeMethod(
                    owner, [owner] { owner->d->keysWaiting(); }, Qt::QueuedConnection);
            },
            opening);
        std::vector<qint64> first;
        if (reader->take(first))
            reader.reset();
        keys.append(first.data(), first.size());
        if (reader)
            tail.append(reader->lastKeys().data(), reader->lastKeys().size());
        announced = keys.size();
        // The rest is read once the caller is back in the event loop (the first rows painted),
        // or when an operation needs a key of it.
        if (reader)
            QMetaObject::invokeMethod(
                owner,
                [owner] {
                    if (owner->d->reader)
                        owner->d->reader->start();
                },
                Qt::QueuedConnection);
        return;
    }
    // A query with a LIMIT of its own, or a file where a long read would hold writers off.
    Statement keyQuery(*connection, query.sql, QStringLiteral("DAO.Database"));
    StatementScope scope(keyQuery);
    const int keyAt = query.keyLast ? keyQuery.columnCount() - 1 : 0;
    while (keyQuery.step()) {
        if (!keyQuery.isNull(keyAt))
            keys.append(keyQuery.int64(keyAt));
    }
}

qint64 Recordset::Private::keyAt(std::size_t position) const
{
    if (position < keys.size())
        return keys.at(position);
    position -= keys.size();
    return position < tail.size() ? tail.at(position) : added.at(position - tail.size());
}

void Recordset::Private::keysWaiting()
{
    if (!reader || !open || takeScheduled)
        return;
    // Each announcement costs a view some work: a few a second are enough for a scroll bar.
    constexpr qint64 Interval = 200;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 wait = lastAnnounced + Interval - now;
    auto takeAndAnnounce = [this] {
        takeScheduled = false;
        if (!open)
            return;
        takeArrivedKeys();
        announceKeys();
    };
    if (wait <= 0) {
        takeAndAnnounce();
        return;
    }
    takeScheduled = true;
    QTimer::singleShot(static_cast<int>(wait), q, takeAndAnnounce);
}

void Recordset::Private::announceKeys()
{
    if (keys.size() <= announced)
        return;
    const std::size_t from = announced;
    announced = keys.size();
    lastAnnounced = QDateTime::currentMSecsSinceEpoch();
    emit q->keysArrived(static_cast<int>(from), static_cast<int>(announced - from));
}

void Recordset::Private::takeArrivedKeys(std::size_t most)
{
    if (!reader || !open)
        return;
    // A batch at a time, so that only a batch of keys is ever held here unpacked.
    std::vector<qint64> arrived;
    const std::size_t batch = KeysetReader::batchSize();
    while (reader && most > 0) {
        arrived.clear();
        bool done = false;
        try {
            done = reader->take(arrived, std::min(most, batch));
        } catch (const Error &error) {
            // Told by the next operation that needs a key the read did not give.
            keyFailure = error;
            done = true;
        }
        if (done)
            reader.reset();
        if (arrived.empty())
            return;
        most -= arrived.size();
        if (!removedKeys.empty())
            arrived.erase(std::remove_if(arrived.begin(), arrived.end(),
                              [this](qint64 key) { return removedKeys.count(key) > 0; }),
                arrived.end());
        if (arrived.empty())
            continue;
        const std::size_t at = keys.size();
        // The current row moves down with the rows after the query's keys (an added row, EOF);
        // after a deleted last key the next row to come takes its place.
        const bool moves = pos >= 0 && static_cast<std::size_t>(pos) >= at
            && (where == Where::OnRow || where == Where::AfterLast)
            && !(deleted && deletedQueryRow && static_cast<std::size_t>(pos) == at);
        keys.append(arrived.data(), arrived.size());
        if (moves)
            pos += static_cast<int>(arrived.size());
    }
}

void Recordset::Private::checkKeys() const
{
    if (keyFailure)
        throw *keyFailure;
}

bool Recordset::Private::settled(std::size_t position)
{
    if (position < keys.size())
        return true;
    checkKeys();
    if (!reader)
        return true;
    // Only as many keys as the position needs, in whole batches.
    const std::size_t batch = KeysetReader::batchSize();
    const std::size_t needed = position + 1 - keys.size();
    reader->waitForMore();
    takeArrivedKeys((needed + batch - 1) / batch * batch);
    return false;
}

void Recordset::Private::waitForKeys()
{
    checkKeys();
    if (!reader)
        return;
    reader->waitForMore();
    takeArrivedKeys(KeysetReader::batchSize());
    checkKeys();
}

void Recordset::Private::readAllKeys()
{
    // Taken as they come, so that few wait in the reader meanwhile.
    while (reader) {
        reader->waitForMore();
        takeArrivedKeys();
    }
    announceKeys();
    checkKeys();
}

std::size_t Recordset::Private::findByQuery(int column, const QVariant &wanted)
{
    if (!wanted.isValid() || wanted.isNull())
        return Keyset::npos; // null never matches
    const std::optional<FindQuery> find = findQuery(column, wanted);
    if (!find)
        return Keyset::npos;
    const std::unordered_set<qint64> matching = matchingKeys(*find, column, wanted);
    if (matching.empty())
        return Keyset::npos;
    return firstPlaceOf(matching);
}

std::optional<Recordset::Private::FindQuery> Recordset::Private::findQuery(int column, const QVariant &wanted) const
{
    const Column &searched = columns[static_cast<std::size_t>(column)];
    FindQuery find { queryParts.selectList, column + 1, {}, {} };
    if (!searched.updatable)
        return find;
    // A column of the base table is read alone; a condition the server can check leaves out
    // the rows that cannot match. It may let through more than match, never fewer: each
    // row is checked here.
    const QString selected
        = queryParts.baseReferenceText + QLatin1Char('.') + SelectQuery::quoteIdentifier(searched.origin);
    find.selected = selected;
    find.valueAt = 1;
    if (searched.kind == ColumnKind::Text && wanted.typeId() == QMetaType::QString) {
        // Texts compare without regard to case. lower() in the "C" collation folds the
        // letters A to Z only, whatever the server's locale; a text with any other letter
        // (more bytes than letters) is checked here.
        const QString folded = wanted.toString().toCaseFolded();
        bool ascii = true;
        for (const QChar c : folded)
            ascii = ascii && c.unicode() < 0x80;
        const QString other = QStringLiteral("octet_length(%1) <> length(%1)").arg(selected);
        if (ascii) {
            find.filter = QStringLiteral("(lower(%1 COLLATE \"C\") = ? OR %2)").arg(selected, other);
            find.values << folded;
        } else {
            find.filter = other;
        }
    } else if (searched.kind == ColumnKind::Integer && isNumber(wanted)) {
        const double number = wanted.toDouble();
        if (wanted.typeId() != QMetaType::Double && wanted.typeId() != QMetaType::Float) {
            find.filter = selected + QStringLiteral(" = ?");
            find.values << wanted.toLongLong();
        } else if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15) {
            find.filter = selected + QStringLiteral(" = ?");
            find.values << static_cast<qint64>(number);
        } else {
            return std::nullopt; // a whole number never equals a fraction
        }
    } else if (searched.kind == ColumnKind::Date && wanted.typeId() == QMetaType::QDate) {
        find.filter = selected + QStringLiteral(" = ?");
        find.values << wanted;
    }
    return find;
}

std::unordered_set<qint64> Recordset::Private::matchingKeys(
    const FindQuery &find, int column, const QVariant &wanted) const
{
    const ColumnKind kind = columns[static_cast<std::size_t>(column)].kind;
    QString sql = QStringLiteral("SELECT %1, %2 %3").arg(keyText, find.selected, queryParts.fromClause);
    if (!find.filter.isEmpty())
        sql += QStringLiteral(" WHERE ") + find.filter;
    Statement query(*connection, sql, recordsetSource);
    StatementScope scope(query);
    for (int i = 0; i < find.values.size(); ++i)
        query.bind(i + 1, find.values.at(i));
    std::unordered_set<qint64> matching;
    while (query.step()) {
        if (!query.isNull(0) && valuesMatch(query.value(find.valueAt, kind), wanted))
            matching.insert(query.int64(0));
    }
    return matching;
}

std::size_t Recordset::Private::firstPlaceOf(const std::unordered_set<qint64> &matching)
{
    // Keys are taken only as far as the first match.
    for (std::size_t p = 0;; ++p) {
        while (!settled(p)) { }
        if (p >= known())
            return Keyset::npos;
        if (matching.count(keyAt(p)) > 0)
            return p;
    }
}

std::size_t Recordset::Private::locate(qint64 key, std::size_t hint, bool first)
{
    auto inTail = [&]() -> std::size_t {
        const std::size_t found = tail.find(key, hint > keys.size() ? hint - keys.size() : 0);
        return found == Keyset::npos ? Keyset::npos : keys.size() + found;
    };
    auto inAdded = [&]() -> std::size_t {
        const std::size_t found
            = added.find(key, hint > keys.size() + tail.size() ? hint - keys.size() - tail.size() : 0);
        return found == Keyset::npos ? Keyset::npos : keys.size() + tail.size() + found;
    };
    if (!first && hint < known() && keyAt(hint) == key)
        return hint;
    std::size_t found = keys.find(key, first ? 0 : std::min(hint, keys.empty() ? 0 : keys.size() - 1));
    if (found != Keyset::npos)
        return found;
    if (!first) {
        // A key of the last page or an added row stays where it is while the keys before it arrive.
        found = inTail();
        if (found == Keyset::npos)
            found = inAdded();
        if (found != Keyset::npos)
            return found;
    }
    // Keys yet to come are looked at as they arrive.
    checkKeys();
    while (reader) {
        const std::size_t from = keys.size();
        reader->waitForMore();
        takeArrivedKeys();
        for (std::size_t p = from; p < keys.size(); ++p) {
            if (keys.at(p) == key) {
                announceKeys();
                return p;
            }
        }
    }
    announceKeys();
    checkKeys();
    found = inTail();
    return found != Keyset::npos ? found : inAdded();
}

Bookmark Recordset::Private::encode(qint64 key, std::size_t position) const
{
    // Which recordset, which row, and where it stood (where to look first when it is set).
    const qint64 parts[3] = { static_cast<qint64>(identity), key, static_cast<qint64>(position) };
    Bookmark mark(sizeof parts, Qt::Uninitialized);
    std::memcpy(mark.data(), parts, sizeof parts);
    return mark;
}

void Recordset::Private::decode(const Bookmark &mark, qint64 *key, std::size_t *position) const
{
    qint64 parts[3] = { 0, 0, 0 };
    if (mark.size() == static_cast<qsizetype>(sizeof parts))
        std::memcpy(parts, mark.constData(), sizeof parts);
    if (mark.size() != static_cast<qsizetype>(sizeof parts) || parts[0] != static_cast<qint64>(identity)
        || parts[2] < 0)
        throw daoError(ErrInvalidBookmark, recordsetSource,
            QStringLiteral("Not a valid bookmark: the mark is not of a row of this recordset."));
    *key = parts[1];
    *position = static_cast<std::size_t>(parts[2]);
}

qint64 Recordset::Private::write(
    const QString &sql, const QVariantList &values, const QString &failure, bool requireChange, const Outcome &outcome)
{
    bool committing = false;
    try {
        return writeOnce(sql, values, failure, requireChange, &committing);
    } catch (const Error &error) {
        if (!committing || !connection->lastCommitUncertain())
            throw;
        if (connection->lastSyncFailed()) {
            // Never taken as done, whatever reads back now. Nothing of it is in the running
            // connections' view, so the next write, a save again included, goes over it.
            throw Error(ErrDiskIO, error.source(),
                QStringLiteral("%1 (The disk reported an error while the change was being made durable, so it is "
                               "not taken as saved. After a restart the change may be there: look before typing it "
                               "again.)")
                    .arg(error.description()));
        }
        const qint64 key = outcome.key != 0 ? outcome.key : writtenKey;
        const auto notMade = [&error] {
            return Error(error.number(), error.source(),
                QStringLiteral("%1 (The file was read again after the error: the change is not in it.)")
                    .arg(error.description()));
        };
        const std::optional<bool> there = inEffectAfterRestart(key, outcome);
        if (!there)
            throw;
        if (!*there)
            throw notMade();
        // In the log for the next start, but not for the running connections, and the next write
        // of anyone goes over it: written once more, it is in the file for good (once).
        Error again = error;
        if (outcome.again) {
            const auto [againSql, againValues] = outcome.again(key);
            try {
                const qint64 changed = writeOnce(againSql, againValues, failure, requireChange, &committing);
                writtenKey = key;
                return changed;
            } catch (const Error &second) {
                again = second;
            }
        }
        const std::optional<bool> stillThere = inEffectAfterRestart(key, outcome);
        if (stillThere && !*stillThere)
            throw notMade();
        throw Error(ErrDiskIO, again.source(),
            QStringLiteral("%1 (The disk reported an error while the change was being made durable; the file read "
                           "again holds the change for the next start, but writing it once more failed too. After a "
                           "restart the change may be there: look before typing it again.)")
                .arg(again.description()));
    }
}

qint64 Recordset::Private::writeOnce(
    const QString &sql, const QVariantList &values, const QString &failure, bool requireChange, bool *committing)
{
    *committing = false;
    // The rows written come back with their keys, on every engine: the count of them is the
    // count of rows changed, the first key the key of a row added.
    Transaction transaction(*connection, recordsetSource);
    Statement &statement = writeStatement(sql + QStringLiteral(" RETURNING ") + rowidName);
    // The write is the transaction's only statement: a server takes its commit with it. The
    // checks below refuse a write only when it changed no row, so that such a commit commits
    // nothing.
    connection->commitWithNext();
    StatementScope scope(statement);
    for (int i = 0; i < values.size(); ++i)
        statement.bind(i + 1, values.at(i));
    qint64 changed = 0;
    try {
        while (statement.step()) {
            if (changed == 0)
                writtenKey = statement.int64(0);
            ++changed;
        }
    } catch (const Error &error) {
        throw Error(error.number(), error.source(), failure.arg(baseTable, error.description()));
    }
    statement.reset();
    if (requireChange && changed == 0 && editChecked)
        throw daoError(ErrDataChanged, recordsetSource,
            QStringLiteral("Data has changed; operation stopped: another user or program changed or removed this "
                           "row in '%1' after it was read.")
                .arg(baseTable));
    if (requireChange && changed == 0)
        throw daoError(ErrRecordDeleted, recordsetSource,
            QStringLiteral("Record is deleted: another user or program removed this row, so the "
                           "change cannot be saved."));
    *committing = true;
    transaction.commit();
    *committing = false;
    connection->noteWrite();
    seenWriteGeneration = connection->writeGeneration();
    return changed;
}

bool Recordset::Private::keysRunOut() const
{
    try {
        const std::unique_ptr<Statement> statement = connection->prepare(
            QStringLiteral("SELECT max(%1) FROM %2.%3")
                .arg(rowidName, SelectQuery::quoteIdentifier(schema), SelectQuery::quoteIdentifier(baseTable)),
            recordsetSource);
        StatementScope scope(*statement);
        return statement->step() && statement->int64(0) == std::numeric_limits<qint64>::max();
    } catch (const Error &) {
        return false; // not known: the engine's own word stands
    }
}

std::optional<bool> Recordset::Private::inEffectAfterRestart(qint64 key, const Outcome &outcome) const
{
    try {
        const std::shared_ptr<Connection> view = connection->openAsAfterRestart();
        if (!view)
            return std::nullopt;
        QStringList names;
        for (int column : outcome.columns)
            names << SelectQuery::quoteIdentifier(columns[static_cast<std::size_t>(column)].origin);
        if (names.isEmpty())
            names << rowidName;
        const QString sql = QStringLiteral("SELECT %1 FROM %2.%3 WHERE %4 = ?")
                                .arg(names.join(QLatin1Char(',')), SelectQuery::quoteIdentifier(schema),
                                    SelectQuery::quoteIdentifier(baseTable), rowidName);
        const std::unique_ptr<Statement> statement = view->prepare(sql, recordsetSource);
        StatementScope scope(*statement);
        statement->bindInt64(1, key);
        if (!statement->step())
            return outcome.removed;
        if (outcome.removed)
            return false;
        for (std::size_t i = 0; i < outcome.columns.size(); ++i) {
            const Column &column = columns[static_cast<std::size_t>(outcome.columns[i])];
            const QVariant stored = statement->value(static_cast<int>(i), column.kind);
            const QVariant &written = outcome.values.at(static_cast<qsizetype>(i));
            const bool storedNull = stored.isNull(), writtenNull = written.isNull();
            if (storedNull != writtenNull || (!storedNull && stored != written))
                return false;
        }
        return true;
    } catch (const Error &) {
        return std::nullopt; // the file cannot be read again: the outcome stays unknown
    }
}

void Recordset::Private::clearCache() const
{
    cache.clear();
    cacheOrder.clear();
    lastBatchLow = lastBatchHigh = -2;
}

void Recordset::Private::forget(qint64 key) const
{
    cache.erase(key);
}

void Recordset::Private::checkOwnWrites() const
{
    // A write through this connection (another recordset on the same Database) makes cached
    // rows stale.
    if (connection->writeGeneration() != seenWriteGeneration) {
        clearCache();
        seenWriteGeneration = connection->writeGeneration();
    }
}

void Recordset::Private::checkFile() const
{
    // Commits of other connections: drop every cached row when the file changed since they were read.
    connection->lookAtFile();
    const qint64 version = connection->dataVersion(schema);
    if (version != seenFileVersion) {
        clearCache();
        seenFileVersion = version;
    }
}

const Recordset::Private::Row &Recordset::Private::row(int position, bool current) const
{
    checkOwnWrites();
    const qint64 key = keyAt(static_cast<std::size_t>(position));
    auto found = cache.find(key);
    if (found != cache.end() && current && recheckFile) {
        // A row newly made current is shown as the file has it now.
        checkFile();
        found = cache.find(key);
    }
    if (found == cache.end()) {
        load(position); // a fresh read, which also tells whether the file changed
        found = cache.find(key);
    }
    if (current)
        recheckFile = false;
    return found->second;
}

Statement &Recordset::Private::rowStatement(std::size_t slot) const
{
    if (!rowStatements[slot]) {
        QString sql = rowQueryPrefix;
        for (int i = 0; i < BatchSizes[slot]; ++i)
            sql += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
        sql += QLatin1Char(')');
        rowStatements[slot] = connection->prepare(sql, recordsetSource);
    }
    return *rowStatements[slot];
}

Statement &Recordset::Private::writeStatement(const QString &sql)
{
    for (auto &[text, statement] : writeStatements) {
        if (text == sql)
            return *statement;
    }
    constexpr std::size_t Kept = 8;
    if (writeStatements.size() >= Kept)
        writeStatements.erase(writeStatements.begin());
    writeStatements.emplace_back(sql, connection->prepare(sql, recordsetSource));
    return *writeStatements.back().second;
}

void Recordset::Private::load(int position) const
{
    // Sequential reading (a grid scrolling, a MoveNext loop) reads ever larger batches around
    // the position; a lone jump (FindFirst, a bookmark) reads just the row. The first row read
    // of all brings the first screen with it, in one request.
    const int maxBatch = BatchSizes.back();
    const bool forward = position == lastBatchHigh + 1;
    const bool backward = position == lastBatchLow - 1;
    const bool first = position == 0 && lastBatchHigh == -2;
    const int size = (forward || backward) ? std::min(lastBatchSize * 8, maxBatch) : first ? maxBatch : 1;
    int low = position;
    int high = position;
    if (backward)
        low = std::max(0, position - size + 1);
    else
        high = std::min(static_cast<int>(known()) - 1, position + size - 1);
    lastBatchLow = low;
    lastBatchHigh = high;
    lastBatchSize = size;

    std::vector<qint64> wanted;
    const int span = high - low + 1;
    wanted.reserve(static_cast<std::size_t>(span));
    for (int p = low; p <= high; ++p) {
        const qint64 key = keyAt(static_cast<std::size_t>(p));
        if (cache.find(key) == cache.end() && std::find(wanted.begin(), wanted.end(), key) == wanted.end())
            wanted.push_back(key);
    }
    while (cache.size() + wanted.size() > CacheLimit && !cacheOrder.empty()) {
        cache.erase(cacheOrder.front());
        cacheOrder.pop_front();
    }
    fetchKeys(wanted);
    // The current row read now is as the file has it now: no second read of it is needed to
    // show it so.
    if (where == Where::OnRow && pos >= low && pos <= high
        && std::find(wanted.begin(), wanted.end(), keyAt(static_cast<std::size_t>(pos))) != wanted.end())
        recheckFile = false;

    // The read just made noticed any commit of another connection: rows cached before it are
    // then stale, the rows just read are not.
    const qint64 version = connection->dataVersion(schema);
    if (seenFileVersion != -1 && version != seenFileVersion) {
        std::unordered_map<qint64, Row> fresh;
        for (qint64 key : wanted) {
            auto it = cache.find(key);
            if (it != cache.end())
                fresh.emplace(key, std::move(it->second));
        }
        cache.swap(fresh);
        cacheOrder.assign(wanted.begin(), wanted.end());
    }
    seenFileVersion = version;
}

void Recordset::Private::cacheRow(Statement &statement, int firstColumn, qint64 key) const
{
    const std::size_t columnCount = columns.size();
    Row row;
    row.values.reserve(columnCount);
    QByteArrayView utf8;
    for (std::size_t c = 0; c < columnCount; ++c) {
        const int at = static_cast<int>(c) + firstColumn;
        row.values.push_back(statement.value(at, columns[c].kind));
        if (statement.storedText(at, utf8) && !givesBackText(row.values.back(), utf8))
            row.storedTexts.emplace_back(static_cast<int>(c), utf8.toByteArray());
    }
    cache.emplace(key, std::move(row));
    cacheOrder.push_back(key);
}

void Recordset::Private::fetchKeys(const std::vector<qint64> &wanted) const
{
    std::size_t done = 0;
    while (done < wanted.size()) {
        const std::size_t left = wanted.size() - done;
        std::size_t slot = 0;
        while (slot + 1 < BatchSizes.size() && static_cast<std::size_t>(BatchSizes[slot]) < left)
            ++slot;
        Statement &statement = rowStatement(slot);
        const std::size_t take = std::min(left, static_cast<std::size_t>(BatchSizes[slot]));
        StatementScope scope(statement);
        for (int i = 0; i < BatchSizes[slot]; ++i) {
            if (static_cast<std::size_t>(i) < take)
                statement.bindInt64(i + 1, wanted[done + static_cast<std::size_t>(i)]);
            else
                statement.bindNull(i + 1); // NULL never matches IN
        }
        while (statement.step()) {
            const qint64 key = statement.int64(0);
            if (cache.find(key) != cache.end())
                continue; // a join gave the same base row twice: the first one counts
            cacheRow(statement, 1, key);
        }
        for (std::size_t i = 0; i < take; ++i) {
            const qint64 key = wanted[done + i];
            if (cache.find(key) == cache.end()) {
                Row row;
                row.missing = true;
                cache.emplace(key, std::move(row));
                cacheOrder.push_back(key);
            }
        }
        done += take;
    }
}

} // namespace dao
