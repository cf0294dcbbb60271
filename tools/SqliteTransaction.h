#pragma once

class SqliteDatabase;

// A write transaction (BEGIN IMMEDIATE, so a second connection cannot make it fail half-way with
// a busy snapshot). Rolled back by the destructor unless commit() ran; rolled back once only.
class SqliteTransaction
{
public:
    explicit SqliteTransaction(SqliteDatabase &db);
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;
    ~SqliteTransaction();

    void commit();

private:
    SqliteDatabase &m_db;
    bool m_open = false;
};
