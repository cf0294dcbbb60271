#include "data/CSalesPerson.h"

#include "data/CContactEntries.h"
#include "data/CPersons.h"
#include "data/LoginPrompt.h"
#include "data/PasswordCheck.h"
#include "data/QueryTexts.h"
#include "data/ServerNotice.h"
#include "platform/dao/Dao.h"
#include "records/DatabaseChoice.h"
#include "records/UserKey.h"

#include <algorithm>

namespace {

const QString NotFoundMessage = QStringLiteral("Uneto ime i lozinka nisu nadjeni.");
const QString OpenSourceFailed = QStringLiteral("Error in accessing database");
const QString SearchFailed = QStringLiteral("Greska u pristupu bazi");

} // namespace

CSalesPerson::CSalesPerson(LoginPrompt &prompt, const QString &programFolder)
{
    try {
        m_databaseName = DatabaseChoice::chosen(programFolder);
    } catch (const Error &error) {
        throw Error(ErrInit, QStringLiteral("CSalesPerson:Init"), error.description());
    }

    if (dao::isServerUri(m_databaseName)) {
        // The server is asked whether it answers before anyone types a password.
        try {
            dao::DBEngine::Workspaces(0).CheckServer(m_databaseName);
        } catch (const Error &error) {
            throw serverUnavailable(error);
        }
        LoginOnServer(prompt);
    } else {
        try {
            m_db = dao::DBEngine::Workspaces(0).OpenDatabase(m_databaseName);
        } catch (const Error &error) {
            throw Error(ErrInit, QStringLiteral("CSalesPerson:Init"), error.description());
        }
        Login(prompt);
    }

    if (m_valid == True) {
        m_persons = std::make_unique<CPersons>();
        // On a server the person list opens once the log is shown (or when it is needed first),
        // so that the start-up does not wait for its round trips.
        if (m_serverLogin) {
            m_persons->InitOnFirstUse(*m_db, m_userID);
            m_contacts = std::make_unique<CContactEntries>();
            return;
        }
        try {
            m_persons->Init(*m_db, m_userID);
        } catch (const Error &error) {
            // A file without the person table, or without one of its columns, is damaged: the
            // start ends as it does without the sales person table, not valid, the failure told.
            m_persons.reset();
            m_valid = False;
            m_loginFailed = true;
            report(prompt, OpenSourceFailed, error.description(), error.number());
            return;
        }
        m_contacts = std::make_unique<CContactEntries>();
    }
}

CSalesPerson::~CSalesPerson()
{
    if (m_serverLogin)
        dao::DBEngine::Workspaces(0).clearServerLogin();
    m_persons.reset();
    m_contacts.reset();
    if (m_db) {
        try {
            m_db->Close();
        } catch (const Error &) {
            // Nothing is left to save; the connection goes with the object.
        }
        m_db.reset();
    }
}

void CSalesPerson::Login(LoginPrompt &frm)
{
    m_valid = False;
    m_loginFailed = false;

    std::unique_ptr<dao::Recordset> rsLogin;
    try {
        rsLogin = m_db->OpenRecordset(queries::loginSource(), dao::dbOpenDynaset);
    } catch (const Error &error) {
        m_loginFailed = true;
        report(frm, OpenSourceFailed, error.description(), error.number());
        return;
    }

    while (m_valid != True) {
        bool canceled = true;
        try {
            frm.Display();
            canceled = frm.Canceled() != 0;
        } catch (const Error &) {
            canceled = true;
        }
        if (canceled)
            break;

        // The name is a value compared with the column, never part of the query's wording.
        bool found = false;
        QVariant storedHash;
        try {
            rsLogin->FindFirst(dao::Criterion { QStringLiteral("UserName"), frm.UserName().toUpper() });
            found = !rsLogin->NoMatch();
            if (found)
                storedHash = rsLogin->Collect(QStringLiteral("PassWord"));
        } catch (const Error &error) {
            m_loginFailed = true;
            report(frm, SearchFailed, error.description(), error.number());
            break;
        }

        bool matched = false;
        try {
            // An unknown name costs the same check as a wrong password (against a dummy hash).
            matched = PasswordCheck::matches(found ? storedHash : QVariant(), frm.PassWord()) && found;
        } catch (const Error &error) {
            m_loginFailed = true;
            report(frm, SearchFailed, error.description(), error.number());
            break;
        }
        if (!matched) {
            frm.Message(NotFoundMessage);
            continue;
        }

        // A row whose key cannot be read is no login: without a key nothing of the user's can
        // be found, and logging in as user 0 would show someone else's data or none.
        qint32 key = 0;
        long number = 0;
        QString description;
        try {
            if (!readUserKey(rsLogin->Collect(QStringLiteral("salesPersonID")), key, number, description)) {
                m_loginFailed = true;
                report(frm, SearchFailed, description, number);
                break;
            }
        } catch (const Error &error) {
            m_loginFailed = true;
            report(frm, SearchFailed, error.description(), error.number());
            break;
        }
        setUserID(key);
        m_valid = True;
    }

    try {
        rsLogin->Close();
    } catch (const Error &) {
        // Only the statement is released here; the database stays open.
    }
}

Error CSalesPerson::serverUnavailable(const Error &error) const
{
    return Error(ErrInit, QStringLiteral("CSalesPerson:Init"),
        QStringLiteral("Baza podataka na serveru %1 nije dostupna. Program ce biti zatvoren.\n\n%2")
            .arg(m_databaseName, error.description()));
}

void CSalesPerson::LoginOnServer(LoginPrompt &frm)
{
    // The server checks the name and the password: each sales person is a role of its own, and no
    // table on the server holds a password.
    m_valid = False;
    m_loginFailed = false;
    while (m_valid != True) {
        bool canceled = true;
        try {
            frm.Display();
            canceled = frm.Canceled() != 0;
        } catch (const Error &) {
            canceled = true;
        }
        if (canceled)
            break;

        const QString name = frm.UserName().toUpper();
        const QString password = frm.PassWord();
        // Without a password of its own libpq would take one from the environment or the user's
        // password file: the login is the dialog's, or none.
        if (name.isEmpty() || password.isEmpty()) {
            frm.Message(NotFoundMessage);
            continue;
        }
        std::unique_ptr<dao::Database> db;
        try {
            db = dao::DBEngine::Workspaces(0).OpenDatabase(m_databaseName, name, password);
        } catch (const Error &error) {
            if (error.number() == dao::ErrBadLogin) {
                frm.Message(NotFoundMessage);
                continue;
            }
            // Only a standby answered (the primary is down, the standby not promoted yet): a
            // moment later the same login may work.
            if (error.number() == dao::ErrReadOnly) {
                report(frm,
                    QStringLiteral("Server %1 trenutno ne prima prijave: radi samo rezervni server baze, koji jos "
                                   "nije preuzeo mesto glavnog. Pokusajte ponovo za koji trenutak.")
                        .arg(m_databaseName),
                    error.description(), error.number());
                continue;
            }
            // The server is there but full: the user may close another desktop and try again.
            if (const QString notice = sessionLimitNotice(error); !notice.isNull()) {
                report(frm, notice, error.description(), error.number());
                continue;
            }
            throw serverUnavailable(error);
        }
        // A server that lets a role in without its password would let anyone in by name alone.
        if (!db->PasswordChecked()) {
            db->Close();
            throw Error(ErrInit, QStringLiteral("CSalesPerson:Init"),
                QStringLiteral("Server %1 primio je prijavu bez provere lozinke. Prijava nije bezbedna: server "
                               "mora da proverava lozinku svakog korisnika (scram-sha-256 u pg_hba.conf). "
                               "Program ce biti zatvoren.")
                    .arg(m_databaseName));
        }

        // The windows' dynasets read their keys on a second session: its login goes on while the
        // key is read and the dynasets are described.
        db->PrepareKeyReads();

        // The user's own SalesPerson row gives the user key; the server shows each role its own row.
        qint32 key = 0;
        long number = 0;
        QString description;
        try {
            // Read at once rather than through a dynaset: one round trip, and no key read on a
            // session of its own for a row that is only looked at.
            const std::vector<std::vector<QVariant>> rows
                = db->ReadRows(queries::serverLoginKey(), queries::startUpTables());
            const auto own = std::find_if(rows.begin(), rows.end(),
                [&name](const std::vector<QVariant> &row) { return dao::valuesMatch(row.at(1), name); });
            if (own == rows.end()) {
                number = dao::ErrNoCurrentRecord;
                description = QStringLiteral("The server let the role %1 in, but the table SalesPerson has no row "
                                             "for it: tarnel-admin add-user makes both.")
                                  .arg(name);
            } else if (readUserKey(own->at(0), key, number, description)) {
                number = 0;
            }
            // The key read's session must be let in too: a limit that leaves room for the
            // login's session alone is told here, where the user can close another desktop
            // and try again. Its login has overlapped the key's read, so little is waited for.
            if (number == 0)
                db->AwaitKeyReads();
        } catch (const Error &error) {
            number = error.number();
            description = error.description();
            // The login's own session was let in, the read's was not (it needs a second one).
            if (const QString notice = sessionLimitNotice(error); !notice.isNull()) {
                db.reset();
                report(frm, notice, description, number);
                continue;
            }
        }
        if (number != 0) {
            m_loginFailed = true;
            report(frm, SearchFailed, description, number);
            break;
        }
        m_db = std::move(db);
        // The data controls open their own connections with the same login.
        dao::DBEngine::Workspaces(0).setServerLogin(m_databaseName, name, password);
        m_serverLogin = true;
        setUserID(key);
        m_valid = True;
    }
}

void CSalesPerson::report(UserNotice &notice, const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode)
{
    try {
        // The log and the user see the number as the platform's 32-bit error code.
        notice.ErrorDisplay(sUserMsg, sInternalMsg, static_cast<qint32>(lInternalCode));
    } catch (const Error &) {
        // The log could not be written; the login goes on as if the report had been made.
    }
}
