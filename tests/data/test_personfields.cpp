// The field table against everything that reads it: the schema's Person columns, CPerson's
// normalising, the Address Book's boxes and their limits, and the main window's panel.

#include "forms/frmPerson.h"
#include "records/CPerson.h"
#include "records/PersonFields.h"
#include "support/TestDatabase.h"

#include <QtTest>

class TestPersonFields : public QObject
{
    Q_OBJECT

private slots:
    void schemaHasEveryFieldWithItsLength()
    {
        TestDatabase db;
        const auto columns = db.rows(QStringLiteral("SELECT name, type FROM pragma_table_info('Person') ORDER BY cid"));
        QCOMPARE(columns.size(), PersonFieldCount + 2); // the key and the owner come first
        QCOMPARE(columns.at(0).at(0).toString(), QStringLiteral("PersonID"));
        QCOMPARE(columns.at(1).at(0).toString(), QStringLiteral("SalesPersonID"));
        // Layout 1 declared each text column as long as its box; the current layout keeps texts whole.
        const QString layout1 = QString::fromStdString(schema::personTableSql("Person", 1));
        for (int i = 0; i < PersonFieldCount; ++i) {
            const PersonField &field = PersonFields[static_cast<std::size_t>(i)];
            QCOMPARE(columns.at(i + 2).at(0).toString(), QString::fromLatin1(field.column));
            QCOMPARE(columns.at(i + 2).at(1).toString(), QStringLiteral("TEXT"));
            QVERIFY2(layout1.contains(QStringLiteral("%1 VARCHAR(%2)")
                                          .arg(QString::fromLatin1(field.column).leftJustified(13))
                                          .arg(field.length)),
                qPrintable(layout1));
        }
        // The fields in the user's name order, and only they, carry the name collation.
        const QString declared
            = db.rows(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Person'")).first().first().toString();
        for (const PersonField &field : PersonFields) {
            const QRegularExpression column(
                QStringLiteral("\\b%1\\s+TEXT( COLLATE \\w+)?").arg(QLatin1String(field.column)));
            const QRegularExpressionMatch match = column.match(declared);
            QVERIFY2(match.hasMatch(), field.column);
            QCOMPARE(match.captured(1).isEmpty(), !field.nameOrder);
        }
    }

    void everyFieldNormalisedAsTheTableSays()
    {
        const QString typed = QStringLiteral("  mIXed wORDS  ");
        for (int i = 0; i < PersonFieldCount; ++i) {
            const PersonField &field = PersonFields[static_cast<std::size_t>(i)];
            CPerson person;
            person.setText(i, typed);
            const QString expected = field.casing == Casing::Proper ? QStringLiteral("Mixed Words")
                : field.casing == Casing::Upper                     ? QStringLiteral("MIXED WORDS")
                                                                    : typed;
            QVERIFY2(person.text(i) == expected, field.column);
            // The other fields stay empty: each field has a place of its own.
            for (int other = 0; other < PersonFieldCount; ++other) {
                if (other != i)
                    QVERIFY2(person.text(other).isEmpty(), field.column);
            }
        }
        CPerson named;
        named.setState(QStringLiteral(" ny "));
        named.setNotes(QStringLiteral(" as typed "));
        QCOMPARE(named.text(personFieldIndex("State")), QStringLiteral("NY"));
        QCOMPARE(named.text(personFieldIndex("Notes")), QStringLiteral(" as typed "));
    }

    void boxesAreUniqueAndLimitedByTheTable()
    {
        QSet<int> boxes;
        for (const PersonField &field : PersonFields) {
            QVERIFY2(!boxes.contains(field.box), field.column);
            boxes.insert(field.box);
            QCOMPARE(personFieldAtBox(field.box), personFieldIndex(field.column));
            QCOMPARE(frmPerson::maxLength(field.box), field.length);
        }
        QCOMPARE(personFieldAtBox(3), -1); // there is no box 3
        QVERIFY(std::is_sorted(frmPerson::BoxIndexes.begin(), frmPerson::BoxIndexes.end()));
    }
};

QTEST_MAIN(TestPersonFields)
#include "test_personfields.moc"
