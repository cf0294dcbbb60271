// Persons in the order of the user's language: C, Č, Ć, D, Đ ... S, Š ... Z, Ž, letter case not
// counted, in the main window's selector (the person query's order), in the Address Book's
// sorted selector, and through the name index, which the plain sqlite3 shell can check once
// Tarnel's collation extension is loaded.

#include "data/QueryTexts.h"
#include "forms/frmMain.h"
#include "forms/frmPerson.h"
#include "platform/dao/Connection.h"
#include "platform/ui/MessageBox.h"
#include "support/ScriptedLogin.h"
#include "support/TestDatabase.h"

#include <QAction>
#include <QComboBox>
#include <QTest>
#include <sqlite3.h>

namespace {

// The last names in the order a Serbian reader expects; stored shuffled, two in small letters.
const QStringList Expected = { QStringLiteral("adamović"), QStringLiteral("Babić"), QStringLiteral("Cvetić"),
    QStringLiteral("čolić"), QStringLiteral("Ćosić"), QStringLiteral("Dukić"), QStringLiteral("Đukić"),
    QStringLiteral("Sarić"), QStringLiteral("Šarić"), QStringLiteral("Zorić"), QStringLiteral("Žarić") };
const int StoredOrder[] = { 10, 3, 8, 0, 6, 4, 9, 1, 7, 2, 5 };

QStringList items(QComboBox *selector, int from)
{
    QStringList texts;
    for (int i = from; i < selector->count(); ++i)
        texts << selector->itemText(i);
    return texts;
}

QStringList expectedItems()
{
    QStringList texts;
    for (const QString &last : Expected)
        texts << QStringLiteral(" Ana ") + last;
    return texts;
}

// PRAGMA integrity_check on a connection of SQLite's own, with or without the extension.
QString integrityCheck(const QString &path, bool loadExtension)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (loadExtension) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
        char *message = nullptr;
        if (sqlite3_load_extension(db, TARNEL_PROGRAM_DIR "/libtarnel_collation", nullptr, &message) != SQLITE_OK) {
            const QString text = QString::fromUtf8(message);
            sqlite3_free(message);
            sqlite3_close(db);
            return QStringLiteral("load: ") + text;
        }
    }
    QString result;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    else
        result = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

} // namespace

class TestNameOrder : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        m_user = m_db->addUser(QStringLiteral("ANA"), QStringLiteral("tajna"));
        for (int index : StoredOrder)
            m_db->addPerson(m_user, QStringLiteral("Ana"), Expected.at(index));
        ui::MessageBox::setHandler([](const ui::MessageBox::Shown &) { return ui::MessageBox::ResultOk; });
    }

    void cleanup()
    {
        ui::MessageBox::setHandler({});
        m_db.reset();
    }

    void personQueryReadsTheNameIndexInOrder()
    {
        const auto plan = m_db->rows(QStringLiteral("EXPLAIN QUERY PLAN ") + queries::personsOfUser(qint32(m_user)));
        QStringList details;
        for (const QVariantList &row : plan)
            details << row.last().toString();
        QCOMPARE(details,
            QStringList { QStringLiteral("SEARCH Person USING INDEX Person_SalesPerson_Name (SalesPersonID=?)") });
        QStringList names;
        for (const QVariantList &row : m_db->rows(queries::personsOfUser(qint32(m_user))))
            names << row.at(2).toString();
        QCOMPARE(names, Expected);
    }

    void selectorsListPersonsInTheLanguagesOrder()
    {
        ScriptedLogin prompt;
        frmMain::setStartUp(m_db->folder(), &prompt);
        frmMain::Display();
        QPointer<frmMain> window = frmMain::instance();
        QVERIFY(window);
        auto *selector = window->findChild<QComboBox *>(QStringLiteral("cboPerson"));
        selector->showPopup();
        selector->hidePopup();
        QCOMPARE(selector->itemText(0), QStringLiteral("<Sve>"));
        QCOMPARE(items(selector, 1), expectedItems());

        QStringList inBook;
        frmPerson::setShownHook([&inBook](frmPerson &book) {
            auto *sorted = book.findChild<QComboBox *>(QStringLiteral("cboPerson"));
            sorted->showPopup();
            sorted->hidePopup();
            inBook = items(sorted, 0);
            book.close();
        });
        window->findChild<QAction *>(QStringLiteral("mnuView(0)"))->trigger();
        frmPerson::setShownHook({});
        window->close();
        QTRY_VERIFY(!frmMain::instance());
        frmMain::setStartUp(QString(), nullptr);
        QCOMPARE(inBook, expectedItems());
    }

    // The name index needs the collation: the plain shell's connection checks the file once
    // Tarnel's extension is loaded, and cannot read the index without it.
    void integrityCheckWithTheExtension()
    {
        QCOMPARE(integrityCheck(m_db->path(), true), QStringLiteral("ok"));
        QVERIFY2(integrityCheck(m_db->path(), false).contains(QStringLiteral("no such collation sequence: sr_Latn_ci")),
            qPrintable(integrityCheck(m_db->path(), false)));
    }

private:
    std::unique_ptr<TestDatabase> m_db;
    qint64 m_user = 0;
};

QTEST_MAIN(TestNameOrder)
#include "test_nameorder.moc"
