// Dates as shown and typed: the locale's short date (two- or four-digit years) and ISO 8601.

#include "platform/Error.h"
#include "platform/bind/DateText.h"
#include "platform/dao/Dao.h"

#include <QTest>

using bind::DateText;

// Checks the conversions of bind::DateText in both directions: typed text to a date, and a date or
// stored value to the text shown. The locale is passed to every call, so the results do not depend
// on the language settings of the machine. Most checks are table-driven: Qt Test runs a data slot
// first, then calls its partner once per row, and the partner fetches the row's values by column
// name. The remaining checks cover the thrown error, the message text and blank input. The class
// has no fields, so the checks share no state and can run alone or in any order.
class TestDateText : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: the suffix _data marks the table for the slot without it.
    // Renaming one of the two alone leaves the test without its rows.
    void parse_data();
    void parse();
    void shown_data();
    void shown();
    void roundTrip_data();
    void roundTrip();
    void storedValue_data();
    void storedValue();
    void refusedNamesFieldAndForm();
    void refusalExampleCanBeTyped_data();
    void refusalExampleCanBeTyped();
    void blankStoresNull();
};

// Accepted rows come first, refused ones after. A refused row still has to fill the date column,
// so it carries an invalid QDate, which parse() does not compare. Values are streamed in the order
// in which the columns were added.
void TestDateText::parse_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QDate>("date");

    // Day 21 cannot be a month, so text in the wrong order for its locale is refused outright
    // instead of turning into another valid date.
    const QDate dec21(2026, 12, 21);
    QTest::newRow("de four-digit year") << "de_DE"
                                        << "21.12.2026" << true << dec21;
    QTest::newRow("de two-digit year") << "de_DE"
                                       << "21.12.26" << true << dec21;
    QTest::newRow("de no leading zeros") << "de_DE"
                                         << "1.2.2026" << true << QDate(2026, 2, 1);
    QTest::newRow("de leading zeros") << "de_DE"
                                      << "01.02.26" << true << QDate(2026, 2, 1);
    // This row and the next fix the edge of the two-digit window, which runs from 1950 to 2049: 49
    // gives 2049, while 50 gives 1950.
    QTest::newRow("de yy 49 is 2049") << "de_DE"
                                      << "31.12.49" << true << QDate(2049, 12, 31);
    QTest::newRow("de yy 50 is 1950") << "de_DE"
                                      << "1.1.50" << true << QDate(1950, 1, 1);
    QTest::newRow("de yy 99 is 1999") << "de_DE"
                                      << "31.12.99" << true << QDate(1999, 12, 31);
    // 2000 was a leap year and 1900 was not, so 29.02.00 is a real day only if the century is
    // settled before the day is checked.
    QTest::newRow("de yy 00 leap day") << "de_DE"
                                       << "29.02.00" << true << QDate(2000, 2, 29);
    QTest::newRow("de surrounding blanks") << "de_DE"
                                           << "  21.12.2026 " << true << dec21;
    QTest::newRow("de ISO") << "de_DE"
                            << "2026-12-21" << true << dec21;
    // The Serbian short form ends in a dot. The next row shows that the dot may be left out when
    // typing.
    QTest::newRow("sr with closing dot") << "sr_Latn_RS"
                                         << "21.12.2026." << true << dec21;
    QTest::newRow("sr without closing dot") << "sr_Latn_RS"
                                            << "21.12.2026" << true << dec21;
    QTest::newRow("sr two-digit year") << "sr_Latn_RS"
                                       << "21.12.26." << true << dec21;
    QTest::newRow("sr ISO") << "sr_Latn_RS"
                            << "2026-12-21" << true << dec21;
    QTest::newRow("us month first") << "en_US"
                                    << "12/21/2026" << true << dec21;
    QTest::newRow("us two-digit year") << "en_US"
                                       << "12/21/26" << true << dec21;
    QTest::newRow("us ISO") << "en_US"
                            << "2026-12-21" << true << dec21;
    QTest::newRow("gb day first") << "en_GB"
                                  << "21/12/2026" << true << dec21;
    QTest::newRow("gb two-digit year") << "en_GB"
                                       << "21/12/26" << true << dec21;
    QTest::newRow("C month name") << "C"
                                  << "21 Dec 2026" << true << dec21;
    QTest::newRow("C month name any case") << "C"
                                           << "21 dec 2026" << true << dec21;
    QTest::newRow("C long month name") << "C"
                                       << "21 December 2026" << true << dec21;
    QTest::newRow("C ISO") << "C"
                           << "2026-12-21" << true << dec21;
    QTest::newRow("ja year first") << "ja_JP"
                                   << "2026/12/21" << true << dec21;
    QTest::newRow("bg quoted suffix") << "bg_BG"
                                      << "21.12.26 г." << true << dec21;
    QTest::newRow("bg suffix left out") << "bg_BG"
                                        << "21.12.2026" << true << dec21;
    // Arabic and Persian: the locale's digits or Latin ones, with or without the direction marks
    // of the shown form.
    const QDate mar7(2026, 3, 7);
    // With both numbers below 13, a swapped order would still be a valid date, 3 July. Here only
    // the comparison of the date itself catches the mistake.
    QTest::newRow("ar Latin digits") << "ar_EG"
                                     << "7/3/2026" << true << mar7;
    QTest::newRow("ar Arabic-Indic digits") << "ar_EG" << QString::fromUtf8("٧/٣/٢٠٢٦") << true << mar7;
    // U+200F is the invisible right-to-left mark; in this text it follows the day and the month.
    QTest::newRow("ar as shown, with marks") << "ar_EG" << QString::fromUtf8("٧\u200F/٣\u200F/٢٠٢٦") << true << mar7;
    QTest::newRow("ar two-digit year") << "ar_SA" << QString::fromUtf8("٧/٣/٢٦") << true << mar7;
    QTest::newRow("ar ISO in Arabic-Indic digits") << "ar_EG" << QString::fromUtf8("٢٠٢٦-٠٣-٠٧") << true << mar7;
    QTest::newRow("ar Latin-digit locale") << "ar_MA"
                                           << "7/3/2026" << true << mar7;
    QTest::newRow("fa Persian digits") << "fa_IR" << QString::fromUtf8("۲۰۲۶/۳/۷") << true << mar7;
    QTest::newRow("fa Latin digits") << "fa_IR"
                                     << "2026/3/7" << true << mar7;
    // Direction marks are dropped for a left-to-right locale too, here one at each end of the
    // text.
    QTest::newRow("de marks ignored") << "de_DE" << QString::fromUtf8("\u200E21.12.2026\u200F") << true << dec21;

    QTest::newRow("ar 31 February") << "ar_EG" << QString::fromUtf8("٣١/٢/٢٠٢٦") << false << QDate();
    // Read day first this is day 3 of month 31. There is no second attempt with the month first.
    QTest::newRow("ar month first refused") << "ar_EG"
                                            << "3/31/2026" << false << QDate();
    // The same text is accepted for ar_EG above: native digits count only where the locale uses
    // them.
    QTest::newRow("C Arabic-Indic digits refused") << "C" << QString::fromUtf8("٢٠٢٦-٠٣-٠٧") << false << QDate();

    QTest::newRow("de 31 February") << "de_DE"
                                    << "31.02.2026" << false << QDate();
    QTest::newRow("de 29 February of a common year") << "de_DE"
                                                     << "29.02.2027" << false << QDate();
    QTest::newRow("de ISO month 13") << "de_DE"
                                     << "2026-13-01" << false << QDate();
    QTest::newRow("de ISO 30 February") << "de_DE"
                                        << "2026-02-30" << false << QDate();
    // The whole text has to be a date; a time after it is not cut off.
    QTest::newRow("de ISO with time") << "de_DE"
                                      << "2026-12-21T10:00" << false << QDate();
    QTest::newRow("de letters") << "de_DE"
                                << "sutra" << false << QDate();
    // A year has two or four digits. Otherwise a year typed only in part would be stored as the
    // year 202.
    QTest::newRow("de three-digit year") << "de_DE"
                                         << "21.12.202" << false << QDate();
    QTest::newRow("de no year") << "de_DE"
                                << "21.12." << false << QDate();
    QTest::newRow("de trailing garbage") << "de_DE"
                                         << "21.12.2026x" << false << QDate();
    QTest::newRow("de day 0") << "de_DE"
                              << "0.12.2026" << false << QDate();
    QTest::newRow("de other locale's order") << "de_DE"
                                             << "12/21/2026" << false << QDate();
    // The same text is accepted for en_GB above, so the order comes from the locale and not from
    // whichever reading happens to fit.
    QTest::newRow("us day first refused") << "en_US"
                                          << "21/12/2026" << false << QDate();
    QTest::newRow("C unknown month") << "C"
                                     << "21 Foo 2026" << false << QDate();
    // The short form of the C locale has a month name, and a number in its place is not taken.
    QTest::newRow("C digits for month name") << "C"
                                             << "21 12 2026" << false << QDate();
}

void TestDateText::parse()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QDate, date);

    const auto parsed = DateText::parse(text, QLocale(locale));
    // QCOMPARE leaves the function on a mismatch, so the optional is dereferenced below only when
    // it holds a date.
    QCOMPARE(parsed.has_value(), accepted);
    if (accepted) {
        QVERIFY(parsed->isValid());
        QCOMPARE(*parsed, date);
    }
}

void TestDateText::shown_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    // The locale's short form, its year always written in full.
    QTest::newRow("de") << "de_DE"
                        << "21.12.2026";
    QTest::newRow("sr") << "sr_Latn_RS"
                        << "21.12.2026.";
    QTest::newRow("us") << "en_US"
                        << "12/21/2026";
    QTest::newRow("gb") << "en_GB"
                        << "21/12/2026";
    QTest::newRow("C") << "C"
                       << "21 Dec 2026";
    QTest::newRow("ja") << "ja_JP"
                        << "2026/12/21";
    QTest::newRow("bg") << "bg_BG"
                        << "21.12.2026 г.";
}

void TestDateText::shown()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(DateText::toText(QDate(2026, 12, 21), QLocale(locale)), text);
    // An invalid date shows as blank text. Null and empty QStrings compare equal, so either
    // passes.
    QCOMPARE(DateText::toText(QDate(), QLocale(locale)), QString());
}

void TestDateText::roundTrip_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("date");
    for (const char *locale : { "de_DE", "sr_Latn_RS", "en_US", "C", "bg_BG", "ko_KR", "ar_EG", "fa_IR" }) {
        // 1930 and 2050 lie just where a two-digit year would go wrong: shown as 30 and 50, they
        // would read back as 2030 and 1950. The eight locales and four dates make 32 rows.
        for (const QDate &date : { QDate(1930, 5, 1), QDate(2049, 12, 31), QDate(2050, 1, 1), QDate(2000, 2, 29) }) {
            // The tag reads like "de_DE 1930-05-01", so a failure names both the locale and the
            // day.
            const QByteArray name = QByteArray(locale) + ' ' + date.toString(Qt::ISODate).toLatin1();
            QTest::newRow(name.constData()) << QString::fromLatin1(locale) << date;
        }
    }
}

void TestDateText::roundTrip()
{
    // What the box shows must read back as the same day, also outside 1950-2049.
    QFETCH(QString, locale);
    QFETCH(QDate, date);
    const QString shown = DateText::toText(date, QLocale(locale));
    const auto parsed = DateText::parse(shown, QLocale(locale));
    QVERIFY2(parsed.has_value(), qPrintable(shown));
    QCOMPARE(*parsed, date);
}

void TestDateText::storedValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << QVariant() << QString();
    QTest::newRow("date") << QVariant(QDate(2026, 3, 4)) << "04.03.2026";
    // Text in ISO form is shown as a date, just like a real QDate. The rows below show that other
    // text and numbers pass through unchanged.
    QTest::newRow("ISO text as the file keeps it") << QVariant(QStringLiteral("2026-03-04")) << "04.03.2026";
    QTest::newRow("other text as it is") << QVariant(QStringLiteral("Telefon")) << "Telefon";
    QTest::newRow("number") << QVariant(qint64(12)) << "12";
}

void TestDateText::storedValue()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(DateText::valueToText(value, QLocale(QStringLiteral("de_DE"))), text);
}

void TestDateText::refusedNamesFieldAndForm()
{
    const QLocale de(QStringLiteral("de_DE"));
    try {
        DateText::toValue(QStringLiteral("31.02.2026"), QStringLiteral("contactDate"), de);
        // Reached only if toValue() did not throw. QFAIL records the failure and returns, so the
        // catch block does not hide it.
        QFAIL("an invalid date was accepted");
    } catch (const Error &error) {
        QCOMPARE(error.number(), long(dao::ErrDataType));
        // The whole message is compared: it quotes the text as typed, names the field and gives an
        // example in the locale's form beside the ISO one.
        QCOMPARE(error.description(),
            QStringLiteral("Datum \"31.02.2026\" nije ispravan u polju contactDate. "
                           "Unesite datum kao 21.12.2026 ili 2026-12-21."));
    }
    QCOMPARE(DateText::toValue(QStringLiteral("21.12.26"), QStringLiteral("contactDate"), de),
        QVariant(QDate(2026, 12, 21)));
}

void TestDateText::refusalExampleCanBeTyped_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("example");
    // The example is written in the locale's own digits but without the direction marks that the
    // shown form carries.
    QTest::newRow("ar") << "ar_EG" << QString::fromUtf8("٢١/١٢/٢٠٢٦");
    QTest::newRow("fa") << "fa_IR" << QString::fromUtf8("۲۰۲۶/۱۲/۲۱");
    QTest::newRow("sr") << "sr_Latn_RS"
                        << "21.12.2026.";
}

void TestDateText::refusalExampleCanBeTyped()
{
    // No invisible mark in the example, and the example as typed is accepted.
    QFETCH(QString, locale);
    QFETCH(QString, example);
    const QString message
        = DateText::invalidMessage(QStringLiteral("x"), QStringLiteral("contactDate"), QLocale(locale));
    // The words on both sides are part of the search, so a mark directly before or after the
    // example would make it fail.
    QVERIFY2(message.contains(QStringLiteral(" kao ") + example + QStringLiteral(" ili ")), qPrintable(message));
    // Comparing whole optionals checks presence and value at once, with no dereference of an empty
    // result.
    QCOMPARE(DateText::parse(example, QLocale(locale)), std::optional<QDate>(QDate(2026, 12, 21)));
}

// Blank input means no date: toValue() returns a null value for it and does not throw as it does
// for an invalid date. Text made only of spaces counts as blank.
void TestDateText::blankStoresNull()
{
    const QLocale de(QStringLiteral("de_DE"));
    QVERIFY(DateText::toValue(QString(), QStringLiteral("contactDate"), de).isNull());
    QVERIFY(DateText::toValue(QStringLiteral("   "), QStringLiteral("contactDate"), de).isNull());
}

// Runs with a QCoreApplication and needs no display, which is enough as long as no test here
// creates a widget.
QTEST_GUILESS_MAIN(TestDateText)
#include "test_datetext.moc"
