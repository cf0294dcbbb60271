#pragma once

#include "platform/dao/ColumnValue.h"
#include "platform/dao/Dao.h"
#include "platform/dao/Keyset.h"
#include "platform/dao/KeysetReader.h"
#include "platform/dao/SelectQuery.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dao {

class Connection;
class Statement;
struct ResultColumn;
struct TableInfo;

// The inside of a dynaset: its columns, the keyset (base-table row ids in query order), a small
// cache of rows read by key, the position, and the AddNew/Edit buffer.
//
// The keyset is fixed when the query opens, but its keys arrive in pages: the first and the
// last at once, the rest in the background (KeysetReader). Positions are those of the keys
// known so far: the query's keys read from the first on, then its last page, then the rows
// added through this recordset, which stay after every key of the query; keys that arrive
// later go between the first keys and the last page.
struct Recordset::Private
{
    struct Column
    {
        QString name; // as the result names it
        QString origin; // the base-table column it comes from; empty when not from the base table
        QString declaredType; // as the table declares it
        ColumnKind kind = ColumnKind::Any;
        bool updatable = false;
        bool isKey = false; // the base table's INTEGER PRIMARY KEY (its row id)
        QVariant defaultValue;
    };

    // Texts as stored, by column, where the value read does not give the stored text back
    // exactly (see givesBackText): what a write's check of the row compares with.
    using StoredTexts = decltype(RowAsRead::storedTexts);

    struct Row
    {
        std::vector<QVariant> values;
        StoredTexts storedTexts; // mostly empty
        bool missing = false; // deleted since the keyset was read (by another connection)
    };

    enum class Where { BeforeFirst, OnRow, AfterLast, Nowhere };

    static constexpr std::array<int, 3> BatchSizes { 1, 8, 64 };
    static constexpr std::size_t CacheLimit = 512;
    // Keys read before the query shows its first row: a few screens of a grid.
    static constexpr std::size_t FirstPage = 256;
    // Keys of the query's last rows read when it opens (MoveLast, a new row at the end).
    static constexpr std::size_t LastPage = 256;

    Recordset *q = nullptr;
    quint64 identity = 0; // tells this recordset's bookmarks from those of every other one
    std::shared_ptr<Connection> connection;
    // Set when the Database the recordset was opened on is closed (others may share the connection).
    std::shared_ptr<const bool> closedFlag;
    bool databaseClosed() const { return closedFlag && *closedFlag; }
    QString source;

    std::vector<Column> columns;
    QHash<QString, int> columnByName; // case-folded name -> first column of that name
    QString schema; // "main" unless the query names another one
    QString baseTable; // the real name of the base table
    QString rowidName; // rowid, or the name that reaches it when a column shadows it
    int keyColumn = -1;

    Keyset keys; // the query's keys read so far from the first on
    Keyset tail; // the query's last page while keys before it are still to come
    Keyset added; // rows added through this recordset
    std::unique_ptr<KeysetReader> reader; // while keys of the query are still to come
    std::unordered_set<qint64> removedKeys; // rows deleted through this recordset
    std::optional<Error> keyFailure; // the background read of the keys failed
    std::size_t announced = 0; // keys of the query that listeners know of
    qint64 lastAnnounced = 0; // when, in ms of a monotonic clock
    bool takeScheduled = false;

    QString scanSql; // the query itself with the key as its last column, for one pass over all rows
    // For a pass over some of the base table's columns only (which an index may cover): the
    // query's parts, and whether its ORDER BY can do without the rest of the select list.
    SelectQuery queryParts;
    QString keyText;
    bool narrowScans = false;
    QString rowQueryPrefix; // "SELECT key, list FROM ... WHERE key IN ("
    mutable std::array<std::unique_ptr<Statement>, BatchSizes.size()> rowStatements;
    mutable std::unordered_map<qint64, Row> cache;
    mutable std::deque<qint64> cacheOrder;
    mutable quint64 seenWriteGeneration = 0;
    mutable qint64 seenFileVersion = -1;
    mutable bool recheckFile = true;
    mutable int lastBatchLow = -2;
    mutable int lastBatchHigh = -2;
    mutable int lastBatchSize = 1;

    Where where = Where::BeforeFirst;
    int pos = -1;
    bool deleted = false; // the current row was deleted through this recordset
    bool deletedQueryRow = false; // ... and it was a row of the query, not an added one
    bool noMatch = false;

    int mode = dbEditNone;
    std::vector<QVariant> buffer;
    std::vector<QVariant> original;
    StoredTexts originalTexts; // of the row as Edit read it
    qint64 editKey = 0;
    bool editChecked = false; // Edit(asRead): Update writes only where the row still holds original

    Bookmark lastModified;
    std::function<void()> aboutToLeaveRow;
    bool inHook = false;
    bool open = true;

    void openSource(const QString &text);
    // The steps of openSource.
    QString tableQuery(const QString &tableName) const; // what a table's name opens
    // The result's columns as the engine describes them; tableName when the source is a table's name.
    std::vector<ResultColumn> describeSource(const QString &sql, const QString *tableName) const;
    TableInfo findBaseTable(const SelectQuery &query); // sets schema and baseTable
    static QString integerKeyOf(const TableInfo &info); // its single INTEGER PRIMARY KEY, if any
    QHash<QString, QVariant> defaultsOf(const TableInfo &info) const; // by case-folded name
    // Sets columns and columnByName; gives whether every column is named as its base column is.
    bool describeColumns(const std::vector<ResultColumn> &described, const QString &integerKey,
        const QHash<QString, QVariant> &defaults);
    // Reads the keyset and keeps the queries that read rows by key and whole passes.
    void openKeyset(const SelectQuery &query, bool namesAreOrigins);
    // Keeps the queries that read rows by key and whole passes; gives the keyset's query.
    KeyQuery keepQueries(const SelectQuery &query, bool namesAreOrigins);
    void readKeys(const KeyQuery &query, const KeysetReader::Opening *opening = nullptr);
    // openSource on a connection that runs statements together, in one round trip; false
    // (nothing done) where the query is opened the usual way.
    bool openTogether(const QString &sql, const QString *tableName);
    // Caches the row the statement is on: the columns from firstColumn on, under `key`.
    void cacheRow(Statement &statement, int firstColumn, qint64 key) const;

    std::size_t known() const { return keys.size() + tail.size() + added.size(); }
    // Whether the row at `position` comes right after the one at position - 1 in the query's
    // order (false where keys still to come go between them).
    bool followsPrevious(std::size_t position) const { return !reader || position != keys.size(); }
    // Whether the current row (or EOF) stands after keys still to come: its position is not yet
    // the one it has in the whole keyset.
    bool pastUnread() const
    {
        return reader
            && (where == Where::AfterLast || (where == Where::OnRow && static_cast<std::size_t>(pos) >= keys.size()));
    }
    qint64 keyAt(std::size_t position) const;
    // Takes the keys that arrived (at most `most`); announceKeys() tells listeners of those
    // taken since it last did, in one signal. Operations announce before they signal anything
    // else; keys taken in the background are announced a few times a second.
    void takeArrivedKeys(std::size_t most = static_cast<std::size_t>(-1));
    void announceKeys();
    void keysWaiting(); // the reader has keys to take
    void checkKeys() const; // throws the failure of the key read, if any
    // Whether `position` is where it stays: a key of the query already read, or every key of the
    // query is known. If not, waits for the next keys and takes them (positions after the
    // query's keys move) and gives false: the caller works its target out again.
    bool settled(std::size_t position);
    void readAllKeys();
    // FindFirst on a column other than the key in one query: the rows of the query's tables
    // whose value may match (the server leaves out those that cannot), checked here as a row
    // read by key is, and the first of them in keyset order. Keyset::npos when none matches.
    std::size_t findByQuery(int column, const QVariant &wanted);
    // The steps of findByQuery.
    struct FindQuery
    {
        QString selected; // what the query reads of each row
        int valueAt = 0; // where the searched value stands in its rows
        QString filter; // a condition the server checks first; may be empty
        QVariantList values; // bound in the filter
    };
    std::optional<FindQuery> findQuery(int column, const QVariant &wanted) const; // nullopt: nothing can match
    std::unordered_set<qint64> matchingKeys(const FindQuery &find, int column, const QVariant &wanted) const;
    std::size_t firstPlaceOf(const std::unordered_set<qint64> &matching); // Keyset::npos when none is there
    // Where a key stands, looked for first at `hint`; reads on while keys of the query are to
    // come. Keyset::npos when the keyset does not hold it. With `first`, the first place of the
    // key in the query's order (a joined result may hold it more than once), which may wait for
    // keys before the last page.
    std::size_t locate(qint64 key, std::size_t hint, bool first = false);
    void waitForKeys(); // waits for the next keys to arrive and takes them

    bool onValidRow() const { return where == Where::OnRow && !deleted; }
    const Row &row(int position, bool current) const;
    void forget(qint64 key) const;
    void clearCache() const;
    void checkOwnWrites() const;
    void checkFile() const;
    void load(int position) const;
    void fetchKeys(const std::vector<qint64> &wanted) const;
    Statement &rowStatement(std::size_t slot) const;
    // A write statement prepared once and kept for the next write of the same columns.
    Statement &writeStatement(const QString &sql);
    std::vector<std::pair<QString, std::unique_ptr<Statement>>> writeStatements;

    // What a write leaves in its row, looked for when the engine cannot tell whether its commit
    // took effect (an I/O error while the change was being made durable).
    struct Outcome
    {
        qint64 key = 0; // the row written; 0: the key the write gave back (an insert)
        std::vector<int> columns; // result columns written, with the values they hold afterwards
        QVariantList values;
        bool removed = false; // a delete: the row is gone afterwards
        // The same write once more for the row the first one reached (an insert names its key).
        std::function<std::pair<QString, QVariantList>(qint64 key)> again;
    };

    // Writes in one transaction: one statement with its values; the rows it changed.
    // failure prefixes a failed step's message; requireChange turns "no row" into 3167.
    // After a commit whose outcome the engine cannot tell, the file is read as the next start
    // would read it: a change not in it is reported as not made; a change in it (though the
    // running connections do not see it) is written once more, so that it stays.
    qint64 write(const QString &sql, const QVariantList &values, const QString &failure, bool requireChange,
        const Outcome &outcome);
    qint64 writeOnce(
        const QString &sql, const QVariantList &values, const QString &failure, bool requireChange, bool *committing);
    // Whether the row holds the outcome for a program started now; nullopt when that cannot be read.
    std::optional<bool> inEffectAfterRestart(qint64 key, const Outcome &outcome) const;
    qint64 writtenKey = 0; // the key of the first row the last write gave back
    // Whether the base table's largest key is the largest there is, so that no key is left for a new row.
    bool keysRunOut() const;

    QString qualifiedTable() const; // the base table as SQL names it: "schema"."table"

    // What Update writes: each base-table column once, with its value from the buffer.
    struct WrittenColumns
    {
        QStringList names; // quoted
        QVariantList values;
        QStringList guards; // what each column must still hold after Edit(asRead), as SQL
        QVariantList originals; // the values bound in the guards
        Outcome outcome; // what the row holds once written
        bool keyGiven = false; // an insert that names its key
    };
    WrittenColumns writtenColumns() const;
    qint64 insertRow(WrittenColumns &written); // the new row's key
    void updateRow(qint64 key, WrittenColumns &written);

    // Delete's SQL; with asRead, only while the row still holds what was read (values: the key and
    // what the guards bind).
    QString deleteSql(const RowAsRead *asRead, QVariantList &values) const;
    // Every place of a key in the keyset, in order (a joined result may hold it more than once).
    std::vector<std::size_t> placesOf(qint64 key) const;
    // Takes those places out of the keyset; gives how many of them stood before `position`.
    int erasePlaces(const std::vector<std::size_t> &places, std::size_t position);

    // A pass over all rows for scanRows: its query, and where the key and each column asked
    // for stand in its rows.
    struct ScanPlan
    {
        QString sql;
        std::vector<int> statementColumns;
        std::vector<ColumnKind> kinds;
        int keyAt = 0;
    };
    ScanPlan scanPlan(const std::vector<int> &wanted) const;
    // Rows the pass gave before the key of their place had come, by key.
    using HeldRows = std::unordered_map<qint64, std::vector<QVariant>>;
    // Visits the pass's rows at their places as the statement gives them (keyIn: where the key
    // stands in its rows), holding those that come early; gives the place after the last visited.
    std::size_t visitInOrder(Statement &scan, int keyIn, ScanRow::Pass &pass, HeldRows &outOfOrder,
        const std::function<void(int, const ScanRow &)> &visit);
    // After the pass, the places not visited yet: from the rows held, else read by key.
    void visitRest(std::size_t next, const std::vector<int> &wanted, const HeldRows &outOfOrder,
        const std::function<void(int, const ScanRow &)> &visit);
    static ScanRow heldRow(const std::vector<QVariant> &values);
    // Visits the row at a place as the cache gives it (read if not held), unless it is missing;
    // values is room for its wanted columns.
    void visitRead(std::size_t place, const std::vector<int> &wanted, std::vector<QVariant> &values,
        const std::function<void(int, const ScanRow &)> &visit);
    // The pass over a result whose keys are all known and fit one batch: its rows read by key.
    void smallPass(const std::vector<int> &wanted, const std::function<void(int, const ScanRow &)> &visit);

    Bookmark encode(qint64 key, std::size_t position) const;
    // 3159 for a mark that is not of this recordset.
    void decode(const Bookmark &mark, qint64 *key, std::size_t *position) const;
};

} // namespace dao
