// tarnel-admin sync against real CardDAV servers, each case on each of them: Debian's radicale and
// Debian's xandikos (behind the tests' own authenticating proxy, as it is deployed behind a web
// server), started on loopback ports with a password by the test fixtures
// (tests/sync/radicale-server, tests/sync/xandikos-server). The "phone" of these tests writes
// cards to the server directly, as a phone's address book would.

#include "platform/dao/Connection.h"
#include "sync/DavClient.h"
#include "tools/AdminRunner.h"
#include "tools/AdminServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <csignal>

using carddav::DavClient;
using carddav::DavRequest;
using carddav::DavResponse;

namespace {

// The server's base URL (http://127.0.0.1:PORT/), its user and password, from the files its
// fixture wrote into its folder.
struct Server
{
    // Declared ahead of the other members on purpose: members are initialised in the order of
    // declaration, and base, user and password are each read through file(), which needs the
    // folder to be set by then.
    QString folder;
    QUrl base;
    QString user;
    QString password;

    // TestCardDav holds a Server as a member before a fixture is known; init() replaces this empty
    // one at the start of a case.
    Server() = default;
    // Reads the fixture's three files once, while constructing. A fixture that did not start shows
    // as an invalid base or an empty password, which is what init() looks at before it lets a case
    // run.
    explicit Server(const QString &fixtureFolder)
        : folder(fixtureFolder)
        , base(QUrl(file(QStringLiteral("url"))))
        , user(file(QStringLiteral("user")))
        , password(file(QStringLiteral("password")))
    { }

    // One of the fixture's files: url, tls-url, user, password, books (the folder holding a
    // user's books, books/USER/BOOK/*.vcf), tls-untouched (a path that exists once a request
    // has come through TLS).
    QString file(const QString &name) const
    {
        // Trimming takes off the line end a file may close with, which would otherwise end up
        // inside a URL, a login or a path. A password that begins or ends with a blank would lose
        // it here.
        return QString::fromUtf8(fileBytes(folder + QLatin1Char('/') + name)).trimmed();
    }

    // A new address book's URL, as a user gives it: with the login name.
    QString book(const QString &name) const
    {
        QUrl url = base;
        url.setUserName(user);
        url.setPath(QStringLiteral("/%1/%2/").arg(user, name));
        return url.toString();
    }
};

// The phone: writes and reads cards on the server without Tarnel.
class Phone
{
public:
    // Opens the client with the book's address but does not create the book: that takes makeBook()
    // or an earlier sync. m_path repeats the path that Server::book() builds, so the two must be
    // changed together.
    Phone(const Server &server, const QString &book)
        : m_client(QUrl(server.book(book)), server.user, server.password.toStdString())
        , m_path(QStringLiteral("/%1/%2/").arg(server.user, book))
    { }

    // The path is absolute on the server and replaces the one in the client's URL, so a request
    // can address the book or a single card while host, port and login stay the same. Failures are
    // not reported here; callers judge the status in the response.
    DavResponse request(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(),
        const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        // A copy of the client's address, so that setting the path for one request leaves the next
        // one unaffected.
        QUrl url = m_client.collection();
        url.setPath(path);
        // A card is a vCard, every other body DAV's XML (xandikos refuses a body of another type).
        const QByteArray type = body.isEmpty()
            ? QByteArray()
            : QByteArray(method == "PUT" ? "text/vcard" : "application/xml; charset=utf-8");
        // The values are matched to the fields of DavRequest by position: method, address, body,
        // content type, headers. Several of them are byte arrays, so two of those swapped would
        // still compile.
        return m_client.run(DavRequest { method, url, body, type, headers });
    }
    // Sends an MKCOL with a body that names the resource type, since a plain MKCOL would make an
    // ordinary folder and not an address book. Only 201 counts as success, so asking for a book
    // that exists already gives false.
    bool makeBook()
    {
        return request("MKCOL", m_path,
                   "<?xml version=\"1.0\"?><d:mkcol xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
                   "<d:set><d:prop><d:resourcetype><d:collection/><c:addressbook/></d:resourcetype></d:prop></d:set>"
                   "</d:mkcol>")
                   .status
            == 201;
    }
    // Sends no condition along, so it replaces whatever the server holds under that name, as the
    // cases need to stage a change behind the sync's back. A new name is expected to give 201;
    // cases that replace a card accept the whole 2xx range, because servers may answer an update
    // with 204 or another success code.
    int put(const QString &name, const QByteArray &card) { return request("PUT", m_path + name, card).status; }
    // The name must not be empty: m_path on its own is the address of the book itself, not of a
    // card. Callers often pass the result of find(), which is empty when nothing matches.
    int remove(const QString &name) { return request("DELETE", m_path + name).status; }
    // An empty result stands for every status other than 200, so a missing card and a refused
    // request look the same to the caller. Cases that go on to edit the text rely on the card
    // having been found first.
    QByteArray get(const QString &name)
    {
        const DavResponse r = request("GET", m_path + name);
        return r.status == 200 ? r.body : QByteArray();
    }
    // Every card of the book: file name -> text.
    QMap<QString, QByteArray> cards()
    {
        // One listing, then one GET for each card listed. The map is ordered by file name, which
        // makes two snapshots comparable with QCOMPARE whatever order the server lists its cards
        // in. These requests belong to the phone's own client and do not enter the counts that
        // traffic() reads from a sync.
        QMap<QString, QByteArray> result;
        // Depth 1 asks for the book and what lies directly in it; with Depth 0 the answer would
        // describe the book alone. The ETag is requested because a PROPFIND has to name some
        // property, while the code below uses just the href of each entry.
        const DavResponse r = request("PROPFIND", m_path,
            "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/></d:prop></d:propfind>",
            { { "Depth", "1" } });
        // With or without a namespace prefix (radicale writes none, xandikos "ns0:").
        static const QRegularExpression href(QStringLiteral("<(?:\\w+:)?href>([^<]+)</(?:\\w+:)?href>"));
        // Goes through the hrefs in the text of the answer rather than parsing the XML, which is
        // enough because a card's address is the one thing needed from it.
        for (auto it = href.globalMatch(QString::fromUtf8(r.body)); it.hasNext();) {
            // Hrefs come percent-encoded, while QUrl::setPath() in request() takes a decoded path
            // and encodes it again. Without decoding here, a name such as "a%20b.vcf" would be
            // asked for with its percent sign encoded a second time.
            const QString path = QUrl::fromPercentEncoding(it.next().captured(1).toUtf8());
            // The listing includes the book itself, whose address ends with a slash; it is no card
            // and must not be fetched as one.
            if (path.endsWith(QLatin1Char('/')))
                continue;
            // Keeps what follows the last slash, so it makes no difference whether the server
            // writes an href as a path or as a full URL: "/seller/first/ana.vcf" gives "ana.vcf".
            const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            result.insert(name, get(name));
        }
        return result;
    }
    // The card that holds text (a name, a number), or an empty name.
    QString find(const QString &text)
    {
        // Downloads the whole book for each call and takes the first match in file name order. The
        // search is a plain substring over the raw card text, so the text must be one that a
        // single card holds, and one that a folded line does not split: "011 1" would match "011
        // 12" as well.
        const auto all = cards();
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (QString::fromUtf8(it.value()).contains(text))
                return it.key();
        }
        return QString();
    }

private:
    DavClient m_client;
    QString m_path;
};

// Puts the values in as they are, without vCard escaping, so they must hold no comma, semicolon or
// line break. For uid p1, first Petar and last Petrovic the name lines read "FN:Petar Petrovic"
// and "N:Petrovic;Petar;;;".
QByteArray vcard(const QString &uid, const QString &first, const QString &last, const QString &extra)
{
    QString text
        = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nFN:%2 %3\r\nN:%3;%2;;;\r\n").arg(uid, first, last);
    // Extra must consist of complete lines, each with its own CR LF, because END:VCARD follows
    // directly and would otherwise be glued to the last of them.
    text += extra;
    text += QStringLiteral("END:VCARD\r\n");
    return text.toUtf8();
}

// Changes the database file through a handle of its own, outside the program under test, which is
// how the cases stage an edit made since the last sync. An SQL error is printed and reported as
// false, so a caller that needs the change wraps the call in QVERIFY.
bool exec(const QString &db, const QString &sql)
{
    sqlite3 *handle = nullptr;
    if (sqlite3_open(db.toUtf8().constData(), &handle) != SQLITE_OK)
        return false;
    // Has to come before the first statement: SQLite refuses a statement that depends on a
    // collation the connection does not know, and collations are registered per connection, not
    // stored in the file.
    dao::Connection::registerCollations(handle);
    char *message = nullptr;
    const bool ok = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok)
        qWarning("%s", message);
    // The message stays null when the statement succeeds, and sqlite3_free() accepts null, so both
    // outcomes can share this line. It has to follow the warning, which still reads the text.
    sqlite3_free(message);
    sqlite3_close(handle);
    return ok;
}

// Adds a person under SalesPersonID 1. The values are pasted between single quotes, so none may
// hold an apostrophe. A null QString becomes an empty text and not an SQL NULL, which is how a
// person with a company and no name is made.
bool addPerson(const QString &db, const QString &first, const QString &last, const QString &phone,
    const QString &company = QString(), const QString &city = QString())
{
    // The order of the arguments is not that of the parameters: %3 is the city, %4 the company and
    // %5 the phone, following the columns of the statement.
    QString sql
        = QStringLiteral("INSERT INTO Person (SalesPersonID, FirstName, LastName, Address, City, State, ZipCode, "
                         "Company, Title, Department, Phone, FAX, EMail, Notes) VALUES (1, '%1', '%2', '', '%3', "
                         "'', '', '%4', '', '', '%5', '', '', '')")
              .arg(first, last, city, company, phone);
    return exec(db, sql);
}

// The person is looked up by last name alone, so a case must keep last names distinct in its
// database. The column is pasted in as SQL and may be whatever SQLite accepts there.
QString personValue(const QString &db, const QString &column, const QString &last)
{
    return queryValue(db, QStringLiteral("SELECT %1 FROM Person WHERE LastName = '%2'").arg(column, last));
}

// Text that is not a number becomes 0, so the answer to a query that gives no number cannot be
// told from a count of zero.
int count(const QString &db, const QString &sql)
{
    return queryValue(db, sql).toInt();
}

// "requests: 2 (cards read 0, sent 0)" of a sync's summary.
struct Traffic
{
    // The three start at -1 so that a run whose summary has no such line cannot pass for a quiet
    // one: comparing with 0 or 2 then fails.
    int requests = -1;
    int read = -1;
    int sent = -1;
};

// Takes the numbers from the program's standard output, in the order in which Traffic declares its
// fields. The wording of that summary line is thus part of what these tests fix: if it changes,
// every comparison of traffic fails with -1.
Traffic traffic(const AdminRun &run)
{
    static const QRegularExpression re(QStringLiteral("requests: (\\d+) \\(cards read (\\d+), sent (\\d+)\\)"));
    const auto m = re.match(run.out);
    if (!m.hasMatch())
        return {};
    return { m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt() };
}

// Connections the server on the loopback port still holds: accepted or waiting to be, and those
// whose client has gone while the server is still answering (Linux's /proc/net/tcp; the server
// closes each connection once it has answered its one request).
int openServerConnections(int port)
{
    // Where the table cannot be opened the result is -1, which is never the awaited 0, so the
    // waiting case times out instead of going on as if the server were idle.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int open = 0;
    for (const QByteArray &line : table.readAll().split('\n')) {
        // The columns are padded with varying runs of blanks; simplified() reduces them to one, so
        // the split gives fixed positions. Matching the local address picks the server's end of a
        // connection, since the client's end has this address as its remote one. The heading line
        // and the listening socket itself fall out through the address and the state.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl local_address rem_address st ...: 01 established, 03 SYN received, 08 close wait.
        if (fields.size() > 3 && fields.at(1) == local
            && (fields.at(3) == "01" || fields.at(3) == "03" || fields.at(3) == "08"))
            ++open;
    }
    return open;
}

// Gives for example "first-3f9a01bc". The servers and the temporary folder outlive a single case,
// so a fixed name could meet the leftovers of another one. Some cases take the last eight
// characters as a tag for their database users, so the length of this suffix must not change
// without them.
QString uniqueName(const char *what)
{
    return QStringLiteral("%1-%2").arg(QLatin1String(what), QUuid::createUuid().toString(QUuid::Id128).left(8));
}

} // namespace

// Runs the real program as a separate process and then looks at the two ends it worked on: the
// database through SQL, the server through Phone. Cases keep apart by using books and databases of
// their own; the download rows of the killed sync are the exception and share one book for each
// server.
class TestCardDav : public QObject
{
    Q_OBJECT

    Server m_server;
    // Shared by the cases of a run and removed together with the test object, so a file name must
    // not be used twice in it. Names derived from uniqueName() take care of that.
    QTemporaryDir m_dir;

    // An empty result means that the database could not be made. Cases that pass it on without a
    // check fail at the next step that opens the file.
    QString newDatabase(const QString &name)
    {
        QString path = m_dir.filePath(name + QStringLiteral(".mdb"));
        if (!makeDatabase(path))
            return QString();
        return path;
    }

    // Logs in to the database as petar, so it suits databases made by newDatabase(); cases with
    // other users call runAdmin() themselves. The server's password is fed in as a line on
    // standard input, and extra options go after the URL.
    AdminRun sync(const QString &db, const QString &url, const QStringList &extra = {})
    {
        return runAdmin(QStringList { QStringLiteral("sync"), db, QStringLiteral("petar"), url } + extra,
            m_server.password.toUtf8() + "\n");
    }

    // A database with the given persons (last names; phones 011 1, 011 2, ...) synced with a new book.
    QString synced(const QString &book, const QStringList &lastNames)
    {
        // The order of the names matters to the callers: the first person gets "011 1", the second
        // "011 2" and so on, and the cases replace exactly these numbers in the cards. Everyone is
        // called Ana, which is why the conflict messages speak of "Ana Aleksic".
        const QString db = newDatabase(book);
        int phone = 0;
        for (const QString &last : lastNames)
            addPerson(db, QStringLiteral("Ana"), last, QStringLiteral("011 %1").arg(++phone));
        // The book does not exist at this point, so this sync creates it and uploads everyone.
        const AdminRun run = sync(db, m_server.book(book));
        // The caller only sees an empty name when the sync fails, so the program's own output is
        // printed here to leave a trace of the reason.
        if (run.exitCode != 0)
            qWarning("%s%s", qPrintable(run.out), qPrintable(run.err));
        return run.exitCode == 0 ? db : QString();
    }

private slots:
    // Every case runs on each server: the environment variable that names its fixture's folder,
    // and a sync-token the server does not know, in the form of its own tokens. TARNEL_DAV_SERVERS
    // names the servers of a run (CTest runs each in a process of its own).
    void initTestCase_data()
    {
        // These are global data: Qt Test repeats the test functions for each row added here, and
        // the rows are read with QFETCH_GLOBAL instead of QFETCH.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("unknownToken");
        // With the variable unset the list must be empty, which stands for no restriction.
        // SkipEmptyParts ensures that: a plain split of an empty text gives one empty entry, the
        // list would not be empty, and no server would match.
        const QStringList only = qEnvironmentVariable("TARNEL_DAV_SERVERS").split(QLatin1Char(','), Qt::SkipEmptyParts);
        const auto add = [&only](const char *name, const char *fixture, const QString &token) {
            // Compares whole names, so "radicale,xandikos" selects both servers while a shortened
            // name selects none.
            if (only.isEmpty() || only.contains(QLatin1String(name)))
                QTest::newRow(name) << QString::fromLatin1(fixture) << token;
        };
        add("radicale", "TARNEL_RADICALE",
            QStringLiteral("http://radicale.org/ns/sync/") + QString(64, QLatin1Char('0')));
        add("xandikos", "TARNEL_XANDIKOS", QString(40, QLatin1Char('0')));
    }

    // Without the temporary folder no database can be made. When this check fails, Qt Test skips
    // the test functions altogether instead of letting each one fail on its own.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Qt Test calls this before each test function and each of its data rows, and does not run the
    // function when a check here fails.
    void init()
    {
        QFETCH_GLOBAL(QString, fixture);
        QVERIFY2(!qEnvironmentVariableIsEmpty(fixture.toLatin1().constData()),
            qPrintable("run through CTest: the fixture named by " + fixture + " starts the server"));
        // Built anew for each case because the global row, and with it the server, may have
        // changed since the last one.
        m_server = Server(qEnvironmentVariable(fixture.toLatin1().constData()));
        // An empty address makes an invalid QUrl, so a folder without the fixture's files is
        // caught here and not in the middle of a case.
        QVERIFY2(m_server.base.isValid() && !m_server.password.isEmpty(),
            qPrintable("the fixture in " + m_server.folder + " did not start"));
    }

    // Three persons meet two cards, and one of them is on both sides. The download brings Jelena,
    // the upload sends Milan and the company, Petar is paired, so both sides end with four: 3 + 1
    // persons and 2 + 2 cards.
    void firstSyncPairsUploadsAndDownloadsThenNothingTravels()
    {
        const QString book = uniqueName("first");
        const QString db = newDatabase(book);
        QVERIFY(addPerson(db, QStringLiteral("Petar"), QStringLiteral("Petrovic"), QStringLiteral("+381 11 111")));
        QVERIFY(addPerson(db, QStringLiteral("Milan"), QStringLiteral("Ilic"), QStringLiteral("011 222")));
        // A person without a name still has to reach the server; the card is found further down by
        // its company.
        QVERIFY(addPerson(db, QString(), QString(), QStringLiteral("011 333"), QStringLiteral("Tisa Plast")));
        Phone phone(m_server, book);
        QVERIFY(phone.makeBook());
        // Petar is on the phone too, his number written otherwise, with a photo: one person, not two.
        QCOMPARE(
            phone.put(QStringLiteral("petar.vcf"),
                vcard(QStringLiteral("p1"), QStringLiteral("Petar"), QStringLiteral("Petrovic"),
                    QStringLiteral("TEL;TYPE=CELL:+381 (11) 111\r\nPHOTO;VALUE=uri:https://example.org/p.jpg\r\n"))),
            201);
        // Exists on the phone alone, so it accounts for the one person that the first sync adds in
        // Tarnel.
        QCOMPARE(phone.put(QStringLiteral("jelena.vcf"),
                     vcard(QStringLiteral("j1"), QStringLiteral("Jelena"), QStringLiteral("Jankovic"),
                         QStringLiteral("TEL:064 444\r\n"))),
            201);

        const AdminRun first = sync(db, m_server.book(book));
        QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
        QVERIFY2(first.out.contains(QStringLiteral("in Tarnel: 1 added, 0 changed, 0 deleted")), qPrintable(first.out));
        QVERIFY2(
            first.out.contains(QStringLiteral("on the server: 2 added, 0 changed, 0 deleted")), qPrintable(first.out));
        QVERIFY2(
            first.out.contains(QStringLiteral("paired (the same person on both sides): 1")), qPrintable(first.out));
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM Person")), 4);
        QCOMPARE(personValue(db, QStringLiteral("Phone"), QStringLiteral("Jankovic")), QStringLiteral("064 444"));
        // The state after the first sync; it serves for the checks below and again at the end,
        // where the second sync must have left the cards byte for byte the same.
        const auto cards = phone.cards();
        QCOMPARE(cards.size(), 4);
        // Petar's card keeps its file name and its photo, so pairing linked the person to the
        // existing card instead of replacing it with a new one.
        QVERIFY(cards.value(QStringLiteral("petar.vcf")).contains("PHOTO"));
        QVERIFY(!phone.find(QStringLiteral("Tisa Plast")).isEmpty());

        // Nothing changed: only the collection and its changes are asked for, no card travels.
        const AdminRun second = sync(db, m_server.book(book));
        QVERIFY2(second.exitCode == 0, qPrintable(second.out + second.err));
        QVERIFY2(second.out.contains(QStringLiteral("changes by sync-token")), qPrintable(second.out));
        QVERIFY2(
            second.out.contains(QStringLiteral("in Tarnel: 0 added, 0 changed, 0 deleted")), qPrintable(second.out));
        QVERIFY2(second.out.contains(QStringLiteral("on the server: 0 added, 0 changed, 0 deleted")),
            qPrintable(second.out));
        // The two requests are the one for the collection and the one for its changes. A sync that
        // listed the cards again or fetched one to compare it would show up here, even with the
        // right result.
        const Traffic t = traffic(second);
        QCOMPARE(t.requests, 2);
        QCOMPARE(t.read, 0);
        QCOMPARE(t.sent, 0);
        QCOMPARE(phone.cards(), cards);
    }

    // A sync-token the server no longer knows: the sync compares every card's ETag instead, and
    // still reads only what changed.
    void forgottenSyncTokenFallsBackToETags()
    {
        QFETCH_GLOBAL(QString, unknownToken);
        const QString book = uniqueName("token");
        // The second name gets the number "011 2", which is replaced in its card below.
        const QString db = synced(book, { "Aleksic", "Bogdanovic", "Cvetkovic" });
        QVERIFY(!db.isEmpty());
        Phone phone(m_server, book);
        const QString name = phone.find(QStringLiteral("Bogdanovic"));
        QByteArray card = phone.get(name);
        card.replace("011 2", "064 202");
        QVERIFY(phone.put(name, card) / 100 == 2);
        // Has no WHERE because this database has been synced with a single book. The ETags stored
        // for the cards are left alone, and the fallback depends on them.
        QVERIFY(exec(db, QStringLiteral("UPDATE CardDavBook SET SyncToken = '%1'").arg(unknownToken)));

        const AdminRun run = sync(db, m_server.book(book));
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(!run.out.contains(QStringLiteral("changes by sync-token")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("in Tarnel: 0 added, 1 changed, 0 deleted")), qPrintable(run.out));
        // One card read out of three shows that the fallback compares ETags first and fetches just
        // the card whose ETag differs.
        QCOMPARE(traffic(run).read, 1);
        QCOMPARE(traffic(run).sent, 0);
        QCOMPARE(personValue(db, QStringLiteral("Phone"), QStringLiteral("Bogdanovic")), QStringLiteral("064 202"));

        // The sync after the fallback is back to a sync-token and two requests, so the fallback
        // must have stored a token that the server knows in place of the unknown one.
        const AdminRun again = sync(db, m_server.book(book));
        QVERIFY2(again.out.contains(QStringLiteral("changes by sync-token")), qPrintable(again.out));
        QCOMPARE(traffic(again).requests, 2);
    }

    // A server database syncs as a file does: its state in the server's tables, which check
    // knows, and which each user reads only of their own.
    void serverDatabaseSyncsAsAFileDoes()
    {
        const QString book = uniqueName("server");
        const QByteArray davPassword = m_server.password.toUtf8() + "\n";
        // Roles are the whole server's: names of this run only.
        const QString tag = book.right(8);
        // The tag comes from the unique book name, so a role left behind by an earlier run cannot
        // clash with these.
        const QString petar = QStringLiteral("petar") + tag;
        const QString mira = QStringLiteral("mira") + tag;
        const QString ana = QStringLiteral("ana") + tag;
        AdminServerDatabase db;
        for (const QString &user : { petar, mira })
            QCOMPARE(runOnServer({ QStringLiteral("add-user"), db.uri(), user }, "lozinka\n").exitCode, 0);
        // Takes the salesPersonID from the row of the user just added and crosses it with two
        // value pairs, which gives two persons. The name is compared in capitals because that is
        // how it is stored. If no user matched, nothing would be inserted and the expected "2
        // added" below would fail.
        db.exec(QStringLiteral("INSERT INTO Person (SalesPersonID, FirstName, LastName, Phone) SELECT salesPersonID, "
                               "'Ana', v.last, v.phone FROM SalesPerson, (VALUES ('Tomic', '011 5'), ('Zoric', "
                               "'011 6')) v(last, phone) WHERE UserName = '%1'")
                    .arg(petar.toUpper()));
        // The database is a parameter because the same call later syncs the empty one. The
        // password on standard input is the one for the address book server; what the database
        // server needs comes with the environment.
        const auto syncServer = [&](const AdminServerDatabase &target, const QString &user) {
            return runAdmin({ QStringLiteral("sync"), target.uri(), user, m_server.book(book) }, davPassword, QString(),
                serverEnvironment());
        };

        // The first sync, to a book that does not exist yet.
        const AdminRun first = syncServer(db, petar);
        QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
        QVERIFY2(first.out.contains(QStringLiteral("address book created")), qPrintable(first.out));
        QVERIFY2(first.out.contains(QStringLiteral("on the server: 2 added")), qPrintable(first.out));
        Phone phone(m_server, book);
        const auto cards = phone.cards();
        QCOMPARE(cards.size(), 2);
        QVERIFY(!phone.find(QStringLiteral("Zoric")).isEmpty());

        // Nothing changed: nothing travels.
        const AdminRun second = syncServer(db, petar);
        QVERIFY2(second.exitCode == 0, qPrintable(second.out + second.err));
        QVERIFY2(second.out.contains(QStringLiteral("changes by sync-token")), qPrintable(second.out));
        QVERIFY2(
            second.out.contains(QStringLiteral("in Tarnel: 0 added, 0 changed, 0 deleted")), qPrintable(second.out));
        QCOMPARE(traffic(second).requests, 2);
        QCOMPARE(traffic(second).sent, 0);
        QCOMPARE(traffic(second).read, 0);
        QCOMPARE(phone.cards(), cards);

        // The sync state is the user's own: its user reads the book and its cards, another user nothing.
        const auto countAs = [&](const QString &user, const char *table) {
            PGconn *conn = TestServer::instance().connect(db.name(), user.toUpper(), QStringLiteral("lozinka"));
            PGresult *result = PQexec(conn, QByteArray("SELECT count(*) FROM ").append(table).constData());
            // The value is copied into a QString before PQclear(), which frees the memory that
            // PQgetvalue() points into.
            QString value = PQresultStatus(result) == PGRES_TUPLES_OK ? QString::fromUtf8(PQgetvalue(result, 0, 0))
                                                                      : QString::fromUtf8(PQerrorMessage(conn));
            PQclear(result);
            PQfinish(conn);
            return value;
        };
        QCOMPARE(countAs(petar, "CardDavBook"), QStringLiteral("1"));
        QCOMPARE(countAs(petar, "CardDavCard"), QStringLiteral("2"));
        // For mira the query must succeed and give 0: a refusal would come back as an error text
        // and fail the comparison. The rows are hidden from her while the table stays readable.
        QCOMPARE(countAs(mira, "CardDavBook"), QStringLiteral("0"));
        QCOMPARE(countAs(mira, "CardDavCard"), QStringLiteral("0"));

        // check knows the sync's tables; a backup carries the sync state.
        const AdminRun check = runOnServer({ QStringLiteral("check"), db.uri() });
        QVERIFY2(check.exitCode == 0 && check.out.contains(QStringLiteral(": ok")), qPrintable(check.out + check.err));
        // The backup goes from the server into a file in the temporary folder, and its message has
        // to name the same numbers as the counts above: one book, two cards.
        const QString file = m_dir.filePath(book + QStringLiteral("-backup.mdb"));
        const AdminRun backup = runOnServer({ QStringLiteral("backup"), db.uri(), file });
        QVERIFY2(backup.exitCode == 0, qPrintable(backup.out + backup.err));
        QVERIFY2(backup.out.contains(QStringLiteral("sync state (1 address book(s), 2 card(s)) was copied")),
            qPrintable(backup.out));

        // An empty server database gets the book's persons.
        AdminServerDatabase empty;
        // A different user, in a database without persons, syncs the same book, so the cards can
        // only travel downwards.
        QCOMPARE(runOnServer({ QStringLiteral("add-user"), empty.uri(), ana }, "lozinka\n").exitCode, 0);
        // Made by an init that knew no sync tables: the first sync makes them as init does now.
        empty.exec(QStringLiteral("DROP TABLE CardDavCard, CardDavBook"));
        const AdminRun download = syncServer(empty, ana);
        QVERIFY2(download.exitCode == 0, qPrintable(download.out + download.err));
        QVERIFY2(download.out.contains(QStringLiteral("in Tarnel: 2 added, 0 changed, 0 deleted")),
            qPrintable(download.out));
        QVERIFY2(download.out.contains(QStringLiteral("on the server: 0 added, 0 changed, 0 deleted")),
            qPrintable(download.out));
        // Joins the person to the user, so it also proves that the downloaded rows were filed
        // under ana, not merely that they arrived.
        QCOMPARE(empty.value(QStringLiteral("SELECT p.Phone FROM Person p JOIN SalesPerson s ON s.salesPersonID = "
                                            "p.SalesPersonID WHERE s.UserName = '%1' AND p.LastName = 'Zoric'")
                                 .arg(ana.toUpper())),
            QStringLiteral("011 6"));
        // The table was dropped above, so a count of 2 shows that it was made again and filled.
        QCOMPARE(empty.value(QStringLiteral("SELECT count(*) FROM CardDavCard")), QStringLiteral("2"));
        QCOMPARE(phone.cards(), cards);
        const AdminRun checkEmpty = runOnServer({ QStringLiteral("check"), empty.uri() });
        QVERIFY2(checkEmpty.exitCode == 0, qPrintable(checkEmpty.out + checkEmpty.err));
    }

    // A copy or backup of a synced database carries the sync state (the keys are kept, so it
    // names the same persons): its next sync goes on from the source's last one. Without it the
    // copy met the cards as new: a person without phone or e-mail and one whose number the phone
    // had changed were doubled on both sides, and a card deleted on the phone came back.
    void copyOrBackupSyncsOnAsTheSource_data()
    {
        // The rows cover both kinds of target and both commands. "backup of server" needs two
        // steps, from the file to a server and from there back to a file, so the sync state has to
        // survive both directions.
        QTest::addColumn<QString>("how");
        QTest::newRow("copy to a file") << "copy";
        QTest::newRow("backup of a file") << "backup";
        QTest::newRow("copy onto a server") << "copy to server";
        QTest::newRow("backup of a server") << "backup of server";
    }

    void copyOrBackupSyncsOnAsTheSource()
    {
        QFETCH(QString, how);
        const QString book = uniqueName("copied");
        // Roles are the whole server's: a user of this run only.
        const QString user = QStringLiteral("vera") + book.right(8);
        // The database is made with the run's own user rather than petar, because a copy onto a
        // server takes its users along and the name must be free there.
        const QString source = m_dir.filePath(book + QStringLiteral(".mdb"));
        QVERIFY(makeDatabase(source, { user }));
        QVERIFY(exec(source,
            QStringLiteral(
                "INSERT INTO Person (SalesPersonID, FirstName, LastName, Phone) VALUES (1, 'Ana', 'Aleksic', "
                "'011 1'), (1, 'Bojan', 'Bez', ''), (1, 'Cveta', 'Cvetkovic', '011 3')")));
        const QByteArray davPassword = m_server.password.toUtf8() + "\n";
        // Gives the source the sync state that the copy is to inherit. The source is not synced
        // again after this, so the changes the phone makes next are still unknown to the state
        // that gets copied.
        const AdminRun first = runAdmin({ QStringLiteral("sync"), source, user, m_server.book(book) }, davPassword);
        QVERIFY2(first.exitCode == 0 && first.out.contains(QStringLiteral("on the server: 3 added")),
            qPrintable(first.out + first.err));
        // Since then, on the phone: a card deleted, a number changed.
        Phone phone(m_server, book);
        // The deletion and the new number are the two changes that the copy's first sync has to
        // report, the one as "1 deleted", the other as "1 changed".
        QCOMPARE(phone.remove(phone.find(QStringLiteral("Aleksic"))) / 100, 2);
        const QString cvetkovic = phone.find(QStringLiteral("Cvetkovic"));
        QByteArray card = phone.get(cvetkovic);
        card.replace("011 3", "064 3");
        QCOMPARE(phone.put(cvetkovic, card) / 100, 2);

        const QString file = m_dir.filePath(book + QStringLiteral("-copy.mdb"));
        // Stays null in the rows that work with files alone. It is declared out here so that the
        // server database lives until the last check, beyond the branch that makes it.
        std::unique_ptr<AdminServerDatabase> server;
        AdminRun made;
        if (how == QLatin1String("copy")) {
            made = runAdmin({ QStringLiteral("copy"), source, file });
        } else if (how == QLatin1String("backup")) {
            made = runAdmin({ QStringLiteral("backup"), source, file });
        } else {
            server = std::make_unique<AdminServerDatabase>(false);
            made = runOnServer({ QStringLiteral("copy"), source, server->uri() });
            // Runs only after a successful copy; otherwise its result would overwrite made and
            // hide the failure of the first step.
            if (how == QLatin1String("backup of server") && made.exitCode == 0)
                made = runOnServer({ QStringLiteral("backup"), server->uri(), file });
        }
        QVERIFY2(made.exitCode == 0, qPrintable(made.out + made.err));
        // Separate from the exit code because the commands can succeed and still mention something
        // that was left out.
        QVERIFY2(!made.out.contains(QStringLiteral("not copied")), qPrintable(made.out));
        if (how != QLatin1String("backup"))
            QVERIFY2(made.out.contains(QStringLiteral("CardDAV sync state (1 address book(s), 3 card(s)) was copied")),
                qPrintable(made.out));

        // True for a single row. A backup of a server also uses a server on the way but ends in a
        // file, and it is the file that is synced and checked from here on.
        const bool onServer = how == QLatin1String("copy to server");
        const AdminRun next
            = runAdmin({ QStringLiteral("sync"), onServer ? server->uri() : file, user, m_server.book(book) },
                davPassword, QString(), serverEnvironment());
        QVERIFY2(next.exitCode == 0, qPrintable(next.out + next.err));
        // Had the state been lost, the three cards would not be recognised as already known. With
        // it, the sync applies just what the phone did: Cvetkovic changed, Aleksic deleted, and
        // nothing goes up.
        QVERIFY2(next.out.contains(QStringLiteral("in Tarnel: 0 added, 1 changed, 1 deleted")), qPrintable(next.out));
        QVERIFY2(
            next.out.contains(QStringLiteral("on the server: 0 added, 0 changed, 0 deleted")), qPrintable(next.out));
        QCOMPARE(phone.cards().size(), 2);
        // The persons are sorted in an inner query and then joined, so the result can be compared
        // as one text. On the server, string_agg with its own ORDER BY builds the same text.
        const QString persons = QStringLiteral("SELECT group_concat(LastName || ' ' || Phone, ', ') FROM (SELECT "
                                               "LastName, Phone FROM Person ORDER BY LastName) p");
        // The blank before the comma is intended: Bojan Bez has no phone, so his entry is the last
        // name, the separating blank and an empty text.
        const QString expected = QStringLiteral("Bez , Cvetkovic 064 3");
        QCOMPARE(onServer ? server->value(QStringLiteral("SELECT string_agg(LastName || ' ' || Phone, ', ' ORDER BY "
                                                         "LastName) FROM Person"))
                          : queryValue(file, persons),
            expected);
        // The copy checks out with the sync state in it (on the server once its user has a password).
        if (onServer)
            QCOMPARE(runOnServer({ QStringLiteral("set-password"), server->uri(), user }, "lozinka\n").exitCode, 0);
        const AdminRun check = runOnServer({ QStringLiteral("check"), onServer ? server->uri() : file });
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    }

    void createsTheAddressBook()
    {
        const QString book = uniqueName("new");
        const QString db = newDatabase(book);
        QVERIFY(addPerson(db, QStringLiteral("Petar"), QStringLiteral("Petrovic"), QStringLiteral("011 1")));
        // Unlike the first case, nothing calls makeBook() beforehand, so the sync itself has to
        // find that the book is absent and create it.
        const AdminRun run = sync(db, m_server.book(book));
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral("address book created")), qPrintable(run.out));
        Phone phone(m_server, book);
        // Depth 0 asks about the book itself. The resource type tells a real address book from a
        // mere folder, which would accept the card too but not be offered to a phone as contacts.
        const DavResponse props = phone.request("PROPFIND", QStringLiteral("/%1/%2/").arg(m_server.user, book),
            "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/></d:prop></d:propfind>",
            { { "Depth", "0" } });
        QCOMPARE(props.status, 207);
        QVERIFY2(props.body.contains("addressbook"), props.body.constData());
        const auto cards = phone.cards();
        QCOMPARE(cards.size(), 1);
        // A reference into the map, valid because cards is kept until the end of the case.
        const QByteArray &card = cards.first();
        // 3.0: radicale names no vCard versions (3.0 is the default), xandikos names 3.0.
        QVERIFY(card.contains("VERSION:3.0"));
        QVERIFY(card.contains("N:Petrovic;Petar;;;"));
        // The card's UID is the one Tarnel keeps for the person, and its file name.
        const QString uid = queryValue(db, QStringLiteral("SELECT UID FROM CardDavCard"));
        // The UID is what links a person to a card. Database, card text and file name have to
        // agree on it.
        QVERIFY(card.contains("UID:" + uid.toUtf8()));
        QCOMPARE(cards.firstKey(), uid + QStringLiteral(".vcf"));
        // The sync's own tables are part of a sound database.
        const AdminRun check = runAdmin({ QStringLiteral("check"), db });
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    }

    void changesTravelBothWays()
    {
        // Each side makes one change of each kind, on six different persons, so nothing conflicts;
        // Jovic and Kostic stay untouched. Both sides end with six again, two deleted and two
        // added.
        const QString book = uniqueName("both");
        const QString db = synced(book, { "Aleksic", "Bogdanovic", "Cvetkovic", "Dimitrijevic", "Jovic", "Kostic" });
        QVERIFY(!db.isEmpty());
        Phone phone(m_server, book);
        // The file names are looked up before anything changes, since find() can no longer give
        // Bogdanovic's card once it is deleted.
        const QString aleksic = phone.find(QStringLiteral("Aleksic"));
        const QString bogdanovic = phone.find(QStringLiteral("Bogdanovic"));
        QVERIFY(!aleksic.isEmpty() && !bogdanovic.isEmpty());
        // On the phone: a number changed, a card deleted, a card added.
        QByteArray card = phone.get(aleksic);
        // Aleksic stands first in the list given to synced(), hence the number "011 1".
        card.replace("011 1", "064 101");
        QVERIFY(phone.put(aleksic, card) / 100 == 2);
        QCOMPARE(phone.remove(bogdanovic) / 100, 2);
        QCOMPARE(phone.put(QStringLiteral("new.vcf"),
                     vcard(QStringLiteral("n1"), QStringLiteral("Nada"), QStringLiteral("Nikolic"),
                         QStringLiteral("TEL:065 1\r\n"))),
            201);
        // In Tarnel: a city changed, a person deleted, a person added.
        QVERIFY(exec(db, QStringLiteral("UPDATE Person SET City = 'Nis' WHERE LastName = 'Cvetkovic'")));
        QVERIFY(exec(db, QStringLiteral("DELETE FROM Person WHERE LastName = 'Dimitrijevic'")));
        QVERIFY(addPerson(db, QStringLiteral("Olga"), QStringLiteral("Obradovic"), QStringLiteral("066 1")));

        const AdminRun run = sync(db, m_server.book(book));
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // The two summary lines are told apart by where a change lands: what the phone did counts
        // as done in Tarnel, and the other way round.
        QVERIFY2(run.out.contains(QStringLiteral("in Tarnel: 1 added, 1 changed, 1 deleted")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("on the server: 1 added, 1 changed, 1 deleted")), qPrintable(run.out));
        QCOMPARE(personValue(db, QStringLiteral("Phone"), QStringLiteral("Aleksic")), QStringLiteral("064 101"));
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM Person WHERE LastName = 'Bogdanovic'")), 0);
        QCOMPARE(personValue(db, QStringLiteral("Phone"), QStringLiteral("Nikolic")), QStringLiteral("065 1"));
        QVERIFY(
            QString::fromUtf8(phone.get(phone.find(QStringLiteral("Cvetkovic")))).contains(QStringLiteral(";Nis;")));
        QVERIFY(phone.find(QStringLiteral("Dimitrijevic")).isEmpty());
        QVERIFY(!phone.find(QStringLiteral("Obradovic")).isEmpty());
        QCOMPARE(phone.cards().size(), 6);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM Person")), 6);

        const AdminRun again = sync(db, m_server.book(book));
        QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
        // The sync's own uploads must not look like changes by someone else the next time. Two
        // requests and no card read show that it remembered the state it left behind.
        QCOMPARE(traffic(again).requests, 2);
        QCOMPARE(traffic(again).read, 0);
        QCOMPARE(traffic(again).sent, 0);
    }

    // A value whose line breaks are CR LF or CR (brought in from another program's file) goes to
    // the server and comes back as it was stored: into another database, and after the phone
    // changed the card.
    void lineBreaksComeBackAsStored()
    {
        const QString book = uniqueName("breaks");
        const QString db = newDatabase(book);
        // Written as SQL because addPerson() has no address, title or notes. SQLite's char(13, 10)
        // is CR LF and char(13) a lone CR. The notes mix all three kinds of break and end with
        // one, which is where a break is most easily lost.
        QVERIFY(exec(db,
            QStringLiteral("INSERT INTO Person (SalesPersonID, FirstName, LastName, Address, City, State, ZipCode, "
                           "Company, Title, Department, Phone, FAX, EMail, Notes) VALUES (1, 'Vesna', 'Lazic', "
                           "'Ulica 1' || char(13, 10) || 'Stan 2' || char(13) || 'Ulaz B', 'Subotica', '', '24000', "
                           "'Tisa', 'Direktor' || char(13) || 'prodaje', '', '024 1', '', '', 'Prvi' || char(13, 10) "
                           "|| 'Drugi' || char(13) || 'Treci' || char(10) || 'kraj' || char(13, 10))")));
        // Compares the bytes as hexadecimal digits, so CR LF shows as 0D0A and a lone CR as 0D. A
        // difference is then visible in the failure message, where raw line breaks would look
        // alike.
        const QString stored = QStringLiteral("SELECT hex(Address) || '/' || hex(Title) || '/' || hex(Notes) FROM "
                                              "Person WHERE LastName = 'Lazic'");
        const QString before = queryValue(db, stored);
        const AdminRun first = sync(db, m_server.book(book));
        QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
        QVERIFY2(first.out.contains(QStringLiteral("on the server: 1 added")), qPrintable(first.out));

        // Another database syncing the same book gets the values byte for byte.
        const QString other = newDatabase(book + QStringLiteral("-other"));
        // The second database starts without persons and knows the values from the card alone, so
        // the breaks must have travelled in the card itself.
        const AdminRun download = sync(other, m_server.book(book));
        QVERIFY2(download.exitCode == 0, qPrintable(download.out + download.err));
        QVERIFY2(download.out.contains(QStringLiteral("in Tarnel: 1 added")), qPrintable(download.out));
        QCOMPARE(queryValue(other, stored), before);

        // The phone adds an e-mail address to the card: each database takes it, the breaks stay.
        Phone phone(m_server, book);
        const QString name = phone.find(QStringLiteral("Lazic"));
        QByteArray card = phone.get(name);
        // Makes sure that the card the phone edits does name its breaks; otherwise the rest of the
        // case would not test what it is meant to.
        QVERIFY(card.contains("X-TARNEL-BREAKS"));
        // Adds the line just before the end and leaves the others as they are, like a phone that
        // keeps properties it does not know.
        card.replace("END:VCARD", "EMAIL;TYPE=WORK:vesna@example.org\r\nEND:VCARD");
        QCOMPARE(phone.put(name, card) / 100, 2);
        // Each database keeps its own sync state, so the one change by the phone is new to both
        // and is reported by both. Taking it in must not write the card back: with the server at 0
        // changed, the second database finds the same card as the first.
        for (const QString &target : { db, other }) {
            const AdminRun run = sync(target, m_server.book(book));
            QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
            QVERIFY2(run.out.contains(QStringLiteral("in Tarnel: 0 added, 1 changed, 0 deleted")), qPrintable(run.out));
            QVERIFY2(
                run.out.contains(QStringLiteral("on the server: 0 added, 0 changed, 0 deleted")), qPrintable(run.out));
            QCOMPARE(personValue(target, QStringLiteral("EMail"), QStringLiteral("Lazic")),
                QStringLiteral("vesna@example.org"));
            QCOMPARE(queryValue(target, stored), before);
        }
    }

    void conflictOverwritesNothingUntilDecided_data()
    {
        // The column prefer is the value given to --prefer, and winner is the number that both
        // sides must hold afterwards.
        QTest::addColumn<QString>("prefer");
        QTest::addColumn<QString>("winner");
        QTest::newRow("server wins") << "server"
                                     << "064 999";
        QTest::newRow("Tarnel wins") << "tarnel"
                                     << "063 888";
    }

    void conflictOverwritesNothingUntilDecided()
    {
        QFETCH(QString, prefer);
        QFETCH(QString, winner);
        const QString book = uniqueName("conflict");
        const QString db = synced(book, { "Aleksic", "Bogdanovic", "Cvetkovic" });
        QVERIFY(!db.isEmpty());
        Phone phone(m_server, book);
        const QString name = phone.find(QStringLiteral("Aleksic"));
        QByteArray card = phone.get(name);
        card.replace("011 1", "064 999");
        QVERIFY(phone.put(name, card) / 100 == 2);
        // Read back from the server instead of keeping the text that was sent, since a server may
        // store a card in a form of its own. The later comparisons then show whether the sync
        // touched it.
        const QByteArray serverCard = phone.get(name);
        QVERIFY2(serverCard.contains("064 999"), serverCard.constData());
        QVERIFY(exec(db, QStringLiteral("UPDATE Person SET Phone = '063 888' WHERE LastName = 'Aleksic'")));

        // Runs twice because the first report must not settle anything: if it recorded the new
        // state of either side, the second sync would see one change or none and overwrite the
        // other side.
        for (int run = 0; run < 2; ++run) {
            const AdminRun conflict = sync(db, m_server.book(book));
            // An undecided conflict ends with exit code 2, unlike the stopped mass deletion, which
            // ends with 1.
            QCOMPARE(conflict.exitCode, 2);
            QVERIFY2(conflict.out.contains(QStringLiteral("conflicts: 1")), qPrintable(conflict.out + conflict.err));
            QVERIFY2(conflict.err.contains(QStringLiteral("Ana Aleksic: changed in Tarnel and on the server")),
                qPrintable(conflict.err));
            QVERIFY2(conflict.err.contains(QStringLiteral("Phone: Tarnel \"063 888\", server \"064 999\"")),
                qPrintable(conflict.err));
            QVERIFY2(conflict.err.contains(QStringLiteral("--prefer")), qPrintable(conflict.err));
            QCOMPARE(personValue(db, QStringLiteral("Phone"), QStringLiteral("Aleksic")), QStringLiteral("063 888"));
            QCOMPARE(phone.get(name), serverCard);
        }

        const AdminRun decided = sync(db, m_server.book(book), { QStringLiteral("--prefer"), prefer });
        QVERIFY2(decided.exitCode == 0, qPrintable(decided.out + decided.err));
        // The number is checked on both sides, because the decision has to reach the losing side
        // and not merely end the report.
        QCOMPARE(personValue(db, QStringLiteral("Phone"), QStringLiteral("Aleksic")), winner);
        QVERIFY(phone.get(name).contains(winner.toUtf8()));
        // A sync without the option confirms that the decision was recorded and the conflict does
        // not return.
        const AdminRun after = sync(db, m_server.book(book));
        QVERIFY2(after.exitCode == 0, qPrintable(after.out + after.err));
        QVERIFY2(after.out.contains(QStringLiteral("conflicts: 0")), qPrintable(after.out));
    }

    // Changed on one side, deleted on the other: reported with the version that is left, nothing
    // deleted or brought back until --prefer says so.
    void changedHereDeletedThere()
    {
        const QString book = uniqueName("gone");
        const QString db = synced(book, { "Aleksic", "Bogdanovic", "Cvetkovic" });
        QVERIFY(!db.isEmpty());
        Phone phone(m_server, book);
        // The person's card goes on the server while the person gets a new city in the database,
        // so each side alone would suggest a different outcome.
        QCOMPARE(phone.remove(phone.find(QStringLiteral("Aleksic"))) / 100, 2);
        QVERIFY(exec(db, QStringLiteral("UPDATE Person SET City = 'Nis' WHERE LastName = 'Aleksic'")));

        const AdminRun conflict = sync(db, m_server.book(book));
        QCOMPARE(conflict.exitCode, 2);
        QVERIFY2(conflict.err.contains(QStringLiteral("Ana Aleksic: changed in Tarnel, deleted on the server")),
            qPrintable(conflict.err));
        // The report lists the values from Tarnel, the one side that still has a version to show.
        QVERIFY2(conflict.err.contains(QStringLiteral("City: Tarnel \"Nis\"")), qPrintable(conflict.err));
        QCOMPARE(personValue(db, QStringLiteral("City"), QStringLiteral("Aleksic")), QStringLiteral("Nis"));
        QVERIFY(phone.find(QStringLiteral("Aleksic")).isEmpty());

        const AdminRun decided
            = sync(db, m_server.book(book), { QStringLiteral("--prefer"), QStringLiteral("tarnel") });
        QVERIFY2(decided.exitCode == 0, qPrintable(decided.out + decided.err));
        // Searched by name and not by the old file name, as the card brought back need not have
        // the name of the deleted one.
        QVERIFY(QString::fromUtf8(phone.get(phone.find(QStringLiteral("Aleksic")))).contains(QStringLiteral(";Nis;")));
        QCOMPARE(phone.cards().size(), 3);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM Person")), 3);
    }

    // The phone changes a card after the sync has looked at the changes and before it writes:
    // the write is conditional, so the phone's version stays, and the next sync meets both.
    void cardChangedDuringTheSyncIsNotOverwritten()
    {
        const QString book = uniqueName("race");
        const QString db = synced(book, { "Aleksic", "Bogdanovic", "Cvetkovic" });
        QVERIFY(!db.isEmpty());
        Phone phone(m_server, book);
        const QString name = phone.find(QStringLiteral("Aleksic"));
        QByteArray card = phone.get(name);
        card.replace("011 1", "064 999");
        QVERIFY(phone.put(name, card) / 100 == 2);
        // The server's own text of the phone's version; after both syncs it has to be there
        // unchanged.
        const QByteArray phoneVersion = phone.get(name);
        // The sync is made to start from a sync-token that already includes the phone's change,
        // as one taken a moment before the change would look to it.
        const DavResponse now = phone.request("REPORT", QStringLiteral("/%1/%2/").arg(m_server.user, book),
            "<?xml version=\"1.0\"?><d:sync-collection xmlns:d=\"DAV:\"><d:sync-token/><d:sync-level>1"
            "</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>",
            { { "Depth", "0" } });
        static const QRegularExpression token(QStringLiteral("<(?:\\w+:)?sync-token>([^<]+)</(?:\\w+:)?sync-token>"));
        // If the answer holds no token, the capture is empty, and the check that follows prints
        // the body.
        const QString current = token.match(QString::fromUtf8(now.body)).captured(1);
        QVERIFY2(!current.isEmpty(), now.body.constData());
        // Now the stored token claims that nothing has changed since, while the record of the card
        // still dates from before the phone's edit. The sync therefore sees a change in Tarnel
        // alone and tries to write.
        QVERIFY(exec(db, QStringLiteral("UPDATE CardDavBook SET SyncToken = '%1'").arg(current)));
        QVERIFY(exec(db, QStringLiteral("UPDATE Person SET City = 'Nis' WHERE LastName = 'Aleksic'")));

        const AdminRun raced = sync(db, m_server.book(book));
        // The refused write is reported as a conflict with exit code 2 and does not end the sync
        // as a failure.
        QCOMPARE(raced.exitCode, 2);
        QVERIFY2(raced.err.contains(QStringLiteral("Ana Aleksic: the card changed on the server during the sync")),
            qPrintable(raced.err));
        QCOMPARE(phone.get(name), phoneVersion);

        const AdminRun next = sync(db, m_server.book(book));
        QCOMPARE(next.exitCode, 2);
        QVERIFY2(
            next.err.contains(QStringLiteral("Phone: Tarnel \"011 1\", server \"064 999\"")), qPrintable(next.err));
        // The two sides changed different fields, the phone a number and Tarnel a city. They are
        // not merged: the card as a whole counts as changed on both sides, and both fields are
        // listed for the user to decide.
        QVERIFY2(next.err.contains(QStringLiteral("City: Tarnel \"Nis\", server \"\"")), qPrintable(next.err));
        QCOMPARE(phone.get(name), phoneVersion);
    }

    void photoBirthdayAndOtherNumbersSurviveAPhoneChangeInTarnel()
    {
        const QString book = uniqueName("photo");
        const QString db = newDatabase(book);
        Phone phone(m_server, book);
        QVERIFY(phone.makeBook());
        // Two physical lines that form one property: the second begins with a blank, which marks
        // it as a continuation. The photo thus also tests that a folded value survives being
        // written back.
        const QByteArray photo
            = "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBk\r\n"
              " SEhMPFB0aHx4dGhwcICQuJyAiLCMcHCg3KSwwMTQ0NB8nOT04MjwuMzQy\r\n";
        QCOMPARE(phone.put(QStringLiteral("ana.vcf"),
                     vcard(QStringLiteral("a1"), QStringLiteral("Ana"), QStringLiteral("Jovanovic"),
                         QStringLiteral("TEL;TYPE=HOME:011 555\r\nTEL;TYPE=WORK,VOICE:011 666\r\nBDAY:1980-04-02\r\n")
                             + QString::fromLatin1(photo))),
            201);
        QVERIFY(sync(db, m_server.book(book)).exitCode == 0);
        // The home number comes first in the card, yet the work number becomes the person's phone.
        // So the later change has to replace the second TEL line and leave the first.
        QCOMPARE(personValue(db, QStringLiteral("Phone"), QStringLiteral("Jovanovic")), QStringLiteral("011 666"));

        QVERIFY(exec(db, QStringLiteral("UPDATE Person SET Phone = '064 777' WHERE LastName = 'Jovanovic'")));
        const AdminRun run = sync(db, m_server.book(book));
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral("on the server: 0 added, 1 changed")), qPrintable(run.out));
        // Joins folded lines before searching, so the checks do not depend on where the line was
        // broken.
        const QString card
            = QString::fromUtf8(phone.get(QStringLiteral("ana.vcf"))).replace(QStringLiteral("\r\n "), QString());
        QVERIFY2(card.contains(QStringLiteral("BDAY:1980-04-02")), qPrintable(card));
        QVERIFY2(card.contains(
                     QStringLiteral("PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQ"
                                    "NDAsLDBkSEhMPFB0aHx4dGhwcICQuJyAiLCMcHCg3KSwwMTQ0NB8nOT04MjwuMzQy")),
            qPrintable(card));
        QVERIFY2(card.contains(QStringLiteral("TEL;TYPE=HOME:011 555")), qPrintable(card));
        QVERIFY2(card.contains(QStringLiteral("064 777")), qPrintable(card));
        QVERIFY2(!card.contains(QStringLiteral("011 666")), qPrintable(card));
    }

    void massDeletionStopsUntilAllowed_data()
    {
        QTest::addColumn<bool>("onPhone"); // where the persons are deleted
        QTest::newRow("deleted on the phone") << true;
        QTest::newRow("deleted in Tarnel") << false;
    }

    void massDeletionStopsUntilAllowed()
    {
        QFETCH(bool, onPhone);
        const QString book = uniqueName("mass");
        const QString db = synced(book, { "Aleksic", "Bogdanovic", "Cvetkovic", "Dimitrijevic" });
        QVERIFY(!db.isEmpty());
        Phone phone(m_server, book);
        // Three of four go, on one side. The counts taken afterwards differ by row: deleted on the
        // phone leaves 4 persons and 1 card, deleted in Tarnel leaves 1 person and 4 cards.
        for (const QString &last :
            { QStringLiteral("Aleksic"), QStringLiteral("Bogdanovic"), QStringLiteral("Cvetkovic") }) {
            if (onPhone)
                QCOMPARE(phone.remove(phone.find(last)) / 100, 2);
            else
                QVERIFY(exec(db, QStringLiteral("DELETE FROM Person WHERE LastName = '%1'").arg(last)));
        }
        const int persons = count(db, QStringLiteral("SELECT COUNT(*) FROM Person"));
        const int cards = static_cast<int>(phone.cards().size());

        const AdminRun stopped = sync(db, m_server.book(book));
        // The refusal comes before any write, so the checks that follow expect both counts as they
        // were before the sync.
        QCOMPARE(stopped.exitCode, 1);
        QVERIFY2(stopped.err.contains(QStringLiteral("--allow-mass-delete")), qPrintable(stopped.err));
        QVERIFY2(stopped.err.contains(QStringLiteral("nothing was changed")), qPrintable(stopped.err));
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM Person")), persons);
        QCOMPARE(phone.cards().size(), cards);

        // The same sync with the option carries the deletions over to the other side, and one
        // person and one card remain in both rows.
        const AdminRun allowed = sync(db, m_server.book(book), { QStringLiteral("--allow-mass-delete") });
        QVERIFY2(allowed.exitCode == 0, qPrintable(allowed.out + allowed.err));
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM Person")), 1);
        QCOMPARE(phone.cards().size(), 1);
    }

    // Killed while cards go up, or while they come down; run again, it ends as an uninterrupted
    // sync would: every person once in Tarnel, every card once on the server.
    void killedSyncRunAgainLeavesNoDuplicate_data()
    {
        // The column when names the moment of the kill; the value "at once" matches none of the
        // waiting branches further down and so means no wait.
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QString>("when");
        QTest::newRow("killed during the upload") << true << "cards arrive";
        QTest::newRow("killed at once, before the download") << false << "at once";
        QTest::newRow("killed during the download") << false << "book known";
    }

    void killedSyncRunAgainLeavesNoDuplicate()
    {
        QFETCH(bool, upload);
        QFETCH(QString, when);
        constexpr int Persons = 150;
        // An upload needs a fresh book. The download rows share a fixed one, because it is costly
        // to fill and a download leaves it as it was.
        const QString book = upload ? uniqueName("kill-up") : QStringLiteral("kill-down");
        QString db = newDatabase(uniqueName("kill"));
        // The book's folder on the server's own disk. Looking there shows how far an upload has
        // come without sending requests that would disturb the server under test.
        const QString folder
            = m_server.file(QStringLiteral("books")) + QStringLiteral("/%1/%2").arg(m_server.user, book);
        if (upload) {
            QVERIFY(runAdmin({ QStringLiteral("generate"), db, QStringLiteral("petar"), QStringLiteral("--persons"),
                                 QString::number(Persons), QStringLiteral("--entries"), QStringLiteral("0") })
                        .exitCode
                == 0);
        } else if (!QFileInfo::exists(folder)) {
            // The book the download cases read: made once by an uninterrupted sync of another database.
            const QString source = newDatabase(QStringLiteral("kill-source"));
            // Another database fills the shared book, so the one that is killed below has not met
            // these cards.
            QVERIFY(runAdmin({ QStringLiteral("generate"), source, QStringLiteral("petar"), QStringLiteral("--persons"),
                                 QString::number(Persons), QStringLiteral("--entries"), QStringLiteral("0") })
                        .exitCode
                == 0);
            QVERIFY(sync(source, m_server.book(book)).exitCode == 0);
        }
        // After a download the persons that were in the database before count too; after an upload
        // the number stays what generate made.
        const int expected = upload ? Persons : count(db, QStringLiteral("SELECT COUNT(*) FROM Person")) + Persons;

        QProcess process;
        // Started directly and not through runAdmin(), which hands back the result of a finished
        // run, because this process has to be caught while it works.
        process.start(adminProgram(), { QStringLiteral("sync"), db, QStringLiteral("petar"), m_server.book(book) });
        QVERIFY(process.waitForStarted());
        process.write(m_server.password.toUtf8() + "\n");
        // Closing the channel marks the end of the input, so the program gets the password line
        // and then nothing more to wait for.
        process.closeWriteChannel();
        QElapsedTimer timer;
        // The waits below end in three ways: the awaited state is reached, the process has ended,
        // or 60 seconds have passed. QTest::qWait() also processes events, which keeps
        // process.state() up to date.
        timer.start();
        if (when == QLatin1String("cards arrive")) {
            // Some cards have arrived, not all.
            while (QDir(folder).entryList({ QStringLiteral("*.vcf") }, QDir::Files).size() < 40
                && process.state() == QProcess::Running && timer.elapsed() < 60000)
                QTest::qWait(1);
        } else if (when == QLatin1String("book known")) {
            // The sync has found the book and recorded it; the cards are still to come.
            while (count(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'CardDavBook'")) == 0
                && process.state() == QProcess::Running && timer.elapsed() < 60000)
                QTest::qWait(1);
            // Comes second because the table has to exist before it can be queried. A row in it
            // means that the book is recorded, which is the moment to kill.
            while (count(db, QStringLiteral("SELECT COUNT(*) FROM CardDavBook")) == 0
                && process.state() == QProcess::Running && timer.elapsed() < 60000)
                QTest::qWait(1);
        }
        // If the sync was quicker than the wait, nothing was interrupted and the case would prove
        // nothing, so it fails instead of passing quietly.
        QVERIFY2(process.state() == QProcess::Running, "the sync ended before it could be stopped");
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        // Waits until the process is really gone, and with it its hold on the database file,
        // before the file is opened again.
        QVERIFY(process.waitForFinished());
        // The request under way at the kill may still be served (a card written after its client
        // has gone); the next sync starts once the server has answered every request it got.
        QTRY_COMPARE_WITH_TIMEOUT(openServerConnections(m_server.base.port()), 0, 30000);
        if (upload) {
            // Counted once the server is idle, since a card under way at the kill may still
            // arrive. Fewer than 150 confirms that the upload was cut short.
            const int arrived
                = static_cast<int>(QDir(folder).entryList({ QStringLiteral("*.vcf") }, QDir::Files).size());
            QVERIFY2(arrived < Persons, "every card arrived before the kill");
        }

        const AdminRun again = sync(db, m_server.book(book));
        QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
        // A person stored twice, or one lost at the moment of the kill, would change this number.
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM Person")), expected);
        Phone phone(m_server, book);
        const auto cards = phone.cards();
        QCOMPARE(static_cast<int>(cards.size()), Persons);
        QSet<QString> uids;
        // The line break in front ties the match to the start of a line, so a property whose name
        // merely ends in UID is not taken for it.
        static const QRegularExpression uid(QStringLiteral("\nUID:([^\r\n]+)"));
        for (const QByteArray &card : cards)
            uids.insert(uid.match(QString::fromUtf8(card)).captured(1));
        // A set drops repeated values, so 150 different UIDs in 150 cards rule out the same person
        // having been uploaded under two file names.
        QCOMPARE(static_cast<int>(uids.size()), Persons);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CardDavCard")), Persons);
        // With the same number of rows and of distinct persons, no person is linked to two cards.
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(DISTINCT PersonID) FROM CardDavCard")), Persons);
        // Rows still marked as pending would mean that the second run left something of the
        // interrupted one unresolved.
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CardDavCard WHERE Pending <> 0")), 0);

        // A further sync moves no card, so the recovery ended in a settled state and not in one
        // that repairs itself again each time.
        const AdminRun quiet = sync(db, m_server.book(book));
        QVERIFY2(quiet.exitCode == 0, qPrintable(quiet.out + quiet.err));
        QCOMPARE(traffic(quiet).read, 0);
        QCOMPARE(traffic(quiet).sent, 0);
    }

    // A server whose certificate no authority vouches for is refused before anything is sent.
    void checksTheServersCertificate()
    {
        // The fixture's TLS address is a separate one; login and path are added as in
        // Server::book(), so that the certificate is the one thing wrong with the request.
        QUrl url(m_server.file(QStringLiteral("tls-url")));
        QVERIFY(url.isValid() && url.scheme() == QLatin1String("https"));
        url.setUserName(m_server.user);
        url.setPath(QStringLiteral("/%1/book/").arg(m_server.user));
        const QString db = newDatabase(uniqueName("tls"));
        const AdminRun run = sync(db, url.toString());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("cannot reach")), qPrintable(run.err));
        // The wording comes from the library below and varies, so either word will do, in whatever
        // case.
        QVERIFY2(run.err.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)
                || run.err.contains(QStringLiteral("SSL"), Qt::CaseInsensitive),
            qPrintable(run.err));
        // The fixture's file holds the path to look at, not the mark itself. An absent mark means
        // that no request, and so no password, came through the connection.
        QVERIFY(!QFileInfo::exists(m_server.file(QStringLiteral("tls-untouched"))));
    }

    void refusesUnsafeOrWrongLogins_data()
    {
        // The placeholder is filled in by the test function, since the port is known only once the
        // fixture runs. Rows without it refer to no real server of the tests.
        QTest::addColumn<QString>("url"); // %1 the server's host and port
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Plain HTTP as such is accepted, as the other cases use it on the loopback address; here
        // the refusal depends on the host being another machine.
        QTest::newRow("plain HTTP to another machine") << "http://seller@example.org/seller/book/" << QByteArray("x\n")
                                                       << 1 << "plain HTTP would send the password unencrypted";
        // Ends with 2 where the other rows end with 1. The word secret in the address is what the
        // test function looks for in the error text.
        QTest::newRow("a password in the URL")
            << "http://seller:secret@%1/seller/book/" << QByteArray("x\n") << 2 << "must not hold the password";
        QTest::newRow("a wrong password")
            << "http://seller@%1/seller/wrong/" << QByteArray("not-the-password\n") << 1 << "refused the login";
        // Standard input is empty here, without even a line end, unlike the other rows, which give
        // some line as the password.
        QTest::newRow("no password") << "http://seller@%1/seller/wrong/" << QByteArray() << 1 << "no password";
        QTest::newRow("not a URL") << "seller/book" << QByteArray("x\n") << 1 << "is not an address book URL";
    }

    void refusesUnsafeOrWrongLogins()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, password);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString db = newDatabase(uniqueName("refuse"));
        const QString hostPort = QStringLiteral("%1:%2").arg(m_server.base.host()).arg(m_server.base.port());
        // Uses replace() and not arg(), because some rows have no placeholder and arg() would
        // print a warning for them.
        const AdminRun run = runAdmin({ QStringLiteral("sync"), db, QStringLiteral("petar"),
                                          QString(url).replace(QStringLiteral("%1"), hostPort) },
            password);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // An error message may quote the address it refuses, and a password in it must not be
        // shown along with it.
        QVERIFY(!run.err.contains(QStringLiteral("secret")));
        // The sync's tables are made only once a sync gets going, so their absence shows that a
        // refused login left the database without any sync state.
        QCOMPARE(queryValue(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'CardDavCard'")),
            QStringLiteral("0"));
    }
};

// Needs no display: this main sets up a QCoreApplication, which is enough for the processes and
// timed waits used above.
QTEST_GUILESS_MAIN(TestCardDav)
#include "test_carddav.moc"
