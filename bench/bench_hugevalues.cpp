// The main window with huge texts: a user with 1,000 persons and 20,000 contact entries whose
// newest entry carries a 10 MB note (10,000,000 characters in lines of 80). Each run starts the
// window in a fresh process through a scripted login and times, to the painted grid and notes
// box: the start-up to the "<Sve>" log (the huge entry current), choosing the person of the huge
// entry, choosing another person, returning to "<Sve>"; then a New entry, a 1 MB paste on one
// line (1,000,000 characters of words, no line break) into the notes box with Ctrl+V, the
// toolbar's Save of it, the same with 1,000,000 characters and no blank at all, and a 50 MB
// paste into the notes box of a new entry and its Save; and the process's peak memory after the
// 1 MB pastes and at the end. The plain side is a bare QPlainTextEdit showing the same note and
// taking the same line. The table gives the median of the runs.
//
// Usage: bench_hugevalues [--runs N] [--folder F] [--big CHARACTERS] [--big-one-line]
//   --big sets the length of the big paste (default 50,000,000), --big-one-line makes it one line
//   without a blank (the worst case for the notes box's layout).
//   The database is made once with tarnel-admin in F/tarnel.mdb (default F: /tmp/tarnel-bench-huge)
//   and kept.

#include "BenchProcess.h"
#include "forms/FailureReport.h"
#include "forms/frmMain.h"
#include "platform/ui/MessageBox.h"
#include "support/ScriptedLogin.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr qsizetype HugeNote = 10'000'000;
constexpr qsizetype OneLinePaste = 1'000'000;
qsizetype bigPaste = 50'000'000;
bool bigOneLine = false; // the big paste as one line without a blank

// Words of a few letters, so that a line can wrap between them.
QString words(qsizetype length, qsizetype lineLength)
{
    static const char *const Words[] = { "kupac", "ponuda", "sastanak", "cena", "isporuka", "ugovor", "popust" };
    QString text;
    text.reserve(length);
    qsizetype line = 0;
    for (std::size_t i = 0; text.size() < length; ++i) {
        const QString word = QString::fromLatin1(Words[i % std::size(Words)]);
        if (lineLength > 0 && line + word.size() + 1 > lineLength) {
            text += QLatin1Char('\n');
            line = 0;
        } else if (!text.isEmpty()) {
            text += QLatin1Char(' ');
            ++line;
        }
        text += word;
        line += word.size();
    }
    text.truncate(length);
    return text;
}

// The newest entry of the log: a day after every other one, for the person of the first entry.
bool addHugeEntry(const QString &database, qint64 *personID)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(database.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    const QByteArray note = words(HugeNote, 80).toUtf8();
    sqlite3_stmt *insert = nullptr;
    const char *sql = "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                      "contactDescription) SELECT SalesPersonID, PersonID, "
                      "date((SELECT max(contactDate) FROM contactEntries), '+1 day'), 1, ? FROM contactEntries "
                      "WHERE PersonID > 0 ORDER BY contactEntryID LIMIT 1 RETURNING PersonID";
    bool ok = sqlite3_prepare_v2(db, sql, -1, &insert, nullptr) == SQLITE_OK
        && sqlite3_bind_text(insert, 1, note.constData(), static_cast<int>(note.size()), SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_step(insert) == SQLITE_ROW;
    if (ok)
        *personID = sqlite3_column_int64(insert, 0);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ok;
}

void paint(QWidget *widget)
{
    widget->grab();
}

// The steps in the order they run and are shown.
const char *const Steps[]
    = { "start-up after login to the painted \"<Sve>\" log", "choose the person of the 10 MB note",
          "choose another person", "return to \"<Sve>\"", "New, then paste 1 MB on one line of words (Ctrl+V)",
          "Save (toolbar) of the 1 MB entry", "New, then paste 1 MB on one line without a blank",
          "peak memory after the 1 MB pastes (MiB)", "New, then paste the big text (50 MB; Ctrl+V)",
          "Save (toolbar) after the big paste", "peak memory at the end (MiB)",
          "plain: a bare QPlainTextEdit shows the 10 MB note", "plain: a bare QPlainTextEdit takes the 1 MB line" };

int once(const QString &folder, qint64 hugePerson)
{
    ScriptedLogin login(QStringLiteral("bench"), QStringLiteral("bench"));
    QStringList shown;
    ui::MessageBox::setHandler([&shown](const ui::MessageBox::Shown &box) {
        shown << box.text;
        return ui::MessageBox::ResultOk;
    });
    frmMain::setStartUp(folder, &login);
    QElapsedTimer timer;
    auto step = [&](int index, double value) { std::printf("%d\t%.3f\n", index, value); };
    timer.start();
    frmMain::Display();
    frmMain *window = frmMain::instance();
    if (!window)
        return 1;
    auto *grid = window->findChild<QTableView *>(QStringLiteral("grdContacts"));
    auto *selector = window->findChild<QComboBox *>(QStringLiteral("cboPerson"));
    auto *notes = window->findChild<QPlainTextEdit *>(QStringLiteral("txtContact(2)"));
    auto action = [&](const char *name) { return window->findChild<QAction *>(QString::fromLatin1(name)); };
    if (!grid || !selector || !notes || !action("Toolbar1.Buttons(2)") || !action("Toolbar1.Buttons(9)"))
        return 1;
    // Paste goes to the focused box, which only an active window has.
    window->activateWindow();
    for (int i = 0; i < 100 && QApplication::activeWindow() != window; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    auto painted = [&] {
        paint(grid->viewport());
        paint(notes->viewport());
    };
    painted();
    step(0, timer.nsecsElapsed() / 1e6);
    if (notes->document()->characterCount() < HugeNote) {
        std::fprintf(stderr, "bench_hugevalues: the 10 MB note is not the current entry\n");
        return 1;
    }

    selector->showPopup();
    selector->hidePopup();
    auto choose = [&](int index) {
        selector->setCurrentIndex(index);
        emit selector->activated(index);
    };
    const int huge = selector->findData(static_cast<int>(hugePerson));
    const int other = huge == 1 ? 2 : 1;
    if (huge < 1 || selector->count() < 3)
        return 1;
    timer.restart();
    choose(huge);
    painted();
    step(1, timer.nsecsElapsed() / 1e6);
    timer.restart();
    choose(other);
    painted();
    step(2, timer.nsecsElapsed() / 1e6);
    timer.restart();
    choose(0);
    painted();
    step(3, timer.nsecsElapsed() / 1e6);

    auto paste = [&](const QString &text) {
        QApplication::clipboard()->setText(text);
        action("Toolbar1.Buttons(9)")->trigger();
        notes->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(notes, &press);
        painted();
    };
    const QString line = words(OneLinePaste, 0);
    timer.restart();
    paste(line);
    step(4, timer.nsecsElapsed() / 1e6);
    if (notes->toPlainText() != line) {
        std::fprintf(stderr, "bench_hugevalues: the 1 MB paste did not go in whole (%lld characters)\n",
            static_cast<long long>(notes->toPlainText().size()));
        return 1;
    }
    timer.restart();
    action("Toolbar1.Buttons(2)")->trigger();
    painted();
    step(5, timer.nsecsElapsed() / 1e6);
    // A line a box can only break anywhere (a pasted blob of code or a long address).
    const QString blob(OneLinePaste, QLatin1Char('x'));
    timer.restart();
    paste(blob);
    step(6, timer.nsecsElapsed() / 1e6);
    if (notes->toPlainText() != blob) {
        std::fprintf(stderr, "bench_hugevalues: the 1 MB line without a blank did not go in whole\n");
        return 1;
    }
    action("Toolbar1.Buttons(2)")->trigger();
    step(7, peakKiB() / 1024.0);

    const QString big = bigOneLine ? QString(bigPaste, QLatin1Char('x')) : words(bigPaste, 80);
    timer.restart();
    paste(big);
    step(8, timer.nsecsElapsed() / 1e6);
    timer.restart();
    action("Toolbar1.Buttons(2)")->trigger();
    painted();
    step(9, timer.nsecsElapsed() / 1e6);
    step(10, peakKiB() / 1024.0);
    for (const QString &text : shown)
        std::fprintf(stderr, "message: %s\n", qPrintable(text.left(200)));
    const QSize boxSize = notes->size();
    window->close();

    // The plain side: what Qt's own box costs for the same texts, with nothing of Tarnel around
    // it (the box wraps at blanks only, as the notes box does for a line without one).
    const QString note = words(HugeNote, 80);
    {
        QPlainTextEdit bare;
        bare.resize(boxSize);
        bare.show();
        timer.restart();
        bare.setPlainText(note);
        paint(bare.viewport());
        step(11, timer.nsecsElapsed() / 1e6);
    }
    {
        QPlainTextEdit bare;
        bare.resize(boxSize);
        bare.setWordWrapMode(QTextOption::WordWrap);
        bare.show();
        timer.restart();
        bare.insertPlainText(blob);
        paint(bare.viewport());
        step(12, timer.nsecsElapsed() / 1e6);
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder = QStringLiteral("/tmp/tarnel-bench-huge");
    int runs = 5;
    bool child = false;
    qint64 hugePerson = 0;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (i + 1 < arguments.size() && arg == QLatin1String("--once")) {
            child = true;
            hugePerson = arguments.at(++i).toLongLong();
        } else if (i + 1 < arguments.size() && arg == QLatin1String("--runs")) {
            runs = std::max(1, arguments.at(++i).toInt());
        } else if (i + 1 < arguments.size() && arg == QLatin1String("--folder")) {
            folder = arguments.at(++i);
        } else if (i + 1 < arguments.size() && arg == QLatin1String("--big")) {
            bigPaste = arguments.at(++i).toLongLong();
        } else if (arg == QLatin1String("--big-one-line")) {
            bigOneLine = true;
        }
    }
    if (child)
        return once(folder, hugePerson);

    const QString database = folder + QStringLiteral("/tarnel.mdb");
    const QString keyFile = folder + QStringLiteral("/huge-person");
    const QString admin = QStringLiteral(TARNEL_PROGRAM_DIR "/tarnel-admin");
    if (!QFile::exists(database) || !QFile::exists(keyFile)) {
        QFile::remove(database);
        QDir().mkpath(folder);
        std::printf("Making %s ...\n", qPrintable(database));
        std::fflush(stdout);
        qint64 person = 0;
        const bool made = run(admin, { QStringLiteral("init"), database })
            && run(admin, { QStringLiteral("add-user"), database, QStringLiteral("bench") }, "bench\n")
            && run(admin,
                { QStringLiteral("generate"), database, QStringLiteral("bench"), QStringLiteral("--persons"),
                    QStringLiteral("1000"), QStringLiteral("--entries"), QStringLiteral("20000") })
            && addHugeEntry(database, &person);
        QFile key(keyFile);
        if (!made || !key.open(QIODevice::WriteOnly)) {
            QFile::remove(database);
            return 1;
        }
        key.write(QByteArray::number(person));
    }
    QFile key(keyFile);
    key.open(QIODevice::ReadOnly);
    const QString person = QString::fromLatin1(key.readAll());

    // Each run in a process of its own on a fresh copy, so that every start-up is a first one
    // and every run starts from the same log.
    std::vector<std::vector<double>> figures(std::size(Steps));
    const QString work = folder + QStringLiteral("/run");
    for (int r = 0; r < runs; ++r) {
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        if (!QFile::copy(database, work + QStringLiteral("/tarnel.mdb")))
            return 1;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setWorkingDirectory(work); // where ERROR.LOG goes
        process.start(QCoreApplication::applicationFilePath(),
            QStringList { QStringLiteral("--once"), person, QStringLiteral("--folder"), work, QStringLiteral("--big"),
                QString::number(bigPaste) }
                + (bigOneLine ? QStringList { QStringLiteral("--big-one-line") } : QStringList()));
        process.waitForFinished(-1);
        if (process.exitCode() != 0) {
            std::fprintf(stderr, "bench_hugevalues: run %d failed\n", r + 1);
            return 1;
        }
        takeFigures(process.readAllStandardOutput(), figures);
    }
    QDir(work).removeRecursively();
    printMedians(database, runs, Steps, figures);
    return 0;
}
