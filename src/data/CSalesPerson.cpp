#include "data/CSalesPerson.h"

#include "data/CContactEntries.h"
#include "data/CPersons.h"
#include "data/LoginPrompt.h"
#include "data/PasswordCheck.h"
#include "data/QueryTexts.h"
#include "data/UserKey.h"
#include "platform/dao/Dao.h"

namespace {

const QString NotFoundMessage = QStringLiteral("Uneto ime i lozinka nisu nadjeni.");
const QString OpenSourceFailed = QStringLiteral("Error in accessing database");
const QString SearchFailed = QStringLiteral("Greska u pristupu bazi");
const QString PersonsFailed = QStringLiteral("Adresar nije moguce ucitati.");

} // namespace

CSalesPerson::CSalesPerson(LoginPrompt &prompt, const QString &programFolder)
    : m_databaseName(CApplication::folderWithSeparator(programFolder) + QStringLiteral("tarnel.mdb"))
{
    try {
        m_db = dao::DBEngine::Workspaces(0).OpenDatabase(m_databaseName);
    } catch (const Error &error) {
        throw Error(ErrInit, QStringLiteral("CSalesPerson:Init"), error.description());
    }

    Login(prompt);

    if (m_valid == True) {
        m_persons = std::make_unique<CPersons>();
        try {
            m_persons->Init(*m_db, m_userID);
        } catch (const Error &error) {
            // The login stands; the address book then has no rows to offer, so say so now rather
            // than at the first use of the list.
            report(prompt, PersonsFailed, error.description(), error.number());
        }
        m_contacts = std::make_unique<CContactEntries>();
    }
}

CSalesPerson::~CSalesPerson()
{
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

void CSalesPerson::report(UserNotice &notice, const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode)
{
    try {
        // The log and the user see the number as the platform's 32-bit error code.
        notice.ErrorDisplay(sUserMsg, sInternalMsg, static_cast<qint32>(lInternalCode));
    } catch (const Error &) {
        // The log could not be written; the login goes on as if the report had been made.
    }
}
