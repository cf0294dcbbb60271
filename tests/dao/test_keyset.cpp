// The dynaset's rules while its keys are still arriving: the first page is there at once, the
// rest comes in the background or when an operation needs it, and every rule holds meanwhile.
// Runs the program's own contact-log query over a real database large enough for several
// pages and background batches, on both engines (on a server the keys come from a cursor).

#include "data/QueryTexts.h"
#include "platform/dao/Dao.h"
#include "platform/dao/PgEngine.h"
#include "support/EngineDatabase.h"
#include "support/Thrown.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace dao;

namespace {

constexpr int User = 9;
constexpr int Rows = 40000; // the first page, a background batch and more

} // namespace

class TestKeyset : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EngineDatabase> m_file;
    std::unique_ptr<Database> m_db;
    QList<qint64> m_order; // the entries' keys as one whole query gives them
    int m_id = 0;
    int m_description = 0;

    std::unique_ptr<Recordset> open()
    {
        auto rs = m_db->OpenRecordset(queries::contactEntries(User, -1));
        m_id = rs->FieldIndex(QStringLiteral("contactEntryID"));
        m_description = rs->FieldIndex(QStringLiteral("contactDescription"));
        return rs;
    }

    qint64 keyAt(Recordset &rs, int position) { return rs.valueAt(position, m_id).toLongLong(); }

private slots:
    void init()
    {
        m_file = std::make_unique<EngineDatabase>();
        // Dates repeat (many rows tie in the query's order), and another user's rows interleave.
        const QString numbers = onServer()
            ? QStringLiteral("WITH n(i) AS (SELECT generate_series(1, %1)) ")
            : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ");
        const QString date = onServer() ? QStringLiteral("date '2000-01-01' + i % 700")
                                        : QStringLiteral("date('2000-01-01', '+' || (i % 700) || ' days')");
        m_file->exec(numbers.arg(Rows * 7 / 6 + 1)
            + QStringLiteral("INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                             "contactDescription) SELECT CASE WHEN i % 7 = 0 THEN 3 ELSE %1 END, i % 50, %2, "
                             "1 + i % 6, 'zapis ' || i FROM n")
                  .arg(User)
                  .arg(date));
        // Rows that tie come in the key's order, in the direction of the last term.
        m_order.clear();
        for (const QVariantList &row :
            m_file->rows(QStringLiteral("SELECT contactEntryID, contactDate FROM contactEntries WHERE "
                                        "SalesPersonID = %1 ORDER BY contactDate DESC, contactEntryID DESC")
                             .arg(User)))
            m_order << row.at(0).toLongLong();
        QVERIFY(m_order.size() >= Rows);
        m_db = m_file->open();
    }

    void cleanup()
    {
        m_db.reset();
        m_file.reset();
    }

    void firstPageAtOnceThenEveryRowOnce()
    {
        auto rs = open();
        QVERIFY(!rs->KeysComplete());
        QVERIFY(rs->RecordCount() > 0);
        QVERIFY(rs->RecordCount() < m_order.size());
        QSignalSpy arrived(rs.get(), &Recordset::keysArrived);
        // The rest arrives by itself once the event loop runs.
        QTRY_VERIFY(rs->KeysComplete());
        QVERIFY(arrived.count() >= 1);
        QCOMPARE(arrived.first().at(0).toInt() > 0, true);
        QCOMPARE(rs->RecordCount(), m_order.size());
        // Every row once, in the query's order (rows of one date may come in any order).
        QSet<qint64> seen;
        QString previous = QStringLiteral("9999");
        const int date = rs->FieldIndex(QStringLiteral("contactDate"));
        for (int p = 0; p < rs->RecordCount(); ++p) {
            const qint64 key = keyAt(*rs, p);
            QVERIFY(!seen.contains(key));
            seen.insert(key);
            const QString day = rs->valueAt(p, date).toDate().toString(Qt::ISODate);
            QVERIFY2(day <= previous, qPrintable(QStringLiteral("row %1").arg(p)));
            previous = day;
        }
        QCOMPARE(seen, QSet<qint64>(m_order.begin(), m_order.end()));
    }

    void rulesHoldWhileKeysArrive_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::newRow("MoveLast") << "last";
        QTest::newRow("AbsolutePosition") << "position";
        QTest::newRow("bookmark of a row not yet read") << "bookmark";
        QTest::newRow("write-back") << "edit";
        QTest::newRow("delete") << "delete";
        QTest::newRow("AddNew") << "add";
        QTest::newRow("FindFirst on a value") << "find";
    }

    void rulesHoldWhileKeysArrive()
    {
        QFETCH(QString, rule);
        auto rs = open();
        const int total = static_cast<int>(m_order.size());
        const int firstPage = rs->RecordCount();
        QVERIFY(!rs->KeysComplete());
        if (rule == QLatin1String("last")) {
            rs->MoveLast();
            QCOMPARE(rs->RecordCount(), total);
            QCOMPARE(rs->AbsolutePosition(), total - 1);
            rs->MoveNext();
            QVERIFY(rs->Eof());
            rs->MovePrevious();
            QCOMPARE(rs->AbsolutePosition(), total - 1);
        } else if (rule == QLatin1String("position")) {
            // Waits for the keys up to the row, not for all of them.
            rs->setAbsolutePosition(firstPage + 10);
            QCOMPARE(rs->AbsolutePosition(), firstPage + 10);
            QVERIFY(rs->RecordCount() < total);
            const qint64 key = rs->Collect(QStringLiteral("contactEntryID")).toLongLong();
            rs->MoveLast();
            QCOMPARE(keyAt(*rs, firstPage + 10), key);
            QCOMPARE(errorOf([&] { rs->setAbsolutePosition(total); }), long(ErrInvalidArgument));
        } else if (rule == QLatin1String("bookmark")) {
            const qint64 far = m_order.at(total - 5);
            rs->FindFirst(QStringLiteral("contactEntryID = %1").arg(far));
            QVERIFY(!rs->NoMatch());
            const int at = rs->AbsolutePosition();
            const Bookmark mark = rs->bookmark();
            rs->MoveFirst();
            rs->setBookmark(mark);
            QCOMPARE(rs->AbsolutePosition(), at);
            QCOMPARE(rs->Collect(QStringLiteral("contactEntryID")).toLongLong(), far);
        } else if (rule == QLatin1String("edit")) {
            QSignalSpy changed(rs.get(), &Recordset::rowChanged);
            rs->setAbsolutePosition(firstPage + 3);
            const qint64 key = rs->Collect(QStringLiteral("contactEntryID")).toLongLong();
            rs->Edit();
            rs->setCollect(QStringLiteral("contactDescription"), QStringLiteral("izmena"));
            rs->Update();
            QCOMPARE(rs->AbsolutePosition(), firstPage + 3);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.first().at(0).toInt(), firstPage + 3);
            QCOMPARE(rs->LastModified(), rs->bookmark());
            QCOMPARE(m_file
                         ->scalar(QStringLiteral("SELECT contactDescription FROM contactEntries WHERE "
                                                 "contactEntryID = %1")
                                      .arg(key))
                         .toString(),
                QStringLiteral("izmena"));
        } else if (rule == QLatin1String("delete")) {
            rs->setAbsolutePosition(firstPage - 1); // the last key of the first page
            const qint64 key = rs->Collect(QStringLiteral("contactEntryID")).toLongLong();
            const qint64 next = m_order.at(firstPage);
            const Bookmark mark = rs->bookmark();
            rs->Delete();
            QCOMPARE(errorOf([&] { rs->Collect(QStringLiteral("contactEntryID")); }), long(ErrRecordDeleted));
            QCOMPARE(errorOf([&] { rs->setBookmark(mark); }), long(ErrRecordDeleted));
            rs->MoveNext(); // the next row has taken the deleted one's place
            QCOMPARE(rs->AbsolutePosition(), firstPage - 1);
            QCOMPARE(rs->Collect(QStringLiteral("contactEntryID")).toLongLong(), next);
            rs->MoveLast();
            QCOMPARE(rs->RecordCount(), total - 1);
            for (int p = 0; p < rs->RecordCount(); ++p)
                QVERIFY(keyAt(*rs, p) != key);
        } else if (rule == QLatin1String("add")) {
            QSignalSpy inserted(rs.get(), &Recordset::rowInserted);
            rs->AddNew();
            rs->setCollect(QStringLiteral("SalesPersonID"), User);
            rs->setCollect(QStringLiteral("contactDescription"), QStringLiteral("novi"));
            rs->Update();
            QCOMPARE(inserted.count(), 1);
            QCOMPARE(inserted.first().at(0).toInt(), rs->RecordCount() - 1);
            QCOMPARE(rs->AbsolutePosition(), 0); // the row current before stays current
            const Bookmark added = rs->LastModified();
            // The keys still to come go before it: it stays after every row of the query.
            rs->setBookmark(added);
            rs->MoveNext();
            QVERIFY(rs->Eof());
            QCOMPARE(rs->RecordCount(), total + 1);
            rs->setBookmark(added);
            QCOMPARE(rs->AbsolutePosition(), total);
            QCOMPARE(rs->Collect(QStringLiteral("contactDescription")).toString(), QStringLiteral("novi"));
        } else {
            const QString wanted = m_file
                                       ->scalar(QStringLiteral("SELECT contactDescription FROM contactEntries "
                                                               "WHERE contactEntryID = %1")
                                                    .arg(m_order.at(firstPage + 100)))
                                       .toString();
            rs->FindFirst(QStringLiteral("contactDescription = '%1'").arg(wanted));
            QVERIFY(!rs->NoMatch());
            QCOMPARE(rs->AbsolutePosition(), firstPage + 100);
            QVERIFY(rs->RecordCount() < total);
        }
    }

    void lastPageBeforeTheKeysBetween_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("walk back across the keys still to come") << "back";
        QTest::newRow("RecordCount and AbsolutePosition") << "count";
        QTest::newRow("bookmark of a last-page row") << "bookmark";
        QTest::newRow("write-back of a last-page row") << "edit";
        QTest::newRow("delete of a last-page row") << "delete";
        QTest::newRow("AddNew after MoveLast") << "add";
        QTest::newRow("FindFirst of a last-page key") << "find";
        QTest::newRow("the keys between arrive") << "arrive";
    }

    void lastPageBeforeTheKeysBetween()
    {
        // MoveLast reads no key between the first and the last page: they come later, go
        // between the two, and every rule holds meanwhile.
        QFETCH(QString, after);
        auto rs = open();
        const int total = static_cast<int>(m_order.size());
        rs->MoveLast();
        QVERIFY(!rs->KeysComplete());
        const int known = rs->knownCount();
        QVERIFY(known < total);
        QCOMPARE(rs->knownPosition(), known - 1);
        QCOMPARE(rs->Collect(QStringLiteral("contactEntryID")).toLongLong(), m_order.last());
        const int lastPage = known - 256; // after the first page
        QVERIFY(lastPage > 0);
        if (after == QLatin1String("back")) {
            for (int back = 1; back <= lastPage + 2; ++back) {
                rs->MovePrevious();
                QCOMPARE(rs->Collect(QStringLiteral("contactEntryID")).toLongLong(), m_order.at(total - 1 - back));
            }
            QVERIFY(rs->knownCount() > known); // the keys before the last page were read for it
        } else if (after == QLatin1String("count")) {
            QCOMPARE(rs->AbsolutePosition(), total - 1);
            QCOMPARE(rs->RecordCount(), total);
            QVERIFY(rs->KeysComplete());
        } else if (after == QLatin1String("bookmark")) {
            rs->MovePrevious();
            const Bookmark mark = rs->bookmark();
            const qint64 key = rs->Collect(QStringLiteral("contactEntryID")).toLongLong();
            rs->MoveFirst();
            rs->ReadAllKeys(); // the mark's row has moved down since
            rs->setBookmark(mark);
            QCOMPARE(rs->Collect(QStringLiteral("contactEntryID")).toLongLong(), key);
            QCOMPARE(rs->AbsolutePosition(), total - 2);
        } else if (after == QLatin1String("edit")) {
            QSignalSpy changed(rs.get(), &Recordset::rowChanged);
            rs->Edit();
            rs->setCollect(QStringLiteral("contactDescription"), QStringLiteral("poslednji"));
            rs->Update();
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.first().at(0).toInt(), known - 1);
            QVERIFY(!rs->KeysComplete());
            QCOMPARE(m_file
                         ->scalar(QStringLiteral("SELECT contactDescription FROM contactEntries WHERE "
                                                 "contactEntryID = %1")
                                      .arg(m_order.last()))
                         .toString(),
                QStringLiteral("poslednji"));
        } else if (after == QLatin1String("delete")) {
            rs->MovePrevious();
            const qint64 key = rs->Collect(QStringLiteral("contactEntryID")).toLongLong();
            QSignalSpy removed(rs.get(), &Recordset::rowRemoved);
            rs->Delete();
            QCOMPARE(removed.count(), 1);
            QCOMPARE(removed.first().at(0).toInt(), known - 2);
            rs->MoveNext(); // the next row of the last page has taken its place
            QCOMPARE(rs->Collect(QStringLiteral("contactEntryID")).toLongLong(), m_order.last());
            QCOMPARE(rs->RecordCount(), total - 1);
            for (int p = 0; p < rs->RecordCount(); ++p)
                QVERIFY(keyAt(*rs, p) != key);
        } else if (after == QLatin1String("add")) {
            rs->AddNew();
            rs->setCollect(QStringLiteral("SalesPersonID"), User);
            rs->setCollect(QStringLiteral("contactDescription"), QStringLiteral("novi"));
            rs->Update();
            QCOMPARE(rs->Collect(QStringLiteral("contactEntryID")).toLongLong(), m_order.last());
            rs->setBookmark(rs->LastModified());
            QCOMPARE(rs->knownPosition(), known);
            rs->MovePrevious();
            QCOMPARE(rs->Collect(QStringLiteral("contactEntryID")).toLongLong(), m_order.last());
            QVERIFY(!rs->KeysComplete());
            rs->setBookmark(rs->LastModified());
            QCOMPARE(rs->AbsolutePosition(), total);
        } else if (after == QLatin1String("find")) {
            rs->MoveFirst();
            rs->FindFirst(QStringLiteral("contactEntryID = %1").arg(m_order.at(total - 3)));
            QVERIFY(!rs->NoMatch());
            QCOMPARE(rs->AbsolutePosition(), total - 3);
        } else {
            QSignalSpy arrived(rs.get(), &Recordset::keysArrived);
            QTRY_VERIFY(rs->KeysComplete());
            QTRY_VERIFY(!arrived.isEmpty());
            // Every page went between the first and the last: the current row moved with the last page.
            for (const QList<QVariant> &page : arrived)
                QVERIFY(page.at(0).toInt() + page.at(1).toInt() <= rs->knownCount() - lastPage);
            QCOMPARE(rs->knownCount(), total);
            QCOMPARE(rs->knownPosition(), total - 1);
            for (int p = 0; p < total; p += 97)
                QCOMPARE(keyAt(*rs, p), m_order.at(p));
            QCOMPARE(keyAt(*rs, total - lastPage - 1), m_order.at(total - lastPage - 1));
            QCOMPARE(keyAt(*rs, total - lastPage), m_order.at(total - lastPage));
        }
    }

    void lastPageInEveryOrder_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("lastDescending");
        QTest::newRow("descending") << "contactDate DESC" << true;
        QTest::newRow("ascending, then descending") << "PersonID, contactDate DESC" << true;
        QTest::newRow("explicit ASC and NULLS LAST") << "contactType ASC NULLS LAST, contactDate DESC" << true;
        QTest::newRow("descending NULLS FIRST") << "contactType DESC NULLS FIRST, contactDescription" << false;
        QTest::newRow("an expression with a comma inside")
            << "coalesce(contactType, 0) % 4, substr(contactDescription, 7) DESC" << true;
        QTest::newRow("COLLATE") << (onServer() ? "contactDescription COLLATE \"C\" DESC"
                                                : "contactDescription COLLATE NOCASE DESC")
                                 << true;
        QTest::newRow("a result column by number") << "4 DESC, 3" << false;
    }

    void lastPageInEveryOrder()
    {
        // The last page is the query's order turned round, term by term (nulls too): the keys
        // of the last page and those read later from the first on make the whole query's
        // order, ties in the key's order in the direction of the last term.
        QFETCH(QString, order);
        QFETCH(bool, lastDescending);
        m_file->exec(QStringLiteral("UPDATE contactEntries SET contactType = NULL WHERE contactEntryID % 5 = 0"));
        const QString sql
            = QStringLiteral("SELECT contactEntryID, SalesPersonID, PersonID, contactDate, contactType, "
                             "contactDescription FROM contactEntries WHERE SalesPersonID = %1 ORDER BY %2")
                  .arg(User)
                  .arg(order);
        // The whole query's order as the engine layer means it (nulls ordered as on the file).
        QString wholeSql
            = sql + (lastDescending ? QStringLiteral(", contactEntryID DESC") : QStringLiteral(", contactEntryID"));
        if (onServer())
            wholeSql = postgresDialect(wholeSql);
        QList<qint64> whole;
        for (const QVariantList &row : m_file->rows(wholeSql))
            whole << row.at(0).toLongLong();
        auto rs = m_db->OpenRecordset(sql);
        m_id = rs->FieldIndex(QStringLiteral("contactEntryID"));
        rs->MoveLast();
        QVERIFY(!rs->KeysComplete());
        const int total = static_cast<int>(whole.size());
        const int known = rs->knownCount();
        QList<qint64> lastPage;
        for (int p = 256; p < known; ++p)
            lastPage << keyAt(*rs, p);
        QCOMPARE(lastPage, whole.mid(total - lastPage.size()));
        rs->ReadAllKeys();
        QCOMPARE(rs->RecordCount(), total);
        QList<qint64> keys;
        for (int p = 0; p < total; ++p)
            keys << keyAt(*rs, p);
        QCOMPARE(keys, whole);
    }

    void aPassOverEveryRowWhileKeysArrive()
    {
        // A selector's fill: one pass in keyset order, begun before the keys between the first
        // and the last page arrived (on a server its query runs while they do).
        auto rs = open();
        rs->MoveLast();
        QVERIFY(!rs->KeysComplete());
        const std::vector<int> columns { m_id, m_description };
        QList<qint64> keys;
        int expected = 0;
        bool inOrder = true;
        rs->scanRows(columns, [&](int position, const std::vector<QVariant> &values) {
            inOrder = inOrder && position == expected++;
            keys << values.at(0).toLongLong();
        });
        QVERIFY(inOrder);
        QCOMPARE(keys, m_order);
        QVERIFY(rs->KeysComplete());
        QCOMPARE(rs->AbsolutePosition(), static_cast<int>(m_order.size()) - 1);
        QCOMPARE(rs->Collect(QStringLiteral("contactEntryID")).toLongLong(), m_order.last());
    }

    // The same pass while the keys arrive, after another program changed the log: the rows of
    // the keyset in its order (a row changed meanwhile with its new text), a deleted row left
    // out, rows added since not in it.
    void aPassWhileKeysArriveFollowsTheKeyset()
    {
        auto rs = open();
        QVERIFY(!rs->KeysComplete());
        const int firstPage = rs->knownCount();
        const qint64 gone = m_order.at(firstPage + 700);
        const qint64 changed = m_order.at(firstPage + 900);
        m_file->exec(QStringLiteral("DELETE FROM contactEntries WHERE contactEntryID = %1").arg(gone));
        m_file->exec(QStringLiteral("UPDATE contactEntries SET contactDescription = 'promenjen', contactDate = "
                                    "'1980-01-01' WHERE contactEntryID = %1")
                         .arg(changed));
        m_file->addEntry(User, 1, QStringLiteral("2030-01-01"), 1, QStringLiteral("najnoviji"));
        m_file->addEntry(User, 1, QStringLiteral("1990-01-01"), 1, QStringLiteral("najstariji"));
        QList<qint64> expected = m_order;
        expected.removeOne(gone);
        QList<qint64> keys;
        QStringList texts;
        int last = -1;
        bool rising = true;
        rs->scanRows({ m_id, m_description }, [&](int position, const dao::ScanRow &row) {
            rising = rising && position > last;
            last = position;
            keys << row.value(0).toLongLong();
            QString text;
            row.appendText(1, text);
            texts << text;
        });
        QVERIFY(rising);
        QCOMPARE(keys, expected);
        QCOMPARE(texts.at(int(expected.indexOf(changed))), QStringLiteral("promenjen"));
        QCOMPARE(texts.at(0), QStringLiteral("zapis %1").arg(m_order.at(0)));
    }

    void anotherProgramsChangesDuringTheReadFollowTheKeyset()
    {
        auto rs = open();
        const int total = static_cast<int>(m_order.size());
        const int firstPage = rs->RecordCount();
        QVERIFY(!rs->KeysComplete());
        // Another program removes a row the keyset has not reached yet and adds rows the query
        // would give, one at the top and one at the bottom of the log.
        const qint64 gone = m_order.at(firstPage + 500);
        m_file->exec(QStringLiteral("DELETE FROM contactEntries WHERE contactEntryID = %1").arg(gone));
        const qint64 newest = m_file->addEntry(User, 1, QStringLiteral("2030-01-01"), 1, QStringLiteral("najnoviji"));
        const qint64 oldest = m_file->addEntry(User, 1, QStringLiteral("1990-01-01"), 1, QStringLiteral("najstariji"));
        rs->MoveLast();
        // The keyset is the one of the moment the query opened.
        QCOMPARE(rs->RecordCount(), total);
        QCOMPARE(keyAt(*rs, 0), m_order.at(0));
        QCOMPARE(keyAt(*rs, total - 1), m_order.at(total - 1));
        for (int p = 0; p < total; ++p) {
            const qint64 key = keyAt(*rs, p);
            QVERIFY(key != newest && key != oldest);
        }
        rs->setAbsolutePosition(firstPage + 500);
        QCOMPARE(errorOf([&] { rs->Collect(QStringLiteral("contactDescription")); }), long(ErrRecordDeleted));
        QVERIFY(rs->valueAt(firstPage + 500, m_description).isNull());
        // A query opened now sees the file as it is.
        auto fresh = open();
        fresh->MoveLast();
        QCOMPARE(fresh->RecordCount(), total + 1);
        QCOMPARE(keyAt(*fresh, 0), newest);
        QCOMPARE(keyAt(*fresh, total), oldest);
    }

    void writesOfThisProgramDoNotWaitForTheRead()
    {
        // The read of the keys holds a snapshot of the file; writers, this connection's own and
        // another program's, go on meanwhile.
        auto rs = open();
        QVERIFY(!rs->KeysComplete());
        auto other = m_file->open();
        auto writer = other->OpenRecordset(queries::contactEntries(User, 1));
        writer->Edit();
        writer->setCollect(QStringLiteral("contactDescription"), QStringLiteral("drugi program"));
        writer->Update();
        rs->Edit();
        rs->setCollect(QStringLiteral("contactDescription"), QStringLiteral("ovaj program"));
        rs->Update();
        QVERIFY(!rs->KeysComplete());
    }

    void bookmarks_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<long>("error");
        QTest::newRow("of another recordset of the same query") << "other" << long(ErrInvalidBookmark);
        QTest::newRow("of a row not in the result") << "forged" << long(ErrInvalidBookmark);
        QTest::newRow("not a bookmark at all") << "garbage" << long(ErrInvalidBookmark);
        QTest::newRow("of a row deleted here") << "deleted" << long(ErrRecordDeleted);
        QTest::newRow("of this recordset") << "own" << 0L;
    }

    void bookmarks()
    {
        QFETCH(QString, mark);
        QFETCH(long, error);
        auto rs = open();
        rs->MoveNext();
        Bookmark bookmark = rs->bookmark();
        if (mark == QLatin1String("other")) {
            auto other = open();
            other->MoveNext();
            bookmark = other->bookmark();
        } else if (mark == QLatin1String("forged")) {
            // This recordset's mark with the key of another user's row.
            const qint64 foreign = m_file
                                       ->scalar(QStringLiteral("SELECT contactEntryID FROM contactEntries WHERE "
                                                               "SalesPersonID = 3 LIMIT 1"))
                                       .toLongLong();
            std::memcpy(bookmark.data() + sizeof(qint64), &foreign, sizeof foreign);
        } else if (mark == QLatin1String("garbage")) {
            bookmark = QByteArrayLiteral("\x01\x02\x03");
        } else if (mark == QLatin1String("deleted")) {
            rs->Delete();
        }
        rs->MoveFirst();
        QCOMPARE(errorOf([&] { rs->setBookmark(bookmark); }), error);
        QCOMPARE(rs->AbsolutePosition(), error == 0 ? 1 : 0);
    }

    void closingWhileTheKeysArrive()
    {
        auto rs = open();
        QVERIFY(!rs->KeysComplete());
        rs->setAbsolutePosition(rs->RecordCount() + 5); // the background read is under way
        rs->Close();
        QCOMPARE(errorOf([&] { rs->RecordCount(); }), long(ErrObjectInvalid));
        QTest::qWait(1); // a page handed over meanwhile finds the recordset closed
        auto another = open();
        m_db->Close(); // the database goes first; its recordset's read stops with it
        QCOMPARE(errorOf([&] { another->MoveLast(); }), long(ErrObjectInvalid));
        another.reset();
    }

    void openedAgainWhileTheKeysArrive()
    {
        // A record source's Refresh: the query opened anew while the old keyset's read is under
        // way, then the old one let go. The new keyset is of its own moment; the old read ends
        // (on a server its cursor and snapshot with it) and leaves no transaction open.
        auto old = open();
        old->setAbsolutePosition(old->RecordCount() + 5); // the background read is under way
        QVERIFY(!old->KeysComplete());
        const qint64 newest = m_file->addEntry(User, 1, QStringLiteral("2030-01-01"), 1, QStringLiteral("najnoviji"));
        auto fresh = open();
        old.reset();
        fresh->MoveLast();
        QCOMPARE(fresh->RecordCount(), static_cast<int>(m_order.size()) + 1);
        QCOMPARE(keyAt(*fresh, 0), newest);
        QCOMPARE(keyAt(*fresh, fresh->RecordCount() - 1), m_order.last());
        if (onServer())
            QTRY_COMPARE(m_file
                             ->scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                                     "current_database() AND state LIKE 'idle in transaction%'"))
                             .toInt(),
                0);
    }

    void aRollbackJournalFileReadsEveryKeyAtOnce()
    {
        // A long read would hold writers off such a file: the keys are read when the query opens.
        if (onServer())
            QSKIP("a file's journal");
        m_db.reset();
        m_file->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        m_db = m_file->open();
        auto rs = open();
        QVERIFY(rs->KeysComplete());
        QCOMPARE(rs->RecordCount(), m_order.size());
        rs->Edit();
        rs->setCollect(QStringLiteral("contactDescription"), QStringLiteral("bez cekanja"));
        rs->Update();
    }
};

TARNEL_TEST_ON_BOTH_ENGINES(TestKeyset)
#include "test_keyset.moc"
