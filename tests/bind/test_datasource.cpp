// The record source's write of typed text against a row that another program changed after the
// row became current, on both engines: refused with a message for the user, the typed text kept,
// the other columns shown as stored now, and only the typed columns written once the user writes
// again.

#include "data/QueryTexts.h"
#include "platform/Error.h"
#include "platform/bind/DataSource.h"
#include "support/EngineDatabase.h"

#include <QTest>

namespace {

constexpr qint32 UserID = 7;

} // namespace

class TestDataSource : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EngineDatabase> m_db;
    std::unique_ptr<bind::DataSource> m_dat;
    qint64 m_person = 0;
    qint64 m_older = 0; // 2026-01-10 "prvi", second in the log
    qint64 m_newer = 0; // 2026-03-30 "drugi", first (current) in the log
    int m_date = -1;
    int m_notes = -1;
    int m_type = -1;

    QVariantList stored(qint64 key) const
    {
        const QList<QVariantList> rows
            = m_db->rows(QStringLiteral("SELECT contactDate, contactDescription, contactType FROM contactEntries WHERE "
                                        "contactEntryID = %1")
                             .arg(key));
        return rows.isEmpty() ? QVariantList() : rows.first();
    }
    static QString text(const QVariant &value) { return value.toString().left(10); } // a date as ISO text

private slots:
    void initTestCase()
    {
        // The record source opens its database by name alone: on the server libpq's usual places
        // give the password.
        if (onServer())
            qputenv("PGPASSWORD", TestServer::instance().adminPassword().toUtf8());
    }

    void init()
    {
        m_db = std::make_unique<EngineDatabase>();
        m_db->addSalesPerson(UserID, QStringLiteral("ANA"));
        m_person = m_db->addPerson(UserID, QStringLiteral("Ana"), QStringLiteral("Jovic"));
        m_older = m_db->addEntry(UserID, m_person, QStringLiteral("2026-01-10"), 1, QStringLiteral("prvi"));
        m_newer = m_db->addEntry(UserID, m_person, QStringLiteral("2026-03-30"), 2, QStringLiteral("drugi"));
        m_dat = std::make_unique<bind::DataSource>();
        m_dat->setDatabaseName(m_db->name());
        m_dat->setRecordSource(queries::contactEntries(UserID, static_cast<qint32>(m_person)));
        m_dat->Refresh();
        m_date = m_dat->fieldIndex(QStringLiteral("contactDate"));
        m_notes = m_dat->fieldIndex(QStringLiteral("contactDescription"));
        m_type = m_dat->fieldIndex(QStringLiteral("contactType"));
        QCOMPARE(m_dat->storedValue(m_notes).toString(), QStringLiteral("drugi"));
    }

    void cleanup()
    {
        m_dat.reset();
        m_db.reset();
    }

    void writeRefusedAfterAnotherProgramChangedTheRow_data()
    {
        QTest::addColumn<QString>("otherChange"); // what the other program writes, "" for nothing
        QTest::addColumn<bool>("typeNotes"); // the user types the notes (else the date)
        QTest::addColumn<bool>("byMove"); // written by leaving the row (else asked for by code)

        QTest::newRow("another column changed, typed date written on Save")
            << "contactDescription = 'iz drugog programa'" << false << false;
        QTest::newRow("the typed column changed, notes written on Save")
            << "contactDescription = 'iz drugog programa'" << true << false;
        QTest::newRow("the contact type changed, notes written on leaving the row")
            << "contactType = 3" << true << true;
        QTest::newRow("nothing changed: written at once") << "" << true << false;
        QTest::newRow("nothing changed: written on leaving the row") << "" << false << true;
    }

    void writeRefusedAfterAnotherProgramChangedTheRow()
    {
        QFETCH(QString, otherChange);
        QFETCH(bool, typeNotes);
        QFETCH(bool, byMove);
        const int typedColumn = typeNotes ? m_notes : m_date;
        const QString typed = typeNotes ? QStringLiteral("uneto ovde") : QStringLiteral("2026-04-04");
        m_dat->setTypedValue(typedColumn, typed);
        if (!otherChange.isEmpty())
            m_db->exec(
                QStringLiteral("UPDATE contactEntries SET %1 WHERE contactEntryID = %2").arg(otherChange).arg(m_newer));
        const QVariantList others = stored(m_newer);

        QList<Error> refused;
        connect(
            m_dat.get(), &bind::DataSource::writeFailed, this, [&refused](const Error &error) { refused << error; });
        long number = 0;
        QString message;
        const auto write = [&] {
            number = 0;
            message.clear();
            if (byMove) {
                if (!m_dat->moveToRow(1)) {
                    QCOMPARE(refused.size(), 1);
                    const Error error = refused.takeFirst();
                    number = error.number();
                    message = error.description();
                }
                return;
            }
            try {
                m_dat->writePendingEdits();
            } catch (const Error &error) {
                number = error.number();
                message = error.description();
            }
        };
        write();

        if (!otherChange.isEmpty()) {
            QCOMPARE(number, long(dao::ErrDataChanged));
            QVERIFY2(message.startsWith(QStringLiteral("Drugi program je u medjuvremenu promenio ovaj zapis")),
                qPrintable(message));
            // Nothing of ours reached the row; the typed text stays; the row stays current.
            QCOMPARE(stored(m_newer), others);
            QVERIFY(m_dat->isTyped(typedColumn));
            QCOMPARE(m_dat->typedValue(typedColumn).toString(), typed);
            QCOMPARE(m_dat->currentRow(), 0);
            // The columns nobody typed into show the row as stored now.
            if (!typeNotes)
                QCOMPARE(m_dat->storedValue(m_notes).toString(), QStringLiteral("iz drugog programa"));
            QCOMPARE(m_dat->storedValue(m_type).toLongLong(), others.at(2).toLongLong());

            // Written again, knowing: only the typed column changes, the other program's change stays.
            write();
            QCOMPARE(number, 0L);
        } else {
            QCOMPARE(number, 0L);
        }
        QVERIFY(!m_dat->isTyped(typedColumn));
        const QVariantList after = stored(m_newer);
        QCOMPARE(text(after.at(0)), typeNotes ? text(others.at(0)) : typed);
        QCOMPARE(after.at(1).toString(), typeNotes ? typed : others.at(1).toString());
        QCOMPARE(after.at(2).toLongLong(), others.at(2).toLongLong());
        QCOMPARE(stored(m_older).at(1).toString(), QStringLiteral("prvi"));
    }

    void ownWriteThenAnotherProgramsChangeIsRefused()
    {
        // After a write of ours, the row as we wrote it is what the next check compares with.
        m_dat->setTypedValue(m_notes, QStringLiteral("prvo snimanje"));
        m_dat->writePendingEdits();
        m_dat->setTypedValue(m_notes, QStringLiteral("drugo snimanje"));
        m_dat->writePendingEdits(); // nobody else wrote: stored
        QCOMPARE(stored(m_newer).at(1).toString(), QStringLiteral("drugo snimanje"));
        m_db->exec(QStringLiteral("UPDATE contactEntries SET contactDate = '2026-05-05' WHERE contactEntryID = %1")
                       .arg(m_newer));
        m_dat->setTypedValue(m_notes, QStringLiteral("trece snimanje"));
        long number = 0;
        try {
            m_dat->writePendingEdits();
        } catch (const Error &error) {
            number = error.number();
        }
        QCOMPARE(number, long(dao::ErrDataChanged));
        QCOMPARE(stored(m_newer).at(1).toString(), QStringLiteral("drugo snimanje"));
        QCOMPARE(text(stored(m_newer).at(0)), QStringLiteral("2026-05-05"));
    }

    // A description the read does not give back as stored (on a file: bytes that are not UTF-8,
    // which show with U+FFFD; on either engine: a leading byte-order mark, which the read drops):
    // a typed date is written and the description keeps its bytes; a typed description replaces
    // it; a change of another program that shows the same in the boxes is still refused.
    void rowWithATextTheReadDoesNotGiveBack_data()
    {
        QTest::addColumn<QString>("storedText"); // SQL for the stored description
        QTest::addColumn<QString>("lookalike"); // another stored text that reads the same
        if (!onServer())
            QTest::newRow("not UTF-8") << "CAST(X'4B61FF66E9' AS TEXT)"
                                       << "CAST(X'4B61FE66E9' AS TEXT)";
        const QString bom = onServer() ? QStringLiteral("chr(65279)") : QStringLiteral("char(65279)");
        QTest::newRow("byte-order mark") << bom + " || 'Kafe'"
                                         << "'Kafe'";
    }

    void rowWithATextTheReadDoesNotGiveBack()
    {
        QFETCH(QString, storedText);
        QFETCH(QString, lookalike);
        const QString row = QStringLiteral(" WHERE contactEntryID = %1").arg(m_newer);
        const auto holds = [&](const QString &value) {
            return m_db->scalar(QStringLiteral("SELECT count(*) FROM contactEntries") + row
                           + QStringLiteral(" AND contactDescription = ") + value)
                       .toInt()
                == 1;
        };
        m_db->exec(QStringLiteral("UPDATE contactEntries SET contactDescription = ") + storedText + row);
        m_dat->Refresh();
        QCOMPARE(m_dat->currentRow(), 0);
        const QString shown = m_dat->storedValue(m_notes).toString();
        const auto write = [&] {
            try {
                m_dat->writePendingEdits();
            } catch (const Error &error) {
                return error.number();
            }
            return 0L;
        };

        m_dat->setTypedValue(m_date, QStringLiteral("2026-04-04"));
        QCOMPARE(write(), 0L);
        QCOMPARE(text(stored(m_newer).at(0)), QStringLiteral("2026-04-04"));
        QVERIFY(holds(storedText));
        QCOMPARE(m_dat->storedValue(m_notes).toString(), shown);

        m_dat->setTypedValue(m_notes, QStringLiteral("nov opis"));
        QCOMPARE(write(), 0L);
        QVERIFY(holds(QStringLiteral("'nov opis'")));

        // Once more with the stored text, then another program writes one the boxes show alike.
        m_db->exec(QStringLiteral("UPDATE contactEntries SET contactDescription = ") + storedText + row);
        m_dat->Refresh();
        m_db->exec(QStringLiteral("UPDATE contactEntries SET contactDescription = ") + lookalike + row);
        m_dat->Refresh(); // nothing typed: the row is read again
        m_dat->setTypedValue(m_date, QStringLiteral("2026-05-05"));
        m_db->exec(QStringLiteral("UPDATE contactEntries SET contactDescription = ") + storedText + row);
        QCOMPARE(write(), long(dao::ErrDataChanged));
        QVERIFY(holds(storedText));
        QCOMPARE(text(stored(m_newer).at(0)), QStringLiteral("2026-04-04"));
        QCOMPARE(write(), 0L); // written again, knowing
        QCOMPARE(text(stored(m_newer).at(0)), QStringLiteral("2026-05-05"));
        QVERIFY(holds(storedText));
    }

    void rowRemovedByAnotherProgramKeepsTheText()
    {
        m_dat->setTypedValue(m_notes, QStringLiteral("za obrisani red"));
        m_db->exec(QStringLiteral("DELETE FROM contactEntries WHERE contactEntryID = %1").arg(m_newer));
        long number = 0;
        try {
            m_dat->writePendingEdits();
        } catch (const Error &error) {
            number = error.number();
        }
        QVERIFY2(number == dao::ErrRecordDeleted || number == dao::ErrDataChanged, qPrintable(QString::number(number)));
        QCOMPARE(m_dat->typedValue(m_notes).toString(), QStringLiteral("za obrisani red"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM contactEntries")).toInt(), 1);
    }
};

TARNEL_TEST_ON_BOTH_ENGINES(TestDataSource)
#include "test_datasource.moc"
