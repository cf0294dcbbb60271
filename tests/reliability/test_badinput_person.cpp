// Bad input typed into the Address Book's person boxes: quotes, SQL fragments, NUL and control
// characters, Unicode, 10,000 characters and a megabyte. Each box keeps at most its length limit
// and never half a character; "&Snimi" stores what the box holds (names, company, address, city
// and state in the person record's casing) and the window shows it again as stored. The file
// stays sound, the person is not duplicated and its other fields are untouched.

#include "data/CPersons.h"
#include "forms/frmPerson.h"
#include "platform/dao/Dao.h"
#include "platform/ui/GlobalInstance.h"
#include "platform/ui/MessageBox.h"
#include "reliability/FileCheck.h"
#include "reliability/Typing.h"
#include "support/TestDatabase.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Indexed by the number in the box's name, txtPerson(n). Slot 3 has no column, so personRow relies
// on frmPerson::BoxIndexes leaving 3 out; a null entry would put an empty name into its SELECT.
const char *const columnOfBox[14] = { "FirstName", "LastName", "Address", nullptr, "City", "State", "ZipCode",
    "Company", "Title", "Department", "Phone", "FAX", "EMail", "Notes" };

const QStringList Tables { QStringLiteral("SalesPerson"), QStringLiteral("Person"), QStringLiteral("contactEntries") };

// Every line carries its own number, so lost or shifted text shows up in a comparison. The
// characters are one UTF-16 unit each, so truncating here, or taking left(255) in the data below,
// cannot split a pair.
QString megabyte()
{
    QString text;
    text.reserve(typing::Megabyte);
    // The loop ends on the length reached, not on i, and the last line usually overshoots; the
    // truncate brings the text to the exact size.
    for (int i = 0; text.size() < typing::Megabyte; ++i)
        text += QStringLiteral("red %1 - \"navodnici\" i 'apostrofi' ✓\n").arg(i);
    text.truncate(typing::Megabyte);
    return text;
}

// The box must be a QPlainTextEdit or a QLineEdit: the second cast is used without a check. Line
// breaks of a multi-line box come back as '\n', the form the test data uses.
QString boxText(QWidget *box)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        return plain->toPlainText();
    return qobject_cast<QLineEdit *>(box)->text();
}

} // namespace

// Each data row gets a new database, connection and person list, so no row sees what another one
// stored.
class TestBadInputPerson : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        m_user = static_cast<qint32>(m_db->addUser(QStringLiteral("ANA"), QStringLiteral("x")));
        // The values are already in the casing a save leaves alone ("Acme Doo", "SR"). Otherwise
        // saving one box could change the others, and the whole-row comparison in personBox would
        // fail.
        m_id = static_cast<qint32>(m_db->insert(
            QStringLiteral("INSERT INTO Person (SalesPersonID, FirstName, LastName, Address, City, State, ZipCode, "
                           "Company, Title, Department, Phone, FAX, EMail, Notes) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            { m_user, "Petar", "Petrovic", "Knez Mihailova 5", "Beograd", "SR", "11000", "Acme Doo", "Dr", "Prodaja",
                "011 123", "011 124", "petar@acme.rs", "Zove ujutru" }));
        m_db->addPerson(m_user, QStringLiteral("Ana"), QStringLiteral("Anic"));
        // Both snapshots are taken after seeding and before the window's own connection opens, so
        // they describe the file as the test found it.
        m_before = filecheck::state(m_db->path(), Tables);
        m_rowBefore = personRow();
        m_shown.clear();
        // Message boxes are answered with OK and recorded; personBox then requires that there were
        // none. The handler captures this, so cleanup has to remove it.
        ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &shown) {
            m_shown << shown;
            return ui::MessageBox::ResultOk;
        });
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(m_db->folder());
        m_connection = dao::DBEngine::Workspaces(0).OpenDatabase(m_db->path());
        // CPersons works on the connection passed to Init, so m_connection must outlive it.
        // Reposition makes Petar, not Ana, the person the window edits.
        m_persons = std::make_unique<CPersons>();
        m_persons->Init(*m_connection, m_user);
        m_persons->Reposition(m_id);
    }

    void cleanup()
    {
        // The hook set in personBox captures that method's locals by reference and must not
        // survive it. Cleanup also runs after a failed check, which makes this the place to drop
        // it.
        frmPerson::setShownHook({});
        ui::MessageBox::setHandler({});
        // Teardown goes from user to used: persons, then connection, then the database. The
        // current directory is moved back before the database object goes.
        m_persons.reset();
        m_connection.reset();
        QDir::setCurrent(m_previousDir);
        m_db.reset();
    }

    // kept: what the box holds after the entry, which is what must be stored, in the casing of
    // the field (given in full where the person record re-cases it).
    void personBox_data()
    {
        // index is the n of txtPerson(n), and how is "type" for key by key or "paste" for all at
        // once.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("stored");
        // For entries that fit the box and that the record does not re-case: entered, kept and
        // stored are one text.
        auto same = [](const char *name, int index, const QString &text, const char *how) {
            QTest::newRow(name) << index << text << QString::fromLatin1(how) << text << text;
        };
        same("quotes in the title", 8, QStringLiteral("\"dr\" O'Neil `x`"), "type");
        same("SQL in the department", 9, QStringLiteral("'); DELETE FROM x;--"), "type");
        same("SQL always-true in the phone", 10, QStringLiteral("' OR 1=1 --"), "type");
        same("wildcards in the e-mail", 12, QStringLiteral("a%_*?[@b.rs"), "type");
        // The literal is split because a hex escape takes every hex digit that follows: "\x012"
        // would be one character, not \x01 and then 2.
        same("control characters in the fax", 11,
            QStringLiteral("1\x01"
                           "2\x07"
                           "3\x1b"
                           "4\x7f"),
            "paste");
        // The explicit length of 6 (two digits, NUL, three digits) carries the text past the NUL.
        // The split keeps the zeros after it from being read as part of the octal escape.
        same("NUL in the zip code", 6,
            QString::fromUtf16(u"11\0"
                               u"000",
                6),
            "paste");
        same("tab in the phone", 10, QStringLiteral("011\t123"), "paste");
        same("combining marks in the notes", 13, QStringLiteral("Z\u0301\u0327ivko e\u0301\u0301\u0301 Đ\u0308"),
            "type");
        same("right-to-left in the notes", 13, QStringLiteral("שלום مرحبا \u202Eabc\u202C 42"), "type");
        same("emoji in the notes", 13, QStringLiteral("📞 ✅ 👩‍💼 🇷🇸 👍🏽"), "type");
        same("line breaks in the notes", 13, QStringLiteral("prvi\n\ndrugi\n"), "paste");
        // A single regional indicator is two UTF-16 units and exactly fills the state, whose limit
        // is 2.
        same("emoji filling the state", 5, QStringLiteral("🇷"), "type");
        QTest::newRow("10,000 characters in the title")
            << 8 << QString(10000, QLatin1Char('t')) << "paste" << QString(20, QLatin1Char('t'))
            << QString(20, QLatin1Char('t'));
        // Ten characters remain, and the first is capitalised on saving: "M" and nine times "m".
        QTest::newRow("10,000 characters typed into the first name")
            << 0 << QString(10000, QLatin1Char('m')) << "type" << QString(10, QLatin1Char('m'))
            << QStringLiteral("M") + QString(9, QLatin1Char('m'));
        QTest::newRow("1 MB pasted into the notes")
            << 13 << megabyte() << "paste" << megabyte().left(255) << megabyte().left(255);
        // 254 + 2 units make 256 against a limit of 255. A plain cut would keep half of the emoji,
        // so 254 characters are expected.
        QTest::newRow("emoji across the notes' limit")
            << 13 << QString(254, QLatin1Char('n')) + QStringLiteral("😀") << "paste" << QString(254, QLatin1Char('n'))
            << QString(254, QLatin1Char('n'));
        QTest::newRow("emoji across the state's limit")
            << 5 << QStringLiteral("s😀") << "type" << QStringLiteral("s") << QStringLiteral("S");
        // 9 + 2 units against a limit of 10: the same split as in the state, but reached by
        // pasting instead of typing.
        QTest::newRow("emoji across the zip code's limit, pasted")
            << 6 << QStringLiteral("123456789😀") << "paste" << QStringLiteral("123456789")
            << QStringLiteral("123456789");
        // An apostrophe does not start a new word, so the b stays small.
        QTest::newRow("apostrophe in the first name")
            << 0 << QStringLiteral("o'brien") << "type" << QStringLiteral("o'brien") << QStringLiteral("O'brien");
        QTest::newRow("Serbian letters in the last name")
            << 1 << QStringLiteral("đorđević ćirić") << "type" << QStringLiteral("đorđević ćirić")
            << QStringLiteral("Đorđević Ćirić");
        QTest::newRow("right-to-left city")
            << 4 << QStringLiteral("תל אביב") << "type" << QStringLiteral("תל אביב") << QStringLiteral("תל אביב");
        // The capital goes to the base letter and its accent stays in place. Neither the accent
        // nor a full stop starts a new word, hence "D.o.o.".
        QTest::newRow("combining mark in the company")
            << 7 << QStringLiteral("e\u0301lan d.o.o.") << "type" << QStringLiteral("e\u0301lan d.o.o.")
            << QStringLiteral("E\u0301lan D.o.o.");
        // Casing also lowers the rest of each word: DROP becomes Drop.
        QTest::newRow("SQL in the address")
            << 2 << QStringLiteral("x'); DROP TABLE Person;--") << "type" << QStringLiteral("x'); DROP TABLE Person;--")
            << QStringLiteral("X'); Drop Table Person;--");
    }
    void personBox()
    {
        QFETCH(int, index);
        QFETCH(QString, entered);
        QFETCH(QString, how);
        QFETCH(QString, kept);
        QFETCH(QString, stored);

        QString heldAfterEntry, shownAfterSave;
        bool ran = false;
        // Entry, save and close all run inside Display through this hook. A failing QVERIFY would
        // return from the lambda alone, so results are carried out in the captured locals and
        // checked afterwards.
        frmPerson::setShownHook([&](frmPerson &frm) {
            ran = true;
            QWidget *box = frm.findChild<QWidget *>(QStringLiteral("txtPerson(%1)").arg(index));
            box->setFocus();
            if (how == QLatin1String("paste")) {
                typing::pasteOver(box, entered);
            } else {
                // The old value has to go first: "SR" already fills the state, leaving no room for
                // typed text.
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(box, Qt::Key_Delete);
                typing::typeText(box, entered);
            }
            // Read before saving, because the save puts the re-cased text into the box.
            heldAfterEntry = boxText(box);
            frm.findChild<QPushButton *>(QStringLiteral("cmdPerson(0)"))->click();
            shownAfterSave = boxText(box);
            frm.close();
        });
        frmPerson::Display(*m_persons);
        // Deferred deletions wait for an event loop, so they are delivered by hand; without this
        // the closed window could still count as loaded below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(ran);
        QVERIFY(!ui::GlobalInstance<frmPerson>::loaded());
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));

        // A box cuts at its length limit in UTF-16 units; an emoji (two units) that crosses the
        // limit must go whole, never leave its first half ("s😀" in the state would store "S?").
        QVERIFY2(heldAfterEntry == kept, qPrintable(filecheck::firstDifference(heldAfterEntry, kept)));

        // personRow opens its own connection, so this is what reached the file and not what the
        // person record holds in memory.
        const QString inFile = personRow().value(columnIndex(index)).toString();
        QVERIFY2(inFile == stored, qPrintable(filecheck::firstDifference(inFile, stored)));
        QVERIFY2(shownAfterSave == stored, qPrintable(filecheck::firstDifference(shownAfterSave, stored)));

        // Only that field changed; no row was added or lost.
        QVariantList expectedRow = m_rowBefore;
        expectedRow[columnIndex(index)] = stored;
        QVERIFY(personRow() == expectedRow);
        // The snapshot has to match although a field of Person has just changed, so it cannot
        // stand in for the row comparison above; both are needed.
        QCOMPARE(filecheck::state(m_db->path(), Tables), m_before);
    }

private:
    // Gives a box's position in the row from personRow, which selects its columns in the same
    // BoxIndexes order. If the list runs 0, 1, 2, 4, box 4 is at position 3. Keep the two loops in
    // step.
    static int columnIndex(int box)
    {
        int column = 0;
        for (int index : frmPerson::BoxIndexes) {
            if (index == box)
                return column;
            ++column;
        }
        // personBox uses the result as an index unchecked, so every data row must name a box that
        // BoxIndexes lists.
        return -1;
    }

    // Returns an empty list when the person is gone, which then differs from the expected row. The
    // column names come from the fixed table above, so joining them into the SQL is no problem.
    QVariantList personRow() const
    {
        QStringList columns;
        for (int index : frmPerson::BoxIndexes)
            columns << QString::fromLatin1(columnOfBox[index]);
        return filecheck::Connection(m_db->path())
            .rows(QStringLiteral("SELECT %1 FROM Person WHERE PersonID = %2")
                      .arg(columns.join(QLatin1Char(',')))
                      .arg(m_id))
            .value(0);
    }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<dao::Database> m_connection;
    std::unique_ptr<CPersons> m_persons;
    QList<ui::MessageBox::Shown> m_shown;
    QString m_previousDir;
    QString m_before;
    QVariantList m_rowBefore;
    qint32 m_user = 0;
    qint32 m_id = 0;
};

// Widgets need the application object that QTEST_MAIN creates. The .moc include is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestBadInputPerson)
#include "test_badinput_person.moc"
