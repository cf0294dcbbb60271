#pragma once

// The database engine the program talks to: DAO's objects (DBEngine, Workspace, Database,
// Recordset, Field) over either engine: an SQLite file, or a PostgreSQL server that a connection
// setting names (a URI or libpq's keyword form). Rules: docs/ARCHITECTURE.md.
//
// Values are QVariant: a null column is a null QVariant (QVariant::isNull()); INTEGER columns
// give qint64, REAL double, TEXT QString, DATE columns QDate (stored as ISO 8601 text).
// Every failure throws Error (platform/Error.h) with a DAO error number and a description;
// failures of SQLite itself carry its message ("database is locked", ...).

#include "platform/Error.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace dao {

// DAO error numbers the program relies on.
enum ErrorNumber : long {
    ErrNoCurrentRecord = 3021, // "No current record."
    ErrUpdateWithoutEdit = 3020, // "Update or CancelUpdate without AddNew or Edit."
    ErrItemNotFound = 3265, // "Item not found in this collection."
    ErrRecordDeleted = 3167, // "Record is deleted."
    ErrDataChanged = 3197, // "Data has changed; operation stopped." (another program wrote the row)
    ErrFileNotFound = 3024, // "Could not find file '...'."
    ErrNotADatabase = 3343, // "Unrecognized database format '...'."
    ErrCannotOpen = 3051, // cannot open the file (permissions, a folder, ...)
    ErrNoSuchTable = 3078, // "The Microsoft Jet database engine cannot find the input table or query '...'."
    ErrLocked = 3260, // the file is locked by another user (SQLITE_BUSY past the timeout)
    ErrReadOnly = 3027, // "Cannot update. Database or object is read-only."
    ErrDiskFull = 3026, // "Not enough space on disk."
    ErrDiskIO = 3043, // "Disk or network error." (a write whose outcome the file could not be made to tell)
    ErrDataType = 3464, // "Data type mismatch in criteria expression." / a value the column refuses
    ErrSyntax = 3075, // a query or criterion the engine cannot read
    ErrObjectInvalid = 3420, // "Object invalid or no longer set." (a closed Database or Recordset)
    ErrFieldNotUpdatable = 3164, // "Field cannot be updated." (a column of a joined table, the key in Edit)
    ErrInvalidBookmark = 3159, // "Not a valid bookmark."
    ErrInvalidArgument = 3001, // "Invalid argument." (a position outside the keyset, an unknown type)
    ErrBadLogin = 3029, // "Not a valid account name or password." (the server refused the login)
    // (ours) The server took no further session: the role's connection limit is reached...
    ErrUserSessionLimit = 3239,
    // ...or the server's own (max_connections, or the database's connection limit).
    ErrServerSessionLimit = 3240,
    ErrEngine = 3000 // any other engine failure; the description holds SQLite's message
};

enum RecordsetType { dbOpenTable = 1, dbOpenDynaset = 2 };
enum EditMode { dbEditNone = 0, dbEditInProgress = 1, dbEditAdd = 2 };

// An opaque mark of a row: its key in the base table. Empty when there was no current row.
using Bookmark = QByteArray;

class Connection;
class Database;
class Recordset;

// A criterion of FindFirst: one column compared with one value. The value is always data,
// never SQL; text compares without regard to case (Unicode).
struct Criterion
{
    QString column;
    QVariant value;

    // Reads the program's criterion texts of the form "column = 12" (a number) or
    // "column = 'text'" (a quoted text, '' standing for one quote). Throws ErrSyntax otherwise.
    static Criterion parse(const QString &text);
};

// True when a stored value matches a criterion value under the engine's rules: numbers by
// value, text without regard to case, dates by day; null never matches.
bool valuesMatch(const QVariant &stored, const QVariant &wanted);

// Whether a database name is a server's connection setting rather than a file path: a URI
// (postgresql://... or postgres://...) or libpq's keyword form (host=... dbname=...: it begins
// with a word and "="; a file of such a name is written ./host=x).
bool isServerUri(const QString &name);

// What a server setting (either form) is worth: Usable when libpq reads it and it holds no
// password (in any of its spellings: user:password@, ?password=, password=). libpq's reasons for
// an unreadable setting are not passed on: they may quote the part that holds a password.
enum class ServerUri { Usable, Unreadable, HoldsPassword };
ServerUri checkServerUri(const QString &uri);

// A server setting as messages may name it: a usable one as it is written; one that holds a
// password as its other settings in the keyword form (user=ana host=db dbname=tarnel); one that
// cannot be read as "(unreadable server address)". Never the password.
QString serverDisplayName(const QString &uri);

class Workspace
{
public:
    // Opens an existing database file, shared and writable. Never creates a file and never
    // writes to it: a missing file gives ErrFileNotFound, a file that is not a database (an
    // empty one included) ErrNotADatabase, an unreadable one ErrCannotOpen.
    // A name that is a server URI (postgresql://... or postgres://...) opens that database on
    // the server instead, with libpq's usual places for the role and the password; a URI that
    // holds a password is refused (ErrCannotOpen), as is a server that cannot be reached.
    std::unique_ptr<Database> OpenDatabase(const QString &path);
    // The same, logging in to a server as the given role with the given password (ErrBadLogin
    // when the server refuses them). For a file the credentials are not used.
    std::unique_ptr<Database> OpenDatabase(const QString &path, const QString &user, const QString &password);

    // Whether the server a URI names answers, before anyone logs in (no credentials are sent).
    // Throws ErrCannotOpen naming the server when the URI is unusable (checkServerUri) or the
    // server does not answer or accepts no connections now.
    void CheckServer(const QString &uri);

    // The login this workspace gives the databases it opens on the server `uri` without
    // credentials of their own (the data controls open their own connections after the login).
    // Kept in memory only, for that one URI; clearServerLogin forgets it.
    void setServerLogin(const QString &uri, const QString &user, const QString &password);
    void clearServerLogin();

private:
    QString m_loginUri;
    QString m_loginUser;
    QString m_loginPassword;
    // The last server connection opened with credentials, while something holds it: the
    // databases opened afterwards on the login's URI share it (one session per desktop).
    std::weak_ptr<Connection> m_serverConnection;
    QString m_serverConnectionUri;
    QString m_serverConnectionUser;
};

class DBEngine
{
public:
    static Workspace &Workspaces(int index);
};

class Database
{
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens a table name or a query text as a dynaset: the base table's keys in query order,
    // rows read on demand, first row current (BOF and EOF both True when empty).
    std::unique_ptr<Recordset> OpenRecordset(const QString &source, int type = dbOpenDynaset);
    // The whole result of a read-only query, read at once, each row its columns' values in the
    // query's order: no dynaset (no keys, no edits, nothing left open), and on a server one
    // round trip. For a small result that is only read (the login's own row). With `tables`,
    // the tables the dynasets opened next read from are looked up in the same round trip, so
    // that opening them asks no more of a server's catalog.
    std::vector<std::vector<QVariant>> ReadRows(const QString &query, const QStringList &tables = {});
    // Gets ready for the dynasets opened next: on a server, the session that reads their keys
    // logs in now, in the background, while the requests made meanwhile go on. Nothing on a file.
    void PrepareKeyReads();
    // Waits for that session's login and throws its error (a session limit reached) now rather
    // than at the first dynaset's open.
    void AwaitKeyReads();
    // Also closes every recordset opened on it: they refuse every use (3420) from then on.
    void Close();
    bool isOpen() const;
    QString Name() const;
    // Whether the server checked a password when this connection logged in (false for a file,
    // and for a server that lets the role in without one: trust or peer authentication).
    bool PasswordChecked() const;

private:
    friend class Workspace;
    friend class Recordset;
    explicit Database(std::shared_ptr<Connection> connection);
    struct Private;
    std::unique_ptr<Private> d;
};

// One column of the current row (or of the open AddNew/Edit buffer).
class Field
{
public:
    QString Name() const;
    QVariant Value() const;
    // Needs an open AddNew/Edit buffer (3020). The value is converted for the column: a DATE
    // column takes a QDate or ISO 8601 text (other text: ErrDataType), empty text is null for a
    // number or date column; a column of a joined table cannot be set (ErrFieldNotUpdatable).
    void setValue(const QVariant &value);

private:
    friend class Recordset;
    Field(Recordset *recordset, int index)
        : m_recordset(recordset)
        , m_index(index)
    { }
    Recordset *m_recordset;
    int m_index;
};

// One row of a pass over a recordset (Recordset::scanRows): the values of the columns asked
// for, in that order. Read from the engine's result as it stands, without a QVariant or a
// QString of its own where it need not make one; valid only during the visit it is given to.
class ScanRow
{
public:
    // The value as Fields(...).Value() gives it.
    QVariant value(int index) const;
    // Whether that value is a whole number (a qint64 as the engines give them); if so, `number` is it.
    bool wholeNumber(int index, qint64 &number) const;
    // Appends the value's text, as value(index).toString() gives it (nothing for null).
    void appendText(int index, QString &text) const;
    // At least as many characters as appendText adds, for reserving a text.
    qsizetype textSizeBound(int index) const;
    // The same text written at `out`, which has room for textSizeBound(index) characters;
    // returns where it ends. For building one text of several values in one allocation.
    QChar *writeText(int index, QChar *out) const;

private:
    friend class Recordset;
    struct Pass;
    const Pass *m_pass = nullptr; // the row the pass's statement stands on
    const std::vector<QVariant> *m_values = nullptr; // or a row held in memory
};

// A row as read, for a later Edit that checks it is still so: the values as Fields(i).Value()
// gives them, and, by column, the texts as stored where a value is not exactly its stored text
// (bytes that are not UTF-8 read with U+FFFD in their place, a leading byte-order mark, a date
// column's text beyond its date). Those compare as stored, the values as read.
struct RowAsRead
{
    std::vector<QVariant> values;
    std::vector<std::pair<int, QByteArray>> storedTexts; // mostly empty
};

// A dynaset. Emits signals so a data control and a grid model can follow it.
class Recordset : public QObject
{
    Q_OBJECT

public:
    ~Recordset() override;

    bool Bof() const; // BOF: before the first row (also True on an empty result)
    bool Eof() const; // EOF: after the last row (also True on an empty result)
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();

    // Searches from the first row; the first match becomes current. NoMatch() tells the result;
    // when nothing matches there is no current row. A criterion on the key column needs no scan.
    void FindFirst(const Criterion &criterion);
    void FindFirst(const QString &criterion) { FindFirst(Criterion::parse(criterion)); }
    bool NoMatch() const;

    Field Fields(const QString &name);
    Field Fields(int index);
    int FieldCount() const;
    QString FieldName(int index) const;
    // The declared type of a result column ("INTEGER", "TEXT", "DATE", ...), as the table declares it.
    QString FieldType(int index) const;
    // Whether a result column belongs to the base table and so can be written.
    bool FieldUpdatable(int index) const;
    int FieldIndex(const QString &name) const; // -1 when unknown; case-insensitive
    QVariant Collect(const QString &name) const;
    void setCollect(const QString &name, const QVariant &value);

    void AddNew();
    void Edit();
    // The current row as it is read now (not the open buffer), for Edit(asRead); no current
    // row: 3021.
    RowAsRead rowAsRead() const;
    // Edit of a row that the caller read earlier with rowAsRead() (fields past the end of its
    // values are not checked). When another user or program has changed any of the row's
    // base-table columns since, nothing opens: ErrDataChanged (3197). Update then writes the
    // changed columns only where the row still holds what was read, so no write in between is
    // undone either. A text the read does not give back exactly is compared as stored, so such a
    // row can be edited, and an edit of another column leaves its bytes as they are.
    void Edit(const RowAsRead &asRead);
    void Update();
    void CancelUpdate();
    int EditMode() const;
    // Whether a value of the open buffer differs from the row (or from the defaults after AddNew).
    bool BufferChanged() const;

    Bookmark bookmark() const; // Bookmark (get); empty when there is no current row; 3167 on a deleted row
    // A mark of another recordset, or of a row not in this one: 3159; of a row deleted here: 3167.
    void setBookmark(const Bookmark &mark);
    Bookmark LastModified() const;

    // Removes the current row (not the open AddNew row: that is 3021; CancelUpdate drops it).
    void Delete();
    // Removes the current row only while its base-table columns still hold what the caller read
    // with rowAsRead(); when another user or program changed or removed it since, nothing is
    // deleted: ErrDataChanged (3197), and the row stays current.
    void Delete(const RowAsRead &asRead);
    void Close();
    bool isOpen() const;

    // What a grid needs: the number of rows in the keyset, the current row's position in it
    // (-1 when none), moving to a position, and reading any row without moving.
    // The keyset is fixed when the query opens; its keys arrive in pages (the first and the
    // last at once, those between in the background), so the rows known so far are the first
    // keys read, then the query's last page, then the rows added here; keysArrived tells of
    // each new page, which goes before the last page. RecordCount() counts the rows known so
    // far and is exact once KeysComplete() and once the last row was reached (after MoveLast
    // it reads the keys before the last page); AbsolutePosition() is the position in the whole
    // keyset (it waits for the keys before the current row); setAbsolutePosition() too. An
    // operation that needs a row not yet known waits for the keys up to it, no further.
    // knownCount(), knownPosition() and setKnownPosition() count in the rows known so far
    // and never wait: a grid shows those rows.
    // While an AddNew buffer is open, AbsolutePosition() stays on the row current before it (as
    // bookmark() does) and valueAt(RecordCount(), column) reads the new row's buffer; while an
    // Edit buffer is open, valueAt on the current row reads the buffer. A row deleted by another
    // connection reads as null in valueAt and as ErrRecordDeleted in Fields().
    int RecordCount() const;
    bool KeysComplete() const;
    void ReadAllKeys(); // waits for every key; moves nothing
    int AbsolutePosition() const;
    void setAbsolutePosition(int position);
    int knownCount() const;
    int knownPosition() const;
    void setKnownPosition(int position);
    QVariant valueAt(int position, int column) const;
    // The stored values of the given columns of every row, in keyset order, without moving:
    // one pass over the query instead of a read per row, for filling a list. visit gets the
    // row's position and the values in the order of the columns asked for; rows deleted
    // meanwhile are left out.
    void scanRows(const std::vector<int> &columns,
        const std::function<void(int position, const std::vector<QVariant> &values)> &visit) const;
    // The same pass, each row given as it stands in the engine's result: for a large list, no
    // value is copied that the visit does not read.
    void scanRows(
        const std::vector<int> &columns, const std::function<void(int position, const ScanRow &row)> &visit) const;

    // Called before the current row changes for any reason (a move, a bookmark, AddNew,
    // FindFirst, Close). The data control writes its bound fields' edits here; throwing from
    // the hook stops the change and leaves the row where it was.
    void setAboutToLeaveRow(std::function<void()> hook);

signals:
    void currentChanged(); // after every change of the current row, also after AddNew
    void rowInserted(int position);
    // Keys of the query that arrived: rows at position.. position + count - 1, before the
    // query's last page and the rows added through this recordset (whose positions move down
    // by count).
    void keysArrived(int position, int count);
    void rowRemoved(int position);
    void rowChanged(int position);
    void bufferStarted(); // AddNew or Edit opened a buffer
    void bufferEnded(); // Update or CancelUpdate closed it
    void closed();

private:
    friend class Database;
    friend class Field;
    explicit Recordset(std::shared_ptr<Connection> connection);
    void leaveRow();
    void dropBuffer();
    void leaveRowAndDropBuffer();
    void remove(const RowAsRead *asRead); // Delete, checked against the row as read when given
    // Makes a row current (where is a Private::Where) and tells listeners when announce is set.
    void settle(int where, int position, bool announce);
    QVariant fieldValue(int index) const;
    void setFieldValue(int index, const QVariant &value);
    void requireOpen() const;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace dao
