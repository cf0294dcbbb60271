// Search criteria, value matching and the reading of query texts into their parts.

#include "platform/dao/Dao.h"
#include "platform/dao/SelectQuery.h"

#include <QDate>
#include <QTest>

using namespace dao;

// Qt Test runs a slot once for each row its "_data" partner adds, and QFETCH picks the row's cells
// by column name, so the names and types in both slots must agree. The three parse and match tests
// and the query splitting work this way; tableNames has no table and runs once.
class TestCriterion : public QObject
{
    Q_OBJECT

private slots:
    // The value column holds a QVariant because the type counts as well as the value: whole
    // numbers are expected as qint64, decimals as double and quoted text as QString.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("key") << "personID = 12"
                             << "personID" << QVariant(qint64(12));
        QTest::newRow("negative") << "personID = -3"
                                  << "personID" << QVariant(qint64(-3));
        QTest::newRow("no blanks") << "personID=0"
                                   << "personID" << QVariant(qint64(0));
        QTest::newRow("decimal") << "score = 2.5"
                                 << "score" << QVariant(2.5);
        QTest::newRow("text") << "UserName = 'ANA'"
                              << "UserName" << QVariant(QStringLiteral("ANA"));
        // Inside the outer quotes a doubled quote stands for one, so 'O''Neil' becomes O'Neil.
        QTest::newRow("apostrophe") << "LastName = 'O''Neil'"
                                    << "LastName" << QVariant(QStringLiteral("O'Neil"));
        QTest::newRow("empty text") << "City = ''"
                                    << "City" << QVariant(QString(""));
        // The same rule for quotes keeps this text a single value: the outer quotes go, each inner
        // pair becomes one quote, and what remains is ' OR '1'='1 with no second condition read
        // from it.
        QTest::newRow("SQL stays text") << "UserName = ''' OR ''1''=''1'"
                                        << "UserName" << QVariant(QStringLiteral("' OR '1'='1"));
        QTest::newRow("Unicode") << "City = 'Čačak'"
                                 << "City" << QVariant(QStringLiteral("Čačak"));
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        const Criterion criterion = Criterion::parse(text);
        QCOMPARE(criterion.column, column);
        // The types are compared first because QVariant equality converts between numbers: an int
        // or double 12 would equal qint64(12) and pass the next check.
        QCOMPARE(criterion.value.typeId(), value.typeId());
        QCOMPARE(criterion.value, value);
    }

    void parseRefuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("no value") << "personID =";
        // The beginning is a valid criterion, so this row fails unless the parser insists on using
        // up the whole text.
        QTest::newRow("two conditions") << "personID = 1 OR 1 = 1";
        QTest::newRow("unclosed quote") << "LastName = 'abc";
        // The second quote is not doubled and therefore ends the value after a, which leaves b' as
        // a remainder that must be refused.
        QTest::newRow("quote inside") << "LastName = 'a'b'";
        QTest::newRow("trailing SQL") << "LastName = 'a' OR LastName = 'b'";
        QTest::newRow("other operator") << "personID > 3";
        QTest::newRow("expression as column") << "lower(LastName) = 'a'";
        QTest::newRow("bare word") << "LastName = abc";
        // The number exceeds the largest qint64, 9223372036854775807. It has to be refused, not
        // wrapped round or rounded to a double.
        QTest::newRow("number too large") << "personID = 99999999999999999999999";
    }

    void parseRefuses()
    {
        QFETCH(QString, text);
        try {
            Criterion::parse(text);
            // Reached only if parse returns normally. Only a dao Error is caught, so another kind
            // of exception does not count as a refusal.
            QFAIL("accepted");
        } catch (const Error &error) {
            QCOMPARE(error.number(), long(ErrSyntax));
            // The message must quote the refused text, so that the user can see which criterion
            // was meant.
            QVERIFY(error.description().contains(text));
        }
    }

    void valuesMatch_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("wanted");
        QTest::addColumn<bool>("match");
        QTest::newRow("same number") << QVariant(qint64(12)) << QVariant(12) << true;
        QTest::newRow("other number") << QVariant(qint64(12)) << QVariant(13) << false;
        QTest::newRow("number by value") << QVariant(2.0) << QVariant(qint64(2)) << true;
        // These are 2^53 + 1 and 2^53. As doubles both become 9007199254740992 and would match, so
        // two whole numbers must be compared as integers.
        QTest::newRow("large keys exactly")
            << QVariant(qint64(9007199254740993LL)) << QVariant(qint64(9007199254740992LL)) << false;
        QTest::newRow("numeric text") << QVariant(QStringLiteral("12")) << QVariant(qint64(12)) << true;
        // Converting "abc" to a number fails and yields 0, so a comparison that ignored the
        // failure would wrongly match here.
        QTest::newRow("word against number") << QVariant(QStringLiteral("abc")) << QVariant(qint64(0)) << false;
        QTest::newRow("text without case")
            << QVariant(QStringLiteral("ANA")) << QVariant(QStringLiteral("ana")) << true;
        QTest::newRow("Serbian Latin") << QVariant(QStringLiteral("ČAČAK")) << QVariant(QStringLiteral("čačak"))
                                       << true;
        QTest::newRow("Cyrillic") << QVariant(QStringLiteral("БЕОГРАД")) << QVariant(QStringLiteral("београд")) << true;
        // Lower-casing is not enough here: a capital sigma may become σ while the other word ends
        // in ς. Case folding maps both to σ.
        QTest::newRow("Greek final sigma folds")
            << QVariant(QStringLiteral("ΟΔΟΣ")) << QVariant(QStringLiteral("οδος")) << true;
        QTest::newRow("diacritics matter")
            << QVariant(QStringLiteral("Cacak")) << QVariant(QStringLiteral("Čačak")) << false;
        QTest::newRow("different text") << QVariant(QStringLiteral("Ana")) << QVariant(QStringLiteral("Ane")) << false;
        QTest::newRow("null never matches") << QVariant() << QVariant(QString("")) << false;
        // As in SQL, null equals nothing, not even another null.
        QTest::newRow("null against null") << QVariant() << QVariant() << false;
        // The text on the wanted side is read as an ISO date, so a criterion written as text can
        // find a date column.
        QTest::newRow("dates by day") << QVariant(QDate(2026, 1, 2)) << QVariant(QStringLiteral("2026-01-02")) << true;
        QTest::newRow("other day") << QVariant(QDate(2026, 1, 2)) << QVariant(QDate(2026, 1, 3)) << false;
    }

    void valuesMatch()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, wanted);
        QFETCH(bool, match);
        // The qualifier is needed: inside the class the bare name finds this slot, which hides the
        // function of the namespace.
        QCOMPARE(dao::valuesMatch(stored, wanted), match);
    }

    // The expected clauses keep the query's own spelling, such as a lower-case "from". The base is
    // the table's name and the reference is what the query calls it, which differ only when there
    // is an alias.
    void splitsTheProgramsQueries_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("selectList");
        QTest::addColumn<QString>("fromClause");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("reference");
        QTest::newRow("login") << "SELECT * FROM SalesPerson"
                               << "*"
                               << "FROM SalesPerson"
                               << "SalesPerson"
                               << "SalesPerson";
        QTest::newRow("persons") << "select * from Person where SalesPersonID = 7 order by LastName,FirstName"
                                 << "*"
                                 << "from Person"
                                 << "Person"
                                 << "Person";
        // With a join the leftmost table is the base. The ON condition belongs to the FROM clause,
        // which ends before WHERE.
        QTest::newRow("contacts")
            << "select contactEntries.*,contactTypes.contactTypeDescription from contactEntries left join contactTypes "
               "on contactEntries.contactType = contactTypes.contactTypeID where contactEntries.SalesPersonID = 7 and "
               "contactEntries.PersonID = 12 order by contactDate DESC"
            << "contactEntries.*,contactTypes.contactTypeDescription"
            << "from contactEntries left join contactTypes on contactEntries.contactType = contactTypes.contactTypeID"
            << "contactEntries"
            << "contactEntries";
        // The words from and where also occur inside a quoted value and a sub-query; only the
        // outer keywords may divide the text. The base loses its quotes, giving Person, while the
        // reference is the alias p.
        QTest::newRow("alias, sub-query, quoted WHERE")
            << "SELECT p.LastName FROM \"Person\" AS p WHERE p.LastName = 'x from y where' AND p.PersonID IN (SELECT "
               "PersonID FROM contactEntries WHERE contactType = 1)"
            << "p.LastName"
            << "FROM \"Person\" AS p"
            << "Person"
            << "p";
    }

    void splitsTheProgramsQueries()
    {
        QFETCH(QString, sql);
        QFETCH(QString, selectList);
        QFETCH(QString, fromClause);
        QFETCH(QString, base);
        QFETCH(QString, reference);
        const SelectQuery query = SelectQuery::split(sql);
        QCOMPARE(query.selectList, selectList);
        QCOMPARE(query.fromClause, fromClause);
        QCOMPARE(query.baseTable, base);
        QCOMPARE(query.baseReference, reference);
        // fromOnward must be an unaltered tail of the query, so a change of case or blanks in it
        // would fail here.
        QVERIFY(sql.endsWith(query.fromOnward));
    }

    void tableNames()
    {
        QString name;
        QVERIFY(SelectQuery::isTableName(QStringLiteral("ContactTypes"), &name));
        QCOMPARE(name, QStringLiteral("ContactTypes"));
        // Outer blanks and the brackets are dropped, while the blank within the name stays.
        QVERIFY(SelectQuery::isTableName(QStringLiteral(" [contact types] "), &name));
        QCOMPARE(name, QStringLiteral("contact types"));
        QVERIFY(!SelectQuery::isTableName(QStringLiteral("SELECT * FROM x"), &name));
        // A valid name at the start is not enough; the whole text has to be one name.
        QVERIFY(!SelectQuery::isTableName(QStringLiteral("Person; DROP TABLE Person"), &name));
        // A quote within the name is doubled before the outer quotes are added: a"b becomes
        // "a""b".
        QCOMPARE(SelectQuery::quoteIdentifier(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
    }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCriterion)
#include "test_criterion.moc"
