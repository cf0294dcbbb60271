#pragma once

#include "platform/dao/ColumnValue.h"
#include "platform/dao/Dao.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace dao {

class Connection;
class Statement;

// The inside of a dynaset: its columns, the keyset (base-table row ids in query order), a small
// cache of rows read by key, the position, and the AddNew/Edit buffer.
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

    struct Row
    {
        std::vector<QVariant> values;
        bool missing = false; // deleted since the keyset was read (by another connection)
    };

    enum class Where { BeforeFirst, OnRow, AfterLast, Nowhere };

    static constexpr std::array<int, 3> BatchSizes { 1, 8, 64 };
    static constexpr std::size_t CacheLimit = 512;

    std::shared_ptr<Connection> connection;
    QString source;

    std::vector<Column> columns;
    QHash<QString, int> columnByName; // case-folded name -> first column of that name
    QString schema; // "main" unless the query names another one
    QString baseTable; // the real name of the base table
    QString rowidName; // rowid, or the name that reaches it when a column shadows it
    int keyColumn = -1;

    std::vector<qint64> keys;
    // key -> first position, sorted by key; built on first use, kept up to date on AddNew.
    mutable std::vector<std::pair<qint64, int>> keyIndex;
    mutable bool keyIndexValid = false;

    QString scanSql; // the query itself with the key as its last column, for one pass over all rows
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
    bool noMatch = false;

    int mode = dbEditNone;
    std::vector<QVariant> buffer;
    std::vector<QVariant> original;
    qint64 editKey = 0;

    Bookmark lastModified;
    std::function<void()> aboutToLeaveRow;
    bool inHook = false;
    bool open = true;

    void openSource(const QString &text);
    void readKeys(const QString &keySql, bool keyLast);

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

    int positionOfKey(qint64 key) const; // -1 when not in the keyset
    void noteAppended(qint64 key);

    static Bookmark encode(qint64 key);
    static bool decode(const Bookmark &mark, qint64 *key);
};

} // namespace dao
