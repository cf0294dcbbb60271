#pragma once

#include <QString>

// One person of the address book in memory: thirteen text fields and the key. The names, the
// company, the address and the city are stored trimmed and in proper case, the state trimmed and
// in upper case, so a person reads the same whether it was typed or loaded.
class CPerson
{
public:
    // First name, one blank, last name; always with the blank.
    QString Name() const;

    const QString &LastName() const { return m_lastName; }
    void setLastName(const QString &value);
    const QString &FirstName() const { return m_firstName; }
    void setFirstName(const QString &value);
    const QString &Company() const { return m_company; }
    void setCompany(const QString &value);
    const QString &Address() const { return m_address; }
    void setAddress(const QString &value);
    const QString &City() const { return m_city; }
    void setCity(const QString &value);
    const QString &State() const { return m_state; }
    void setState(const QString &value);
    const QString &ZipCode() const { return m_zipCode; }
    void setZipCode(const QString &value) { m_zipCode = value; }
    const QString &Title() const { return m_title; }
    void setTitle(const QString &value) { m_title = value; }
    const QString &Department() const { return m_department; }
    void setDepartment(const QString &value) { m_department = value; }
    const QString &Phone() const { return m_phone; }
    void setPhone(const QString &value) { m_phone = value; }
    const QString &FAX() const { return m_fax; }
    void setFAX(const QString &value) { m_fax = value; }
    const QString &EMail() const { return m_email; }
    void setEMail(const QString &value) { m_email = value; }
    const QString &Notes() const { return m_notes; }
    void setNotes(const QString &value) { m_notes = value; }
    qint32 ID() const { return m_id; }
    void setID(qint32 value) { m_id = value; }

    // The normalising rules, open to the windows and tests: blanks (spaces only) cut at both
    // ends, then each word's first letter upper case and the rest lower case, or all upper case.
    // Case mapping is one-to-one, so the length never changes.
    static QString trimBlanks(const QString &value);
    static QString properCase(const QString &value);
    static QString upperCase(const QString &value);

private:
    QString m_lastName;
    QString m_firstName;
    QString m_company;
    QString m_address;
    QString m_city;
    QString m_state;
    QString m_zipCode;
    QString m_title;
    QString m_department;
    QString m_phone;
    QString m_fax;
    QString m_email;
    QString m_notes;
    qint32 m_id = 0;
};
