#pragma once

#include "platform/dao/ColumnValue.h"
#include "platform/dao/Connection.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace dao {

// What an engine gives for one prepared statement (see Statement).
class EngineStatement
{
public:
    EngineStatement() = default;
    virtual ~EngineStatement();
    EngineStatement(const EngineStatement &) = delete;
    EngineStatement &operator=(const EngineStatement &) = delete;

    virtual bool step() = 0;
    // See Statement::start; an engine that runs a statement as it steps through it does nothing.
    virtual void start() { }
    virtual void reset() = 0;
    virtual void bindNull(int index) = 0;
    virtual void bindInt64(int index, qint64 value) = 0;
    virtual void bindText(int index, const QString &value) = 0;
    virtual void bind(int index, const QVariant &value) = 0;
    virtual int columnCount() const = 0;
    virtual bool isNull(int column) const = 0;
    virtual qint64 int64(int column) const = 0;
    virtual QString text(int column) const = 0;
    virtual QVariant value(int column, ColumnKind kind) const = 0;
    virtual bool storedText(int column, QByteArrayView &utf8) const = 0;
    virtual bool storedInteger(int column, qint64 &value) const = 0;
    virtual bool isReadOnly() const = 0;
    virtual std::vector<ResultColumn> resultColumns() = 0;
    // See Statement::readInChunks; an engine that steps through its rows as it reads them
    // needs nothing more.
    virtual void readInChunks(int, int) { }
};

// A prepared statement on a connection, of whichever engine. Throws Error (mapped from the
// engine's code, with its message) when preparing or stepping fails. reset() ends the read it
// started, so that no statement keeps a snapshot open between calls; bound values stay bound.
// Query texts are written as SQLite reads them (? parameters); the connection translates.
//
// A server statement is executed by the first step() after binding and its whole result comes
// in that one round trip; later steps read it from memory, unless it reads in chunks.
class Statement
{
public:
    Statement(Connection &connection, const QString &sql, const QString &source);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // True while a row is available; false when done.
    bool step() { return m_engine->step(); }
    // Runs the statement now where the engine runs it apart from reading its rows (a server:
    // the round trip that gives the result), so that what the caller waits for next is waited
    // for meanwhile elsewhere; the next step() gives the first row. Throws as step() would.
    void start() { m_engine->start(); }
    void reset() { m_engine->reset(); }
    // Runs a statement that returns no rows, then resets it for the next values.
    void run();

    // Parameters count from 1.
    void bindNull(int index) { m_engine->bindNull(index); }
    void bindInt64(int index, qint64 value) { m_engine->bindInt64(index, value); }
    // A text as text; the empty one (null or not) as a zero-length text, never as null.
    void bindText(int index, const QString &value) { m_engine->bindText(index, value); }
    // Binds a value already converted for its column (see ColumnKind).
    void bind(int index, const QVariant &value) { m_engine->bind(index, value); }

    int columnCount() const { return m_engine->columnCount(); }
    bool isNull(int column) const { return m_engine->isNull(column); }
    qint64 int64(int column) const { return m_engine->int64(column); }
    QString text(int column) const { return m_engine->text(column); }
    // The column's value of the current row, read as a column of the given kind stores it.
    QVariant value(int column, ColumnKind kind = ColumnKind::Any) const { return m_engine->value(column, kind); }
    // Whether the current row holds the column as text (not null, no number, date or bytes); if
    // so, `utf8` is that text, valid until the next step or reset. value(column, kind) then gives
    // the same text as a QString for every kind but Date.
    bool storedText(int column, QByteArrayView &utf8) const { return m_engine->storedText(column, utf8); }
    // Whether value(column, kind) gives a whole number (qint64); if so, `value` is it.
    bool storedInteger(int column, qint64 &value) const { return m_engine->storedInteger(column, value); }

    // Whether the statement only reads.
    bool isReadOnly() const { return m_engine->isReadOnly(); }
    // The result's columns and the table columns they come from.
    std::vector<ResultColumn> resultColumns() { return m_engine->resultColumns(); }
    // For a read of any length inside a transaction: from the next execution on, the engine
    // holds at most `rows` rows of the result at a time (a server hands them over a chunk per
    // round trip, from a cursor of the transaction), so the memory stays the same whatever the
    // result's size. Outside a transaction the result comes as without it. 0 turns it off.
    // With mostRows, each full chunk is followed by one twice its size, up to mostRows: a long
    // read takes fewer round trips, its memory bounded by mostRows rows.
    void readInChunks(int rows, int mostRows = 0) { m_engine->readInChunks(rows, mostRows); }

    // The engine's side, for the engine's own connection (Connection::startTogether).
    EngineStatement &engine() { return *m_engine; }

private:
    std::unique_ptr<EngineStatement> m_engine;
};

// Resets a statement (a Statement or an engine's own) when the scope ends, whatever happened in
// between.
template <typename S> class StatementScope
{
public:
    explicit StatementScope(S &statement)
        : m_statement(statement)
    { }
    ~StatementScope() { m_statement.reset(); }
    StatementScope(const StatementScope &) = delete;
    StatementScope &operator=(const StatementScope &) = delete;

private:
    S &m_statement;
};

} // namespace dao
