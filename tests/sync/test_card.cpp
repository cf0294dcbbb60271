// The card model of the CardDAV sync: a person through a card and back, and a Tarnel change
// written into a phone's card without touching what Tarnel has no field for.

#include "records/PersonFields.h"
#include "sync/Card.h"
#include "sync/SyncStore.h"

#include <QTest>

using carddav::Card;
using carddav::SyncStore;

Q_DECLARE_METATYPE(CPerson)

namespace {

CPerson person(const QStringList &v)
{
    // First, last, address, city, state, zip, company, title, department, phone, fax, e-mail, notes.
    CPerson p;
    p.setFirstName(v.value(0));
    p.setLastName(v.value(1));
    p.setAddress(v.value(2));
    p.setCity(v.value(3));
    p.setState(v.value(4));
    p.setZipCode(v.value(5));
    p.setCompany(v.value(6));
    p.setTitle(v.value(7));
    p.setDepartment(v.value(8));
    p.setPhone(v.value(9));
    p.setFAX(v.value(10));
    p.setEMail(v.value(11));
    p.setNotes(v.value(12));
    return p;
}

Card parsed(const QByteArray &text)
{
    Card card;
    QString error;
    if (!Card::parse(text, card, &error))
        qWarning("card not read: %s", qPrintable(error));
    return card;
}

QString differences(const CPerson &a, const CPerson &b)
{
    QStringList out;
    for (const auto &d : SyncStore::differences(a, b))
        out << QStringLiteral("%1: \"%2\" vs \"%3\"").arg(d.field, d.a, d.b);
    return out.join(QStringLiteral("; "));
}

// A card as a phone writes it: a photo, a birthday, a home number before the work one, grouped
// properties and an X- property, none of which Tarnel keeps.
const QByteArray PhoneCard
    = "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "UID:phone-1\r\n"
      "FN:Ana Jovanovic\r\n"
      "N:Jovanovic;Ana;Marija;Dr.;\r\n"
      "ORG:Tisa Plast;Prodaja\r\n"
      "TEL;TYPE=HOME:+381 11 111 1111\r\n"
      "TEL;TYPE=WORK,VOICE:+381 11 222 2222\r\n"
      "item1.EMAIL;TYPE=INTERNET:ana@example.org\r\n"
      "item1.X-ABLabel:posao\r\n"
      "ADR;TYPE=WORK:PB 7;Sprat 2;Knez Mihailova 1;Beograd;;11000;Srbija\r\n"
      "BDAY:1980-04-02\r\n"
      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBk\r\n"
      " SEhMPFB0aHx4dGhwcICQuJyAiLCMcHCg3KSwwMTQ0NB8nOT04MjwuMzQy\r\n"
      "X-TARNEL-TEST:kept\r\n"
      "END:VCARD\r\n";

} // namespace

class TestCard : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<CPerson>("person");
        QTest::addColumn<QString>("version");
        const CPerson full
            = person({ "Petar", "Petrovic", "Knez Mihailova 1, stan 2\nulaz B", "Beograd", "BG", "11000", "Tisa; Plast",
                "Direktor", "Prodaja", "+381 11 123", "+381 11 124", "p@tisa.rs", "Prvi red\nDrugi, red; kraj\\" });
        const CPerson companyOnly = person({ "", "", "", "", "", "", "Tisa Plast", "", "", "011 555", "", "", "" });
        const CPerson emailOnly = person({ "", "", "", "", "", "", "", "", "", "", "", "info@tisa.rs", "" });
        const CPerson phoneOnly = person({ "", "", "", "", "", "", "", "", "", "011 777", "", "", "" });
        const CPerson firstOnly = person({ "Ana", "", "", "Novi Sad" });
        const CPerson unicode
            = person({ "Đorđe", "Šćepanović", "", "Čačak", "", "", "", "", "", "", "", "", "日本語 ☎ 😀" });
        // Breaks as a value brought in from another program's file holds them, in the components
        // of ORG and ADR too.
        const CPerson breaks = person(
            { "Petar", "Petrovic", "Knez Mihailova 1\r\nstan 2\rulaz B", "Novi\r\nSad", "", "21000", "Tisa\rPlast",
                "Direktor\r\nprodaje", "Izvoz\nUvoz", "", "", "", "Prvi\r\nDrugi\rTreci\nCetvrti\r\n\r\nkraj\r" });
        for (const QString &version : { QStringLiteral("3.0"), QStringLiteral("4.0") }) {
            QTest::addRow("every field, %s", qPrintable(version)) << full << version;
            QTest::addRow("line breaks CR LF, CR and LF, %s", qPrintable(version)) << breaks << version;
            QTest::addRow("company only, %s", qPrintable(version)) << companyOnly << version;
            QTest::addRow("e-mail only, %s", qPrintable(version)) << emailOnly << version;
            QTest::addRow("phone only, %s", qPrintable(version)) << phoneOnly << version;
            QTest::addRow("first name only, %s", qPrintable(version)) << firstOnly << version;
            QTest::addRow("letters beyond Latin-1, %s", qPrintable(version)) << unicode << version;
        }
    }

    void roundTrip()
    {
        QFETCH(CPerson, person);
        QFETCH(QString, version);
        const Card card = Card::fromPerson(person, QStringLiteral("uid-1"), version);
        const QByteArray text = card.serialize();
        QVERIFY(text.startsWith("BEGIN:VCARD\r\nVERSION:" + version.toLatin1() + "\r\n"));
        for (const QByteArray &line : text.split('\n'))
            QVERIFY2(line.size() <= 76, line.constData()); // 75 octets and the CR
        const Card back = parsed(text);
        QCOMPARE(back.uid(), QStringLiteral("uid-1"));
        QCOMPARE(back.version(), version);
        QVERIFY2(SyncStore::sameFields(back.person(), person), qPrintable(differences(back.person(), person)));
        bool hasFn = false;
        bool hasN = false;
        for (const auto &p : back.properties()) {
            hasFn = hasFn || (p.name == QLatin1String("FN") && !p.value.isEmpty());
            hasN = hasN || p.name == QLatin1String("N");
        }
        QVERIFY(hasFn);
        QVERIFY(hasN);
        // Only a card with breaks other than LF names them; others are as every program writes them.
        bool onlyLf = true;
        for (int field = 0; field < PersonFieldCount; ++field)
            onlyLf = onlyLf && !person.text(field).contains(QLatin1Char('\r'));
        QCOMPARE(text.contains("X-TARNEL-BREAKS"), !onlyLf);
    }

    // A sync writes into the phone's card only what changed, and the breaks of what it wrote come
    // back as they were; a card whose breaks are named is read with them, also after the phone
    // changed another component of it.
    void lineBreaksAsStored()
    {
        Card card = parsed(PhoneCard);
        CPerson p = card.person();
        // The notes end with what the card holds beyond the fields (its middle name, its home
        // number...), as the import reads it; a note typed before those lines is the card's NOTE.
        const QString extras = p.Notes();
        QVERIFY(extras.contains(QStringLiteral("Phone (home): +381 11 111 1111")));
        p.setNotes(QStringLiteral("zove\r\npetkom\rposle 10\n") + extras);
        p.setAddress(QStringLiteral("Knez Mihailova 1\r\nUlaz B"));
        card.apply(p);
        QVERIFY2(SyncStore::sameFields(card.person(), p), qPrintable(differences(card.person(), p)));
        QString text = QString::fromUtf8(card.serialize()).replace(QStringLiteral("\r\n "), QString());
        QVERIFY2(text.contains(QStringLiteral("NOTE;X-TARNEL-BREAKS=CRLF,CR:zove\\npetkom\\nposle 10\r\n")),
            qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral(
                     "ADR;TYPE=WORK;X-TARNEL-BREAKS=CRLF:;;Knez Mihailova 1\\nUlaz B;Beograd;;11000;Srbija")),
            qPrintable(text));
        // Read again, and the same person applied: not a byte changes.
        const QByteArray written = card.serialize();
        Card again = parsed(written);
        QVERIFY2(SyncStore::sameFields(again.person(), p), qPrintable(differences(again.person(), p)));
        again.apply(p);
        QCOMPARE(again.serialize(), written);

        // Another component changed: the street keeps its breaks, the parameter still names them.
        CPerson moved = again.person();
        moved.setCity(QStringLiteral("Novi Sad"));
        again.apply(moved);
        QVERIFY2(SyncStore::sameFields(parsed(again.serialize()).person(), moved),
            qPrintable(differences(parsed(again.serialize()).person(), moved)));

        // The notes now with LF only: the parameter goes, the line is as any program writes it.
        CPerson plain = moved;
        plain.setNotes(QStringLiteral("zove\npetkom\n") + extras);
        again.apply(plain);
        text = QString::fromUtf8(again.serialize());
        QVERIFY2(text.contains(QStringLiteral("\r\nNOTE:zove\\npetkom\r\n")), qPrintable(text));
        QVERIFY2(SyncStore::sameFields(parsed(again.serialize()).person(), plain),
            qPrintable(differences(parsed(again.serialize()).person(), plain)));

        // A phone that kept the parameter while it changed the text: its breaks follow the names,
        // the last name standing for all that follow.
        const Card phone = parsed("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana\r\nN:;Ana;;;\r\n"
                                  "NOTE;X-TARNEL-BREAKS=CR,CRLF:a\\nb\\nc\\nd\r\nEND:VCARD\r\n");
        QCOMPARE(phone.person().Notes(), QStringLiteral("a\rb\r\nc\r\nd"));
    }

    void phoneCardReadsAsItsPerson()
    {
        const CPerson p = parsed(PhoneCard).person();
        QCOMPARE(p.FirstName(), QStringLiteral("Ana"));
        QCOMPARE(p.LastName(), QStringLiteral("Jovanovic"));
        QCOMPARE(p.Company(), QStringLiteral("Tisa Plast"));
        QCOMPARE(p.Department(), QStringLiteral("Prodaja"));
        QCOMPARE(p.Phone(), QStringLiteral("+381 11 222 2222")); // the work number, not the first one
        QCOMPARE(p.EMail(), QStringLiteral("ana@example.org"));
        // The street, extended address and post office box, and the other number at the end of
        // the notes, as import-vcard reads them.
        QCOMPARE(p.Address(), QStringLiteral("Knez Mihailova 1\nSprat 2\nPb 7"));
        QCOMPARE(p.Notes(),
            QStringLiteral("Middle name: Marija\nPrefix: Dr.\nCountry: Srbija\nPhone (home): +381 11 111 1111"));
        QCOMPARE(p.City(), QStringLiteral("Beograd"));
        QCOMPARE(p.ZipCode(), QStringLiteral("11000"));
    }

    void unchangedPersonLeavesTheCardAsItWas()
    {
        Card card = parsed(PhoneCard);
        const QByteArray before = card.serialize();
        card.apply(card.person());
        QCOMPARE(card.serialize(), before);
    }

    // Each change rewrites its own line only; everything else stays byte for byte.
    void oddLinesWrittenBackReadAgain_data()
    {
        QTest::addColumn<QByteArray>("data");
        // A lone CR ends a line: the blank after it starts a folded piece of an empty line.
        QTest::newRow("a piece folded onto an empty line") << QByteArray("BEGIN:VCARD\n\r D:\nEND:VCARD");
        QTest::newRow("a blank before a line after an empty one")
            << QByteArray("BEGIN:VCARD\r\n\r\n\tFN:Ana\r\nEND:VCARD");
        // Folded at 75 octets, "=C4=87" would be cut after its "=" and read back as a soft
        // line break followed by " 87": not UTF-8 any more.
        const QByteArray longQuotedPrintable
            = "X-SPOUSE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Tomislav =C5=A0imunovi=C4=87 =C5=A0imunovi=C4=87\r\n";
        // A 2.1 card given an FN is written as 3.0, the value of a parameter in quotes: a double
        // quote in the parameter's name left the head's quotes unpaired, and the line was lost.
        QTest::newRow("a double quote in a parameter's name of a changed 2.1 card")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nTEL:011\r\nX-A;TY\"PE=a,b\";X=1:Zove\r\nEND:VCARD\r\n");
        QTest::newRow("a long quoted-printable line of a 3.0 card")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\n" + longQuotedPrintable + "END:VCARD\r\n";
        QTest::newRow("a long quoted-printable line of a card without a version")
            << "BEGIN:VCARD\r\n" + longQuotedPrintable + "END:VCARD\r\n";
    }

    void oddLinesWrittenBackReadAgain()
    {
        QFETCH(QByteArray, data);
        Card card;
        QVERIFY(Card::parse(data, card));
        const QList<vcard::Property> read = card.properties();
        card.apply(card.person());
        Card again;
        QString why;
        QVERIFY2(Card::parse(card.serialize(), again, &why), qPrintable(why));
        // Each line comes back with the value it was read with.
        for (const vcard::Property &before : read) {
            const auto same
                = [&before](const vcard::Property &p) { return p.name == before.name && p.value == before.value; };
            QVERIFY2(std::ranges::any_of(again.properties(), same),
                qPrintable(QString(before.name + QStringLiteral(": ") + before.value)));
        }
    }

    void changeKeepsWhatTarnelDoesNotHold_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("changedLines"); // the lines as they must read afterwards
        QTest::addRow("phone") << "Phone"
                               << "+381 64 999" << QStringList { "TEL;TYPE=WORK,VOICE:+381 64 999" };
        QTest::addRow("phone emptied") << "Phone"
                                       << "" << QStringList {};
        QTest::addRow("city") << "City"
                              << "Novi Sad"
                              << QStringList { "ADR;TYPE=WORK:PB 7;Sprat 2;Knez Mihailova 1;Novi Sad;;11000;Srbija" };
        QTest::addRow("last name") << "LastName"
                                   << "Petrovic" << QStringList { "FN:Ana Petrovic", "N:Petrovic;Ana;Marija;Dr.;" };
        QTest::addRow("department") << "Department"
                                    << "Nabavka" << QStringList { "ORG:Tisa Plast;Nabavka" };
        QTest::addRow("new fax") << "FAX"
                                 << "011 333" << QStringList { "TEL;TYPE=WORK,FAX:011 333" };
        QTest::addRow("notes with a comma") << "Notes"
                                            << "zove, petkom" << QStringList { "NOTE:zove\\, petkom" };
    }

    void changeKeepsWhatTarnelDoesNotHold()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QStringList, changedLines);
        Card card = parsed(PhoneCard);
        CPerson p = card.person();
        if (field == QLatin1String("Phone"))
            p.setPhone(value);
        else if (field == QLatin1String("City"))
            p.setCity(value);
        else if (field == QLatin1String("LastName"))
            p.setLastName(value);
        else if (field == QLatin1String("Department"))
            p.setDepartment(value);
        else if (field == QLatin1String("FAX"))
            p.setFAX(value);
        else if (field == QLatin1String("Notes"))
            p.setNotes(value + QLatin1Char('\n') + p.Notes()); // before the lines the card adds
        card.apply(p);
        QVERIFY2(SyncStore::sameFields(card.person(), p) || (field == QLatin1String("Phone") && value.isEmpty()),
            qPrintable(differences(card.person(), p)));

        const QString after = QString::fromUtf8(card.serialize()).replace(QStringLiteral("\r\n "), QString());
        for (const QString &kept : { QStringLiteral("TEL;TYPE=HOME:+381 11 111 1111"),
                 QStringLiteral("BDAY:1980-04-02"), QStringLiteral("X-TARNEL-TEST:kept"),
                 QStringLiteral("item1.X-ABLabel:posao"), QStringLiteral("UID:phone-1"),
                 QStringLiteral("PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQ"),
                 QStringLiteral("item1.EMAIL;TYPE=INTERNET:ana@example.org") })
            QVERIFY2(after.contains(kept), qPrintable(kept + QStringLiteral(" lost from:\n") + after));
        for (const QString &line : changedLines)
            QVERIFY2(after.contains(line + QStringLiteral("\r\n")),
                qPrintable(line + QStringLiteral(" missing from:\n") + after));
        if (field == QLatin1String("Phone") && value.isEmpty())
            QVERIFY(!after.contains(QStringLiteral("222 2222")));
    }

    // 2.1 escapes nothing but the semicolon, and carries a line break only quoted-printable: a
    // comma, a backslash or a line break written into a 2.1 card the 3.0 way read back changed
    // ("Tisa\\, Plast", a literal "\\n" in the notes). A changed field of a 2.1 card reads back
    // as typed, and what Tarnel keeps nothing of stays.
    void changeOfA21CardReadsBackAsTyped()
    {
        Card card = parsed("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Jovanovic;Ana\r\nTEL;WORK:011 1\r\n"
                           "NOTE;ENCODING=QUOTED-PRINTABLE:Prvi=0D=0Adrugi\r\nX-KEPT:ostaje\r\nEND:VCARD\r\n");
        QCOMPARE(card.person().Notes(), QStringLiteral("Prvi\ndrugi"));
        CPerson p = card.person();
        p.setCompany(QStringLiteral("Tisa, Plast"));
        p.setDepartment(QStringLiteral("C:\\Prodaja; Izvoz"));
        p.setNotes(QStringLiteral("Zove, petkom\nposle 5\\6"));
        p.setLastName(QStringLiteral("Jovanovic, Mr"));
        p.setPhone(QStringLiteral(""));
        card.apply(p);
        QVERIFY2(SyncStore::sameFields(card.person(), p), qPrintable(differences(card.person(), p)));
        const Card again = parsed(card.serialize());
        QVERIFY2(SyncStore::sameFields(again.person(), p), qPrintable(differences(again.person(), p)));
        QVERIFY2(card.serialize().contains("X-KEPT:ostaje\r\n"), card.serialize().constData());

        // A card without FN gets one: from the phone, which must stay the phone. Found by the
        // fuzzer: the FN "\\," read back as a last name; a number with an empty ENCODING, a
        // number in base64, and an escaped semicolon were lost or changed on the way to 3.0.
        for (const QByteArray &text : { QByteArray("BEGIN:VCARD\nVERSION:2.1\rTEL:,\nEND:VCARD"),
                 QByteArray("BEGIN:VCARD\nVERSION:2.1\rTEL;ENCODING=:E\nEND:VCARD"),
                 QByteArray("BEGIN:VCARD\nVERSION:2.1\nTEL;BASE64:MDExIDU1NQ==\nEND:VCARD"),
                 QByteArray("BEGIN:VCARD\nVERSION:2.1\nTEL:011\nORG:A\\;B,C;D\\E\nEND:VCARD"),
                 // A parameter's bytes beyond ASCII, and a line break and a caret (RFC 6868's ^n and
                 // ^^) in one: the parameter was written again in UTF-8 and its break raw, which
                 // cut the line in two.
                 QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Jovanovic;Ana\r\nTEL;WORK:011 1\r\nTEL;TYPE=Mobilni-"
                            "\xc4\x8c"
                            "a\xc4\x8d"
                            "ak:011 2\r\nTEL;TYPE=\"ku^^ca^nstan\":011 3\r\nEND:VCARD\r\n") }) {
            Card noName = parsed(text);
            const CPerson read = noName.person();
            QVERIFY2(!read.Phone().isEmpty(), text.constData());
            noName.apply(read);
            QVERIFY2(SyncStore::sameFields(parsed(noName.serialize()).person(), read),
                qPrintable(differences(parsed(noName.serialize()).person(), read)));
        }
    }

    // A card with no name gets an FN from what stands in for it, also from the lines the card adds
    // to the notes ("Nickname: Pera"); read back, that FN is no name either (it was: last name
    // "Pera", first name "Nickname:").
    void formattedNameOfANamelessCardStaysNoName_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("a nickname and a web site")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nNICKNAME:Pera\r\nURL:http://tisa.rs\r\nEND:VCARD\r\n");
        QTest::newRow("a note") << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nNOTE:Zove petkom\r\nEND:VCARD\r\n");
        QTest::newRow("an empty number and another one") << QByteArray("BEGIN:VCARD\nTEL:\nTEL:v\rEND:VCARD");
    }

    void formattedNameOfANamelessCardStaysNoName()
    {
        QFETCH(QByteArray, text);
        Card card = parsed(text);
        const CPerson read = card.person();
        QVERIFY(read.LastName().isEmpty() && read.FirstName().isEmpty());
        card.apply(read);
        QVERIFY2(card.serialize().contains("\r\nFN:"), card.serialize().constData());
        QVERIFY2(SyncStore::sameFields(parsed(card.serialize()).person(), read),
            qPrintable(differences(parsed(card.serialize()).person(), read)));
    }

    void telUriKeepsItsForm()
    {
        Card card
            = parsed("BEGIN:VCARD\nVERSION:4.0\nFN:Ana\nN:;Ana;;;\nTEL;VALUE=uri;TYPE=work:tel:+381-11-1\nEND:VCARD\n");
        QCOMPARE(card.person().Phone(), QStringLiteral("+381-11-1"));
        CPerson p = card.person();
        p.setPhone(QStringLiteral("+381-11-2"));
        card.apply(p);
        QVERIFY(card.serialize().contains("TEL;VALUE=uri;TYPE=work:tel:+381-11-2\r\n"));
    }

    void refusesWhatIsNoCard_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("no BEGIN") << QByteArray("FN:Ana\r\nEND:VCARD\r\n");
        QTest::addRow("no END") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana\r\n");
    }

    void refusesWhatIsNoCard()
    {
        QFETCH(QByteArray, data);
        Card card;
        QString error;
        QVERIFY(!Card::parse(data, card, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCard)
#include "test_card.moc"
