// The desktop install: cmake --install of this build into a temporary prefix, as a user would
// install into ~/.local, and the installed programs run from there.

#include "AdminRunner.h"
#include "Version.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

// Both the desktop entry and the metainfo take their file name from this id, and the metainfo
// repeats it in its text, so each test builds its expectation from here.
const QString AppId = QStringLiteral("org.tarnel.Tarnel");

// How a tool's run ended. A program that could not start or ran out of time leaves -1, a crashed
// one gives -2, so comparing with 0 catches both along with ordinary failures.
struct Result
{
    int exitCode = -1;
    QString output;
};

// Runs a program to its end, for two minutes at most, with standard output and error merged in the
// order they arrive. An empty workingFolder leaves the program in the test's own folder.
Result runTool(const QString &program, const QStringList &arguments, const QString &workingFolder = QString())
{
    Result result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    // A program that reads its input meets the end at once instead of waiting until the time is
    // up.
    process.closeWriteChannel();
    // False also comes back when the program never started. Killing is then without effect, and
    // after a real timeout the second wait lets the process end before the QProcess is destroyed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.output = program + " did not finish: " + process.errorString();
        return result;
    }
    // The exit code means something only after a normal exit, so a crash gets a value of its own.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// The parent of the programs' folder, with ".." and links resolved. A folder that does not exist
// gives an empty string, which initTestCase then catches by looking for CMakeCache.txt.
QString buildFolder()
{
    return QDir(QStringLiteral(TARNEL_PROGRAM_DIR "/..")).canonicalPath();
}

} // namespace

// Installs once in initTestCase and lets every test look at that same tree. Qt Test runs the slots
// in the order of their declaration, so the tests that only look come first and the last one adds
// a database to the tree.
class TestInstall : public QObject
{
    Q_OBJECT

private:
    // Owns everything the tests install: the folder is deleted with the test object, so the tree
    // lasts through all tests.
    QTemporaryDir m_dir;
    QString m_prefix;

    QString installed(const QString &relative) const { return m_prefix + QLatin1Char('/') + relative; }

private slots:
    // A failure here makes Qt Test skip the other tests, which would have no tree to look at.
    void initTestCase()
    {
        const QString cmake = QStandardPaths::findExecutable("cmake");
        QVERIFY2(!cmake.isEmpty(), "cmake is not on the PATH");
        QVERIFY2(QFileInfo::exists(buildFolder() + "/CMakeCache.txt"), qPrintable(buildFolder()));
        // A blank in the prefix checks the quoting of the desktop entry's command.
        m_prefix = m_dir.filePath("my prefix");
        // The arguments go to cmake as a list without a shell, so the blank in the prefix needs no
        // quoting here.
        const Result run = runTool(cmake, { "--install", buildFolder(), "--prefix", m_prefix });
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    }

    void programFolderHoldsTheProgramFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("executable");
        QTest::newRow("the program") << "lib/tarnel/tarnel" << true;
        QTest::newRow("the admin tool") << "lib/tarnel/tarnel-admin" << true;
        QTest::newRow("the help file") << "lib/tarnel/Tarnel.hlp" << false;
        QTest::newRow("the to-do library") << "lib/tarnel/libtarnel_todolist.so.1" << false;
        QTest::newRow("the sqlite3 shell's collation extension") << "lib/tarnel/libtarnel_collation.so" << false;
        QTest::newRow("the icon") << "share/icons/hicolor/scalable/apps/tarnel.svg" << false;
        QTest::newRow("the desktop entry") << "share/applications/" + AppId + ".desktop" << false;
        QTest::newRow("the metainfo") << "share/metainfo/" + AppId + ".metainfo.xml" << false;
    }

    void programFolderHoldsTheProgramFiles()
    {
        QFETCH(QString, file);
        QFETCH(bool, executable);
        // QFileInfo follows links, so a link to a file would count as a file here; what is a link
        // is checked for bin alone, further down.
        const QFileInfo info(installed(file));
        QVERIFY2(info.isFile(), qPrintable(info.filePath()));
        QVERIFY(info.size() > 0);
        // Checked both ways: a data file or library installed with the execute bit fails just as a
        // program without it does.
        QCOMPARE(info.isExecutable(), executable);
    }

    // Compares bytes with the files in the source tree, so an outdated or altered copy shows. That
    // the installed ones are not empty is checked in programFolderHoldsTheProgramFiles.
    void helpFileIsTheBuiltOne()
    {
        QCOMPARE(
            fileBytes(installed("lib/tarnel/Tarnel.hlp")), fileBytes(TARNEL_SOURCE_DIR "/resources/help/Tarnel.hlp"));
        QCOMPARE(fileBytes(installed("share/icons/hicolor/scalable/apps/tarnel.svg")),
            fileBytes(TARNEL_SOURCE_DIR "/resources/images/tarnel.svg"));
    }

    void binHoldsRelativeLinksToTheProgramFolder_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("tarnel") << "tarnel";
        QTest::newRow("tarnel-admin") << "tarnel-admin";
    }

    void binHoldsRelativeLinksToTheProgramFolder()
    {
        QFETCH(QString, program);
        const QFileInfo link(installed("bin/" + program));
        QVERIFY2(link.isSymLink(), qPrintable(link.filePath()));
        // symLinkTarget gives an absolute path even for a relative link, so this shows where the
        // link leads but not how it is written. The raw text is read below for that.
        QCOMPARE(link.symLinkTarget(), QFileInfo(installed("lib/tarnel/" + program)).canonicalFilePath());
        // Relative, so the installed tree still works when moved as a whole.
        char target[4096] = {};
        // readlink writes no terminating zero and returns the length, or -1 on failure; the length
        // therefore has to be checked before it is used to build the string.
        const ssize_t size = ::readlink(link.filePath().toUtf8().constData(), target, sizeof target - 1);
        QVERIFY(size > 0);
        QCOMPARE(QString::fromUtf8(target, size), "../lib/tarnel/" + program);
        QCOMPARE(QFileInfo(link.filePath()).canonicalFilePath(),
            QFileInfo(installed("lib/tarnel/" + program)).canonicalFilePath());
    }

    void desktopEntryValidates()
    {
        const QString file = installed("share/applications/" + AppId + ".desktop");
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing (Debian package desktop-file-utils)");
        // The output has to be empty as well, so that a mere warning or hint fails the test too.
        const Result run = runTool(validator, { file });
        QVERIFY2(run.exitCode == 0 && run.output.trimmed().isEmpty(), qPrintable(run.output));

        const QString text = QString::fromUtf8(fileBytes(file));
        // The line break before each key below ties it to the start of a line: "\nName=" does not
        // match inside "GenericName=".
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nName=Tarnel\n"));
        QVERIFY(text.contains("\nIcon=tarnel\n"));
        // The category may stand first or after others: in "Categories=Office;ContactManagement;"
        // the optional group takes "Office;". A longer name that merely ends in ContactManagement
        // does not match.
        QVERIFY2(text.contains(QRegularExpression("\nCategories=([^\n]*;)?ContactManagement;")), qPrintable(text));
        // The installed link by its full path, quoted for the blank in the prefix.
        QVERIFY2(text.contains("\nExec=\"" + installed("bin/tarnel") + "\"\n"), qPrintable(text));
    }

    void metainfoValidates()
    {
        const QString file = installed("share/metainfo/" + AppId + ".metainfo.xml");
        const QString validator = QStandardPaths::findExecutable("appstreamcli");
        QVERIFY2(!validator.isEmpty(), "appstreamcli is missing (Debian package appstream)");
        // Without the network the result does not depend on whether the addresses in the metainfo
        // can be reached.
        const Result run = runTool(validator, { "validate", "--no-net", file });
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        const QString text = QString::fromUtf8(fileBytes(file));
        QVERIFY(text.contains("<id>" + AppId + "</id>"));
        QVERIFY(text.contains("<launchable type=\"desktop-id\">" + AppId + ".desktop</launchable>"));
        const QString version = QString("%1.%2.%3").arg(version::Major).arg(version::Minor).arg(version::Revision);
        // The closing quote belongs to the pattern: version 1.2.3 must not be satisfied by a
        // release 1.2.30.
        QVERIFY(text.contains("<release version=\"" + version + "\""));
    }

    void installedAdminToolNamesTheInstalledProgramFolder()
    {
        QTemporaryDir elsewhere;
        // Started through the link and from an unrelated folder, the tool must name the folder the
        // link leads to, neither bin nor the current one. The database itself is not made until
        // the next test.
        const Result run = runTool(installed("bin/tarnel-admin"), { "path" }, elsewhere.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output.trimmed(), QFileInfo(installed("lib/tarnel")).canonicalFilePath() + "/tarnel.mdb");
    }

    void installedProgramOpensTheDatabaseInItsProgramFolder()
    {
        // The README's steps after installing: create the database where Tarnel looks for it.
        const QString database = installed("lib/tarnel/tarnel.mdb");
        QCOMPARE(runTool(installed("bin/tarnel-admin"), { "init", database }).exitCode, 0);
        QProcess addUser;
        addUser.start(installed("bin/tarnel-admin"), { "add-user", database, "demo" });
        addUser.write("lozinka\n");
        addUser.closeWriteChannel();
        QVERIFY(addUser.waitForFinished(60000));
        QCOMPARE(addUser.exitCode(), 0);
        // With no -shm file left by the admin tool, one that appears later comes from the program
        // started below.
        QVERIFY(!QFileInfo::exists(database + "-shm"));

        // Started through the link in bin from another folder, Tarnel opens that file (SQLite
        // makes its -shm file beside it on the first read) and shows its login dialog.
        QTemporaryDir elsewhere;
        QProcess tarnel;
        tarnel.setWorkingDirectory(elsewhere.path());
        tarnel.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        tarnel.setProcessEnvironment(environment);
        tarnel.start(installed("bin/tarnel"), {});
        QVERIFY(tarnel.waitForStarted(10000));
        bool opened = false;
        // Looks every 50 ms for up to 15 seconds, and stops early when the file appears or the
        // program ends.
        for (int i = 0; i < 300 && !opened && tarnel.state() == QProcess::Running; ++i) {
            QTest::qWait(50);
            opened = QFileInfo::exists(database + "-shm");
        }
        // Taken before the kill, which would change it, and checked only afterwards, so that a
        // failed check leaves no program running.
        const bool stillRunning = tarnel.state() == QProcess::Running;
        tarnel.kill();
        tarnel.waitForFinished(10000);
        QVERIFY2(opened,
            qPrintable("the installed tarnel did not open " + database + ": " + QString::fromUtf8(tarnel.readAll())));
        QVERIFY(stillRunning);
        // The program must leave nothing in the folder it was started from.
        QCOMPARE(folderEntries(elsewhere.path()), QStringList());
    }
};

// A core application is enough for the test itself, since the program with windows runs in a
// process of its own.
QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
