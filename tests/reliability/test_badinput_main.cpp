// Bad input typed into the main window's contact area: odd and invalid dates in the date box and
// odd, huge and invisible texts in the notes box. Each case is either stored exactly (read back
// through a connection of the test's own) or refused with a message that names the text, while
// the typed text stays in the box, the file stays sound and no row is lost or added.

#include "data/CPersons.h"
#include "data/CSalesPerson.h"
#include "forms/frmMain.h"
#include "platform/bind/DateText.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/MessageBox.h"
#include "reliability/FileCheck.h"
#include "reliability/Typing.h"
#include "support/ScriptedLogin.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

namespace {

const QStringList Tables { QStringLiteral("SalesPerson"), QStringLiteral("Person"), QStringLiteral("contactEntries"),
    QStringLiteral("contactTypes") };

// A megabyte of notes: lines of mixed text, so that a cut, a lost line break or a changed
// character anywhere shows.
QString megabyteOfNotes()
{
    const QString line = QStringLiteral("Ponuda %1: cena 12.500 din, rok 30 dana; \"hitno\" - Đorđe ☎\n");
    QString text;
    text.reserve(typing::Megabyte + line.size() + 16);
    for (int i = 0; text.size() < typing::Megabyte; ++i)
        text += line.arg(i, 6, 10, QLatin1Char('0'));
    text.truncate(typing::Megabyte);
    return text;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class TestBadInputMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The short date texts below are in the form of the C locale the tests run in.
        QCOMPARE(QLocale::system().dateFormat(QLocale::ShortFormat), QStringLiteral("d MMM yyyy"));
    }

    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        const qint64 user = m_db->addUser(QStringLiteral("ANA"), QStringLiteral("tajna"));
        m_petar = m_db->addPerson(user, QStringLiteral("Petar"), QStringLiteral("Petrovic"));
        m_jovana = m_db->addPerson(user, QStringLiteral("Jovana"), QStringLiteral("Jovic"));
        m_entry = m_db->addEntry(user, m_petar, QStringLiteral("2026-05-10"), 2, QStringLiteral("sastanak"));
        m_db->addEntry(user, m_petar, QStringLiteral("2026-03-01"), 1, QStringLiteral("prvi poziv"));
        m_db->addEntry(user, m_jovana, QStringLiteral("2026-04-02"), 1, QStringLiteral("poziv"));
        m_before = filecheck::state(m_db->path(), Tables);

        m_shown.clear();
        ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &box) {
            m_shown << box;
            return ui::MessageBox::ResultOk;
        });
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(m_db->folder());
        frmMain::setStartUp(m_db->folder(), &m_login);
        frmMain::Display();
        m_window = frmMain::instance();
        QVERIFY(m_window);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        choose(m_petar);
        // The newest entry of Petar is the current one.
        QCOMPARE(notes()->toPlainText(), QStringLiteral("sastanak"));
    }

    void cleanup()
    {
        for (int attempt = 0; attempt < 2 && m_window; ++attempt)
            m_window->close();
        QTRY_VERIFY(!frmMain::instance());
        frmMain::setStartUp(QString(), nullptr);
        ui::MessageBox::setHandler({});
        QDir::setCurrent(m_previousDir);
        m_db.reset();
    }

    // stored: the ISO date the entry must hold afterwards, an empty text for no date (null), or
    // nothing when the text must be refused.
    void dateBox_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("stored");
        const std::optional<QString> refused;
        QTest::newRow("31 February") << "31.02.2026" << refused;
        QTest::newRow("31 February in the short form") << "31 Feb 2026" << refused;
        QTest::newRow("month 13") << "2026-13-01" << refused;
        QTest::newRow("day 0") << "2026-05-00" << refused;
        QTest::newRow("29 February of a common year") << "2026-02-29" << refused;
        QTest::newRow("29 February of a leap year") << "2024-02-29" << std::optional<QString>("2024-02-29");
        QTest::newRow("29 February 1900 (no leap year)") << "29 Feb 1900" << refused;
        QTest::newRow("29 February 2000 (a leap year)") << "29 feb 00" << std::optional<QString>("2000-02-29");
        QTest::newRow("empty") << "" << std::optional<QString>("");
        QTest::newRow("blanks only") << "   " << std::optional<QString>("");
        QTest::newRow("letters") << "sutra" << refused;
        QTest::newRow("letter O for zero") << "2026-O5-10" << refused;
        QTest::newRow("date and a word") << "2026-05-11 ujutru" << refused;
        QTest::newRow("date and time") << "2026-05-11T10:00" << refused;
        QTest::newRow("SQL after a date") << "2026-05-11'); DELETE FROM contactEntries; --" << refused;
        QTest::newRow("quote only") << "'" << refused;
        QTest::newRow("first day of year 1") << "0001-01-01" << std::optional<QString>("0001-01-01");
        QTest::newRow("last day of year 9999") << "9999-12-31" << std::optional<QString>("9999-12-31");
        QTest::newRow("year 0") << "0000-01-01" << refused;
        QTest::newRow("five-digit year") << "10000-01-01" << refused;
        QTest::newRow("negative year") << "-0001-01-01" << refused;
        QTest::newRow("three-digit year") << "1 Jan 999" << refused;
        QTest::newRow("two-digit year 49 is 2049") << "31 Dec 49" << std::optional<QString>("2049-12-31");
        QTest::newRow("two-digit year 50 is 1950") << "1 Jan 50" << std::optional<QString>("1950-01-01");
        QTest::newRow("two-digit year 99 is 1999") << "5 June 99" << std::optional<QString>("1999-06-05");
        QTest::newRow("short form, full month name") << "21 December 2026" << std::optional<QString>("2026-12-21");
        QTest::newRow("blanks around") << "  10 MAY 2026  " << std::optional<QString>("2026-05-10");
        QTest::newRow("month name of another language") << "10 maj 2026" << refused;
        QTest::newRow("day and month swapped") << "May 10 2026" << refused;
        QTest::newRow("huge numbers") << "99999999999999999999 Jan 2026" << refused;
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٠ May ٢٠٢٦") << refused;
        QTest::newRow("full-width digits") << QStringLiteral("２０２６-０５-１０") << refused;
        // An invisible direction mark is no part of what the user means (Arabic short forms hold them).
        QTest::newRow("right-to-left mark inside, ignored")
            << QStringLiteral("2026-05-\u200F10") << std::optional<QString>("2026-05-10");
        QTest::newRow("emoji") << QStringLiteral("📅") << refused;
    }
    void dateBox()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, stored);

        QLineEdit *date = dateEdit();
        date->setFocus();
        date->selectAll();
        if (typed.isEmpty())
            QTest::keyClick(date, Qt::Key_Delete);
        else
            typing::typeText(date, typed);
        QCOMPARE(date->text(), typed);
        choose(m_jovana);

        if (stored) {
            QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));
            const QVariant value = storedDate();
            if (stored->isEmpty())
                QVERIFY2(value.isNull(), qPrintable(value.toString()));
            else
                QCOMPARE(value.toString(), *stored);
            // Shown again in the grid as the same day.
            choose(m_petar);
            const QString shown = gridTextOfEntry(3);
            const auto shownAgain = bind::DateText::parse(shown);
            QVERIFY2(shownAgain, qPrintable(shown));
            QCOMPARE(shownAgain->isValid() ? shownAgain->toString(Qt::ISODate) : QString(), *stored);
        } else {
            QCOMPARE(m_shown.size(), 1);
            const QString message = m_shown.first().text;
            QVERIFY2(message.contains(QStringLiteral("Kontakt nije moguce snimiti")), qPrintable(message));
            QVERIFY2(message.contains(typed.trimmed()), qPrintable(message));
            QCOMPARE(date->text(), typed); // the typed text is kept for correcting
            QCOMPARE(storedDate().toString(), QStringLiteral("2026-05-10"));
            QVERIFY(QFile::exists(QStringLiteral("ERROR.LOG")));
            // Corrected, it is stored on the next move.
            date->selectAll();
            QTest::keyClicks(date, QStringLiteral("2026-06-01"));
            choose(m_jovana);
            QCOMPARE(m_shown.size(), 1);
            QCOMPARE(storedDate().toString(), QStringLiteral("2026-06-01"));
        }
        QCOMPARE(filecheck::state(m_db->path(), Tables), m_before);
        QCOMPARE(otherEntriesUnchanged(), true);
    }

    // how: "type" sends each character as a key press; "paste" pastes the whole text with Ctrl+V.
    void notesBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("how");
        QTest::newRow("quotes and apostrophes")
            << QStringLiteral("Rekao je \"sutra\", a ja: 'ne mogu'. O'Brien's ``") << "type";
        QTest::newRow("SQL fragment") << QStringLiteral("x'); DELETE FROM contactEntries; -- ") << "type";
        QTest::newRow("SQL fragment, double quotes") << QStringLiteral("\" OR \"\"=\"; DROP TABLE Person") << "type";
        QTest::newRow("percent and backslashes") << QStringLiteral("100% \\n \\0 %s %n \\\\") << "type";
        QTest::newRow("line breaks and tabs") << QStringLiteral("prvi red\n\tdrugi red\n\n") << "paste";
        QTest::newRow("control characters") << QStringLiteral("a\x01"
                                                              "b\x07"
                                                              "c\x1b"
                                                              "d\x7f"
                                                              "e")
                                            << "paste";
        QTest::newRow("NUL inside") << QString::fromUtf16(u"ab\0cd", 5) << "paste";
        QTest::newRow("combining marks") << QStringLiteral("Z\u0301\u0327ivko Đ\u0308 e\u0301\u0301\u0301") << "type";
        QTest::newRow("right-to-left") << QStringLiteral("שלום עולם مرحبا 123 \u202Eabc\u202C") << "type";
        QTest::newRow("emoji and joiners") << QStringLiteral("📞 ✅ 👩‍💼 🇷🇸 👍🏽") << "type";
        // (Non-characters such as U+FDD0 are left out: Qt's text document uses them as its own
        // paragraph marks, so no multi-line box can hold them.)
        QTest::newRow("private use characters") << QStringLiteral("\uE000 \uF8FF \U000F0000 \U0010FFFD") << "paste";
        QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('w')) << "paste";
        QTest::newRow("1 MB of text") << megabyteOfNotes() << "paste";
    }
    void notesBox()
    {
        QFETCH(QString, text);
        QFETCH(QString, how);

        QPlainTextEdit *box = notes();
        box->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), box);
        if (how == QLatin1String("paste")) {
            typing::pasteOver(box, text);
        } else {
            box->selectAll();
            typing::typeText(box, text);
        }
        QVERIFY2(box->toPlainText() == text, qPrintable(filecheck::firstDifference(box->toPlainText(), text)));
        choose(m_jovana);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));

        const QString stored = currentNotesOfEntry();
        QVERIFY2(stored == text, qPrintable(filecheck::firstDifference(stored, text)));
        const filecheck::Connection file(m_db->path());
        QCOMPARE(file.scalar(QStringLiteral("SELECT typeof(contactDescription) FROM contactEntries WHERE "
                                            "contactEntryID = %1")
                                 .arg(m_entry))
                     .toString(),
            QStringLiteral("text"));
        QCOMPARE(filecheck::state(m_db->path(), Tables), m_before);
        QVERIFY(otherEntriesUnchanged());

        // Shown again as stored, in the box and in the grid.
        choose(m_petar);
        QVERIFY2(notes()->toPlainText() == text, qPrintable(filecheck::firstDifference(notes()->toPlainText(), text)));
        QTableView *grid = m_window->findChild<QTableView *>(QStringLiteral("grdContacts"));
        // The grid shows the start of the text, its first line cut with an ellipsis; the cell's
        // editor starts from the whole text where it can hold it.
        const QModelIndex cell = grid->model()->index(0, 5);
        const QString shown = cell.data().toString();
        QVERIFY2(
            shown == text || (shown.endsWith(QChar(0x2026)) && text.startsWith(shown.chopped(1))), qPrintable(shown));
        QVERIFY(shown.size() <= ui::DataGridModel::ShownLength + 1);
        if (text.size() <= ui::DataGridModel::EditLimit)
            QVERIFY(cell.data(Qt::EditRole).toString() == text);
    }

private:
    void choose(qint64 key)
    {
        auto *selector = m_window->findChild<QComboBox *>(QStringLiteral("cboPerson"));
        QVERIFY(selector);
        selector->showPopup();
        selector->hidePopup();
        const int index = selector->findData(static_cast<int>(key));
        QVERIFY(index >= 0);
        selector->setCurrentIndex(index);
        emit selector->activated(index);
    }

    QLineEdit *dateEdit() const { return m_window->findChild<QLineEdit *>(QStringLiteral("txtContact(1)")); }
    QPlainTextEdit *notes() const { return m_window->findChild<QPlainTextEdit *>(QStringLiteral("txtContact(2)")); }

    // A column of the grid's row of the entry under test (found by its notes).
    QString gridTextOfEntry(int column) const
    {
        QAbstractItemModel *model = m_window->findChild<QTableView *>(QStringLiteral("grdContacts"))->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 5).data().toString() == QLatin1String("sastanak"))
                return model->index(row, column).data().toString();
        }
        qWarning("the entry is not in the grid");
        return QStringLiteral("<missing>");
    }

    QVariant storedDate() const
    {
        return filecheck::Connection(m_db->path())
            .scalar(QStringLiteral("SELECT contactDate FROM contactEntries WHERE contactEntryID = %1").arg(m_entry));
    }

    QString currentNotesOfEntry() const
    {
        return filecheck::Connection(m_db->path())
            .scalar(
                QStringLiteral("SELECT contactDescription FROM contactEntries WHERE contactEntryID = %1").arg(m_entry))
            .toString();
    }

    // The entries the user did not touch hold what they held.
    bool otherEntriesUnchanged() const
    {
        const auto rows = filecheck::Connection(m_db->path())
                              .rows(QStringLiteral("SELECT contactDate, contactType, contactDescription FROM "
                                                   "contactEntries WHERE contactEntryID <> %1 ORDER BY contactEntryID")
                                        .arg(m_entry));
        const QList<QVariantList> expected {
            { QStringLiteral("2026-03-01"), qint64(1), QStringLiteral("prvi poziv") },
            { QStringLiteral("2026-04-02"), qint64(1), QStringLiteral("poziv") },
        };
        if (rows != expected)
            qWarning() << "other entries:" << rows;
        return rows == expected;
    }

    std::unique_ptr<TestDatabase> m_db;
    ScriptedLogin m_login;
    QPointer<frmMain> m_window;
    QList<ui::MessageBox::Shown> m_shown;
    QString m_previousDir;
    QString m_before;
    qint64 m_petar = 0, m_jovana = 0, m_entry = 0;
};

QTEST_MAIN(TestBadInputMain)
#include "test_badinput_main.moc"
