#pragma once

#include <QString>
#include <memory>

struct sqlite3;

namespace dao {

class Statement;

// One open SQLite connection, shared by a Database and every Recordset opened on it, so that the
// objects can be closed in any order. The connection closes when the last owner lets go.
class Connection
{
public:
    Connection(sqlite3 *handle, QString path);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return m_handle; }
    const QString &path() const { return m_path; }

    // Bumped after every write through this connection: row caches of other recordsets on it
    // compare it to know their copies may be stale.
    quint64 writeGeneration() const { return m_writeGeneration; }
    void noteWrite() { ++m_writeGeneration; }

    // Looks at the file for commits of other connections (PRAGMA data_version starts a read),
    // so that fileVersion() knows of them.
    void lookAtFile();
    // The pager's data version: it changes with every change of the file, by any connection,
    // that SQLite has noticed at the start of a read. Costs no read of its own.
    unsigned int fileVersion(const QString &schema) const;

private:
    sqlite3 *m_handle;
    QString m_path;
    quint64 m_writeGeneration = 0;
    std::unique_ptr<Statement> m_dataVersion;
};

} // namespace dao
