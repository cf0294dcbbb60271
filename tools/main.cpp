// tarnel-admin: creates and looks after Tarnel's contact database.

#include "CommandArguments.h"
#include "Commands.h"
#include "ConsoleOutput.h"
#include "ServerDatabase.h"
#include "platform/Error.h"
#include "platform/dao/PgEngine.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <exception>
#include <iterator>
#include <optional>

namespace {

// Runs tarnel-admin's command line: one table describes the commands, and main uses it both to
// print help and to dispatch. The word after the program's name is looked up in the table; the
// entry found says how to parse the remaining arguments and which function receives them. That
// function's return value becomes the exit status, while exceptions are turned into messages on
// standard error with status 2 for wrong use and 1 for other failures. Help requests are answered
// before any parsing, so they work with incomplete arguments.
struct Command
{
    // The word typed for the command, compared exactly and with case by findCommand. It must be
    // unique in the table, since the first match wins and a second entry of the same name could
    // not be reached.
    const char *name;
    // Begins with the command's name, because commandUsage puts only "Usage: tarnel-admin " in
    // front of it. It is help text alone: the parser gets the count and the two lists below, so a
    // changed argument or option has to be changed in both places.
    const char *synopsis;
    // One paragraph without line breaks, since wrapped() chooses them. The literal's pieces are
    // joined by the language as they stand, so each piece but the last has to end in a space or
    // two words run together.
    const char *summary;
    // Handed to CommandArguments, and also read by main's error handler: a count above 0 means
    // that the first argument names a database which can be put in front of a message.
    int positionalCount;
    // Options followed by a value, written without the leading dashes: "persons" here is --persons
    // N on the command line.
    QStringList valueOptions;
    // Options that stand alone, also without dashes, such as "quick" for check's --quick.
    QStringList flagOptions;
    // Called once the arguments have been parsed. The result is the process's exit status, so a
    // command can report a partial outcome such as 2 for an import with refused cards; failures
    // may also be thrown, as main catches UsageError, Error and std::exception.
    int (*run)(const CommandArguments &);
};

// The single list behind usage(), findCommand and main: an entry added here is listed in the help,
// in this order, and can be run without other changes in this file. The values are matched to
// Command's fields by position, so the two option lists must not be swapped. In each entry that
// takes arguments the database comes first (SOURCE for copy), which main's error handler relies
// on.
const Command Commands[] = {
    { "init", "init DB",
        "Create a new, empty contact database DB (with the contact types). A file DB must not exist yet. On a server, "
        "DB names an existing empty database (made with CREATE DATABASE ... ENCODING 'UTF8'), in which init creates "
        "the tables, indexes and row-level security policies, and the users' group role tarnel_users_NAME.",
        1, {}, {}, commands::init },
    { "add-user", "add-user DB USER [--connection-limit N]",
        "Add the sales person USER (stored in upper case). The password is asked twice without echo, or read as one "
        "line from standard input when that is not a terminal. On a server, USER becomes a login role of the server "
        "in the users' group, with the password as a SCRAM-SHA-256 verifier made by tarnel-admin (the clear "
        "password never reaches the server); role names are the whole server's, so a name taken by any role is "
        "refused. The role may hold at most N sessions at once (12 unless given: a few desktops of one user), so "
        "that no one user can take every session of the server.",
        2, { QStringLiteral("connection-limit") }, {}, commands::addUser },
    { "demo", "demo DB USER",
        "Fill USER's empty address book and contact log with a realistic sample: a few dozen persons and a few "
        "hundred contact entries over the last two years.",
        2, {}, {}, commands::demo },
    { "generate", "generate DB USER --persons N --entries M",
        "Add N persons and M contact entries for USER, for benchmarks (one transaction). One entry in a thousand goes "
        "to the first new person, whose log is long; a few in a hundred have no person.",
        2, { QStringLiteral("persons"), QStringLiteral("entries") }, {}, commands::generate },
    { "backup", "backup DB FILE",
        "Write a consistent copy of DB to the new file FILE; safe while Tarnel is running on DB. A server database "
        "is read in one snapshot (REPEATABLE READ) into a portable contact database file; its users have no "
        "password in it (the server keeps them): give them with tarnel-admin set-password FILE USER before logging "
        "in to the file.",
        2, {}, {}, commands::backup },
    { "copy", "copy SOURCE TARGET",
        "Copy the whole database SOURCE (users, persons, contact entries, contact types and the CardDAV sync state) to "
        "TARGET, a file or a server "
        "database, in either direction, keys as they are: how a team moves its file onto a server. SOURCE is read in "
        "one snapshot; TARGET is written in one transaction and must be empty: a new file, a file made by init without "
        "users, an empty server database or one made by init without users. A file's password hashes cannot serve a "
        "server, nor the reverse: the users copied between the engines have no password until set-password gives "
        "one (the command lists them). The target's key counters are set past the source's, so that no key the source "
        "gave is given again; on a server, the users become login roles in the users' group.",
        2, {}, {}, commands::copy },
    { "set-password", "set-password DB USER",
        "Give USER a new password, asked as by add-user. On a server it is the password of USER's login role, as a "
        "SCRAM-SHA-256 verifier made by tarnel-admin; only a user of DB is changed, never another role.",
        2, {}, {}, commands::setPassword },
    { "set-connection-limit", "set-connection-limit DB USER LIMIT",
        "On a server, let USER's login role hold at most LIMIT sessions at once (each desktop running Tarnel holds a "
        "few). Only a user of DB is changed, never another role. Sessions already open stay; the limit holds for the "
        "next logins.",
        3, {}, {}, commands::setConnectionLimit },
    { "check", "check DB [--quick]",
        "Check DB's integrity and compare its tables, columns and indexes with the ones Tarnel expects, reporting "
        "each difference. Exit status 1 when anything is wrong. --quick checks the file's structure (SQLite's "
        "quick_check, which does not compare each index with its table) and the layout, but not each row's values: "
        "much faster on a large file. On a server, which keeps its storage whole itself, check compares the tables, "
        "columns, indexes, row-level security, policies and the users' group's rights with the ones init makes, looks "
        "at each user's login role (in the group, able to log in, with a password and a connection limit), roles in "
        "the "
        "group without a user, "
        "key counters behind the largest key and keys the users could choose, and (without --quick) the rows the "
        "windows cannot show.",
        1, {}, { QStringLiteral("quick") }, commands::check },
    { "upgrade", "upgrade DB",
        "Bring DB, made by an older tarnel-admin, to the current layout: the person's text columns are declared "
        "without a length, and a contact entry or card names only its own user's persons. Keys, persons and entries "
        "stay as they are; Tarnel reads and writes both layouts. On a "
        "server, the users' rights, policies and settings become those init makes now (the keys the server's alone) "
        "and a key counter behind its keys is moved past them; a user's login role without a connection limit gets "
        "add-user's.",
        1, {}, {}, commands::upgrade },
    { "export-vcard", "export-vcard DB USER FILE [--version 3.0]",
        "Write USER's persons to the new file FILE as vCard 4.0, or as vCard 3.0 for programs that do not read 4.0. A "
        "person without a name gets the company, phone or e-mail as its name (FN).",
        3, { QStringLiteral("version") }, {}, commands::exportVCard },
    { "import-vcard", "import-vcard DB USER FILE [--allow-duplicates]",
        "Add the persons of the vCard 2.1, 3.0 or 4.0 file FILE to USER's address book, every value whole. What a card "
        "holds for the person beyond Tarnel's fields (middle name, country, further phones and e-mails) ends the "
        "notes, one labelled line each; what has no place (photos, birthdays, custom properties) is listed. Persons "
        "already there (the same names and a shared phone or e-mail; without names, the same company and a shared "
        "phone or e-mail) are skipped unless --allow-duplicates is given. Exit status 0 when every person was "
        "imported or skipped as a duplicate, 2 when some cards were refused, 1 when nothing could be imported.",
        3, {}, { QStringLiteral("allow-duplicates") }, commands::importVCard },
    { "export-csv", "export-csv DB USER FILE [--bom]",
        "Write USER's persons to the new file FILE as CSV (RFC 4180, UTF-8, with a byte-order mark for spreadsheets "
        "when --bom is given) with a header row of the person columns. A cell that begins with = + - @, a tab or a CR "
        "gets a leading apostrophe, so that a spreadsheet shows it as text instead of running it; import-csv takes "
        "the apostrophe off again.",
        3, {}, { QStringLiteral("bom") }, commands::exportCsv },
    { "import-csv", "import-csv DB USER FILE [--encoding NAME] [--columns COLUMN=FIELD,...] [--allow-duplicates]",
        "Add the persons of the CSV file FILE to USER's address book, with the same checks and exit status as "
        "import-vcard. The header row names Tarnel's person columns, or is the header of a Google Contacts (older or "
        "newer layout), Thunderbird or Outlook export (Outlook's in English, Bulgarian, Croatian, French, German, "
        "Hungarian, Italian, Romanian, Russian, Serbian Latin, Slovenian or Spanish). For any other header, "
        "--columns names the columns to read and the field each holds (e.g. --columns \"Vorname=FirstName,"
        "Nachname=LastName,Telefon=Phone\"; the fields are LastName, FirstName, Address, City, State, ZipCode, "
        "Company, Title, Department, Phone, FAX, EMail and Notes); the other columns are left out. The separator "
        "(comma, semicolon or tab) is found from the header; the encoding from a byte-order mark (UTF-8, UTF-16), "
        "else UTF-8, else Windows-1250 or Windows-1252 as the letters fit, unless --encoding names it (e.g. "
        "Windows-1250, ISO-8859-2, Windows-1251). Rows with no name, company, phone or e-mail are reported, not "
        "stored.",
        3, { QStringLiteral("encoding"), QStringLiteral("columns") }, { QStringLiteral("allow-duplicates") },
        commands::importCsv },
    { "export-log-csv", "export-log-csv DB USER FILE [--bom]",
        "Write USER's contact log to the new file FILE as CSV: date, person, type and notes, newest first; cells are "
        "guarded as by export-csv.",
        3, {}, { QStringLiteral("bom") }, commands::exportLogCsv },
    { "sync", "sync DB USER URL [--prefer tarnel|server] [--allow-mass-delete]",
        "Bring USER's persons and the CardDAV address book at URL (https://name@host/path/) to the same state, both "
        "ways, and say what changed on each side. The address book is created when missing. The server's password "
        "is asked without echo, or read as one line from standard input. A person changed on both sides is a "
        "conflict: it is reported with both versions and left alone, unless --prefer says which side wins. A sync "
        "that would delete more than half of either side stops unless --allow-mass-delete is given. Exit status 2 "
        "when conflicts or refused writes remain.",
        3, { QStringLiteral("prefer") }, { QStringLiteral("allow-mass-delete") }, commands::sync },
    { "path", "path",
        "Print the database that Tarnel opens: tarnel.mdb in its program folder, or the file or server that "
        "[Database] Connection= in tarnel.ini names (the user's ~/.config/tarnel/tarnel.ini, else the program "
        "folder's).",
        0, {}, {}, commands::path },
};

using console::print;

// Builds the text word by word, moving a finished line to the result only when the next word would
// not fit. Splitting drops empty parts, so runs of spaces shrink to one. An empty text still gives
// one line of padding and a line break.
QString wrapped(const QString &text, int indent)
{
    // Word-wraps to 100 columns.
    const QString padding(indent, QLatin1Char(' '));
    QString result;
    // Each line starts as the bare padding, so a size greater than indent means that it already
    // holds a word. Both tests in the loop depend on this.
    QString line = padding;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space before the word. With 90 characters on the line, a word of 9 makes
        // exactly 100 and stays, while one of 10 makes 101 and starts a new line. The first test
        // keeps a word wider than the whole line from leaving an empty line before it; such a word
        // is put on a line of its own, uncut.
        if (line.size() > indent && line.size() + 1 + word.size() > 100) {
            result += line + QLatin1Char('\n');
            line = padding;
        }
        // No space before the first word, which would otherwise stand one column further in than
        // the indent.
        if (line.size() > indent)
            line += QLatin1Char(' ');
        line += word;
    }
    // The loop hands over a line only when another word pushes it out, so the last one is still
    // waiting here.
    return result + line + QLatin1Char('\n');
}

// Ends with a line break, which wrapped() supplies, so callers can print it as it is or after a
// message.
QString commandUsage(const Command &command)
{
    return QStringLiteral("Usage: tarnel-admin %1\n").arg(QLatin1String(command.synopsis))
        + wrapped(QLatin1String(command.summary), 2);
}

QString usage()
{
    // These lines are broken by hand and do not pass through wrapped(), which would indent them
    // and keep the breaks inside its words; the 100 columns have to be kept here by eye.
    QString text = QStringLiteral(
        "Usage: tarnel-admin COMMAND ARGUMENTS...\n"
        "Creates and looks after Tarnel's contact database, an SQLite file that Tarnel opens as tarnel.mdb in its\n"
        "program folder (see: tarnel-admin path), or a database on a PostgreSQL server. DB is the file's path or the\n"
        "server's address, postgresql://[ADMIN@]HOST[:PORT]/DATABASE[?host=SOCKET-FOLDER&...] or libpq's settings\n"
        "\"host=HOST port=PORT dbname=DATABASE [user=ADMIN ...]\" (a file of such a name is written ./NAME). The\n"
        "administrator's password comes from PGPASSWORD, the password file (~/.pgpass, or the file PGPASSFILE names) "
        "or a prompt\n"
        "on the terminal, never from the command line: an address holding a password is refused. USER is a sales\n"
        "person's user name, in any case.\n\n"
        "Commands:\n");
    for (const Command &command : Commands) {
        text += QStringLiteral("  %1\n").arg(QLatin1String(command.synopsis));
        // Six columns set the summary below its synopsis, which is indented by two.
        text += wrapped(QLatin1String(command.summary), 6);
    }
    text += QStringLiteral(
        "\n"
        "  tarnel-admin --help, or tarnel-admin help COMMAND, shows this text or a command's.\n\n"
        "Files that a command writes (init, backup, the exports) are new files, readable by their owner only;\n"
        "they appear complete or not at all. Exit status: 0 done, 1 failed (the message says why), 2 wrong use.\n");
    return text;
}

// Returns a pointer into the table, which lives as long as the program, so the caller neither
// frees nor copies it. Null means an unknown name; both callers test for it before using the
// result.
const Command *findCommand(const QString &name)
{
    for (const Command &command : Commands) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must exist before QCoreApplication::arguments() is called below, which reads the command
    // line from this object.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnel-admin"));
    // An administrator's copy or backup of a large database may run long statements; the server's
    // own timeouts are the users' roles', not the administrator's.
    dao::setRequestBounds(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    // Drops the program's own name, so that the first element is the command.
    QStringList arguments = QCoreApplication::arguments().mid(1);

    // Wrong use, therefore standard error and status 2; the same text asked for with --help goes
    // to standard output with status 0. The test also guards takeFirst(), which needs a list that
    // is not empty.
    if (arguments.isEmpty()) {
        print(stderr, usage());
        return 2;
    }
    // Removes the command from the list, leaving just what belongs to it for the help test and the
    // parser.
    const QString name = arguments.takeFirst();
    // Tested before the table is searched, so these three words cannot serve as command names. All
    // three accept a command after them: "--help copy" prints the same as "help copy". Words after
    // that one are ignored.
    if (name == QStringLiteral("--help") || name == QStringLiteral("-h") || name == QStringLiteral("help")) {
        if (!arguments.isEmpty()) {
            const Command *command = findCommand(arguments.first());
            if (!command) {
                // The name is filled in before usage() is appended, so the help text is not
                // searched for placeholders.
                print(stderr,
                    QStringLiteral("tarnel-admin: unknown command \"%1\"\n\n").arg(arguments.first()) + usage());
                return 2;
            }
            print(stdout, commandUsage(*command));
            return 0;
        }
        print(stdout, usage());
        return 0;
    }
    const Command *command = findCommand(name);
    if (!command) {
        print(stderr, QStringLiteral("tarnel-admin: unknown command \"%1\"\n\n").arg(name) + usage());
        return 2;
    }
    // Looked for before parsing, since the parser expects the command's arguments: "copy --help"
    // names neither SOURCE nor TARGET and still has to print the help. The command itself does not
    // run.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        print(stdout, commandUsage(*command));
        return 0;
    }

    // Declared outside the try block so that the Error handler can still read the arguments, and
    // optional because parsing itself may throw: it is then empty, and the handler has no database
    // to name.
    std::optional<CommandArguments> parsed;
    try {
        // Built inside the try block, so that a UsageError from parsing gets the same treatment as
        // one thrown by the command later.
        parsed.emplace(arguments, command->positionalCount, command->valueOptions, command->flagOptions);
        return command->run(*parsed);
    } catch (const UsageError &error) {
        // Both values go into one arg() call, which replaces them together: a "%2" inside the
        // user's text is printed as typed, where a second chained call would take it for a
        // placeholder. The command's usage follows the message.
        print(stderr, QStringLiteral("tarnel-admin %1: %2\n").arg(name, error.message) + commandUsage(*command));
        return 2;
    } catch (const Error &error) {
        // The engine's own failures ("database is locked") do not name the file; every command
        // with arguments names its database first (a server's address without a password).
        QString text = error.description();
        // An Error numbered 1 is printed without the prefix. Testing parsed comes before reading
        // from it, and the count excludes path, which has no argument 0. For a locked file
        // team.mdb the result reads "tarnel-admin check: team.mdb: database is locked". The
        // address goes through displayName, as it may hold a password.
        if (error.number() != 1 && parsed && command->positionalCount > 0)
            text = QStringLiteral("%1: %2").arg(admin::displayName(parsed->at(0)), text);
        print(stderr, QStringLiteral("tarnel-admin %1: %2\n").arg(name, text));
        return 1;
    } catch (const std::exception &error) {
        // Reached by exceptions that neither handler above takes, such as std::bad_alloc. what()
        // gives plain bytes, decoded here by the system's local encoding, and no database is
        // named.
        print(stderr, QStringLiteral("tarnel-admin %1: %2\n").arg(name, QString::fromLocal8Bit(error.what())));
        return 1;
    }
}
