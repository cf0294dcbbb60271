#pragma once

#include "app/CApplication.h"
#include "platform/Error.h"

#include <QString>
#include <QVariant>
#include <memory>

namespace dao {
class Database;
}

class CContactEntries;
class CPersons;
class LoginPrompt;
class UserNotice;

// The logged-in sales person. Creating one opens the contact database beside the program and
// runs the login loop with the given prompt until a user name and password match, the user
// gives up, or the sales person table cannot be read; a valid login then prepares the user's
// person list and contact entries. The object owns all three and closes them when released.
class CSalesPerson
{
public:
    static constexpr long ErrInit = Error::ObjectError + 1; // "CSalesPerson:Init"
    static constexpr qint16 True = -1;
    static constexpr qint16 False = 0;

    // Throws ErrInit with the engine's description when the database cannot be opened; no
    // prompt is shown then. programFolder is where tarnel.mdb lies (the program's own folder).
    explicit CSalesPerson(LoginPrompt &prompt, const QString &programFolder = CApplication().Path());
    ~CSalesPerson();
    CSalesPerson(const CSalesPerson &) = delete;
    CSalesPerson &operator=(const CSalesPerson &) = delete;

    QString DatabaseName() const { return m_databaseName; }
    dao::Database &db() const { return *m_db; }
    // Present only after a valid login.
    CPersons *Persons() const { return m_persons.get(); }
    CContactEntries *Contacts() const { return m_contacts.get(); }
    void setUserID(qint32 lUserID) { m_userID = lUserID; }
    qint32 UserID() const { return m_userID; }
    // True (-1) only after a successful login.
    qint16 Valid() const { return m_valid; }
    // Whether the login loop ended because the sales person table could not be read or searched
    // (reported to the user), rather than by the user giving up.
    bool loginFailed() const { return m_loginFailed; }

private:
    void Login(LoginPrompt &frm);
    static void report(UserNotice &notice, const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode);

    QString m_databaseName;
    std::unique_ptr<dao::Database> m_db;
    std::unique_ptr<CPersons> m_persons;
    std::unique_ptr<CContactEntries> m_contacts;
    qint32 m_userID = 0;
    qint16 m_valid = False;
    bool m_loginFailed = false;
};
