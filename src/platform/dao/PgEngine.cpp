#include "platform/dao/PgEngine.h"

#include "platform/dao/Dao.h"
#include "platform/dao/Dialect.h"
#include "platform/dao/EngineError.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <future>
#include <libpq-fe.h>
#include <mutex>
#include <poll.h>
#include <thread>

namespace dao {

namespace {

// Type numbers of PostgreSQL's built-in types (pg_type.oid).
constexpr Oid BoolOid = 16;
constexpr Oid ByteaOid = 17;
constexpr Oid Int8Oid = 20;
constexpr Oid Int2Oid = 21;
constexpr Oid Int4Oid = 23;
constexpr Oid OidOid = 26;
constexpr Oid Float4Oid = 700;
constexpr Oid Float8Oid = 701;
constexpr Oid DateOid = 1082;
constexpr Oid NumericOid = 1700;

std::atomic<quint64> requestsMade { 0 };
std::atomic<quint64> connectionsMade { 0 };
std::atomic<quint64> statementsSent { 0 };

// How long a request may wait for its answer: inside a write (a save) and otherwise.
std::atomic<qint64> writeBoundMs { 10000 };
std::atomic<qint64> requestBoundMs { 30000 };

// The engine-neutral spelling of a type as format_type() gives it.
QString neutralType(const QString &type)
{
    // Compared in lower case, while a type without a case of its own goes out trimmed and in upper
    // case: numeric(10,2) gives NUMERIC(10,2).
    const QString lower = type.trimmed().toLower();
    if (lower == QLatin1String("bigint") || lower == QLatin1String("integer") || lower == QLatin1String("smallint"))
        return QStringLiteral("INTEGER");
    // Must be tested before plain "character", which is a prefix of it. The 17 characters of the
    // name are cut off and the length stays: character varying(30) gives VARCHAR(30).
    if (lower.startsWith(QLatin1String("character varying")))
        return QStringLiteral("VARCHAR") + lower.mid(17);
    // The same with 9 characters cut: character(5) gives CHAR(5).
    if (lower.startsWith(QLatin1String("character")))
        return QStringLiteral("CHAR") + lower.mid(9);
    if (lower == QLatin1String("double precision") || lower == QLatin1String("real"))
        return QStringLiteral("REAL");
    if (lower == QLatin1String("bytea"))
        return QStringLiteral("BLOB");
    return type.trimmed().toUpper();
}

// The type of a result column as far as its type number tells it, without lengths. resultColumns()
// starts from this and replaces it with the declared type for columns that come straight from a
// table.
QString typeOfOid(Oid type)
{
    switch (type) {
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid:
        return QStringLiteral("INTEGER");
    case Float4Oid:
    case Float8Oid:
        return QStringLiteral("REAL");
    case NumericOid:
        return QStringLiteral("NUMERIC");
    case DateOid:
        return QStringLiteral("DATE");
    case ByteaOid:
        return QStringLiteral("BLOB");
    case BoolOid:
        return QStringLiteral("BOOLEAN");
    default:
        return QStringLiteral("TEXT");
    }
}

// Turns the server's SQLSTATE into the engine-neutral error number. Whole codes have to be tested
// before the class prefixes that contain them: 42P01 would otherwise be caught by "42" and
// reported as a syntax error. An empty state, as when there is no result at all, ends as
// ErrEngine.
long numberForState(const QByteArray &state)
{
    if (state == "40001" || state == "40P01" || state == "55P03" || state == "57014")
        return ErrLocked;
    if (state == "42501")
        return ErrReadOnly;
    if (state == "42P01")
        return ErrNoSuchTable;
    if (state == "53100")
        return ErrDiskFull;
    if (state == "25006")
        return ErrReadOnly;
    if (state.startsWith("28"))
        return ErrBadLogin;
    // 42804 belongs to class 42 but is a matter of data types, so it is picked out before the "42"
    // test below.
    if (state.startsWith("22") || state == "42804")
        return ErrDataType;
    if (state.startsWith("42"))
        return ErrSyntax;
    if (state.startsWith("08") || state.startsWith("57P"))
        return ErrCannotOpen;
    return ErrEngine;
}

// A table column as the catalog query of table() gives it, from the column at `at` on: its name,
// its type, its default and whether it is of the primary key.
TableColumn catalogColumn(const Statement &statement, int at)
{
    TableColumn column;
    column.name = statement.text(at);
    column.declaredType = neutralType(statement.text(at + 1));
    const QString expression = statement.isNull(at + 2) ? QString() : statement.text(at + 2);
    // A sequence's next value is taken by the insert itself, never shown beforehand.
    if (!expression.contains(QLatin1String("nextval("), Qt::CaseInsensitive))
        column.defaultExpression = expression;
    column.primaryKey = statement.text(at + 3) == QLatin1String("t");
    return column;
}

// A libpq message without its "ERROR:  " prefix and the trailing line end.
QString cleanMessage(const char *text)
{
    // A null text gives an empty message, which errorOf() takes as the sign to ask the connection
    // instead.
    QString message = QString::fromUtf8(text ? text : "").trimmed();
    for (const char *prefix : { "ERROR:  ", "FATAL:  " }) {
        if (message.startsWith(QLatin1String(prefix)))
            message = message.mid(static_cast<int>(std::strlen(prefix)));
    }
    return message;
}

// An integer column's text as the server sends it, read in place (a key read reads millions).
qint64 wholeNumber(const char *text, int length)
{
    // Stays 0 when no number can be read or it does not fit in 64 bits, since from_chars then
    // writes nothing. Reading stops at the first character that is not part of a whole number, so
    // "12.50" gives 12.
    qint64 value = 0;
    std::from_chars(text, text + length, value);
    return value;
}

// A session the server refused for a connection limit (SQLSTATE 53300, which a failed connection
// does not carry apart from its text): the role's, else the server's or the database's; 0 when
// the refusal is another.
long sessionLimitNumber(const QString &message)
{
    if (message.contains(QLatin1String("too many connections for role")))
        return ErrUserSessionLimit;
    if (message.contains(QLatin1String("too many clients already"))
        || message.contains(QLatin1String("remaining connection slots are reserved"))
        || message.contains(QLatin1String("too many connections for database")))
        return ErrServerSessionLimit;
    return 0;
}

// The engine's words for a session refused for a limit, with the server's own under them.
Error sessionLimitError(long number, const QString &server, const QString &message, const QString &source)
{
    return daoError(number, source,
        number == ErrUserSessionLimit
            ? QStringLiteral("The database server %1 takes no further session for this user: the user's connection "
                             "limit is reached (%2).")
                  .arg(server, message)
            : QStringLiteral("The database server %1 takes no further session: its own connection limit is reached "
                             "(%2).")
                  .arg(server, message));
}

bool loginRefused(const QString &message)
{
    // The server's words, and a pooler's (PgBouncer checks the password itself, and says so of a
    // role it does not find).
    return message.contains(QLatin1String("password authentication failed"))
        || message.contains(QLatin1String("no password supplied")) || message.contains(QLatin1String("fe_sendauth"))
        || message.contains(QLatin1String("SASL authentication failed"))
        || message.contains(QLatin1String("no such user"));
}

} // namespace

// The moment a request's bound passes; none for a bound of zero.
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::milliseconds waited)
{
    return waited.count() > 0 ? std::chrono::steady_clock::now() + waited
                              : std::chrono::steady_clock::time_point::max();
}

void setRequestBounds(std::chrono::milliseconds write, std::chrono::milliseconds other)
{
    writeBoundMs = write.count();
    requestBoundMs = other.count();
}

ServerTraffic serverTraffic()
{
    return ServerTraffic { requestsMade.load(), connectionsMade.load(), statementsSent.load() };
}

bool isServerUri(const QString &name)
{
    if (name.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || name.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return true;
    // libpq's keyword form, host=... dbname=...: a word, then "=" (spaces allowed around it).
    qsizetype at = 0;
    while (at < name.size() && name.at(at).isSpace())
        ++at;
    const qsizetype wordStart = at;
    while (at < name.size() && name.at(at).unicode() < 128
        && (name.at(at).isLetterOrNumber() || name.at(at) == QLatin1Char('_')))
        ++at;
    if (at == wordStart)
        return false;
    while (at < name.size() && name.at(at).isSpace())
        ++at;
    return at < name.size() && name.at(at) == QLatin1Char('=');
}

// Only parses the address; no connection is made. An unreadable address is told apart from one
// with a password, because requireUsableUri() gives each its own message.
ServerUri checkServerUri(const QString &uri)
{
    // libpq reads the URI, so that every spelling of a password is found.
    const QByteArray uriBytes = uri.toUtf8();
    char *parseError = nullptr;
    PQconninfoOption *options = PQconninfoParse(uriBytes.constData(), &parseError);
    // The error text belongs to libpq's allocator. It is null when parsing succeeded, which
    // PQfreemem accepts.
    PQfreemem(parseError);
    if (!options)
        return ServerUri::Unreadable;
    bool hasPassword = false;
    // The options come as an array closed by an entry with a null keyword. A password that is
    // present but empty does not count as one.
    for (PQconninfoOption *option = options; option->keyword; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val && *option->val)
            hasPassword = true;
    }
    PQconninfoFree(options);
    return hasPassword ? ServerUri::HoldsPassword : ServerUri::Usable;
}

QString serverDisplayName(const QString &uri)
{
    const QByteArray uriBytes = uri.toUtf8();
    char *parseError = nullptr;
    PQconninfoOption *options = PQconninfoParse(uriBytes.constData(), &parseError);
    PQfreemem(parseError);
    if (!options)
        return QStringLiteral("(unreadable server address)");
    QStringList kept;
    bool hasPassword = false;
    for (PQconninfoOption *option = options; option->keyword; ++option) {
        if (!option->val || !*option->val)
            continue;
        if (std::strcmp(option->keyword, "password") == 0) {
            hasPassword = true;
            continue;
        }
        QString value = QString::fromUtf8(option->val);
        if (value.contains(QLatin1Char(' ')) || value.contains(QLatin1Char('\\'))
            || value.contains(QLatin1Char('\''))) {
            value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
            value = QLatin1Char('\'') + value + QLatin1Char('\'');
        }
        kept << QString::fromUtf8(option->keyword) + QLatin1Char('=') + value;
    }
    PQconninfoFree(options);
    return hasPassword ? kept.join(QLatin1Char(' ')) : uri;
}

namespace {

// The URI in a setting must never carry a password: it would be readable by anyone who can read
// the setting.
void requireUsableUri(const QString &uri, const QString &source)
{
    switch (checkServerUri(uri)) {
    case ServerUri::Usable:
        return;
    case ServerUri::Unreadable:
        throw daoError(ErrCannotOpen, source,
            QStringLiteral("The database server address cannot be read: it is neither a URI of the form "
                           "postgresql://host:port/database?setting=value nor settings of the form "
                           "host=... port=... dbname=..."));
    case ServerUri::HoldsPassword:
        throw daoError(ErrCannotOpen, source,
            QStringLiteral("The database server address holds a password. Remove it from the address: the "
                           "password is asked for at the login."));
    }
}

// Settings every connection of the program makes with the URI.
const char *const ConnectTimeoutSeconds = "10";

} // namespace

void pingServer(const QString &uri, const QString &source)
{
    requireUsableUri(uri, source);
    const QByteArray uriBytes = uri.toUtf8();
    const char *keywords[] = { "dbname", "connect_timeout", nullptr };
    const char *values[] = { uriBytes.constData(), ConnectTimeoutSeconds, nullptr };
    switch (PQpingParams(keywords, values, 1)) {
    case PQPING_OK:
        return;
    case PQPING_REJECT:
        throw daoError(ErrCannotOpen, source,
            QStringLiteral("The database server %1 answers but accepts no connections now (it may be starting "
                           "up or shutting down).")
                .arg(uri));
    case PQPING_NO_ATTEMPT:
        throw daoError(
            ErrCannotOpen, source, QStringLiteral("The database server address %1 cannot be used.").arg(uri));
    case PQPING_NO_RESPONSE:
    default:
        break;
    }
    // No answer, or none that could be trusted: a server whose certificate is refused (another
    // CA, a host name it does not hold) looks the same to a ping as one that is not running. A
    // connection attempt tells which.
    QString reason;
    if (PGconn *probe = PQconnectdbParams(keywords, values, 1)) {
        reason = cleanMessage(PQerrorMessage(probe));
        PQfinish(probe);
    }
    if (reason.contains(QLatin1String("certificate")) || reason.contains(QLatin1String("SSL")))
        throw daoError(ErrCannotOpen, source,
            QStringLiteral("The database server %1 is not the one the address names, or cannot be shown to be: "
                           "its certificate was refused (%2). Check the CA file (sslrootcert) and the host name "
                           "in the address.")
                .arg(uri, reason));
    throw daoError(ErrCannotOpen, source,
        QStringLiteral("The database server %1 does not answer: it is not running, or cannot be reached from this "
                       "computer%2.")
            .arg(uri, reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
}

// ---------------------------------------------------------------------------------------------

PgConnection::PgConnection(const QString &uri, const QString &user, const QString &password)
    : Connection(uri)
    , m_readers(std::make_shared<Readers>())
    , m_clock(std::make_shared<ServerClock>())
    , m_user(user)
    , m_password(password)
{
    const QString source = QStringLiteral("DAO.Workspace");
    requireUsableUri(uri, source);
    m_conn = connectNew();
    if (!m_conn)
        throw daoError(
            ErrCannotOpen, source, QStringLiteral("Cannot connect to the database server %1: out of memory.").arg(uri));
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = cleanMessage(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        if (const long limit = sessionLimitNumber(message))
            throw sessionLimitError(limit, uri, message, source);
        if (loginRefused(message))
            throw daoError(
                ErrBadLogin, source, QStringLiteral("The database server %1 refused the login: %2").arg(uri, message));
        // target_session_attrs=read-write (or primary) found only a standby: no server takes
        // writes until one is promoted.
        if (message.contains(QLatin1String("session is read-only"))
            || message.contains(QLatin1String("server is in hot standby mode")))
            throw daoError(ErrReadOnly, source,
                QStringLiteral("No database server of %1 takes writes now (only a standby answered): %2")
                    .arg(uri, message));
        if (message.contains(QLatin1String("does not exist")))
            throw daoError(ErrFileNotFound, source,
                QStringLiteral("Cannot open the database on the server %1: %2").arg(uri, message));
        throw daoError(
            ErrCannotOpen, source, QStringLiteral("Cannot connect to the database server %1: %2").arg(uri, message));
    }
    m_passwordChecked = PQconnectionUsedPassword(m_conn) != 0;
    watchSessionEnd();
}

namespace {

PQnoticeReceiver serverNotices = nullptr; // libpq's own receiver, which prints them

} // namespace

void PgConnection::watchSessionEnd()
{
    // What the server says of its own accord while the connection is idle comes as a notice;
    // the end of the session (a restart, a shutdown) is one of them.
    const PQnoticeReceiver previous = PQsetNoticeReceiver(
        m_conn,
        [](void *self, const PGresult *notice) {
            const char *severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
            const char *state = PQresultErrorField(notice, PG_DIAG_SQLSTATE);
            if (severity && std::strcmp(severity, "FATAL") == 0 && state && std::strncmp(state, "57P", 3) == 0)
                static_cast<PgConnection *>(self)->m_sessionEnded = true;
            if (serverNotices)
                serverNotices(nullptr, notice);
        },
        this);
    if (!serverNotices)
        serverNotices = previous;
}

pg_conn *PgConnection::connectNew() const
{
    const QByteArray uriBytes = path().toUtf8();
    const QByteArray userBytes = m_user.toUtf8();
    const QByteArray passwordBytes = m_password.toUtf8();
    // Nothing but what a transaction-mode pooler passes on: no `options` (its settings would
    // hold for the session, which a pooler hands to others). Dates come in the server's
    // default ISO style whatever the order of day and month, and are sent as ISO texts.
    // TCP keepalives find a peer that went away while nothing was asked of it; the URI may set
    // its own (it is read after them).
    std::vector<const char *> keywords { "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
        "dbname", "client_encoding", "application_name", "connect_timeout" };
    std::vector<const char *> values { "1", "30", "10", "3", uriBytes.constData(), "UTF8", "tarnel",
        ConnectTimeoutSeconds };
    if (!m_user.isEmpty()) {
        keywords.push_back("user");
        values.push_back(userBytes.constData());
    }
    if (!m_password.isNull()) {
        keywords.push_back("password");
        values.push_back(passwordBytes.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    ++connectionsMade;
    return PQconnectdbParams(keywords.data(), values.data(), 1);
}

PgConnection::~PgConnection()
{
    m_tables.clear();
    // Does nothing after close(), which leaves the handle null.
    PQfinish(m_conn);
}

void PgConnection::ensureConnected(const QString &source)
{
    if (PQstatus(m_conn) == CONNECTION_OK)
        return;
    connectAgain();
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = cleanMessage(PQerrorMessage(m_conn));
        if (const long limit = sessionLimitNumber(message))
            throw sessionLimitError(limit, path(), message, source);
    }
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw daoError(ErrCannotOpen, source,
            QStringLiteral("The connection to the database server %1 is lost and cannot be made again: %2")
                .arg(path(), cleanMessage(PQerrorMessage(m_conn))));
    // The transaction went with the old connection.
    ++m_epoch;
    m_inTransaction = false;
}

// Builds the error without throwing it and without clearing the result, which stays with the
// caller. It also records a lost connection, so it should be called before anything else changes
// the connection's state.
Error PgConnection::errorOf(pg_result *result, const QString &source, const QString &what)
{
    QString message;
    QByteArray state;
    if (result) {
        message = cleanMessage(PQresultErrorMessage(result));
        state = QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    }
    // Without a result, or with one that carries no text, the connection's own last message
    // explains the failure.
    if (message.isEmpty())
        message = cleanMessage(PQerrorMessage(m_conn));
    long number = numberForState(state);
    // A lost connection outweighs whatever the result said: the number becomes ErrCannotOpen, and
    // the transaction is marked as gone because the server ends it with the session.
    if (PQstatus(m_conn) != CONNECTION_OK) {
        number = ErrCannotOpen;
        message = QStringLiteral("The connection to the database server %1 was lost (%2). The change was not "
                                 "saved; try again once the server is back.")
                      .arg(path(), message);
        m_inTransaction = false;
    } else if (number == ErrNoSuchTable) {
        // The same words as the file engine uses, so that callers can name the table.
        static const QRegularExpression relation(QStringLiteral("relation \"([^\"]+)\" does not exist"));
        const QRegularExpressionMatch match = relation.match(message);
        if (match.hasMatch())
            message = QStringLiteral("no such table: %1").arg(match.captured(1));
    }
    return Error(number, source, what.isEmpty() ? message : QStringLiteral("%1: %2").arg(what, message));
}

std::chrono::milliseconds PgConnection::bound() const
{
    return std::chrono::milliseconds(m_inTransaction ? writeBoundMs.load() : requestBoundMs.load());
}

bool PgConnection::awaitAnswer(std::chrono::steady_clock::time_point deadline)
{
    while (m_conn && PQisBusy(m_conn)) {
        const int socket = PQsocket(m_conn);
        if (socket < 0)
            return true; // the loss is read as the answer
        const qint64 left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                  .count();
        if (left <= 0)
            return false;
        pollfd ready { socket, POLLIN, 0 };
        const int polled = ::poll(&ready, 1, static_cast<int>(std::min<qint64>(left, INT_MAX)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0 || (polled > 0 && PQconsumeInput(m_conn) != 1))
            return true;
    }
    return true;
}

void PgConnection::giveUp() noexcept
{
    // The server is asked to end the statement (a wait for a lock then ends at once), from a
    // thread of its own: a stalled server would hold the one who asks as well.
    if (PGcancel *cancel = PQgetCancel(m_conn)) {
        try {
            std::thread([cancel] {
                char reason[256];
                PQcancel(cancel, reason, sizeof reason);
                PQfreeCancel(cancel);
            }).detach();
        } catch (...) {
            PQfreeCancel(cancel);
        }
    }
    // Without its client the session ends what it began: nothing of an open transaction is
    // committed. The next use connects anew.
    PQfinish(m_conn);
    m_conn = nullptr;
    ++m_epoch;
    m_inTransaction = false;
    m_owed = false;
    m_pendingBegin.clear();
}

Error PgConnection::timedOut(const QString &source, std::chrono::milliseconds waited, bool saving) const
{
    if (saving)
        return daoError(ErrCannotOpen, source,
            QStringLiteral("Cannot save the change: the database server %1 did not answer within %2 seconds (it may be "
                           "stopped or overloaded, or another user's work holds the rows). The server does not carry "
                           "the change out from now on; whether it did in the last moment is not known. Look at the "
                           "data again before typing it again.")
                .arg(path())
                .arg(QString::number(static_cast<double>(waited.count()) / 1000.0, 'g', 3)));
    return daoError(ErrCannotOpen, source,
        QStringLiteral("The database server %1 did not answer within %2 seconds (it may be stopped or overloaded, or "
                       "another user's work holds the rows). Nothing was changed; try again in a moment.")
            .arg(path())
            .arg(QString::number(static_cast<double>(waited.count()) / 1000.0, 'g', 3)));
}

PGresult *PgConnection::exchange(const std::function<int(pg_conn *)> &send, const QString &source, bool mayThrow)
{
    settleOwed();
    const std::chrono::milliseconds waited = bound();
    const auto deadline = deadlineAfter(waited);
    ++requestsMade;
    ++statementsSent;
    if (!m_conn || send(m_conn) != 1)
        return nullptr; // the reason is the connection's error message
    // As PQexec: the first failure, else the last result.
    PGresult *kept = nullptr;
    for (;;) {
        if (!awaitAnswer(deadline)) {
            PQclear(kept);
            giveUp();
            if (mayThrow)
                throw timedOut(source, waited);
            return nullptr;
        }
        PGresult *result = PQgetResult(m_conn);
        if (!result)
            break;
        if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
            PQclear(result);
        } else {
            PQclear(kept);
            kept = result;
        }
        // A lost connection answers every call with its failure: the first one tells it.
        if (PQstatus(m_conn) == CONNECTION_BAD)
            break;
    }
    return kept;
}

PgConnection::Answers::~Answers()
{
    for (PGresult *result : results)
        PQclear(result);
}

int PgConnection::Answers::status(std::size_t request) const
{
    return results[request] ? PQresultStatus(results[request]) : PGRES_FATAL_ERROR;
}

void PgConnection::exchangePipeline(
    const std::vector<std::function<int(pg_conn *)>> &sends, Answers &answers, const QString &source, bool saving)
{
    // An answer owed (a read's end) comes first, in the same round trip.
    bool owed = std::exchange(m_owed, false);
    const std::chrono::milliseconds waited = bound();
    const auto deadline = deadlineAfter(waited);
    ++requestsMade;
    statementsSent += sends.size();
    for (PGresult *result : answers.results)
        PQclear(result);
    answers.results.assign(sends.size(), nullptr);
    answers.synced = false;
    if (!m_conn)
        return;
    bool sent = PQenterPipelineMode(m_conn) == 1;
    for (const auto &send : sends)
        sent = sent && send(m_conn) == 1;
    sent = sent && PQpipelineSync(m_conn) == 1;
    // Each request's results end with a null, the pipeline with its sync point. Bounded,
    // whatever a lost connection leaves.
    std::size_t request = 0;
    for (std::size_t read = 0; sent && read < 8 * sends.size() + 8; ++read) {
        if (!awaitAnswer(deadline)) {
            giveUp();
            throw timedOut(source, waited, saving);
        }
        PGresult *result = PQgetResult(m_conn);
        if (owed && PQstatus(m_conn) == CONNECTION_OK) {
            owed = !result || PQresultStatus(result) != PGRES_PIPELINE_SYNC;
            PQclear(result);
            continue;
        }
        if (!result) {
            if (request < sends.size() && PQstatus(m_conn) == CONNECTION_OK) {
                ++request;
                continue;
            }
            break;
        }
        if (PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
            PQclear(result);
            answers.synced = true;
            break;
        }
        PGresult *&kept = answers.results[std::min(request, sends.size() - 1)];
        if (request < sends.size()
            && (!kept || (PQresultStatus(kept) != PGRES_FATAL_ERROR && PQresultStatus(result) == PGRES_FATAL_ERROR))) {
            PQclear(kept);
            kept = result;
        } else {
            PQclear(result);
        }
    }
    if (PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF && PQexitPipelineMode(m_conn) != 1) {
        while (PGresult *left = PQgetResult(m_conn))
            PQclear(left);
        PQexitPipelineMode(m_conn);
    }
}

void PgConnection::endSnapshot(const QString &source, Statement *reading)
{
    settleOwed();
    // Nothing waits for a read-only transaction's end: it goes out as a pipeline of its own,
    // whose answer the connection's next pipeline reads ahead of its own answers (in the same
    // round trip). A cursor half read goes with it (no CLOSE of its own).
    bool sent = m_conn && PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_INTRANS
        && PQenterPipelineMode(m_conn) == 1;
    sent = sent && PQsendQueryParams(m_conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1
        && PQpipelineSync(m_conn) == 1 && PQflush(m_conn) == 0;
    if (sent)
        ++statementsSent;
    m_owed = sent;
    if (!sent && m_conn && PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF) {
        m_owed = true;
        settleOwed();
    }
    if (reading)
        reading->reset();
    if (!sent && m_conn && PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        PQclear(run(QByteArrayLiteral("COMMIT"), source, false));
}

void PgConnection::settleOwed()
{
    if (!std::exchange(m_owed, false))
        return;
    const auto deadline = deadlineAfter(bound());
    for (int read = 0; m_conn && read < 8; ++read) {
        if (!awaitAnswer(deadline)) {
            giveUp();
            return; // the next request connects anew
        }
        PGresult *result = PQgetResult(m_conn);
        const bool synced = result && PQresultStatus(result) == PGRES_PIPELINE_SYNC;
        PQclear(result);
        if (synced || PQstatus(m_conn) == CONNECTION_BAD)
            break;
    }
    if (m_conn && PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF && PQexitPipelineMode(m_conn) != 1) {
        while (PGresult *left = PQgetResult(m_conn))
            PQclear(left);
        PQexitPipelineMode(m_conn);
    }
}

void PgConnection::startTogether(const std::vector<Statement *> &statements)
{
    std::vector<PgStatement *> engines;
    engines.reserve(statements.size());
    for (Statement *statement : statements)
        engines.push_back(static_cast<PgStatement *>(&statement->engine()));
    PgStatement::executeTogether(*this, engines);
}

PGresult *PgConnection::exchangeAfterBegin(
    const QByteArray &begin, const std::function<int(pg_conn *)> &send, const QString &source)
{
    // The server's clock is read with them when due, for the deadlines of the saves that follow.
    Answers answers;
    std::vector<std::function<int(pg_conn *)>> sends { [&begin](pg_conn *conn) {
                                                          return PQsendQueryParams(conn, begin.constData(), 0, nullptr,
                                                              nullptr, nullptr, nullptr, 0);
                                                      },
        send };
    if (clockWanted())
        sends.emplace_back(&PgConnection::sendClockRead);
    exchangePipeline(sends, answers, source);
    if (answers.status(0) != PGRES_COMMAND_OK)
        return answers.take(0);
    if (sends.size() > 2 && answers.status(2) == PGRES_TUPLES_OK)
        takeClockReading(answers.results[2]);
    return answers.take(1);
}

int PgConnection::sendClockRead(pg_conn *conn)
{
    return PQsendQueryParams(
        conn, "SELECT extract(epoch FROM clock_timestamp())::float8", 0, nullptr, nullptr, nullptr, nullptr, 0);
}

namespace {

double steadySeconds(std::chrono::steady_clock::time_point at)
{
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

} // namespace

void PgConnection::takeClockReading(pg_result *answer)
{
    if (!answer || PQntuples(answer) != 1 || PQgetisnull(answer, 0, 0))
        return;
    bool ok = false;
    const double server = QByteArray(PQgetvalue(answer, 0, 0)).toDouble(&ok);
    // Read by the server before its answer came: taken as read now, the offset is at most the
    // true one, so that a deadline made with it passes on the server no later than here.
    if (ok) {
        const double now = steadySeconds(std::chrono::steady_clock::now());
        m_clock->offset = server - now;
        m_clock->readAt = now;
    }
}

bool PgConnection::clockWanted() const
{
    // Read again now and then: the two clocks drift apart by far less than a bound meanwhile.
    constexpr double Interval = 60;
    return std::isnan(m_clock->offset.load())
        || steadySeconds(std::chrono::steady_clock::now()) - m_clock->readAt.load() > Interval;
}

std::optional<double> PgConnection::serverDeadline() const
{
    const double offset = m_clock->offset;
    const std::chrono::milliseconds waited = bound();
    if (std::isnan(offset) || waited.count() <= 0)
        return std::nullopt;
    return steadySeconds(std::chrono::steady_clock::now() + waited) + offset;
}

bool PgConnection::endedWhileIdle()
{
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return false;
    bool alive = true;
    for (int look = 0; alive && look < 2; ++look)
        alive = PQconsumeInput(m_conn) == 1 && PQstatus(m_conn) == CONNECTION_OK && !PQisBusy(m_conn);
    if (alive && !std::exchange(m_sessionEnded, false))
        return false;
    // Made anew now; when the server does not take a new session, the next call tells it.
    if (PQstatus(m_conn) == CONNECTION_OK)
        PQfinish(std::exchange(m_conn, nullptr));
    return true;
}

PGresult *PgConnection::run(const QByteArray &sql, const QString &source, bool mayThrow)
{
    return exchange([&sql](pg_conn *conn) { return PQsendQuery(conn, sql.constData()); }, source, mayThrow);
}

void PgConnection::execute(const QString &sql, const QString &source)
{
    ensureConnected(source);
    // A BEGIN that waits goes out first, in the same text (one round trip).
    const QByteArray begin = takePendingBegin();
    PGresult *result = run(begin.isEmpty() ? sql.toUtf8() : begin + ';' + sql.toUtf8(), source);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        Error error = errorOf(result, source);
        PQclear(result);
        throw error;
    }
    PQclear(result);
}

QByteArray PgConnection::nextCursorName()
{
    return QByteArray("tarnel_cursor_") + QByteArray::number(++m_nameCounter);
}

// Translates the SQL and notes how many parameters it needs; nothing is sent to the server yet.
// Errors in the SQL therefore show up when the statement is first run or described.
std::unique_ptr<EngineStatement> PgConnection::createStatement(const QString &sql, const QString &source)
{
    int parameters = 0;
    const QString translated = postgresDialect(sql, &parameters);
    return std::make_unique<PgStatement>(*this, translated, parameters, source);
}

// The idle readers of a connection; shared with the readers in use, which may outlive it.
struct PgConnection::Readers
{
    // One: with the windows' own session, a desktop holds two at most while nothing reads.
    static constexpr std::size_t Kept = 1;
    std::mutex mutex;
    std::vector<std::unique_ptr<PgConnection>> idle;
    // A reader being logged in on a thread of its own (prepareReader).
    std::future<std::unique_ptr<PgConnection>> coming;

    // The reader logged in in the background, once it is there, joins the idle ones. A login
    // that failed is told by the login made when the reader is needed, or with `rethrow` now.
    void takeComing(bool rethrow = false)
    {
        std::future<std::unique_ptr<PgConnection>> arriving;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            arriving = std::move(coming);
        }
        if (!arriving.valid())
            return;
        std::unique_ptr<PgConnection> reader;
        try {
            reader = arriving.get();
        } catch (const Error &) {
            if (rethrow)
                throw;
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (idle.size() < Kept)
            idle.push_back(std::move(reader));
    }
};

void PgConnection::prepareReader() const
{
    const std::lock_guard<std::mutex> lock(m_readers->mutex);
    if (!m_readers->idle.empty() || m_readers->coming.valid())
        return;
    m_readers->coming = std::async(std::launch::async, [uri = path(), user = m_user, password = m_password] {
        return std::make_unique<PgConnection>(uri, user, password);
    });
}

void PgConnection::awaitReader() const
{
    m_readers->takeComing(true);
}

std::shared_ptr<Connection> PgConnection::openReader() const
{
    m_readers->takeComing();
    std::unique_ptr<PgConnection> reader;
    {
        const std::lock_guard<std::mutex> lock(m_readers->mutex);
        while (!reader && !m_readers->idle.empty()) {
            reader = std::move(m_readers->idle.back());
            m_readers->idle.pop_back();
            // A server that ended the session meanwhile (a restart) has left its last word and
            // the end of the stream on the socket: that reader goes, without a round trip.
            pg_conn *handle = reader->handle();
            bool alive = handle && PQstatus(handle) == CONNECTION_OK;
            // With a read's end still to be answered, the answer's arrival is not waited for:
            // the next pipeline reads it first.
            if (reader->m_owed)
                alive = alive && PQconsumeInput(handle) == 1 && PQstatus(handle) == CONNECTION_OK;
            for (int look = 0; alive && !reader->m_owed && look < 2; ++look)
                alive = PQconsumeInput(handle) == 1 && PQstatus(handle) == CONNECTION_OK && !PQisBusy(handle);
            if (!alive)
                reader.reset();
        }
    }
    if (!reader)
        reader = std::make_unique<PgConnection>(path(), m_user, m_password);
    reader->m_clock = m_clock;
    reader->m_origins = m_origins;
    const std::weak_ptr<Readers> pool = m_readers;
    return std::shared_ptr<Connection>(reader.release(), [pool](Connection *connection) {
        auto *pg = static_cast<PgConnection *>(connection);
        const std::shared_ptr<Readers> readers = pool.lock();
        if (readers && pg->handle() && PQstatus(pg->handle()) == CONNECTION_OK
            && (PQtransactionStatus(pg->handle()) == PQTRANS_IDLE || pg->m_owed)) {
            const std::lock_guard<std::mutex> lock(readers->mutex);
            if (readers->idle.size() < Readers::Kept) {
                readers->idle.emplace_back(pg);
                return;
            }
        }
        delete pg;
    });
}

// lastval() is kept by the server per session and gives the value most recently taken from any
// sequence there. It must therefore be asked on the connection that made the insert, before
// another insert takes a number.
qint64 PgConnection::lastInsertId()
{
    auto statement = prepare(QStringLiteral("SELECT lastval()"), QStringLiteral("DAO.Database"));
    StatementScope scope(*statement);
    return statement->step() ? statement->int64(0) : 0;
}

PgConnection::ColumnOrigins PgConnection::columnOrigins(const QString &tables) const
{
    const std::lock_guard<std::mutex> lock(m_origins->mutex);
    // Else those of the tables looked up ahead (keepTables), which the caller checks hold every
    // column it needs.
    ColumnOrigins found = m_origins->byTables.value(tables);
    return found ? found : m_origins->byTables.value(QStringLiteral("*"));
}

PgConnection::ColumnOrigins PgConnection::keepColumnOrigins(
    const QString &tables, QHash<QString, ResultColumn> &&origins)
{
    auto kept = std::make_shared<const QHash<QString, ResultColumn>>(std::move(origins));
    const std::lock_guard<std::mutex> lock(m_origins->mutex);
    m_origins->byTables.insert(tables, kept);
    return kept;
}

void PgConnection::close(const QString &)
{
    {
        const std::lock_guard<std::mutex> lock(m_origins->mutex);
        m_origins->byTables.clear();
    }
    {
        const std::lock_guard<std::mutex> lock(m_readers->mutex);
        m_readers->idle.clear();
    }
    m_tables.clear();
    PQfinish(m_conn);
    m_conn = nullptr;
}

void PgConnection::begin(const QString &)
{
    // From BEGIN on, every request is bounded as a write. BEGIN goes out with the write's
    // statement: a save is that round trip and the commit's.
    m_inTransaction = true;
    m_commitWithNext = false;
    m_committed = false;
    m_pendingBegin = QByteArrayLiteral("BEGIN");
}

bool PgConnection::idle() const
{
    return PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE && !m_inTransaction
        && m_pendingBegin.isEmpty();
}

bool PgConnection::idleAfterOwed() const
{
    return idle()
        || (m_owed && PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_ACTIVE
            && !m_inTransaction && m_pendingBegin.isEmpty());
}

void PgConnection::connectAgain()
{
    // Perhaps another server now (a standby that took over): its clock is read anew.
    m_clock->offset = std::numeric_limits<double>::quiet_NaN();
    m_owed = false;
    if (m_conn) {
        ++connectionsMade;
        PQreset(m_conn);
    } else {
        m_conn = connectNew(); // given up after a request that got no answer in time
        watchSessionEnd();
    }
}

bool PgConnection::madeAgainAfterLoss()
{
    if (PQstatus(m_conn) == CONNECTION_OK)
        return false;
    connectAgain();
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    ++m_epoch;
    m_inTransaction = false;
    return true;
}

void PgConnection::commit(const QString &source)
{
    if (std::exchange(m_committed, false))
        return; // with the transaction's statement
    if (!takePendingBegin().isEmpty()) {
        m_inTransaction = false; // nothing was sent: nothing to commit
        return;
    }
    // The commit is the write's last request, bounded as the write is. Once it has gone out
    // unanswered, the server may still carry it out when it gets to it.
    PGresult *result = nullptr;
    try {
        result = run(QByteArrayLiteral("COMMIT"), source);
    } catch (const Error &error) {
        m_inTransaction = false;
        throw Error(error.number(), error.source(),
            QStringLiteral("Cannot save the change: the database server %1 did not answer the commit in time, so "
                           "whether the change was saved is not known. Look at the data again before typing it "
                           "again.")
                .arg(path()));
    }
    m_inTransaction = false;
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    // COMMIT of a transaction that failed on the way answers ROLLBACK.
    const bool rolledBack = ok && std::strcmp(PQcmdStatus(result), "ROLLBACK") == 0;
    if (!ok || rolledBack) {
        Error error = rolledBack ? daoError(ErrEngine, source, QStringLiteral("the server rolled the change back"))
                                 : errorOf(result, source);
        PQclear(result);
        if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            PQclear(run(QByteArrayLiteral("ROLLBACK"), source, false));
        throw Error(
            error.number(), error.source(), QStringLiteral("Cannot save the change: %1").arg(error.description()));
    }
    PQclear(result);
}

void PgConnection::rollback() noexcept
{
    if (!m_inTransaction)
        return;
    if (!takePendingBegin().isEmpty()) {
        m_inTransaction = false;
        return;
    }
    if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        PQclear(run(QByteArrayLiteral("ROLLBACK"), QStringLiteral("DAO.Database"), false));
    m_inTransaction = false;
}

// Asked once and then remembered. current_schema() is NULL when no schema of the search path
// exists, in which case "public" is assumed.
QString PgConnection::defaultSchema()
{
    if (m_schema.isEmpty()) {
        auto statement = prepare(QStringLiteral("SELECT current_schema()"), QStringLiteral("DAO.Database"));
        StatementScope scope(*statement);
        if (statement->step() && !statement->isNull(0))
            m_schema = statement->text(0);
        if (m_schema.isEmpty())
            m_schema = QStringLiteral("public");
    }
    return m_schema;
}

std::optional<TableInfo> PgConnection::table(const QString &schema, const QString &name)
{
    const QString cacheKey = schema.toCaseFolded() + QLatin1Char('.') + name.toCaseFolded();
    const auto cached = m_tables.constFind(cacheKey);
    if (cached != m_tables.constEnd())
        return *cached;

    // One round trip: the table and its columns. A name matching exactly comes first, then one
    // matching without regard to case (as an unquoted name in a query is read).
    auto statement = prepare(
        QStringLiteral(
            "WITH t AS (SELECT c.oid, c.relname, c.relkind FROM pg_class c JOIN pg_namespace s ON s.oid = "
            "c.relnamespace WHERE lower(s.nspname) = lower(?1) AND lower(c.relname) = lower(?2) AND c.relkind IN "
            "('r', 'p', 'v', 'm', 'f') ORDER BY (c.relname = ?2) DESC, c.relname LIMIT 1) "
            "SELECT t.relname, t.relkind, a.attname, format_type(a.atttypid, a.atttypmod), "
            "CASE WHEN a.attidentity <> '' OR a.attgenerated <> '' THEN NULL ELSE pg_get_expr(d.adbin, d.adrelid) "
            "END, "
            "COALESCE((SELECT a.attnum = ANY (i.indkey) FROM pg_index i WHERE i.indrelid = t.oid AND i.indisprimary), "
            "false) "
            "FROM t LEFT JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped "
            "LEFT JOIN pg_attrdef d ON d.adrelid = t.oid AND d.adnum = a.attnum ORDER BY a.attnum"),
        QStringLiteral("DAO.Database"));
    statement->bind(1, schema);
    statement->bind(2, name);
    StatementScope scope(*statement);
    if (!statement->step())
        return std::nullopt;
    TableInfo info;
    info.name = statement->text(0);
    info.isView = statement->text(1) == QLatin1String("v") || statement->text(1) == QLatin1String("m");
    do {
        if (!statement->isNull(2))
            info.columns.push_back(catalogColumn(*statement, 2));
    } while (statement->step());
    m_tables.insert(cacheKey, info);
    return info;
}

std::unique_ptr<Statement> PgConnection::tablesStatement(const QStringList &names)
{
    // As table() reads one table, for each name, in the schema a query names none.
    auto statement = prepare(
        QStringLiteral(
            "WITH n AS (SELECT unnest(string_to_array(?1, ',')) AS wanted), t AS (SELECT DISTINCT ON (n.wanted) "
            "n.wanted, c.oid, c.relname, c.relkind, s.nspname FROM n JOIN pg_class c ON lower(c.relname) = "
            "lower(n.wanted) "
            "JOIN pg_namespace s ON s.oid = c.relnamespace WHERE lower(s.nspname) = lower(current_schema()) AND "
            "c.relkind IN ('r', 'p', 'v', 'm', 'f') ORDER BY n.wanted, (c.relname = n.wanted) DESC, c.relname) "
            "SELECT current_schema(), t.wanted, t.relname, t.relkind, a.attname, format_type(a.atttypid, "
            "a.atttypmod), CASE WHEN a.attidentity <> '' OR a.attgenerated <> '' THEN NULL ELSE "
            "pg_get_expr(d.adbin, d.adrelid) END, COALESCE((SELECT a.attnum = ANY (i.indkey) FROM pg_index i "
            "WHERE i.indrelid = t.oid AND i.indisprimary), false), t.oid::bigint, a.attnum, t.nspname, "
            "col_description(t.oid, a.attnum) FROM t LEFT JOIN pg_attribute a ON a.attrelid "
            "= t.oid AND a.attnum > 0 AND NOT a.attisdropped LEFT JOIN pg_attrdef d ON d.adrelid = t.oid AND "
            "d.adnum = a.attnum ORDER BY t.wanted, a.attnum"),
        QStringLiteral("DAO.Database"));
    statement->bind(1, names.join(QLatin1Char(',')));
    return statement;
}

void PgConnection::keepTables(Statement &read)
{
    StatementScope scope(read);
    QHash<QString, TableInfo> found;
    QHash<QString, ResultColumn> origins; // as resultColumns() reads them, by "table.column" number
    QString schema;
    while (read.step()) {
        schema = read.text(0);
        TableInfo &info = found[read.text(1).toCaseFolded()];
        info.name = read.text(2);
        info.isView = read.text(3) == QLatin1String("v") || read.text(3) == QLatin1String("m");
        if (read.isNull(4))
            continue;
        info.columns.push_back(catalogColumn(read, 4));
        ResultColumn origin;
        origin.schema = read.text(10);
        origin.table = info.name;
        origin.origin = read.text(4);
        origin.declaredType = info.columns.back().declaredType;
        const QString comment = read.text(11);
        origin.name = comment.compare(origin.origin, Qt::CaseInsensitive) == 0 ? comment : origin.origin;
        origins.insert(read.text(8) + QLatin1Char('.') + read.text(9), origin);
    }
    if (schema.isEmpty())
        return;
    keepColumnOrigins(QStringLiteral("*"), std::move(origins));
    if (m_schema.isEmpty())
        m_schema = schema;
    for (auto it = found.begin(); it != found.end(); ++it)
        m_tables.insert(schema.toCaseFolded() + QLatin1Char('.') + it.key(), it.value());
}

// The pattern takes a whole number, a decimal or a quoted text, with an optional cast:
// 'new'::character varying is evaluated, now() is not. The server does the evaluating, so the cast
// is applied as it would be in the insert. An expression that doesn't match or fails gives an
// empty value.
QVariant PgConnection::evaluateDefault(const QString &expression)
{
    // Only a constant is shown before the insert; anything else the server applies itself.
    static const QRegularExpression constant(
        QStringLiteral("^\\s*(-?[0-9]+(\\.[0-9]+)?|'([^']|'')*')(::[a-z ]+(\\([0-9, ]+\\))?)?\\s*$"));
    if (!constant.match(expression).hasMatch())
        return QVariant();
    try {
        auto statement = prepare(QStringLiteral("SELECT ") + expression, QStringLiteral("DAO.Database"));
        StatementScope scope(*statement);
        if (statement->step())
            return statement->value(0, ColumnKind::Any);
    } catch (const Error &) { }
    return QVariant();
}

QString PgConnection::rowIdName(const TableInfo &, const QString &integerKey)
{
    return integerKey.isEmpty() ? QString() : Dialect::quoteName(integerKey);
}

// ---------------------------------------------------------------------------------------------

PgStatement::PgStatement(PgConnection &connection, const QString &sql, int parameterCount, const QString &source)
    : m_connection(connection)
    , m_sql(sql.toUtf8())
    , m_source(source)
    , m_values(static_cast<std::size_t>(parameterCount))
    , m_nulls(static_cast<std::size_t>(parameterCount), true)
    , m_formats(static_cast<std::size_t>(parameterCount), 0)
{
    // A statement that begins with SELECT or VALUES cannot change a row (a data-changing WITH
    // can, so it does not count).
    static const QRegularExpression reading(
        QStringLiteral("^\\s*(\\(\\s*)*(select|values)\\b"), QRegularExpression::CaseInsensitiveOption);
    // Nor can one that only starts a transaction; either may be run again on a new connection.
    static const QRegularExpression starting(
        QStringLiteral("^\\s*(begin|start\\s+transaction)\\b"), QRegularExpression::CaseInsensitiveOption);
    const QString text = sql.trimmed();
    m_readOnly = reading.match(text).hasMatch();
    m_starting = parameterCount == 0 && starting.match(text).hasMatch() && !text.contains(QLatin1Char(';'));
    m_repeatable = m_readOnly || starting.match(text).hasMatch();
    if (text.isEmpty())
        throw daoError(ErrSyntax, source, QStringLiteral("The query text is empty."));
    // Prepared on the server in the round trip that first runs or describes it.
}

PgStatement::~PgStatement()
{
    closeCursor();
    PQclear(m_result);
    PQclear(m_description);
}

PGresult *PgStatement::describe()
{
    // The unnamed statement, prepared and described before one sync point: it lives no longer
    // than this round trip, so that a pooler may give the next one another server session.
    PgConnection::Answers answers;
    m_connection.exchangePipeline(
        { [this](pg_conn *conn) { return PQsendPrepare(conn, "", m_sql.constData(), 0, nullptr); },
            [](pg_conn *conn) { return PQsendDescribePrepared(conn, ""); } },
        answers, m_source);
    // The statement could not be prepared: its own error, not the aborted second answer.
    if (answers.status(0) != PGRES_COMMAND_OK)
        return answers.take(0);
    return answers.take(1);
}

void PgStatement::execute()
{
    if (m_starting && m_chunkRows == 0) {
        // Sent with the transaction's first statement.
        m_connection.deferBegin(m_sql);
        m_result = PQmakeEmptyPGresult(nullptr, PGRES_COMMAND_OK);
        m_rows = 0;
        m_row = -1;
        return;
    }
    // A save's one statement, the first of its transaction: when the server's clock is known it
    // goes out with its commit. A session the server ended while it was idle is found before,
    // and made anew (nothing had been sent), since once sent the save cannot simply be repeated.
    const bool commitHere = m_connection.takeCommitWithNext() && m_chunkRows == 0 && m_connection.beginPending()
        && m_connection.pendingBeginIs(QByteArrayLiteral("BEGIN"));
    if (commitHere)
        m_connection.endedWhileIdle();
    const bool firstOfWrite = m_connection.beginPending() && m_connection.inTransaction();
    m_connection.ensureConnected(m_source);
    if (firstOfWrite)
        m_connection.restoreWriting(true); // nothing of it had gone out on the old connection
    const std::size_t count = m_values.size();
    std::vector<const char *> values(count);
    std::vector<int> lengths(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = m_nulls[i] ? nullptr : m_values[i].constData();
        lengths[i] = static_cast<int>(m_values[i].size());
    }
    if (commitHere) {
        const std::optional<double> deadline = m_connection.serverDeadline();
        if (deadline || m_connection.bound().count() <= 0) {
            m_connection.takePendingBegin();
            executeWithCommit(values, lengths, deadline);
            return;
        }
    }
    if (m_chunkRows > 0 && PQstatus(m_connection.handle()) == CONNECTION_OK
        && PQtransactionStatus(m_connection.handle()) == PQTRANS_INTRANS) {
        declareCursor(values, lengths);
        fetchChunk();
        return;
    }
    const bool idle = m_connection.idle();
    const bool writing = m_connection.inTransaction();
    const QByteArray begin = m_connection.takePendingBegin();
    // The unnamed statement: parsed, bound and run in one round trip (with the transaction's
    // BEGIN when it waits to go out), and nothing of it kept on the session afterwards.
    auto run = [&] {
        const auto send = [&](pg_conn *conn) {
            return PQsendQueryParams(conn, m_sql.constData(), static_cast<int>(count), nullptr, values.data(),
                lengths.data(), m_formats.data(), 0);
        };
        return begin.isEmpty() ? m_connection.exchange(send, m_source)
                               : m_connection.exchangeAfterBegin(begin, send, m_source);
    };
    PGresult *result = run();
    ExecStatusType status = PQresultStatus(result);
    // A read outside a transaction, or a transaction's first statement, on a connection the
    // server closed while it was idle (the server was restarted), runs once more on a new
    // connection rather than fail: nothing had been done, or nothing committed, and the server
    // is back.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && ((m_repeatable && idle) || !begin.isEmpty())
        && m_connection.madeAgainAfterLoss()) {
        PQclear(result);
        if (!begin.isEmpty())
            m_connection.restoreWriting(writing);
        result = run();
        status = PQresultStatus(result);
    }
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        Error error = m_connection.errorOf(result, m_source);
        PQclear(result);
        throw error;
    }
    m_result = result;
    m_rows = PQntuples(result);
    m_row = -1;
}

void PgStatement::executeWithCommit(
    const std::vector<const char *> &values, const std::vector<int> &lengths, std::optional<double> deadline)
{
    // No BEGIN: the statements of a pipeline form one transaction, committed at its sync point,
    // and rolled back there when one of them fails (the server skips the rest). Before the sync
    // point the server checks on its own clock that the save is not late: once this program
    // has given up waiting and told the user, the server does not carry the change out any
    // more (a server stalled meanwhile, a pooler that passes the request on later).
    const std::chrono::milliseconds waited = m_connection.bound();
    const QByteArray deadlineText = deadline ? QByteArray::number(*deadline, 'f', 6) : QByteArray();
    const char *deadlineValue = deadlineText.constData();
    std::vector<std::function<int(pg_conn *)>> sends { [&](pg_conn *conn) {
        return PQsendQueryParams(conn, m_sql.constData(), static_cast<int>(values.size()), nullptr, values.data(),
            lengths.data(), m_formats.data(), 0);
    } };
    if (deadline)
        sends.emplace_back([&deadlineValue](pg_conn *conn) {
            return PQsendQueryParams(conn, "SELECT 1 / (clock_timestamp() <= to_timestamp($1::float8))::int", 1,
                nullptr, &deadlineValue, nullptr, nullptr, 0);
        });
    const bool readClock = m_connection.clockWanted();
    if (readClock)
        sends.emplace_back(&PgConnection::sendClockRead);
    const std::size_t clockAt = sends.size() - 1;
    PgConnection::Answers answers;
    m_connection.takeSessionEnded();
    m_connection.exchangePipeline(sends, answers, m_source, deadline.has_value());
    bool done = answers.synced;
    for (std::size_t i = 0; i < sends.size(); ++i)
        done = done && (answers.status(i) == PGRES_TUPLES_OK || answers.status(i) == PGRES_COMMAND_OK);
    if (done) {
        if (readClock)
            m_connection.takeClockReading(answers.results[clockAt]);
        m_connection.committedWithStatement();
        m_result = answers.take(0);
        m_rows = PQntuples(m_result);
        m_row = -1;
        return;
    }
    pg_conn *conn = m_connection.handle();
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        // The server's first answer was the end of its session (a restart, a shutdown): it did
        // nothing of the save, which goes to a new session as a transaction's first statement
        // does, its commit a request of its own.
        const QByteArray state
            = answers.results[0] ? QByteArray(PQresultErrorField(answers.results[0], PG_DIAG_SQLSTATE)) : QByteArray();
        if ((state.startsWith("57P") || (!answers.results[0] && m_connection.takeSessionEnded()))
            && m_connection.madeAgainAfterLoss()) {
            m_connection.restoreWriting(true);
            m_connection.deferBegin(QByteArrayLiteral("BEGIN"));
            execute();
            return;
        }
        m_connection.restoreWriting(false);
        const QString reason = cleanMessage(conn ? PQerrorMessage(conn) : "");
        throw daoError(ErrCannotOpen, m_source,
            QStringLiteral("Cannot save the change: the connection to the database server %1 was lost before it "
                           "answered%2, so whether the change was saved is not known. Look at the data again before "
                           "typing it again.")
                .arg(m_connection.path(), reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
    }
    // Rolled back at the sync point: the first failure is the one told.
    m_connection.restoreWriting(false);
    if (answers.status(0) != PGRES_TUPLES_OK && answers.status(0) != PGRES_COMMAND_OK)
        throw m_connection.errorOf(answers.results[0], m_source);
    if (deadline && answers.status(1) != PGRES_TUPLES_OK)
        throw m_connection.timedOut(m_source, waited);
    throw m_connection.errorOf(answers.results[clockAt], m_source); // the clock's read
}

void PgStatement::executeTogether(PgConnection &connection, const std::vector<PgStatement *> &statements)
{
    if (statements.empty())
        return;
    const QString &source = statements.front()->m_source;
    connection.ensureConnected(source);
    const bool writing = connection.inTransaction();
    const bool idle = connection.idleAfterOwed();
    const QByteArray begin = connection.takePendingBegin();
    bool repeatable = true;
    for (const PgStatement *statement : statements)
        repeatable = repeatable && statement->m_repeatable;
    std::vector<std::vector<const char *>> values(statements.size());
    std::vector<std::vector<int>> lengths(statements.size());
    std::vector<std::function<int(pg_conn *)>> sends;
    if (!begin.isEmpty())
        sends.emplace_back([&begin](pg_conn *conn) {
            return PQsendQueryParams(conn, begin.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        });
    for (std::size_t s = 0; s < statements.size(); ++s) {
        PgStatement &statement = *statements[s];
        const std::size_t count = statement.m_values.size();
        values[s].resize(count);
        lengths[s].resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            values[s][i] = statement.m_nulls[i] ? nullptr : statement.m_values[i].constData();
            lengths[s][i] = static_cast<int>(statement.m_values[i].size());
        }
        sends.emplace_back([&statement, &values, &lengths, s](pg_conn *conn) {
            return PQsendQueryParams(conn, statement.m_sql.constData(), static_cast<int>(values[s].size()), nullptr,
                values[s].data(), lengths[s].data(), statement.m_formats.data(), 0);
        });
    }
    const bool readClock = !begin.isEmpty() && connection.clockWanted();
    if (readClock)
        sends.emplace_back(&PgConnection::sendClockRead);
    const std::size_t first = begin.isEmpty() ? 0 : 1;
    PgConnection::Answers answers;
    for (int attempt = 0;; ++attempt) {
        connection.exchangePipeline(sends, answers, source);
        bool done = answers.synced;
        for (std::size_t i = 0; i < sends.size(); ++i)
            done = done && (answers.status(i) == PGRES_TUPLES_OK || answers.status(i) == PGRES_COMMAND_OK);
        if (done)
            break;
        // A transaction's first statements, or reads outside a transaction, on a connection the
        // server closed while it was idle run once more on a new connection: nothing of them
        // was committed.
        if (attempt == 0 && (!begin.isEmpty() || (idle && repeatable)) && connection.madeAgainAfterLoss()) {
            connection.restoreWriting(writing);
            continue;
        }
        for (std::size_t i = 0; i < sends.size(); ++i) {
            if (answers.status(i) != PGRES_TUPLES_OK && answers.status(i) != PGRES_COMMAND_OK)
                throw connection.errorOf(answers.results[i],
                    i >= first && i - first < statements.size() ? statements[i - first]->m_source : source);
        }
        throw connection.errorOf(nullptr, source);
    }
    if (readClock)
        connection.takeClockReading(answers.results[sends.size() - 1]);
    for (std::size_t s = 0; s < statements.size(); ++s) {
        PgStatement &statement = *statements[s];
        PQclear(statement.m_result);
        statement.m_result = answers.take(first + s);
        statement.m_rows = PQntuples(statement.m_result);
        statement.m_row = -1;
    }
}

// Runs the statement without moving to a row. A later step() finds the result and goes on from
// there, so it does not run twice.
void PgStatement::start()
{
    if (!m_result)
        execute();
}

// Runs the statement on the first call, then moves one row on each time. With three rows the
// position goes 0, 1, 2 and then stays at 3, so calls past the end keep returning false.
bool PgStatement::step()
{
    if (!m_result)
        execute();
    if (m_row < m_rows)
        ++m_row;
    if (m_row == m_rows && !m_cursor.isEmpty() && !m_cursorAtEnd) {
        // The chunk is used up and the cursor may have more. fetchChunk() puts the position at -1
        // and the increment moves it to the new chunk's first row. An empty chunk leaves 0 of 0
        // rows, which reads as the end.
        fetchChunk();
        ++m_row;
    }
    return m_row < m_rows;
}

void PgStatement::declareCursor(const std::vector<const char *> &values, const std::vector<int> &lengths)
{
    // The statement's own text, its parameters bound as for the prepared one (their types
    // inferred the same way). NO SCROLL: read forward once, nothing kept behind.
    m_cursor = m_connection.nextCursorName();
    const QByteArray declare = QByteArray("DECLARE ") + m_cursor + QByteArray(" NO SCROLL CURSOR FOR ") + m_sql;
    PGresult *result = m_connection.exchange(
        [&](pg_conn *conn) {
            return PQsendQueryParams(conn, declare.constData(), static_cast<int>(values.size()), nullptr, values.data(),
                lengths.data(), m_formats.data(), 0);
        },
        m_source);
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        Error error = m_connection.errorOf(result, m_source);
        PQclear(result);
        m_cursor.clear();
        throw error;
    }
    PQclear(result);
    m_cursorAtEnd = false;
    m_chunkRows = m_firstChunkRows;
}

void PgStatement::fetchChunk()
{
    PQclear(m_result);
    m_result = nullptr;
    m_rows = 0;
    const QByteArray fetch
        = QByteArray("FETCH FORWARD ") + QByteArray::number(m_chunkRows) + QByteArray(" FROM ") + m_cursor;
    PGresult *result = m_connection.run(fetch, m_source);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        Error error = m_connection.errorOf(result, m_source);
        PQclear(result);
        // The failed transaction took the cursor with it.
        m_cursor.clear();
        throw error;
    }
    m_result = result;
    m_rows = PQntuples(result);
    m_row = -1;
    // A short chunk is the last one: no round trip to find the end.
    m_cursorAtEnd = m_rows < m_chunkRows;
    if (!m_cursorAtEnd)
        m_chunkRows = std::min(m_chunkRows * 2, m_mostChunkRows);
}

void PgStatement::closeCursor() noexcept
{
    if (m_cursor.isEmpty())
        return;
    // A cursor read to its end holds nothing worth a round trip; it goes with the transaction.
    // One left half-read is closed while its transaction goes on.
    if (!m_cursorAtEnd && PQstatus(m_connection.handle()) == CONNECTION_OK
        && PQtransactionStatus(m_connection.handle()) == PQTRANS_INTRANS)
        PQclear(m_connection.run(QByteArray("CLOSE ") + m_cursor, m_source, false));
    m_cursor.clear();
    m_cursorAtEnd = false;
}

// Drops the rows and cursor but keeps the bound values and the prepared name, so the next step()
// runs the same statement again cheaply.
void PgStatement::reset()
{
    closeCursor();
    PQclear(m_result);
    m_result = nullptr;
    m_row = -1;
    m_rows = 0;
}

// All bind methods end here. Parameters count from 1, and a number outside the statement's range
// throws instead of being ignored. The value is only stored; it is sent when the statement runs.
void PgStatement::setParameter(int index, QByteArray value, bool binary, bool null)
{
    const std::size_t at = static_cast<std::size_t>(index - 1);
    if (index < 1 || at >= m_values.size())
        throw daoError(ErrInvalidArgument, m_source,
            QStringLiteral("Invalid argument: the statement has no parameter %1.").arg(index));
    m_values[at] = std::move(value);
    m_nulls[at] = null;
    m_formats[at] = binary ? 1 : 0;
}

void PgStatement::bindText(int index, const QString &value)
{
    // A null QString is sent as empty text and not as NULL; for NULL there is bindNull().
    setParameter(index, value.isNull() ? QByteArray("") : value.toUtf8(), false, false);
}

void PgStatement::bindNull(int index)
{
    setParameter(index, QByteArray(), false, true);
}

void PgStatement::bindInt64(int index, qint64 value)
{
    setParameter(index, QByteArray::number(value), false, false);
}

void PgStatement::bind(int index, const QVariant &value)
{
    if (value.isNull() || !value.isValid()) {
        bindNull(index);
        return;
    }
    switch (valueKind(value)) {
    case ValueKind::Bool:
        // True is written as -1, the same value that int64() and value() give when they read a
        // boolean.
        setParameter(index, value.toBool() ? QByteArray("-1") : QByteArray("0"), false, false);
        break;
    case ValueKind::Integer:
        setParameter(index, QByteArray::number(value.toLongLong()), false, false);
        break;
    case ValueKind::UnsignedInteger:
        setParameter(index, QByteArray::number(value.toULongLong()), false, false);
        break;
    case ValueKind::Real:
        // 17 significant digits are enough for any double to come back unchanged; 0.1 goes out as
        // 0.10000000000000001.
        setParameter(index, QByteArray::number(value.toDouble(), 'g', 17), false, false);
        break;
    case ValueKind::Bytes:
        // The only kind sent in binary format: the bytes go as they are, zeros included, without
        // escaping.
        setParameter(index, value.toByteArray(), true, false);
        break;
    case ValueKind::Date:
        setParameter(index, value.toDate().toString(Qt::ISODate).toUtf8(), false, false);
        break;
    case ValueKind::Text:
        setParameter(index, value.toString().toUtf8(), false, false);
    }
}

// Before the statement has run, the count comes from its description, which may cost a round trip
// and may throw like resultColumns().
int PgStatement::columnCount() const
{
    if (m_result)
        return PQnfields(m_result);
    const_cast<PgStatement *>(this)->resultColumns();
    return m_description ? PQnfields(m_description) : 0;
}

// Without a current row, that is before the first step() or after the last, every column counts as
// null. The readers below rely on this to return an empty value rather than ask libpq for a row
// that is not there.
bool PgStatement::isNull(int column) const
{
    return !m_result || m_row < 0 || m_row >= m_rows || PQgetisnull(m_result, m_row, column);
}

qint64 PgStatement::int64(int column) const
{
    if (isNull(column))
        return 0;
    const char *text = PQgetvalue(m_result, m_row, column);
    // A boolean arrives as "t" or "f", which wholeNumber() would read as 0 either way.
    if (PQftype(m_result, column) == BoolOid)
        return text[0] == 't' ? -1 : 0;
    return wholeNumber(text, PQgetlength(m_result, m_row, column));
}

QString PgStatement::text(int column) const
{
    if (isNull(column))
        return QString();
    return QString::fromUtf8(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
}

// Chooses the conversion by the column's type on the server; the wanted kind matters only for
// types not listed here.
QVariant PgStatement::value(int column, ColumnKind kind) const
{
    if (isNull(column))
        return QVariant();
    const char *data = PQgetvalue(m_result, m_row, column);
    switch (PQftype(m_result, column)) {
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid:
        return QVariant(wholeNumber(data, PQgetlength(m_result, m_row, column)));
    case BoolOid:
        return QVariant(static_cast<qint64>(data[0] == 't' ? -1 : 0));
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
        // A NUMERIC becomes a double too, so digits beyond a double's precision are lost.
        return QVariant(QByteArray(data).toDouble());
    case DateOid: {
        const QDate date = QDate::fromString(QString::fromLatin1(data), Qt::ISODate);
        // What Qt can't parse as a date, such as PostgreSQL's "infinity", is passed on as text
        // instead of turning into an empty value.
        return date.isValid() ? QVariant(date) : QVariant(QString::fromLatin1(data));
    }
    case ByteaOid: {
        size_t length = 0;
        // In a text result the server writes bytes in an escaped form. libpq decodes them into
        // memory of its own, which is copied and then given back with PQfreemem.
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(data), &length);
        QByteArray result(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(length));
        PQfreemem(bytes);
        return QVariant(result);
    }
    default:
        return textValue(text(column), kind);
    }
}

// Gives the text without copying it. The view points into the current result and ends when step()
// fetches another chunk, or with reset() or the statement itself.
bool PgStatement::storedText(int column, QByteArrayView &utf8) const
{
    if (isNull(column))
        return false;
    switch (PQftype(m_result, column)) {
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid:
    case BoolOid:
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
    case DateOid:
    case ByteaOid:
        return false; // value() reads these as what they are
    default:
        utf8 = QByteArrayView(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
        return true;
    }
}

bool PgStatement::storedInteger(int column, qint64 &value) const
{
    if (isNull(column))
        return false;
    switch (PQftype(m_result, column)) {
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid:
    case BoolOid: {
        // Goes through value(), so a boolean has the same -1 and 0 here as there.
        const QVariant number = this->value(column, ColumnKind::Integer);
        if (number.typeId() != QMetaType::LongLong)
            return false;
        value = number.toLongLong();
        return true;
    }
    default:
        return false;
    }
}

std::vector<ResultColumn> PgStatement::resultColumns()
{
    // A result describes its columns as the description does: one that has run needs no
    // round trip of its own for them.
    if (!m_description && m_result && PQresultStatus(m_result) == PGRES_TUPLES_OK)
        m_description = PQcopyResult(m_result, PG_COPYRES_ATTRS);
    if (!m_description) {
        m_connection.ensureConnected(m_source);
        const bool idle = m_connection.idle();
        PGresult *result = describe();
        // Describing changes nothing: on a connection the server closed while it was idle, it
        // runs once more on a new one.
        if (PQresultStatus(result) != PGRES_COMMAND_OK && idle && m_connection.madeAgainAfterLoss()) {
            PQclear(result);
            result = describe();
        }
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            Error error = m_connection.errorOf(result, m_source);
            PQclear(result);
            throw error;
        }
        m_description = result;
    }
    const int count = PQnfields(m_description);
    std::vector<ResultColumn> columns(static_cast<std::size_t>(count));
    QStringList tables;
    for (int c = 0; c < count; ++c) {
        columns[static_cast<std::size_t>(c)].name = QString::fromUtf8(PQfname(m_description, c));
        columns[static_cast<std::size_t>(c)].declaredType = typeOfOid(PQftype(m_description, c));
        const Oid table = PQftable(m_description, c);
        if (table != InvalidOid && !tables.contains(QString::number(table)))
            tables << QString::number(table);
    }
    if (tables.isEmpty())
        return columns;

    // Where the columns come from, in one round trip, kept for the next query of the same
    // tables; read anew when a column is not found there (the table changed since).
    const QString tableList = tables.join(QLatin1Char(','));
    PgConnection::ColumnOrigins known = m_connection.columnOrigins(tableList);
    bool complete = known != nullptr;
    for (int c = 0; complete && c < count; ++c) {
        const Oid table = PQftable(m_description, c);
        complete = table == InvalidOid
            || known->contains(
                QString::number(table) + QLatin1Char('.') + QString::number(PQftablecol(m_description, c)));
    }
    if (!complete) {
        auto origins = m_connection.prepare(
            QStringLiteral(
                "SELECT a.attrelid::bigint, a.attnum, s.nspname, c.relname, a.attname, format_type(a.atttypid, "
                "a.atttypmod), col_description(a.attrelid, a.attnum) FROM pg_attribute a JOIN pg_class c ON "
                "c.oid = a.attrelid JOIN pg_namespace s ON "
                "s.oid = c.relnamespace WHERE a.attrelid::text = ANY (string_to_array(?1, ',')) AND a.attnum > "
                "0"),
            m_source);
        origins->bind(1, tableList);
        StatementScope scope(*origins);
        QHash<QString, ResultColumn> read;
        while (origins->step()) {
            ResultColumn origin;
            origin.schema = origins->text(2);
            origin.table = origins->text(3);
            origin.origin = origins->text(4);
            origin.declaredType = neutralType(origins->text(5));
            // The server folds names to lower case; a column comment that is the same name keeps
            // the case the schema wrote it in, for the headings the user sees.
            const QString comment = origins->text(6);
            origin.name = comment.compare(origin.origin, Qt::CaseInsensitive) == 0 ? comment : origin.origin;
            read.insert(origins->text(0) + QLatin1Char('.') + origins->text(1), origin);
        }
        known = m_connection.keepColumnOrigins(tableList, std::move(read));
    }
    const QHash<QString, ResultColumn> &byColumn = *known;
    for (int c = 0; c < count; ++c) {
        const Oid table = PQftable(m_description, c);
        if (table == InvalidOid)
            continue;
        const auto found = byColumn.constFind(
            QString::number(table) + QLatin1Char('.') + QString::number(PQftablecol(m_description, c)));
        if (found == byColumn.constEnd())
            continue;
        ResultColumn &column = columns[static_cast<std::size_t>(c)];
        if (column.name == found->origin)
            column.name = found->name;
        column.schema = found->schema;
        column.table = found->table;
        column.origin = found->origin;
        column.declaredType = found->declaredType;
    }
    return columns;
}

// ---------------------------------------------------------------------------------------------

namespace {

// A text libpq made for this connection, freed here; the connection's message when it made none.
QString takeLibpqText(char *made, pg_conn *conn, const QString &source, bool wipe = false)
{
    if (!made)
        throw daoError(ErrEngine, source, cleanMessage(PQerrorMessage(conn)));
    QString result = QString::fromUtf8(made);
    if (wipe)
        std::memset(made, 0, std::strlen(made));
    PQfreemem(made);
    return result;
}

} // namespace

QString PgConnection::quoteIdentifier(const QString &name, const QString &source)
{
    ensureConnected(source);
    const QByteArray bytes = name.toUtf8();
    return takeLibpqText(
        PQescapeIdentifier(m_conn, bytes.constData(), static_cast<size_t>(bytes.size())), m_conn, source);
}

QString PgConnection::quoteLiteral(const QString &text, const QString &source)
{
    ensureConnected(source);
    const QByteArray bytes = text.toUtf8();
    return takeLibpqText(PQescapeLiteral(m_conn, bytes.constData(), static_cast<size_t>(bytes.size())), m_conn, source);
}

QString PgConnection::passwordVerifier(const std::string &password, const QString &role, const QString &source)
{
    ensureConnected(source);
    const QByteArray name = role.toUtf8();
    return takeLibpqText(
        PQencryptPasswordConn(m_conn, password.c_str(), name.constData(), "scram-sha-256"), m_conn, source, true);
}

} // namespace dao
