// vCard reading and writing, and the mapping between a vCard contact and a person.

#include "exchange/VCardPerson.h"
#include "exchange/VCardReader.h"
#include "platform/Error.h"

#include <QTest>

// Exercises vCard import and export: bytes parsed into contacts, contacts turned into persons and
// back, and persons written as cards. VCardReader::read gives the contacts it kept, the cards it
// skipped with line and reason, and a count of properties left out; a file it cannot use at all
// ends in an Error. Expected contacts are built by contact() and compared as text through
// describe(). The metatype declaration lets data rows carry a VCardContact.
Q_DECLARE_METATYPE(VCardContact)

namespace {

// Lets the rows be written with plain \n. The text must not contain \r\n already, since that would
// become \r\r\n; rows that need other line ends use a QByteArray directly.
QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// Builds a contact from name and value pairs, leaving unnamed fields empty. A repeated "extra"
// appends in order, while for the other names the last value wins. An unknown name aborts the
// whole program, so a misspelt row cannot pass as a missing field.
VCardContact contact(std::initializer_list<std::pair<const char *, QString>> fields)
{
    VCardContact c;
    for (const auto &[name, value] : fields) {
        const QByteArray n(name);
        if (n == "fn")
            c.formattedName = value;
        else if (n == "family")
            c.familyName = value;
        else if (n == "given")
            c.givenName = value;
        else if (n == "org")
            c.organization = value;
        else if (n == "unit")
            c.unit = value;
        else if (n == "title")
            c.title = value;
        else if (n == "street")
            c.street = value;
        else if (n == "locality")
            c.locality = value;
        else if (n == "region")
            c.region = value;
        else if (n == "code")
            c.postalCode = value;
        else if (n == "phone")
            c.phone = value;
        else if (n == "fax")
            c.fax = value;
        else if (n == "email")
            c.email = value;
        else if (n == "note")
            c.note = value;
        else if (n == "country")
            c.country = value;
        else if (n == "extra")
            c.extras << value;
        else
            qFatal("unknown field %s", name);
    }
    return c;
}

// The fields and extras, without the line and the properties the card was read from.
QString describe(const VCardContact &c)
{
    // Empty fields still leave their separator, so a value that landed in the wrong field changes
    // the text. One joined string also makes a failed comparison show the whole contact.
    return QStringList { c.formattedName, c.familyName, c.givenName, c.organization, c.unit, c.title, c.street,
        c.locality, c.region, c.postalCode, c.country, c.phone, c.fax, c.email, c.note, c.extras.join(" / ") }
        .join(" | ");
}

} // namespace

// Qt Test pairs a slot with the slot of the same name plus _data and runs it once for each row
// added there, so the two must be renamed together, and the column names and types must match the
// QFETCH lines.
class TestVCard : public QObject
{
    Q_OBJECT

private slots:
    void readsCards_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<VCardContact>("expected");
        QTest::addColumn<int>("line");

        QTest::newRow("4.0 card") << crlf("BEGIN:VCARD\nVERSION:4.0\nFN:Petar Petrovic\nN:Petrovic;Petar;;;\n"
                                          "ORG:Dunav Promet;Nabavka\nTITLE:Direktor\n"
                                          "ADR;TYPE=work:;;Knez Mihailova 12;Beograd;BG;11000;Srbija\n"
                                          "TEL;TYPE=work,voice;VALUE=text:011/123-4567\n"
                                          "TEL;TYPE=work,fax;VALUE=text:011/123-4568\nEMAIL;TYPE=work:p@dunav.rs\n"
                                          "NOTE:Zove petkom\nEND:VCARD\n")
                                  << contact({ { "fn", "Petar Petrovic" }, { "family", "Petrovic" },
                                         { "given", "Petar" }, { "org", "Dunav Promet" }, { "unit", "Nabavka" },
                                         { "title", "Direktor" }, { "street", "Knez Mihailova 12" },
                                         { "locality", "Beograd" }, { "region", "BG" }, { "code", "11000" },
                                         { "phone", "011/123-4567" }, { "fax", "011/123-4568" },
                                         { "email", "p@dunav.rs" }, { "note", "Zove petkom" }, { "country", "Srbija" },
                                         { "extra", "Country: Srbija" } })
                                  << 1;
        // The semicolons that part family and given name are inside the encoded text, so N must be
        // decoded before it is split. The NOTE value starts on the next line, its leading blanks
        // are not part of the base64 data, and the blank line ends it so that TEL is read as a new
        // property.
        QTest::newRow("2.1 base64 text, folded, ending with a blank line")
            << crlf("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=BASE64:xaBpbWnEhztBbmE7Ozs=\n\n"
                    "NOTE;CHARSET=UTF-8;ENCODING=BASE64:\n"
                    "  TmFwb21lbmEgc2EgxI3Eh8W+xaHEkSBzbG92aW1hLCBkb3ZvbGpubyBkdWdhIGRhIHNlIHBy\n"
                    "  ZWxvbWkgdSBkdmEgcmVkYSBiYXNlNjQgdGVrc3RhLg==\n\nTEL;WORK:1\nEND:VCARD\n")
            << contact({ { "family", QString::fromUtf8("Šimić") }, { "given", "Ana" }, { "phone", "1" },
                   { "note",
                       QString::fromUtf8(
                           "Napomena sa čćžšđ slovima, dovoljno duga da se prelomi u dva reda base64 teksta.") } })
            << 1;
        // Only an ENCODING of quoted-printable makes a closing "=" a soft line break: a label
        // that merely says the word keeps the next line a property of its own.
        QTest::newRow("a parameter that only names quoted-printable, the value ending in =")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nN:Ilic;Milan;;;\nNOTE;X-LABEL=QUOTED-PRINTABLE:1 + 1 =\n"
                    "TITLE:Direktor\nEND:VCARD\n")
            << contact({ { "family", "Ilic" }, { "given", "Milan" }, { "note", "1 + 1 =" }, { "title", "Direktor" } })
            << 1;
        QTest::newRow("3.0 base64 text") << crlf("BEGIN:VCARD\nVERSION:3.0\nN:Ilic;Milan;;;\n"
                                                 "NOTE;ENCODING=b;CHARSET=UTF-8:xaBpbWnEhztBbmE7Ozs=\nEND:VCARD\n")
                                         << contact({ { "family", "Ilic" }, { "given", "Milan" },
                                                { "note", QString::fromUtf8("Šimić;Ana;;;") } })
                                         << 1;
        QTest::newRow("3.0 card, TYPE given twice")
            << crlf("BEGIN:VCARD\nVERSION:3.0\nN:Jovic;Ana;;;\nFN:Ana Jovic\n"
                    "TEL;TYPE=WORK;TYPE=FAX:021 555 1\n"
                    "TEL;TYPE=WORK;TYPE=VOICE:021 555 2\nEND:VCARD\n")
            << contact({ { "fn", "Ana Jovic" }, { "family", "Jovic" }, { "given", "Ana" }, { "phone", "021 555 2" },
                   { "fax", "021 555 1" } })
            << 1;
        // The work phone wins over the home phone listed before it, and the home number is kept as
        // an extra rather than dropped. N has two components instead of five, and this short form
        // must still be accepted.
        QTest::newRow("bare types, LF line ends")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:Ilic;Milan\n"
                          "TEL;HOME:1\nTEL;WORK:2\nTEL;FAX:3\nEND:VCARD\n")
            << contact({ { "family", "Ilic" }, { "given", "Milan" }, { "phone", "2" }, { "fax", "3" },
                   { "extra", "Phone (home): 1" } })
            << 1;
        // Unfolding removes the line break and exactly one blank or tab. FN has two blanks after
        // the break, so the second survives as the space in "Marko Markovic"; the note has its
        // space before the break and loses the tab.
        QTest::newRow("folded lines, blank and tab") << crlf(
            "BEGIN:VCARD\nVERSION:4.0\nFN:Marko\n  Markovic\nN:Markovic;Marko;;;\nNOTE:jedan \n\tdva\nEND:VCARD\n")
                                                     << contact({ { "fn", "Marko Markovic" }, { "family", "Markovic" },
                                                            { "given", "Marko" }, { "note", "jedan dva" } })
                                                     << 1;
        // The fold falls between the two bytes of one letter, so lines must be joined as bytes
        // before they are decoded or checked as UTF-8. The e is written \x65 because a plain e
        // after \x91 would be taken as one more hex digit.
        QTest::newRow("folded inside a character")
            << crlf("BEGIN:VCARD\nVERSION:4.0\nN:\xc4\x90or\xc4\n \x91\x65vi\xc4\x87;Zoran;;;\nEND:VCARD\n")
            << contact({ { "family", QString::fromUtf8("\xc4\x90or\xc4\x91\x65vi\xc4\x87") }, { "given", "Zoran" } })
            << 1;
        // An escaped semicolon must not split N, so O\;Neil stays one family name. Both \n and \N
        // stand for a line break, and a doubled backslash gives a single one: \\kraj\N becomes
        // \kraj and a line break.
        QTest::newRow("escaped characters")
            << crlf("BEGIN:VCARD\nVERSION:4.0\nN:O\\;Neil;Jean\\,Paul;;;\nFN:x\n"
                    "NOTE:prvi red\\ndrugi\\, treci\\; \\\\kraj\\N\nEND:VCARD\n")
            << contact({ { "fn", "x" }, { "family", "O;Neil" }, { "given", "Jean,Paul" },
                   { "note", "prvi red\ndrugi, treci; \\kraj\n" } })
            << 1;
        // A bare comma separates values within a component, which are joined with a comma and a
        // space: "Ulica 1,Stan 4" becomes "Ulica 1, Stan 4". The escaped comma in the row above is
        // plain text and gets no space.
        QTest::newRow("several values in a component") << crlf("BEGIN:VCARD\nVERSION:4.0\nN:Petrovic,Jovic;Ana;;;\n"
                                                               "ADR:;;Ulica 1,Stan 4;Nis;;;\nEND:VCARD\n")
                                                       << contact({ { "family", "Petrovic, Jovic" }, { "given", "Ana" },
                                                              { "street", "Ulica 1, Stan 4" }, { "locality", "Nis" } })
                                                       << 1;
        // The value begins at the first colon outside quotes, so the colon and semicolon in
        // "a:b;c" belong to the label. The group names before the dot are dropped, and so is the
        // tel: of a value marked as a URI.
        QTest::newRow("tel URI, group prefix, quoted parameter")
            << crlf("BEGIN:VCARD\nVERSION:4.0\nFN:Ana\nitem1.TEL;TYPE=\"work,voice\";X-LABEL=\"a:b;c\";VALUE=uri:"
                    "tel:+381-11-123\nitem2.EMAIL:ana@x.rs\nEND:VCARD\n")
            << contact({ { "fn", "Ana" }, { "phone", "+381-11-123" }, { "email", "ana@x.rs" } }) << 1;
        // The home entries come first, so order alone must not decide. What loses to the work
        // entry becomes an extra, the address flattened to "Kucna 1, Nis" without its empty parts.
        QTest::newRow("work address and mail preferred")
            << crlf("BEGIN:VCARD\nVERSION:4.0\nFN:A\nADR;TYPE=home:;;Kucna 1;Nis;;;\nADR;TYPE=work:;;Posao 2;Nis;;;\n"
                    "EMAIL;TYPE=home:a@kuca.rs\nEMAIL;TYPE=work:a@posao.rs\nEND:VCARD\n")
            << contact({ { "fn", "A" }, { "street", "Posao 2" }, { "locality", "Nis" }, { "email", "a@posao.rs" },
                   { "extra", "Address (home): Kucna 1, Nis" }, { "extra", "E-mail (home): a@kuca.rs" } })
            << 1;
        QTest::newRow("missing FN") << crlf("BEGIN:VCARD\nVERSION:4.0\nN:Simic;Vesna;;;\nEND:VCARD\n")
                                    << contact({ { "family", "Simic" }, { "given", "Vesna" } }) << 1;
        QTest::newRow("byte-order mark, lower-case names, text before the card")
            << QByteArray("\xef\xbb\xbfsome header\r\nbegin:vcard\r\nversion:4.0\r\nfn:Ana\r\nend:vcard\r\n")
            << contact({ { "fn", "Ana" } }) << 2;
    }

    void readsCards()
    {
        QFETCH(QByteArray, file);
        QFETCH(VCardContact, expected);
        QFETCH(int, line);
        const VCardReadResult result = VCardReader::read(file);
        QCOMPARE(result.skipped.size(), 0);
        QCOMPARE(result.contacts.size(), 1);
        QCOMPARE(result.contacts.first().line, line);
        QCOMPARE(describe(result.contacts.first()), describe(expected));
    }

    void skipsAndCounts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("contacts");
        QTest::addColumn<QStringList>("skipped"); // "line: reason fragment"
        QTest::addColumn<QStringList>("ignored"); // "PROPERTY=count"

        // Folded PHOTO data counts once, and counts add up over cards, hence PHOTO=2. A second TEL
        // or EMAIL is a known property and does not count as ignored. The names are listed
        // alphabetically because the test compares the whole list in order.
        QTest::newRow("unknown properties") << crlf("BEGIN:VCARD\nVERSION:4.0\nFN:A\nPHOTO;ENCODING=b:AAAA\n BBBB\n"
                                                    "X-ABUID:1\nBDAY:19800101\nTEL:1\nTEL:2\nEMAIL:a\nEMAIL:b\n"
                                                    "END:VCARD\nBEGIN:VCARD\nVERSION:4.0\nFN:B\nPHOTO:x\nEND:VCARD\n")
                                            << 2 << QStringList() << QStringList { "BDAY=1", "PHOTO=2", "X-ABUID=1" };
        QTest::newRow("cards without a name") << crlf("BEGIN:VCARD\nVERSION:4.0\nTEL:1\nEND:VCARD\n"
                                                      "BEGIN:VCARD\nVERSION:4.0\nORG:Firma\nEND:VCARD\n"
                                                      "BEGIN:VCARD\nVERSION:4.0\nBDAY:1990\nUID:7\nEND:VCARD\n")
                                              << 2 << QStringList { "9: nothing to keep" } << QStringList();
        QTest::newRow("vCard 5.0") << crlf("BEGIN:VCARD\nVERSION:5.0\nN:New;Card\nEND:VCARD\n") << 0
                                   << QStringList { "1: vCard version 5.0 is not supported" } << QStringList();
        QTest::newRow("a card that does not end")
            << crlf("BEGIN:VCARD\nVERSION:4.0\nFN:A\nBEGIN:VCARD\nVERSION:4.0\nFN:B\nEND:VCARD\n"
                    "BEGIN:VCARD\nVERSION:4.0\nFN:C\n")
            << 1 << QStringList { "1: does not end", "8: does not end" } << QStringList();
    }

    void skipsAndCounts()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, contacts);
        QFETCH(QStringList, skipped);
        QFETCH(QStringList, ignored);
        const VCardReadResult result = VCardReader::read(file);
        QCOMPARE(result.contacts.size(), contacts);
        QCOMPARE(result.skipped.size(), skipped.size());
        for (qsizetype i = 0; i < skipped.size(); ++i) {
            const QString got = QString::number(result.skipped.at(i).line) + ": " + result.skipped.at(i).reason;
            QVERIFY2(
                got.startsWith(skipped.at(i).section(':', 0, 0) + ": ") && got.contains(skipped.at(i).section(": ", 1)),
                qPrintable(got));
        }
        QStringList gotIgnored;
        for (auto it = result.ignoredProperties.cbegin(); it != result.ignoredProperties.cend(); ++it)
            gotIgnored << it.key() + "=" + QString::number(it.value());
        QCOMPARE(gotIgnored, ignored);
    }

    void craftedFilesOfManyPieces_data()
    {
        // Each file is a few megabytes of hundreds of thousands of pieces. A reader that looks at
        // the whole line or card again for each piece takes minutes on them instead of a fraction
        // of a second, and the suite's time limit of a test program ends it.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("check"); // "note=N": N note lines; "ignored=NAME": NAME left out once
        constexpr qsizetype Pieces = 200000;
        const QByteArray head("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Jovic;Ana\r\n");
        QTest::newRow("a folded line whose colon never comes")
            << head + "X-A;B=" + QByteArray("\r\n aaaaaaaaa").repeated(Pieces) + "\r\nEND:VCARD\r\n"
            << "ignored=";
        QTest::newRow("a folded line whose colon is quoted")
            << head + "X-A;B=\"" + QByteArray("\r\n a:aaaaaaa").repeated(Pieces) + "\r\nEND:VCARD\r\n"
            << "ignored=";
        QTest::newRow("a folded value") << head + "X-A:" + QByteArray("\r\n aaaaaaaaa").repeated(Pieces)
                + "\r\nEND:VCARD\r\n"
                                        << "ignored=X-A";
        // Each piece holds one encoded line feed, =0A, and ends in a soft break that joins the
        // next line: 200000 line feeds make 200001 note lines. The extra \r\n before END gives the
        // last soft break an empty line to join, otherwise END:VCARD would become part of the
        // note.
        QTest::newRow("soft line breaks of quoted-printable")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Jovic;Ana\r\nNOTE;ENCODING=QUOTED-PRINTABLE:")
                + QByteArray("a=0Aaaaaa=\r\n").repeated(Pieces) + "\r\nEND:VCARD\r\n"
            << "note=" + QString::number(Pieces + 1);
        QTest::newRow("many notes") << head + QByteArray("NOTE:x\r\n").repeated(3 * Pieces) + "END:VCARD\r\n"
                                    << "note=" + QString::number(3 * Pieces);
    }

    void craftedFilesOfManyPieces()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, check);
        const VCardReadResult result = VCardReader::read(file);
        QCOMPARE(result.contacts.size(), 1);
        QCOMPARE(result.contacts.first().familyName, QString("Jovic"));
        const QString what = check.section('=', 1);
        if (check.startsWith("note="))
            QCOMPARE(result.contacts.first().note.count('\n') + 1, what.toInt());
        else if (!what.isEmpty())
            QCOMPARE(result.ignoredProperties.value(what), 1);
    }

    void refusesFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        // The byte \xe6 announces a three-byte character, but a semicolon follows, so the text is
        // not valid UTF-8. It stands on the N line, the fourth.
        QTest::newRow("not UTF-8") << QByteArray(
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana\r\nN:Jovi\xe6;Ana\r\nEND:VCARD\r\n")
                                   << "not UTF-8 text (line 4)";
        QTest::newRow("no card at all") << QByteArray("Name,Phone\r\nAna,1\r\n") << "no vCard";
        QTest::newRow("empty") << QByteArray() << "no vCard";
    }

    void refusesFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        try {
            VCardReader::read(file);
            QFAIL("the file was read");
        } catch (const Error &error) {
            QVERIFY2(error.description().contains(message), qPrintable(error.description()));
        }
    }

    void escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "Petar Petrovic"
                               << "Petar Petrovic";
        QTest::newRow("comma, semicolon, backslash") << "a,b;c\\d"
                                                     << "a\\,b\\;c\\\\d";
        QTest::newRow("line breaks of every kind") << "1\r\n2\n3\r4"
                                                   << "1\\n2\\n3\\n4";
        QTest::newRow("colon stays") << "a:b"
                                     << "a:b";
        QTest::newRow("letters beyond ASCII between the escapes")
            << QString::fromUtf8("\xc4\x90or\xc4\x91\x65,\xf0\x9f\x98\x80;\xe2\x82\xac\n\xc5\xbe")
            << QString::fromUtf8("\xc4\x90or\xc4\x91\x65\\,\xf0\x9f\x98\x80\\;\xe2\x82\xac\\n\xc5\xbe");
        // The two halves are kept apart by other characters and so never form a pair. Escaping
        // must leave them alone, and appendEscaped must write the same bytes as toUtf8 does for
        // them.
        QTest::newRow("a lone surrogate")
            << QString(QChar(0xD800)) + "a;" + QChar(0xDC00) << QString(QChar(0xD800)) + "a\\;" + QChar(0xDC00);
    }

    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(vcard::escape(text), escaped);
        QByteArray appended = "NOTE:";
        vcard::appendEscaped(appended, text);
        QCOMPARE(appended, "NOTE:" + escaped.toUtf8());
        QString withLf = text;
        // Escaping turns every kind of break into \n, so the text comes back with line feeds only.
        // \r\n has to be replaced first; the other way round it would become two breaks.
        withLf.replace("\r\n", "\n").replace('\r', '\n');
        QCOMPARE(VCardReader::unescape(escaped), withLf);
    }

    void foldsAt75OctetsWithoutSplittingACharacter_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("short") << "FN:Ana";
        // 5 + 70 = 75 bytes is the longest line that needs no fold; the next row, with 76, is the
        // shortest that does.
        QTest::newRow("exactly 75") << "NOTE:" + QString(70, 'x');
        QTest::newRow("76") << "NOTE:" + QString(71, 'x');
        QTest::newRow("long ASCII") << "NOTE:" + QString(500, 'a');
        QTest::newRow("two-byte letters") << "NOTE:" + QString(300, QChar(0x0161));
        // A continuation line holds its blank and 24 of these letters, 1 + 72 = 73 bytes; a 25th
        // would make 76, so the break must come before the limit is reached.
        QTest::newRow("three-byte letters, odd start") << "NOTE:x" + QString(200, QChar(0x20AC));
        QTest::newRow("four-byte characters")
            << "NOTE:" + QString::fromUtf8(QByteArray(400, 'x').replace(QByteArray(4, 'x'), "\xf0\x9f\x93\x9e"));
    }

    void foldsAt75OctetsWithoutSplittingACharacter()
    {
        QFETCH(QString, line);
        const QByteArray folded = vcard::fold(line.toUtf8());
        QByteArray appended = "END:VCARD\r\n";
        // What is already in the buffer must neither change nor count towards the 75 bytes of the
        // new line.
        vcard::appendFolded(appended, line.toUtf8());
        QCOMPARE(appended, "END:VCARD\r\n" + folded);
        QVERIFY(folded.endsWith("\r\n"));
        // The closing \r\n is cut off first, or split would add an empty last part.
        const QList<QByteArray> physical = folded.chopped(2).split('\n');
        for (qsizetype i = 0; i < physical.size(); ++i) {
            QByteArray part = physical.at(i);
            if (i + 1 < physical.size()) {
                QVERIFY(part.endsWith('\r'));
                part.chop(1);
            }
            // The blank that begins a continuation counts towards the 75 bytes, while the \r\n
            // does not.
            QVERIFY2(part.size() <= 75, part.constData());
            if (i > 0)
                QVERIFY(part.startsWith(' '));
            // Each part must be valid UTF-8 on its own, which it would not be if a character were
            // split across two of them.
            QVERIFY2(QByteArrayView(i > 0 ? part.mid(1) : part).isValidUtf8(), part.constData());
        }
        // Unfolding gives the line back.
        QByteArray unfolded = folded.chopped(2);
        unfolded.replace("\r\n ", "");
        QCOMPARE(QString::fromUtf8(unfolded), line);
    }

    void writesCrLfAndOnlyWhatIsThere()
    {
        const QByteArray file = VCardPerson::toCard(
            VCardPerson::fromContact(contact({ { "family", "Jovic" }, { "given", "Ana" }, { "phone", "011 1" } })));
        QVERIFY(!file.contains("\n") || file.count("\n") == file.count("\r\n"));
        // The contact has no formatted name, so FN is put together from the given and the family
        // name. N keeps its five components with the empty ones, but an absent company, address or
        // note leaves no line at all.
        QCOMPARE(file,
            QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nPRODID:-//Tarnel//tarnel-admin//EN\r\n"
                       "FN:Ana Jovic\r\nN:Jovic;Ana;;;\r\nTEL;TYPE=work,voice;VALUE=text:011 1\r\n"
                       "END:VCARD\r\n"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<VCardContact>("original");
        QTest::newRow("every field") << contact({ { "fn", "Petar Petrovic" }, { "family", "Petrovic" },
            { "given", "Petar" }, { "org", "Dunav Promet" }, { "unit", "Nabavka" }, { "title", "Direktor" },
            { "street", "Knez Mihailova 12" }, { "locality", "Beograd" }, { "region", "BG" }, { "code", "11000" },
            { "phone", "011/123" }, { "fax", "011/124" }, { "email", "p@d.rs" }, { "note", "napomena" } });
        QTest::newRow("separators and line breaks")
            << contact({ { "fn", "Ana O;Neil" }, { "family", "O;Neil" }, { "given", "Ana" }, { "org", "A, B; C" },
                   { "street", "Ulica 1\nStan 4" }, { "note", "red 1\nred 2, \\ ; kraj" }, { "phone", "1;2" } });
        QTest::newRow("letters beyond ASCII, long note")
            << contact({ { "fn", QString::fromUtf8("\xc4\x90or\xc4\x91\x65 \xc5\xa0\x61\xc5\xa1i\xc4\x87") },
                   { "family", QString::fromUtf8("\xc5\xa0\x61\xc5\xa1i\xc4\x87") },
                   { "given", QString::fromUtf8("\xc4\x90or\xc4\x91\x65") },
                   { "note", QString::fromUtf8("\xc5\xbe\xc4\x87").repeated(90) } });
        QTest::newRow("company only") << contact({ { "fn", "Morava Gradnja" }, { "org", "Morava Gradnja" } });
        // The reader strips tel: from a URI value, so a phone that really begins with it must be
        // written in a way that keeps it.
        QTest::newRow("a phone that reads like a URI") << contact({ { "fn", "Ana Jovic" }, { "family", "Jovic" },
            { "given", "Ana" }, { "phone", "tel:011 1" }, { "fax", " tel:2 " } });
        QTest::newRow("line breaks of every kind") << contact({ { "fn", "Ana Jovic" }, { "family", "Jovic" },
            { "given", "Ana" }, { "street", "Ulica 1\r\nStan 4\rUlaz 2\nKraj" }, { "locality", "Novi\rSad" },
            { "note", "a\r\nb\r\nc\nd\re\r\n" }, { "title", "x\ry" } });
    }

    // A person written as a card (as the export writes it) reads back as the same contact.
    void roundTrip()
    {
        QFETCH(VCardContact, original);
        const CPerson person = VCardPerson::fromContact(original);
        // The person, not the original, is the yardstick, since fromContact normalises what it
        // takes over.
        const VCardContact expected = VCardPerson::toContact(person);
        for (const vcard::Version version : { vcard::Version::V40, vcard::Version::V30 }) {
            const QByteArray card = VCardPerson::toCard(person, version);
            // The card is doubled to show that its end is written fully enough for another to
            // follow.
            const VCardReadResult result = VCardReader::read(card + card);
            QCOMPARE(result.skipped.size(), 0);
            QCOMPARE(result.contacts.size(), 2);
            QCOMPARE(describe(result.contacts.at(0)), describe(expected));
            QCOMPARE(describe(result.contacts.at(1)), describe(expected));
            // The PRODID that toCard writes must not be counted as a property left out.
            QVERIFY(result.ignoredProperties.isEmpty());
        }
    }

    void personToContactAndBack()
    {
        CPerson person;
        person.setFirstName("Petar");
        person.setLastName("Petrovic");
        person.setCompany("Dunav Promet");
        person.setDepartment("Nabavka");
        person.setTitle("Direktor");
        person.setAddress("Knez Mihailova 12");
        person.setCity("Beograd");
        person.setState("BG");
        person.setZipCode("11000");
        person.setPhone("011/123");
        person.setFAX("011/124");
        person.setEMail("p@d.rs");
        person.setNotes("napomena");
        const CPerson back = VCardPerson::fromContact(VCardPerson::toContact(person));
        QCOMPARE(back.FirstName(), person.FirstName());
        QCOMPARE(back.LastName(), person.LastName());
        QCOMPARE(back.Company(), person.Company());
        QCOMPARE(back.Department(), person.Department());
        QCOMPARE(back.Title(), person.Title());
        QCOMPARE(back.Address(), person.Address());
        QCOMPARE(back.City(), person.City());
        QCOMPARE(back.State(), person.State());
        QCOMPARE(back.ZipCode(), person.ZipCode());
        QCOMPARE(back.Phone(), person.Phone());
        QCOMPARE(back.FAX(), person.FAX());
        QCOMPARE(back.EMail(), person.EMail());
        QCOMPARE(back.Notes(), person.Notes());
        // A card carries no record ID, so a person made from one has 0.
        QCOMPARE(back.ID(), 0);
    }

    void contactToPerson_data()
    {
        QTest::addColumn<VCardContact>("card");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("lastName");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("state");
        // Outer blanks go and capitals are set per field: "  PETROVIC " becomes "Petrovic", while
        // " ns " becomes "NS".
        QTest::newRow("normalised as typed") << contact(
            { { "family", "  PETROVIC " }, { "given", "petar" }, { "locality", "NOVI SAD" }, { "region", " ns " } })
                                             << "Petar"
                                             << "Petrovic"
                                             << "Novi Sad"
                                             << "NS";
        // Without N the last word of FN is the family name and the words before it are the given
        // name.
        QTest::newRow("names from FN") << contact({ { "fn", "Ana Marija Jovic" } }) << "Ana Marija"
                                       << "Jovic"
                                       << ""
                                       << "";
        QTest::newRow("one word in FN") << contact({ { "fn", "Madona" } }) << ""
                                        << "Madona"
                                        << ""
                                        << "";
        // An FN that only repeats the company names no person, so both names stay empty.
        QTest::newRow("FN repeating the company")
            << contact({ { "fn", "Dunav Promet" }, { "org", "Dunav Promet" } }) << ""
            << ""
            << ""
            << "";
        // Splitting this FN would give the last name "P."; with N present it is not used.
        QTest::newRow("N wins over FN") << contact({ { "fn", "Dr Petar P." }, { "family", "Petrovic" },
            { "given", "Petar" } }) << "Petar"
                                        << "Petrovic"
                                        << ""
                                        << "";
    }

    void contactToPerson()
    {
        QFETCH(VCardContact, card);
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        QFETCH(QString, city);
        QFETCH(QString, state);
        const CPerson person = VCardPerson::fromContact(card);
        QCOMPARE(person.FirstName(), firstName);
        QCOMPARE(person.LastName(), lastName);
        QCOMPARE(person.City(), city);
        QCOMPARE(person.State(), state);
    }
};

QTEST_GUILESS_MAIN(TestVCard)
#include "test_vcard.moc"
