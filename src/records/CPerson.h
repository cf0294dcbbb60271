#pragma once

#include "records/PersonFields.h"

#include <QString>
#include <array>

// One person of the address book in memory: the text fields of PersonFields and the key. Each
// field is stored normalised as the table says (the names, the company, the address and the city
// trimmed and in proper case, the state trimmed and in upper case), so a person reads the same
// whether it was typed or loaded.
class CPerson
{
public:
    // First name, one blank, last name; always with the blank.
    QString Name() const;

    // A field by its position in PersonFields; setText normalises as the table says.
    const QString &text(int field) const { return m_texts.at(static_cast<std::size_t>(field)); }
    void setText(int field, const QString &value);

    // The thirteen fields by name.
    const QString &LastName() const { return text(FLastName); }
    void setLastName(const QString &value) { setText(FLastName, value); }
    const QString &FirstName() const { return text(FFirstName); }
    void setFirstName(const QString &value) { setText(FFirstName, value); }
    const QString &Company() const { return text(FCompany); }
    void setCompany(const QString &value) { setText(FCompany, value); }
    const QString &Address() const { return text(FAddress); }
    void setAddress(const QString &value) { setText(FAddress, value); }
    const QString &City() const { return text(FCity); }
    void setCity(const QString &value) { setText(FCity, value); }
    const QString &State() const { return text(FState); }
    void setState(const QString &value) { setText(FState, value); }
    const QString &ZipCode() const { return text(FZipCode); }
    void setZipCode(const QString &value) { setText(FZipCode, value); }
    const QString &Title() const { return text(FTitle); }
    void setTitle(const QString &value) { setText(FTitle, value); }
    const QString &Department() const { return text(FDepartment); }
    void setDepartment(const QString &value) { setText(FDepartment, value); }
    const QString &Phone() const { return text(FPhone); }
    void setPhone(const QString &value) { setText(FPhone, value); }
    const QString &FAX() const { return text(FFAX); }
    void setFAX(const QString &value) { setText(FFAX, value); }
    const QString &EMail() const { return text(FEMail); }
    void setEMail(const QString &value) { setText(FEMail, value); }
    const QString &Notes() const { return text(FNotes); }
    void setNotes(const QString &value) { setText(FNotes, value); }
    qint32 ID() const { return m_id; }
    void setID(qint32 value) { m_id = value; }

    // The normalising rules, open to the windows and tests: blanks (spaces only) cut at both
    // ends, then each word's first letter upper case and the rest lower case, or all upper case.
    // Case mapping is one-to-one, so the length never changes.
    static QString trimBlanks(const QString &value);
    static QString properCase(const QString &value);
    static QString upperCase(const QString &value);

private:
    static constexpr int FLastName = personFieldIndex("LastName");
    static constexpr int FFirstName = personFieldIndex("FirstName");
    static constexpr int FCompany = personFieldIndex("Company");
    static constexpr int FAddress = personFieldIndex("Address");
    static constexpr int FCity = personFieldIndex("City");
    static constexpr int FState = personFieldIndex("State");
    static constexpr int FZipCode = personFieldIndex("ZipCode");
    static constexpr int FTitle = personFieldIndex("Title");
    static constexpr int FDepartment = personFieldIndex("Department");
    static constexpr int FPhone = personFieldIndex("Phone");
    static constexpr int FFAX = personFieldIndex("FAX");
    static constexpr int FEMail = personFieldIndex("EMail");
    static constexpr int FNotes = personFieldIndex("Notes");

    std::array<QString, PersonFieldCount> m_texts;
    qint32 m_id = 0;
};
