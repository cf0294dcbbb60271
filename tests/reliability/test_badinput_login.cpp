// Bad input typed into the real login dialog, run by the sales person's login loop against a real
// database file: quotes, SQL fragments, wildcards, 10,000 characters, NUL and control characters,
// Unicode. A name and password log in only as the one user whose stored name matches the typed
// one (ignoring case) and whose hash matches the typed password exactly; anything else is refused
// with the design's message and the dialog comes again. The sales person table never changes.

#include "data/CSalesPerson.h"
#include "forms/frmLogin.h"
#include "platform/ui/MessageBox.h"
#include "reliability/FileCheck.h"
#include "reliability/Typing.h"
#include "support/TestDatabase.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Runs each row of login_data through the real dialog and checks who was let in, what message came
// and that the table stayed as it was. The login loop runs inside the constructor of CSalesPerson,
// so the test acts from a hook called at each showing of the dialog: it fills in the boxes the
// first time and leaves the second time. The users are stored once for all rows, and their
// position in Users links a row's expected user to the key in m_keys. The message below is
// compared as the whole list of messages, so an additional one fails too.
const QString NotFound = QStringLiteral("Uneto ime i lozinka nisu nadjeni.");

// The rows of login_data name users by position in the list below, so a new user belongs at its
// end; inserting one earlier would shift the expected indexes.
struct User
{
    QString name; // as stored
    QString password;
};

// Stored as tarnel-admin stores names: in capitals.
const QList<User> Users {
    { QStringLiteral("ANA"), QStringLiteral("tajna") },
    { QStringLiteral("O'BRIEN"), QStringLiteral("irska") },
    { QStringLiteral("\"NAVODNICI\""), QStringLiteral("x") },
    { QStringLiteral("'; DROP TABLE SALESPERSON; --"), QStringLiteral("sql") },
    { QStringLiteral("ĐORĐE"), QStringLiteral("djordje") },
    { QStringLiteral("שלום"), QStringLiteral("rtl") },
    { QStringLiteral("📞ANA"), QStringLiteral("emoji") },
    { QString(10000, QLatin1Char('A')), QStringLiteral("dugo") },
};

// Index 1 is the name and 2 the password.
QLineEdit *box(frmLogin &dlg, int index)
{
    return dlg.findChild<QLineEdit *>(QStringLiteral("txtLogin(%1)").arg(index));
}

// Index 0 submits the entered name and password, 1 leaves the dialog.
QPushButton *button(frmLogin &dlg, int index)
{
    return dlg.findChild<QPushButton *>(QStringLiteral("cmdLogin(%1)").arg(index));
}

// Pasting replaces what the box holds, while typing adds at the cursor, so typing relies on the
// box being empty. Each row of the test has a new dialog for that reason. A value of how other
// than "paste" means typing.
void enter(QLineEdit *target, const QString &text, const QString &how)
{
    target->setFocus();
    if (how == QLatin1String("paste"))
        typing::pasteOver(target, text);
    else
        typing::typeText(target, text);
}

} // namespace

class TestBadInputLogin : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, since no login may change the table. The keys are added in the order of Users,
    // and the snapshot must follow the last addUser or the comparison in login would fail.
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        for (const User &user : Users)
            m_keys << m_db->addUser(user.name, user.password);
        m_tableBefore = salesPersonRows();
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(m_db->folder());
    }

    void cleanupTestCase()
    {
        // Leaves the folder before the database object goes, as some platforms refuse to remove a
        // process's current directory.
        QDir::setCurrent(m_previousDir);
        m_db.reset();
    }

    // user: the index in Users of the one who logs in, or -1 when the login must be refused.
    void login_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("user");
        QTest::newRow("plain, as a check of the fixture") << "ana"
                                                          << "tajna"
                                                          << "type" << 0;
        // Put into SQL text as it stands, the apostrophe would end the string after the letter o.
        // The login must succeed, so refusing such names is no way out.
        QTest::newRow("apostrophe in the name") << "o'brien"
                                                << "irska"
                                                << "type" << 1;
        // The password is right for ANA, so a check that looks for name and password separately
        // would let this one in.
        QTest::newRow("apostrophe, another user's password") << "o'brien"
                                                             << "tajna"
                                                             << "type" << -1;
        QTest::newRow("double quotes in the name") << "\"navodnici\""
                                                   << "x"
                                                   << "type" << 2;
        // The stored name is itself a statement, so it must be compared as plain text: the user
        // gets in and the table is still there afterwards.
        QTest::newRow("name that is an SQL statement") << "'; drop table salesperson; --"
                                                       << "sql"
                                                       << "type" << 3;
        // Set between quotes in a condition, this would read '' OR '1'='1' and hold for every row.
        QTest::newRow("SQL always-true in name and password") << "' OR '1'='1"
                                                              << "' OR '1'='1"
                                                              << "type" << -1;
        // The password is ANA's own. Were the text part of a statement, the comment would cut off
        // what follows the name, and ana would be found.
        QTest::newRow("SQL comment after a name") << "ana' --"
                                                  << "tajna"
                                                  << "type" << -1;
        QTest::newRow("SQL comment after a name, double quote") << "ana\" --"
                                                                << "tajna"
                                                                << "type" << -1;
        QTest::newRow("SQL statement after a name") << "ana'; DELETE FROM SalesPerson; --"
                                                    << "tajna"
                                                    << "type" << -1;
        QTest::newRow("SQL always-true password") << "ana"
                                                  << "' OR 1=1 --"
                                                  << "type" << -1;
        // The pattern would match ANA, and the password is hers, so nothing but an exact
        // comparison of the name can refuse it. The same holds for the next two rows.
        QTest::newRow("LIKE wildcard %") << "%"
                                         << "tajna"
                                         << "type" << -1;
        QTest::newRow("LIKE wildcard _") << "_na"
                                         << "tajna"
                                         << "type" << -1;
        QTest::newRow("Jet wildcard *") << "a*"
                                        << "tajna"
                                        << "type" << -1;
        QTest::newRow("blanks around the name") << " ana "
                                                << "tajna"
                                                << "type" << -1;
        QTest::newRow("blank after the password") << "ana"
                                                  << "tajna "
                                                  << "type" << -1;
        QTest::newRow("password in capitals") << "ana"
                                              << "TAJNA"
                                              << "type" << -1;
        // SQLite's own case folding covers ASCII letters only and would leave đ and Đ different,
        // so this row needs Unicode folding.
        QTest::newRow("Unicode capitals from small letters") << "đorđe"
                                                             << "djordje"
                                                             << "type" << 4;
        QTest::newRow("plain d for the letter Đ") << "dorde"
                                                  << "djordje"
                                                  << "type" << -1;
        QTest::newRow("right-to-left name") << "שלום"
                                            << "rtl"
                                            << "type" << 5;
        QTest::newRow("emoji in the name") << "📞ana"
                                           << "emoji"
                                           << "type" << 6;
        // Dropping the emoji from the stored name would leave ANA. With the emoji user's password
        // this must match neither of the two.
        QTest::newRow("emoji name without the emoji") << "ana"
                                                      << "emoji"
                                                      << "type" << -1;
        QTest::newRow("10,000 characters, stored user") << QString(10000, QLatin1Char('a')) << "dugo"
                                                        << "paste" << 7;
        QTest::newRow("10,000 characters typed, stored user") << QString(10000, QLatin1Char('a')) << "dugo"
                                                              << "type" << 7;
        // One character more than the stored name. A limit of 10,000 anywhere on the way would cut
        // it to a match and log the user in.
        QTest::newRow("10,001 characters") << QString(10001, QLatin1Char('a')) << "dugo"
                                           << "paste" << -1;
        QTest::newRow("10,000-character password") << "ana" << QString(10000, QLatin1Char('p')) << "paste" << -1;
        // The length 4 is given because fromUtf16 would otherwise stop at the NUL. Text cut there
        // again on the way to the comparison would be plain ana with the right password.
        QTest::newRow("NUL after the name") << QString::fromUtf16(u"ana\0", 4) << "tajna"
                                            << "paste" << -1;
        // Six units with the NUL in fourth place: dropping it would give tajna, the right
        // password, and cutting at it would give taj.
        QTest::newRow("NUL inside the password") << "ana" << QString::fromUtf16(u"taj\0na", 6) << "paste" << -1;
        QTest::newRow("NUL after the right password") << "ana" << QString::fromUtf16(u"tajna\0x", 7) << "paste" << -1;
        // The literal is split before the last a because that letter is a hex digit and would be
        // read as part of the escape. Without the control characters the name would be ana.
        QTest::newRow("control characters in the name") << "a\x01n\x1b"
                                                           "a"
                                                        << "tajna"
                                                        << "paste" << -1;
        QTest::newRow("bell and escape in the password") << "ana"
                                                         << "tajna\x07\x1b"
                                                         << "paste" << -1;
        // Shown as one accented letter but stored as two characters. A comparison that ignores
        // combining marks would take it for ana.
        QTest::newRow("combining mark after the name") << QStringLiteral("ana\u0301") << "tajna"
                                                       << "type" << -1;
        QTest::newRow("right-to-left override in the name") << QStringLiteral("\u202Eana") << "tajna"
                                                            << "type" << -1;
    }
    void login()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, how);
        QFETCH(int, user);

        QStringList messages;
        // This handler and the hook below hold references to locals of this call, so both must be
        // removed before the method returns on any path.
        ui::MessageBox::setHandler([&](const ui::MessageBox::Shown &shown) {
            messages << shown.text;
            return ui::MessageBox::ResultOk;
        });
        frmLogin dlg;
        int showings = 0;
        QString heldName, heldPassword;
        frmLogin::setShownHook([&](frmLogin &shown) {
            ++showings;
            // A second showing means the first entry was refused. Without leaving here the loop
            // would bring the dialog back again and again.
            if (showings > 1) { // refused: leave
                button(shown, 1)->click();
                return;
            }
            enter(box(shown, 1), name, how);
            enter(box(shown, 2), password, how);
            // Read back before the click, while the boxes still hold this entry, so a character
            // lost in the box can be told from one lost later.
            heldName = box(shown, 1)->text();
            heldPassword = box(shown, 2)->text();
            button(shown, 0)->click();
        });
        std::unique_ptr<CSalesPerson> person;
        try {
            // Returns when the login loop has ended, so the hook has done its work and the held
            // texts are filled by then.
            person = std::make_unique<CSalesPerson>(dlg, m_db->folder());
        } catch (const Error &error) {
            // QFAIL returns at once, so the handlers are removed first.
            frmLogin::setShownHook({});
            ui::MessageBox::setHandler({});
            QFAIL(qPrintable(error.description()));
        }
        // Removed before the checks, since each failing check returns from the method.
        frmLogin::setShownHook({});
        ui::MessageBox::setHandler({});

        // The boxes held every character as entered, and the dialog handed them on unchanged.
        QVERIFY2(heldName == name, qPrintable(filecheck::firstDifference(heldName, name)));
        // The differences are reported by position and character code, as printing 10,000 letters
        // or a NUL would show little.
        QVERIFY2(heldPassword == password, qPrintable(filecheck::firstDifference(heldPassword, password)));
        // Holds for refused rows too: the second showing is left without typing, and the dialog
        // must still give the texts of the first.
        QCOMPARE(dlg.UserName(), name);
        QCOMPARE(dlg.PassWord(), password);

        if (user >= 0) {
            QCOMPARE(showings, 1);
            QCOMPARE(messages, QStringList());
            QCOMPARE(person->Valid(), CSalesPerson::True);
            QCOMPARE(person->UserID(), static_cast<qint32>(m_keys.at(user)));
        } else {
            QCOMPARE(showings, 2);
            // Exactly one message for the one refused attempt. Leaving the dialog adds none.
            QCOMPARE(messages, QStringList { NotFound });
            QVERIFY(person->Valid() != CSalesPerson::True);
        }
        // The sales person goes before the file is examined, so the checks see the state after its
        // destruction as well.
        person.reset();
        QCOMPARE(filecheck::Connection(m_db->path()).integrity(), QStringLiteral("ok"));
        QVERIFY(salesPersonRows() == m_tableBefore);
    }

private:
    // Includes the stored password column, so a changed hash shows as well as a lost or added
    // user. The fixed order lets two results be compared as lists.
    QList<QVariantList> salesPersonRows() const
    {
        return filecheck::Connection(m_db->path())
            .rows(QStringLiteral("SELECT salesPersonID, UserName, PassWord FROM SalesPerson ORDER BY salesPersonID"));
    }

    std::unique_ptr<TestDatabase> m_db;
    // Parallel to Users: m_keys.at(i) is the key given to Users.at(i).
    QList<qint64> m_keys;
    QList<QVariantList> m_tableBefore;
    QString m_previousDir;
};

QTEST_MAIN(TestBadInputLogin)
#include "test_badinput_login.moc"
