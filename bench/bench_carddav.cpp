// Two-way CardDAV sync against a real server (Debian's radicale on a loopback port, started and
// stopped here with the test suite's fixture script), each step with its requests and bytes:
//   - upload: the first sync of N persons into an empty address book, then a sync with nothing
//     changed. Beside them, the least a client must do for the same result: N conditional PUTs
//     of the same cards, four in flight, and one sync-collection REPORT from the last token.
//   - download: the first sync of an empty Tarnel with a book of N cards (filled at once with
//     radicale's whole-collection PUT), then a sync with nothing changed. Beside them, one REPORT
//     addressbook-query that returns every card, and one sync-collection REPORT.
//
// Usage: bench_carddav [persons] [folder] [all|plain|tarnel|download]
//   10,000 persons; the folder defaults to a temporary one. radicale checks every card of the
//   book for a clashing UID on each PUT, so a first upload of 10,000 takes hours whatever the
//   client does; "plain" and "tarnel" run one side of the upload each (two runs can go at once,
//   each with its own server), "download" only the download.

#include "platform/dao/Connection.h"
#include "records/CPerson.h"
#include "sync/Card.h"
#include "sync/CardDavSync.h"
#include "sync/DavClient.h"
#include "sync/SyncStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

using namespace carddav;

namespace {

bool run(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "failed: %s %s\n", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))));
        return false;
    }
    return true;
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

struct Figures
{
    double seconds = 0;
    int requests = 0;
    qint64 sent = 0;
    qint64 received = 0;
    QString note;
};

void print(const char *what, const Figures &plain, const Figures &tarnel)
{
    static bool header = false;
    if (!header)
        header = true;
    std::printf("| %s | %.2f s, %d requests, %.1f MiB up, %.1f MiB down | %.2f s, %d requests, %.1f MiB up, "
                "%.1f MiB down | %.2fx |\n",
        what, plain.seconds, plain.requests, plain.sent / 1048576.0, plain.received / 1048576.0, tarnel.seconds,
        tarnel.requests, tarnel.sent / 1048576.0, tarnel.received / 1048576.0,
        plain.seconds > 0 ? tarnel.seconds / plain.seconds : 0.0);
    if (!tarnel.note.isEmpty())
        std::printf("  (%s)\n", qPrintable(tarnel.note));
}

// The least a client sends to learn that nothing changed: one sync-collection REPORT from the
// token of the last sync.
Figures quietReport(const QUrl &url, const QString &user, const std::string &password, const QString &token)
{
    DavClient client(url, user, password);
    QElapsedTimer timer;
    timer.start();
    client.run({ "REPORT", url,
        "<?xml version=\"1.0\"?><d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" + token.toHtmlEscaped().toUtf8()
            + "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>",
        "application/xml", { { "Depth", "0" } } });
    return { timer.elapsed() / 1000.0, client.requestCount(), client.bytesSent(), client.bytesReceived(), QString() };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int persons = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir temporary;
    const QString folder = argc > 2 && argv[2][0] ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    const QString side = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("all");
    const bool download = side == QLatin1String("all") || side == QLatin1String("download");
    const bool plainSide = side == QLatin1String("all") || side == QLatin1String("plain");
    const bool tarnelSide = side == QLatin1String("all") || side == QLatin1String("tarnel");
    const QString admin = QStringLiteral(TARNEL_PROGRAM_DIR "/tarnel-admin");
    const QString fixture = QStringLiteral(TARNEL_SOURCE_DIR "/tests/sync/radicale-server");
    const QString server = folder + QStringLiteral("/radicale");
    const QString db = folder + QStringLiteral("/bench-carddav.mdb");
    QFile::remove(db);
    if (!run(fixture, { QStringLiteral("start"), server }) || !run(admin, { QStringLiteral("init"), db })
        || !run(admin, { QStringLiteral("add-user"), db, QStringLiteral("petar") }, "lozinka\n")
        || !run(admin,
            { QStringLiteral("generate"), db, QStringLiteral("petar"), QStringLiteral("--persons"),
                QString::number(persons), QStringLiteral("--entries"), QStringLiteral("0") }))
        return 1;
    const QUrl base(fileText(server + QStringLiteral("/url")));
    const QString user = fileText(server + QStringLiteral("/user"));
    const std::string password = fileText(server + QStringLiteral("/password")).toStdString();
    const auto book = [&](const QString &name) {
        QUrl url = base;
        url.setPath(QStringLiteral("/%1/%2/").arg(user, name));
        return url;
    };

    auto connection = dao::Connection::open(db, dao::Connection::OpenMode::ReadWrite, QStringLiteral("bench"));
    SyncStore store(*connection);
    const QList<CPerson> all = store.persons(1);
    std::printf("%lld persons, radicale %s\n\n", static_cast<long long>(all.size()), qPrintable(base.toString()));
    std::printf("| step | least a client sends | tarnel-admin sync | ratio |\n|---|---|---|---|\n");

    // The plain side of the first sync: every card PUT once into an empty book, four in flight.
    Figures plainFirst;
    if (plainSide) {
        DavClient client(book(QStringLiteral("plain")), user, password);
        client.run({ "MKCOL", book(QStringLiteral("plain")),
            "<?xml version=\"1.0\"?><d:mkcol xmlns:d=\"DAV:\" "
            "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:set><d:prop>"
            "<d:resourcetype><d:collection/><c:addressbook/></d:resourcetype></d:prop></d:set></d:mkcol>",
            "application/xml", {} });
        QList<DavRequest> puts;
        for (const CPerson &p : all) {
            const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            QUrl url = book(QStringLiteral("plain"));
            url.setPath(url.path() + uid + QStringLiteral(".vcf"));
            puts << DavRequest { "PUT", url, Card::fromPerson(p, uid, QStringLiteral("3.0")).serialize(),
                "text/vcard; charset=utf-8", { { "If-None-Match", "*" } } };
        }
        const int before = client.requestCount();
        QElapsedTimer timer;
        timer.start();
        client.runAll(puts, 4);
        plainFirst = { timer.elapsed() / 1000.0, client.requestCount() - before, client.bytesSent(),
            client.bytesReceived(), QString() };
    }

    Figures first;
    Figures quiet;
    for (Figures *figures : { &first, &quiet }) {
        if (!tarnelSide)
            break;
        DavClient client(book(QStringLiteral("tarnel")), user, password);
        CardDavSync sync(*connection, 1, client);
        QElapsedTimer timer;
        timer.start();
        const SyncReport report = sync.run(SyncOptions());
        *figures = { timer.elapsed() / 1000.0, report.requests, client.bytesSent(), client.bytesReceived(),
            QStringLiteral("%1 added on the server, %2 cards read, %3 sent, %4 conflicts")
                .arg(report.addedOnServer)
                .arg(report.cardsRead)
                .arg(report.cardsSent)
                .arg(report.conflicts.size()) };
    }

    // The plain side of a sync with nothing changed: one REPORT from the last sync-token.
    Figures plainQuiet;
    if (tarnelSide) {
        const QUrl url = book(QStringLiteral("tarnel"));
        plainQuiet = quietReport(url, user, password, store.syncToken(store.book(1, url.toString())));
    }

    if (plainSide || tarnelSide) {
        print("upload: first sync into an empty address book", plainFirst, first);
        print("upload: sync with nothing changed", plainQuiet, quiet);
    }

    if (download) {
        // The same persons as cards of another book, and a database with the user but no person.
        QByteArray cards;
        for (const CPerson &p : all)
            cards += Card::fromPerson(p, QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("3.0"))
                         .serialize();
        DavClient filler(book(QStringLiteral("phone")), user, password);
        filler.setTransferTimeout(3600000); // radicale takes the whole book in one request
        const DavResponse filled = filler.run({ "PUT", book(QStringLiteral("phone")), cards, "text/vcard", {} });
        if (filled.status / 100 != 2) {
            std::fprintf(stderr, "filling the book failed: %d %s\n", filled.status, qPrintable(filled.error));
            return 1;
        }
        // radicale parses each card once into a cache of its own, and indexes the book once for
        // sync-tokens: one-time costs of the server, measured apart, so that both sides meet a warm one.
        QElapsedTimer warm;
        warm.start();
        filler.run({ "PROPFIND", book(QStringLiteral("phone")),
            "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/></d:prop></d:propfind>",
            "application/xml", { { "Depth", "1" } } });
        const double cacheSeconds = warm.restart() / 1000.0;
        filler.run({ "REPORT", book(QStringLiteral("phone")),
            "<?xml version=\"1.0\"?><d:sync-collection xmlns:d=\"DAV:\"><d:sync-token/><d:sync-level>1</d:sync-level>"
            "<d:prop><d:getetag/></d:prop></d:sync-collection>",
            "application/xml", { { "Depth", "0" } } });
        const double indexSeconds = warm.elapsed() / 1000.0;
        std::printf("(radicale's one-time work on the new book of %lld cards: %.2f s to parse them, %.2f s to "
                    "index them for sync-tokens)\n\n",
            static_cast<long long>(all.size()), cacheSeconds, indexSeconds);
        const QString empty = folder + QStringLiteral("/bench-carddav-download.mdb");
        QFile::remove(empty);
        if (!run(admin, { QStringLiteral("init"), empty })
            || !run(admin, { QStringLiteral("add-user"), empty, QStringLiteral("petar") }, "lozinka\n"))
            return 1;
        auto target = dao::Connection::open(empty, dao::Connection::OpenMode::ReadWrite, QStringLiteral("bench"));
        Figures down;
        Figures downQuiet;
        for (Figures *figures : { &down, &downQuiet }) {
            DavClient client(book(QStringLiteral("phone")), user, password);
            CardDavSync sync(*target, 1, client);
            QElapsedTimer timer;
            timer.start();
            const SyncReport report = sync.run(SyncOptions());
            *figures = { timer.elapsed() / 1000.0, report.requests, client.bytesSent(), client.bytesReceived(),
                QStringLiteral("%1 added in Tarnel, %2 cards read, %3 sent")
                    .arg(report.addedInTarnel)
                    .arg(report.cardsRead)
                    .arg(report.cardsSent) };
        }
        Figures plainDown;
        {
            DavClient client(book(QStringLiteral("phone")), user, password);
            QElapsedTimer timer;
            timer.start();
            client.run({ "REPORT", book(QStringLiteral("phone")),
                "<?xml version=\"1.0\"?><c:addressbook-query xmlns:d=\"DAV:\" "
                "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop><d:getetag/><c:address-data/></d:prop>"
                "</c:addressbook-query>",
                "application/xml", { { "Depth", "1" } } });
            plainDown = { timer.elapsed() / 1000.0, client.requestCount(), client.bytesSent(), client.bytesReceived(),
                QString() };
        }
        SyncStore targetStore(*target);
        const QUrl phoneUrl = book(QStringLiteral("phone"));
        const Figures plainDownQuiet
            = quietReport(phoneUrl, user, password, targetStore.syncToken(targetStore.book(1, phoneUrl.toString())));
        print("download: first sync of an empty Tarnel", plainDown, down);
        print("download: sync with nothing changed", plainDownQuiet, downQuiet);
        target.reset();
    }
    connection.reset();
    run(fixture, { QStringLiteral("stop"), server });
    return 0;
}
