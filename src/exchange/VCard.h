#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

// The content of vCard files as properties, whatever Tarnel keeps of them: vCard 2.1 (the
// Internet Mail Consortium's), 3.0 (RFC 2426) and 4.0 (RFC 6350) as other programs write them.
namespace vcard {

enum class Version { V30, V40 };

struct Parameter
{
    QString name; // upper case; a bare 2.1 parameter (WORK, QUOTED-PRINTABLE) is named TYPE or ENCODING
    QString value; // without its quotes, RFC 6868 caret escapes decoded

    bool operator==(const Parameter &other) const = default;
};

struct Property
{
    QString group; // "item1" of item1.TEL, else empty
    QString name; // upper case
    QList<Parameter> parameters; // in file order
    // Decoded from quoted-printable or base64 and from its CHARSET; text keeps the escapes of
    // its version (see unescape). Binary data (a photo) stays as the base64 text it was.
    QString value;
    QByteArray raw; // the content line as it stood, unfolded, without its line end
    int line = 0; // the file line it starts on

    QString parameter(const QString &name) const; // the first value of that parameter, or empty
    QStringList types() const; // every TYPE value, lower case, split at commas
    bool hasType(const QString &type) const;
    // 1 to 100, lower first: PREF=n (4.0), TYPE=pref or a bare PREF (2.1, 3.0) count as 1;
    // a property without a preference is 101.
    int preference() const;
    bool isBinary() const; // base64 data, or a data: URI

    bool operator==(const Property &other) const = default;
};

// Splits a parameter list or value at separator where it stands outside double quotes.
QStringList splitOutsideQuotes(const QString &text, QChar separator);

struct Card
{
    QString version; // "2.1", "3.0" or "4.0" as the card says; empty when it says none
    QList<Property> properties; // in file order, without BEGIN, END and VERSION
    int line = 0; // where its BEGIN:VCARD stands

    QList<const Property *> all(const QString &name) const;
    bool operator==(const Card &other) const = default;
};

// A card of a file that was not read, and why.
struct Skipped
{
    int line = 0;
    QString reason;
};

struct ParseResult
{
    QList<Card> cards;
    QList<Skipped> skipped;
};

// Reads every card of a file: folded lines of each version (3.0 and 4.0 drop the blank that
// folds a line, 2.1 keeps it), quoted-printable soft line breaks, CHARSET, base64, groups,
// quoted parameter values, line ends CR LF, LF or CR (and CR CR LF), a UTF-8 byte-order mark.
// Text without a CHARSET is UTF-8; a 2.1 card that is not is read as Windows-1250 or -1252,
// whichever its letters fit; a byte that is not UTF-8 in a value said to be reads as U+FFFD.
// Throws Error when the file holds no card or a 3.0/4.0 card is not UTF-8; a card of another
// version, or one that does not end, is skipped with its reason.
ParseResult parse(const QByteArray &data, int firstLine = 1);

// The cards of a file read one at a time, as parse reads them, so that a file of any size takes
// the memory of one card: what parse throws for the whole file is thrown when it is met, and a
// line longer than a card may be (a file of no lines at all) is refused.
class CardReader
{
public:
    // The most a card takes; a larger one is skipped with its reason.
    static constexpr qsizetype MaxCardBytes = qsizetype(64) * 1024 * 1024;

    explicit CardReader(QIODevice &device);
    // The next card; false at the end of the file. The cards left out on the way, and why, are
    // added to skipped.
    bool next(Card &card, QList<Skipped> &skipped);

private:
    static constexpr qint64 ReadBytes = qint64(1) << 20;
    // The next line, without its line end, in the buffer: valid until the next call.
    bool readLine(QByteArrayView &line);

    QIODevice &m_device;
    QByteArray m_buffer;
    QByteArray m_text; // the card being read, its room kept from one card to the next
    qsizetype m_position = 0;
    int m_number = 0; // of the last line read
    int m_pendingBegin = 0; // the line of a BEGIN:VCARD that ended a card which had no END
    bool m_first = true;
    bool m_atEnd = false;
    bool m_sawCard = false;
};

// The text of a value: the backslash escapes of 3.0 and 4.0 (\n, \, \; \: \\) undone; a 2.1
// value only has \; for a semicolon inside a component.
QString unescape(const QString &value, const QString &version);
// A structured value (N, ADR, ORG) split at its unescaped semicolons, each component unescaped;
// values of one component separated by unescaped commas are joined with ", " (3.0 and 4.0), each
// without the blanks around it.
QStringList components(const QString &value, const QString &version);
// The text without the blanks (spaces and tabs) at both ends; line breaks stay.
QString withoutBlanks(const QString &text);
// Whether the card is one Tarnel wrote (its PRODID says so): its texts are as the user typed them.
bool writtenByTarnel(const Card &card);

// Escapes a text for a 3.0 or 4.0 value: \ , ; and line breaks (CR LF, CR, LF each one \n).
QString escape(const QString &text);
// The same escaped text appended to out in UTF-8, as escape(text).toUtf8() would give it.
void appendEscaped(QByteArray &out, QStringView text);

// 3.0 and 4.0 have one escape for every line break (\n), so a text whose line breaks are CR LF
// or CR would come back with LF. Tarnel's writer names such breaks in this parameter of the
// property: one of CRLF, CR or LF per line break of its value (its components in order), the last
// one standing for all that follow; other programs ignore it and show the text with its lines.
inline const QString LineBreaksParameter = QStringLiteral("X-TARNEL-BREAKS");
// The parameter's value for a property with these texts, empty when every line break is LF.
QString lineBreaks(const QStringList &texts);
// The parameter as it follows a property's name (";X-TARNEL-BREAKS=CRLF"), empty when every line
// break of these texts is LF.
QString lineBreaksParameter(const QStringList &texts);
// Texts read with LF line breaks given back the breaks the parameter names, in order.
void restoreLineBreaks(QStringList &texts, const QString &breaks);
// One content line folded at 75 octets without splitting a character, with its CR LF.
QByteArray fold(const QByteArray &line);
// The same folded line, with its CR LF, appended to out.
void appendFolded(QByteArray &out, QByteArrayView line);
// A property as a content line of a card of the given version, folded: as it stood when the
// card it came from was of that version (and it was not quoted-printable), else written again
// from its decoded value without 2.1's ENCODING and CHARSET.
QByteArray contentLine(const Property &property, const QString &fromVersion, Version target);

QString versionText(Version version);

// A structured value split at its unescaped semicolons, each component still escaped.
QStringList rawComponents(const QString &value);
// The property with a new value (escaped for 3.0 and 4.0) whose texts are given (for naming their
// line breaks, see LineBreaksParameter): its group, name and parameters stay as the card wrote
// them, but for 2.1's quoted-printable and CHARSET, which the new value has not.
void setValue(Property &property, const QString &value, const QStringList &texts);
// A new property: "NAME;PARAMETERS" with its value and texts, as setValue takes them.
Property newProperty(const QString &nameAndParameters, const QString &value, const QStringList &texts);
// The card as a file holds it: BEGIN, VERSION, every property's line as it stands (folded), END.
QByteArray serialize(const Card &card);
// The card as read again from its serialized text, so that every value matches its line.
Card reread(const Card &card);

} // namespace vcard
