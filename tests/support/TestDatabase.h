/*
 * Creates a SQLite file when constructed and afterwards reaches it through its path alone, keeping
 * no connection between calls. Each helper that touches the database opens a connection, does its
 * work and closes it, so outside an explicit transaction a write is committed before the call
 * returns and other connections can see it. Writes go through open(), while rows() and scalar()
 * read through a read-only handle. The SQLite errors these helpers check for surface as
 * std::runtime_error.
 */
#pragma once

// A fresh contact database in a temporary folder, made with the real schema through the plain
// SQLite API, for tests that need one. Passwords are hashed as tarnel-admin hashes them, with
// libsodium's smallest work factors so that tests stay quick.

#include "platform/dao/Connection.h"
#include "records/Schema.h"
#include "support/ContactRows.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>
#include <sodium.h>
#include <sqlite3.h>
#include <stdexcept>

class TestDatabase : public ContactRows<TestDatabase>
{
public:
    explicit TestDatabase(const QString &fileName = QStringLiteral("tarnel.mdb"))
    {
        // Also lets several objects live in one process: a repeated sodium_init() returns 1, and
        // only a negative result is a failure. hash() is static and does not initialise libsodium
        // itself.
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium failed to start");
        // Must be set before open(), which reads it and creates the file there.
        m_path = m_dir.filePath(fileName);
        sqlite3 *db = open();
        exec(db, schema::createSql());
        // The journal mode is stored in the file, so later connections inherit it; readers can
        // then work beside a writer.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    QString path() const { return m_path; }
    QString folder() const { return m_dir.path(); }

    // Each call draws a new salt, so the same password gives a different string every time: verify
    // hashes, never compare them.
    static QString hash(const QString &password)
    {
        char out[crypto_pwhash_STRBYTES];
        const QByteArray bytes = password.toUtf8();
        if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN)
            != 0)
            throw std::runtime_error("out of memory while hashing");
        return QString::fromLatin1(out);
    }

    // Adds a sales person with the name stored as given and returns the new key.
    qint64 addUser(const QString &userName, const QString &password)
    {
        return insert(
            QStringLiteral("INSERT INTO SalesPerson (UserName, PassWord) VALUES (?, ?)"), { userName, hash(password) });
    }

    // Runs one statement with bound values and returns the last inserted row id.
    qint64 insert(const QString &sql, const QVariantList &values)
    {
        sqlite3 *db = open();
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            fail(db);
        // SQLite numbers parameters from 1: in addUser() the name, values.at(0), goes to parameter
        // 1 and the hash to parameter 2.
        for (int i = 0; i < values.size(); ++i)
            bind(stmt, i + 1, values.at(i));
        // A statement that returns rows stops at SQLITE_ROW and so ends in fail().
        if (sqlite3_step(stmt) != SQLITE_DONE)
            fail(db);
        sqlite3_finalize(stmt);
        // The row id belongs to the connection, so it is read before closing; on this fresh one it
        // is 0 if nothing was inserted.
        const qint64 id = sqlite3_last_insert_rowid(db);
        sqlite3_close(db);
        return id;
    }

    void exec(const QString &sql)
    {
        sqlite3 *db = open();
        exec(db, sql.toUtf8().constData());
        sqlite3_close(db);
    }

    // The rows of a query through a fresh connection, each as a list of values (null as QVariant()).
    QList<QVariantList> rows(const QString &sql) const
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        // Collations belong to a connection, not to the file, so each new handle needs them
        // registered.
        dao::Connection::registerCollations(db);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            fail(db);
        QList<QVariantList> result;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // Chosen by each value's stored type, not the column's declared one; blobs fall to
                // the default and come back as text.
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_NULL:
                    row << QVariant();
                    break;
                case SQLITE_INTEGER:
                    row << QVariant(static_cast<qint64>(sqlite3_column_int64(stmt, c)));
                    break;
                case SQLITE_FLOAT:
                    row << QVariant(sqlite3_column_double(stmt, c));
                    break;
                default:
                    row << QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c))));
                }
            }
            result << row;
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return result;
    }

    // Gives QVariant() both for no rows and for a NULL in the first column.
    QVariant scalar(const QString &sql) const
    {
        const auto all = rows(sql);
        return all.isEmpty() || all.first().isEmpty() ? QVariant() : all.first().first();
    }

private:
    sqlite3 *open() const
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK)
            fail(db);
        dao::Connection::registerCollations(db);
        // Waits up to five seconds for a lock held by another connection before reporting busy.
        sqlite3_busy_timeout(db, 5000);
        return db;
    }

    static void exec(sqlite3 *db, const char *sql)
    {
        char *message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // Copied first, because the message is SQLite's memory and is freed before the throw.
            const std::string text = message ? message : "unknown";
            sqlite3_free(message);
            throw std::runtime_error(text);
        }
    }

    static void bind(sqlite3_stmt *stmt, int index, const QVariant &value)
    {
        if (value.isNull())
            sqlite3_bind_null(stmt, index);
        else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
            sqlite3_bind_int64(stmt, index, value.toLongLong());
        else {
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since text is gone before the
            // statement is stepped.
            sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
    }

    [[noreturn]] static void fail(sqlite3 *db)
    {
        throw std::runtime_error(db ? sqlite3_errmsg(db) : "cannot open the test database");
    }

    // Deletes the folder and the database when the object goes, so the object must outlive every
    // use of path().
    QTemporaryDir m_dir;
    QString m_path;
};
