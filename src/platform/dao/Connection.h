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

    // SQLite's PRAGMA data_version: it changes when another connection commits to the file.
    qint64 dataVersion();

private:
    sqlite3 *m_handle;
    QString m_path;
    quint64 m_writeGeneration = 0;
    std::unique_ptr<Statement> m_dataVersion;
};

} // namespace dao
