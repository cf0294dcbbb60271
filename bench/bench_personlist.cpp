// Filling a person selector: the persons of one user (100,000 unless told) through
// CPersons::FillPersonList into the selectors' own combo box, sorted (the Address Book) and
// unsorted (the main window), beside the best read of the same items with the plain SQLite C API
// (a prepared statement over the covering name index, each text decoded straight into its
// QString); the list alone into a control that keeps nothing, and the same items into the box
// without the engine, tell the engine's share from the widget's; and the drop-down itself.
//
// Usage: bench_personlist [persons] [rounds] [--database FILE --user ID]
//   --database: the persons of user ID in an existing database (only read), for example the
//   main window benchmark's, instead of a made-up one

#include "data/CPersons.h"
#include "platform/bind/ListControl.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Dao.h"
#include "platform/ui/ComboListControl.h"
#include "platform/ui/DropDownCombo.h"
#include "records/Schema.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

// Keeps three running values instead of the items, so what a fill costs here is almost all the
// caller's. ItemData() ignores its index and returns the mix of every value set so far, so the
// class suits only callers that don't read single items back.
class NullList : public ListControl
{
public:
    void AddItem(const QString &text) override
    {
        m_chars += text.size();
        ++m_newIndex;
    }
    int NewIndex() const override { return m_newIndex; }
    qint32 ItemData(int) const override { return m_data; }
    void setItemData(int, qint32 value) override { m_data ^= value; }

private:
    qsizetype m_chars = 0;
    // Stays -1 until the first AddItem(), then is the zero-based index of the latest item: after
    // three additions it is 2. Items count as appended, whatever their text.
    int m_newIndex = -1;
    qint32 m_data = 0;
};

// Runs all the statements in sql and drops any rows. SQLite allocates the message, so it is freed
// here; it can still be null after a failure, hence the "?".
bool exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
        sqlite3_free(message);
        return false;
    }
    return true;
}

// A database with the real schema, one user and `count` persons with made-up names.
bool makeDatabase(const QString &path, int count)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // SQLite keeps collations per connection, so they are registered on each handle opened through
    // the C API, before any statement that may name them.
    dao::Connection::registerCollations(db);
    // The && chain stops at the first failure. BEGIN puts all the inserts below into one
    // transaction; without it SQLite would commit every row separately, which is very slow for
    // 100,000 rows.
    bool ok = exec(db, schema::createSql())
        && exec(db, "INSERT INTO SalesPerson (salesPersonID, UserName, PassWord) VALUES (1, 'ANA', 'x')")
        && exec(db, "BEGIN");
    static const char *const first[] = { "Ana", "Petar", "Marko", "Jelena", "Đorđe", "Milica", "Nikola", "Čedomir" };
    static const char *const last[] = { "Petrovic", "Jovic", "Anic", "Nikolic", "Šarić", "Markovic", "Ilic", "Zoric" };
    sqlite3_stmt *stmt = nullptr;
    ok = ok
        && sqlite3_prepare_v2(db,
               "INSERT INTO Person (SalesPersonID, FirstName, LastName, City, Phone) "
               "VALUES (1, ?, ?, 'Beograd', '011 555')",
               -1, &stmt, nullptr)
            == SQLITE_OK;
    // The fixed seed gives the same sequence of numbers on each run, so timings of different runs
    // compare like with like. Adding or removing a draw in the loop changes all the names after
    // it.
    QRandomGenerator random(42);
    for (int i = 0; ok && i < count; ++i) {
        // bounded(8) gives 0 to 7, matching the eight entries of each array; the bound must change
        // with the array's length.
        const QByteArray firstName = QByteArray(first[random.bounded(8)]);
        const QByteArray lastName = QByteArray(last[random.bounded(8)]) + QByteArray::number(random.bounded(100000));
        sqlite3_bind_text(stmt, 1, firstName.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, lastName.constData(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        // A stepped statement has to be reset before new values can be bound to it in the next
        // pass.
        sqlite3_reset(stmt);
    }
    // Finalizing a null statement does nothing, so this also serves when the prepare failed or was
    // skipped. It must come before sqlite3_close(), which refuses to close while statements are
    // open. After a failed insert there is no COMMIT, and closing rolls the rows back.
    sqlite3_finalize(stmt);
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

// Times each call of fill separately and returns the middle value, so one slow round doesn't shift
// the result as it would a mean. With 5 rounds it takes index 2 of the sorted times; with 4 also
// index 2, the upper of the middle two. rounds must be at least 1, or the index would fall outside
// the empty vector; main() clamps it.
template <typename Fill> double medianMs(int rounds, Fill fill)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        fill();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Has to happen before the QApplication is built, because that is when Qt picks its platform
    // plugin. A value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes on every popup (it cannot raise one or grab the keyboard).
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtWarningMsg && type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    QStringList numbers;
    QString path;
    qint32 user = 1;
    const QStringList arguments = QCoreApplication::arguments();
    // Options may stand anywhere among the numbers: "20000 3 --user 7" leaves 20000 and 3 in
    // numbers. An option that comes last without its value is taken as a number too.
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--database") && i + 1 < arguments.size())
            path = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--user") && i + 1 < arguments.size())
            user = arguments.at(++i).toInt();
        else
            numbers << arguments.at(i);
    }
    // Text that is no number converts to 0 and is then raised to 1.
    int count = numbers.size() > 0 ? std::max(1, numbers.at(0).toInt()) : 100000;
    const int rounds = numbers.size() > 1 ? std::max(1, numbers.at(1).toInt()) : 5;

    // Declared outside the try block so that it outlives the database objects in there; its
    // destructor deletes the directory with the made-up database.
    QTemporaryDir dir;
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("tarnel.mdb"));
        if (!makeDatabase(path, count)) {
            std::fprintf(stderr, "could not make the database\n");
            return 1;
        }
    }

    try {
        auto db = dao::DBEngine::Workspaces(0).OpenDatabase(path);
        QElapsedTimer timer;
        timer.start();
        CPersons persons;
        persons.Init(*db, user);
        std::printf("Init (open the persons query): %.1f ms\n", static_cast<double>(timer.nsecsElapsed()) / 1e6);

        // The plain side: the same items, in the same order, read the best way.
        sqlite3 *plainDb = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &plainDb, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        dao::Connection::registerCollations(plainDb);
        sqlite3_stmt *stmt = nullptr;
        // The user is bound once for all rounds, since sqlite3_reset() keeps bindings.
        if (sqlite3_prepare_v2(plainDb,
                "SELECT FirstName, LastName, PersonID FROM Person WHERE SalesPersonID = ? ORDER BY LastName, FirstName",
                -1, &stmt, nullptr)
                != SQLITE_OK
            || sqlite3_bind_int(stmt, 1, user) != SQLITE_OK) {
            std::fprintf(stderr, "plain: %s\n", sqlite3_errmsg(plainDb));
            return 1;
        }
        // Fetches each column without decoding or storing it, so the gap between this time and the
        // next one is the cost of building the items. The reset makes the next round start again
        // at the first row.
        const double bare = medianMs(rounds, [&] {
            qint64 sum = 0;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                sqlite3_column_text(stmt, 0);
                sqlite3_column_text(stmt, 1);
                sum += sqlite3_column_bytes(stmt, 0) + sqlite3_column_bytes(stmt, 1) + sqlite3_column_int64(stmt, 2);
            }
            sqlite3_reset(stmt);
            if (sum == 0)
                std::fprintf(stderr, "nothing read\n");
        });
        std::vector<std::pair<QString, qint32>> plainItems;
        const double plain = medianMs(rounds, [&] {
            std::vector<std::pair<QString, qint32>> items;
            // Stateless, so that an incomplete sequence at the end of one name isn't carried into
            // the next.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const auto *first = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
                // Asked after sqlite3_column_text(), so that the size is that of the UTF-8 text
                // just fetched.
                const int firstSize = sqlite3_column_bytes(stmt, 0);
                const auto *last = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
                const int lastSize = sqlite3_column_bytes(stmt, 1);
                // UTF-8 never decodes to more UTF-16 units than it has bytes, so the byte counts
                // plus two spaces are an upper bound. For Đorđe (7 bytes, 5 units) and Ilic7 (5
                // bytes), 14 units are reserved, 12 written, and truncate() cuts the rest.
                QString text(2 + firstSize + lastSize, Qt::Uninitialized);
                QChar *out = text.data();
                *out++ = u' ';
                out = utf8.appendToBuffer(out, QByteArrayView(first, firstSize));
                *out++ = u' ';
                out = utf8.appendToBuffer(out, QByteArrayView(last, lastSize));
                text.truncate(out - text.constData());
                items.emplace_back(std::move(text), static_cast<qint32>(sqlite3_column_int64(stmt, 2)));
            }
            sqlite3_reset(stmt);
            // Hands the round's items out for the comparison further down. The previous round's
            // items end up in the local vector and are freed within the timed call.
            plainItems.swap(items);
        });
        sqlite3_finalize(stmt);
        sqlite3_close(plainDb);
        // From here on count is the number of rows really read, not the number asked for; an
        // existing database can hold any number.
        count = static_cast<int>(plainItems.size());
        std::printf("plain SQLite: the covering index read alone: %.1f ms\n", bare);
        std::printf("plain SQLite: the same read into the items (\" First Last\" and the key): %.1f ms\n", plain);

        const double alone = medianMs(rounds, [&] {
            NullList list;
            persons.FillPersonList(list);
        });
        std::printf("FillPersonList into a control that keeps nothing: %.1f ms\n", alone);

        // The widget's share: the same items straight into the control, no engine.
        std::vector<std::pair<QString, qint32>> texts;
        {
            // Records what FillPersonList() delivers, for replay without the engine. setItemData()
            // ignores the index and writes to the last entry, so it must follow the AddItem() it
            // belongs to; the base call keeps NewIndex() counting.
            class Collect : public NullList
            {
            public:
                explicit Collect(std::vector<std::pair<QString, qint32>> &out)
                    : m_out(out)
                { }
                void AddItem(const QString &text) override
                {
                    NullList::AddItem(text);
                    m_out.emplace_back(text, 0);
                }
                void setItemData(int, qint32 value) override { m_out.back().second = value; }

            private:
                std::vector<std::pair<QString, qint32>> &m_out;
            } collect(texts);
            persons.FillPersonList(collect);
        }
        for (bool sorted : { true, false }) {
            ui::DropDownCombo combo;
            ui::ComboListControl list(&combo, sorted);
            const double ms = medianMs(rounds, [&] {
                combo.clear();
                list.beginBulk();
                for (const auto &[text, data] : texts) {
                    // The index is asked for after each addition rather than counted here, because
                    // in a sorted control a new item need not land at the end.
                    list.AddItem(text);
                    list.setItemData(list.NewIndex(), data);
                }
                list.endBulk();
            });
            std::printf("clear + the same items into a %s QComboBox without the engine: %.1f ms\n",
                sorted ? "sorted" : "unsorted", ms);
        }

        for (bool sorted : { true, false }) {
            ui::DropDownCombo combo;
            ui::ComboListControl list(&combo, sorted);
            const double ms = medianMs(rounds, [&] {
                combo.clear();
                persons.FillPersonList(list);
            });
            // Checks the last round's fill: as many items as the plain read found, and none
            // selected. A plain QComboBox makes the first item inserted into it current, so the -1
            // doesn't come by itself.
            if (combo.count() != count || combo.currentIndex() != -1) {
                std::fprintf(stderr, "wrong fill: %d items, current %d\n", combo.count(), combo.currentIndex());
                return 1;
            }
            std::printf(
                "clear + FillPersonList into a %s QComboBox (%d items): %.1f ms (median of %d), %.2fx the plain "
                "read\n",
                sorted ? "sorted" : "unsorted", combo.count(), ms, rounds, ms / plain);
            // Only the unsorted box can be compared index by index, as it keeps the order in which
            // the items arrive. The size is compared first, so the loop can't run past plainItems,
            // and it stops at the first difference.
            if (!sorted) {
                // The same items in the same order as the plain read.
                bool same = static_cast<int>(plainItems.size()) == combo.count();
                for (int i = 0; same && i < combo.count(); ++i)
                    same = combo.itemText(i) == plainItems[static_cast<std::size_t>(i)].first
                        && combo.itemData(i).toInt() == plainItems[static_cast<std::size_t>(i)].second;
                if (!same) {
                    std::fprintf(stderr, "the selector's items differ from the plain read's\n");
                    return 1;
                }
            }
            // Dropping the filled list down and up again (nobody refills it here).
            combo.resize(200, 24);
            combo.show();
            const double popup = medianMs(rounds, [&] {
                combo.showPopup();
                // Handles the events queued by showing the list inside the timed call; otherwise
                // that work would fall outside the measurement.
                QCoreApplication::processEvents();
                combo.hidePopup();
                QCoreApplication::processEvents();
            });
            std::printf("  its list dropped down and closed: %.1f ms\n", popup);
        }
    } catch (const Error &failure) {
        std::fprintf(stderr, "failed: %ld %s\n", failure.number(), qPrintable(failure.description()));
        return 1;
    }
    return 0;
}
