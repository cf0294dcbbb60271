// Imports and exports at any size: tarnel-admin's export-csv, export-vcard, import-csv and
// import-vcard of one user's persons, each in a process of its own beside a plain streaming
// program that does the same work (read the rows and write the file as it goes; read the file
// and insert as it goes, each row's duplicate keys looked up in an index), measured in the same
// run: wall time and peak resident memory (the kernel's figure for each child).
//
//   bench_exchange [persons] [folder] [runs]     (300000, /tmp/tarnel-bench-exchange, 3)
//
// The database is made once with tarnel-admin generate in FOLDER/bench.mdb; each import goes
// into a new file. "above start" is a command's peak less that of tarnel-admin doing nothing
// (its libraries loaded: tarnel-admin path).

#include "BenchProcess.h"
#include "platform/dao/Connection.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Returns an empty array when the file can't be opened, so main reads a missing count file as 0
// through toInt and normally rebuilds the database.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One child's figures. A negative ms marks a run that failed, which take in main leaves out of the
// medians.
struct Measure
{
    double ms = -1;
    long peakKiB = -1;
};

// Runs a program to its end with no input and its output dropped; its time and peak memory.
Measure measure(const QString &program, const QStringList &arguments)
{
    // The strings are copied here because argv below only points into them; args must stay
    // unchanged until the child has called execv.
    std::vector<std::string> args { program.toStdString() };
    args.reserve(static_cast<std::size_t>(arguments.size()) + 1);
    for (const QString &a : arguments)
        args.push_back(a.toStdString());
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (std::string &a : args)
        argv.push_back(a.data());
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    // The clock starts before fork, so the figure includes starting the process and loading its
    // libraries, not just the command's own work.
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only the child gets here. Its streams go to /dev/null before execv, so the program
        // inherits them that way. If execv fails, _exit ends the child with 127 without running
        // the exit handlers copied from the parent, and the parent counts it as a failed run.
        std::freopen("/dev/null", "r", stdin);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // wait4 fills this for the one child it waits for. getrusage with RUSAGE_CHILDREN would
    // instead give the largest peak of all children so far, which would hide the smaller commands.
    struct rusage usage
    {
    };
    ::wait4(pid, &status, 0, &usage);
    Measure m;
    m.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // Linux reports ru_maxrss in KiB; take divides by 1024 to get MiB.
    m.peakKiB = usage.ru_maxrss;
    // Exit codes 0 and 2 both count as a finished run. Any other code, or death by a signal
    // (printed as -1), voids the time.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2)) {
        std::fprintf(stderr, "%s %s failed (status %d)\n", qPrintable(program), qPrintable(arguments.join(' ')),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        m.ms = -1;
    }
    return m;
}

// The order is shared by the CSV header, the SELECT and the INSERT, and other code uses bare
// positions: 0 last name, 1 first name, 6 company, 8 department, 9 phone, 11 e-mail. Moving a name
// here means changing those indexes too.
const char *const Columns[] = { "LastName", "FirstName", "Address", "City", "State", "ZipCode", "Company", "Title",
    "Department", "Phone", "FAX", "EMail", "Notes" };
// Must equal the number of names in Columns and of question marks in the INSERT of plainImportCsv.
constexpr int ColumnCount = 13;

// Ends the process with status 1 if the database can't be opened, which measure in the parent
// reports as a failed run. Callers therefore get a usable handle and close it themselves.
sqlite3 *open(const QString &path, int flags)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), sqlite3_errmsg(db));
        std::exit(1);
    }
    // SQLite keeps collations per connection, so they are registered on each handle before a
    // statement is prepared on it.
    dao::Connection::registerCollations(db);
    return db;
}

// A buffered file written piece by piece, put into place by rename once complete.
struct Out
{
    QString path;
    FILE *file;
    explicit Out(const QString &p)
        : path(p)
        , file(std::fopen((p + ".part").toUtf8().constData(), "wb"))
    {
        // A 1 MiB buffer turns many small rows into few system calls. setvbuf has to come before
        // the first write to the stream.
        std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
    }
    void write(const std::string &s) { std::fwrite(s.data(), 1, s.size(), file); }
    // Must be called once after the last write, as there is no destructor to do it; until then the
    // data exists only under the .part name.
    void close()
    {
        // The order matters: fflush moves the buffer to the kernel, fsync waits for the disk, and
        // only then does the rename make the file visible under its final name.
        std::fflush(file);
        ::fsync(::fileno(file));
        std::fclose(file);
        std::rename((path + ".part").toUtf8().constData(), path.toUtf8().constData());
    }
};

// Result column 0 is PersonID and Columns start at 1, hence the c + 1 in the callers. PersonID as
// the last sort key gives persons with the same name a fixed order. The caller finalizes the
// statement.
sqlite3_stmt *selectPersons(sqlite3 *db, qint64 user)
{
    std::string sql = "SELECT PersonID";
    for (const char *c : Columns)
        sql += std::string(", ") + c;
    sql += " FROM Person WHERE SalesPersonID = ? ORDER BY LastName, FirstName, PersonID";
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, user);
    return stmt;
}

std::string text(sqlite3_stmt *stmt, int column)
{
    // The text is fetched before its size, because sqlite3_column_bytes then gives the length of
    // that same UTF-8 form. A NULL column becomes an empty string.
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

// The plain CSV cell: quoted where it holds a separator, a quote or a line break (also ; and tab),
// an apostrophe before what a spreadsheet would run.
std::string csvCell(const std::string &cell)
{
    std::string value = cell;
    // Leading apostrophes are skipped to see what follows them, so text that already looks
    // protected gets one more: =1 becomes '=1 and '=1 becomes ''=1. The importer takes one off
    // again.
    std::size_t apostrophes = 0;
    while (apostrophes < value.size() && value[apostrophes] == '\'')
        ++apostrophes;
    if (apostrophes < value.size() && std::strchr("=+-@\t\r", value[apostrophes]))
        value.insert(value.begin(), '\'');
    if (value.find_first_of(",\"\r\n;\t") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (const char c : value) {
        // A quote inside a quoted cell is doubled: a"b is written as "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

int plainExportCsv(const QString &database, const QString &file)
{
    sqlite3 *db = open(database, SQLITE_OPEN_READONLY);
    Out out(file);
    std::string header;
    for (int c = 0; c < ColumnCount; ++c)
        header += (c ? "," : "") + std::string(Columns[c]);
    out.write(header + "\r\n");
    // The fixed user id has to be that of petar, whom main adds first and whose persons
    // tarnel-admin exports, or the two programs would not do the same work.
    sqlite3_stmt *stmt = selectPersons(db, 1);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < ColumnCount; ++c)
            row += (c ? "," : "") + csvCell(text(stmt, c + 1));
        out.write(row + "\r\n");
    }
    sqlite3_finalize(stmt);
    out.close();
    sqlite3_close(db);
    return 0;
}

// Escapes one value for a vCard line. Backslash, comma and semicolon get a backslash, and a line
// break becomes the two characters \n. The \r of a \r\n pair is dropped so that the pair gives one
// \n, not two; a lone \r still gives one.
std::string vcardText(const std::string &value)
{
    std::string escaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' || c == ',' || c == ';')
            escaped += std::string("\\") + c;
        else if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
            continue;
        else if (c == '\n' || c == '\r')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// A content line folded at 75 octets, never inside a UTF-8 character.
void line(std::string &card, const std::string &content)
{
    std::size_t start = 0;
    bool first = true;
    while (start < content.size()) {
        // Continuation lines start with a space that counts towards the 75 octets, so they carry
        // 74 of content. 160 octets are split into 75, 74 and 11.
        std::size_t end = std::min(content.size(), start + (first ? 75 : 74));
        // content[end] would be the first byte of the next piece. While it is a UTF-8 continuation
        // byte (10xxxxxx), the cut moves back until the whole character falls into the next piece.
        while (end < content.size() && end > start && (static_cast<unsigned char>(content[end]) & 0xC0) == 0x80)
            --end;
        card += (first ? "" : " ") + content.substr(start, end - start) + "\r\n";
        start = end;
        first = false;
    }
}

int plainExportVCard(const QString &database, const QString &file)
{
    sqlite3 *db = open(database, SQLITE_OPEN_READONLY);
    Out out(file);
    sqlite3_stmt *stmt = selectPersons(db, 1);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Values are escaped before the lines are put together, so the semicolons added below stay
        // separators while those in the data do not.
        std::string v[ColumnCount];
        for (int c = 0; c < ColumnCount; ++c)
            v[c] = vcardText(text(stmt, c + 1));
        std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
        line(card, "UID:urn:tarnel:person:" + std::to_string(sqlite3_column_int64(stmt, 0)));
        // The space is added only between two non-empty names. With neither name, the company
        // stands in as FN, a property that vCard 4.0 requires.
        std::string fn = v[1] + (v[1].empty() || v[0].empty() ? "" : " ") + v[0];
        line(card, "FN:" + (fn.empty() ? v[6] : fn));
        line(card, "N:" + v[0] + ";" + v[1] + ";;;");
        // With a department but no company the first component stays empty, as in ORG:;Sales, so
        // the department keeps its place.
        if (!v[6].empty() || !v[8].empty())
            line(card, "ORG:" + v[6] + (v[8].empty() ? "" : ";" + v[8]));
        if (!v[7].empty())
            line(card, "TITLE:" + v[7]);
        // ADR has seven components by position: the first two (post office box, extended address)
        // and the last (country) are left empty around street, city, state and postal code.
        if (!v[2].empty() || !v[3].empty() || !v[4].empty() || !v[5].empty())
            line(card, "ADR;TYPE=work:;;" + v[2] + ";" + v[3] + ";" + v[4] + ";" + v[5] + ";");
        if (!v[9].empty())
            line(card, "TEL;TYPE=work,voice;VALUE=text:" + v[9]);
        if (!v[10].empty())
            line(card, "TEL;TYPE=work,fax;VALUE=text:" + v[10]);
        if (!v[11].empty())
            line(card, "EMAIL;TYPE=work:" + v[11]);
        if (!v[12].empty())
            line(card, "NOTE:" + v[12]);
        card += "END:VCARD\r\n";
        out.write(card);
    }
    sqlite3_finalize(stmt);
    out.close();
    sqlite3_close(db);
    return 0;
}

// Works byte by byte, so letters that take several bytes in UTF-8 are not folded. The cast to
// unsigned char is needed because tolower is undefined for negative values other than EOF.
std::string lowered(const std::string &s)
{
    std::string l = s;
    for (char &c : l)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

// Reads the CSV of Tarnel's columns a piece at a time and inserts each row as it ends, in one
// transaction, its name-and-phone and name-and-e-mail keys looked up in an indexed table first.
int plainImportCsv(const QString &database, const QString &file)
{
    sqlite3 *db = open(database, SQLITE_OPEN_READWRITE);
    // One transaction spares a commit per row. The key table is temporary, so it lives outside the
    // database file being filled.
    sqlite3_exec(
        db, "BEGIN; CREATE TEMP TABLE k (K TEXT NOT NULL); CREATE INDEX k_k ON k (K);", nullptr, nullptr, nullptr);
    std::string sql = "INSERT INTO Person (SalesPersonID";
    for (const char *c : Columns)
        sql += std::string(", ") + c;
    sql += ") VALUES (2, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *find = nullptr;
    sqlite3_stmt *add = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "SELECT 1 FROM k WHERE K = ?", -1, &find, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO k (K) VALUES (?)", -1, &add, nullptr);
    FILE *in = std::fopen(file.toUtf8().constData(), "rb");
    std::vector<char> piece(1 << 20);
    std::vector<std::string> fields(1);
    // The parser's state (quoted, previous and the fields so far) lives outside the read loop, so
    // a cell or a doubled quote may straddle two pieces.
    bool quoted = false;
    bool header = true;
    char previous = 0;
    const auto endRow = [&] {
        // The first record is the header and is skipped; a later record without exactly 13 fields
        // is dropped.
        if (header || fields.size() != ColumnCount) {
            header = false;
        } else {
            const std::string who = lowered(fields[1]) + '\x1f' + lowered(fields[0]);
            std::string phone;
            for (const char c : fields[9])
                if (std::isdigit(static_cast<unsigned char>(c)))
                    phone += c;
            // First name Ana, last name Petrovic and phone +381 (11) 555 give ana, petrovic, phone
            // and 38111555, joined by \x1f. A missing phone or e-mail gives an empty key, which is
            // neither looked up nor stored. The e-mail literal is split because the e after \x1f
            // would be read as another hexadecimal digit.
            const std::string keys[2] = { phone.empty() ? "" : who + "\x1fphone\x1f" + phone,
                fields[11].empty() ? ""
                                   : who
                        + "\x1f"
                          "email\x1f"
                        + lowered(fields[11]) };
            bool known = false;
            for (const std::string &key : keys) {
                // One match is enough. A row with no keys is never known, so it is always
                // inserted.
                if (key.empty() || known)
                    continue;
                // SQLITE_STATIC makes SQLite use the string in place without a copy, so it must
                // stay unchanged until the step is done. Keys and fields both outlive their steps
                // here.
                sqlite3_bind_text(find, 1, key.data(), int(key.size()), SQLITE_STATIC);
                known = sqlite3_step(find) == SQLITE_ROW;
                sqlite3_reset(find);
            }
            if (!known) {
                // Only an inserted row leaves its keys behind, so later rows are compared with
                // those actually kept.
                for (const std::string &key : keys) {
                    if (key.empty())
                        continue;
                    sqlite3_bind_text(add, 1, key.data(), int(key.size()), SQLITE_STATIC);
                    sqlite3_step(add);
                    sqlite3_reset(add);
                }
                for (int c = 0; c < ColumnCount; ++c) {
                    std::string &f = fields[static_cast<std::size_t>(c)];
                    // Takes off the apostrophe that csvCell puts before a formula character. This
                    // happens after the keys were built from the fields as read.
                    if (!f.empty() && f[0] == '\'')
                        f.erase(0, 1);
                    sqlite3_bind_text(insert, c + 1, f.data(), int(f.size()), SQLITE_STATIC);
                }
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        // A row starts with one empty field and each comma outside quotes adds one, so 12 commas
        // make the 13 fields endRow expects.
        fields.assign(1, std::string());
    };
    std::size_t n = 0;
    while ((n = std::fread(piece.data(), 1, piece.size(), in)) > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = piece[i];
            // Inside quotes, commas and line breaks are data, and only a quote changes the state.
            if (quoted) {
                if (c == '"')
                    quoted = false;
                else
                    fields.back() += c;
            } else if (c == '"') {
                // A quote straight after a closing quote was half of a doubled one: add it and go
                // back inside. For "a""b" the second quote closes, the third adds " and reopens,
                // and the cell reads a"b.
                if (previous == '"')
                    fields.back() += '"';
                quoted = true;
            } else if (c == ',') {
                fields.emplace_back();
            } else if (c == '\n') {
                endRow();
            } else if (c != '\r') {
                fields.back() += c;
            }
            previous = c;
        }
    }
    std::fclose(in);
    // The statements are finalized first, since sqlite3_close refuses to close a connection that
    // still has some.
    sqlite3_finalize(insert);
    sqlite3_finalize(find);
    sqlite3_finalize(add);
    sqlite3_exec(db, "DROP TABLE k; COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The plain programs are this same executable started again by measure. These checks come
    // before the normal arguments are read, where the mode name would be taken for the number of
    // persons.
    if (args.size() == 4 && args.at(1) == QLatin1String("--plain-export-csv"))
        return plainExportCsv(args.at(2), args.at(3));
    if (args.size() == 4 && args.at(1) == QLatin1String("--plain-export-vcard"))
        return plainExportVCard(args.at(2), args.at(3));
    if (args.size() == 4 && args.at(1) == QLatin1String("--plain-import-csv"))
        return plainImportCsv(args.at(2), args.at(3));

    const int persons = args.size() > 1 ? args.at(1).toInt() : 300000;
    const QString folder = args.size() > 2 ? args.at(2) : QStringLiteral("/tmp/tarnel-bench-exchange");
    const int runs = args.size() > 3 ? args.at(3).toInt() : 3;
    const QString admin = QStringLiteral(TARNEL_PROGRAM_DIR "/tarnel-admin");
    const QString self = app.applicationFilePath();
    QDir().mkpath(folder);
    const QString db = folder + QStringLiteral("/bench.mdb");
    const QString made = folder + QStringLiteral("/bench.persons");
    // The database is reused only if the stored count matches: a file made for 300000 persons is
    // rebuilt when 50000 are asked for.
    if (!QFileInfo::exists(db) || QString::fromUtf8(fileBytes(made)).toInt() != persons) {
        QFile::remove(db);
        if (!run(admin, { QStringLiteral("init"), db })
            || !run(admin, { QStringLiteral("add-user"), db, "petar" }, "lozinka\n")
            || !run(admin, { QStringLiteral("add-user"), db, "ana" }, "lozinka\n")
            || !run(admin,
                { QStringLiteral("generate"), db, "petar", "--persons", QString::number(persons), "--entries", "0" }))
            return 1;
        // The count is written last, after all four commands have succeeded.
        QFile out(made);
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray::number(persons));
    }
    const auto fresh = [&](const QString &name) {
        QString path = folder + QLatin1Char('/') + name;
        // QFile::copy does not overwrite, so the copy of the previous round has to go first.
        // Starting from db each time also keeps earlier imports from turning the rows into
        // duplicates.
        QFile::remove(path);
        QFile::copy(db, path); // the same users; the imports go to ana, who has no persons
        return path;
    };
    const auto gone = [](const QString &path) { QFile::remove(path); };

    // These values index ms and peak, which have eight entries, so a new step needs both vectors
    // enlarged.
    enum { Start, ExportCsv, PlainExportCsv, ExportVCard, PlainExportVCard, ImportCsv, PlainImportCsv, ImportVCard };
    const char *const names[] = { "tarnel-admin path (start)", "export-csv", "plain export-csv", "export-vcard",
        "plain export-vcard", "import-csv", "plain import-csv", "import-vcard" };
    std::vector<std::vector<double>> ms(8), peak(8);
    const QString csv = folder + QStringLiteral("/out.csv");
    const QString vcf = folder + QStringLiteral("/out.vcf");
    const auto take = [&](int step, const Measure &m) {
        if (m.ms >= 0) {
            ms[step].push_back(m.ms);
            peak[step].push_back(static_cast<double>(m.peakKiB) / 1024.0);
        }
    };
    for (int r = 0; r < runs; ++r) {
        take(Start, measure(admin, { QStringLiteral("path") }));
        // Old output is removed so that each round's exports create their files anew.
        for (const QString &f : { csv, vcf, csv + "2", vcf + "2" })
            gone(f);
        take(ExportCsv, measure(admin, { QStringLiteral("export-csv"), db, "petar", csv }));
        take(PlainExportCsv, measure(self, { QStringLiteral("--plain-export-csv"), db, csv + "2" }));
        take(ExportVCard, measure(admin, { QStringLiteral("export-vcard"), db, "petar", vcf }));
        take(PlainExportVCard, measure(self, { QStringLiteral("--plain-export-vcard"), db, vcf + "2" }));
        const QString into = fresh(QStringLiteral("import.mdb"));
        // Both CSV imports read the file tarnel-admin exported earlier in this round, so the
        // exports must stay ahead of the imports. The copies made by fresh fall outside the timed
        // part.
        take(ImportCsv, measure(admin, { QStringLiteral("import-csv"), into, "ana", csv }));
        const QString plainInto = fresh(QStringLiteral("plain-import.mdb"));
        take(PlainImportCsv, measure(self, { QStringLiteral("--plain-import-csv"), plainInto, csv }));
        const QString cards = fresh(QStringLiteral("import-vcard.mdb"));
        take(ImportVCard, measure(admin, { QStringLiteral("import-vcard"), cards, "ana", vcf }));
    }
    // Takes its vector by value so that sorting leaves the recorded order alone. 3, 1, 2 gives 2;
    // 1, 2, 3, 4 gives 2.5; no successful run gives -1.
    const auto median = [](std::vector<double> v) {
        if (v.empty())
            return -1.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double start = median(peak[Start]);
    std::printf("%d persons, %d runs (medians)\n\n", persons, runs);
    std::printf("| command | tarnel-admin | peak | above start | plain streaming program | peak | time ratio |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    // A negative plain means there is no streaming counterpart, and those cells stay blank. The
    // ratio is tarnel-admin's time over the plain program's: 3 s against 2 s prints 1.50, so above
    // 1 means slower.
    const auto row = [&](const char *name, int step, int plain) {
        const double t = median(ms[step]);
        const double p = median(peak[step]);
        if (plain < 0) {
            std::printf("| %s | %.2f s | %.0f MiB | %.0f MiB | | | |\n", name, t / 1000, p, p - start);
            return;
        }
        const double pt = median(ms[plain]);
        std::printf("| %s | %.2f s | %.0f MiB | %.0f MiB | %.2f s | %.0f MiB | %.2f |\n", name, t / 1000, p, p - start,
            pt / 1000, median(peak[plain]), t / pt);
    };
    row("export-csv", ExportCsv, PlainExportCsv);
    row("export-vcard", ExportVCard, PlainExportVCard);
    row("import-csv", ImportCsv, PlainImportCsv);
    row("import-vcard", ImportVCard, -1);
    std::printf("\nstart (tarnel-admin path): %.0f MiB; import-vcard / import-csv time: %.2f\n", start,
        median(ms[ImportVCard]) / median(ms[ImportCsv]));
    (void)names;
    return 0;
}
