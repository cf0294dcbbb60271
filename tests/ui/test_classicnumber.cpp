/*
 * Checks the way from typed text to a 16-bit number. ui::classicNumber reads as much of a text as
 * forms a number and returns a double, ui::roundHalfEven turns a double into a whole number, and
 * ui::toInteger16 yields a value only if the rounded number fits. ui::classicInteger16 is tested
 * on the whole way at once, from text to optional integer. Each test takes its rows from the
 * function of the same name ending in _data, and the tests share no state, so their order does not
 * matter.
 */
#include "platform/ui/ClassicNumber.h"

#include <QTest>
#include <cmath>
#include <limits>

// The declarations run from the parts to the whole, so when several tests fail, the first one is
// the best place to start looking.
class TestClassicNumber : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void infinity_data();
    void infinity();
    void roundHalfEven_data();
    void roundHalfEven();
    void integer16_data();
    void integer16();
    void priorityText_data();
    void priorityText();
};

// Reading stops at the first character that cannot continue the number, and what was read up to
// there counts. Text without a usable number gives 0 and is no failure, so a caller cannot tell
// "abc" from "0".
void TestClassicNumber::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("digit, blank, word") << QStringLiteral("3 x") << 3.0;
    // Blanks are dropped wherever they stand, even between digits, so the two digits join into 10.
    QTest::newRow("blanks before and between digits") << QStringLiteral(" 1 0") << 10.0;
    QTest::newRow("letters only") << QStringLiteral("abc") << 0.0;
    QTest::newRow("empty text") << QString() << 0.0;
    QTest::newRow("blanks only") << QStringLiteral("   ") << 0.0;
    QTest::newRow("two and a half") << QStringLiteral("2.5") << 2.5;
    QTest::newRow("minus one") << QStringLiteral("-1") << -1.0;
    QTest::newRow("plus sign") << QStringLiteral("+7") << 7.0;
    QTest::newRow("sign alone") << QStringLiteral("-") << 0.0;
    QTest::newRow("blank between sign and digit") << QStringLiteral("- 4") << -4.0;
    QTest::newRow("tab and line feed dropped") << QStringLiteral("\t1\n2") << 12.0;
    // Not all white space is alike: tab and line feed vanish like blanks, while a carriage return
    // or a non-breaking space ends the number.
    QTest::newRow("carriage return ends the number") << QStringLiteral("1\r2") << 1.0;
    QTest::newRow("non-breaking space ends the number") << QStringLiteral("1\u00A02") << 1.0;
    QTest::newRow("full stop without digits after") << QStringLiteral("5.") << 5.0;
    QTest::newRow("fraction without digits before") << QStringLiteral(".25") << 0.25;
    QTest::newRow("full stop alone") << QStringLiteral(".") << 0.0;
    QTest::newRow("second full stop ends it") << QStringLiteral("1.5.3") << 1.5;
    // The decimal point is a full stop whatever the language, so a comma simply ends the number.
    QTest::newRow("comma is no decimal point") << QStringLiteral("2,5") << 2.0;
    QTest::newRow("blanks inside the fraction") << QStringLiteral("1 . 2 5") << 1.25;
    QTest::newRow("exponent") << QStringLiteral("1.5E3") << 1500.0;
    QTest::newRow("exponent small letter") << QStringLiteral("2e2") << 200.0;
    QTest::newRow("exponent negative") << QStringLiteral("25e-1") << 2.5;
    QTest::newRow("exponent with plus") << QStringLiteral("3E+2") << 300.0;
    // D introduces an exponent just as E does: 4D2 is 4 times 100.
    QTest::newRow("exponent letter D") << QStringLiteral("4D2") << 400.0;
    QTest::newRow("exponent letter d") << QStringLiteral("4d-1") << 0.4;
    // An exponent that never gets a digit is ignored, with or without its sign, and the number
    // before it stands.
    QTest::newRow("exponent without digits") << QStringLiteral("7E") << 7.0;
    QTest::newRow("exponent sign without digits") << QStringLiteral("7e-") << 7.0;
    QTest::newRow("exponent then word") << QStringLiteral("1e2x5") << 100.0;
    QTest::newRow("blanks in the exponent") << QStringLiteral("1 e 2") << 100.0;
    QTest::newRow("exponent alone") << QStringLiteral("e5") << 0.0;
    QTest::newRow("leading zeros") << QStringLiteral("007") << 7.0;
    // The 1 stands in the 21st decimal place and the exponent 21 brings it back to 1, so long runs
    // of zeros must not lose the position.
    QTest::newRow("many fraction zeros") << QStringLiteral("0.000000000000000000001e21") << 1.0;
    QTest::newRow("hex A") << QStringLiteral("&HA") << 10.0;
    QTest::newRow("hex small letters") << QStringLiteral("&hff") << 255.0;
    QTest::newRow("hex 7FFF") << QStringLiteral("&H7FFF") << 32767.0;
    // A hex value that fits in 16 bits is read as a signed 16-bit number: FFFF is 65535, less
    // 65536 gives -1. 10000 needs a 17th bit, so it counts as a 32-bit value and stays 65536.
    QTest::newRow("hex FFFF is 16-bit minus one") << QStringLiteral("&HFFFF") << -1.0;
    QTest::newRow("hex 8000 is 16-bit minimum") << QStringLiteral("&H8000") << -32768.0;
    QTest::newRow("hex 10000 is a 32-bit value") << QStringLiteral("&H10000") << 65536.0;
    QTest::newRow("hex FFFFFFFF is 32-bit minus one") << QStringLiteral("&HFFFFFFFF") << -1.0;
    QTest::newRow("hex 80000000 is 32-bit minimum") << QStringLiteral("&H80000000") << -2147483648.0;
    // Past 32 bits the sign rule ends and the value is taken as it is.
    QTest::newRow("hex beyond 32 bits") << QStringLiteral("&H100000000") << 4294967296.0;
    // The width follows from the value and not from the count of digits, so eight digits still
    // give a 16-bit -1.
    QTest::newRow("hex leading zeros keep the value") << QStringLiteral("&H0000FFFF") << -1.0;
    QTest::newRow("hex stops at G") << QStringLiteral("&H1G2") << 1.0;
    QTest::newRow("hex without digits") << QStringLiteral("&H") << 0.0;
    QTest::newRow("hex with blanks") << QStringLiteral(" & H 1 F ") << 31.0;
    QTest::newRow("hex has no fraction") << QStringLiteral("&H1.8") << 1.0;
    QTest::newRow("octal 17") << QStringLiteral("&O17") << 15.0;
    QTest::newRow("octal small letter") << QStringLiteral("&o10") << 8.0;
    QTest::newRow("octal stops at 8") << QStringLiteral("&O78") << 7.0;
    // Octal follows the same sign rule: 177777 is 65535 and becomes -1.
    QTest::newRow("octal 177777 is 16-bit minus one") << QStringLiteral("&O177777") << -1.0;
    QTest::newRow("ampersand alone") << QStringLiteral("&") << 0.0;
    QTest::newRow("ampersand and other letter") << QStringLiteral("&X12") << 0.0;
    // A sign must be followed by a decimal number. The prefix after it ends the reading before any
    // digit, which leaves 0.
    QTest::newRow("sign before hex prefix") << QStringLiteral("-&H10") << 0.0;
    QTest::newRow("large decimal") << QStringLiteral("123456789012") << 123456789012.0;
    QTest::newRow("tiny exponent underflows to zero") << QStringLiteral("1e-99999") << 0.0;
    // A zero stays zero however large its exponent, instead of overflowing to infinity or becoming
    // not-a-number.
    QTest::newRow("zero with huge exponent") << QStringLiteral("0e99999") << 0.0;
}

// QCOMPARE allows doubles a tiny relative difference, so 0.4 need not match to the last bit; an
// expected 0 still has to be matched exactly.
void TestClassicNumber::parse()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(ui::classicNumber(text), expected);
}

// Numbers too large for a double become infinity with the sign kept, and raise no error.
void TestClassicNumber::infinity_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("negative");
    QTest::newRow("huge exponent") << QStringLiteral("1e400") << false;
    // The exponent has twenty digits and exceeds even a 64-bit integer, so it must not wrap round
    // to a small or negative one while being read.
    QTest::newRow("negative huge exponent") << QStringLiteral("-9E99999999999999999999") << true;
    // The largest double is about 1.797e308, so here the digits and not the exponent alone cause
    // the overflow.
    QTest::newRow("just beyond double range") << QStringLiteral("1.8e308") << false;
}

void TestClassicNumber::infinity()
{
    QFETCH(QString, text);
    QFETCH(bool, negative);
    const double value = ui::classicNumber(text);
    QVERIFY(std::isinf(value));
    QCOMPARE(value < 0, negative);
    // Infinity has no 16-bit value, so the conversion must come back empty.
    QVERIFY(!ui::toInteger16(value).has_value());
}

// An exact half goes to the even neighbour: 2.5 lies between 2 and 3 and becomes 2, 3.5 becomes 4.
// Other values go to the nearest whole number, as 2.5001 to 3.
void TestClassicNumber::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("2.5 to 2") << 2.5 << 2.0;
    QTest::newRow("3.5 to 4") << 3.5 << 4.0;
    QTest::newRow("-2.5 to -2") << -2.5 << -2.0;
    QTest::newRow("-3.5 to -4") << -3.5 << -4.0;
    QTest::newRow("0.5 to 0") << 0.5 << 0.0;
    QTest::newRow("1.5 to 2") << 1.5 << 2.0;
    QTest::newRow("2.4999 down") << 2.4999 << 2.0;
    QTest::newRow("2.5001 up") << 2.5001 << 3.0;
    // The result may be a negative zero, which compares equal to 0.
    QTest::newRow("-0.4 to 0") << -0.4 << 0.0;
    QTest::newRow("-0.6 to -1") << -0.6 << -1.0;
    QTest::newRow("whole number kept") << 17.0 << 17.0;
}

void TestClassicNumber::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(ui::roundHalfEven(value), expected);
}

// The range is judged after rounding, so values slightly outside the limits can still fit. In rows
// that do not fit, expected is a filler that is not compared.
void TestClassicNumber::integer16_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("expected");
    QTest::newRow("upper limit") << 32767.0 << true << 32767;
    QTest::newRow("lower limit") << -32768.0 << true << -32768;
    QTest::newRow("one above") << 32768.0 << false << 0;
    QTest::newRow("one below") << -32769.0 << false << 0;
    QTest::newRow("32767.4 rounds into range") << 32767.4 << true << 32767;
    // Halfway between 32767 and 32768 the even neighbour is 32768, one too many. At the lower end
    // the even neighbour of -32768.5 is -32768, which still fits.
    QTest::newRow("32767.5 rounds out of range") << 32767.5 << false << 0;
    QTest::newRow("-32768.5 rounds to even, in range") << -32768.5 << true << -32768;
    QTest::newRow("-32768.6 out of range") << -32768.6 << false << 0;
    // Every ordering comparison with not-a-number is false, so a test for "too small or too large"
    // alone would let it through.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << false << 0;
    QTest::newRow("large") << 1e10 << false << 0;
}

void TestClassicNumber::integer16()
{
    QFETCH(double, value);
    QFETCH(bool, fits);
    QFETCH(int, expected);
    const std::optional<qint16> result = ui::toInteger16(value);
    QCOMPARE(result.has_value(), fits);
    // An empty optional must not be dereferenced, so the value is read only where one is expected.
    if (fits)
        QCOMPARE(int(*result), expected);
}

// Runs reading, rounding and the range check together. Only a number out of range gives an empty
// result; letters and empty text give 0.
void TestClassicNumber::priorityText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("expected");
    QTest::newRow("3 x") << QStringLiteral("3 x") << true << 3;
    QTest::newRow("blanks around 1 0") << QStringLiteral(" 1 0") << true << 10;
    QTest::newRow("letters") << QStringLiteral("hitno") << true << 0;
    QTest::newRow("empty") << QString() << true << 0;
    QTest::newRow("2.5") << QStringLiteral("2.5") << true << 2;
    QTest::newRow("3.5") << QStringLiteral("3.5") << true << 4;
    QTest::newRow("-2.5") << QStringLiteral("-2.5") << true << -2;
    QTest::newRow("-1") << QStringLiteral("-1") << true << -1;
    QTest::newRow("&HA") << QStringLiteral("&HA") << true << 10;
    QTest::newRow("&O17") << QStringLiteral("&O17") << true << 15;
    QTest::newRow("&HFFFF") << QStringLiteral("&HFFFF") << true << -1;
    QTest::newRow("exponent in range") << QStringLiteral("3.2767E4") << true << 32767;
    QTest::newRow("exponent out of range") << QStringLiteral("1E5") << false << 0;
    QTest::newRow("32767") << QStringLiteral("32767") << true << 32767;
    QTest::newRow("32768") << QStringLiteral("32768") << false << 0;
    QTest::newRow("-32768") << QStringLiteral("-32768") << true << -32768;
    QTest::newRow("-32769") << QStringLiteral("-32769") << false << 0;
    // 65536 is too large, although the shorter &HFFFF fits because it is read as -1.
    QTest::newRow("&H10000") << QStringLiteral("&H10000") << false << 0;
}

void TestClassicNumber::priorityText()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QFETCH(int, expected);
    const std::optional<qint16> result = ui::classicInteger16(text);
    QCOMPARE(result.has_value(), fits);
    if (fits)
        QCOMPARE(int(*result), expected);
}

// The functions under test need no event loop or window, so no application object is created.
QTEST_APPLESS_MAIN(TestClassicNumber)
#include "test_classicnumber.moc"
