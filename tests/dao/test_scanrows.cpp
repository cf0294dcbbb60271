/*
 * Checks dao's scanRows against the single-value reads of the same recordset. Before each test a
 * fresh database gets four persons and an open recordset over them; a test then changes or adds
 * rows, runs a pass and compares what the callback received with literal lists or with valueAt at
 * the same position. Both callback forms are exercised, the one given a vector of values and the
 * one given a ScanRow that yields values, texts and whole numbers on request.
 */
#include "platform/dao/Dao.h"
#include "support/EngineDatabase.h"

#include <QTest>

// One pass over a dynaset's rows, as the person list fills a selector: the keyset's rows in its
// order, whatever happened to the table since the keyset was read.
class TestScanRows : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so changes made by one
    // test never reach the next.
    void init()
    {
        m_db = std::make_unique<EngineDatabase>();
        m_user = 1;
        m_db->addSalesPerson(m_user, QStringLiteral("ANA"));
        m_ids.clear();
        // The names go in out of alphabetical order, so a pass in insertion order would start with
        // Jovic and fail where Anic is expected.
        for (const char *name : { "Jovic", "Anic", "Petrovic", "Babic" })
            m_ids << m_db->addPerson(m_user, QStringLiteral("Ime"), QString::fromLatin1(name));
        m_database = m_db->open();
        m_rs = m_database->OpenRecordset(
            QStringLiteral("select * from Person where SalesPersonID = %1 order by LastName,FirstName").arg(m_user));
    }
    void cleanup()
    {
        // Released in the reverse of the order in init: the recordset before the connection it was
        // opened from, the connection before the database under it.
        m_rs.reset();
        m_database.reset();
        m_db.reset();
    }

    void rowsInKeysetOrder()
    {
        QCOMPARE(scan(), QStringList({ "Anic", "Babic", "Jovic", "Petrovic" }));
        QCOMPARE(scanTexts(), QStringList({ "Anic", "Babic", "Jovic", "Petrovic" }));
        QCOMPARE(m_rs->AbsolutePosition(), 0); // nothing moved
    }

    void rowAddedThroughTheRecordsetComesLast()
    {
        // Aaa would sort first by LastName, so finding it at the end shows that an added row is
        // appended to the keyset and not sorted into it.
        m_rs->AddNew();
        m_rs->setCollect(QStringLiteral("LastName"), QStringLiteral("Aaa"));
        m_rs->setCollect(QStringLiteral("SalesPersonID"), m_user);
        m_rs->Update();
        QCOMPARE(scan(), QStringList({ "Anic", "Babic", "Jovic", "Petrovic", "Aaa" }));
    }

    void changesByAnotherProgramAreSeenAndDeletedRowsLeftOut()
    {
        // These statements go through m_db and not through the recordset. The renamed row keeps
        // its place: Zzz still comes first, where Anic was, although the query's order would now
        // put it last.
        m_db->exec(QStringLiteral("UPDATE Person SET LastName = 'Zzz' WHERE PersonID = %1").arg(m_ids.at(1)));
        m_db->exec(QStringLiteral("DELETE FROM Person WHERE PersonID = %1").arg(m_ids.at(2)));
        m_db->exec(QStringLiteral("UPDATE Person SET SalesPersonID = 999 WHERE PersonID = %1").arg(m_ids.at(3)));
        m_db->addPerson(m_user, QStringLiteral("Novi"), QStringLiteral("Aaa")); // not in this keyset
        // Anic was renamed Zzz, Petrovic is gone; Babic left the query but is still in the keyset.
        QCOMPARE(scan(), QStringList({ "Zzz", "Babic", "Jovic" }));
        QCOMPARE(scanTexts(), QStringList({ "Zzz", "Babic", "Jovic" }));
    }

    // Each row as the pass gives it: every value as the row's field gives it, and its text as
    // that value's text (straight from the engine's result where it holds text): names in any
    // script, a byte-order mark, an empty text, null, a long text, numbers and dates.
    void rowValuesAndTextsAreTheFieldsOwn()
    {
        const QStringList descriptions { QStringLiteral("Ana"), QStringLiteral("Đorđe Šarić, Ljubica Njegoš"),
            QString(QChar(0xFEFF)) + QStringLiteral("Ana"), QString(), QStringLiteral("\U0001F600 x"),
            QString(5000, QLatin1Char('z')), QStringLiteral("null") };
        // The index serves as both day and contact type: i = 0 gives 2026-01-01 and type 0, i = 6
        // gives 2026-01-07 and type 6.
        for (int i = 0; i < descriptions.size(); ++i)
            m_db->addEntry(
                m_user, 1, QStringLiteral("2026-01-%1").arg(i + 1, 2, 10, QLatin1Char('0')), i, descriptions.at(i));
        // The text 'null' only marks the row whose three columns become NULL; its contactEntryID
        // stays set, so that row also has a value to compare.
        m_db->exec(QStringLiteral("UPDATE contactEntries SET contactDescription = NULL, contactDate = NULL, "
                                  "contactType = NULL WHERE contactDescription = 'null'"));
        if (!onServer()) // a text that is not UTF-8, as another program may store it
            m_db->exec(QStringLiteral("UPDATE contactEntries SET contactDescription = CAST(X'41FF42C3' AS TEXT) "
                                      "WHERE contactType = 0"));
        // Where the row with the NULL date sorts does not matter, since each row is compared with
        // valueAt at its own position.
        auto rs = m_database->OpenRecordset(
            QStringLiteral("select * from contactEntries where SalesPersonID = %1 order by contactDate").arg(m_user));
        // A ScanRow is indexed by place in this list, not by field index: 0 is the description, 1
        // the date, 2 the type, 3 the entry's key.
        const std::vector<int> columns { rs->FieldIndex(QStringLiteral("contactDescription")),
            rs->FieldIndex(QStringLiteral("contactDate")), rs->FieldIndex(QStringLiteral("contactType")),
            rs->FieldIndex(QStringLiteral("contactEntryID")) };
        int rows = 0;
        QString first; // the description of contact type 0
        rs->scanRows(columns, [&](int position, const dao::ScanRow &row) {
            ++rows;
            if (row.value(2) == QVariant(qint64(0)))
                row.appendText(0, first);
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const QVariant stored = rs->valueAt(position, columns[i]);
                const QVariant value = row.value(int(i));
                // Types are compared separately because QVariant's equality converts between
                // numeric types: an int 1 equals a qint64 1.
                QCOMPARE(value.typeId(), stored.typeId());
                QCOMPARE(value, stored);
                // The prefix shows that appendText adds to the string and does not replace it; for
                // a NULL the text must remain just the prefix.
                QString text = QStringLiteral("vor ");
                row.appendText(int(i), text);
                QCOMPARE(text, QStringLiteral("vor ") + stored.toString());
                // The bound may exceed the text's length but never fall below it: the row of 5000
                // letters needs at least 5000.
                QVERIFY(row.textSizeBound(int(i)) >= stored.toString().size());
                // -7 is none of the stored types 0 to 6, so it reveals a write to number when
                // wholeNumber returns false.
                qint64 number = -7;
                const bool whole = row.wholeNumber(int(i), number);
                QCOMPARE(whole, stored.typeId() == QMetaType::LongLong);
                QCOMPARE(number, whole ? stored.toLongLong() : -7);
            }
        });
        // The checks above run only inside the callback, so a pass that delivered no rows would
        // satisfy them all.
        QCOMPARE(rows, int(descriptions.size()));
        QCOMPARE(first, onServer() ? descriptions.at(0) : QString::fromUtf8(QByteArray::fromHex("41FF42C3")));
    }

    void columnsOfAJoinedTableComeWithTheirRows_data()
    {
        QTest::addColumn<bool>("joined"); // whether a column of the joined table is asked for too
        QTest::newRow("the base table's columns only") << false;
        QTest::newRow("with a joined table's column") << true;
    }

    void columnsOfAJoinedTableComeWithTheirRows()
    {
        QFETCH(bool, joined);
        m_db->addEntry(m_user, 1, QStringLiteral("2026-01-02"), 2, QStringLiteral("drugi"));
        // Type 99 has no partner in the left join, so its description is empty and the row reads
        // "0 treci/". The date order is descending, which puts this entry at position 0 although
        // it was added second.
        m_db->addEntry(m_user, 1, QStringLiteral("2026-01-03"), 99, QStringLiteral("treci")); // no such type
        m_db->addEntry(m_user, 1, QStringLiteral("2026-01-01"), 1, QStringLiteral("prvi"));
        auto rs = m_database->OpenRecordset(
            QStringLiteral("select contactEntries.*,contactTypes.contactTypeDescription from contactEntries left join "
                           "contactTypes on contactEntries.contactType = contactTypes.contactTypeID where "
                           "contactEntries.SalesPersonID = %1 order by contactDate DESC")
                .arg(m_user));
        std::vector<int> columns { rs->FieldIndex(QStringLiteral("contactDescription")) };
        if (joined)
            columns.push_back(rs->FieldIndex(QStringLiteral("contactTypeDescription")));
        QStringList rows;
        rs->scanRows(columns, [&](int position, const std::vector<QVariant> &values) {
            QString row = QString::number(position) + QLatin1Char(' ') + values.at(0).toString();
            if (joined)
                row += QLatin1Char('/') + values.at(1).toString();
            rows << row;
        });
        // back() is the joined column when one was asked for, otherwise contactDescription, and
        // then this text goes unused in the expected list.
        const QString second = rs->valueAt(2, columns.back()).toString();
        QCOMPARE(rows,
            joined ? QStringList(
                { "0 treci/", "1 drugi/" + rs->valueAt(1, columns.back()).toString(), "2 prvi/" + second })
                   : QStringList({ "0 treci", "1 drugi", "2 prvi" }));
        // Without this, an empty description from both valueAt and the pass would still match as
        // "2 prvi/".
        QVERIFY(!joined || !second.isEmpty());
    }

private:
    // The last names as the pass's rows give their texts.
    QStringList scanTexts() const
    {
        QStringList names;
        m_rs->scanRows({ m_rs->FieldIndex(QStringLiteral("LastName")) }, [&](int, const dao::ScanRow &row) {
            // A new string for each row, since appendText would otherwise run the names together.
            QString name;
            row.appendText(0, name);
            names << name;
        });
        return names;
    }

    QStringList scan() const
    {
        QStringList names;
        // Starts below position 0 so the first row passes. Positions must rise strictly but may
        // skip, as a deleted row leaves a gap; a repeat or a step back ends the whole test program
        // through qFatal.
        int last = -1;
        m_rs->scanRows(
            { m_rs->FieldIndex(QStringLiteral("LastName")) }, [&](int position, const std::vector<QVariant> &values) {
                if (position <= last)
                    qFatal("positions must rise");
                last = position;
                names << values.front().toString();
            });
        return names;
    }

    std::unique_ptr<EngineDatabase> m_db;
    std::unique_ptr<dao::Database> m_database;
    std::unique_ptr<dao::Recordset> m_rs;
    // Person keys in insertion order, not in the recordset's: 0 is Jovic, 1 Anic, 2 Petrovic, 3
    // Babic.
    QList<qint64> m_ids;
    qint64 m_user = 0;
};

TARNEL_TEST_ON_BOTH_ENGINES(TestScanRows)
#include "test_scanrows.moc"
