#pragma once

#include "records/PersonFields.h"

#include <QDate>
#include <QString>
#include <array>
#include <random>

// Made-up but realistic address-book data: Serbian names in ASCII spelling, companies, addresses,
// phones and contact-log entries. Every text fits the Person columns (first name 10 characters,
// last name 20, address 32, ...) and is already in the form CPerson's setters would give it, so a
// person reads back unchanged. The same seed and day give the same data.
class SampleData
{
public:
    // A person's texts in the order of PersonFields (CPerson's field positions index them).
    using Person = std::array<QString, PersonFieldCount>;

    struct Entry
    {
        // Index of the person among those made so far, or -1 for an entry begun while all
        // persons were shown.
        qint64 personIndex = -1;
        QDate contactDate;
        int contactType = 1;
        QString contactDescription;
    };

    // The contact types the schema ships: 1 Telefon ... 6 Ostalo.
    static constexpr int FirstContactType = 1;
    static constexpr int LastContactType = 6;
    // Entries are dated over the two years up to today.
    static constexpr int DaysBack = 730;

    SampleData(quint32 seed, const QDate &today);

    // The next person.
    Person nextPerson();
    // The next entry for one of personCount persons (indexes 0 .. personCount-1). About one
    // entry in a thousand goes to person 0, a busy customer whose log is long; a few in a
    // hundred have no person.
    Entry nextEntry(qint64 personCount);

private:
    int pick(int size);
    const char *pickText(const char *const *texts, int size);
    QString phone(const QString &areaCode);
    static QString email(const QString &firstName, const QString &lastName, const QString &company);

    std::mt19937 m_random;
    QDate m_today;
};
