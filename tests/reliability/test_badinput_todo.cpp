// Bad input in the To Do List window: priorities at and beyond the limits of a 16-bit integer in
// every way the classic numeric parse reads a number, and odd task texts. A priority that fits is
// stored as the number the parse gives; one that does not is refused with a message naming the
// row and the text, the window stays open with the typed rows, and the to-do file keeps every
// byte it had. The file is read here with a JSON reader of the test's own.

#include "forms/frmToDo.h"
#include "platform/ui/MessageBox.h"
#include "reliability/FileCheck.h"
#include "reliability/Typing.h"
#include "todolist/CToDoList.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

// Looks the box up on every call, because OK closes the window and Display builds the next one; a
// kept pointer would dangle. The window must be loaded.
QLineEdit *priorityBox(int k)
{
    return frmToDo::loadedInstance()->findChild<QLineEdit *>(QStringLiteral("txtPriority(%1)").arg(k));
}

QPlainTextEdit *taskBox(int k)
{
    return frmToDo::loadedInstance()->findChild<QPlainTextEdit *>(QStringLiteral("txtTask(%1)").arg(k));
}

// toPlainText would replace some characters, such as no-break spaces, and so hide differences. The
// raw text keeps them but separates paragraphs with U+2029, which is turned back into '\n' to
// match the test data.
QString rawTask(int k)
{
    QString text = taskBox(k)->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// A file that cannot be opened looks like an empty one, which is why init insists that the
// starting bytes are not empty.
QByteArray bytesOf(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The stored tasks as (priority, task) pairs, read from the file itself.
QList<QPair<double, QString>> tasksInFile(const QString &fileName)
{
    // Broken JSON or a missing "tasks" array gives an empty list, which the callers' size checks
    // then reject.
    QList<QPair<double, QString>> tasks;
    const QJsonDocument document = QJsonDocument::fromJson(bytesOf(fileName));
    for (const QJsonValue value : document.object().value(QStringLiteral("tasks")).toArray()) {
        const QJsonObject task = value.toObject();
        // A missing or non-numeric priority becomes NaN, which matches no expected value; the
        // usual default of 0 would pass in the rows that expect 0.
        tasks.append({ task.value(QStringLiteral("priority")).toDouble(std::nan("")),
            task.value(QStringLiteral("task")).toString() });
    }
    return tasks;
}

} // namespace

// Needed for std::optional<int> to serve as a test data column; it has to stand at global scope,
// before its first use.
Q_DECLARE_METATYPE(std::optional<int>)

class TestBadInputToDo : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        // Must come before defaultFileName, whose path is expected to follow this variable.
        qputenv("XDG_DATA_HOME", m_dir->path().toLocal8Bit());
        m_file = CToDoList::defaultFileName();
        // Stops the test before replaceAll writes anything if the redirection did not work;
        // otherwise the user's real to-do list could be overwritten.
        QVERIFY(m_file.startsWith(m_dir->path()));
        // One stored task fills row 0 of the window and leaves row 1 free for taskText.
        CToDoList(m_file).replaceAll({ CToDoItem(1, QStringLiteral("Stari zadatak")) });
        m_bytesBefore = bytesOf(m_file);
        QVERIFY(!m_bytesBefore.isEmpty());
        m_shown.clear();
        // Messages are recorded and answered with OK, so that a refusal can be examined after the
        // click.
        ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &shown) {
            m_shown << shown;
            return ui::MessageBox::ResultOk;
        });
        frmToDo::Display();
        QVERIFY(frmToDo::loadedInstance());
        // Shows that the window really read the temporary file before a test types into it.
        QCOMPARE(rawTask(0), QStringLiteral("Stari zadatak"));
    }

    // A refused priority and the reopened windows leave a window behind. It is closed and its
    // deferred deletion delivered while the message handler, the redirected data folder and the
    // directory are still in place.
    void cleanup()
    {
        if (frmToDo *frm = frmToDo::loadedInstance())
            frm->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::MessageBox::setHandler({});
        qputenv("XDG_DATA_HOME", m_savedDataHome);
        m_dir.reset();
    }

    // stored: the priority kept in the file, or nothing when the text must be refused.
    void priority_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<int>>("stored");
        // An empty optional stands for a refusal, which keeps it apart from a stored 0.
        const std::optional<int> refused;
        QTest::newRow("largest") << "32767" << std::optional<int>(32767);
        QTest::newRow("smallest") << "-32768" << std::optional<int>(-32768);
        QTest::newRow("one above the largest") << "32768" << refused;
        QTest::newRow("one below the smallest") << "-32769" << refused;
        // The same number as &HFFFF below, but decimal text is taken at its value and not as a bit
        // pattern, so it is out of range.
        QTest::newRow("16-bit unsigned largest") << "65535" << refused;
        QTest::newRow("32-bit largest") << "2147483647" << refused;
        // Larger than any 64-bit integer, so the digits cannot simply be gathered in one before
        // the range check.
        QTest::newRow("20 digits") << "99999999999999999999" << refused;
        QTest::newRow("plus sign") << "+32767" << std::optional<int>(32767);
        QTest::newRow("blanks between the digits") << "3 27 67" << std::optional<int>(32767);
        QTest::newRow("32767.4 rounds down") << "32767.4" << std::optional<int>(32767);
        // Rounding comes before the range check and sends halves to the even neighbour: 32767.5
        // becomes 32768 and is refused, while 32766.5 becomes 32766 and -32768.5 becomes -32768,
        // which both fit.
        QTest::newRow("32767.5 rounds to 32768") << "32767.5" << refused;
        QTest::newRow("32766.5 rounds to even") << "32766.5" << std::optional<int>(32766);
        QTest::newRow("-32768.5 rounds to even") << "-32768.5" << std::optional<int>(-32768);
        QTest::newRow("-32767.5 rounds to even") << "-32767.5" << std::optional<int>(-32768);
        // Not a half, so it rounds to the nearer -32769, just out of range.
        QTest::newRow("-32768.6") << "-32768.6" << refused;
        QTest::newRow("exponent at the limit") << "3.2767E4" << std::optional<int>(32767);
        // D marks an exponent just as E does: 1 times 10 to the 2nd is 100.
        QTest::newRow("exponent D") << "1D2" << std::optional<int>(100);
        QTest::newRow("exponent beyond") << "1E5" << refused;
        // Beyond the range of a double, so it has to be refused as an overflow; 1E-400 below
        // underflows to 0 instead, which is a valid priority.
        QTest::newRow("infinity by exponent") << "1E400" << refused;
        QTest::newRow("minus infinity by exponent") << "-1E400" << refused;
        QTest::newRow("tiny exponent") << "1E-400" << std::optional<int>(0);
        QTest::newRow("hex largest") << "&H7FFF" << std::optional<int>(32767);
        // Up to four hex digits are read as a signed 16-bit pattern: 8000 has just the top bit
        // set, which is -32768.
        QTest::newRow("hex 8000 is the smallest") << "&H8000" << std::optional<int>(-32768);
        QTest::newRow("hex FFFF is -1") << "&HFFFF" << std::optional<int>(-1);
        // 65536 needs a 17th bit, so it is no longer a 16-bit pattern and is refused as a number.
        // FFFFFFFF is taken as a 32-bit pattern, -1, and fits again.
        QTest::newRow("hex 10000") << "&H10000" << refused;
        QTest::newRow("hex FFFFFFFF is -1") << "&HFFFFFFFF" << std::optional<int>(-1);
        QTest::newRow("hex beyond 32 bits") << "&H100000000" << refused;
        QTest::newRow("octal largest") << "&O77777" << std::optional<int>(32767);
        // 8 to the 5th is 32768, the same bit pattern as &H8000.
        QTest::newRow("octal 100000 is the smallest") << "&O100000" << std::optional<int>(-32768);
        // Text without a leading number counts as 0 and is not refused; refusal is for numbers
        // that do not fit.
        QTest::newRow("letters only give 0") << "visok" << std::optional<int>(0);
        QTest::newRow("two minus signs give 0") << "--1" << std::optional<int>(0);
        QTest::newRow("Arabic-Indic digit gives 0") << QStringLiteral("٣") << std::optional<int>(0);
        QTest::newRow("SQL gives 0") << "'; DROP TABLE x; --" << std::optional<int>(0);
        // The parse stops at the first character that cannot continue the number, here the
        // apostrophe, and keeps the 7.
        QTest::newRow("a number then SQL") << "7'; DROP TABLE x; --" << std::optional<int>(7);
        QTest::newRow("empty gives 0") << "" << std::optional<int>(0);
    }
    void priority()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<int>, stored);

        priorityBox(0)->setFocus();
        priorityBox(0)->selectAll();
        // Typing nothing would leave the old "1" selected but still there, so the empty case
        // deletes it with a key.
        if (typed.isEmpty())
            QTest::keyClick(priorityBox(0), Qt::Key_Delete);
        else
            typing::typeText(priorityBox(0), typed);
        // The box accepts any of these texts unchanged; the decision falls when OK is clicked.
        QCOMPARE(priorityBox(0)->text(), typed);
        QTest::mouseClick(frmToDo::loadedInstance()->findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);

        // An accepted priority closes the window without a message, and the task beside it stays
        // as it was.
        if (stored) {
            QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));
            QVERIFY(!frmToDo::loadedInstance());
            const auto tasks = tasksInFile(m_file);
            QCOMPARE(tasks.size(), 1);
            QCOMPARE(tasks.first().first, double(*stored));
            QCOMPARE(tasks.first().second, QStringLiteral("Stari zadatak"));
            // Shown again as the stored number.
            frmToDo::Display();
            // The box shows the parsed number and not the typed text: "1D2" comes back as "100".
            QCOMPARE(priorityBox(0)->text(), QString::number(*stored));
        } else {
            QCOMPARE(m_shown.size(), 1);
            const QString message = m_shown.first().text;
            QVERIFY2(message.contains(QStringLiteral("-32768 do 32767")), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("\"%1\"").arg(typed)), qPrintable(message));
            QVERIFY(frmToDo::loadedInstance());
            QCOMPARE(priorityBox(0)->text(), typed);
            QCOMPARE(rawTask(0), QStringLiteral("Stari zadatak"));
            // Comparing bytes, not parsed tasks, also catches a rewrite that keeps the tasks but
            // changes the layout of the file.
            QCOMPARE(bytesOf(m_file), m_bytesBefore);
        }
    }

    void taskText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("how");
        QTest::newRow("quotes and backslashes, as JSON escapes them")
            << QStringLiteral("\"x\" \\ \\\" \\u0000 '") << "type";
        // The length of 3 is needed because the text would otherwise end at the NUL.
        QTest::newRow("NUL inside") << QString::fromUtf16(u"a\0b", 3) << "paste";
        QTest::newRow("control characters") << QStringLiteral("\x01\x02\x1b\x7f") << "paste";
        QTest::newRow("right-to-left") << QStringLiteral("שלום \u202Eabc\u202C مرحبا") << "type";
        QTest::newRow("combining marks") << QStringLiteral("e\u0301\u0301 Z\u0327") << "type";
        QTest::newRow("emoji") << QStringLiteral("📞 👩‍💼 🇷🇸") << "type";
        QTest::newRow("line breaks") << QStringLiteral("prvi\ndrugi\n") << "paste";
        QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('z')) << "paste";
        // Lines of words: one unbroken megabyte-long line takes the text layout minutes to wrap.
        QString megabyte;
        // Each line ends with the length reached before it, so no two lines are alike and a lost
        // one is noticed.
        while (megabyte.size() < typing::Megabyte)
            megabyte += QStringLiteral("žuta kuća, ćup i đak %1\n").arg(megabyte.size());
        QTest::newRow("1 MB") << megabyte.left(typing::Megabyte) << "paste";
    }
    void taskText()
    {
        QFETCH(QString, text);
        QFETCH(QString, how);
        // Row 1 is the free row after the stored task. This pointer is good only until OK closes
        // the window; the later checks go through rawTask, which finds the new box.
        QPlainTextEdit *box = taskBox(1);
        box->setFocus();
        if (how == QLatin1String("paste"))
            typing::pasteOver(box, text);
        else
            typing::typeText(box, text);
        // Checked before saving, so that a loss in the box is told apart from a loss in the file.
        QVERIFY2(rawTask(1) == text, qPrintable(filecheck::firstDifference(rawTask(1), text)));
        QTest::mouseClick(frmToDo::loadedInstance()->findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.value(0).text));
        const auto tasks = tasksInFile(m_file);
        QCOMPARE(tasks.size(), 2);
        QCOMPARE(tasks.at(0).second, QStringLiteral("Stari zadatak"));
        QVERIFY2(tasks.at(1).second == text, qPrintable(filecheck::firstDifference(tasks.at(1).second, text)));
        // The new row's priority box is never touched, and a task without a typed priority is
        // stored with 0.
        QCOMPARE(tasks.at(1).first, 0.0);
        frmToDo::Display();
        // Completes the round trip: the text must also survive being read from the file into a new
        // window.
        QVERIFY2(rawTask(1) == text, qPrintable(filecheck::firstDifference(rawTask(1), text)));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_savedDataHome;
    QString m_file;
    // The to-do file as init wrote it, against which a refused save is compared.
    QByteArray m_bytesBefore;
    QList<ui::MessageBox::Shown> m_shown;
};

QTEST_MAIN(TestBadInputToDo)
#include "test_badinput_todo.moc"
