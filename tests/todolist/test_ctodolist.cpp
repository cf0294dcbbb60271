/*
 * Checks the stored to-do list against real files in a temporary folder. The usual path is to
 * change the list through one CToDoList and then open a second one on the same file, so that what
 * is compared came from disk and not from memory. Other tests put damaged content, a folder or a
 * plain file in the way, or limit the file size, and check that the list stays usable and no
 * earlier data is lost. The fixture sets the path anew before each test, and the tests themselves
 * decide whether anything exists there.
 */
#include "support/FileSizeLimit.h"
#include "todolist/CToDoList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Makes the folders first, since init() only names a path inside them. The check macros return
// without a value, so the function has to be void.
void writeAll(const QString &fileName, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Items are numbered from 1 up to and including Count(). Copying them out lets a whole list be
// compared at once, order included.
QList<CToDoItem> itemsOf(const CToDoList &list)
{
    QList<CToDoItem> items;
    for (qint32 i = 1; i <= list.Count(); ++i)
        items.append(list.Item(i));
    return items;
}

// Gives the number of the Error thrown by the operation, or 0 if it ran through, so a test
// expecting an error also fails when nothing is thrown. Exceptions of other types pass on to the
// caller.
template <typename Operation> long errorNumberOf(Operation operation)
{
    try {
        operation();
    } catch (const Error &error) {
        return error.number();
    }
    return 0;
}

} // namespace

class TestCToDoList : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void missingFileIsEmpty();
    void addKeepsOrderAndSurvivesReopen();
    void addReturnsTheItem();
    void clearEmptiesTheStoredList();
    void replaceAllStoresInOneGo();
    void textsAndPrioritiesKeptExactly();
    void itemOutOfRange_data();
    void itemOutOfRange();
    void damagedFileMovedAside_data();
    void damagedFileMovedAside();
    void secondDamagedFileGetsAnotherName();
    void unreadableFileMovedAside();
    void changeByAnotherProgramIsSeen();
    void failedWriteKeepsPreviousFile_data();
    void failedWriteKeepsPreviousFile();
    void folderThatCannotBeMade();
    void defaultFileInUserDataFolder();
    void fileIsReadableByItsOwnerOnly();

private:
    // Owns the folder of the current test; putting a new one here destroys the old one and removes
    // its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Lies inside m_dir and is valid only as long as that folder is.
    QString m_file;
};

// Qt Test calls this before each test function and again before each data row, so no row sees the
// files of another.
void TestCToDoList::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Neither data nor data/tarnel exists yet, so the first write also has to create the folders.
    m_file = m_dir->filePath(QStringLiteral("data/tarnel/todo.json"));
}

void TestCToDoList::missingFileIsEmpty()
{
    const CToDoList list(m_file);
    QCOMPARE(list.Count(), 0);
    // Merely opening a list must not create its file.
    QVERIFY(!QFileInfo::exists(m_file));
}

void TestCToDoList::addKeepsOrderAndSurvivesReopen()
{
    {
        // The inner block destroys this list before the file is read again. The priorities 5, -2,
        // 5 would come back in another order if the list were sorted by them.
        CToDoList list(m_file);
        list.Add(5, QStringLiteral("Nazvati Petrovica"));
        list.Add(-2, QStringLiteral("Poslati ponudu"));
        list.Add(5, QStringLiteral("Sastanak u 10"));
        QCOMPARE(list.Count(), 3);
    }
    const CToDoList reopened(m_file);
    const QList<CToDoItem> expected { CToDoItem(5, QStringLiteral("Nazvati Petrovica")),
        CToDoItem(-2, QStringLiteral("Poslati ponudu")), CToDoItem(5, QStringLiteral("Sastanak u 10")) };
    QCOMPARE(itemsOf(reopened), expected);
}

void TestCToDoList::addReturnsTheItem()
{
    CToDoList list(m_file);
    const CToDoItem item = list.Add(7, QStringLiteral("Racun"));
    QCOMPARE(item.Priority(), qint16(7));
    QCOMPARE(item.Task(), QStringLiteral("Racun"));
}

void TestCToDoList::clearEmptiesTheStoredList()
{
    CToDoList list(m_file);
    list.Add(1, QStringLiteral("a"));
    list.Add(2, QStringLiteral("b"));
    list.Clear();
    QCOMPARE(list.Count(), 0);
    // The first check sees the list in memory, this one the file.
    QCOMPARE(CToDoList(m_file).Count(), 0);
    // An empty list is still a list of ours: it can be added to after a reopen.
    CToDoList reopened(m_file);
    reopened.Add(3, QStringLiteral("c"));
    QCOMPARE(itemsOf(CToDoList(m_file)), QList<CToDoItem> { CToDoItem(3, QStringLiteral("c")) });
}

// The old item must be gone both from the list in memory and from the file, with the new ones in
// the order given and not by priority (4 before 0).
void TestCToDoList::replaceAllStoresInOneGo()
{
    CToDoList list(m_file);
    list.Add(1, QStringLiteral("staro"));
    const QList<CToDoItem> fresh { CToDoItem(4, QStringLiteral("prvo")), CToDoItem(0, QStringLiteral("drugo")) };
    list.replaceAll(fresh);
    QCOMPARE(itemsOf(list), fresh);
    QCOMPARE(itemsOf(CToDoList(m_file)), fresh);
}

void TestCToDoList::textsAndPrioritiesKeptExactly()
{
    // Covers both ends of the 16-bit priority, line breaks of both kinds, a text of spaces only, a
    // character outside the basic Unicode plane, quotes and a backslash that JSON has to escape,
    // and an empty text. Trimming or converting line ends anywhere on the way would show here.
    const QList<CToDoItem> items { CToDoItem(-32768, QStringLiteral("prvi red\ndrugi red")),
        CToDoItem(32767, QStringLiteral("   ")), CToDoItem(0, QStringLiteral("Cr Lf\r\nkraj")),
        CToDoItem(1, QStringLiteral("\u0160ljivovica \U0001F600 \"x\"\\")), CToDoItem(2, QString()) };
    CToDoList(m_file).replaceAll(items);
    QCOMPARE(itemsOf(CToDoList(m_file)), items);
}

void TestCToDoList::itemOutOfRange_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -1;
    // The test stores two items, numbered 1 and 2, so 3 is the first number past the end and 0 is
    // already before the start.
    QTest::newRow("one past the end") << 3;
    QTest::newRow("far past the end") << 32767;
}

void TestCToDoList::itemOutOfRange()
{
    QFETCH(int, index);
    CToDoList list(m_file);
    list.Add(1, QStringLiteral("a"));
    list.Add(2, QStringLiteral("b"));
    QCOMPARE(errorNumberOf([&] { list.Item(index); }), CToDoList::ErrorIndex);
    // The highest valid number still works after the failed call.
    QCOMPARE(list.Item(2).Task(), QStringLiteral("b"));
}

// Most rows break one rule of the format and leave the rest valid, so that each check in the
// reader is met on its own.
void TestCToDoList::damagedFileMovedAside_data()
{
    QTest::addColumn<QByteArray>("content");
    // An existing file of no bytes counts as damaged, unlike a missing one, which is simply an
    // empty list.
    QTest::newRow("zero bytes") << QByteArray();
    QTest::newRow("not json") << QByteArray("Nazvati Petrovica\n");
    QTest::newRow("cut short") << QByteArray(R"({"version": 1, "tasks": [{"priority": 1, "task": "a"})");
    QTest::newRow("array at the top") << QByteArray(R"([{"priority": 1, "task": "a"}])");
    QTest::newRow("no version") << QByteArray(R"({"tasks": []})");
    // A format newer than the known one is set aside as well, so that later writes cannot
    // overwrite it.
    QTest::newRow("newer version") << QByteArray(R"({"version": 2, "tasks": []})");
    QTest::newRow("tasks not a list") << QByteArray(R"({"version": 1, "tasks": {}})");
    QTest::newRow("task not an object") << QByteArray(R"({"version": 1, "tasks": ["a"]})");
    QTest::newRow("task text missing") << QByteArray(R"({"version": 1, "tasks": [{"priority": 1}]})");
    QTest::newRow("task text a number") << QByteArray(R"({"version": 1, "tasks": [{"priority": 1, "task": 5}]})");
    QTest::newRow("priority a text") << QByteArray(R"({"version": 1, "tasks": [{"priority": "1", "task": "a"}]})");
    QTest::newRow("priority with a fraction")
        << QByteArray(R"({"version": 1, "tasks": [{"priority": 1.5, "task": "a"}]})");
    QTest::newRow("priority above 16 bits")
        << QByteArray(R"({"version": 1, "tasks": [{"priority": 32768, "task": "a"}]})");
    // The first task is good and the second is one below the lowest 16-bit value, -32768. The list
    // must still come out empty: a file is taken whole or not at all.
    QTest::newRow("second task damaged") << QByteArray(
        R"({"version": 1, "tasks": [{"priority": 1, "task": "a"}, {"priority": -32769, "task": "b"}]})");
}

void TestCToDoList::damagedFileMovedAside()
{
    QFETCH(QByteArray, content);
    writeAll(m_file, content);
    // The move happens while the list is being opened, so the file name is free again before
    // anything is written.
    CToDoList list(m_file);
    // The list starts empty and usable; the file is kept, whole, under a dated name beside it.
    QCOMPARE(list.Count(), 0);
    QVERIFY(!QFileInfo::exists(m_file));
    QVERIFY(list.movedAside().startsWith(m_file + QStringLiteral(".ostecena-")));
    QCOMPARE(readAll(list.movedAside()), content);
    const Error notice = list.notice();
    QCOMPARE(notice.number(), CToDoList::ErrorMovedAside);
    QVERIFY2(
        notice.description().contains(QStringLiteral("je ostecena, pa je premestena u \"%1\"").arg(list.movedAside())),
        qPrintable(notice.description()));
    list.Add(1, QStringLiteral("novo"));
    QCOMPARE(itemsOf(CToDoList(m_file)), QList<CToDoItem> { CToDoItem(1, QStringLiteral("novo")) });
    // The new list goes to a new file, and the one set aside must not change with it.
    QCOMPARE(readAll(list.movedAside()), content);
}

// The two moves follow each other at once, so the date alone may not tell the names apart; the
// second must neither reuse the first name nor replace that file.
void TestCToDoList::secondDamagedFileGetsAnotherName()
{
    writeAll(m_file, QByteArray("prvi"));
    const QString first = CToDoList(m_file).movedAside();
    writeAll(m_file, QByteArray("drugi"));
    const QString second = CToDoList(m_file).movedAside();
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY(first != second);
    QCOMPARE(readAll(first), QByteArray("prvi"));
    QCOMPARE(readAll(second), QByteArray("drugi"));
}

void TestCToDoList::unreadableFileMovedAside()
{
    // A folder where the file should be cannot be read, whoever runs the test.
    QVERIFY(QDir().mkpath(m_file));
    CToDoList list(m_file);
    QCOMPARE(list.Count(), 0);
    // The folder is moved as it is, which frees the name for the file written by the next Add().
    QVERIFY(QFileInfo(list.movedAside()).isDir());
    QVERIFY2(list.notice().description().contains(QStringLiteral("nije mogla da se procita")),
        qPrintable(list.notice().description()));
    list.Add(1, QStringLiteral("novo"));
    QCOMPARE(CToDoList(m_file).Count(), 1);
}

// A list's own writes do not count as a change, only what happened to the file since it was last
// read or written through that list.
void TestCToDoList::changeByAnotherProgramIsSeen()
{
    CToDoList mine(m_file);
    QVERIFY(!mine.changedSinceRead());
    mine.Add(1, QStringLiteral("moj"));
    QVERIFY(!mine.changedSinceRead());
    CToDoList theirs(m_file);
    theirs.Add(2, QStringLiteral("njihov"));
    QVERIFY(mine.changedSinceRead());
    QVERIFY(!theirs.changedSinceRead());
    mine.reload();
    QVERIFY(!mine.changedSinceRead());
    // The other list was opened after the first Add(), so it wrote both tasks and nothing was
    // lost.
    QCOMPARE(mine.Count(), 2);
    QFile::remove(m_file);
    // Removing the file counts as a change too.
    QVERIFY(mine.changedSinceRead());
}

void TestCToDoList::failedWriteKeepsPreviousFile_data()
{
    // The numbers select the branch in failedWriteKeepsPreviousFile().
    QTest::addColumn<int>("operation");
    QTest::newRow("Add") << 0;
    QTest::newRow("Clear") << 1;
    QTest::newRow("replaceAll") << 2;
}

void TestCToDoList::failedWriteKeepsPreviousFile()
{
    QFETCH(int, operation);
    const QList<CToDoItem> before { CToDoItem(1, QStringLiteral("prvi")), CToDoItem(2, QStringLiteral("drugi")) };
    CToDoList(m_file).replaceAll(before);
    // Taken as raw bytes, so that even a rewrite with the same tasks but another layout would be
    // noticed.
    const QByteArray stored = readAll(m_file);

    CToDoList list(m_file);
    long number = 0;
    {
        // The limit of 8 bytes is too small even for a cleared list, whose JSON still has to carry
        // a version. It lasts only to the end of this block, so the checks and the last Add() run
        // without it.
        const FileSizeLimit full(8);
        QVERIFY(full.active());
        number = errorNumberOf([&] {
            if (operation == 0)
                list.Add(3, QStringLiteral("treci"));
            else if (operation == 1)
                list.Clear();
            else
                list.replaceAll({ CToDoItem(9, QStringLiteral("novi")) });
        });
    }
    QCOMPARE(number, CToDoList::ErrorUnwritable);
    QCOMPARE(readAll(m_file), stored);
    // The list in memory must not run ahead of the file: after a failed write it still holds the
    // two earlier tasks.
    QCOMPARE(itemsOf(list), before);
    // Hidden files are listed as well, so a temporary file left by the failed write would show up.
    QCOMPARE(QDir(QFileInfo(m_file).absolutePath()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("todo.json") });
    // The list goes on working once writing works again.
    list.Add(3, QStringLiteral("treci"));
    QCOMPARE(CToDoList(m_file).Count(), 3);
}

void TestCToDoList::folderThatCannotBeMade()
{
    // A plain file where the data folder should be.
    writeAll(m_dir->filePath(QStringLiteral("data/tarnel")), QByteArray("x"));
    CToDoList list(m_file);
    // Opening the list raises no error here; the trouble surfaces only at the first write.
    QCOMPARE(list.Count(), 0);
    QCOMPARE(errorNumberOf([&] { list.Add(1, QStringLiteral("a")); }), CToDoList::ErrorUnwritable);
    QCOMPARE(list.Count(), 0);
    QCOMPARE(readAll(m_dir->filePath(QStringLiteral("data/tarnel"))), QByteArray("x"));
}

void TestCToDoList::defaultFileInUserDataFolder()
{
    // The variable is pointed into the test folder so that the default list is not the real one of
    // whoever runs the test, and put back afterwards.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("xdg")).toLocal8Bit());
    const QString expected = m_dir->filePath(QStringLiteral("xdg/tarnel/todo.json"));
    QCOMPARE(CToDoList::defaultFileName(), expected);
    CToDoList list;
    QCOMPARE(list.fileName(), expected);
    list.Add(1, QStringLiteral("a"));
    qputenv("XDG_DATA_HOME", saved);
    QCOMPARE(CToDoList(expected).Count(), 1);
}

void TestCToDoList::fileIsReadableByItsOwnerOnly()
{
    // With a umask of 022 new files are normally readable by all, so owner-only permissions must
    // come from the list itself and not from the environment.
    const mode_t previous = ::umask(022);
    CToDoList(m_file).Add(1, QStringLiteral("a"));
    const QFileDevice::Permissions created = QFile::permissions(m_file);
    // A file another program left readable by all becomes private at the next write.
    QVERIFY(QFile::setPermissions(m_file, QFile::permissions(m_file) | QFile::ReadOther | QFile::ReadGroup));
    CToDoList(m_file).Add(2, QStringLiteral("b"));
    ::umask(previous);
    // For a file owned by the current user, Qt on Unix reports the owner's rights a second time as
    // the user's, so both sets are expected.
    const QFileDevice::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QCOMPARE(created, owner);
    QCOMPARE(QFile::permissions(m_file), owner);
}

QTEST_GUILESS_MAIN(TestCToDoList)
#include "test_ctodolist.moc"
