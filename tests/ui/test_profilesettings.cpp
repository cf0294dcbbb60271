/*
 * Checks how a setting is looked up in the ini file tarnel/win.ini of the user's configuration
 * folder. Before each test XDG_CONFIG_HOME is pointed at a fresh temporary folder, so the lookup
 * finds only what that test wrote there. The table-driven test writes a raw ini text, reads one
 * key back and compares the result with the row's expected text. The remaining tests cover the
 * file's location, a file that does not exist and a file that QSettings itself wrote.
 */
#include "platform/ui/ProfileSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestProfileSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileInUserConfigFolder();
    void read_data();
    void read();
    void missingFileGivesDefault();
    void writtenByQSettingsReadsBack();

private:
    void writeProfile(const QByteArray &text);

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_savedConfigHome;
};

// Qt Test runs this before each test function and again for each data row, so no row sees the file
// of the row before it.
void TestProfileSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Kept before it is overwritten, because cleanup() writes this value back.
    m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir->path().toLocal8Bit());
}

void TestProfileSettings::cleanup()
{
    qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
}

void TestProfileSettings::writeProfile(const QByteArray &text)
{
    // QFile creates a file but not its folder, so the folder has to exist before the open.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("tarnel"))));
    QFile file(m_dir->filePath(QStringLiteral("tarnel/win.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

void TestProfileSettings::fileInUserConfigFolder()
{
    QCOMPARE(ui::ProfileSettings::fileName(), m_dir->filePath(QStringLiteral("tarnel/win.ini")));
}

void TestProfileSettings::read_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<QString>("expected");

    const QByteArray section("[Microsoft System Info]\n");
    // The path has 5 + 295 = 300 characters, more than a buffer of 255 can return.
    const QString longPath = QStringLiteral("/opt/") + QString(295, QLatin1Char('x'));

    QTest::newRow("section with plain blanks") << section + "MSINFO=/usr/bin/hardinfo\n"
                                               << 255 << QStringLiteral("/usr/bin/hardinfo");
    QTest::newRow("section with blanks escaped")
        << QByteArray("[Microsoft%20System%20Info]\nMSINFO=/usr/bin/hardinfo\n") << 255
        << QStringLiteral("/usr/bin/hardinfo");
    QTest::newRow("blank inside the path kept, blanks around dropped") << section + "MSINFO =  /opt/sys info/run  \n"
                                                                       << 255 << QStringLiteral("/opt/sys info/run");
    // A key that is present but empty gives an empty text, not the default "nema"; only a missing
    // key or section gives the default.
    QTest::newRow("empty value") << section + "MSINFO=\n" << 255 << QString();
    QTest::newRow("key missing") << section + "OTHER=/bin/true\n" << 255 << QStringLiteral("nema");
    QTest::newRow("section missing") << QByteArray("[System Info]\nMSINFO=/bin/true\n") << 255
                                     << QStringLiteral("nema");
    QTest::newRow("value in quotes keeps comma and semicolon") << section + "MSINFO=\"/opt/a,b;c/run\"\n"
                                                               << 255 << QStringLiteral("/opt/a,b;c/run");
    // QSettings reads an unquoted comma as a list separator, so the text must come back whole and
    // not as its first part.
    QTest::newRow("unquoted commas joined again") << section + "MSINFO=/opt/a,b\n" << 255 << QStringLiteral("/opt/a,b");
    // The buffer size includes room for a closing null, so 255 gives at most 254 characters. The
    // next two rows test both sides of that limit.
    QTest::newRow("cut to 254 characters") << section + "MSINFO=" + longPath.toUtf8() + "\n"
                                           << 255 << longPath.left(254);
    QTest::newRow("exactly 254 characters kept") << section + "MSINFO=" + longPath.left(254).toUtf8() + "\n"
                                                 << 255 << longPath.left(254);
    QTest::newRow("255 characters lose the last") << section + "MSINFO=" + longPath.left(255).toUtf8() + "\n"
                                                  << 255 << longPath.left(254);
    // A buffer of 5 leaves 4 characters: "/usr".
    QTest::newRow("small buffer") << section + "MSINFO=/usr/bin/hardinfo\n" << 5 << QStringLiteral("/usr");
    QTest::newRow("no buffer") << section + "MSINFO=/usr/bin/hardinfo\n" << 0 << QString();
    // The two bytes are the UTF-8 form of U+0161, so the file must be read as UTF-8.
    QTest::newRow("non-ASCII path") << section + "MSINFO=/opt/\xc5\xa1ifra/run\n"
                                    << 255 << QStringLiteral("/opt/\u0161ifra/run");
}

void TestProfileSettings::read()
{
    QFETCH(QByteArray, profile);
    QFETCH(int, bufferSize);
    QFETCH(QString, expected);
    writeProfile(profile);
    QCOMPARE(ui::ProfileSettings::GetProfileString(
                 QStringLiteral("Microsoft System Info"), QStringLiteral("MSINFO"), QStringLiteral("nema"), bufferSize),
        expected);
}

void TestProfileSettings::missingFileGivesDefault()
{
    QCOMPARE(ui::ProfileSettings::GetProfileString(
                 QStringLiteral("Microsoft System Info"), QStringLiteral("MSINFO"), QString(), 255),
        QString());
    // Asking for a value must not create the file as a side effect.
    QVERIFY(!QFileInfo::exists(ui::ProfileSettings::fileName()));
}

void TestProfileSettings::writtenByQSettingsReadsBack()
{
    {
        QDir().mkpath(m_dir->filePath(QStringLiteral("tarnel")));
        // The inner block ends the life of this object, and its destructor writes the pending
        // value to disk before the file is read below.
        QSettings settings(ui::ProfileSettings::fileName(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Microsoft System Info/MSINFO"), QStringLiteral("/opt/x, y; z\\w"));
    }
    QFile file(ui::ProfileSettings::fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Makes sure that QSettings did escape the blanks in the section name, so that the read below
    // really meets the escaped form.
    QVERIFY(file.readAll().contains("[Microsoft%20System%20Info]"));
    QCOMPARE(ui::ProfileSettings::GetProfileString(
                 QStringLiteral("Microsoft System Info"), QStringLiteral("MSINFO"), QString(), 255),
        QStringLiteral("/opt/x, y; z\\w"));
}

QTEST_GUILESS_MAIN(TestProfileSettings)
#include "test_profilesettings.moc"
