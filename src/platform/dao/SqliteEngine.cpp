/*
 * Implements the DAO layer's connection and statement on SQLite's C interface, turning its
 * failures into thrown Errors. A statement is prepared on the connection's handle, has its
 * parameters bound (counted from 1), is stepped, and gives its columns (counted from 0) while
 * step() returns true. A write runs from begin() to commit() or rollback(), which share a flag
 * that tells whether a transaction is open. The connection remembers the device and inode of the
 * file it opened, and begin() and openReader() compare them with what the path leads to now.
 */
#include "platform/dao/SqliteEngine.h"

#include "platform/dao/Dao.h"
#include "platform/dao/Dialect.h"
#include "platform/dao/EngineError.h"
#include "platform/dao/NameCollation.h"

#include <QDate>
#include <QFile>
#include <QSet>
#include <sqlite3.h>
#include <sys/stat.h>

namespace dao {

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql, const QString &source)
    : m_db(db)
    , m_source(source)
{
    // Must live to the end of the constructor, because tail points into it.
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        // Read before anything else runs on the connection, which could change the error it
        // reports. The statement is finalized by hand because a constructor that throws gets no
        // destructor call.
        Error error = sqliteError(db, rc, source);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        // A query the engine cannot read; a missing table keeps its own number.
        if (error.number() == ErrEngine)
            throw Error(ErrSyntax, error.source(), error.description());
        throw error;
    }
    // SQLite reports success with no statement for a text of white space or comments alone.
    if (!m_stmt)
        throw daoError(ErrSyntax, source, QStringLiteral("The query text is empty."));
    // One statement only: a second one after a semicolon would be silently ignored otherwise.
    if (tail) {
        const QByteArray rest = QByteArray(tail).trimmed();
        // After "SELECT 1;;" the rest is ";" and passes; after "SELECT 1; SELECT 2" the second
        // query is left and throws.
        if (!rest.isEmpty() && rest != ";") {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw daoError(ErrSyntax, source,
                QStringLiteral("Characters found after the end of the SQL statement: %1").arg(QString::fromUtf8(rest)));
        }
    }
}

SqliteStatement::~SqliteStatement()
{
    // Runs before the members are destroyed, so the texts in m_boundTexts outlast the statement
    // that reads them in place.
    sqlite3_finalize(m_stmt);
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The error is taken first, then the reset ends the failed run so that the statement can be
    // bound and stepped again.
    Error error = sqliteError(m_db, rc, m_source);
    sqlite3_reset(m_stmt);
    throw error;
}

void SqliteStatement::reset()
{
    // The bound values stay. The result is not looked at because it only repeats the failure of
    // the last step, which step() has thrown already.
    sqlite3_reset(m_stmt);
}

// The statement must be fresh or reset: SQLite refuses to bind while one is running, and the
// assignment to the slot below may free the buffer bound before.
void SqliteStatement::bindText(int index, const QString &value)
{
    // The text stays here while it is bound, so that SQLite need not copy it (a statement run
    // once per row binds a dozen texts each time).
    if (index < 1 || index > sqlite3_bind_parameter_count(m_stmt)) {
        // An index that names no parameter gets no slot, since a negative one would become a huge
        // vector size. The text is local here, so SQLite is told to copy it.
        const QByteArray text = value.toUtf8();
        sqlite3_bind_text(
            m_stmt, index, text.isNull() ? "" : text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return;
    }
    // Slots are numbered like the parameters, which leaves slot 0 unused. Growing the vector moves
    // the QByteArray objects but not their characters, so pointers bound earlier stay valid.
    const auto slot = static_cast<std::size_t>(index);
    if (m_boundTexts.size() <= slot)
        m_boundTexts.resize(slot + 1);
    QByteArray &text = m_boundTexts[slot];
    text = value.toUtf8();
    sqlite3_bind_text(
        m_stmt, index, text.isNull() ? "" : text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

void SqliteStatement::bindInt64(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

// Unlike bindText(), this keeps nothing: the byte and text buffers are local to their case, so
// SQLite must copy them (SQLITE_TRANSIENT).
void SqliteStatement::bind(int index, const QVariant &value)
{
    if (value.isNull() || !value.isValid()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    switch (valueKind(value)) {
    case ValueKind::Bool:
        // True goes in as -1, so SQL that compares such a value with 1 does not find it.
        sqlite3_bind_int64(m_stmt, index, value.toBool() ? -1 : 0);
        break;
    case ValueKind::Integer:
        sqlite3_bind_int64(m_stmt, index, value.toLongLong());
        break;
    case ValueKind::Real:
        sqlite3_bind_double(m_stmt, index, value.toDouble());
        break;
    case ValueKind::Bytes: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob64(
            m_stmt, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    case ValueKind::Date: {
        // 5 March 2024 becomes 2024-03-05, a form whose order as text is the order of the dates.
        const QByteArray text = value.toDate().toString(Qt::ISODate).toUtf8();
        sqlite3_bind_text(m_stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
    }
    case ValueKind::UnsignedInteger: // may not fit SQLite's 64-bit integers: its digits
    case ValueKind::Text: {
        // The largest SQLite integer is 9223372036854775807; an unsigned 18446744073709551615
        // keeps all its digits as text.
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(m_stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    }
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

bool SqliteStatement::isNull(int column) const
{
    // Ask this before text() on the same column: a conversion can leave the reported type
    // undefined.
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString SqliteStatement::text(int column) const
{
    // The text is fetched before its length, because the fetch may convert the value and the
    // length must be that of the UTF-8 form. A NULL gives a null QString.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
}

// The stored type of each single value decides, not the column's declared type; kind matters only
// for texts.
QVariant SqliteStatement::value(int column, ColumnKind kind) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_BLOB: {
        // Copied into the QByteArray, since SQLite's own buffer is gone after the next step or
        // reset.
        const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(m_stmt, column)));
    }
    default:
        return textValue(text(column), kind);
    }
}

// Gives a view into SQLite's memory without a copy. It holds only until the statement is stepped,
// reset or finalized, or the column is converted. Where the result is false, utf8 is left as it
// was.
bool SqliteStatement::storedText(int column, QByteArrayView &utf8) const
{
    if (sqlite3_column_type(m_stmt, column) != SQLITE_TEXT)
        return false;
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return false; // out of memory: value() tells
    utf8 = QByteArrayView(data, sqlite3_column_bytes(m_stmt, column));
    return true;
}

bool SqliteStatement::storedInteger(int column, qint64 &value) const
{
    // A real or a text of digits is refused rather than converted, and value is then left alone.
    if (sqlite3_column_type(m_stmt, column) != SQLITE_INTEGER)
        return false;
    value = sqlite3_column_int64(m_stmt, column);
    return true;
}

bool SqliteStatement::isReadOnly() const
{
    // SQLite answers for direct changes to the database file, so a plain BEGIN or COMMIT counts as
    // read-only too.
    return sqlite3_stmt_readonly(m_stmt) != 0;
}

std::vector<ResultColumn> SqliteStatement::resultColumns()
{
    std::vector<ResultColumn> result;
    const int count = sqlite3_column_count(m_stmt);
    result.reserve(static_cast<std::size_t>(count));
    // SQLite gives no schema, table, origin or declared type for an expression such as a + 1;
    // these become null strings. For a column with an alias, name is the alias and origin the real
    // column.
    auto string = [](const char *text) { return text ? QString::fromUtf8(text) : QString(); };
    for (int c = 0; c < count; ++c) {
        ResultColumn column;
        column.name = string(sqlite3_column_name(m_stmt, c));
        column.schema = string(sqlite3_column_database_name(m_stmt, c));
        column.table = string(sqlite3_column_table_name(m_stmt, c));
        column.origin = string(sqlite3_column_origin_name(m_stmt, c));
        column.declaredType = string(sqlite3_column_decltype(m_stmt, c));
        result.push_back(std::move(column));
    }
    return result;
}

namespace {

int compareNames(void *, int aLength, const void *a, int bLength, const void *b)
{
    // The lengths are passed on because SQLite does not end these texts with a zero. Indexes built
    // with the collation rely on its order, so a change of that order makes them unusable until
    // they are rebuilt.
    return compareNamesUtf8(static_cast<const char *>(a), aLength, static_cast<const char *>(b), bLength);
}

} // namespace

void Connection::registerCollations(sqlite3 *handle)
{
    // Without the collation the connection still works, but a statement that needs it fails.
    if (nameCollationAvailable())
        sqlite3_create_collation_v2(handle, NameCollation, SQLITE_UTF8, nullptr, compareNames, nullptr);
}

// Takes ownership of the handle. The path is read through this->path() because the parameter has
// been moved from by then.
SqliteConnection::SqliteConnection(sqlite3 *handle, QString path)
    : Connection(std::move(path))
    , m_opened(identityOf(this->path())) // SQLite has the file open: the path names it now
    , m_handle(handle)
{
    // Every connection the engine opens knows the collation of the person table's name columns:
    // here, the one place that takes each of them over.
    registerCollations(m_handle);
}

SqliteConnection::~SqliteConnection()
{
    // Finalized first, as a living statement would put off the close.
    m_dataVersion.reset();
    // close_v2 defers the close until any statement still alive is finalized; it never fails
    // with SQLITE_BUSY, so nothing can be left open by a destructor that must not throw.
    sqlite3_close_v2(m_handle);
}

// Only Create makes a missing file; the other modes fail on one.
std::shared_ptr<SqliteConnection> SqliteConnection::open(const QString &path, OpenMode mode, const QString &source)
{
    // SQLite then does no locking of its own for the connection, so two threads must not use it at
    // the same time.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case OpenMode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case OpenMode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::Create:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    sqlite3 *handle = nullptr;
    // The name for a database in memory is no file name, so it skips the file system's encoding.
    const QByteArray name = path == QLatin1String(":memory:") ? path.toUtf8() : QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails: it holds the error text, and
        // must be closed after that is read.
        Error error = sqliteError(handle, rc, source);
        sqlite3_close_v2(handle);
        throw error;
    }
    auto connection = std::make_shared<SqliteConnection>(handle, path);
    // commit() needs the extended codes to tell a failed sync from other I/O errors.
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, BusyTimeoutMs);
    return connection;
}

std::optional<SqliteConnection::FileIdentity> SqliteConnection::identityOf(const QString &path)
{
    // No file stands behind these, so a connection to them has no identity and is not checked
    // later.
    if (path.isEmpty() || path == QLatin1String(":memory:"))
        return std::nullopt;
    struct stat info
    {
    };
    // stat follows symbolic links, so a link and its target count as the same file.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity { static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino) };
}

void SqliteConnection::requireOpenedFile(const QString &source) const
{
    requireOpenedFile(identityOf(path()), source);
}

void SqliteConnection::requireOpenedFile(const SqliteConnection &other, const QString &source) const
{
    // Uses what the other connection recorded at its own opening rather than asking the path
    // again, which may have changed since.
    requireOpenedFile(other.m_opened, source);
}

void SqliteConnection::requireOpenedFile(const std::optional<FileIdentity> &named, const QString &source) const
{
    // A path that names nothing any more gives nullopt, which differs from a recorded identity and
    // so throws as well. Device 8 with inode 100 at opening and inode 101 now throws too.
    if (!m_opened || named == m_opened)
        return;
    throw Error(ErrCannotOpen, source,
        QStringLiteral("The database file '%1' was replaced or moved away by another program while this one had it "
                       "open, so nothing was written (to neither file). Start the program again to work with the "
                       "file that is there now.")
            .arg(path()));
}

std::unique_ptr<EngineStatement> SqliteConnection::createStatement(const QString &sql, const QString &source)
{
    return std::make_unique<SqliteStatement>(m_handle, sql, source);
}

// May be given several statements separated by semicolons; result rows are dropped. When one
// fails, those before it stay done unless a transaction around them is rolled back.
void SqliteConnection::execute(const QString &sql, const QString &source)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, &message);
    // Copied before the message is freed; it must be freed with sqlite3_free, even after a
    // failure.
    const QString text = message ? QString::fromUtf8(message) : QString();
    sqlite3_free(message);
    if (rc != SQLITE_OK) {
        const Error error = sqliteError(m_handle, rc, source);
        throw text.isEmpty() ? error : Error(error.number(), source, text);
    }
}

qint64 SqliteConnection::lastInsertId()
{
    return sqlite3_last_insert_rowid(m_handle);
}

bool SqliteConnection::lastFailureWasDamage() const
{
    // The low byte of an extended code is the primary one: SQLITE_CORRUPT_INDEX is 779, and 779 &
    // 0xff is 11, SQLITE_CORRUPT. Ask right after the failure, before another call on the handle
    // replaces the code.
    return (sqlite3_extended_errcode(m_handle) & 0xff) == SQLITE_CORRUPT;
}

void SqliteConnection::close(const QString &source)
{
    // sqlite3_close refuses while a statement is alive, so the connection's own one goes first. If
    // others remain, this throws and keeps the handle, so that close() can be called again; after
    // a success a further call does nothing.
    m_dataVersion.reset();
    if (!m_handle)
        return;
    const int rc = sqlite3_close(m_handle);
    if (rc != SQLITE_OK)
        throwSqlite(m_handle, rc, source, QStringLiteral("Cannot close the database"));
    m_handle = nullptr;
}

void SqliteConnection::begin(const QString &source)
{
    // IMMEDIATE takes the write lock up front (waiting up to the busy timeout), so a write never
    // fails half-way because another connection wrote since our read began.
    const int rc = sqlite3_exec(m_handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwSqlite(m_handle, rc, source, QStringLiteral("Cannot start writing to the database"));
    // Set before the check below, because rollback() does nothing while this is false and the
    // write lock would stay held.
    m_inTransaction = true;
    // With the write lock held, nothing of ours is in the log yet: the last moment to stay out
    // of a file that is not ours.
    try {
        requireOpenedFile(source);
    } catch (const Error &) {
        rollback();
        throw;
    }
}

void SqliteConnection::commit(const QString &source)
{
    const int rc = sqlite3_exec(m_handle, "COMMIT", nullptr, nullptr, nullptr);
    // An I/O error while the log is written and synced: the commit frame may be in the log file
    // all the same, invisible to the running connections but found by the next start.
    m_commitUncertain = (rc & 0xff) == SQLITE_IOERR;
    // A failed sync sets both flags: SQLITE_IOERR_FSYNC is 1034, whose low byte is 10,
    // SQLITE_IOERR. A full disk sets neither. Each commit assigns both, so a later success clears
    // them.
    m_syncFailed = rc == SQLITE_IOERR_FSYNC || rc == SQLITE_IOERR_DIR_FSYNC;
    if (rc != SQLITE_OK) {
        // Built before the rollback, whose own statement would replace the connection's error. The
        // rollback is needed because a failed COMMIT can leave the transaction open.
        Error error = sqliteError(m_handle, rc, source, QStringLiteral("Cannot save the change"));
        rollback();
        throw error;
    }
    m_inTransaction = false;
}

void SqliteConnection::rollback() noexcept
{
    // Makes a second call harmless, such as a caller's rollback after commit() has failed and
    // rolled back itself.
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    // Some failures (a full disk, an I/O error) end the transaction inside SQLite already.
    if (!sqlite3_get_autocommit(m_handle))
        sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Looks the name up in the schema first, then asks for the rowid property and the columns. Gives
// nullopt when there is no such table or view.
std::optional<TableInfo> SqliteConnection::table(const QString &schema, const QString &name)
{
    const QString source = QStringLiteral("DAO.Database");
    TableInfo info;
    {
        SqliteStatement find(m_handle,
            QStringLiteral("SELECT name, type FROM %1.sqlite_master WHERE name = ?1 COLLATE NOCASE "
                           "AND type IN ('table', 'view')")
                .arg(Dialect::quoteName(schema)),
            source);
        find.bind(1, name);
        StatementScope scope(find);
        if (!find.step())
            return std::nullopt;
        info.name = find.text(0);
        info.isView = find.text(1) == QLatin1String("view");
    }
    // A view is returned without its columns.
    if (info.isView)
        return info;
    {
        SqliteStatement list(
            m_handle, QStringLiteral("SELECT wr FROM pragma_table_list WHERE schema = ?1 AND name = ?2"), source);
        list.bind(1, schema);
        list.bind(2, info.name);
        StatementScope scope(list);
        info.withoutRowid = list.step() && list.int64(0) != 0;
    }
    SqliteStatement columns(
        m_handle, QStringLiteral("SELECT name, type, dflt_value, pk FROM pragma_table_info(?1, ?2)"), source);
    columns.bind(1, info.name);
    columns.bind(2, schema);
    StatementScope scope(columns);
    while (columns.step()) {
        TableColumn column;
        column.name = columns.text(0);
        column.declaredType = columns.text(1);
        // This is SQL text, not a value: DEFAULT 'new' gives 'new' with its quotes, ready for
        // evaluateDefault().
        column.defaultExpression = columns.isNull(2) ? QString() : columns.text(2);
        // pk is the column's place in the key, from 1, and 0 outside it; in a key of two columns
        // both are marked.
        column.primaryKey = columns.int64(3) > 0;
        info.columns.push_back(std::move(column));
    }
    return info;
}

QVariant SqliteConnection::evaluateDefault(const QString &expression)
{
    // A default is a constant expression written in the schema; SQLite evaluates it the same
    // way when it inserts a row.
    try {
        // The text 'new' in quotes runs as SELECT 'new' and gives new. An empty expression fails
        // to prepare and ends as null.
        SqliteStatement value(m_handle, QStringLiteral("SELECT ") + expression, QStringLiteral("DAO.Database"));
        StatementScope scope(value);
        if (value.step())
            return value.value(0, ColumnKind::Any);
    } catch (const Error &) {
        // Not evaluable on its own: the new row shows null and SQLite applies it on insert.
    }
    return QVariant();
}

// Finds a name by which SQL can reach the table's row id. A real column called rowid hides
// SQLite's own name, so with a column RowId the answer is _rowid_.
QString SqliteConnection::rowIdName(const TableInfo &table, const QString &integerKey)
{
    QSet<QString> names;
    for (const TableColumn &column : table.columns)
        names.insert(column.name.toCaseFolded());
    for (const char *candidate : { "rowid", "_rowid_", "oid" }) {
        if (!names.contains(QString::fromLatin1(candidate)))
            return QString::fromLatin1(candidate);
    }
    // All three names are taken: the caller's key column serves instead, quoted as an ordinary
    // name, or an empty string if there is none.
    return integerKey.isEmpty() ? QString() : Dialect::quoteName(integerKey);
}

std::shared_ptr<Connection> SqliteConnection::openReader() const
{
    const std::shared_ptr<SqliteConnection> reader = open(path(), OpenMode::ReadOnly, QStringLiteral("DAO.Recordset"));
    // The path may have come to name another file since this connection opened it; a reader on
    // that file is dropped here before it reads any rows.
    requireOpenedFile(*reader, QStringLiteral("DAO.Recordset"));
    // A read of the keys in order reads each page once: a small page cache is enough for it.
    reader->execute(QStringLiteral("PRAGMA cache_size = -256"), QStringLiteral("DAO.Recordset"));
    return reader;
}

bool SqliteConnection::readsBesideWrites()
{
    // Asked once and then kept, so a later change of the journal mode is not noticed. An answer of
    // "wal" gives 1, any other 0.
    if (m_walMode < 0) {
        SqliteStatement mode(m_handle, QStringLiteral("PRAGMA journal_mode"), QStringLiteral("DAO.Recordset"));
        StatementScope scope(mode);
        m_walMode = mode.step() && mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return m_walMode == 1;
}

void SqliteConnection::lookAtFile()
{
    // Prepared on the first call and kept for the next ones, until the connection closes.
    if (!m_dataVersion)
        m_dataVersion = prepare(QStringLiteral("PRAGMA data_version"), QStringLiteral("DAO.Recordset"));
    StatementScope scope(*m_dataVersion);
    // The value read is not used; the step matters because it starts a read. Call this before
    // dataVersion() to have other connections' commits counted.
    m_dataVersion->step();
}

qint64 SqliteConnection::dataVersion(const QString &schema) const
{
    // Stays 0 when SQLite does not know the schema. The number is good only for comparing with an
    // earlier one of the same connection and schema.
    unsigned int version = 0;
    const QByteArray name = schema.toUtf8();
    sqlite3_file_control(m_handle, name.constData(), SQLITE_FCNTL_DATA_VERSION, &version);
    return version;
}

} // namespace dao
