// The main window at scale: one user with 100,000 persons and 1,000,000 contact entries. Times
// the start-up through a scripted login to the first painted grid page ("<Sve>": all entries),
// showing the busy customer's log (about 1,000 entries), scrolling the grid to its last row and
// back, and reports the process's peak memory.
//
// Usage: bench_mainwindow [folder]   (the database is made there once with tarnel-admin, and kept)

#include "data/LoginPrompt.h"
#include "forms/FailureReport.h"
#include "forms/frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <cstdio>

namespace {

class ScriptedLogin : public LoginPrompt
{
public:
    // What the login loop tells the user goes where the windows send it.
    void Message(const QString &sText) override { WindowNotice().Message(sText); }
    void ErrorDisplay(const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode) override
    {
        WindowNotice().ErrorDisplay(sUserMsg, sInternalMsg, lInternalCode);
    }
    void Display() override { }
    qint16 Canceled() const override { return 0; }
    QString UserName() const override { return QStringLiteral("bench"); }
    QString PassWord() const override { return QStringLiteral("bench"); }
};

bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return process.exitCode() == 0;
}

long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double paint(QTableView *grid)
{
    QElapsedTimer timer;
    timer.start();
    grid->viewport()->grab();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/tarnel-bench-main");
    const QString database = folder + QStringLiteral("/tarnel.mdb");
    const QString admin = QStringLiteral(TARNEL_PROGRAM_DIR "/tarnel-admin");
    if (!QFile::exists(database)) {
        QDir().mkpath(folder);
        std::printf("Making %s (100,000 persons, 1,000,000 entries) ...\n", qPrintable(database));
        if (!run(admin, { QStringLiteral("init"), database })
            || !run(admin, { QStringLiteral("add-user"), database, QStringLiteral("bench") }, "bench\n")
            || !run(admin,
                { QStringLiteral("generate"), database, QStringLiteral("bench"), QStringLiteral("--persons"),
                    QStringLiteral("100000"), QStringLiteral("--entries"), QStringLiteral("1000000") }))
            return 1;
    }
    const long before = peakKiB();

    ScriptedLogin login;
    frmMain::setStartUp(folder, &login);
    QElapsedTimer timer;
    timer.start();
    frmMain::Display();
    frmMain *window = frmMain::instance();
    if (!window)
        return 1;
    auto *grid = window->findChild<QTableView *>(QStringLiteral("grdContacts"));
    const double startUp = timer.nsecsElapsed() / 1e6;
    const double firstPage = paint(grid);
    const int allRows = grid->model()->rowCount();

    timer.restart();
    grid->scrollToBottom();
    const double bottom = paint(grid) + timer.nsecsElapsed() / 1e6;
    timer.restart();
    grid->scrollToTop();
    const double top = paint(grid) + timer.nsecsElapsed() / 1e6;

    // The busy customer: the person with most entries.
    auto *selector = window->findChild<QComboBox *>(QStringLiteral("cboPerson"));
    timer.restart();
    selector->showPopup();
    selector->hidePopup();
    const double dropDown = timer.nsecsElapsed() / 1e6;
    int chosen = -1;
    // tarnel-admin generate gives the busy customer the first new key.
    for (int i = 1; i < selector->count(); ++i)
        if (chosen < 0 || selector->itemData(i).toInt() < selector->itemData(chosen).toInt())
            chosen = i;
    timer.restart();
    selector->setCurrentIndex(chosen);
    emit selector->activated(chosen);
    const double onePerson = timer.nsecsElapsed() / 1e6 + paint(grid);
    const int personRows = grid->model()->rowCount();

    std::printf("%-52s %10s\n", "operation", "ms");
    std::printf("%-52s %10.1f\n", "start-up after login to the \"<Sve>\" log", startUp);
    std::printf("%-52s %10.1f\n", "first painted grid page (\"<Sve>\")", firstPage);
    std::printf("%-52s %10.1f\n", "scroll to the last row and paint", bottom);
    std::printf("%-52s %10.1f\n", "scroll back to the first row and paint", top);
    std::printf("%-52s %10.1f\n", "open the person selector (fill all persons)", dropDown);
    std::printf("%-52s %10.1f\n", "choose the busy customer to painted page", onePerson);
    std::printf("rows: all %d, busy customer %d\n", allRows, personRows);
    std::printf("peak memory: %.1f MiB (before the window: %.1f MiB)\n", peakKiB() / 1024.0, before / 1024.0);
    window->close();
    return 0;
}
