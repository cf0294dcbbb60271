/*
 * Tests the application object's fixed texts, its text helpers and the error log it writes. Each
 * test runs with a temporary folder as the current directory, because ErrorDisplay puts ERROR.LOG
 * there, and with a message box handler that records boxes instead of showing them. The pure
 * helpers are checked through data tables; ErrorDisplay is checked by its effects: the bytes in
 * the log, the file's permissions, the recorded box and the Error thrown when the log cannot be
 * used. The temporary folder is shared by all tests, so each has to leave no ERROR.LOG behind for
 * the next.
 */
#include "appinfo/CApplication.h"
#include "platform/Error.h"
#include "platform/ui/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// A file that cannot be opened reads as empty, so a missing log shows up as a failed comparison in
// the test that reads it.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestCApplication : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again for each data row, so the recorded
    // boxes never carry over from one case to the next.
    void init()
    {
        m_shown.clear();
        // Answers OK at once, so no test waits for a user.
        ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &box) {
            m_shown << box;
            return ui::MessageBox::ResultOk;
        });
        QVERIFY(m_dir.isValid());
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    // Runs after failed tests too, which is why the directory and handler are put back here and
    // not at the end of each test. The handler captures this object and must not outlive it.
    // Removing ERROR.LOG deletes only that name: where it is a link, the file it leads to stays.
    void cleanup()
    {
        QDir::setCurrent(m_previous);
        ui::MessageBox::setHandler({});
        QFile::remove(m_dir.filePath(QStringLiteral("ERROR.LOG")));
    }

    void fixedTexts()
    {
        const CApplication app;
        QCOMPARE(app.Title(), QStringLiteral("Tarnel"));
        QCOMPARE(app.Version(), QStringLiteral("Verzija: 1.0.0"));
        QVERIFY(!app.Copyright().isEmpty());
        // HelpFile is expected to be Path with the file name put directly behind it, so Path has
        // to end with the separator.
        QVERIFY(app.Path().endsWith(QLatin1Char('/')));
        QCOMPARE(app.HelpFile(), app.Path() + QStringLiteral("Tarnel.hlp"));
    }

    void versionText_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("expected");
        QTest::newRow("this program") << 1 << 0 << 0 << QStringLiteral("Verzija: 1.0.0");
        // Numbers are written as they are: 10 keeps both digits and 3 does not become 03.
        QTest::newRow("two-digit minor, no padding") << 2 << 10 << 3 << QStringLiteral("Verzija: 2.10.3");
    }
    void versionText()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, revision);
        QFETCH(QString, expected);
        QCOMPARE(CApplication::versionText(major, minor, revision), expected);
    }

    // The separator is added only where there is none. The root folder is the special case, being
    // a separator already.
    void folderWithSeparator_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary folder gains one separator") << "/opt/tarnel"
                                                             << "/opt/tarnel/";
        QTest::newRow("root keeps its single separator") << "/"
                                                         << "/";
        QTest::newRow("trailing separator not doubled") << "/opt/tarnel/"
                                                        << "/opt/tarnel/";
    }
    void folderWithSeparator()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(CApplication::folderWithSeparator(folder), expected);
        // Checks the use the function is meant for: "/" must give "/Tarnel.hlp" and not
        // "//Tarnel.hlp".
        QCOMPARE(CApplication::folderWithSeparator(folder) + QStringLiteral("Tarnel.hlp"),
            expected + QStringLiteral("Tarnel.hlp"));
    }

    // An entry is the date, the user's message, an indented line with code and internal message,
    // and one empty line, each ended by CR LF. The rows state the bytes in full, so any change to
    // spaces or line ends shows up here.
    void logEntry_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("userMsg");
        QTest::addColumn<QString>("internalMsg");
        QTest::addColumn<long>("code");
        QTest::addColumn<QByteArray>("expected");
        const QDateTime afternoon(QDate(2026, 12, 22), QTime(14, 5, 9));
        // The date's form depends on the system locale, so the expected text takes it from
        // generalDate itself. These rows thus check the layout around the date; its own form is
        // checked by the midnight row and by generalDateShowsDateAndTime.
        const QString date = CApplication::generalDate(afternoon);
        QTest::newRow("engine failure") << afternoon << "Error in accessing database"
                                        << "no such table: SalesPerson" << 3078L
                                        << (date
                                               + "\r\nError in accessing database\r\n  Greska: [3078]: no such table: "
                                                 "SalesPerson\r\n\r\n")
                                               .toUtf8();
        // Empty texts still take their lines, and the space after the last colon stays.
        QTest::newRow("empty texts and code 0") << afternoon << ""
                                                << "" << 0L << (date + "\r\n\r\n  Greska: [0]: \r\n\r\n").toUtf8();
        QTest::newRow("negative code keeps its sign")
            << afternoon << "x"
            << "y" << -2147221503L << (date + "\r\nx\r\n  Greska: [-2147221503]: y\r\n\r\n").toUtf8();
        // A line break inside the message is neither escaped nor indented, so such an entry has
        // more lines than the others.
        QTest::newRow("message with CR LF written unchanged")
            << afternoon << "first\r\nsecond"
            << "z" << 5L << (date + "\r\nfirst\r\nsecond\r\n  Greska: [5]: z\r\n\r\n").toUtf8();
        // At 00:00:00 the time is left out. The expected date is built with QLocale here and not
        // with generalDate, so that the row really tests the rule.
        const QDateTime midnight(QDate(2026, 12, 22), QTime(0, 0));
        QTest::newRow("midnight gives the date alone")
            << midnight << "m"
            << "n" << 1L
            << (QLocale::system().toString(midnight.date(), QLocale::ShortFormat) + "\r\nm\r\n  Greska: [1]: n\r\n\r\n")
                   .toUtf8();
    }
    void logEntry()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, userMsg);
        QFETCH(QString, internalMsg);
        QFETCH(long, code);
        QFETCH(QByteArray, expected);
        QCOMPARE(CApplication::logEntry(when, userMsg, internalMsg, code), expected);
    }

    void generalDateShowsDateAndTime()
    {
        const QDateTime when(QDate(2026, 3, 4), QTime(9, 8, 7));
        const QString text = CApplication::generalDate(when);
        // Only the date, one space and the minutes and seconds are fixed; the hour may be written
        // in the locale's own way. For 9:08:07 both "08:07" and "8:07" are accepted, and no "UTC"
        // may appear.
        QVERIFY(text.startsWith(QLocale::system().toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')));
        QVERIFY2(text.contains(QStringLiteral("08:07")) || text.contains(QStringLiteral("8:07")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("UTC")), qPrintable(text));
    }

    void errorDisplayCreatesTheLogAndShowsAWarning()
    {
        QVERIFY(!QFile::exists(QStringLiteral("ERROR.LOG")));
        CApplication().ErrorDisplay(QStringLiteral("Greska u pristupu bazi"), QStringLiteral("disk I/O error"), 3000);
        const QByteArray log = readAll(m_dir.filePath(QStringLiteral("ERROR.LOG")));
        // Only the end is compared, because the entry begins with the current date and time.
        QVERIFY(log.endsWith("\r\nGreska u pristupu bazi\r\n  Greska: [3000]: disk I/O error\r\n\r\n"));
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown.first().text, QStringLiteral("Greska u pristupu bazi"));
        QCOMPARE(m_shown.first().style, 48);
        QCOMPARE(m_shown.first().title, QStringLiteral("Tarnel"));
    }

    void errorDisplayAppendsSecondEntryAfterOneEmptyLine()
    {
        QFile existing(QStringLiteral("ERROR.LOG"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("earlier\r\n");
        // Closed first, so that the earlier line is on disk before ErrorDisplay appends to the
        // file through its own handle.
        existing.close();
        CApplication().ErrorDisplay(QStringLiteral("a"), QStringLiteral("b"), 1);
        CApplication().ErrorDisplay(QStringLiteral("c"), QStringLiteral("d"), 2);
        // Splitting at LF leaves the CR on each piece, so an empty line reads "\r". The count is 1
        // earlier line + 2 entries of 4 lines + 1 empty last piece = 10. Pieces 1 and 5 are the
        // dates, which depend on the clock and are not compared.
        const QList<QByteArray> lines = readAll(QStringLiteral("ERROR.LOG")).split('\n');
        // earlier, (date, a, Greska, empty) x 2, and the piece after the last LF.
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.at(0), QByteArray("earlier\r"));
        QCOMPARE(lines.at(2), QByteArray("a\r"));
        QCOMPARE(lines.at(3), QByteArray("  Greska: [1]: b\r"));
        QCOMPARE(lines.at(4), QByteArray("\r"));
        QCOMPARE(lines.at(6), QByteArray("c\r"));
        QCOMPARE(lines.at(8), QByteArray("\r"));
        QCOMPARE(lines.at(9), QByteArray());
    }

    // The log's place is decided when the error is shown, not when the program starts. This log
    // lies in the second folder and goes away with that, so cleanup has none to remove.
    void errorDisplayFollowsTheCurrentDirectory()
    {
        QTemporaryDir other;
        QVERIFY(QDir::setCurrent(other.path()));
        CApplication().ErrorDisplay(QStringLiteral("moved"), QStringLiteral("x"), 7);
        QVERIFY(QFile::exists(other.filePath(QStringLiteral("ERROR.LOG"))));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("ERROR.LOG"))));
    }

    void unwritableLogPassesItsErrorAndShowsNoBox()
    {
        // A folder in the log's place cannot be opened for appending, whoever runs the test.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("ERROR.LOG")));
        // Without this flag the test would pass when nothing is thrown, since the checks in the
        // catch block would simply not run.
        bool thrown = false;
        try {
            CApplication().ErrorDisplay(QStringLiteral("a"), QStringLiteral("b"), 1);
        } catch (const Error &error) {
            thrown = true;
            QCOMPARE(error.number(), 75L);
            QVERIFY(error.description().contains(QStringLiteral("ERROR.LOG")));
        }
        QVERIFY(thrown);
        QVERIFY(m_shown.isEmpty());
        // The cleanup step removes files only, and a folder left here would break the tests that
        // follow in the same temporary folder.
        QDir(m_dir.path()).rmdir(QStringLiteral("ERROR.LOG"));
    }

    void newLogIsReadableByItsOwnerOnly()
    {
        // With this umask a file created in the usual way would get 0644, so finding 0600 below
        // shows that the log's mode is narrowed on purpose. The umask belongs to the whole process
        // and is put back straight after the call.
        const mode_t previous = ::umask(022);
        CApplication().ErrorDisplay(QStringLiteral("lozinka"), QStringLiteral("x"), 1);
        ::umask(previous);
        struct stat status
        {
        };
        // lstat looks at the name itself and does not follow a link, so the next check proves that
        // ERROR.LOG is a regular file.
        QCOMPARE(::lstat("ERROR.LOG", &status), 0);
        QVERIFY(S_ISREG(status.st_mode));
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
    }

    // The dangling case matters separately: opening such a link for writing with creation allowed
    // would make a new file at the place it points to.
    void logIsNeverWrittenThroughALink_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("link to a file") << true;
        QTest::newRow("dangling link") << false;
    }

    void logIsNeverWrittenThroughALink()
    {
        QFETCH(bool, targetExists);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("victim"));
        if (targetExists) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept\n");
        }
        QVERIFY(QFile::link(target, QStringLiteral("ERROR.LOG")));
        bool thrown = false;
        try {
            CApplication().ErrorDisplay(QStringLiteral("typed secret"), QStringLiteral("b"), 1);
        } catch (const Error &error) {
            thrown = true;
            QCOMPARE(error.number(), 75L);
            QVERIFY2(error.description().contains(QStringLiteral("symbolic link")), qPrintable(error.description()));
        }
        QVERIFY(thrown);
        QVERIFY(m_shown.isEmpty());
        // A file that was there must still be there, and a missing one must not have been created
        // through the link.
        QCOMPARE(QFile::exists(target), targetExists);
        if (targetExists)
            QCOMPARE(readAll(target), QByteArray("kept\n"));
        // The link has to stay as it was found: the log is refused, not put in the link's place.
        QVERIFY(QFileInfo(QStringLiteral("ERROR.LOG")).isSymLink());
    }

    void existingLogIsMadeReadableByItsOwnerOnly()
    {
        {
            QFile file(QStringLiteral("ERROR.LOG"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier\r\n");
        }
        // Sets the wide mode explicitly, since the one given at creation depends on the umask of
        // whoever runs the test.
        QCOMPARE(::chmod("ERROR.LOG", 0644), 0);
        CApplication().ErrorDisplay(QStringLiteral("lozinka"), QStringLiteral("x"), 1);
        struct stat status
        {
        };
        QCOMPARE(::lstat("ERROR.LOG", &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
        // Narrowing the mode must not cost the old contents: the earlier line stays first and the
        // new entry follows it.
        QVERIFY(readAll(QStringLiteral("ERROR.LOG")).startsWith("earlier\r\n"));
        QVERIFY(readAll(QStringLiteral("ERROR.LOG")).contains("lozinka"));
    }

    void logIsNeverWrittenThroughAHardLink()
    {
        // Another name of someone else's file: appending would put the entries there.
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("victim"));
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept\n");
        }
        // Mode bits belong to the file and not to one of its names, so the known 0644 lets the end
        // of the test see whether ERROR.LOG was narrowed before it was refused.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
        // A hard link needs both names on the same file system, which holds here as both temporary
        // folders are made in the same place.
        QCOMPARE(::link(QFile::encodeName(target).constData(), "ERROR.LOG"), 0);
        bool thrown = false;
        try {
            CApplication().ErrorDisplay(QStringLiteral("typed secret"), QStringLiteral("b"), 1);
        } catch (const Error &error) {
            thrown = true;
            QCOMPARE(error.number(), 75L);
            QVERIFY2(error.description().contains(QStringLiteral("ERROR.LOG")), qPrintable(error.description()));
            QVERIFY2(error.description().contains(QStringLiteral("link")), qPrintable(error.description()));
        }
        QVERIFY(thrown);
        QVERIFY(m_shown.isEmpty());
        QCOMPARE(readAll(target), QByteArray("kept\n"));
        struct stat status
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(target).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0644));
        // Two names means that the refused ERROR.LOG was not deleted either. Together with the
        // contents and mode above, this shows the file was left untouched.
        QCOMPARE(status.st_nlink, nlink_t(2));
    }

private:
    // Made once with the test object and deleted with it, so the folder lasts through all tests
    // while init and cleanup only enter and leave it.
    QTemporaryDir m_dir;
    QString m_previous;
    QList<ui::MessageBox::Shown> m_shown;
};

// Supplies main, which runs the private slots as tests. As the class with Q_OBJECT is defined in a
// source file, its moc output has to be included after it.
QTEST_MAIN(TestCApplication)
#include "test_capplication.moc"
