#include "exchange/SampleData.h"

#include <iterator>

namespace {

// The longest name here, Aleksandar, already fills the ten characters of its column; a longer one
// would no longer read back unchanged.
const char *const FirstNames[] = {
    "Petar",
    "Marko",
    "Nikola",
    "Milan",
    "Dragan",
    "Zoran",
    "Stefan",
    "Nenad",
    "Milos",
    "Dejan",
    "Bojan",
    "Goran",
    "Vladimir",
    "Dusan",
    "Branko",
    "Slobodan",
    "Aleksandar",
    "Jovan",
    "Ana",
    "Jelena",
    "Marija",
    "Milica",
    "Ivana",
    "Snezana",
    "Dragana",
    "Tamara",
    "Jovana",
    "Katarina",
    "Gordana",
    "Vesna",
    "Mirjana",
    "Sanja",
    "Tijana",
    "Natasa",
    "Biljana",
    "Olivera",
};

const char *const LastNames[] = {
    "Petrovic",
    "Jovic",
    "Jovanovic",
    "Nikolic",
    "Markovic",
    "Djordjevic",
    "Stojanovic",
    "Ilic",
    "Stankovic",
    "Pavlovic",
    "Popovic",
    "Todorovic",
    "Kostic",
    "Savic",
    "Lazic",
    "Zivkovic",
    "Mitrovic",
    "Obradovic",
    "Simic",
    "Vasic",
    "Tomic",
    "Milenkovic",
    "Filipovic",
    "Kovacevic",
    "Lukic",
    "Bozic",
    "Ristic",
    "Dimitrijevic",
    "Radovanovic",
    "Milosavljevic",
    "Jankovic",
    "Gavrilovic",
};

struct Place
{
    const char *city;
    const char *state; // the district's two-letter code
    const char *zipCode;
    const char *areaCode;
};

// Matched by position with PlaceWeights: a place added or moved here needs its weight at the same
// index. A weight without a place could make nextPerson() read past the end of this list.
const Place Places[] = {
    { "Beograd", "BG", "11000", "011" },
    { "Novi Sad", "NS", "21000", "021" },
    { "Nis", "NI", "18000", "018" },
    { "Kragujevac", "KG", "34000", "034" },
    { "Subotica", "SU", "24000", "024" },
    { "Zrenjanin", "ZR", "23000", "023" },
    { "Pancevo", "PA", "26000", "013" },
    { "Cacak", "CA", "32000", "032" },
    { "Kraljevo", "KV", "36000", "036" },
    { "Novi Pazar", "NP", "36300", "020" },
    { "Smederevo", "SD", "11300", "026" },
    { "Leskovac", "LE", "16000", "016" },
    { "Valjevo", "VA", "14000", "014" },
    { "Sabac", "SA", "15000", "015" },
    { "Uzice", "UE", "31000", "031" },
    { "Sombor", "SO", "25000", "025" },
    { "Vranje", "VR", "17500", "017" },
    { "Pozarevac", "PO", "12000", "012" },
    { "Kikinda", "KI", "23300", "0230" },
    { "Zajecar", "ZA", "19000", "019" },
};

// Beograd comes up more often than the small towns, as it would in a real address book.
const int PlaceWeights[] = { 8, 4, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };

const char *const Streets[] = {
    "Knez Mihailova",
    "Bulevar Oslobodjenja",
    "Kralja Petra",
    "Cara Dusana",
    "Njegoseva",
    "Zmaj Jovina",
    "Vojvode Stepe",
    "Nemanjina",
    "Svetog Save",
    "Kralja Milana",
    "Takovska",
    "Bulevar Kralja Aleksandra",
    "Gospodar Jevremova",
    "Jevrejska",
    "Dunavska",
    "Narodnih Heroja",
    "Karadjordjeva",
    "Vuka Karadzica",
    "Kneginje Zorke",
    "Omladinskih Brigada",
};

// The first word of each name also becomes the mail domain, so it should be short and made of
// plain letters.
const char *const Companies[] = {
    "Dunav Promet",
    "Morava Gradnja",
    "Sava Soft",
    "Tara Agrar",
    "Kopaonik Tours",
    "Drina Transport",
    "Avala Print",
    "Fruska Vina",
    "Zlatibor Mlekara",
    "Timok Metal",
    "Ibar Elektro",
    "Vlasina Voda",
    "Pek Oprema",
    "Banat Zito",
    "Backa Pekara",
    "Rudnik Kamen",
    "Golija Drvo",
    "Srem Farm",
    "Tisa Plast",
    "Homolje Med",
};

const char *const Titles[] = {
    "Direktor",
    "Menadzer nabavke",
    "Komercijalista",
    "Sef racunovodstva",
    "Vlasnik",
    "Tehnicki direktor",
    "Referent prodaje",
    "Sekretar",
    "Menadzer",
    "Savetnik",
};

const char *const Departments[] = {
    "Nabavka",
    "Prodaja",
    "Racunovodstvo",
    "Uprava",
    "Logistika",
    "Marketing",
    "Finansije",
    "Tehnika",
};

const char *const Notes[] = {
    "Zainteresovan za novu ponudu.",
    "Placa redovno, bez kasnjenja.",
    "Preferira kontakt telefonom pre podne.",
    "Trazi popust za vece kolicine.",
    "Godisnji ugovor istice u decembru.",
    "Ne zvati petkom.",
    "Preporucio nas kolegi iz Novog Sada.",
    "Narucuje kvartalno.\nFakture slati na e-postu.",
};

// In the accusative ("ambalazu", "mrezu i kablove"), so that they read correctly after "za" in the
// texts below.
const char *const Products[] = {
    "kancelarijski papir",
    "tonere",
    "racunare",
    "kancelarijski namestaj",
    "stampace",
    "rezervne delove",
    "ambalazu",
    "alat",
    "sredstva za ciscenje",
    "softverske licence",
    "mrezu i kablove",
    "servis opreme",
};

// What a contact of each type was about; %1 is a product.
const char *const CallTexts[] = {
    "Razgovor o ceni za %1.",
    "Pitao za rok isporuke za %1.",
    "Dogovoren sastanak za sledecu nedelju.",
    "Potvrdio narudzbinu za %1.",
    "Zalio se na kasnjenje isporuke.",
    "Nije se javio, pozvati ponovo.",
};
const char *const MeetingTexts[] = {
    "Sastanak u kancelariji: predstavljena nova ponuda za %1.",
    "Obilazak magacina i dogovor o zalihama.",
    "Rucak sa direktorom; razgovarali o ugovoru za narednu godinu.",
    "Prezentacija za %1 kod kupca.",
};
const char *const MailTexts[] = {
    "Poslata ponuda za %1 e-postom.",
    "Odgovor na reklamaciju.",
    "Poslat cenovnik za %1.",
    "Potvrda prijema uplate.",
};
const char *const LetterTexts[] = {
    "Poslat katalog postom.",
    "Ugovor poslat na potpis.",
    "Zahvalnica za saradnju.",
};
const char *const FaxTexts[] = {
    "Poslata faktura faksom.",
    "Primljena narudzbina za %1 faksom.",
    "Potvrda narudzbine faksom.",
};
const char *const OtherTexts[] = {
    "Sreli se na sajmu u Novom Sadu.",
    "Cestitka za praznike.",
    "Poslat uzorak: %1.",
    "Kupac posetio nas prodajni salon.\nZanima ga %1.",
};

// Takes the array by reference, so the size follows the list when entries are added, and a plain
// pointer, whose length is lost, does not compile.
template <typename T, std::size_t N> constexpr int count(const T (&)[N])
{
    return static_cast<int>(N);
}

// Reads one character per byte, so the lists must stay ASCII: a letter written as two UTF-8 bytes
// would come out as two wrong characters.
QString text(const char *ascii)
{
    return QString::fromLatin1(ascii);
}

// ASCII letters of the first word, lower case: the mail domain of a company.
QString domainWord(const QString &company)
{
    QString word;
    for (const QChar c : company) {
        if (c == QLatin1Char(' '))
            break;
        // Digits and punctuation are dropped, since the result goes into a mail domain.
        if (c.isLetter())
            word += c.toLower();
    }
    return word;
}

} // namespace

SampleData::SampleData(quint32 seed, const QDate &today)
    : m_random(seed)
    , m_today(today)
{ }

// Gives 0 to size - 1, both included. size must be at least 1, as the distribution needs a lower
// bound no greater than its upper one. A test such as pick(5) != 0 is therefore true four times in
// five.
int SampleData::pick(int size)
{
    return std::uniform_int_distribution<int>(0, size - 1)(m_random);
}

// size must be the length of this very list; callers pass count() of the same array.
const char *SampleData::pickText(const char *const *texts, int size)
{
    return texts[pick(size)];
}

QString SampleData::phone(const QString &areaCode)
{
    // The range makes the number seven digits long without padding, which the split into three and
    // four digits relies on: 2345678 with area code 011 gives 011/234-5678.
    const int number = std::uniform_int_distribution<int>(2000000, 7999999)(m_random);
    const QString digits = QString::number(number);
    return areaCode + QLatin1Char('/') + digits.left(3) + QLatin1Char('-') + digits.mid(3);
}

QString SampleData::email(const QString &firstName, const QString &lastName, const QString &company)
{
    // The forms below are tried in order, and the first that fits is taken. With a domain of eight
    // letters plus .rs (11 characters), the initial, dot and last name fit up to six letters: 2 +
    // 6 + 1 + 11 = 20. The first name alone fits up to eight letters, and the two initials take 14
    // characters, so they always fit there.
    static constexpr int Limit = 20;
    const QString domain = (company.isEmpty() ? QStringLiteral("posta") : domainWord(company)) + QStringLiteral(".rs");
    const QString first = firstName.toLower();
    const QString last = lastName.toLower();
    const QString candidates[] = {
        first.left(1) + QLatin1Char('.') + last + QLatin1Char('@') + domain,
        first + QLatin1Char('@') + domain,
        first.left(1) + last.left(1) + QLatin1Char('@') + domain,
    };
    for (const QString &candidate : candidates) {
        if (candidate.size() <= Limit)
            return candidate;
    }
    // Reached only when the company's first word is too long even for two initials: more than 14
    // letters.
    return (first.left(1) + last.left(1) + QStringLiteral("@posta.rs")).left(Limit);
}

namespace {

// The positions of the fields a sample person has, in PersonFields.
constexpr int FAddress = personFieldIndex("Address");
constexpr int FCity = personFieldIndex("City");
constexpr int FCompany = personFieldIndex("Company");
constexpr int FDepartment = personFieldIndex("Department");
constexpr int FEMail = personFieldIndex("EMail");
constexpr int FFAX = personFieldIndex("FAX");
constexpr int FFirstName = personFieldIndex("FirstName");
constexpr int FLastName = personFieldIndex("LastName");
constexpr int FNotes = personFieldIndex("Notes");
constexpr int FPhone = personFieldIndex("Phone");
constexpr int FState = personFieldIndex("State");
constexpr int FTitle = personFieldIndex("Title");
constexpr int FZipCode = personFieldIndex("ZipCode");

} // namespace

SampleData::Person SampleData::nextPerson()
{
    Person person;
    const auto field = [&person](int position) -> QString & { return person.at(static_cast<std::size_t>(position)); };
    field(FFirstName) = text(pickText(FirstNames, count(FirstNames)));
    field(FLastName) = text(pickText(LastNames, count(LastNames)));

    std::discrete_distribution<int> placeChoice(std::begin(PlaceWeights), std::end(PlaceWeights));
    const Place &place = Places[placeChoice(m_random)];
    field(FCity) = text(place.city);
    field(FState) = text(place.state);
    field(FZipCode) = text(place.zipCode);
    field(FAddress) = text(pickText(Streets, count(Streets))) + QLatin1Char(' ') + QString::number(1 + pick(180));

    // About one customer in five is a private person: no company, title or department.
    if (pick(5) != 0) {
        field(FCompany) = text(pickText(Companies, count(Companies)));
        field(FTitle) = text(pickText(Titles, count(Titles)));
        field(FDepartment) = text(pickText(Departments, count(Departments)));
        if (pick(3) == 0)
            field(FFAX) = phone(text(place.areaCode));
    }
    field(FPhone) = phone(text(place.areaCode));
    if (pick(4) != 0)
        field(FEMail) = email(field(FFirstName), field(FLastName), field(FCompany));
    if (pick(3) == 0)
        field(FNotes) = text(pickText(Notes, count(Notes)));
    return person;
}

SampleData::Entry SampleData::nextEntry(qint64 personCount)
{
    Entry entry;
    // One roll decides among three cases: 0 to 29 (3 percent) gives no person, 30 gives person 0,
    // and the rest gives anyone, person 0 included. With personCount at 0 or below the entry has
    // no person whatever the roll, which also keeps the range 0 to personCount - 1 from being
    // empty.
    const int roll = pick(1000);
    if (personCount <= 0 || roll < 30)
        entry.personIndex = -1;
    else if (roll == 30)
        entry.personIndex = 0;
    else
        entry.personIndex = std::uniform_int_distribution<qint64>(0, personCount - 1)(m_random);

    // The + 1 lets the oldest day be drawn: 0 is today, 730 is DaysBack days ago.
    entry.contactDate = m_today.addDays(-pick(DaysBack + 1));
    // Calls and mail are the everyday contacts; letters and faxes are rarer.
    static const int typeWeights[] = { 40, 20, 20, 7, 5, 8 };
    std::discrete_distribution<int> typeChoice(std::begin(typeWeights), std::end(typeWeights));
    // The weights add up to 100, so each is a percentage. The index 0 to 5 becomes a type from 1
    // to 6: index 0, at 40 percent, is type 1. A further weight would give a type beyond
    // LastContactType.
    entry.contactType = FirstContactType + typeChoice(m_random);

    const char *pattern = nullptr;
    switch (entry.contactType) {
    case 1:
        pattern = pickText(CallTexts, count(CallTexts));
        break;
    case 2:
        pattern = pickText(MeetingTexts, count(MeetingTexts));
        break;
    case 3:
        pattern = pickText(MailTexts, count(MailTexts));
        break;
    case 4:
        pattern = pickText(LetterTexts, count(LetterTexts));
        break;
    case 5:
        pattern = pickText(FaxTexts, count(FaxTexts));
        break;
    // Type 6 lands here, and so would a type without a case of its own, so pattern is never null
    // below.
    default:
        pattern = pickText(OtherTexts, count(OtherTexts));
        break;
    }
    QString description = text(pattern);
    // Some texts have no place for a product. arg() would print a warning for those, and the
    // product draw is skipped as well.
    if (description.contains(QStringLiteral("%1")))
        description = description.arg(text(pickText(Products, count(Products))));
    entry.contactDescription = description;
    return entry;
}
