// CSV reading and writing (RFC 4180), the guard of formula cells, and the layouts of other
// programs' CSV.

#include "exchange/CsvPersons.h"
#include "exchange/CsvReader.h"
#include "exchange/CsvWriter.h"
#include "platform/Error.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

namespace {

using Rows = QList<QStringList>;

} // namespace

class TestCsv : public QObject
{
    Q_OBJECT

private slots:
    // The expected lines are the physical lines, counted from 1, on which the rows begin. They
    // differ from row numbers as soon as a blank line is left out or a quoted field spans lines,
    // and a message about a row needs the line the user sees in an editor.
    void reads_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QList<int>>("lines");

        QTest::newRow("plain, CRLF") << QByteArray("a,b\r\n1,2\r\n") << Rows { { "a", "b" }, { "1", "2" } }
                                     << QList<int> { 1, 2 };
        // The last row must be delivered when the input ends, not only when a line end is met.
        QTest::newRow("LF, no line end at the end")
            << QByteArray("a,b\n1,2") << Rows { { "a", "b" }, { "1", "2" } } << QList<int> { 1, 2 };
        QTest::newRow("embedded comma") << QByteArray("\"Petrovic, Petar\",x\r\n")
                                        << Rows { { "Petrovic, Petar", "x" } } << QList<int> { 1 };
        // Inside quotes two quotes stand for one. The second field is four quotes: the outer pair
        // encloses the field and the inner pair gives a single quote character.
        QTest::newRow("embedded quotes") << QByteArray("\"Kafana \"\"Kod Mike\"\"\",\"\"\"\"\r\n")
                                         << Rows { { "Kafana \"Kod Mike\"", "\"" } } << QList<int> { 1 };
        QTest::newRow("embedded line breaks keep their form")
            << QByteArray("\"Ulica 1\r\nStan 4\",\"a\nb\"\r\nnext,row\r\n")
            << Rows { { "Ulica 1\r\nStan 4", "a\nb" }, { "next", "row" } } << QList<int> { 1, 4 };
        // Two commas make three fields, and a comma at the end of a line is followed by one more
        // empty field. A quoted empty field and a bare one read the same.
        QTest::newRow("empty fields") << QByteArray(",,\r\n\"\",x,\r\n") << Rows { { "", "", "" }, { "", "x", "" } }
                                      << QList<int> { 1, 2 };
        QTest::newRow("blank lines left out")
            << QByteArray("a\r\n\r\n\nb\r\n") << Rows { { "a" }, { "b" } } << QList<int> { 1, 4 };
        // Only a line with nothing on it is blank. A pair of quotes is a row of one empty field.
        QTest::newRow("a quoted empty field is a row") << QByteArray("\"\"\r\n") << Rows { { "" } } << QList<int> { 1 };
        // The literal is split after the mark because a hex escape takes as many hex digits as
        // follow; an a written directly after \xbf would become part of the escape. The mark
        // itself must not end up in the first field.
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                       "a,b\r\n")
                                         << Rows { { "a", "b" } } << QList<int> { 1 };
        // The letters e and a are written as \x65 and \x61 where they follow a hex escape, since
        // they are hex digits themselves and would otherwise be swallowed by it.
        QTest::newRow("UTF-8 letters") << QByteArray("\xc4\x90or\xc4\x91\x65,\xc5\xa0\x61\xc5\xa1i\xc4\x87\r\n")
                                       << Rows { { QString::fromUtf8("\xc4\x90or\xc4\x91\x65"),
                                              QString::fromUtf8("\xc5\xa0\x61\xc5\xa1i\xc4\x87") } }
                                       << QList<int> { 1 };
        // A quote opens a quoted field only as the field's first character. Here it comes after
        // the 5, so it is plain text and the comma behind it still separates.
        QTest::newRow("a quote inside an unquoted field stays")
            << QByteArray("5\" disk,x\r\n") << Rows { { "5\" disk", "x" } } << QList<int> { 1 };
        QTest::newRow("blanks around fields stay")
            << QByteArray(" a , b \r\n") << Rows { { " a ", " b " } } << QList<int> { 1 };
        // Excel's "CSV (Macintosh)" and older programs on the Mac end lines with CR alone.
        QTest::newRow("CR line ends") << QByteArray("a,b\r1,2\r\r3,4")
                                      << Rows { { "a", "b" }, { "1", "2" }, { "3", "4" } } << QList<int> { 1, 2, 4 };
        QTest::newRow("CR line ends, a break inside quotes")
            << QByteArray("\"Ulica 1\rStan 4\",x\rnext,row\r") << Rows { { "Ulica 1\rStan 4", "x" }, { "next", "row" } }
            << QList<int> { 1, 3 };
        QTest::newRow("empty file") << QByteArray() << Rows {} << QList<int> {};
    }

    void reads()
    {
        QFETCH(QByteArray, file);
        QFETCH(Rows, rows);
        QFETCH(QList<int>, lines);
        const QList<CsvReader::Row> read = CsvReader::read(file);
        Rows fields;
        QList<int> got;
        // Fields and line numbers are gathered into two lists so that a failure shows which of the
        // two went wrong.
        for (const CsvReader::Row &row : read) {
            fields << row.fields;
            got << row.line;
        }
        QCOMPARE(fields, rows);
        QCOMPARE(got, lines);
    }

    // A file read piece by piece gives the rows, separator and encoding of the whole read at once,
    // also where a CR LF, a doubled quote or a letter of two bytes straddles two pieces.
    void streamReadsAsParseDoes_data()
    {
        QTest::addColumn<QByteArray>("file");
        const qsizetype piece = CsvReader::Stream::PieceBytes;
        const QByteArray head = "a,b\r\n";
        QTest::newRow("CR LF across pieces") << head + QByteArray(piece - head.size() - 1, 'y') + "\r\n1,2\r\n";
        QTest::newRow("a doubled quote across pieces")
            << head + "\"" + QByteArray(piece - head.size() - 2, 'q') + "\"\"z\",2\r\n3,4";
        QTest::newRow("a letter of two bytes across pieces")
            << head + QByteArray(piece - head.size() - 1, 'y') + "\xc4\x8d,2\r\n";
        QTest::newRow("a letter of three bytes across pieces, two before")
            << head + QByteArray(piece - head.size() - 2, 'y') + "\xe2\x82\xac,2\r\n";
        QTest::newRow("a letter of four bytes across pieces, three before")
            << head + QByteArray(piece - head.size() - 3, 'y') + "\xf0\x9f\x98\x80,2\r\n";
        QTest::newRow("Windows-1250 only past the first piece") << head + QByteArray(piece, 'y')
                + ",\xe6\r\n\xd0or\xf0"
                  "e,1\r\n";
        QTest::newRow("a letter the file ends inside of") << QByteArray("a,b\r\nPetrovi\xc4");
        QTest::newRow("a line break inside quotes across pieces")
            << head + "\"" + QByteArray(piece - head.size() - 2, 'q') + "\r\nr\",2\r\n";
        QTest::newRow("Windows-1250, semicolons") << QByteArray("a;b\r\nPetrovi\xe6;\xd0or\xf0\x65\r\n");
        QTest::newRow("UTF-16 with a byte-order mark") << QByteArray("\xff\xfe"
                                                                     "a\0,\0b\0\r\0\n\0\x0d\x01,\0x\0",
            18);
        QTest::newRow("empty") << QByteArray();
    }

    void streamReadsAsParseDoes()
    {
        QFETCH(QByteArray, file);
        const CsvReader::Parsed whole = CsvReader::parse(file);
        QBuffer buffer(&file);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        CsvReader::Stream stream(buffer);
        QList<CsvReader::Row> rows;
        CsvReader::Row row;
        while (stream.next(row))
            rows << row;
        QCOMPARE(rows.size(), whole.rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i).line, whole.rows.at(i).line);
            QCOMPARE(rows.at(i).fields, whole.rows.at(i).fields);
        }
        QCOMPARE(stream.encoding(), whole.encoding);
        if (!rows.isEmpty())
            QCOMPARE(stream.separator(), whole.separator);
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("a quote that never closes")
            << QByteArray("a,b\r\n1,\"open\r\n2,3\r\n") << "starts on line 2 never ends";
    }

    void encodingsAndSeparators_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("encoding"); // named by the user, or empty
        QTest::addColumn<QString>("field"); // the second row's first field
        QTest::addColumn<QString>("read"); // the encoding and separator found
        // The bytes E6, D0 and F0 are valid letters in both Windows code pages: ć, Đ and đ in
        // Windows-1250, but æ, Ð and ð in Windows-1252. The reader has to choose by which letters
        // make sense.
        QTest::newRow("Windows-1250 by its letters") << QByteArray("a,b\r\nPetrovi\xe6 \xd0or\xf0"
                                                                   "e,1\r\n")
                                                     << "" << QString::fromUtf8("Petrović Đorđe") << "Windows-1250 ,";
        // Byte E0 is à in Windows-1252 and ŕ in Windows-1250. The header uses a semicolon, so the
        // comma in the second row is part of the text and the expected field runs to the end of
        // the line.
        QTest::newRow("Windows-1252 by its letters") << QByteArray("a;b\r\nFran\xe7ois M\xfcller \xe0 la,1\r\n") << ""
                                                     << QString::fromUtf8("François Müller à la,1") << "Windows-1252 ;";
        QTest::newRow("UTF-8 with a byte-order mark, semicolons") << QByteArray("\xef\xbb\xbf"
                                                                                "a;b\r\n\xc5\xa0ime;1\r\n")
                                                                  << "" << QString::fromUtf8("Šime") << "UTF-8 ;";
        // The length 24 is given because the text contains zero bytes; without it the array would
        // end at the first of them. It is 2 bytes of mark and 11 characters of 2 bytes each. The
        // literal is split before the 1 because \0 followed by 1 would be read as one octal
        // escape.
        QTest::newRow("UTF-16 with a byte-order mark, tabs") << QByteArray("\xff\xfe"
                                                                           "a\0\t\0b\0\r\0\n\0\x60\x01i\0\t\0"
                                                                           "1\0\r\0\n\0",
            24) << "" << QString::fromUtf8("Ši") << "UTF-16LE \t";
        QTest::newRow("named by the user")
            << QByteArray("a,b\r\n\xa9ime,1\r\n") << "ISO-8859-2" << QString::fromUtf8("Šime") << "ISO-8859-2 ,";
    }

    void encodingsAndSeparators()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, encoding);
        QFETCH(QString, field);
        QFETCH(QString, read);
        const CsvReader::Parsed parsed = CsvReader::parse(file, encoding);
        // The count comes first, because at(1) below needs a second row to exist.
        QCOMPARE(parsed.rows.size(), 2);
        QCOMPARE(parsed.rows.at(1).fields.first(), field);
        // Encoding and separator are joined into one text, such as "UTF-8 ;", so that one column
        // of the table covers both.
        QCOMPARE(parsed.encoding + " " + parsed.separator, read);
    }

    // A name given by the user is binding: when the bytes do not fit it, the file is refused and
    // no other encoding is tried in its place.
    void namedEncodingMustFit()
    {
        try {
            // E6 opens a three-byte sequence in UTF-8, and the comma after it cannot continue one.
            CsvReader::parse(QByteArray("a,b\r\nJovi\xe6,1\r\n"), "UTF-8");
            QFAIL("the file was read");
        } catch (const Error &error) {
            QVERIFY2(error.description().contains("not UTF-8 text"), qPrintable(error.description()));
        }
        // A name that stands for no encoding must be reported as such, even though this file is
        // plain ASCII and would read the same in nearly any encoding.
        try {
            CsvReader::parse(QByteArray("a\r\n"), "no-such-encoding");
            QFAIL("the file was read");
        } catch (const Error &error) {
            QVERIFY2(error.description().contains("is not known"), qPrintable(error.description()));
        }
    }

    void refuses()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        try {
            CsvReader::read(file);
            // Reached only when nothing was thrown. QFAIL records the failure, so a reader that
            // quietly accepts the broken file cannot pass.
            QFAIL("the file was read");
        } catch (const Error &error) {
            QVERIFY2(error.description().contains(message), qPrintable(error.description()));
        }
    }

    void quotesOnlyWhereNeeded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Petar"
                               << "Petar";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks") << " a b "
                                << " a b ";
        QTest::newRow("comma") << "a,b"
                               << "\"a,b\"";
        QTest::newRow("quote") << "a\"b"
                               << "\"a\"\"b\"";
        QTest::newRow("LF") << "a\nb"
                            << "\"a\nb\"";
        QTest::newRow("CR") << "a\rb"
                            << "\"a\rb\"";
        // A spreadsheet that takes ; or tab for the separator (Excel in a locale with the decimal
        // comma, Serbian among them) must see the cell whole: split there, its second half would
        // be a cell of its own that the guard never saw and the spreadsheet runs.
        QTest::newRow("semicolon") << "a;=2+5"
                                   << "\"a;=2+5\"";
        QTest::newRow("tab") << "a\t=1+1"
                             << "\"a\t=1+1\"";
        QTest::newRow("letters beyond ASCII around quotes")
            << QString::fromUtf8("\xc4\x90or\xc4\x91\x65 \"\xf0\x9f\x98\x80\" \xe2\x82\xac")
            << QString::fromUtf8("\"\xc4\x90or\xc4\x91\x65 \"\"\xf0\x9f\x98\x80\"\" \xe2\x82\xac\"");
        // As QString::toUtf8 writes a lone surrogate: one "?", also at the end of the text.
        QTest::newRow("lone surrogates") << QString(QChar(0xDC00)) + "a" + QChar(0xD800) << "?a?";
        QTest::newRow("a formula after an apostrophe") << "'=1,2"
                                                       << "\"''=1,2\"";
    }

    void quotesOnlyWhereNeeded()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(CsvWriter::field(text), field);
    }

    void writesCrLfRows()
    {
        CsvWriter csv;
        csv.addRow({ "a", "b" });
        // The empty last field still gets its comma. Without it the row would read back with one
        // field instead of two.
        csv.addRow({ "1", "" });
        QCOMPARE(csv.data(), QByteArray("a,b\r\n1,\r\n"));
    }

    // The rows hold what is most easily lost on the way: a CRLF, a comma and quotes within one
    // cell, a row of empty cells only, letters beyond ASCII and a cell that is a single line
    // break. The row of empty cells is written as two commas, so the reader does not take it for a
    // blank line.
    void roundTrip()
    {
        const Rows rows
            = { { "LastName", "FirstName", "Notes" }, { "O'Neil", "Jean-Paul", "red 1\r\nred 2, \"navodnici\"" },
                  { "", "", "" }, { QString::fromUtf8("\xc5\xa0\x61\xc5\xa1i\xc4\x87"), "a,b", "\n" } };
        CsvWriter csv;
        for (const QStringList &row : rows)
            csv.addRow(row);
        Rows back;
        for (const CsvReader::Row &row : CsvReader::read(csv.data()))
            back << row.fields;
        QCOMPARE(back, rows);
    }
    // A cell that a spreadsheet would run gets one apostrophe more; taking it off gives the cell
    // back, also one that began with apostrophes of its own.
    void guardsFormulaCells_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("guarded");
        QTest::newRow("formula") << "=HYPERLINK(\"http://x\")"
                                 << "'=HYPERLINK(\"http://x\")";
        // Phone numbers in international form begin with a plus and are guarded as well, although
        // they are no formulas. They depend on unguard() to come back unchanged.
        QTest::newRow("plus") << "+381 11 123"
                              << "'+381 11 123";
        QTest::newRow("minus") << "-2+3"
                               << "'-2+3";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("tab") << "\tx"
                             << "'\tx";
        QTest::newRow("CR") << "\rx"
                            << "'\rx";
        // Apostrophes in front do not end the search for a formula. If this cell were left as it
        // is, unguard() would take off an apostrophe that belongs to the user: ''=1 would come
        // back as '=1.
        QTest::newRow("apostrophes before a formula") << "''=1"
                                                      << "'''=1";
        // No formula character follows the apostrophe, so nothing is added, and unguard() must
        // leave the apostrophe where it is.
        QTest::newRow("an apostrophe of its own") << "'Ana"
                                                  << "'Ana";
        QTest::newRow("only apostrophes") << "''"
                                          << "''";
        // Only the beginning of a cell counts; an equals sign further in is harmless text.
        QTest::newRow("plain") << "Ana = Ana"
                               << "Ana = Ana";
        QTest::newRow("empty") << ""
                               << "";
    }

    // Both directions use the same row, so guard() and unguard() have to agree on which cells are
    // affected. A change to the character set of one needs the same change in the other.
    void guardsFormulaCells()
    {
        QFETCH(QString, cell);
        QFETCH(QString, guarded);
        QCOMPARE(CsvPersons::guard(cell), guarded);
        QCOMPARE(CsvPersons::unguard(guarded), cell);
    }

    // The fixtures of other programs' CSV: the layout each header names, its encoding and
    // separator, and the columns reported as left out or unknown.
    void layoutsOfOtherPrograms_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<int>("persons");
        QTest::addColumn<QStringList>("leftOut");
        QTest::newRow("Google Contacts") << "google.csv"
                                         << "Google Contacts"
                                         << "UTF-8"
                                         << "," << 3 << QStringList { "Birthday", "Labels" };
        QTest::newRow("Google Contacts, older layout") << "google-older.csv"
                                                       << "Google Contacts (older layout)"
                                                       << "UTF-16LE"
                                                       << "," << 3 << QStringList { "Group Membership" };
        QTest::newRow("Outlook") << "outlook.csv"
                                 << "Outlook"
                                 << "Windows-1252"
                                 << "," << 3 << QStringList { "Birthday" };
        QTest::newRow("Thunderbird") << "thunderbird.csv"
                                     << "Thunderbird"
                                     << "UTF-8"
                                     << "," << 2 << QStringList { "Birth Year", "Birth Month", "Birth Day" };
        // A file in the program's own columns as a spreadsheet saves it again: the header must be
        // recognised whatever separator or encoding was chosen on saving.
        QTest::newRow("spreadsheet, semicolons") << "semicolon.csv"
                                                 << "Tarnel"
                                                 << "UTF-8"
                                                 << ";" << 2 << QStringList {};
        QTest::newRow("spreadsheet, Windows-1250") << "windows-1250.csv"
                                                   << "Tarnel"
                                                   << "Windows-1250"
                                                   << ";" << 2 << QStringList {};
    }

    // Follows a whole import: the bytes are decoded and split by CsvReader, and the header row
    // then decides how CsvPersons maps the columns to persons.
    void layoutsOfOtherPrograms()
    {
        QFETCH(QString, file);
        QFETCH(QString, layout);
        QFETCH(QString, encoding);
        QFETCH(QString, separator);
        QFETCH(int, persons);
        QFETCH(QStringList, leftOut);
        // The source directory is compiled in as a string literal, so the test finds its fixtures
        // from whatever directory it is started in.
        QFile in(QStringLiteral(TARNEL_SOURCE_DIR "/tests/fixtures/csv/") + file);
        // Opened without the Text flag, so that line ends and the bytes of UTF-16 reach the reader
        // unchanged.
        QVERIFY(in.open(QIODevice::ReadOnly));
        const CsvReader::Parsed parsed = CsvReader::parse(in.readAll());
        QCOMPARE(parsed.encoding, encoding);
        QCOMPARE(QString(parsed.separator), separator);
        const CsvPersons::Result read = CsvPersons::read(parsed.rows);
        QCOMPARE(read.layout, layout);
        QCOMPARE(read.persons.size(), persons);
        QCOMPARE(read.refused.size(), 0);
        // Columns that the layout knows but a person has no place for are reported, and their
        // order is compared too. A column that the layout does not know would turn up in unknown
        // instead.
        QCOMPARE(read.leftOut, leftOut);
        QCOMPARE(read.unknown, QStringList());
    }

    // Outlook's export in each language it is known in: the header picks the language, and its
    // columns reach the same fields as the English ones. Names are compared without regard to
    // case, the kind and number of blanks (Outlook writes some Russian and Bulgarian names with a
    // no-break space), a dash's length, or Romanian's ş (missing from some published names).
    void outlookInOtherLanguages_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("layout");
        QTest::newRow("German") << "Vorname,Nachname,Firma,Telefon geschäftlich,E-Mail-Adresse"
                                << "Outlook (German)";
        QTest::newRow("French, with the blank Outlook writes after some names")
            << "Prénom,Nom,Société ,Téléphone (bureau),Adresse de messagerie"
            << "Outlook (French)";
        QTest::newRow("Spanish, partly in English")
            << "Nombre,Apellidos,Organización,Teléfono del trabajo,E-mail Address"
            << "Outlook (Spanish)";
        QTest::newRow("Italian") << "Nome,Cognome,Società,Ufficio,Indirizzo posta elettronica"
                                 << "Outlook (Italian)";
        QTest::newRow("Russian, a no-break space")
            << QString("Имя,Фамилия,Организация,Рабочий телефон,Адрес эл. почты,Улица\u00a02  (другой адрес)")
            << "Outlook (Russian)";
        QTest::newRow("Bulgarian") << "Собствено име,Фамилно име,Фирма,Служебен телефон,Имейл адрес"
                                   << "Outlook (Bulgarian)";
        QTest::newRow("Croatian") << "Ime,Prezime,Tvrtka,Službeni telefon,Adresa e-pošte"
                                  << "Outlook (Croatian)";
        QTest::newRow("Serbian") << "Ime,Prezime,Kompanija,Telefon na poslu,E-adresa"
                                 << "Outlook (Serbian (Latin))";
        QTest::newRow("Slovenian, a hyphen for the dash")
            << "Ime,Priimek,Podjetje,Službeni telefon,E-poštni naslov,Službeni naslov - država/regija"
            << "Outlook (Slovenian)";
        QTest::newRow("Hungarian, names with commas")
            << "Utónév,Vezetéknév,Cég,Hivatali telefon,E-mail cím,\"Hivatali cím, postafiók\""
            << "Outlook (Hungarian)";
        QTest::newRow("Romanian, with its ş and ţ (comma below)") << QString(
            "Prenume,Nume de familie,Firmă,Telefon firmă,Adresă de poştă electronică,Ţară/regiune firmă,"
            "Ora\u0219 Firm\u0103,Jude\u021b firm\u0103") << "Outlook (Romanian)";
    }

    void outlookInOtherLanguages()
    {
        QFETCH(QString, header);
        QFETCH(QString, layout);
        const qsizetype columns = CsvReader::read(header.toUtf8()).first().fields.size();
        QStringList cells = { "Ana", "Jović", "Firma", "011 1", "a@b.example" };
        while (cells.size() < columns)
            cells << "";
        const CsvPersons::Result read
            = CsvPersons::read(CsvReader::read((header + "\r\n" + cells.join(',') + "\r\n").toUtf8()));
        QCOMPARE(read.layout, layout);
        QCOMPARE(read.unknown, QStringList());
        QCOMPARE(read.persons.size(), 1);
        const CPerson &person = read.persons.first().person;
        QCOMPARE(person.FirstName(), QString("Ana"));
        QCOMPARE(person.LastName(), QString("Jović"));
        QCOMPARE(person.Company(), QString("Firma"));
        QCOMPARE(person.Phone(), QString("011 1"));
        QCOMPARE(person.EMail(), QString("a@b.example"));
    }

    // Any other layout: the user names the columns and the field each holds; the rest are left
    // out, and a named column the file lacks is refused with the file's columns.
    void namedColumns()
    {
        const QList<CsvReader::Row> rows
            = CsvReader::read("Vorname;Name;Telefon;Geburtstag\r\nAna;Jović;011 1;1.2.1980\r\n");
        const CsvPersons::Result read
            = CsvPersons::read(rows, { { "vorname", "FirstName" }, { "Name", "LastName" }, { "Telefon", "Phone" } });
        QCOMPARE(read.layout, QString("named columns"));
        QCOMPARE(read.persons.size(), 1);
        QCOMPARE(read.persons.first().person.FirstName(), QString("Ana"));
        QCOMPARE(read.persons.first().person.LastName(), QString("Jović"));
        QCOMPARE(read.persons.first().person.Phone(), QString("011 1"));
        QCOMPARE(read.unknown, QStringList { "Geburtstag" });
        try {
            CsvPersons::read(rows, { { "Nachname", "LastName" } });
            QFAIL("a column the file lacks was read");
        } catch (const Error &error) {
            QVERIFY2(error.description().contains("no column \"Nachname\"; its columns are Vorname, Name, Telefon, "
                                                  "Geburtstag"),
                qPrintable(error.description()));
        }
    }

    void headerOfNoKnownLayoutIsRefused()
    {
        try {
            CsvPersons::read(CsvReader::read("Ime,Prezime,Telefon\r\nAna,Jovic,1\r\n"));
            QFAIL("the file was read");
        } catch (const Error &error) {
            // Two of a layout's columns are too few to take the file for that layout's export.
            QVERIFY2(error.description().contains("LastName,FirstName,Address,City,State,ZipCode,Company"),
                qPrintable(error.description()));
            QVERIFY2(error.description().contains("The file's columns are Ime, Prezime, Telefon; name the ones to read "
                                                  "with --columns \"COLUMN=FIELD,...\", FIELD one of LastName, "
                                                  "FirstName, Address"),
                qPrintable(error.description()));
        }
    }
};

// This main creates no GUI application, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCsv)
#include "test_csv.moc"
