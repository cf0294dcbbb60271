/*
 * Syncs one sales person's contacts with a CardDAV address book and reports what changed on each
 * side. Options and URL are checked first, then the database is opened, and only then is the
 * password asked for, handed to the client and wiped. The sync works on the open connection and
 * that client, and the output is made from its report. Counts go to stdout, conflicts and warnings
 * to stderr.
 */
#include "AdminDatabase.h"
#include "Commands.h"
#include "ConsoleOutput.h"
#include "PasswordReader.h"
#include "ServerDatabase.h"
#include "platform/Error.h"
#include "sync/CardDavSync.h"
#include "sync/DavClient.h"

#include <QTextStream>
#include <QUrl>
#include <cstdio>

namespace {

// For failures of the work itself; wrong use of the command line throws UsageError instead.
[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("tarnel-admin"), text);
}

using console::print;

// Keeps a value of several lines on one line of the conflict list: a line break inside it is shown
// as a backslash and an n.
QString quoted(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Who has the password in hand: wiped whatever happens.
struct Secret
{
    std::string text;
    ~Secret() { PasswordReader::clear(text); }
};

} // namespace

namespace commands {

// Returns 0 when the report is clean, 2 when the sync ran but its report is not, and 1 when the
// report carries a mass delete message.
int sync(const CommandArguments &arguments)
{
    // The sync keeps its state in tables of the database (file or server) beside the persons.
    carddav::SyncOptions options;
    // Without --prefer the default of SyncOptions stays. The value is compared in lower case, so
    // "Server" works too.
    if (arguments.hasValue(QStringLiteral("prefer"))) {
        const QString prefer = arguments.value(QStringLiteral("prefer")).toLower();
        if (prefer == QStringLiteral("tarnel"))
            options.prefer = carddav::Prefer::Tarnel;
        else if (prefer == QStringLiteral("server"))
            options.prefer = carddav::Prefer::Server;
        else
            throw UsageError { QStringLiteral("--prefer takes tarnel or server, not \"%1\"").arg(prefer) };
    }
    options.allowMassDelete = arguments.flag(QStringLiteral("allow-mass-delete"));

    const QUrl given(arguments.at(2), QUrl::StrictMode);
    if (!given.password().isEmpty())
        throw UsageError { QStringLiteral(
            "the URL must not hold the password (it would stay in the shell's history); it is asked for") };
    if (const QString refusal = carddav::DavClient::refusal(given); !refusal.isEmpty())
        fail(refusal);
    // By the rules for URLs, a relative name replaces whatever follows the last slash: card.vcf
    // against /dav/book gives /dav/card.vcf, but against /dav/book/ it gives /dav/book/card.vcf.
    QUrl collection = given;
    if (!collection.path().endsWith(QLatin1Char('/')))
        collection.setPath(collection.path() + QLatin1Char('/'));
    // A user name in the URL wins; otherwise the sales person's name is used as typed, not in the
    // upper case form used for messages.
    const QString login = given.userName().isEmpty() ? arguments.at(1) : given.userName();

    // Opened before the password prompt, so a wrong path or sales person fails without asking for
    // it.
    const auto db = admin::openContactDatabase(arguments.at(0));
    const qint64 user = admin::findSalesPerson(*db, arguments.at(1));
    const QString userName = arguments.at(1).toUpper();
    options.displayName = QStringLiteral("Tarnel (%1)").arg(userName);

    // The user name is left out of the address that the summary shows.
    const QString place = collection.toDisplayString(QUrl::RemoveUserInfo);
    Secret password;
    password.text
        = PasswordReader::readExisting(QStringLiteral("Password of %1 at %2: ").arg(login, collection.host()));
    carddav::DavClient client(collection, login, password.text);
    // Wiped as soon as the client is built, before the long part of the work. The destructor of
    // Secret covers the case where building the client throws.
    PasswordReader::clear(password.text);

    carddav::CardDavSync sync(*db, user, client);
    const carddav::SyncReport report = sync.run(options);
    admin::close(*db);

    // The message takes the place of the whole summary, so no counts are printed in this case.
    if (!report.massDelete.isEmpty()) {
        print(stderr, QStringLiteral("tarnel-admin sync: %1\n").arg(report.massDelete));
        return 1;
    }
    QString text;
    QTextStream out(&text);
    out << "Synced " << userName << " with " << place << " (vCard " << report.version
        << (report.usedSyncToken ? QStringLiteral(", changes by sync-token") : QString())
        << (report.createdBook ? QStringLiteral(", address book created") : QString()) << "):\n";
    out << "  in Tarnel: " << report.addedInTarnel << " added, " << report.changedInTarnel << " changed, "
        << report.deletedInTarnel << " deleted\n";
    out << "  on the server: " << report.addedOnServer << " added, " << report.changedOnServer << " changed, "
        << report.deletedOnServer << " deleted\n";
    if (report.paired > 0)
        out << "  paired (the same person on both sides): " << report.paired << "\n";
    out << "  conflicts: " << report.conflicts.size() << "\n";
    out << "  requests: " << report.requests << " (cards read " << report.cardsRead << ", sent " << report.cardsSent
        << ")\n";
    out.flush();
    print(stdout, text);

    QString problems;
    QTextStream err(&problems);
    if (!report.conflicts.isEmpty()) {
        err << "Conflicts (" << report.conflicts.size()
            << "): neither side was overwritten. Run sync again with --prefer tarnel or --prefer server to decide "
               "them.\n";
        for (const carddav::SyncConflict &c : report.conflicts) {
            err << "  " << c.label << ": " << c.reason << "\n";
            for (const carddav::SyncStore::Difference &d : c.differences)
                err << "    " << d.field << ": Tarnel " << quoted(d.a) << ", server " << quoted(d.b) << "\n";
            // Deleted on one side: the other side's version, field by field.
            const char *side = c.tarnelDeleted ? "server" : "Tarnel";
            // Comparing with an empty CPerson lists the fields that the remaining version has
            // filled in. If Tarnel's person was deleted, the remaining version is the server's,
            // hence the swapped side name.
            for (const carddav::SyncStore::Difference &d : carddav::SyncStore::differences(c.remaining, CPerson())) {
                if (c.tarnelDeleted || c.serverDeleted)
                    err << "    " << d.field << ": " << side << " " << quoted(d.a) << "\n";
            }
        }
    }
    for (const QString &warning : report.warnings)
        err << "warning: " << warning << "\n";
    err.flush();
    print(stderr, problems);
    return report.clean() ? 0 : 2;
}

} // namespace commands
