// The person record: what each set procedure stores, and Name.

#include "records/CPerson.h"

#include <QTest>
#include <functional>
#include <map>

namespace {

// Pairs the setter and getter of one text property, so a test can pick a property by its name.
// std::function wraps the member function pointers, and the person is passed as the first
// argument.
struct Property
{
    std::function<void(CPerson &, const QString &)> set;
    std::function<QString(const CPerson &)> get;
};

// Every test that loops over the properties relies on this table: a text property not entered here
// is left out of the checks for an empty start and for side effects. ID is a number and has tests
// of its own.
const std::map<QString, Property> &properties()
{
    static const std::map<QString, Property> all = {
        { "LastName", { &CPerson::setLastName, &CPerson::LastName } },
        { "FirstName", { &CPerson::setFirstName, &CPerson::FirstName } },
        { "Company", { &CPerson::setCompany, &CPerson::Company } },
        { "Address", { &CPerson::setAddress, &CPerson::Address } },
        { "City", { &CPerson::setCity, &CPerson::City } },
        { "State", { &CPerson::setState, &CPerson::State } },
        { "ZipCode", { &CPerson::setZipCode, &CPerson::ZipCode } },
        { "Title", { &CPerson::setTitle, &CPerson::Title } },
        { "Department", { &CPerson::setDepartment, &CPerson::Department } },
        { "Phone", { &CPerson::setPhone, &CPerson::Phone } },
        { "FAX", { &CPerson::setFAX, &CPerson::FAX } },
        { "EMail", { &CPerson::setEMail, &CPerson::EMail } },
        { "Notes", { &CPerson::setNotes, &CPerson::Notes } },
    };
    return all;
}

// Builds a QString from code points, splitting those above U+FFFF into two UTF-16 units: 0x10400
// becomes D801 DC00. A single surrogate value passed in goes through as one unit.
QString ucs4(std::initializer_list<char32_t> codePoints)
{
    QString text;
    for (char32_t c : codePoints) {
        if (QChar::requiresSurrogates(c)) {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        } else {
            text += QChar(static_cast<char16_t>(c));
        }
    }
    return text;
}

} // namespace

class TestCPerson : public QObject
{
    Q_OBJECT

private slots:
    void newObjectIsEmpty()
    {
        const CPerson person;
        QCOMPARE(person.ID(), 0);
        for (const auto &[name, property] : properties()) {
            QVERIFY2(property.get(person).isEmpty(), qPrintable(name));
        }
        // Name puts a blank between first and last name even when both are empty, so a new
        // person's name is one blank and not an empty text.
        QCOMPARE(person.Name(), QStringLiteral(" "));
    }

    // The rows fall into three groups. Names, company, address and city lose the blanks around
    // them and get a capital at the start of each word with the rest lowered; the state loses its
    // outer blanks and is put in capitals; the remaining properties are stored exactly as given.
    void setAndGet_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        QTest::newRow("first name with blanks around") << "FirstName"
                                                       << "  petar "
                                                       << "Petar";
        QTest::newRow("blanks only become empty") << "FirstName"
                                                  << "    "
                                                  << "";
        QTest::newRow("empty stays empty") << "LastName"
                                           << ""
                                           << "";
        QTest::newRow("city in capitals") << "City"
                                          << "NOVI SAD"
                                          << "Novi Sad";
        QTest::newRow("inner blanks stay") << "City"
                                           << "novi  sad"
                                           << "Novi  Sad";
        // Only separators start a new word, and hyphen and apostrophe are not among them, so the p
        // in paul and the n after the apostrophe stay small.
        QTest::newRow("hyphen and apostrophe lower") << "LastName"
                                                     << "jean-paul o'neil"
                                                     << "Jean-paul O'neil";
        QTest::newRow("inner capitals lowered") << "LastName"
                                                << "MacDonald"
                                                << "Macdonald";
        QTest::newRow("all capitals") << "LastName"
                                      << "MACDONALD"
                                      << "Macdonald";
        // The digit counts as the first character of its word, so TH is lowered to th. A full stop
        // does not separate either: av.ST.luke is one word and gets one capital.
        QTest::newRow("after digit and full stop") << "Address"
                                                   << "5TH av.ST.luke"
                                                   << "5th Av.st.luke";
        QTest::newRow("state with blanks") << "State"
                                           << " ny "
                                           << "NY";
        QTest::newRow("long state kept whole") << "State"
                                               << "  new york state "
                                               << "NEW YORK STATE";
        QTest::newRow("state non-ascii") << "State"
                                         << "šđ"
                                         << "ŠĐ";
        QTest::newRow("two-line address") << "Address"
                                          << "knez mihailova 5\nbeograd"
                                          << "Knez Mihailova 5\nBeograd";
        // The n after the line break is capitalised and both break characters are kept as they
        // are.
        QTest::newRow("address with CR LF") << "Address"
                                            << "bulevar 1\r\nnis"
                                            << "Bulevar 1\r\nNis";
        QTest::newRow("leading tab stays and starts a word") << "Company"
                                                             << "\tacme doo"
                                                             << "\tAcme Doo";
        // Trimming takes blanks only. It removes the two at the end and stops at the tab, which
        // stays although it separates words.
        QTest::newRow("trailing tab stays, blanks after go") << "FirstName"
                                                             << "petar\t  "
                                                             << "Petar\t";
        QTest::newRow("vertical tab and form feed separate") << "Company"
                                                             << "a\vb\fc"
                                                             << "A\vB\fC";
        // The length 5 is passed because fromUtf16 would otherwise stop at the NUL and leave just
        // the first two letters.
        QTest::newRow("NUL separates") << "Company" << QString::fromUtf16(u"ab\0cd", 5)
                                       << QString::fromUtf16(u"Ab\0Cd", 5);
        // The no-break space is neither trimmed nor a separator, so it is itself the first
        // character of the word and the n behind it stays small. The ordinary blank still gives
        // Sad its capital.
        QTest::newRow("no-break space is no separator and no blank")
            << "City" << QString::fromUtf16(u"\u00a0novi sad") << QString::fromUtf16(u"\u00a0novi Sad");
        QTest::newRow("city with carons") << "City"
                                          << "ČAČAK"
                                          << "Čačak";
        QTest::newRow("first name with d-stroke") << "FirstName"
                                                  << "đorđe"
                                                  << "Đorđe";
        QTest::newRow("sharp s keeps its length") << "City"
                                                  << "STRAßE"
                                                  << "Straße";
        // Full Unicode upper-casing turns ß into SS. Here the mapping is one character to one, so
        // the letter stays and the text keeps its length.
        QTest::newRow("sharp s in state") << "State"
                                          << "ß"
                                          << "ß";
        QTest::newRow("dotted capital I lowers to one letter") << "City"
                                                               << "İSTANBUL İZMIR"
                                                               << "İstanbul İzmir";
        // The last letter becomes σ and not the word-final form ς, because each letter is mapped
        // without regard to its place in the word.
        QTest::newRow("greek") << "LastName"
                               << "σοφία ΣΟΦΟΣ"
                               << "Σοφία Σοφοσ";
        // U+10428 is the small form of U+10400. The first word is small then capital and must come
        // out reversed, which works only if each surrogate pair is cased as one letter.
        QTest::newRow("surrogate pair letters")
            << "LastName" << ucs4({ 0x10428, 0x10400, U' ', 0x10428 }) << ucs4({ 0x10400, 0x10428, U' ', 0x10400 });
        QTest::newRow("surrogate pair state") << "State" << ucs4({ 0x10428, U'a' }) << ucs4({ 0x10400, U'A' });
        QTest::newRow("zip code unchanged") << "ZipCode"
                                            << "  11000 a "
                                            << "  11000 a ";
        QTest::newRow("title unchanged") << "Title"
                                         << " dr MED "
                                         << " dr MED ";
        QTest::newRow("department unchanged") << "Department"
                                              << "prodaja  "
                                              << "prodaja  ";
        QTest::newRow("phone unchanged") << "Phone"
                                         << " +381 11 "
                                         << " +381 11 ";
        QTest::newRow("fax unchanged") << "FAX"
                                       << "011/123 "
                                       << "011/123 ";
        QTest::newRow("email unchanged") << "EMail"
                                         << " Ana@Example.RS"
                                         << " Ana@Example.RS";
        QTest::newRow("notes unchanged") << "Notes"
                                         << " zove  UJUTRU\nponedeljak "
                                         << " zove  UJUTRU\nponedeljak ";
    }

    void setAndGet()
    {
        QFETCH(QString, property);
        QFETCH(QString, input);
        QFETCH(QString, expected);

        CPerson person;
        // A property name missing from the table makes at throw, so a misspelt data row cannot
        // pass unnoticed.
        const Property &p = properties().at(property);
        p.set(person, input);
        QCOMPARE(p.get(person), expected);
        // Only the property set changes.
        for (const auto &[name, other] : properties()) {
            // Catches a setter that writes to another property's field as well: after setting
            // City, for example, the other twelve must still be empty.
            if (name != property)
                QVERIFY2(other.get(person).isEmpty(), qPrintable(name));
        }
        QCOMPARE(person.ID(), 0);
    }

    void name_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("name");

        QTest::newRow("both") << "ana"
                              << "jovic"
                              << "Ana Jovic";
        // The joining blank stays when one part is missing, giving a trailing blank here and a
        // leading one in the next row. Code that shows or compares names has to expect it.
        QTest::newRow("first only") << "Petar"
                                    << ""
                                    << "Petar ";
        QTest::newRow("last only") << ""
                                   << "Anic"
                                   << " Anic";
        QTest::newRow("neither") << ""
                                 << ""
                                 << " ";
    }

    void name()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, name);

        CPerson person;
        // The parts go through the setters, so Name joins the stored, re-cased values: ana and
        // jovic give Ana Jovic.
        person.setFirstName(first);
        person.setLastName(last);
        QCOMPARE(person.Name(), name);
    }

    void id_data()
    {
        // The column type has to match the literals streamed into it. They are ints, which is what
        // qint32 is.
        QTest::addColumn<qint32>("id");
        QTest::newRow("positive") << 12;
        QTest::newRow("zero") << 0;
        QTest::newRow("all persons") << -1;
        QTest::newRow("largest") << std::numeric_limits<qint32>::max();
    }

    void id()
    {
        QFETCH(qint32, id);
        CPerson person;
        person.setID(id);
        QCOMPARE(person.ID(), id);
    }

    // Re-casing maps every code point one to one, so no text ever changes its length.
    void recasingKeepsLengthForEveryCodePoint()
    {
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            // Surrogate values are not characters by themselves; loneSurrogatesStay covers them.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const QString one = ucs4({ c });
            // Puts the character at the start of a word, inside one and after a blank, so both the
            // capitalising and the lowering path meet it. For a the text is "aa a", four units
            // long; above U+FFFF it has seven.
            const QString text = one + one + QLatin1Char(' ') + one;
            // Called directly and not through a setter, because setters trim. For the blank itself
            // the text is four blanks, and these functions must return all four.
            const QString proper = CPerson::properCase(text);
            const QString upper = CPerson::upperCase(text);
            // A plain condition keeps more than a million rounds cheap, as the message is built
            // only on failure. QFAIL then leaves the function, so the first offending code point
            // is the one reported.
            if (proper.size() != text.size() || upper.size() != text.size())
                QFAIL(qPrintable(QStringLiteral("length changed for U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
        }
    }

    // The two halves would form U+10428 if they were adjacent. With ab between them neither has a
    // partner, and each must come through unchanged. In properCase the leading half counts as the
    // first character of the word, so ab stays small, while upperCase still raises both letters.
    void loneSurrogatesStay()
    {
        const QString text = QString(QChar(0xD801)) + QStringLiteral("ab") + QChar(0xDC28);
        QCOMPARE(CPerson::properCase(text), QString(QChar(0xD801)) + QStringLiteral("ab") + QChar(0xDC28));
        QCOMPARE(CPerson::upperCase(text), QString(QChar(0xD801)) + QStringLiteral("AB") + QChar(0xDC28));
    }
};

QTEST_GUILESS_MAIN(TestCPerson)
#include "test_cperson.moc"
