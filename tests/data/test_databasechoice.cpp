// Which database the program opens: tarnel.ini in the program folder and in the user's
// configuration folder, written as a user or an administrator would write them.

#include "records/DatabaseChoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A folder's tarnel.ini: null for none, "<folder>" for a folder of that name (a file that cannot
// be read, also by root), else the file's text.
void writeIni(const QString &folder, const QString &content)
{
    if (content.isNull())
        return;
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("tarnel.ini"));
    if (content == QLatin1String("<folder>")) {
        QVERIFY(QDir().mkpath(path));
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content.toUtf8());
}

} // namespace

class TestDatabaseChoice : public QObject
{
    Q_OBJECT

private slots:
    void chosen_data();
    void chosen();
    void userFolderFollowsXdg();
};

void TestDatabaseChoice::chosen_data()
{
    QTest::addColumn<QString>("programIni");
    QTest::addColumn<QString>("userIni");
    // The database, with {program}, {user} and {home} for the folders; or, when the row is
    // refused, the words the message must hold.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("refusedIn"); // "program" or "user": whose file the message names; empty: no refusal
    QTest::addColumn<QString>("secret"); // a text the message must never show

    const QString none;
    QTest::newRow("no tarnel.ini") << none << none << "{program}/tarnel.mdb"
                                   << ""
                                   << "";
    QTest::newRow("program folder: absolute path") << "[Database]\nConnection=/srv/tarnel/tim.mdb\n"
                                                   << none << "/srv/tarnel/tim.mdb"
                                                   << ""
                                                   << "";
    QTest::newRow("program folder: relative path") << "[Database]\nConnection=podaci/tim.mdb\n"
                                                   << none << "{program}/podaci/tim.mdb"
                                                   << ""
                                                   << "";
    QTest::newRow("program folder: path with dots") << "[Database]\nConnection=../zajednicko/tim.mdb\n"
                                                    << none << "{program}/../zajednicko/tim.mdb"
                                                    << ""
                                                    << "";
    QTest::newRow("program folder: home-relative path") << "[Database]\nConnection=~/tarnel/moja.mdb\n"
                                                        << none << "{home}/tarnel/moja.mdb"
                                                        << ""
                                                        << "";
    QTest::newRow("program folder: server URI")
        << "[Database]\nConnection=postgresql://db.example.com:5432/tarnel?sslmode=require\n"
        << none << "postgresql://db.example.com:5432/tarnel?sslmode=require"
        << ""
        << "";
    QTest::newRow("program folder: postgres:// URI with a role")
        << "[Database]\nConnection=postgres://ana@db.example.com/tarnel\n"
        << none << "postgres://ana@db.example.com/tarnel"
        << ""
        << "";
    QTest::newRow("section and key in another case") << "[database]\nconnection = tim.mdb\n"
                                                     << none << "{program}/tim.mdb"
                                                     << ""
                                                     << "";
    QTest::newRow("program folder without the setting") << "[Other]\nConnection=x.mdb\n"
                                                        << none << "{program}/tarnel.mdb"
                                                        << ""
                                                        << "";
    QTest::newRow("user file overrides the program folder")
        << "[Database]\nConnection=postgresql://db.example.com/tarnel\n"
        << "[Database]\nConnection=moja.mdb\n"
        << "{user}/moja.mdb"
        << ""
        << "";
    QTest::newRow("user file without a program folder file")
        << none << "[Database]\nConnection=postgresql:///tarnel?host=/run/tarnel\n"
        << "postgresql:///tarnel?host=/run/tarnel"
        << ""
        << "";
    QTest::newRow("user file without the setting keeps the program folder's")
        << "[Database]\nConnection=tim.mdb\n"
        << "[Microsoft System Info]\nMSINFO=/usr/bin/true\n"
        << "{program}/tim.mdb"
        << ""
        << "";
    QTest::newRow("URI with a password in its user part")
        << "[Database]\nConnection=postgresql://ana:Tajna99@db.example.com/tarnel\n"
        << none << "sadrzi lozinku"
        << "program"
        << "Tajna99";
    QTest::newRow("URI with a password parameter")
        << none << "[Database]\nConnection=postgresql://db.example.com/tarnel?password=Tajna99\n"
        << "sadrzi lozinku"
        << "user"
        << "Tajna99";
    QTest::newRow("URI with a percent-encoded password")
        << "[Database]\nConnection=\"postgresql://ana:%54ajna99@db.example.com/tarnel\"\n"
        << none << "sadrzi lozinku"
        << "program"
        << "ajna99";
    QTest::newRow("program folder: libpq's keyword form")
        << "[Database]\nConnection=host=db.example.com port=5432 dbname=tarnel sslmode=verify-full\n"
        << none << "host=db.example.com port=5432 dbname=tarnel sslmode=verify-full"
        << ""
        << "";
    QTest::newRow("keyword form with a password")
        << "[Database]\nConnection=host=db.example.com dbname=tarnel password=Tajna99\n"
        << none << "sadrzi lozinku"
        << "program"
        << "Tajna99";
    QTest::newRow("keyword form with a quoted password")
        << none << "[Database]\nConnection=\"host=db.example.com password='Taj na99' dbname=tarnel\"\n"
        << "sadrzi lozinku"
        << "user"
        << "na99";
    QTest::newRow("keyword form that cannot be read")
        << "[Database]\nConnection=host=db.example.com password=Taj na99\n"
        << none << "nije ispravna"
        << "program"
        << "na99";
    QTest::newRow("URI that cannot be read") << "[Database]\nConnection=postgresql://ana:Tajna99@[::1/tarnel\n"
                                             << none << "nije ispravna"
                                             << "program"
                                             << "Tajna99";
    QTest::newRow("empty setting") << "[Database]\nConnection=\n"
                                   << none << "je prazno"
                                   << "program"
                                   << "";
    QTest::newRow("program folder file cannot be read") << "<folder>" << none << "nije moguce procitati"
                                                        << "program"
                                                        << "";
    QTest::newRow("user file cannot be read") << "[Database]\nConnection=tim.mdb\n"
                                              << "<folder>"
                                              << "nije moguce procitati"
                                              << "user"
                                              << "";
}

void TestDatabaseChoice::chosen()
{
    QFETCH(QString, programIni);
    QFETCH(QString, userIni);
    QFETCH(QString, expected);
    QFETCH(QString, refusedIn);
    QFETCH(QString, secret);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath(QStringLiteral("program"));
    const QString user = root.filePath(QStringLiteral("config/tarnel"));
    QVERIFY(QDir().mkpath(program));
    writeIni(program, programIni);
    writeIni(user, userIni);

    if (refusedIn.isEmpty()) {
        QString wanted = expected;
        wanted.replace(QLatin1String("{program}"), program)
            .replace(QLatin1String("{user}"), user)
            .replace(QLatin1String("{home}"), QDir::homePath());
        if (!wanted.startsWith(QLatin1String("postgres")))
            wanted = QDir::cleanPath(wanted);
        QCOMPARE(DatabaseChoice::chosen(program, user), wanted);
        return;
    }
    try {
        DatabaseChoice::chosen(program, user);
        QFAIL("the setting was taken");
    } catch (const Error &error) {
        QCOMPARE(error.number(), DatabaseChoice::ErrSetting);
        QVERIFY2(error.description().contains(expected), qPrintable(error.description()));
        const QString file
            = QDir(refusedIn == QLatin1String("user") ? user : program).filePath(QStringLiteral("tarnel.ini"));
        QVERIFY2(error.description().contains(file), qPrintable(error.description()));
        if (!secret.isEmpty())
            QVERIFY2(!error.description().contains(secret), qPrintable(error.description()));
    }
}

void TestDatabaseChoice::userFolderFollowsXdg()
{
    // The test command gives each test its own XDG_CONFIG_HOME.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY(!config.isEmpty());
    QCOMPARE(DatabaseChoice::userFolder(), config + QStringLiteral("/tarnel"));
}

QTEST_GUILESS_MAIN(TestDatabaseChoice)
#include "test_databasechoice.moc"
