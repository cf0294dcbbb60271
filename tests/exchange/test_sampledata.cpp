// The sample address-book data of tarnel-admin demo and generate.

#include "data/CPerson.h"
#include "exchange/SampleData.h"

#include <QSet>
#include <QTest>

namespace {

// Checks the generator of sample persons and diary entries for repeatability, for values that fit
// the database and for a believable spread. The table of fields pairs each column's name and
// length with a pointer to the matching member, so loops can check all columns of a person alike.
// The generators are built from a fixed seed and a fixed date, which makes the counts and ranges
// the same on every run. Changing how the generator draws its numbers can therefore move a count
// past one of the limits here.
struct Field
{
    const char *name;
    int length;
    // A pointer to member: p.*f.member reads this field from whichever person p is at hand.
    QString SampleData::Person::*member;
};

// The Person columns' lengths, as the Address Book accepts them.
const Field Fields[] = {
    { "LastName", 20, &SampleData::Person::LastName },
    { "FirstName", 10, &SampleData::Person::FirstName },
    { "Address", 32, &SampleData::Person::Address },
    { "City", 20, &SampleData::Person::City },
    { "State", 2, &SampleData::Person::State },
    { "ZipCode", 10, &SampleData::Person::ZipCode },
    { "Company", 20, &SampleData::Person::Company },
    { "Title", 20, &SampleData::Person::Title },
    { "Department", 20, &SampleData::Person::Department },
    { "Phone", 20, &SampleData::Person::Phone },
    { "FAX", 20, &SampleData::Person::FAX },
    { "EMail", 20, &SampleData::Person::EMail },
    { "Notes", 255, &SampleData::Person::Notes },
};

// A fixed day in place of the clock, so that date limits such as the 700 days below mean the same
// whenever the test runs.
const QDate Today(2026, 3, 15);

} // namespace

class TestSampleData : public QObject
{
    Q_OBJECT

private slots:
    // Persons and entries are drawn in turn from the two generators of seed 7, so they must stay
    // in step through mixed calls and not just through a run of one kind.
    void sameSeedSameData()
    {
        SampleData a(7, Today);
        SampleData b(7, Today);
        SampleData c(8, Today);
        bool differs = false;
        for (int i = 0; i < 50; ++i) {
            const SampleData::Person pa = a.nextPerson();
            const SampleData::Person pb = b.nextPerson();
            const SampleData::Person pc = c.nextPerson();
            for (const Field &f : Fields) {
                QCOMPARE(pa.*f.member, pb.*f.member);
                // One difference anywhere in the 50 persons is enough. Single values such as a
                // city may well coincide under different seeds.
                differs = differs || pa.*f.member != pc.*f.member;
            }
            const SampleData::Entry ea = a.nextEntry(50);
            const SampleData::Entry eb = b.nextEntry(50);
            QCOMPARE(ea.contactDate, eb.contactDate);
            QCOMPARE(ea.contactDescription, eb.contactDescription);
        }
        QVERIFY(differs);
    }

    // The generated data must already look as CPerson would store it; otherwise saving a sample
    // person once in the Address Book would change it.
    void personsFitTheColumnsAndAreNormalised()
    {
        SampleData data(3, Today);
        QSet<QString> firstNames;
        QSet<QString> emails;
        for (int i = 0; i < 5000; ++i) {
            const SampleData::Person p = data.nextPerson();
            for (const Field &f : Fields)
                QVERIFY2((p.*f.member).size() <= f.length, qPrintable(QString(f.name) + ": " + p.*f.member));
            // What the set procedures would store is what is stored.
            CPerson person;
            // The setters normalise what they are given, so reading back the same text proves that
            // it was normalised before. A state generated as "bg" would come back as "BG" and
            // fail.
            person.setLastName(p.LastName);
            person.setFirstName(p.FirstName);
            person.setAddress(p.Address);
            person.setCity(p.City);
            person.setState(p.State);
            person.setCompany(p.Company);
            QCOMPARE(person.LastName(), p.LastName);
            QCOMPARE(person.FirstName(), p.FirstName);
            QCOMPARE(person.Address(), p.Address);
            QCOMPARE(person.City(), p.City);
            QCOMPARE(person.State(), p.State);
            QCOMPARE(person.Company(), p.Company);
            // ASCII spelling throughout.
            for (const Field &f : Fields) {
                for (const QChar c : p.*f.member)
                    QVERIFY2(c.unicode() < 128, qPrintable(p.*f.member));
            }
            QVERIFY(!p.FirstName.isEmpty() && !p.LastName.isEmpty() && !p.Phone.isEmpty());
            // The e-mail address may be missing, unlike the names and the phone above, so its form
            // is checked only where there is one.
            if (!p.EMail.isEmpty()) {
                QVERIFY2(p.EMail.count('@') == 1 && p.EMail.endsWith(".rs"), qPrintable(p.EMail));
                emails.insert(p.EMail);
            }
            firstNames.insert(p.FirstName);
        }
        // Sets drop duplicates, so these are counts of distinct values. They catch a generator
        // that keeps returning the same few persons.
        QVERIFY(firstNames.size() > 20);
        QVERIFY(emails.size() > 100);
    }

    void entriesCoverTwoYearsAndEveryType()
    {
        SampleData data(4, Today);
        constexpr qint64 Persons = 1000;
        QSet<int> types;
        int withoutPerson = 0;
        int firstPerson = 0;
        QDate oldest = Today;
        constexpr int Entries = 100000;
        for (int i = 0; i < Entries; ++i) {
            const SampleData::Entry e = data.nextEntry(Persons);
            // Valid indexes run from 0 to 999 here, and -1 stands for an entry without a person.
            QVERIFY(e.personIndex >= -1 && e.personIndex < Persons);
            QVERIFY(e.contactDate <= Today && e.contactDate >= Today.addDays(-SampleData::DaysBack));
            QVERIFY(e.contactType >= SampleData::FirstContactType && e.contactType <= SampleData::LastContactType);
            QVERIFY(!e.contactDescription.isEmpty());
            // A %1 left in the text would be a placeholder of QString::arg() that was never filled
            // in.
            QVERIFY(!e.contactDescription.contains("%1"));
            types.insert(e.contactType);
            withoutPerson += e.personIndex == -1 ? 1 : 0;
            firstPerson += e.personIndex == 0 ? 1 : 0;
            oldest = qMin(oldest, e.contactDate);
        }
        // Both ends of the range are types in use, hence the + 1. As each type was checked to lie
        // in the range, an equal count means that none is missing.
        QCOMPARE(types.size(), SampleData::LastContactType - SampleData::FirstContactType + 1);
        // 700 days before the fixed day is 14 April 2024; at least one entry must be older than
        // that.
        QVERIFY(oldest < Today.addDays(-700));
        // A few in a hundred have no person; the first person gets about one in a thousand.
        QVERIFY2(
            withoutPerson > Entries / 100 && withoutPerson < Entries / 10, qPrintable(QString::number(withoutPerson)));
        // The limits are more than 100 and fewer than 250 of the 100000 entries. An even share
        // among 1000 persons would be at most 100, so the first person has to be favoured a
        // little.
        QVERIFY2(firstPerson > Entries / 1000 && firstPerson < Entries / 400, qPrintable(QString::number(firstPerson)));
    }

    // With no persons there is no valid index at all, so each entry must come without one. The
    // expected value is written as qint64 because QCOMPARE wants both sides of the same type.
    void entriesWithoutPersonsHaveNone()
    {
        SampleData data(5, Today);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(data.nextEntry(0).personIndex, qint64(-1));
    }
};

QTEST_GUILESS_MAIN(TestSampleData)
#include "test_sampledata.moc"
