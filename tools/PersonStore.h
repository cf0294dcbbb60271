#pragma once

#include "records/CPerson.h"

#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dao {
class Connection;
class Statement;
class Transaction;
} // namespace dao

// Reading and adding a sales person's persons for the import and export commands.
namespace personStore {

// The user's persons, by last name and first name as the person list orders them, each loaded
// through CPerson's set procedures as the program loads them (null columns as empty texts).
QList<CPerson> load(dao::Connection &db, qint64 salesPersonID);
// The same one at a time, none held: each person to each, in that order.
void forEach(dao::Connection &db, qint64 salesPersonID, const std::function<void(const CPerson &)> &each);

// The UID of each person's card in an export: the UID the sync gave the person's card on a
// CardDAV server where it has one (the first, by the order the cards were recorded), else one
// made from the key alone, so that the same person has the same UID in every export.
class CardUids
{
public:
    CardUids(dao::Connection &db, qint64 salesPersonID);
    QString of(qint32 personID) const;

private:
    QHash<qint32, QString> m_synced; // only the persons the sync keeps
    mutable QCryptographicHash m_hash { QCryptographicHash::Sha1 };
};

// One person read from a file: the file line it came from and the person as normalised.
struct Candidate
{
    int line = 0;
    CPerson person;
};

// A person not imported, and why.
struct Skip
{
    int line = 0;
    QString reason;
};

struct ImportResult
{
    int imported = 0;
    QList<Skip> skipped; // refused
    int duplicates = 0;
    QList<Skip> duplicateLines;
};

// Adds persons to the user's address book one at a time inside one transaction, so that a file
// of any size is imported in the memory of one person: the duplicate check looks up each
// person's keys in a table of the session's own (indexed, on disk) rather than in a list in memory.
// Nothing is stored unless commit() is called.
class Importer
{
public:
    Importer(dao::Connection &db, qint64 salesPersonID, bool allowDuplicates);
    ~Importer();
    Importer(const Importer &) = delete;
    Importer &operator=(const Importer &) = delete;

    // Adds the person, or when it is a duplicate skips it: then the skip says why.
    std::optional<Skip> add(const Candidate &candidate) { return add(candidate.line, candidate.person); }
    std::optional<Skip> add(int line, const CPerson &person);
    void commit();

    int imported() const { return m_imported; }
    int duplicates() const { return m_duplicates; }

private:
    struct Keys;
    struct KeyHash
    {
        qint64 hash = 0;
        qint64 check = 0;
    };
    KeyHash hashed(const QString &key) const;
    bool known(const KeyHash &key);
    void remember(const KeyHash &key);

    dao::Connection &m_db;
    qint64 m_salesPersonID;
    bool m_allowDuplicates;
    std::unique_ptr<dao::Transaction> m_transaction;
    std::unique_ptr<dao::Statement> m_insert;
    std::unique_ptr<dao::Statement> m_lookUp;
    std::unique_ptr<dao::Statement> m_remember;
    std::unique_ptr<Keys> m_keys;
    std::array<std::size_t, 2> m_seeds {};
    // Three bits of each key the table holds: a key with one of its bits unset is in no row, and
    // is not looked up (a filter of a fixed size, however many keys).
    std::vector<quint64> m_filter;
    int m_imported = 0;
    int m_duplicates = 0;
};

// Adds the candidates to the user's address book in one transaction (an Importer's): every text column set
// whole (empty ones as zero-length texts), SalesPersonID the user's. A candidate that is the
// same person as one already there (or earlier in the same file) is skipped as a duplicate
// unless allowDuplicates: the same names and a shared phone or e-mail, or for entries without a
// name the same company and a shared phone or e-mail.
ImportResult import(
    dao::Connection &db, qint64 salesPersonID, const QList<Candidate> &candidates, bool allowDuplicates);

// Prints what an import did: the summary on standard output, each skipped person and any
// ignored input on standard error.
void report(const QString &fileName, const QString &userName, int read, const ImportResult &result,
    const QList<Skip> &unreadable, const QString &ignoredNote);

// The pieces of report for an import that reports as it goes: one person skipped, and the end
// (the duplicates' warning, the ignored input and the summary).
void reportSkip(const QString &fileName, const Skip &skip);
void reportSummary(const QString &fileName, const QString &userName, int read, int imported, int duplicates,
    int refused, int unreadable, const QString &ignoredNote);
// exitStatus of the counts (refused: the persons refused and the cards or rows not read).
int exitStatus(int imported, int duplicates, int refused);

// 0 when every person was imported or skipped as a duplicate, 2 when some were refused or
// unreadable and the rest imported (or already there), 1 when nothing could be imported.
int exitStatus(const ImportResult &result, const QList<Skip> &unreadable);

} // namespace personStore
