#include "PersonStore.h"

#include "AdminDatabase.h"
#include "ConsoleOutput.h"
#include "PersonColumns.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"

#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <QUuid>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

QString selectSql()
{
    QStringList names;
    for (const PersonColumn &column : personColumns())
        names << QLatin1String(column.name);
    // PersonID is result column 0 and the texts start at 1, which is where load begins counting.
    // PersonID at the end of the ordering keeps persons with equal names in a fixed order.
    return QStringLiteral(
        "SELECT PersonID, %1 FROM Person WHERE SalesPersonID = ? ORDER BY LastName, FirstName, PersonID")
        .arg(names.join(QStringLiteral(", ")));
}

QString insertSql()
{
    QStringList names;
    QStringList marks;
    for (const PersonColumn &column : personColumns()) {
        names << QLatin1String(column.name);
        marks << QStringLiteral("?");
    }
    // Parameter 1 is SalesPersonID and the texts start at 2, as import binds them.
    return QStringLiteral("INSERT INTO Person (SalesPersonID, %1) VALUES (?, %2)")
        .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// Two entries are the same person when their names match (without regard to case and blanks)
// and they share a phone or an e-mail; entries without a name, when their companies match and
// they share a phone or an e-mail. Entries with neither are never taken for one another.
// The text with its blanks of any kind and number as one space and cut at both ends, in case
// folded, added to out. A text of ASCII with single spaces inside (most names, every e-mail) is
// only lowered, which comes to the same without two copies made on the way.
void appendFolded(QString &out, const QString &text)
{
    const qsizetype size = text.size();
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    bool plain = size == 0 || (units[0] != u' ' && units[size - 1] != u' ');
    for (qsizetype i = 0; plain && i < size; ++i) {
        const char16_t c = units[i];
        plain = c < 0x80 && (c > 0x20 || (c == u' ' && units[i - 1] != u' '));
    }
    if (!plain) {
        out += text.simplified().toCaseFolded();
        return;
    }
    const qsizetype start = out.size();
    out.resize(start + size);
    char16_t *to = reinterpret_cast<char16_t *>(out.data()) + start;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        to[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
}

// The digits of a phone, with a plus that comes before them, added to out.
void appendPhoneKey(QString &out, const QString &phone)
{
    const qsizetype start = out.size();
    for (const QChar c : phone) {
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= 0x80 && c.isDigit()) || (u == u'+' && out.size() == start))
            out += c;
    }
}

// The filter of Importer::known: 2^25 bits (4 MiB). Of the keys that are in no row, one in about
// 1,600 is looked up all the same beside a million keys, one in 5 beside ten million.
constexpr int FilterBits = 25;

std::array<quint64, 3> filterBits(qint64 hash, qint64 check)
{
    const auto a = static_cast<quint64>(check);
    const auto b = static_cast<quint64>(hash);
    constexpr quint64 mask = (quint64(1) << FilterBits) - 1;
    return { a & mask, (a >> FilterBits) & mask, (b >> 7) & mask };
}

using console::print;

} // namespace

namespace personStore {

void forEach(dao::Connection &db, qint64 salesPersonID, const std::function<void(const CPerson &)> &each)
{
    dao::Statement select(db, selectSql(), admin::source());
    dao::StatementScope scope(select);
    // A server hands the rows over a chunk at a time (inside the caller's transaction).
    select.readInChunks(1000);
    select.bindInt64(1, salesPersonID);
    while (select.step()) {
        CPerson person;
        person.setID(static_cast<qint32>(select.int64(0)));
        int index = 1;
        for (const PersonColumn &column : personColumns())
            person.setText(column.field, select.text(index++));
        each(person);
    }
}

QList<CPerson> load(dao::Connection &db, qint64 salesPersonID)
{
    QList<CPerson> persons;
    forEach(db, salesPersonID, [&persons](const CPerson &person) { persons << person; });
    return persons;
}

CardUids::CardUids(dao::Connection &db, qint64 salesPersonID)
{
    if (!db.table(db.defaultSchema(), QStringLiteral("CardDavCard")).has_value())
        return;
    dao::Statement select(db,
        QStringLiteral("SELECT c.PersonID, c.UID FROM CardDavCard c JOIN CardDavBook b ON b.BookID = c.BookID "
                       "WHERE b.SalesPersonID = ? ORDER BY c.CardID DESC"),
        admin::source());
    dao::StatementScope scope(select);
    select.bindInt64(1, salesPersonID);
    // The first card of a person comes last and stays.
    while (select.step()) {
        if (!select.text(1).isEmpty())
            m_synced.insert(static_cast<qint32>(select.int64(0)), select.text(1));
    }
}

QString CardUids::of(qint32 personID) const
{
    const auto synced = m_synced.constFind(personID);
    if (synced != m_synced.cend())
        return *synced;
    // A name-based UUID (RFC 4122, version 5) of "Person/<key>", in a namespace of Tarnel's own:
    // the SHA-1 of the namespace and the name, its version and variant bits set.
    static const QByteArray ns = QUuid(QStringLiteral("6f1c3a52-8d0e-4b7a-9c55-2e4f7d1b9a30")).toRfc4122();
    char name[32] = "Person/";
    const auto [end, error] = std::to_chars(name + 7, name + sizeof name, personID);
    Q_ASSERT(error == std::errc());
    m_hash.reset();
    m_hash.addData(ns);
    m_hash.addData(QByteArrayView(name, end - name));
    std::array<unsigned char, 16> bytes {};
    std::memcpy(bytes.data(), m_hash.resultView().data(), bytes.size());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    // xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx
    QString text(36, Qt::Uninitialized);
    QChar *out = text.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = QLatin1Char('-');
        *out++ = QLatin1Char("0123456789abcdef"[bytes[i] >> 4]);
        *out++ = QLatin1Char("0123456789abcdef"[bytes[i] & 0x0F]);
    }
    return text;
}

// The session's table of the keys of the persons the user has, for the duplicate check of one
// import; dropped when the import ends.
const QString KeyTable = QStringLiteral("tarnel_import_keys");

// The keys of one person, made in texts kept from one person to the next: none, or its name
// (or company) with its phone, with its e-mail, or with both.
struct Importer::Keys
{
    QString who;
    std::array<QString, 2> texts;
    std::array<bool, 2> byPhone {};
    int count = 0;

    void make(const CPerson &person)
    {
        count = 0;
        who.resize(0);
        appendFolded(who, person.FirstName());
        who += QChar(0);
        appendFolded(who, person.LastName());
        if (who.size() == 1) {
            who.resize(0);
            appendFolded(who, person.Company());
            if (who.isEmpty())
                return;
            who.prepend(QStringLiteral("company") + QChar(0));
        }
        add(u"phone", person.Phone(), true);
        add(u"email", person.EMail(), false);
    }

    void add(QStringView kind, const QString &value, bool phone)
    {
        QString &key = texts.at(static_cast<std::size_t>(count));
        key.resize(0);
        key += who;
        key += QChar(0);
        key += kind;
        key += QChar(0);
        const qsizetype start = key.size();
        if (phone)
            appendPhoneKey(key, value);
        else
            appendFolded(key, value);
        if (key.size() > start)
            byPhone.at(static_cast<std::size_t>(count++)) = phone;
    }
};

Importer::Importer(dao::Connection &db, qint64 salesPersonID, bool allowDuplicates)
    : m_db(db)
    , m_salesPersonID(salesPersonID)
    , m_allowDuplicates(allowDuplicates)
    , m_transaction(std::make_unique<dao::Transaction>(db, admin::source()))
    , m_keys(std::make_unique<Keys>())
{
    m_insert = std::make_unique<dao::Statement>(db, insertSql(), admin::source());
    if (allowDuplicates)
        return;
    // Seeds of this import's own, drawn anew each time: no file can be made to give a key the
    // hashes of another.
    m_seeds = { static_cast<std::size_t>(QRandomGenerator::system()->generate64()),
        static_cast<std::size_t>(QRandomGenerator::system()->generate64()) };
    m_filter.assign(std::size_t(1) << (FilterBits - 6), 0);
    // SQLite keeps a session's temporary tables in a file of their own with a small cache (2 MiB):
    // the keys of a few hundred thousand persons, looked up in no order, went to and from that
    // file. 16 MiB holds those of about 600,000 keys and keeps the import's memory bounded.
    if (db.engine() == dao::Engine::Sqlite)
        db.execute(QStringLiteral("PRAGMA temp.cache_size = -16384"), admin::source());
    // The first hash is the row's key (SQLite's own row number, a server's primary key), the
    // second is compared beside it.
    db.execute(
        QStringLiteral("CREATE TEMP TABLE %1 (KeyHash %2 PRIMARY KEY, KeyCheck BIGINT NOT NULL)")
            .arg(KeyTable, db.engine() == dao::Engine::Sqlite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT")),
        admin::source());
    m_lookUp = std::make_unique<dao::Statement>(
        db, QStringLiteral("SELECT 1 FROM %1 WHERE KeyHash = ? AND KeyCheck = ?").arg(KeyTable), admin::source());
    m_remember = std::make_unique<dao::Statement>(db,
        QStringLiteral("INSERT INTO %1 (KeyHash, KeyCheck) VALUES (?, ?) ON CONFLICT DO NOTHING").arg(KeyTable),
        admin::source());
    dao::Statement select(db, selectSql(), admin::source());
    dao::StatementScope scope(select);
    select.bindInt64(1, salesPersonID);
    while (select.step()) {
        CPerson person;
        int index = 1;
        for (const PersonColumn &column : personColumns())
            person.setText(column.field, select.text(index++));
        m_keys->make(person);
        for (int k = 0; k < m_keys->count; ++k)
            remember(hashed(m_keys->texts.at(static_cast<std::size_t>(k))));
    }
}

// Statements go before the transaction: an import that did not commit is rolled back whole, its
// table of keys with it.
Importer::~Importer() = default;

// A key as the table holds it: two 64-bit hashes of its text (a server's text takes no NUL). Two
// keys of a million persons' share the first by chance about once in 10^7 imports: then the
// second is not stored, and a person with it is imported as no duplicate. A person is taken for
// a duplicate it is not only if both hashes match, about once in 10^26 imports.
Importer::KeyHash Importer::hashed(const QString &key) const
{
    const auto hash64 = [&key](std::size_t seed) {
        if constexpr (sizeof(std::size_t) >= 8)
            return static_cast<qint64>(qHash(QStringView(key), seed));
        else
            return static_cast<qint64>(
                (quint64(qHash(QStringView(key), seed)) << 32) | quint64(qHash(QStringView(key), seed ^ 0x9e3779b9U)));
    };
    return { hash64(m_seeds[0]), hash64(m_seeds[1]) };
}

bool Importer::known(const KeyHash &key)
{
    for (const quint64 bit : filterBits(key.hash, key.check)) {
        if (!(m_filter[bit >> 6] & (quint64(1) << (bit & 63))))
            return false;
    }
    dao::StatementScope scope(*m_lookUp);
    m_lookUp->bindInt64(1, key.hash);
    m_lookUp->bindInt64(2, key.check);
    return m_lookUp->step();
}

void Importer::remember(const KeyHash &key)
{
    for (const quint64 bit : filterBits(key.hash, key.check))
        m_filter[bit >> 6] |= quint64(1) << (bit & 63);
    m_remember->bindInt64(1, key.hash);
    m_remember->bindInt64(2, key.check);
    m_remember->run();
}

std::optional<Skip> Importer::add(int line, const CPerson &person)
{
    if (!m_allowDuplicates) {
        Keys &keys = *m_keys;
        keys.make(person);
        std::array<KeyHash, 2> hashes {};
        for (int k = 0; k < keys.count; ++k) {
            hashes.at(static_cast<std::size_t>(k)) = hashed(keys.texts.at(static_cast<std::size_t>(k)));
            if (!known(hashes.at(static_cast<std::size_t>(k))))
                continue;
            ++m_duplicates;
            const bool byPhone = keys.byPhone.at(static_cast<std::size_t>(k));
            const bool nameless = person.FirstName().trimmed().isEmpty() && person.LastName().trimmed().isEmpty();
            return Skip { line,
                QStringLiteral("%1 (%2 \"%3\") not imported: a person with the same %4 and %2 is already in the "
                               "address book")
                    .arg(personLabel(person), byPhone ? QStringLiteral("phone") : QStringLiteral("e-mail"),
                        byPhone ? person.Phone() : person.EMail(),
                        nameless ? QStringLiteral("company") : QStringLiteral("name")) };
        }
        for (int k = 0; k < keys.count; ++k)
            remember(hashes.at(static_cast<std::size_t>(k)));
    }
    m_insert->bindInt64(1, m_salesPersonID);
    int index = 2;
    for (const PersonColumn &column : personColumns())
        m_insert->bindText(index++, person.text(column.field));
    m_insert->run();
    ++m_imported;
    return std::nullopt;
}

void Importer::commit()
{
    m_lookUp.reset();
    m_remember.reset();
    m_insert.reset();
    if (!m_allowDuplicates)
        m_db.execute(QStringLiteral("DROP TABLE %1").arg(KeyTable), admin::source());
    m_transaction->commit();
    m_transaction.reset();
}

ImportResult import(dao::Connection &db, qint64 salesPersonID, const QList<Candidate> &candidates, bool allowDuplicates)
{
    ImportResult result;
    Importer importer(db, salesPersonID, allowDuplicates);
    for (const Candidate &candidate : candidates) {
        if (std::optional<Skip> skip = importer.add(candidate))
            result.duplicateLines.append(*skip);
    }
    importer.commit();
    result.imported = importer.imported();
    result.duplicates = importer.duplicates();
    return result;
}

void reportSkip(const QString &fileName, const Skip &skip)
{
    print(stderr, QStringLiteral("%1:%2: %3\n").arg(fileName, QString::number(skip.line), skip.reason));
}

void reportSummary(const QString &fileName, const QString &userName, int read, int imported, int duplicates,
    int refused, int unreadable, const QString &ignoredNote)
{
    if (duplicates > 0)
        print(stderr,
            QStringLiteral("warning: %1 duplicate(s) skipped; import them all the same with "
                           "--allow-duplicates\n")
                .arg(duplicates));
    if (!ignoredNote.isEmpty())
        print(stderr, ignoredNote + QLatin1Char('\n'));
    print(stdout,
        QStringLiteral("%1: read %2 person(s): %3 imported for %4, %5 skipped, %6 unreadable.\n")
            .arg(fileName, QString::number(read), QString::number(imported), userName,
                QString::number(duplicates + refused), QString::number(unreadable)));
}

void report(const QString &fileName, const QString &userName, int read, const ImportResult &result,
    const QList<Skip> &unreadable, const QString &ignoredNote)
{
    QList<Skip> all = unreadable + result.skipped + result.duplicateLines;
    std::stable_sort(all.begin(), all.end(), [](const Skip &a, const Skip &b) { return a.line < b.line; });
    for (const Skip &skip : all)
        reportSkip(fileName, skip);
    reportSummary(fileName, userName, read, result.imported, result.duplicates, static_cast<int>(result.skipped.size()),
        static_cast<int>(unreadable.size()), ignoredNote);
}

int exitStatus(int imported, int duplicates, int refused)
{
    // A duplicate is a person the address book has already: as good as imported.
    if (imported == 0 && duplicates == 0)
        return 1;
    return refused > 0 ? 2 : 0;
}

int exitStatus(const ImportResult &result, const QList<Skip> &unreadable)
{
    return exitStatus(result.imported, result.duplicates, static_cast<int>(result.skipped.size() + unreadable.size()));
}

} // namespace personStore
