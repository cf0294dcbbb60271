/*
 * Collects rows and writes them with multi-row INSERT statements. add() sends a batch by itself
 * once it is full; the caller must call flush() after the last row, because nothing else writes an
 * incomplete batch. Prepared statements are kept by their number of rows and used again.
 */
#pragma once

#include "AdminDatabase.h"
#include "platform/Error.h"
#include "platform/dao/Statement.h"

#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

// Inserts rows in statements of many rows each: one round trip per statement on a server.
class BatchInsert
{
public:
    static constexpr int MaxRows = 5000;
    // Limits the placeholders in a statement: 8 columns give 2000 / 8 = 250 rows. The column list
    // must not be empty, as its size is the divisor.
    static constexpr int ParametersPerStatement = 2000;

    // key names the first column, by which a failure names the rows.
    BatchInsert(dao::Connection &db, const QString &table, const QString &key, const QStringList &columns)
        : m_db(db)
        , m_table(table)
        , m_key(key)
        , m_columns(columns)
        , m_batchRows(std::max<int>(1, std::min<int>(MaxRows, ParametersPerStatement / int(columns.size()))))
    { }

    // The row needs one value for each column, in the same order, with the key first.
    void add(std::vector<QVariant> row)
    {
        m_rows.push_back(std::move(row));
        if (int(m_rows.size()) == m_batchRows)
            flush();
    }

    void flush()
    {
        if (m_rows.empty())
            return;
        const int rows = int(m_rows.size());
        // A reference into the map: a new row count starts as an empty pointer, and the statement
        // built below is stored through it.
        std::unique_ptr<dao::Statement> &statement = m_statements[rows];
        if (!statement) {
            QStringList marks;
            for (qsizetype c = 0; c < m_columns.size(); ++c)
                marks << QStringLiteral("?");
            const QString row = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
            QStringList values;
            for (int r = 0; r < rows; ++r)
                values << row;
            statement = std::make_unique<dao::Statement>(m_db,
                QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                    .arg(m_table, m_columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
                admin::source());
        }
        // Parameters count from 1 across all rows: with 2 columns, the second row starts at 3.
        int index = 1;
        for (const std::vector<QVariant> &row : m_rows) {
            for (const QVariant &value : row)
                statement->bind(index++, value);
        }
        try {
            statement->run();
        } catch (const Error &error) {
            throw Error(1, admin::source(),
                QStringLiteral("%1: the rows of %2 with %3 %4 to %5 cannot be written: %6. Nothing was changed.")
                    .arg(m_db.path(), m_table, m_key, m_rows.front().front().toString(),
                        m_rows.back().front().toString(), error.description()));
        }
        // Reached only after a successful run; on failure the count and the collected rows stay as
        // they were.
        m_count += rows;
        m_rows.clear();
    }

    qint64 count() const { return m_count; }

private:
    // Held by reference, so the connection must outlive this object and its statements.
    dao::Connection &m_db;
    QString m_table;
    QString m_key;
    QStringList m_columns;
    int m_batchRows;
    std::vector<std::vector<QVariant>> m_rows;
    std::map<int, std::unique_ptr<dao::Statement>> m_statements;
    qint64 m_count = 0;
};
