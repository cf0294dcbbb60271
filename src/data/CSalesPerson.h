#pragma once

#include "appinfo/CApplication.h"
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

// The logged-in sales person. Creating one opens the contact database (DatabaseChoice: tarnel.mdb
// beside the program unless tarnel.ini names another) and runs the login loop with the given
// prompt until a user name and password match, the user gives up, or the sales person table
// cannot be read; a valid login then prepares the user's person list and contact entries. The
// object owns all three and closes them when released. On a server the name and the password
// are a role's, checked by the server at each try; the connection made is the database.
class CSalesPerson
{
public:
    static constexpr long ErrInit = Error::ObjectError + 1; // "CSalesPerson:Init"
    static constexpr qint16 True = -1;
    static constexpr qint16 False = 0;

    // Throws ErrInit with the engine's description when the database cannot be opened, the
    // settings cannot be read or the server does not answer; no prompt is shown then. Also
    // ErrInit, after a try, when the server cannot be reached or does not check the password.
    // programFolder is where tarnel.mdb and tarnel.ini lie (the program's own folder).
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
    void LoginOnServer(LoginPrompt &frm);
    Error serverUnavailable(const Error &error) const;
    static void report(UserNotice &notice, const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode);

    QString m_databaseName;
    std::unique_ptr<dao::Database> m_db;
    std::unique_ptr<CPersons> m_persons;
    std::unique_ptr<CContactEntries> m_contacts;
    qint32 m_userID = 0;
    qint16 m_valid = False;
    bool m_loginFailed = false;
    bool m_serverLogin = false; // the workspace holds this login for the data controls
};
