// The sample address-book data of tarnel-admin demo and generate.

#include "exchange/SampleData.h"
#include "records/CPerson.h"

#include <QSet>
#include <QTest>

namespace {

// Checks that generated people and contact entries are repeatable, fit the Person columns and are
// spread plausibly. Each test builds its own generators from fixed seeds and the fixed Today, so a
// run gives the same figures whenever it happens and no test depends on another. Fields drives the
// loops over columns, and text() finds a value by its column name.
struct Field
{
    const char *name;
    int length;
};

// The Person columns' lengths, as the Address Book accepts them.
const Field Fields[] = {
    { "LastName", 20 },
    { "FirstName", 10 },
    { "Address", 32 },
    { "City", 20 },
    { "State", 2 },
    { "ZipCode", 10 },
    { "Company", 20 },
    { "Title", 20 },
    { "Department", 20 },
    { "Phone", 20 },
    { "FAX", 20 },
    { "EMail", 20 },
    { "Notes", 255 },
};

// A sample person's text of a field by its column name.
const QString &text(const SampleData::Person &p, const char *name)
{
    // The result refers into p, so p must be a named object that outlives its use.
    return p.at(static_cast<std::size_t>(personFieldIndex(name)));
}

const QDate Today(2026, 3, 15);

} // namespace

class TestSampleData : public QObject
{
    Q_OBJECT

private slots:
    // Generators a and b must make the same calls in the same order to stay in step, so each round
    // draws a person and then an entry from both. One differing field in 50 persons is enough for
    // seed 8, because single fields may coincide.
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
                QCOMPARE(text(pa, f.name), text(pb, f.name));
                differs = differs || text(pa, f.name) != text(pc, f.name);
            }
            const SampleData::Entry ea = a.nextEntry(50);
            const SampleData::Entry eb = b.nextEntry(50);
            QCOMPARE(ea.contactDate, eb.contactDate);
            QCOMPARE(ea.contactDescription, eb.contactDescription);
        }
        QVERIFY(differs);
    }

    void personsFitTheColumnsAndAreNormalised()
    {
        SampleData data(3, Today);
        QSet<QString> firstNames;
        QSet<QString> emails;
        for (int i = 0; i < 5000; ++i) {
            const SampleData::Person p = data.nextPerson();
            for (const Field &f : Fields)
                QVERIFY2(text(p, f.name).size() <= f.length, qPrintable(QString(f.name) + ": " + text(p, f.name)));
            // What the set procedures would store is what is stored.
            CPerson person;
            // A text that a setter would trim or recase would come back changed from the getter
            // and fail here.
            person.setLastName(text(p, "LastName"));
            person.setFirstName(text(p, "FirstName"));
            person.setAddress(text(p, "Address"));
            person.setCity(text(p, "City"));
            person.setState(text(p, "State"));
            person.setCompany(text(p, "Company"));
            QCOMPARE(person.LastName(), text(p, "LastName"));
            QCOMPARE(person.FirstName(), text(p, "FirstName"));
            QCOMPARE(person.Address(), text(p, "Address"));
            QCOMPARE(person.City(), text(p, "City"));
            QCOMPARE(person.State(), text(p, "State"));
            QCOMPARE(person.Company(), text(p, "Company"));
            // ASCII spelling throughout.
            for (const Field &f : Fields) {
                for (const QChar c : text(p, f.name))
                    QVERIFY2(c.unicode() < 128, qPrintable(text(p, f.name)));
            }
            QVERIFY(!text(p, "FirstName").isEmpty() && !text(p, "LastName").isEmpty() && !text(p, "Phone").isEmpty());
            // An address may be missing, and only those present are checked and counted.
            if (!text(p, "EMail").isEmpty()) {
                QVERIFY2(
                    text(p, "EMail").count('@') == 1 && text(p, "EMail").endsWith(".rs"), qPrintable(text(p, "EMail")));
                emails.insert(text(p, "EMail"));
            }
            firstNames.insert(text(p, "FirstName"));
        }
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
            QVERIFY(e.personIndex >= -1 && e.personIndex < Persons);
            QVERIFY(e.contactDate <= Today && e.contactDate >= Today.addDays(-SampleData::DaysBack));
            QVERIFY(e.contactType >= SampleData::FirstContactType && e.contactType <= SampleData::LastContactType);
            QVERIFY(!e.contactDescription.isEmpty());
            // A %1 left over would be a placeholder that nothing filled in.
            QVERIFY(!e.contactDescription.contains("%1"));
            types.insert(e.contactType);
            withoutPerson += e.personIndex == -1 ? 1 : 0;
            firstPerson += e.personIndex == 0 ? 1 : 0;
            oldest = qMin(oldest, e.contactDate);
        }
        // Every type seen already lies within the range, so a set as large as the range means none
        // was missed.
        QCOMPARE(types.size(), SampleData::LastContactType - SampleData::FirstContactType + 1);
        // The range check alone would pass if all dates were recent; this asks for one before
        // 2024-04-14, 700 days back from Today.
        QVERIFY(oldest < Today.addDays(-700));
        // A few in a hundred have no person; the first person gets about one in a thousand.
        QVERIFY2(
            withoutPerson > Entries / 100 && withoutPerson < Entries / 10, qPrintable(QString::number(withoutPerson)));
        // An even spread gives each person at most 100000 / 1000 = 100 entries on average, so the
        // first must get more than its even share, yet fewer than 250.
        QVERIFY2(firstPerson > Entries / 1000 && firstPerson < Entries / 400, qPrintable(QString::number(firstPerson)));
    }

    // With no persons even index 0 would point at nobody, so -1 is the one valid answer.
    void entriesWithoutPersonsHaveNone()
    {
        SampleData data(5, Today);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(data.nextEntry(0).personIndex, qint64(-1));
    }
};

QTEST_GUILESS_MAIN(TestSampleData)
#include "test_sampledata.moc"
