// What tarnel-admin is built from: it runs where there is no display (it links no Qt Gui or
// Widgets), and only the engine layer talks to SQLite and libpq, so that what the engines
// differ in stays in one place.

#include "AdminRunner.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

QString sharedLibraries(const QString &program)
{
    QProcess ldd;
    ldd.setProcessChannelMode(QProcess::MergedChannels);
    ldd.start(QStringLiteral("ldd"), { program });
    if (!ldd.waitForFinished(60000) || ldd.exitStatus() != QProcess::NormalExit || ldd.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(ldd.readAll());
}

} // namespace

class TestLayers : public QObject
{
    Q_OBJECT

private slots:
    void adminToolLinksNoGuiLibrary_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("gui");
        QTest::newRow("tarnel-admin") << adminProgram() << false;
        // The program itself shows that the check sees a GUI library where there is one.
        QTest::newRow("tarnel") << QStringLiteral(TARNEL_PROGRAM_DIR "/tarnel") << true;
    }

    void adminToolLinksNoGuiLibrary()
    {
        QFETCH(QString, program);
        QFETCH(bool, gui);
        const QString libraries = sharedLibraries(program);
        QVERIFY2(libraries.contains(QStringLiteral("libQt6Core.so")), qPrintable(program + ":\n" + libraries));
        QCOMPARE(libraries.contains(QStringLiteral("libQt6Gui.so")), gui);
        QCOMPARE(libraries.contains(QStringLiteral("libQt6Widgets.so")), gui);
    }

    // Only the engine layer talks to its libraries: a call or an include of either anywhere
    // else is refused.
    void onlyTheEngineLayerCallsItsLibraries_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("SQLite") << QStringLiteral(R"(\bsqlite3_[a-z_0-9]+\s*\(|#\s*include\s*<sqlite3\.h>)");
        QTest::newRow("libpq") << QStringLiteral(R"(\bPQ[a-zA-Z]+\s*\(|#\s*include\s*<(libpq-fe|libpq/[a-z-]+)\.h>)");
    }

    void onlyTheEngineLayerCallsItsLibraries()
    {
        QFETCH(QString, pattern);
        const QRegularExpression call(pattern);
        const QString root = QStringLiteral(TARNEL_SOURCE_DIR);
        QStringList offenders;
        int files = 0;
        int engineFiles = 0;
        for (const QString &folder : { QStringLiteral("src"), QStringLiteral("tools") }) {
            QDirIterator it(root + QLatin1Char('/') + folder, { QStringLiteral("*.cpp"), QStringLiteral("*.h") },
                QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
                const bool calls = call.match(QString::fromUtf8(file.readAll())).hasMatch();
                ++files;
                if (path.startsWith(root + QStringLiteral("/src/platform/dao/")))
                    engineFiles += calls ? 1 : 0;
                else if (calls)
                    offenders << path.mid(root.size() + 1);
            }
        }
        QVERIFY(files > 50);
        QVERIFY(engineFiles > 0); // the pattern finds the calls where they are
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(TestLayers)
#include "test_layers.moc"
