// The sales person and its login loop against real database files, with a scripted prompt in
// place of the dialog and the message boxes answered by a handler.

#include "appinfo/CApplication.h"
#include "data/CContactEntries.h"
#include "data/CPersons.h"
#include "data/CSalesPerson.h"
#include "data/PasswordCheck.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Dao.h"
#include "platform/ui/MessageBox.h"
#include "support/ScriptedLogin.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {

const QString NotFound = QStringLiteral("Uneto ime i lozinka nisu nadjeni.");
const QString SourceFailed = QStringLiteral("Error in accessing database");
const QString SearchFailed = QStringLiteral("Greska u pristupu bazi");

struct Try
{
    QString name;
    QString password;
    bool cancel = false;
};

// Feeds one try per showing. Running out of tries counts as a cancel and is recorded, so a
// loop that asks once too often shows in the count rather than hanging the test.
class ScriptedPrompt : public WindowLoginPrompt
{
public:
    explicit ScriptedPrompt(QList<Try> tries = {})
        : m_tries(std::move(tries))
    { }

    void Display() override
    {
        ++shown;
        if (shown <= m_tries.size()) {
            m_current = m_tries.at(shown - 1);
        } else {
            overrun = true;
            m_current = Try { QString(), QString(), true };
        }
    }
    qint16 Canceled() const override { return m_current.cancel ? -1 : 0; }
    QString UserName() const override { return m_current.name; }
    QString PassWord() const override { return m_current.password; }

    int shown = 0;
    bool overrun = false;

private:
    QList<Try> m_tries;
    Try m_current;
};

// "name|password" per try; "<cancel>" for Izlaz.
QList<Try> parseTries(const QStringList &texts)
{
    QList<Try> tries;
    for (const QString &text : texts) {
        if (text == QLatin1String("<cancel>")) {
            tries << Try { QString(), QString(), true };
            continue;
        }
        const qsizetype bar = text.lastIndexOf(QLatin1Char('|'));
        tries << Try { text.left(bar), text.mid(bar + 1), false };
    }
    return tries;
}

// The number of this process's open files that are the given file.
int openHandlesTo(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == canonical)
            ++count;
    }
    return count;
}

void sqlite(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    QVERIFY(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        == SQLITE_OK);
    dao::Connection::registerCollations(db);
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    const QString text = QString::fromUtf8(message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(text));
}

} // namespace

class TestCSalesPerson : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginTries_data();
    void loginTries();
    void cancelAtFirstShowing();
    void databaseNameFromFolder_data();
    void databaseNameFromFolder();
    void defaultFolderIsProgramPath();
    void openFailures_data();
    void openFailures();
    void loginSourceMissing();
    void searchFails_data();
    void searchFails();
    void unreadableKeyIsNoLogin_data();
    void unreadableKeyIsNoLogin();
    void numericTextKeyLogsIn();
    void storedValueNotAHashNeverMatches();
    void failedLogDoesNotStopTheLoop();
    void personListFailureEndsTheStart();
    void validLoginPreparesPersonsAndContacts();
    void destructionClosesDatabase();
    void passwordCheck_data();
    void passwordCheck();

    void iniNamesTheFile();
    void iniRefusedBeforeThePrompt();
    void serverLogin_data();
    void serverLogin();
    void serverPasswordNotTakenFromElsewhere();
    void serverSessionLimit_data();
    void serverSessionLimit();
    void serverNotAnswering();
    void serverDatabaseMissing();
    void serverRoleWithoutRow();
    void serverWithoutPasswordCheckIsRefused();
    void serverLoginServesTheDataControls();

private:
    QString errorLog() const;
    void checkLogEntry(const QString &message, long number, const QString &description, int entries = 1);

    QList<ui::MessageBox::Shown> m_boxes;
    std::optional<QTemporaryDir> m_cwd;
    QString m_previousCwd;
};

namespace {

// A program folder whose tarnel.ini names the given database.
void writeIni(const QString &folder, const QString &connection)
{
    QFile ini(QDir(folder).filePath(QStringLiteral("tarnel.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Database]\nConnection=%1\n").arg(connection).toUtf8());
}

} // namespace

void TestCSalesPerson::initTestCase()
{
    QVERIFY(sodium_init() >= 0);
}

void TestCSalesPerson::init()
{
    m_boxes.clear();
    ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &shown) {
        m_boxes << shown;
        return ui::MessageBox::ResultOk;
    });
    // ERROR.LOG goes to the current directory: give every test its own.
    m_cwd.emplace();
    QVERIFY(m_cwd->isValid());
    m_previousCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_cwd->path()));
}

void TestCSalesPerson::cleanup()
{
    QDir::setCurrent(m_previousCwd);
    m_cwd.reset();
    ui::MessageBox::setHandler({});
}

QString TestCSalesPerson::errorLog() const
{
    QFile log(QDir::current().filePath(QStringLiteral("ERROR.LOG")));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(log.readAll());
}

void TestCSalesPerson::checkLogEntry(const QString &message, long number, const QString &description, int entries)
{
    const QStringList lines = errorLog().split(QStringLiteral("\r\n"));
    // Each entry: date, message, code line, empty line; the file ends with CR LF.
    QCOMPARE(lines.size(), 4 * entries + 1);
    const int last = 4 * (entries - 1);
    QVERIFY(!lines.at(last).isEmpty());
    QCOMPARE(lines.at(last + 1), message);
    QCOMPARE(lines.at(last + 2), QStringLiteral("  Greska: [%1]: %2").arg(number).arg(description));
    QCOMPARE(lines.at(last + 3), QString());
}

void TestCSalesPerson::loginTries_data()
{
    QTest::addColumn<QStringList>("tries");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("user"); // index into the fixture's users, -1 for no login

    const QStringList none;
    const QString cancel = QStringLiteral("<cancel>");
    QTest::newRow("right name and password") << QStringList { "ANA|tajna" } << none << 0;
    QTest::newRow("wrong password, then right")
        << QStringList { "ANA|pogresno", "ANA|tajna" } << QStringList { NotFound } << 0;
    QTest::newRow("wrong password, then cancel")
        << QStringList { "ANA|pogresno", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("password in the wrong case")
        << QStringList { "ANA|TAJNA", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("unknown name, then cancel")
        << QStringList { "NEPOZNAT|tajna", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("unknown name, then right")
        << QStringList { "NEPOZNAT|tajna", "ana|tajna" } << QStringList { NotFound } << 0;
    QTest::newRow("lower-case name, upper-case row") << QStringList { "ana|tajna" } << none << 0;
    QTest::newRow("upper-case name, lower-case row") << QStringList { "MARKO|Lozinka1" } << none << 1;
    QTest::newRow("mixed-case name, lower-case row") << QStringList { "Marko|Lozinka1" } << none << 1;
    QTest::newRow("upper-case name, lower-case row with diacritics") << QStringList { "ĐORĐE|srpski" } << none << 6;
    QTest::newRow("name with an apostrophe") << QStringList { "o'brien|irska" } << none << 2;
    QTest::newRow("name with a quote") << QStringList { "say \"hi\"|navod" } << none << 3;
    QTest::newRow("absent name with an apostrophe")
        << QStringList { "d'arcy|tajna", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("name that reads as a condition")
        << QStringList { "x' OR '1'='1|tajna", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("name that ends a query")
        << QStringList { "ANA' --|tajna", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("duplicate names: first row's password") << QStringList { "pera|prvi" } << none << 4;
    QTest::newRow("duplicate names: second row's password")
        << QStringList { "PERA|drugi", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("empty texts") << QStringList { "|", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("known name, empty password") << QStringList { "ANA|", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("empty name, known password") << QStringList { "|tajna", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("name with blanks is not trimmed")
        << QStringList { " ANA |tajna", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("many failed tries, then right")
        << QStringList { "A|1", "B|2", "ANA|3", "O'BRIEN|tajna", "|", "ANA|tajna" }
        << QStringList { NotFound, NotFound, NotFound, NotFound, NotFound } << 0;
}

void TestCSalesPerson::loginTries()
{
    QFETCH(QStringList, tries);
    QFETCH(QStringList, messages);
    QFETCH(int, user);

    TestDatabase db;
    const QList<qint64> keys { db.addUser("ANA", "tajna"), db.addUser("marko", "Lozinka1"),
        db.addUser("O'BRIEN", "irska"), db.addUser("SAY \"HI\"", "navod"), db.addUser("PERA", "prvi"),
        db.addUser("PERA", "drugi"), db.addUser("đorđe", "srpski") };

    ScriptedPrompt prompt(parseTries(tries));
    CSalesPerson person(prompt, db.folder());

    QCOMPARE(prompt.shown, tries.size());
    QVERIFY(!prompt.overrun);
    QStringList seen;
    for (const auto &box : std::as_const(m_boxes)) {
        seen << box.text;
        QCOMPARE(box.style, ui::MessageBox::OkOnly);
        QCOMPARE(box.title, CApplication().Title());
    }
    QCOMPARE(seen, messages);
    // Not finding a name is not a failure: nothing goes to the log.
    QCOMPARE(errorLog(), QString());

    if (user < 0) {
        QCOMPARE(person.Valid(), CSalesPerson::False);
        QCOMPARE(person.UserID(), 0);
        QVERIFY(!person.Persons());
        QVERIFY(!person.Contacts());
    } else {
        QCOMPARE(person.Valid(), CSalesPerson::True);
        QCOMPARE(person.UserID(), static_cast<qint32>(keys.at(user)));
        QVERIFY(person.Persons());
        QVERIFY(person.Contacts());
    }
    QVERIFY(person.db().isOpen());
}

void TestCSalesPerson::cancelAtFirstShowing()
{
    TestDatabase db;
    db.addUser("ANA", "tajna");
    ScriptedPrompt prompt({ Try { "ANA", "tajna", true } });
    CSalesPerson person(prompt, db.folder());
    QCOMPARE(prompt.shown, 1);
    QCOMPARE(person.Valid(), CSalesPerson::False);
    QCOMPARE(person.UserID(), 0);
    QVERIFY(!person.Persons());
    QVERIFY(!person.Contacts());
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(!QFile::exists(QStringLiteral("ERROR.LOG")));
}

void TestCSalesPerson::databaseNameFromFolder_data()
{
    QTest::addColumn<bool>("trailingSeparator");
    QTest::newRow("folder without separator") << false;
    QTest::newRow("folder with separator") << true;
}

void TestCSalesPerson::databaseNameFromFolder()
{
    QFETCH(bool, trailingSeparator);
    TestDatabase db;
    ScriptedPrompt prompt({ Try { {}, {}, true } });
    const QString folder = db.folder() + (trailingSeparator ? QStringLiteral("/") : QString());
    CSalesPerson person(prompt, folder);
    QCOMPARE(person.DatabaseName(), db.folder() + QStringLiteral("/tarnel.mdb"));
    QCOMPARE(person.db().Name(), person.DatabaseName());
}

void TestCSalesPerson::defaultFolderIsProgramPath()
{
    // The test program's folder holds no contact database, so the open fails, naming the file.
    const QString expected = CApplication().Path() + QStringLiteral("tarnel.mdb");
    QVERIFY2(!QFile::exists(expected), "the test folder must not hold a contact database");
    ScriptedPrompt prompt;
    try {
        CSalesPerson person(prompt);
        QFAIL("opening a missing database succeeded");
    } catch (const Error &error) {
        QCOMPARE(error.number(), CSalesPerson::ErrInit);
        QVERIFY2(error.description().contains(expected), qPrintable(error.description()));
    }
    QCOMPARE(prompt.shown, 0);
}

void TestCSalesPerson::openFailures_data()
{
    QTest::addColumn<QByteArray>("content"); // "<none>" for no file, "<folder>" for a folder
    QTest::newRow("missing file") << QByteArray("<none>");
    QTest::newRow("not a database") << QByteArray("Ovo nije baza podataka, samo tekst.\n");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("a folder in its place") << QByteArray("<folder>");
}

void TestCSalesPerson::openFailures()
{
    QFETCH(QByteArray, content);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tarnel.mdb"));
    if (content == "<folder>") {
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("tarnel.mdb")));
    } else if (content != "<none>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // What the engine itself says about this file.
    QString engineDescription;
    try {
        dao::DBEngine::Workspaces(0).OpenDatabase(path);
        QFAIL("the engine opened the file");
    } catch (const Error &error) {
        engineDescription = error.description();
    }
    QVERIFY(!engineDescription.isEmpty());

    ScriptedPrompt prompt({ Try { "ANA", "tajna", false } });
    try {
        CSalesPerson person(prompt, folder.path());
        QFAIL("creation succeeded");
    } catch (const Error &error) {
        QCOMPARE(error.number(), CSalesPerson::ErrInit);
        QCOMPARE(error.number(), 0x80040001L);
        QCOMPARE(error.source(), QStringLiteral("CSalesPerson:Init"));
        QCOMPARE(error.description(), engineDescription);
    }
    // No dialog, no message and no log entry: the creator reports this one.
    QCOMPARE(prompt.shown, 0);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(!QFile::exists(QStringLiteral("ERROR.LOG")));
    // The file is left as it was.
    if (content == "<none>")
        QVERIFY(!QFile::exists(path));
    else if (content != "<folder>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
}

void TestCSalesPerson::loginSourceMissing()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tarnel.mdb"));
    sqlite(path, "CREATE TABLE Person (PersonID INTEGER PRIMARY KEY, SalesPersonID INTEGER, LastName TEXT);");

    long number = 0;
    QString description;
    try {
        auto db = dao::DBEngine::Workspaces(0).OpenDatabase(path);
        db->OpenRecordset(QStringLiteral("SELECT * FROM SalesPerson"));
        QFAIL("the engine opened a missing table");
    } catch (const Error &error) {
        number = error.number();
        description = error.description();
    }

    ScriptedPrompt prompt({ Try { "ANA", "tajna", false } });
    CSalesPerson person(prompt, folder.path());
    QCOMPARE(prompt.shown, 0);
    QCOMPARE(person.Valid(), CSalesPerson::False);
    QCOMPARE(person.UserID(), 0);
    QVERIFY(!person.Persons());
    QVERIFY(!person.Contacts());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.at(0).text, SourceFailed);
    QCOMPARE(m_boxes.at(0).style, ui::MessageBox::Exclamation);
    QCOMPARE(m_boxes.at(0).title, CApplication().Title());
    checkLogEntry(SourceFailed, number, description);
}

void TestCSalesPerson::searchFails_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("failing"); // the column whose reading fails
    QTest::newRow("no UserName column") << QStringLiteral(
        "CREATE TABLE SalesPerson (salesPersonID INTEGER PRIMARY KEY, Name TEXT, PassWord TEXT);")
                                        << QStringLiteral("UserName");
    QTest::newRow("no password column") << QStringLiteral(
        "CREATE TABLE SalesPerson (salesPersonID INTEGER PRIMARY KEY, UserName TEXT);")
                                        << QStringLiteral("PassWord");
}

void TestCSalesPerson::searchFails()
{
    QFETCH(QString, table);
    QFETCH(QString, failing);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tarnel.mdb"));
    sqlite(path, table.toUtf8().constData());
    const QString hash = TestDatabase::hash(QStringLiteral("tajna"));
    if (failing == QLatin1String("UserName"))
        sqlite(path,
            qPrintable(QStringLiteral("INSERT INTO SalesPerson (Name, PassWord) VALUES ('ANA', '%1');").arg(hash)));
    else
        sqlite(path, "INSERT INTO SalesPerson (UserName) VALUES ('ANA');");

    // The engine's own failure for the step that cannot work.
    long number = 0;
    QString description;
    try {
        auto db = dao::DBEngine::Workspaces(0).OpenDatabase(path);
        auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM SalesPerson"));
        if (failing == QLatin1String("UserName"))
            rs->FindFirst(dao::Criterion { failing, QStringLiteral("ANA") });
        else
            rs->Collect(failing);
        QFAIL("the engine read a missing column");
    } catch (const Error &error) {
        number = error.number();
        description = error.description();
    }

    ScriptedPrompt prompt({ Try { "ana", "tajna", false }, Try { "ana", "tajna", false } });
    CSalesPerson person(prompt, folder.path());
    QCOMPARE(prompt.shown, 1); // the loop ends at the failure
    QCOMPARE(person.Valid(), CSalesPerson::False);
    QCOMPARE(person.UserID(), 0);
    QVERIFY(!person.Persons());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.at(0).text, SearchFailed);
    QCOMPARE(m_boxes.at(0).style, ui::MessageBox::Exclamation);
    checkLogEntry(SearchFailed, number, description);
}

void TestCSalesPerson::unreadableKeyIsNoLogin_data()
{
    QTest::addColumn<QString>("key"); // SQL literal stored as salesPersonID
    QTest::addColumn<long>("number");
    QTest::newRow("null key") << QStringLiteral("NULL") << 94L;
    QTest::newRow("text key") << QStringLiteral("'abc'") << 13L;
    QTest::newRow("fractional key") << QStringLiteral("2.5") << 13L;
    QTest::newRow("key beyond 32 bits") << QStringLiteral("4294967296") << 6L;
}

void TestCSalesPerson::unreadableKeyIsNoLogin()
{
    QFETCH(QString, key);
    QFETCH(long, number);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tarnel.mdb"));
    sqlite(path, "CREATE TABLE SalesPerson (salesPersonID, UserName TEXT, PassWord TEXT);");
    sqlite(path,
        qPrintable(QStringLiteral("INSERT INTO SalesPerson VALUES (%1, 'ANA', '%2');")
                       .arg(key, TestDatabase::hash(QStringLiteral("tajna")))));

    ScriptedPrompt prompt({ Try { "ANA", "tajna", false }, Try { "ANA", "tajna", false } });
    CSalesPerson person(prompt, folder.path());
    QCOMPARE(prompt.shown, 1);
    QCOMPARE(person.Valid(), CSalesPerson::False);
    QCOMPARE(person.UserID(), 0);
    QVERIFY(!person.Persons());
    QVERIFY(!person.Contacts());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.at(0).text, SearchFailed);
    const QStringList lines = errorLog().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(1), SearchFailed);
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("  Greska: [%1]: ").arg(number)), qPrintable(lines.at(2)));
    QVERIFY2(lines.at(2).contains(QLatin1String("salesPersonID")), qPrintable(lines.at(2)));
}

void TestCSalesPerson::numericTextKeyLogsIn()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tarnel.mdb"));
    sqlite(path,
        "CREATE TABLE SalesPerson (salesPersonID TEXT, UserName TEXT, PassWord TEXT);"
        "CREATE TABLE Person (PersonID INTEGER PRIMARY KEY, SalesPersonID INTEGER, LastName TEXT, "
        "FirstName TEXT, Address TEXT, City TEXT, State TEXT, ZipCode TEXT, Company TEXT, Title TEXT, "
        "Department TEXT, Phone TEXT, FAX TEXT, EMail TEXT, Notes TEXT);");
    sqlite(path,
        qPrintable(QStringLiteral("INSERT INTO SalesPerson VALUES ('-12', 'ANA', '%1');")
                       .arg(TestDatabase::hash(QStringLiteral("tajna")))));
    ScriptedPrompt prompt({ Try { "ANA", "tajna", false } });
    CSalesPerson person(prompt, folder.path());
    QCOMPARE(person.Valid(), CSalesPerson::True);
    QCOMPARE(person.UserID(), -12);
}

void TestCSalesPerson::storedValueNotAHashNeverMatches()
{
    TestDatabase db;
    // A password stored in the clear is not a hash and must not let its own text in.
    db.insert(QStringLiteral("INSERT INTO SalesPerson (UserName, PassWord) VALUES (?, ?)"), { "ANA", "tajna" });
    ScriptedPrompt prompt({ Try { "ANA", "tajna", false }, Try { {}, {}, true } });
    CSalesPerson person(prompt, db.folder());
    QCOMPARE(person.Valid(), CSalesPerson::False);
    QCOMPARE(prompt.shown, 2);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.at(0).text, NotFound);
}

void TestCSalesPerson::failedLogDoesNotStopTheLoop()
{
    // ERROR.LOG cannot be opened (a folder holds its name): the report shows nothing, and the
    // loop goes on as if it had been made.
    QVERIFY(QDir::current().mkdir(QStringLiteral("ERROR.LOG")));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tarnel.mdb"));
    sqlite(path, "CREATE TABLE SalesPerson (salesPersonID INTEGER PRIMARY KEY, Name TEXT, PassWord TEXT);");
    ScriptedPrompt prompt({ Try { "ANA", "tajna", false }, Try { "ANA", "tajna", false } });
    CSalesPerson person(prompt, folder.path());
    QCOMPARE(prompt.shown, 1);
    QCOMPARE(person.Valid(), CSalesPerson::False);
    QVERIFY(m_boxes.isEmpty());

    TestDatabase db;
    db.exec(QStringLiteral("DROP TABLE Person"));
    const qint64 key = db.addUser("ANA", "tajna");
    ScriptedPrompt second({ Try { "ANA", "tajna", false } });
    CSalesPerson damaged(second, db.folder());
    QCOMPARE(second.shown, 1);
    QCOMPARE(damaged.Valid(), CSalesPerson::False);
    QVERIFY(damaged.loginFailed());
    Q_UNUSED(key);
    QVERIFY(m_boxes.isEmpty());
}

void TestCSalesPerson::personListFailureEndsTheStart()
{
    TestDatabase db;
    db.exec(QStringLiteral("DROP TABLE Person"));
    const qint64 key = db.addUser("ANA", "tajna");

    // What the person list reports for this database.
    QString description;
    {
        auto engine = dao::DBEngine::Workspaces(0).OpenDatabase(db.path());
        CPersons persons;
        try {
            persons.Init(*engine, static_cast<qint32>(key));
            QFAIL("the person list opened a missing table");
        } catch (const Error &error) {
            QCOMPARE(error.number(), CPersons::ErrInit);
            description = error.description();
        }
    }

    // A file without its person table is damaged: the start ends as without the sales person
    // table, not valid and told so.
    ScriptedPrompt prompt({ Try { "ANA", "tajna", false } });
    CSalesPerson person(prompt, db.folder());
    QCOMPARE(person.Valid(), CSalesPerson::False);
    QVERIFY(person.loginFailed());
    QVERIFY(!person.Persons());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.at(0).text, SourceFailed);
    QCOMPARE(m_boxes.at(0).style, ui::MessageBox::Exclamation);
    // Logged with the 32-bit object error number, as the platform gives it.
    checkLogEntry(SourceFailed, -2147220990L, description);
}

void TestCSalesPerson::validLoginPreparesPersonsAndContacts()
{
    TestDatabase db;
    const qint64 other = db.addUser("MARKO", "m");
    const qint64 key = db.addUser("ANA", "tajna");
    db.addPerson(other, "Tuđa", "Osoba");
    db.addPerson(key, "Jovan", "Jovanovic");

    ScriptedPrompt prompt({ Try { "ana", "tajna", false } });
    CSalesPerson person(prompt, db.folder());
    QCOMPARE(person.Valid(), CSalesPerson::True);
    QVERIFY(person.Persons());
    QCOMPARE(person.Persons()->userID(), static_cast<qint32>(key));
    QVERIFY(person.Contacts());
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(!QFile::exists(QStringLiteral("ERROR.LOG")));
}

void TestCSalesPerson::destructionClosesDatabase()
{
    TestDatabase db;
    db.addUser("ANA", "tajna");
    for (bool login : { false, true }) {
        QCOMPARE(openHandlesTo(db.path()), 0);
        {
            ScriptedPrompt prompt({ login ? Try { "ANA", "tajna", false } : Try { {}, {}, true } });
            CSalesPerson person(prompt, db.folder());
            QCOMPARE(person.Valid(), login ? CSalesPerson::True : CSalesPerson::False);
            QVERIFY(person.db().isOpen());
            QVERIFY(openHandlesTo(db.path()) > 0);
        }
        QCOMPARE(openHandlesTo(db.path()), 0);
    }
}

void TestCSalesPerson::passwordCheck_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("matches");

    const QString hash = TestDatabase::hash(QStringLiteral("tajna"));
    const QString unicode = TestDatabase::hash(QStringLiteral("šifra ĐŽ"));
    QTest::newRow("right password") << QVariant(hash) << QStringLiteral("tajna") << true;
    QTest::newRow("wrong password") << QVariant(hash) << QStringLiteral("tajnA") << false;
    QTest::newRow("password with a trailing blank") << QVariant(hash) << QStringLiteral("tajna ") << false;
    QTest::newRow("empty password") << QVariant(hash) << QString() << false;
    QTest::newRow("non-ASCII password") << QVariant(unicode) << QStringLiteral("šifra ĐŽ") << true;
    QTest::newRow("null stored value") << QVariant() << QStringLiteral("tajna") << false;
    QTest::newRow("empty stored value") << QVariant(QString()) << QString() << false;
    QTest::newRow("password stored in the clear")
        << QVariant(QStringLiteral("tajna")) << QStringLiteral("tajna") << false;
    QTest::newRow("number stored") << QVariant(qint64(12345)) << QStringLiteral("12345") << false;
    QTest::newRow("truncated hash") << QVariant(hash.left(hash.size() - 4)) << QStringLiteral("tajna") << false;
    QTest::newRow("hash with text after it")
        << QVariant(hash + QStringLiteral("x")) << QStringLiteral("tajna") << false;
    QTest::newRow("over-long stored value")
        << QVariant(hash + QString(200, QLatin1Char('a'))) << QStringLiteral("tajna") << false;
}

void TestCSalesPerson::passwordCheck()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, entered);
    QFETCH(bool, matches);
    QCOMPARE(PasswordCheck::matches(stored, entered), matches);
}

void TestCSalesPerson::iniNamesTheFile()
{
    // The program folder's tarnel.ini names a file of its own, relative to the folder.
    TestDatabase db(QStringLiteral("tim.mdb"));
    const qint64 ana = db.addUser("ANA", "tajna");
    QTemporaryDir program;
    writeIni(program.path(), QDir(program.path()).relativeFilePath(db.path()));
    ScriptedPrompt prompt({ Try { "ana", "tajna", false } });
    CSalesPerson person(prompt, program.path());
    QCOMPARE(person.DatabaseName(), db.path());
    QCOMPARE(person.Valid(), CSalesPerson::True);
    QCOMPARE(person.UserID(), static_cast<qint32>(ana));
    QVERIFY(!QFile::exists(QDir(program.path()).filePath(QStringLiteral("tarnel.mdb"))));
}

void TestCSalesPerson::iniRefusedBeforeThePrompt()
{
    QTemporaryDir program;
    writeIni(program.path(), QStringLiteral("postgresql://ana:Tajna99@db.example.com/tarnel"));
    ScriptedPrompt prompt({ Try { "ANA", "tajna", false } });
    try {
        CSalesPerson person(prompt, program.path());
        QFAIL("a URI with a password was taken");
    } catch (const Error &error) {
        QCOMPARE(error.number(), CSalesPerson::ErrInit);
        QCOMPARE(error.source(), QStringLiteral("CSalesPerson:Init"));
        QVERIFY2(error.description().contains(QLatin1String("sadrzi lozinku")), qPrintable(error.description()));
        QVERIFY(!error.description().contains(QLatin1String("Tajna99")));
    }
    QCOMPARE(prompt.shown, 0);
    QVERIFY(m_boxes.isEmpty());
}

void TestCSalesPerson::serverLogin_data()
{
    QTest::addColumn<QStringList>("tries"); // "name|password", {ana} and {bora} for the roles' names
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("user"); // 0 Ana, 1 Bora, -1 no login

    const QStringList none;
    const QString cancel = QStringLiteral("<cancel>");
    QTest::newRow("right password") << QStringList { "{ana}|tajna lozinka" } << none << 0;
    QTest::newRow("wrong password, then right")
        << QStringList { "{ana}|pogresna", "{ana}|tajna lozinka" } << QStringList { NotFound } << 0;
    QTest::newRow("wrong password, then cancel")
        << QStringList { "{ana}|pogresna", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("another user's password")
        << QStringList { "{ana}|Borina1", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("unknown role, then right")
        << QStringList { "NEPOSTOJI_X|tajna lozinka", "{bora}|Borina1" } << QStringList { NotFound } << 1;
    QTest::newRow("name in lower case") << QStringList { "{ana:lower}|tajna lozinka" } << none << 0;
    QTest::newRow("name that reads as SQL")
        << QStringList { "x' OR '1'='1|tajna lozinka", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("empty password") << QStringList { "{ana}|", cancel } << QStringList { NotFound } << -1;
    QTest::newRow("cancel at once") << QStringList { cancel } << none << -1;
}

void TestCSalesPerson::serverLogin()
{
    QFETCH(QStringList, tries);
    QFETCH(QStringList, messages);
    QFETCH(int, user);

    TestServerDatabase server;
    const QString ana = server.uniqueName(QStringLiteral("ana"));
    const QString bora = server.uniqueName(QStringLiteral("bora"));
    // A first row, so that the users' keys are not 1 and 2 by chance.
    server.exec(QStringLiteral("INSERT INTO SalesPerson (salesPersonID, UserName) VALUES (40, 'NIKO')"));
    const QList<qint64> keys { server.addUser(ana, QStringLiteral("tajna lozinka")),
        server.addUser(bora, QStringLiteral("Borina1")) };
    QTemporaryDir program;
    writeIni(program.path(), TestServer::instance().uri(server.name()));

    QStringList texts;
    for (QString text : std::as_const(tries))
        texts << text.replace(QLatin1String("{ana:lower}"), ana.toLower())
                     .replace(QLatin1String("{ana}"), ana)
                     .replace(QLatin1String("{bora}"), bora);
    ScriptedPrompt prompt(parseTries(texts));
    CSalesPerson person(prompt, program.path());

    QCOMPARE(prompt.shown, tries.size());
    QVERIFY(!prompt.overrun);
    QStringList seen;
    for (const auto &box : std::as_const(m_boxes))
        seen << box.text;
    QCOMPARE(seen, messages);
    QCOMPARE(errorLog(), QString());
    QCOMPARE(person.DatabaseName(), TestServer::instance().uri(server.name()));
    if (user < 0) {
        QCOMPARE(person.Valid(), CSalesPerson::False);
        QCOMPARE(person.UserID(), 0);
        QVERIFY(!person.Persons());
        return;
    }
    QCOMPARE(person.Valid(), CSalesPerson::True);
    QCOMPARE(person.UserID(), static_cast<qint32>(keys.at(user)));
    QVERIFY(person.Persons());
    QVERIFY(person.db().isOpen());
    QVERIFY(person.db().PasswordChecked());
    // The connection is the user's own role's: the server shows it its own row only.
    auto rs = person.db().OpenRecordset(QStringLiteral("SELECT * FROM SalesPerson"));
    rs->MoveLast();
    QCOMPARE(rs->RecordCount(), 1);
    QCOMPARE(rs->Collect(QStringLiteral("UserName")).toString(), user == 0 ? ana : bora);
}

void TestCSalesPerson::serverSessionLimit_data()
{
    QTest::addColumn<int>("limit"); // the role's connection limit
    QTest::addColumn<int>("held"); // the user's sessions open elsewhere
    QTest::addColumn<bool>("database"); // the limit is the database's, not the role's
    QTest::addColumn<QString>("words");
    QTest::newRow("the user's limit taken by other desktops") << 2 << 2 << false << "za ovog korisnika";
    QTest::newRow("a limit of one session, taken") << 1 << 1 << false << "za ovog korisnika";
    // The login's own session is let in, the key read's second one is not.
    QTest::newRow("room for one session of the two") << 2 << 1 << false << "za ovog korisnika";
    // The test's own administrator session to the database takes the database's one slot.
    QTest::newRow("the server's limit") << -1 << 0 << true << "sve veze koje server dozvoljava su zauzete";
}

// A login the server refuses for a connection limit is told in the program's words, and the
// dialog asks again (the user may close another desktop); the server's reason goes to the log.
void TestCSalesPerson::serverSessionLimit()
{
    QFETCH(int, limit);
    QFETCH(int, held);
    QFETCH(bool, database);
    QFETCH(QString, words);
    if (TestServer::instance().pooled() && held > 0 && held < limit)
        QSKIP("Through a pooler a desktop holds a server session only while a transaction of it runs: room for one "
              "is room for both of its connections.");
    TestServerDatabase server;
    const QString ana = server.uniqueName(QStringLiteral("ana"));
    server.addUser(ana, QStringLiteral("tajna lozinka"));
    TestServer::exec(server.admin(), QStringLiteral("ALTER ROLE \"%1\" CONNECTION LIMIT %2").arg(ana).arg(limit));
    std::vector<PGconn *> others;
    others.reserve(static_cast<std::size_t>(held));
    for (int i = 0; i < held; ++i)
        others.push_back(TestServer::instance().connect(server.name(), ana, QStringLiteral("tajna lozinka")));
    if (database)
        TestServer::exec(server.admin(), QStringLiteral("ALTER DATABASE %1 CONNECTION LIMIT 1").arg(server.name()));
    QTemporaryDir program;
    writeIni(program.path(), TestServer::instance().uri(server.name()));

    ScriptedPrompt prompt(parseTries({ ana + QStringLiteral("|tajna lozinka"), QStringLiteral("<cancel>") }));
    {
        CSalesPerson person(prompt, program.path());
        QCOMPARE(person.Valid(), CSalesPerson::False);
    }
    for (PGconn *conn : others)
        PQfinish(conn);
    if (database)
        TestServer::exec(server.admin(), QStringLiteral("ALTER DATABASE %1 CONNECTION LIMIT -1").arg(server.name()));
    QCOMPARE(prompt.shown, 2);
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.at(0).text.contains(words), qPrintable(m_boxes.at(0).text));
    QVERIFY2(errorLog().contains(QLatin1String("connection limit")), qPrintable(errorLog()));
}

void TestCSalesPerson::serverPasswordNotTakenFromElsewhere()
{
    // libpq would take a missing password from PGPASSWORD or the password file: an empty box
    // must not log in with it.
    TestServerDatabase server;
    const QString ana = server.uniqueName(QStringLiteral("ana"));
    server.addUser(ana, QStringLiteral("tajna lozinka"));
    QTemporaryDir program;
    writeIni(program.path(), TestServer::instance().uri(server.name()));
    qputenv("PGPASSWORD", "tajna lozinka");
    const auto restore = qScopeGuard([] { qunsetenv("PGPASSWORD"); });
    ScriptedPrompt prompt({ Try { ana, QString(), false }, Try { {}, {}, true } });
    CSalesPerson person(prompt, program.path());
    QCOMPARE(person.Valid(), CSalesPerson::False);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.at(0).text, NotFound);
}

void TestCSalesPerson::serverNotAnswering()
{
    // A port where no server listens, in the test server's socket folder.
    const QString uri = QStringLiteral("postgresql:///tarnel?host=%1&port=1").arg(TestServer::instance().host());
    QTemporaryDir program;
    writeIni(program.path(), uri);
    ScriptedPrompt prompt({ Try { "ANA", "tajna", false } });
    try {
        CSalesPerson person(prompt, program.path());
        QFAIL("a server that does not answer was opened");
    } catch (const Error &error) {
        QCOMPARE(error.number(), CSalesPerson::ErrInit);
        QVERIFY2(error.description().contains(QLatin1String("nije dostupna")), qPrintable(error.description()));
        QVERIFY2(error.description().contains(uri), qPrintable(error.description()));
    }
    // Nobody is asked for a password for a server that is not there.
    QCOMPARE(prompt.shown, 0);
}

void TestCSalesPerson::serverDatabaseMissing()
{
    // The server answers, but the database the setting names is not on it: the program ends with
    // that said, instead of asking for the password again.
    if (TestServer::instance().pooled())
        QSKIP("A pooler that makes a pool for any database name cannot tell a missing database from a server "
              "that does not let it in: it waits for the server's sessions.");
    TestServerDatabase server;
    const QString ana = server.uniqueName(QStringLiteral("ana"));
    server.addUser(ana, QStringLiteral("tajna lozinka"));
    const QString uri = TestServer::instance().uri(server.name() + QStringLiteral("_nema"));
    QTemporaryDir program;
    writeIni(program.path(), uri);
    ScriptedPrompt prompt({ Try { ana, "tajna lozinka", false } });
    try {
        CSalesPerson person(prompt, program.path());
        QFAIL("a missing database was opened");
    } catch (const Error &error) {
        QCOMPARE(error.number(), CSalesPerson::ErrInit);
        QVERIFY2(error.description().contains(uri), qPrintable(error.description()));
        QVERIFY(!error.description().contains(QLatin1String("tajna lozinka")));
    }
    QCOMPARE(prompt.shown, 1);
}

void TestCSalesPerson::serverRoleWithoutRow()
{
    // A role the server lets in, without a SalesPerson row: no user key, reported, no login.
    TestServerDatabase server;
    const QString ana = server.uniqueName(QStringLiteral("ana"));
    server.addRole(ana, QStringLiteral("tajna lozinka"));
    QTemporaryDir program;
    writeIni(program.path(), TestServer::instance().uri(server.name()));
    ScriptedPrompt prompt({ Try { ana, "tajna lozinka", false } });
    CSalesPerson person(prompt, program.path());
    QCOMPARE(prompt.shown, 1);
    QCOMPARE(person.Valid(), CSalesPerson::False);
    QVERIFY(person.loginFailed());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.at(0).text, SearchFailed);
    QVERIFY(errorLog().contains(QLatin1String("no row")));
}

void TestCSalesPerson::serverWithoutPasswordCheckIsRefused()
{
    // A server that lets a role in without asking for its password (trust in pg_hba.conf) would
    // let anyone in by name: the program refuses it. Only this database's role is trusted, so the
    // other tests on the cluster are not touched.
    if (TestServer::instance().pooled())
        QSKIP("Through a pooler the pooler checks the password itself, whatever the server would.");
    TestServerDatabase server;
    const QString ana = server.uniqueName(QStringLiteral("ana"));
    server.addUser(ana, QStringLiteral("tajna lozinka"));
    QFile hba(TestServer::instance().dataFolder() + QStringLiteral("/pg_hba.conf"));
    QVERIFY(hba.open(QIODevice::ReadOnly));
    const QByteArray original = hba.readAll();
    hba.close();
    const auto restore = qScopeGuard([&] {
        QFile file(hba.fileName());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(original);
        file.close();
        TestServer::exec(server.admin(), QStringLiteral("SELECT pg_reload_conf()"));
    });
    QVERIFY(hba.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hba.write(QStringLiteral("local %1 \"%2\" trust\n").arg(server.name(), ana).toUtf8() + original);
    hba.close();
    TestServer::exec(server.admin(), QStringLiteral("SELECT pg_reload_conf()"));
    const QString uri = TestServer::instance().uri(server.name());
    // The server reads the file again in its own time.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            try {
                return !dao::DBEngine::Workspaces(0).OpenDatabase(uri, ana, QStringLiteral("x"))->PasswordChecked();
            } catch (const Error &) {
                return false;
            }
        }(),
        10000);

    QTemporaryDir program;
    writeIni(program.path(), uri);
    ScriptedPrompt prompt({ Try { ana, "bilo sta", false } });
    try {
        CSalesPerson person(prompt, program.path());
        QFAIL("a login the server did not check was taken");
    } catch (const Error &error) {
        QCOMPARE(error.number(), CSalesPerson::ErrInit);
        QVERIFY2(error.description().contains(QLatin1String("bez provere lozinke")), qPrintable(error.description()));
    }
}

void TestCSalesPerson::serverLoginServesTheDataControls()
{
    TestServerDatabase server;
    const QString ana = server.uniqueName(QStringLiteral("ana"));
    const QString bora = server.uniqueName(QStringLiteral("bora"));
    const qint64 anaKey = server.addUser(ana, QStringLiteral("tajna lozinka"));
    const qint64 boraKey = server.addUser(bora, QStringLiteral("Borina1"));
    server.insert(QStringLiteral("INSERT INTO contactEntries (SalesPersonID, PersonID, contactDescription) "
                                 "VALUES (?, -1, 'anin'), (?, -1, 'borin')"),
        { anaKey, boraKey });
    const QString uri = TestServer::instance().uri(server.name());
    QTemporaryDir program;
    writeIni(program.path(), uri);
    {
        ScriptedPrompt prompt({ Try { ana, "tajna lozinka", false } });
        CSalesPerson person(prompt, program.path());
        QCOMPARE(person.Valid(), CSalesPerson::True);
        // A database opened by its name alone, as a data control opens it, logs in as the user.
        auto db = dao::DBEngine::Workspaces(0).OpenDatabase(person.DatabaseName());
        auto rs = db->OpenRecordset(QStringLiteral("SELECT contactDescription FROM contactEntries"));
        rs->MoveLast();
        QCOMPARE(rs->RecordCount(), 1);
        QCOMPARE(rs->Collect(QStringLiteral("contactDescription")).toString(), QStringLiteral("anin"));
        // Another server's name gets none of it.
        const Error other = [&] {
            try {
                dao::DBEngine::Workspaces(0).OpenDatabase(uri + QStringLiteral("&application_name=x"));
            } catch (const Error &error) {
                return error;
            }
            return Error(0, QString(), QString());
        }();
        QVERIFY(other.number() != 0);
    }
    // Once the user is gone the login is forgotten.
    try {
        dao::DBEngine::Workspaces(0).OpenDatabase(uri);
        QFAIL("the login outlived the sales person");
    } catch (const Error &error) {
        QVERIFY(error.number() != 0);
    }
}

QTEST_GUILESS_MAIN(TestCSalesPerson)
#include "test_csalesperson.moc"
