#pragma once

// Checks of a database file through a connection of its own, opened read-only for each call, so
// that nothing the program holds in memory can make a lost or damaged row look stored. Texts are
// read as UTF-16 with their byte length, so that a NUL or any other character inside a value
// survives the reading.

#include "platform/dao/Connection.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace filecheck {

class Connection
{
public:
    explicit Connection(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw std::runtime_error("cannot open " + path.toStdString() + ": " + message);
        }
        dao::Connection::registerCollations(m_db);
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Every row of a query, each value as null, qint64, double, QByteArray (blob) or QString.
    QList<QVariantList> rows(const QString &sql) const
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot prepare: ") + sqlite3_errmsg(m_db));
        QList<QVariantList> result;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                row << value(stmt, c);
            result << row;
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("cannot read: ") + sqlite3_errmsg(m_db));
        return result;
    }

    QVariant scalar(const QString &sql) const
    {
        const auto all = rows(sql);
        return all.isEmpty() || all.first().isEmpty() ? QVariant() : all.first().first();
    }

    // "ok" for a sound file, else SQLite's list of what is wrong.
    QString integrity() const
    {
        QStringList lines;
        for (const auto &row : rows(QStringLiteral("PRAGMA integrity_check")))
            lines << row.value(0).toString();
        return lines.join(QLatin1Char('\n'));
    }

    qint64 count(const QString &table) const
    {
        return scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).toLongLong();
    }

private:
    static QVariant value(sqlite3_stmt *stmt, int c)
    {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return QVariant(static_cast<qint64>(sqlite3_column_int64(stmt, c)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt, c));
        case SQLITE_BLOB: {
            const auto *bytes = static_cast<const char *>(sqlite3_column_blob(stmt, c));
            return QVariant(QByteArray(bytes, sqlite3_column_bytes(stmt, c)));
        }
        default: {
            const auto *text = static_cast<const char16_t *>(sqlite3_column_text16(stmt, c));
            const int bytes = sqlite3_column_bytes16(stmt, c);
            return QVariant(QString::fromUtf16(text, bytes / 2));
        }
        }
    }

    sqlite3 *m_db = nullptr;
};

// The file's check and its row counts in one line, for comparing before and after a case.
inline QString state(const QString &path, const QStringList &tables)
{
    const Connection db(path);
    QStringList parts { db.integrity() };
    for (const QString &table : tables)
        parts << QStringLiteral("%1=%2").arg(table).arg(db.count(table));
    return parts.join(QLatin1Char(' '));
}

// Shows where two texts first differ, for failure messages about long or invisible texts.
inline QString firstDifference(const QString &a, const QString &b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    auto code = [](const QString &s, qsizetype at) {
        return at < s.size() ? QStringLiteral("U+%1").arg(s.at(at).unicode(), 4, 16, QLatin1Char('0'))
                             : QStringLiteral("end");
    };
    return QStringLiteral("lengths %1 and %2, first difference at %3: %4 against %5")
        .arg(a.size())
        .arg(b.size())
        .arg(i)
        .arg(code(a, i), code(b, i));
}

} // namespace filecheck
