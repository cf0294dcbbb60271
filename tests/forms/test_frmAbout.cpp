#include "appinfo/CApplication.h"
#include "forms/frmAbout.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

class TestFrmAbout : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function, and around each data row of the
    // data-driven ones, so rows share no folder, window or recorded box.
    void init();
    void cleanup();

    void textsAndCaption();
    void layout_data();
    void layout();
    void centredAndNotModal();
    void secondDisplayGivesOneWindow();
    void focusStartsOnOk();
    void enterRightAfterOpeningCloses();
    void escStartsTheToolAndKeepsTheWindow();
    void altSStartsTheTool();
    void enterOnSistemStartsTheTool();
    void okUnloads();
    void notAvailable_data();
    void notAvailable();
    void programThatCannotBeStarted();
    void longSettingCutTo254Characters();
    void namesWithoutRegardToCase_data();
    void namesWithoutRegardToCase();

private:
    // Returns null when Display left no instance loaded. A window that is loaded but does not
    // become active gives a warning and is still returned.
    frmAbout *openAbout();
    QPushButton *button(int index) const;
    // A script that writes the marker file when it runs, named in the profile's MSINFO.
    QString writeTool(const QString &name);
    void writeProfile(const QByteArray &text);
    QString marker() const { return m_dir->filePath(QStringLiteral("started")); }

    // Replaced in init(), which deletes the previous folder with its profile and marker; a marker
    // seen in one test therefore cannot come from an earlier one.
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_savedConfigHome;
    // Filled by the handler set in init(), in the order the boxes were raised.
    QList<ui::MessageBox::Shown> m_shown;
};

void TestFrmAbout::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
    m_shown.clear();
    // Answering at once with ResultOk keeps a message box from waiting for a user, so a check of
    // m_shown can follow directly after the click or key press.
    ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &shown) {
        m_shown.append(shown);
        return ui::MessageBox::ResultOk;
    });
}

void TestFrmAbout::cleanup()
{
    if (frmAbout *frm = frmAbout::loadedInstance())
        frm->close();
    // close() may leave the window waiting for a deferred delete, which would not run by itself
    // between two tests. Sending those events here destroys it now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!frmAbout::loadedInstance());
    // The handler captures this, so it is removed before the test object can go away.
    ui::MessageBox::setHandler({});
    qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
}

frmAbout *TestFrmAbout::openAbout()
{
    frmAbout::Display();
    frmAbout *frm = frmAbout::loadedInstance();
    if (frm) {
        // The tests send keys to QApplication::focusWidget(), which is null until a window of the
        // application is active; hence the wait here.
        frm->activateWindow();
        if (!QTest::qWaitForWindowActive(frm))
            qWarning("the About window did not become active");
    }
    return frm;
}

QPushButton *TestFrmAbout::button(int index) const
{
    frmAbout *frm = frmAbout::loadedInstance();
    // Controls are found by object name with their index, so index 1 looks up "cmdAbout(1)". Index
    // 0 is "OK" and index 1 is "&Sistem...".
    return frm ? frm->findChild<QPushButton *>(QStringLiteral("cmdAbout(%1)").arg(index)) : nullptr;
}

void TestFrmAbout::writeProfile(const QByteArray &text)
{
    const QString folder = m_dir->filePath(QStringLiteral("config/tarnel"));
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/win.ini"));
    // Truncate replaces an earlier profile completely. namesWithoutRegardToCase() relies on this
    // when it overwrites the profile that writeTool() has just written.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

// Creates the script and the profile entry together, and returns the script's path, or an empty
// string when the file cannot be opened.
QString TestFrmAbout::writeTool(const QString &name)
{
    QString path = m_dir->filePath(name);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    // The script writes its argument count, "$#", so the marker shows both that the tool ran and
    // how it was called. The quotes keep a marker path with blanks in one piece.
    script.write("#!/bin/sh\necho \"$#\" > '" + marker().toUtf8() + "'\n");
    // Closed before it can be started: this flushes the text, and Linux refuses to execute a file
    // that is still open for writing.
    script.close();
    // Without the owner's execute permission the start would fail even though the file exists.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeProfile("[Microsoft System Info]\nMSINFO=" + path.toUtf8() + "\n");
    return path;
}

void TestFrmAbout::textsAndCaption()
{
    frmAbout *frm = openAbout();
    QVERIFY(frm);
    QCOMPARE(frm->windowTitle(), QStringLiteral("About Tarnel"));
    QCOMPARE(frm->findChild<QLabel *>(QStringLiteral("lblAppTitle"))->text(), QStringLiteral("Tarnel"));
    QCOMPARE(frm->findChild<QLabel *>(QStringLiteral("lblVersion"))->text(), QStringLiteral("Verzija: 1.0.0"));
    QCOMPARE(frm->findChild<QLabel *>(QStringLiteral("lblCopyright"))->text(), CApplication().Copyright());
    QCOMPARE(button(0)->text(), QStringLiteral("OK"));
    QCOMPARE(button(1)->text(), QStringLiteral("&Sistem..."));
}

void TestFrmAbout::layout_data()
{
    QTest::addColumn<QString>("name");
    // Held as x, y, width and height in twips; layout() converts them with the ui:: helpers, so no
    // pixel numbers are fixed here.
    QTest::addColumn<QRect>("twips");
    QTest::newRow("Image1") << "Image1" << QRect(60, 60, 972, 972);
    QTest::newRow("lblCopyright") << "lblCopyright" << QRect(1080, 1920, 3075, 1575);
    QTest::newRow("cmdAbout(0)") << "cmdAbout(0)" << QRect(4320, 1980, 1410, 330);
    QTest::newRow("cmdAbout(1)") << "cmdAbout(1)" << QRect(4320, 2460, 1410, 330);
}

void TestFrmAbout::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    frmAbout *frm = openAbout();
    QCOMPARE(frm->size(), ui::twipsSize(5910, 3675));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(frm->minimumSize(), frm->maximumSize());
    auto *control = frm->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), ui::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    // The labels that size themselves start at their design place.
    QCOMPARE(frm->findChild<QLabel *>(QStringLiteral("lblAppTitle"))->pos(), ui::twipsPoint(1140, 120));
    QCOMPARE(frm->findChild<QLabel *>(QStringLiteral("lblVersion"))->pos(), ui::twipsPoint(1140, 420));
    QVERIFY(!frm->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!frm->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

void TestFrmAbout::centredAndNotModal()
{
    frmAbout *frm = openAbout();
    QVERIFY(!frm->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // Centred with its frame: once the window system has framed it, it is centred again.
    const QRect screen = frm->screen()->geometry();
    // Retried, because the frame's size is known only once the window system has added it. The
    // division is on integers: a frame 401 wide on a screen 800 wide must start at 199.
    QTRY_COMPARE(frm->frameGeometry().left() - screen.left(), (screen.width() - frm->frameGeometry().width()) / 2);
    QTRY_COMPARE(frm->frameGeometry().top() - screen.top(), (screen.height() - frm->frameGeometry().height()) / 2);
}

void TestFrmAbout::secondDisplayGivesOneWindow()
{
    frmAbout *first = openAbout();
    // Moves the window away from the centre, so that a second centring would show up as a changed
    // position.
    first->move(10, 10);
    frmAbout::Display();
    QCOMPARE(frmAbout::loadedInstance(), first);
    int windows = 0;
    // Counts top-level widgets by object name, which also finds a second window that
    // loadedInstance() would not report.
    for (QWidget *widget : QApplication::topLevelWidgets())
        windows += widget->objectName() == QLatin1String("frmAbout") ? 1 : 0;
    QCOMPARE(windows, 1);
    // Brought forward, not loaded again: the load handler would have centred it.
    QCOMPARE(first->pos(), QPoint(10, 10));
    QVERIFY(first->isVisible());
}

void TestFrmAbout::focusStartsOnOk()
{
    frmAbout *frm = openAbout();
    QCOMPARE(QApplication::focusWidget(), button(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button(1));
    QCOMPARE(frmAbout::loadedInstance(), frm);
}

void TestFrmAbout::enterRightAfterOpeningCloses()
{
    // A program that cannot be started: a try to start it would be told at once, in the handler.
    writeProfile("[Microsoft System Info]\nMSINFO=" + m_dir->filePath(QStringLiteral("missing")).toLocal8Bit() + "\n");
    openAbout();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!frmAbout::loadedInstance());
    QVERIFY(m_shown.isEmpty());
}

void TestFrmAbout::escStartsTheToolAndKeepsTheWindow()
{
    // The blank in the name checks that the path is started as one program and not split into a
    // program and an argument.
    QVERIFY(!writeTool(QStringLiteral("sys info.sh")).isEmpty());
    frmAbout *frm = openAbout();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Ten seconds is an upper limit, not a delay; the check goes on as soon as the marker exists.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 10000);
    QCOMPARE(frmAbout::loadedInstance(), frm);
    QVERIFY(frm->isVisible());
    QVERIFY(m_shown.isEmpty());
    // Started with no arguments at all.
    QTRY_COMPARE(([this] {
        QFile file(marker());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }()),
        QByteArray("0"));
}

void TestFrmAbout::altSStartsTheTool()
{
    writeTool(QStringLiteral("tool.sh"));
    frmAbout *frm = openAbout();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 10000);
    QCOMPARE(frmAbout::loadedInstance(), frm);
}

void TestFrmAbout::enterOnSistemStartsTheTool()
{
    writeTool(QStringLiteral("tool.sh"));
    frmAbout *frm = openAbout();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Confirms that Enter goes to "Sistem"; pressed on "OK" it would unload the window.
    QCOMPARE(QApplication::focusWidget(), button(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 10000);
    QCOMPARE(frmAbout::loadedInstance(), frm);
}

void TestFrmAbout::okUnloads()
{
    // QPointer turns null when the object is destroyed, which separates a window that is only
    // closed from one that is really deleted.
    QPointer<frmAbout> frm = openAbout();
    button(0)->click();
    // The instance must count as unloaded right after the click, before the deferred delete has
    // run.
    QVERIFY(!frmAbout::loadedInstance());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(frm.isNull());
    // The next Display loads a fresh window.
    frmAbout::Display();
    QVERIFY(frmAbout::loadedInstance());
}

void TestFrmAbout::notAvailable_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<bool>("writeFile");
    // A missing file and an empty file are different cases, so the second column says whether to
    // write one at all.
    QTest::newRow("no profile file") << QByteArray() << false;
    QTest::newRow("no such section") << QByteArray("[Other]\nMSINFO=/bin/true\n") << true;
    QTest::newRow("no such key") << QByteArray("[Microsoft System Info]\nPATH=/bin/true\n") << true;
    QTest::newRow("empty value") << QByteArray("[Microsoft System Info]\nMSINFO=\n") << true;
}

void TestFrmAbout::notAvailable()
{
    QFETCH(QByteArray, profile);
    QFETCH(bool, writeFile);
    if (writeFile)
        writeProfile(profile);
    frmAbout *frm = openAbout();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Checked without polling: the message must have been raised by the time the key press
    // returns.
    QCOMPARE(m_shown.size(), 1);
    QCOMPARE(m_shown.first().text, QStringLiteral("Microsoft System Info is not available on this computer."));
    QCOMPARE(m_shown.first().style, 0);
    QCOMPARE(m_shown.first().title, QStringLiteral("Tarnel"));
    QCOMPARE(frmAbout::loadedInstance(), frm);
}

void TestFrmAbout::programThatCannotBeStarted()
{
    // The path lies in the fresh temporary folder, where nothing was created under this name. The
    // message must quote it in full, blanks included.
    const QString missing = m_dir->filePath(QStringLiteral("no such program"));
    writeProfile("[Microsoft System Info]\nMSINFO=" + missing.toUtf8() + "\n");
    frmAbout *frm = openAbout();
    button(1)->click();
    QCOMPARE(m_shown.size(), 1);
    QCOMPARE(m_shown.first().text, QStringLiteral("Program \"%1\" nije moguce pokrenuti.").arg(missing));
    QCOMPARE(m_shown.first().title, QStringLiteral("Tarnel"));
    QCOMPARE(frmAbout::loadedInstance(), frm);
}

void TestFrmAbout::longSettingCutTo254Characters()
{
    // A tool in a folder with a long name: the setting names it with 20 characters to spare,
    // which must be cut off for the start to succeed.
    const QString folder = m_dir->filePath(QStringLiteral("d"));
    QString path = folder + QLatin1Char('/');
    // Pads the file name with "t" up to exactly 254 characters for the whole path. If the folder
    // and slash take 30, 224 are added.
    path += QString(254 - path.size(), QLatin1Char('t'));
    QCOMPARE(path.size(), 254);
    QVERIFY(QDir().mkpath(folder));
    {
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 0 > '" + marker().toUtf8() + "'\n");
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The value is 254 + 20 = 274 characters long. Uncut, it would name a file that does not
    // exist, and the start would fail.
    writeProfile("[Microsoft System Info]\nMSINFO=" + path.toUtf8() + "xxxxxxxxxxxxxxxxxxxx\n");
    openAbout();
    button(1)->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 10000);
    QVERIFY(m_shown.isEmpty());
}

void TestFrmAbout::namesWithoutRegardToCase_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("key in small letters")
        << QByteArray("Microsoft System Info") << QByteArray("msinfo") << QByteArray() << QByteArray("\n");
    QTest::newRow("section in small letters")
        << QByteArray("microsoft system info") << QByteArray("MSINFO") << QByteArray() << QByteArray("\n");
    QTest::newRow("both in capitals, blanks escaped")
        << QByteArray("MICROSOFT%20SYSTEM%20INFO") << QByteArray("MsInfo") << QByteArray() << QByteArray("\n");
    // As Windows Notepad saves a file in UTF-8: a byte-order mark, then lines ending in CR LF.
    QTest::newRow("first section after a byte-order mark")
        << QByteArray("Microsoft System Info") << QByteArray("MSINFO") << QByteArray("\xEF\xBB\xBF")
        << QByteArray("\r\n");
}

void TestFrmAbout::namesWithoutRegardToCase()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, lineEnd);
    const QString tool = writeTool(QStringLiteral("tool.sh"));
    writeProfile(start + "[" + section + "]" + lineEnd + key + "=" + tool.toUtf8() + lineEnd);
    openAbout();
    button(1)->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker()), 10000);
    QVERIFY(m_shown.isEmpty());
}

// Supplies main() with a QApplication. The moc include after it is needed because a class with
// Q_OBJECT is defined in a source file.
QTEST_MAIN(TestFrmAbout)
#include "test_frmAbout.moc"
