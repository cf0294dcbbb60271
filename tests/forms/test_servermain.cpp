// The main window on a database server: tarnel.ini in the program folder names a database on the
// test PostgreSQL server, the login is a role's, and the window's data controls work on the
// server as that role. A second session (another desktop) works on the same rows beside it.

#include "data/CPersons.h"
#include "data/CSalesPerson.h"
#include "forms/frmMain.h"
#include "platform/dao/PgEngine.h"
#include "platform/ui/DataCombo.h"
#include "platform/ui/DataControl.h"
#include "platform/ui/MessageBox.h"
#include "support/ScriptedLogin.h"
#include "support/TestServer.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <csignal>
#include <sys/types.h>

class TestServerMain : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_server = std::make_unique<TestServerDatabase>();
        m_ana = m_server->uniqueName(QStringLiteral("ana"));
        m_user = m_server->addUser(m_ana, QStringLiteral("tajna lozinka"));
        m_bora = m_server->uniqueName(QStringLiteral("bora"));
        const qint64 bora = m_server->addUser(m_bora, QStringLiteral("b"));
        m_petar = m_server->insert(
            QStringLiteral("INSERT INTO Person (SalesPersonID, FirstName, LastName, City) VALUES (?, 'Petar', "
                           "'Petrovic', 'Beograd')"),
            { m_user });
        m_jovana = m_server->insert(
            QStringLiteral("INSERT INTO Person (SalesPersonID, FirstName, LastName) VALUES (?, 'Jovana', 'Jovic')"),
            { m_user });
        const qint64 stranger = m_server->insert(
            QStringLiteral("INSERT INTO Person (SalesPersonID, FirstName, LastName) VALUES (?, 'Tudji', 'Covek')"),
            { bora });
        addEntry(m_user, m_petar, QStringLiteral("2026-03-01"), QStringLiteral("prvi poziv"));
        addEntry(m_user, m_jovana, QStringLiteral("2026-04-02"), QStringLiteral("sastanak"));
        addEntry(bora, stranger, QStringLiteral("2026-06-01"), QStringLiteral("tudji kontakt"));

        QFile ini(m_program.filePath(QStringLiteral("tarnel.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(
            QStringLiteral("[Database]\nConnection=%1\n").arg(TestServer::instance().uri(m_server->name())).toUtf8());
        ini.close();

        m_shown.clear();
        ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &box) {
            m_shown << box;
            return ui::MessageBox::ResultOk;
        });
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(m_program.path());
        m_login.name = m_ana.toLower();
        m_login.password = QStringLiteral("tajna lozinka");
        frmMain::setStartUp(m_program.path(), &m_login);
        const dao::ServerTraffic before = dao::serverTraffic();
        frmMain::Display();
        m_window = frmMain::instance();
        QVERIFY(m_window);
        QVERIFY(m_window->isVisible());
        child<QTableView>("grdContacts")->viewport()->grab();
        const dao::ServerTraffic after = dao::serverTraffic();
        m_startUp = { after.requests - before.requests, after.connections - before.connections };
    }

    void cleanup()
    {
        for (int attempt = 0; attempt < 2 && m_window; ++attempt)
            m_window->close();
        QTRY_VERIFY(!frmMain::instance());
        frmMain::setStartUp(QString(), nullptr);
        ui::MessageBox::setHandler({});
        dao::setRequestBounds(std::chrono::seconds(10), std::chrono::seconds(30));
        QDir::setCurrent(m_previousDir);
        m_server.reset();
    }

    void startUpShowsTheUsersOwnEntries()
    {
        QCOMPARE(m_login.shown, 1);
        // UserID is 32 bits wide while the server's keys are read as 64, hence the cast.
        QCOMPARE(m_window->salesPerson()->UserID(), static_cast<qint32>(m_user));
        QTableView *grid = child<QTableView>("grdContacts");
        QCOMPARE(grid->model()->rowCount(), 2);
        QCOMPARE(gridText(0, 5), QStringLiteral("sastanak"));
        QCOMPARE(gridText(1, 5), QStringLiteral("prvi poziv"));
        // The contact types come through the second data control, on the same login.
        QCOMPARE(child<ui::DataCombo>("cboContactType")->count(), 6);
        QComboBox *selector = child<QComboBox>("cboPerson");
        selector->showPopup();
        selector->hidePopup();
        QStringList names;
        for (int i = 0; i < selector->count(); ++i)
            names << selector->itemText(i);
        // Bora's person is not listed: the server shows Ana her own rows only.
        QCOMPARE(names.size(), 3);
        // Jovic comes before Petrovic although Petar was inserted first, so the list is ordered by
        // name and not by key. The entry at index 0 is neither of the two persons.
        QVERIFY(names.at(1).contains(QLatin1String("Jovic")));
        QVERIFY(names.at(2).contains(QLatin1String("Petrovic")));
        QVERIFY(m_shown.isEmpty());
    }

    // What the start-up asks of the server, from the login to the painted log: each request is a
    // round trip, each connection a few (the login's exchange), so that a desktop far from its
    // server starts as quickly as the work allows.
    void startUpIsFewRoundTrips()
    {
        qInfo("start-up: %llu requests, %llu connections", m_startUp.requests, m_startUp.connections);
        // The login's session and the key read's.
        QCOMPARE(m_startUp.connections, quint64(2));
        // The user's key, with the catalog of the tables the windows read (1); the contact types
        // and the log each opened with their first screen (2); the contact types' rows read once
        // for the list and the current row (1). The end of a key read goes out without waiting
        // for its answer and is not counted; the person list opens after the first paint.
        QVERIFY2(m_startUp.requests <= 4, qPrintable(QString::number(m_startUp.requests)));
    }

    void newEntryIsStoredWithTheUsersKey()
    {
        choose(m_petar);
        child<QAction>("mnuContact(0)")->trigger(); // New
        QTest::keyClicks(child<QPlainTextEdit>("txtContact(2)"), QStringLiteral("dogovor o isporuci"));
        // Leaving Petar stores the new entry. The checks below expect Petar's key, so the write
        // must use the person who was current while typing, not the one just chosen.
        choose(m_jovana);
        const auto rows = m_server->rows(QStringLiteral(
            "SELECT SalesPersonID, PersonID FROM contactEntries WHERE contactDescription = 'dogovor o isporuci'"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(0).toLongLong(), m_user);
        QCOMPARE(rows.first().at(1).toLongLong(), m_petar);
        QVERIFY(m_shown.isEmpty());
    }

    void otherDesktopsEntrySeenAtTheNextQuery()
    {
        choose(m_petar);
        QCOMPARE(child<QTableView>("grdContacts")->model()->rowCount(), 1);
        // The same user on another desktop adds an entry.
        addEntry(m_user, m_petar, QStringLiteral("2026-07-01"), QStringLiteral("sa drugog racunara"));
        // Choosing the same person again is enough to query anew: the count goes from 1 to 2, and
        // the entry of 2026-07-01 comes above the one of 2026-03-01.
        choose(m_petar);
        QCOMPARE(child<QTableView>("grdContacts")->model()->rowCount(), 2);
        QCOMPARE(gridText(0, 5), QStringLiteral("sa drugog racunara"));
    }

    void panelWriteRefusedAfterAnotherDesktopChangedThePerson()
    {
        choose(m_petar);
        // Another desktop changes the person's city after this one showed it.
        m_server->exec(QStringLiteral("UPDATE Person SET City = 'Nis' WHERE PersonID = %1").arg(m_petar));
        QLineEdit *city = child<QLineEdit>("txtPerson(4)");
        city->selectAll();
        QTest::keyClicks(city, QStringLiteral("Novi Sad"));
        // The move triggers the write. The window read Beograd, the server now holds Nis and the
        // box Novi Sad, so the row no longer matches what was read and the write is refused.
        choose(m_jovana);
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown.first().text.contains(QLatin1String("Drugi program")), qPrintable(m_shown.first().text));
        // Nothing overwritten, and the typed text stays in its box.
        QCOMPARE(
            m_server->scalar(QStringLiteral("SELECT City FROM Person WHERE PersonID = %1").arg(m_petar)).toString(),
            QStringLiteral("Nis"));
        QCOMPARE(city->text(), QStringLiteral("Novi Sad"));
    }

    void aDesktopHoldsAtMostTwoSessions()
    {
        // The windows share the login's session; a key read takes one more while it runs.
        QVERIFY(sessionsOfAna() <= 2);
        choose(m_petar);
        QCOMPARE(child<QTableView>("grdContacts")->model()->rowCount(), 1);
        choose(m_jovana);
        child<QAction>("mnuContact(0)")->trigger(); // New
        QTest::keyClicks(child<QPlainTextEdit>("txtContact(2)"), QStringLiteral("jos jedan poziv"));
        choose(m_petar);
        QVERIFY(m_shown.isEmpty());
        const int sessions = sessionsOfAna();
        QVERIFY2(sessions >= 1 && sessions <= 2, qPrintable(QString::number(sessions)));
    }

    // A save the server cannot carry out now, because a colleague holds the log's table locked
    // in a transaction he left open, or because the server's processes are stopped: refused
    // with a message naming the server once its bound passes, the typed text kept, and saved
    // by the next try once the server can.
    void blockedSaveIsRefusedInTimeAndTriedAgain_data()
    {
        QTest::addColumn<bool>("stalled");
        QTest::newRow("a colleague's lock") << false;
        QTest::newRow("the server's processes stopped") << true;
    }

    void blockedSaveIsRefusedInTimeAndTriedAgain()
    {
        QFETCH(bool, stalled);
        dao::setRequestBounds(std::chrono::milliseconds(1500), std::chrono::milliseconds(1500));
        choose(m_petar);
        toolbarButton("NEW")->trigger();
        const QString typed = QStringLiteral("dok server ne odgovara");
        QTest::keyClicks(child<QPlainTextEdit>("txtContact(2)"), typed);

        PGconn *bora = nullptr;
        QList<qint64> stopped;
        auto unblock = [&] {
            if (bora) {
                PQclear(PQexec(bora, "COMMIT"));
                PQfinish(bora);
                bora = nullptr;
            }
            for (const qint64 pid : stopped)
                ::kill(static_cast<pid_t>(pid), SIGCONT);
            stopped.clear();
        };
        const auto unblocked = qScopeGuard(unblock);
        if (stalled && TestServer::instance().pooled()) {
            // The pooler the program talks to stops answering.
            const qint64 pooler = TestServer::instance().poolerPid();
            QVERIFY(pooler > 0);
            stopped << pooler;
            QCOMPARE(::kill(static_cast<pid_t>(pooler), SIGSTOP), 0);
        } else if (stalled) {
            // Every server process of Ana's sessions, as a server that stopped answering (the
            // server's other sessions, the other tests', go on).
            for (const QVariantList &row : m_server->rows(
                     QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = '%1' AND usename = '%2'")
                         .arg(m_server->name(), m_ana)))
                stopped << row.at(0).toLongLong();
            QVERIFY(!stopped.isEmpty());
            for (const qint64 pid : stopped)
                QCOMPARE(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
        } else {
            bora = TestServer::instance().connect(m_server->name(), m_bora, QStringLiteral("b"));
            TestServer::exec(bora, QStringLiteral("BEGIN; LOCK TABLE contactEntries IN ACCESS EXCLUSIVE MODE"));
        }

        toolbarButton("SAVE")->trigger();
        QCOMPARE(m_shown.size(), 1);
        const QString server = TestServer::instance().uri(m_server->name());
        QVERIFY2(m_shown.first().text.contains(server), qPrintable(m_shown.first().text));
        QCOMPARE(child<QPlainTextEdit>("txtContact(2)")->toPlainText(), typed);

        unblock();
        m_shown.clear();
        toolbarButton("SAVE")->trigger();
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.isEmpty() ? QString() : m_shown.first().text));
        QCOMPARE(
            m_server
                ->scalar(
                    QStringLiteral("SELECT count(*) FROM contactEntries WHERE contactDescription = '%1'").arg(typed))
                .toInt(),
            1);
    }

private:
    QAction *toolbarButton(const char *key) const
    {
        for (QAction *action : child<QToolBar>("Toolbar1")->actions())
            if (action->data().toString() == QLatin1String(key))
                return action;
        qFatal("no toolbar button %s", key);
    }

    void addEntry(qint64 user, qint64 person, const QString &date, const QString &text)
    {
        m_server->insert(QStringLiteral("INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, "
                                        "contactType, contactDescription) VALUES (?, ?, ?, 1, ?)"),
            { user, person, date, text });
    }

    int sessionsOfAna() const
    {
        return m_server
            ->scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' AND usename = '%2'")
                         .arg(m_server->name(), m_ana))
            .toInt();
    }

    // A missing control ends the whole program through qFatal. QVERIFY cannot be used here, since
    // it returns without a value, and a null result would crash the caller with no name to go by.
    template <typename T> T *child(const char *name) const
    {
        T *found = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    QString gridText(int row, int column) const
    {
        QAbstractItemModel *model = child<QTableView>("grdContacts")->model();
        return model->data(model->index(row, column)).toString();
    }

    // Picks a person as a user would: opens and closes the list, then selects by key. A failed
    // QVERIFY leaves only this method; the calling test is marked as failed but runs on.
    void choose(qint64 key)
    {
        QComboBox *selector = child<QComboBox>("cboPerson");
        selector->showPopup();
        selector->hidePopup();
        const int index = selector->findData(static_cast<int>(key));
        QVERIFY(index >= 0);
        selector->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for choices by the user, so it
        // is sent by hand. This also makes choosing the current person again count as a choice.
        emit selector->activated(index);
    }

    std::unique_ptr<TestServerDatabase> m_server;
    QTemporaryDir m_program;
    ScriptedLogin m_login;
    QPointer<frmMain> m_window;
    QList<ui::MessageBox::Shown> m_shown;
    QString m_previousDir;
    QString m_ana;
    QString m_bora;
    qint64 m_user = 0, m_petar = 0, m_jovana = 0;
    dao::ServerTraffic m_startUp;
};

QTEST_MAIN(TestServerMain)
#include "test_servermain.moc"
