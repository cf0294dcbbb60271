#include "exchange/VCard.h"

#include "exchange/TextEncoding.h"
#include "platform/Error.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <utility>

namespace vcard {

namespace {

// Counted in bytes of UTF-8, not characters, and without the CR LF; the blank that opens a
// continuation line does count.
constexpr qsizetype FoldOctets = 75;

// Marked noreturn so that decodeText(), which returns a QString, can end with a call to it.
[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("VCardReader"), text);
}

// One logical (unfolded) line and the file line it starts on.
struct RawLine
{
    // May hold CR LF inside: unfold() leaves each soft line break of a quoted-printable value in
    // place.
    QByteArray bytes;
    // Counts physical lines from 1, so messages point to where the reader finds the text in an
    // editor.
    int line = 0;
};

// The part before the value's colon, outside double quotes; -1 when there is no colon.
qsizetype colonOf(QByteArrayView line)
{
    bool quoted = false;
    // Each double quote flips the state, so in TEL;X="a:b":1 the colon at index 8 is passed over
    // and 11 is returned.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return -1;
}

// Whether text holds what (in upper case) in any letter case.
bool containsCaseless(QByteArrayView text, QByteArrayView what)
{
    for (qsizetype i = 0; i + what.size() <= text.size(); ++i) {
        if (text.sliced(i, what.size()).compare(what, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool startsCardOfVersion21(QByteArrayView line)
{
    return line.trimmed().compare("VERSION:2.1", Qt::CaseInsensitive) == 0;
}

bool encodedQuotedPrintable(QByteArrayView head);

// Where the value of a logical line begins, found as the line grows by its continuations: each
// byte is looked at once, also in a line of a million folds that has no colon yet.
class ValueStart
{
public:
    // Must be called whenever a new logical line begins: the scan position and quote state belong
    // to the line seen last and would be applied to the wrong bytes.
    void restart()
    {
        m_scanned = 0;
        m_quoted = false;
        m_colon = -1;
        m_quotedPrintable = false;
    }

    // Whether the line's parameters name quoted-printable, once its colon has arrived.
    bool quotedPrintable(QByteArrayView line)
    {
        for (; m_colon < 0 && m_scanned < line.size(); ++m_scanned) {
            if (line[m_scanned] == '"') {
                m_quoted = !m_quoted;
            } else if (line[m_scanned] == ':' && !m_quoted) {
                m_colon = m_scanned;
                m_quotedPrintable = m_colon > 0 && containsCaseless(line.first(m_colon), "QUOTED-PRINTABLE")
                    && encodedQuotedPrintable(line.first(m_colon));
            }
        }
        return m_quotedPrintable;
    }

private:
    // Bytes of the current line already looked at.
    qsizetype m_scanned = 0;
    bool m_quoted = false;
    // Index of the colon that ends the parameters, -1 until it has arrived.
    qsizetype m_colon = -1;
    bool m_quotedPrintable = false;
};

// The physical line that begins at start, without its line end, and start moved past that end: a
// line ends at CR LF, LF or CR, and at CR CR LF as some phones write it (one line end, no empty
// line between).
QByteArrayView nextLine(QByteArrayView data, qsizetype &start)
{
    qsizetype end = start;
    while (end < data.size() && data[end] != '\n' && data[end] != '\r')
        ++end;
    const QByteArrayView line = data.sliced(start, end - start);
    if (end < data.size() && data[end] == '\r') {
        if (data.sliced(end).startsWith("\r\r\n"))
            end += 2;
        else if (data.sliced(end).startsWith("\r\n"))
            ++end;
    }
    start = end + 1;
    return line;
}

// Splits at line ends and joins continuation lines. 3.0 and 4.0 fold with CR LF and one blank
// or tab, which unfolding removes; 2.1 folds before a blank that stays part of the value; a
// quoted-printable value goes on after a soft line break (= at the end of the line), which is
// kept for the decoder.
QList<RawLine> unfold(QByteArrayView data, int firstLine)
{
    QList<RawLine> lines;
    ValueStart valueStart;
    int number = firstLine - 1;
    qsizetype start = 0;
    bool version21 = false;
    bool softBreak = false;
    while (start < data.size()) {
        const QByteArrayView physical = nextLine(data, start);
        ++number;
        if (softBreak && !lines.isEmpty()) {
            lines.last().bytes += "\r\n";
            lines.last().bytes += physical;
        } else if (!physical.isEmpty() && (physical.front() == ' ' || physical.front() == '\t') && !lines.isEmpty()
            && !lines.last().bytes.isEmpty()) {
            lines.last().bytes += version21 ? physical : physical.sliced(1);
        } else {
            // Blanks before a line that continues nothing (the first, or one after an empty
            // line) are no part of it: written back, they would fold it onto the line before.
            QByteArrayView own = physical;
            while (!own.isEmpty() && (own.front() == ' ' || own.front() == '\t'))
                own = own.sliced(1);
            lines.append(RawLine { own.toByteArray(), number });
            valueStart.restart();
            if (physical.trimmed().compare("BEGIN:VCARD", Qt::CaseInsensitive) == 0)
                version21 = false;
            else if (startsCardOfVersion21(physical))
                version21 = true;
        }
        softBreak
            = !lines.isEmpty() && valueStart.quotedPrintable(lines.last().bytes) && lines.last().bytes.endsWith('=');
    }
    return lines;
}

// RFC 6868 caret escapes in parameter values: ^n line break, ^' double quote, ^^ caret.
QString decodeParameter(QString value)
{
    // The outer quotes go before the carets are decoded, so a quote that comes from ^' is not
    // mistaken for a delimiter. The size check keeps a lone quote from counting as both the
    // opening and the closing one.
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    if (!value.contains(QLatin1Char('^')))
        return value;
    QString out;
    // Goes left to right and consumes both characters of an escape, so ^^n gives ^n and not a
    // caret with a line break. A caret before any other character, or at the end, stays as it is.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('^') && i + 1 < value.size()) {
            const QChar next = value.at(i + 1);
            if (next == QLatin1Char('n') || next == QLatin1Char('\'') || next == QLatin1Char('^')) {
                out += next == QLatin1Char('n') ? QLatin1Char('\n')
                                                : (next == QLatin1Char('^') ? next : QLatin1Char('"'));
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Works on bytes and leaves the character set to decodeText(): =C4=8D becomes two bytes that only
// together are the letter č in UTF-8.
QByteArray decodeQuotedPrintable(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // A soft line break joins the lines.
        if (value.sliced(i + 1).startsWith("\r\n")) {
            // Two for the CR LF; the loop's own step passes the = sign.
            i += 2;
            continue;
        }
        // Both hex digits must be there. If they are missing or are not a number, the = is kept as
        // text and the characters after it are read normally.
        if (i + 2 < value.size()) {
            bool ok = false;
            const int byte = QByteArray(value.sliced(i + 1, 2).toByteArray()).toInt(&ok, 16);
            if (ok) {
                out += static_cast<char>(byte);
                i += 2;
                continue;
            }
        }
        out += c; // a lone = stays
    }
    return out;
}

// For these names a base64 value is kept as base64 text instead of being decoded into characters.
bool isBinaryName(const QString &name)
{
    return name == QLatin1String("PHOTO") || name == QLatin1String("LOGO") || name == QLatin1String("SOUND")
        || name == QLatin1String("KEY");
}

// Text of a value's bytes: in its CHARSET when it names one; else UTF-8, which 3.0 and 4.0
// demand; a 2.1 value that is not UTF-8 is read in the Windows code page its letters fit.
QString decodeText(QByteArrayView bytes, const QString &charset, const QString &version, int line)
{
    if (charset.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
        || charset.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0) {
        // Text that says it is UTF-8 is: a byte that is not (a phone's slip) stands for itself
        // as U+FFFD, and the rest of the value keeps its letters.
        return QString::fromUtf8(bytes);
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    if (version == QLatin1String("2.1") || !charset.isEmpty()) {
        QStringDecoder decoder(textencoding::windowsCodePage(bytes).toLatin1().constData());
        return decoder.decode(bytes);
    }
    fail(QStringLiteral("not UTF-8 text (line %1); save the file as UTF-8 and try again").arg(line));
}

// The names most cards are made of, as they write them (upper case, no group, no blanks): a line
// that names one gets the text here rather than a copy of its own, read, trimmed and raised.
const std::array<QString, 20> PropertyNames
    = { QStringLiteral("FN"), QStringLiteral("N"), QStringLiteral("ORG"), QStringLiteral("TITLE"),
          QStringLiteral("ADR"), QStringLiteral("TEL"), QStringLiteral("EMAIL"), QStringLiteral("NOTE"),
          QStringLiteral("UID"), QStringLiteral("PRODID"), QStringLiteral("REV"), QStringLiteral("LABEL"),
          QStringLiteral("URL"), QStringLiteral("NICKNAME"), QStringLiteral("ROLE"), QStringLiteral("PHOTO"),
          QStringLiteral("BDAY"), QStringLiteral("CATEGORIES"), QStringLiteral("KIND"), QStringLiteral("X-ABUID") };
const std::array<QString, 7> ParameterNames = { QStringLiteral("TYPE"), QStringLiteral("VALUE"), QStringLiteral("PREF"),
    QStringLiteral("ENCODING"), QStringLiteral("CHARSET"), QStringLiteral("LABEL"), LineBreaksParameter };

template <std::size_t N> const QString *knownName(QByteArrayView text, const std::array<QString, N> &names)
{
    for (const QString &name : names) {
        if (name.size() == text.size() && name == QLatin1StringView(text.data(), text.size()))
            return &name;
    }
    return nullptr;
}

// The group, name and parameters of a content line's head (what comes before the value's colon).
// False when it names no property.
bool readHead(QByteArrayView head, Property &property)
{
    // The name and parameters are ASCII in every version; a stray byte must not stop the read.
    // Split at the semicolons outside quotes as splitOutsideQuotes does, each part made a text
    // only when it is read.
    QVarLengthArray<QByteArrayView, 8> parts;
    bool quoted = false;
    qsizetype from = 0;
    for (qsizetype i = 0; i < head.size(); ++i) {
        if (head[i] == '"') {
            quoted = !quoted;
        } else if (head[i] == ';' && !quoted) {
            parts.append(head.sliced(from, i - from));
            from = i + 1;
        }
    }
    parts.append(head.sliced(from));
    if (const QString *known = knownName(parts.first(), PropertyNames)) {
        property.name = *known;
    } else {
        QString name = QString::fromLatin1(parts.first()).trimmed();
        if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot >= 0) {
            property.group = name.left(dot);
            name = name.mid(dot + 1);
        }
        if (name.isEmpty())
            return false;
        property.name = name.toUpper();
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (const qsizetype equals = parts.at(i).indexOf('='); equals > 0) {
            if (const QString *known = knownName(parts.at(i).first(equals), ParameterNames)) {
                property.parameters.append(
                    { *known, decodeParameter(QString::fromLatin1(parts.at(i).sliced(equals + 1))) });
                continue;
            }
        }
        const QString parameter = QString::fromLatin1(parts.at(i));
        if (parameter.trimmed().isEmpty())
            continue;
        const qsizetype equals = parameter.indexOf(QLatin1Char('='));
        if (equals < 0) {
            // vCard 2.1 names types and encodings bare: TEL;WORK;FAX, NOTE;QUOTED-PRINTABLE.
            const QString bare = parameter.trimmed();
            const QString upper = bare.toUpper();
            if (upper == QLatin1String("QUOTED-PRINTABLE") || upper == QLatin1String("BASE64")
                || upper == QLatin1String("8BIT") || upper == QLatin1String("7BIT"))
                property.parameters.append({ QStringLiteral("ENCODING"), bare });
            else
                property.parameters.append({ QStringLiteral("TYPE"), bare });
            continue;
        }
        property.parameters.append(
            { parameter.left(equals).trimmed().toUpper(), decodeParameter(parameter.mid(equals + 1)) });
    }
    return true;
}

// Whether a head gives quoted-printable as the value's encoding, as a read of the line takes it
// (a parameter that merely holds the word, "X-LABEL=QUOTED-PRINTABLE", does not).
bool encodedQuotedPrintable(QByteArrayView head)
{
    Property property;
    return readHead(head, property)
        && property.parameter(QStringLiteral("ENCODING"))
               .compare(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive)
        == 0;
}

// name[;param...]:value, with ':' and ';' inside quoted parameter values allowed. False for a
// line that is not a content line.
bool parseLine(const RawLine &raw, const QString &version, Property &property)
{
    const qsizetype colon = colonOf(raw.bytes);
    if (colon <= 0 || !readHead(QByteArrayView(raw.bytes).first(colon), property))
        return false;
    property.line = raw.line;
    property.raw = raw.bytes;

    const QByteArrayView value = QByteArrayView(raw.bytes).sliced(colon + 1);
    const QString encoding = property.parameter(QStringLiteral("ENCODING")).toUpper();
    const QString charset = property.parameter(QStringLiteral("CHARSET"));
    if (encoding == QLatin1String("QUOTED-PRINTABLE")) {
        property.value = decodeText(decodeQuotedPrintable(value), charset, version, raw.line);
    } else if (encoding == QLatin1String("BASE64") || encoding == QLatin1String("B")) {
        if (isBinaryName(property.name)) {
            property.value = QString::fromLatin1(value).remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
        } else {
            const auto decoded = QByteArray::fromBase64Encoding(value.toByteArray().trimmed());
            property.value = decodeText(decoded ? *decoded : value.toByteArray(), charset, version, raw.line);
        }
    } else {
        property.value = decodeText(value, charset, version, raw.line);
    }
    return true;
}

QString versionOf(const QList<RawLine> &lines, qsizetype from)
{
    for (qsizetype i = from + 1; i < lines.size(); ++i) {
        const QByteArrayView line = QByteArrayView(lines.at(i).bytes).trimmed();
        if (line.compare("END:VCARD", Qt::CaseInsensitive) == 0
            || line.compare("BEGIN:VCARD", Qt::CaseInsensitive) == 0)
            break;
        if (line.size() >= 8 && line.first(8).compare("VERSION:", Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(line.sliced(8).toByteArray().toUpper().trimmed());
    }
    return QString();
}

} // namespace

QStringList splitOutsideQuotes(const QString &text, QChar separator)
{
    if (!text.contains(QLatin1Char('"')))
        return text.split(separator);
    QStringList parts;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == separator && !quoted) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

// Compares exactly. parseLine() stores names in upper case, so the wanted name must be upper case
// too.
QString Property::parameter(const QString &wanted) const
{
    for (const Parameter &p : parameters) {
        if (p.name == wanted)
            return p.value;
    }
    return QString();
}

QStringList Property::types() const
{
    QStringList out;
    for (const Parameter &p : parameters) {
        if (p.name != QLatin1String("TYPE"))
            continue;
        for (const QString &type : splitOutsideQuotes(p.value, QLatin1Char(','))) {
            if (type.trimmed().isEmpty())
                continue;
            const bool plain = !type.contains(QLatin1Char('"')) && !type.contains(QLatin1Char('^'));
            out << (plain ? type.trimmed() : decodeParameter(type)).toLower();
        }
    }
    return out;
}

bool Property::hasType(const QString &type) const
{
    for (const Parameter &p : parameters) {
        if (p.name != QLatin1String("TYPE"))
            continue;
        // Quoted or caret-escaped values as types() reads them; plain ones compared in place.
        if (p.value.contains(QLatin1Char('"')) || p.value.contains(QLatin1Char('^')))
            return types().contains(type);
        const QStringView listed(p.value);
        qsizetype start = 0;
        while (start <= listed.size()) {
            qsizetype comma = listed.indexOf(QLatin1Char(','), start);
            if (comma < 0)
                comma = listed.size();
            if (listed.sliced(start, comma - start).trimmed().compare(type, Qt::CaseInsensitive) == 0)
                return true;
            start = comma + 1;
        }
    }
    return false;
}

// A PREF number from 1 to 100 wins over a pref type. Anything else in PREF, such as 0, 150 or a
// word, is passed over: PREF=150 beside TYPE=pref gives 1, and on its own 101.
int Property::preference() const
{
    bool ok = false;
    const int pref = parameter(QStringLiteral("PREF")).toInt(&ok);
    if (ok && pref >= 1 && pref <= 100)
        return pref;
    return hasType(QStringLiteral("pref")) ? 1 : 101;
}

// The data: test serves 4.0, where the encoding is part of the value and not a parameter.
bool Property::isBinary() const
{
    const QString encoding = parameter(QStringLiteral("ENCODING")).toUpper();
    return encoding == QLatin1String("B") || encoding == QLatin1String("BASE64")
        || value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

bool writtenByTarnel(const Card &card)
{
    const QList<const Property *> products = card.all(QStringLiteral("PRODID"));
    return !products.isEmpty() && products.first()->value.startsWith(QLatin1String("-//Tarnel//"));
}

// The pointers lead into this card's own list: they hold only while the card lives and its
// properties are not added to or removed. The name must be in upper case.
QList<const Property *> Card::all(const QString &name) const
{
    QList<const Property *> out;
    for (const Property &p : properties) {
        if (p.name == name)
            out << &p;
    }
    return out;
}

ParseResult parse(const QByteArray &data, int firstLine)
{
    QByteArrayView view(data);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    const QList<RawLine> lines = unfold(view, firstLine);

    ParseResult result;
    bool inCard = false;
    bool sawCard = false;
    bool supported = true;
    Card card;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const RawLine &raw = lines.at(i);
        const QByteArrayView line = QByteArrayView(raw.bytes).trimmed();
        const auto is = [&line](const char *text) { return line.compare(text, Qt::CaseInsensitive) == 0; };
        if (is("BEGIN:VCARD")) {
            if (inCard && supported)
                result.skipped.append(
                    { card.line, QStringLiteral("the card does not end (no END:VCARD before the next BEGIN:VCARD)") });
            inCard = true;
            sawCard = true;
            card = Card();
            card.properties.reserve(16);
            card.line = raw.line;
            card.version = versionOf(lines, i);
            supported = card.version.isEmpty() || card.version == QLatin1String("2.1")
                || card.version == QLatin1String("3.0") || card.version == QLatin1String("4.0");
            if (!supported)
                result.skipped.append({ card.line,
                    QStringLiteral("vCard version %1 is not supported (2.1, 3.0 and 4.0 are)").arg(card.version) });
            continue;
        }
        if (!inCard)
            continue; // blank lines and stray text between cards
        if (is("END:VCARD")) {
            if (supported)
                result.cards.append(std::exchange(card, Card()));
            inCard = false;
            continue;
        }
        if (!supported || (line.size() >= 8 && line.first(8).compare("VERSION:", Qt::CaseInsensitive) == 0))
            continue;
        Property property;
        if (parseLine(raw, card.version, property))
            card.properties.append(std::move(property));
    }
    if (inCard && supported)
        result.skipped.append({ card.line, QStringLiteral("the card does not end (no END:VCARD)") });
    if (!sawCard)
        fail(QStringLiteral("no vCard in the file (no BEGIN:VCARD line)"));
    return result;
}

QString unescape(const QString &value, const QString &version)
{
    if (!value.contains(QLatin1Char('\\')))
        return value;
    const bool version21 = version == QLatin1String("2.1");
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash that ends the value has nothing to escape and stays.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(i + 1);
        if (version21) {
            // 2.1 escapes only the semicolon; a backslash before anything else is a backslash.
            if (next == QLatin1Char(';')) {
                out += next;
                ++i;
            } else {
                out += c;
            }
            continue;
        }
        // Both characters are consumed together, so an escaped backslash followed by n gives a
        // backslash and the letter n, not a line break.
        ++i;
        switch (next.unicode()) {
        case u'n':
        case u'N':
            out += QLatin1Char('\n');
            break;
        case u'\\':
        case u',':
        case u';':
        case u':':
            out += next;
            break;
        default:
            // Not an escape the RFCs define: keep both, as the writer most likely meant a backslash.
            out += c;
            out += next;
        }
    }
    return out;
}

namespace { } // namespace

QString withoutBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text.at(from) == QLatin1Char(' ') || text.at(from) == QLatin1Char('\t')))
        ++from;
    while (to > from && (text.at(to - 1) == QLatin1Char(' ') || text.at(to - 1) == QLatin1Char('\t')))
        --to;
    return text.mid(from, to - from);
}

namespace {

// The values of one component, split at unescaped commas, unescaped and joined with ", ", each
// without the blanks around it where there are several ("Ximian, Inc." written unescaped).
QString componentText(const QString &component, const QString &version)
{
    if (version == QLatin1String("2.1")
        || (!component.contains(QLatin1Char(',')) && !component.contains(QLatin1Char('\\'))))
        return unescape(component, version);
    QStringList values;
    QString current;
    for (qsizetype i = 0; i < component.size(); ++i) {
        const QChar c = component.at(i);
        if (c == QLatin1Char('\\') && i + 1 < component.size()) {
            current += c;
            current += component.at(++i);
        } else if (c == QLatin1Char(',')) {
            values << unescape(current, version);
            current.clear();
        } else {
            current += c;
        }
    }
    values << unescape(current, version);
    if (values.size() > 1) {
        for (QString &v : values)
            v = withoutBlanks(v);
    }
    values.removeIf([](const QString &v) { return v.isEmpty(); });
    return values.join(QStringLiteral(", "));
}

// In UTF-8 every byte of a character after the first has the form 10xxxxxx. For č, C4 8D, the
// first byte gives false and the second true.
bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

QStringList components(const QString &value, const QString &version)
{
    if (!value.contains(QLatin1Char('\\'))) {
        QStringList parts = value.split(QLatin1Char(';'));
        // Without a backslash, only a part with a comma reads otherwise than it stands.
        for (QString &part : parts) {
            if (part.contains(QLatin1Char(',')))
                part = componentText(part, version);
        }
        return parts;
    }
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            current += c;
            current += value.at(++i);
        } else if (c == QLatin1Char(';')) {
            parts << componentText(current, version);
            current.clear();
        } else {
            current += c;
        }
    }
    parts << componentText(current, version);
    return parts;
}

// Runs over the text once, so the backslashes it adds are not escaped again. The kind of each line
// break is lost here; lineBreaks() must be given the original text to record it.
QString escape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u',':
            out += QLatin1String("\\,");
            break;
        case u';':
            out += QLatin1String("\\;");
            break;
        case u'\r':
            // CR LF, CR or LF: each one line break.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\\n");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        default:
            out += c;
        }
    }
    return out;
}

void appendEscaped(QByteArray &out, QStringView text)
{
    const qsizetype size = text.size();
    qsizetype plain = 0; // where the text not yet written starts
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c != u'\\' && c != u',' && c != u';' && c != u'\r' && c != u'\n')
            continue;
        textencoding::appendUtf8(out, text.sliced(plain, i - plain));
        // CR LF, CR or LF: each one line break.
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        out += '\\';
        out += c == u'\r' || c == u'\n' ? 'n' : char(c);
        plain = i + 1;
    }
    textencoding::appendUtf8(out, text.sliced(plain));
}

// Lists the breaks of all texts in one sequence, then shortens the tail: CR, LF, LF, LF becomes
// CR,LF, and three CRLF become one.
QString lineBreaks(const QStringList &texts)
{
    QStringList breaks;
    bool onlyLf = true;
    for (const QString &text : texts) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('\n')) {
                breaks << QStringLiteral("LF");
            } else if (text.at(i) == QLatin1Char('\r')) {
                const bool pair = i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n');
                breaks << (pair ? QStringLiteral("CRLF") : QStringLiteral("CR"));
                onlyLf = false;
                // Steps over the LF of a pair, which would otherwise be listed as a second break.
                i += pair ? 1 : 0;
            }
        }
    }
    // Also covers texts with no line break at all, as the flag is cleared only by a CR.
    if (onlyLf)
        return QString();
    // The last break stands for those that follow it.
    while (breaks.size() > 1 && breaks.at(breaks.size() - 1) == breaks.at(breaks.size() - 2))
        breaks.removeLast();
    return breaks.join(QLatin1Char(','));
}

// Brings its own leading semicolon, so the result can be appended to a property name even when it
// is empty.
QString lineBreaksParameter(const QStringList &texts)
{
    const QString breaks = lineBreaks(texts);
    return breaks.isEmpty() ? QString() : QLatin1Char(';') + LineBreaksParameter + QLatin1Char('=') + breaks;
}

// The inverse of lineBreaks(): it needs the same texts in the same order, now with LF breaks only.
// With no names the texts stay untouched.
void restoreLineBreaks(QStringList &texts, const QString &breaks)
{
    const QStringList names = breaks.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return;
    // Runs on across the texts and is not reset for each, just as lineBreaks() counted them.
    qsizetype number = 0;
    for (QString &text : texts) {
        if (!text.contains(QLatin1Char('\n')))
            continue;
        QString out;
        out.reserve(text.size() + 16);
        for (const QChar c : text) {
            if (c != QLatin1Char('\n')) {
                out += c;
                continue;
            }
            // Past the end of the list the last name is used again: CRLF,LF over three breaks
            // gives CRLF, LF, LF. A name that is not known gives LF.
            const QString name = names.at(std::min(number++, names.size() - 1)).trimmed().toUpper();
            out += name == QLatin1String("CRLF") ? QStringLiteral("\r\n")
                : name == QLatin1String("CR")    ? QStringLiteral("\r")
                                                 : QStringLiteral("\n");
        }
        text = out;
    }
}

void appendFolded(QByteArray &out, QByteArrayView line)
{
    qsizetype start = 0;
    qsizetype room = FoldOctets;
    while (line.size() - start > room) {
        qsizetype cut = start + room;
        // Back up to the first byte of a character, so no UTF-8 sequence is split.
        while (cut > start && isContinuationByte(line.at(cut)))
            --cut;
        if (cut == start) // cannot happen with valid UTF-8; never loop forever
            cut = start + room;
        out += line.sliced(start, cut - start);
        out += "\r\n ";
        start = cut;
        room = FoldOctets - 1; // the leading blank of a continuation line counts
    }
    out += line.sliced(start);
    out += "\r\n";
}

QByteArray fold(const QByteArray &line)
{
    QByteArray out;
    out.reserve(line.size() + line.size() / 32 + 2);
    appendFolded(out, line);
    return out;
}

// contentLine() compares this with the version a card states, so the text must have the same form
// as in a VERSION line.
QString versionText(Version version)
{
    return version == Version::V30 ? QStringLiteral("3.0") : QStringLiteral("4.0");
}

QByteArray contentLine(const Property &property, const QString &fromVersion, Version target)
{
    const bool quotedPrintable
        = property.parameter(QStringLiteral("ENCODING")).compare(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive)
        == 0;
    if (fromVersion == versionText(target) && !quotedPrintable && !property.raw.isEmpty())
        return fold(property.raw);

    // A double quote opens a quoted text in a line's head, so the only ones written are those
    // around a parameter's value: one read in a name would shift where the value begins.
    const auto token = [](QString text) { return text.remove(QLatin1Char('"')); };
    QString line;
    if (!property.group.isEmpty())
        line += token(property.group) + QLatin1Char('.');
    line += token(property.name);
    QString value = property.value;
    // Only a photo's, logo's, sound's or key's base64 stays encoded as it is read (parseLine); any
    // other value was decoded to its text, which is written as text, whatever encoding it named.
    const QString encoding = property.parameter(QStringLiteral("ENCODING")).toUpper();
    const bool encoded
        = isBinaryName(property.name) && (encoding == QLatin1String("B") || encoding == QLatin1String("BASE64"));
    for (const Parameter &p : property.parameters) {
        if (p.name == QLatin1String("CHARSET"))
            continue;
        if (p.name == QLatin1String("ENCODING")) {
            if (!encoded)
                continue;
            if (target == Version::V40) {
                // 4.0 carries binary data as a data: URI.
                value = QStringLiteral("data:;base64,") + value;
                continue;
            }
            line += QStringLiteral(";ENCODING=b");
            continue;
        }
        // The caret escapes of RFC 6868 were decoded as the value was read: encoded again, so that
        // a line break never stands raw in the line and a caret or quote means what it meant.
        QString text = p.value;
        text.replace(QLatin1Char('^'), QStringLiteral("^^"))
            .replace(QLatin1Char('\n'), QStringLiteral("^n"))
            .replace(QLatin1Char('"'), QStringLiteral("^'"));
        if (text.contains(QLatin1Char(':')) || text.contains(QLatin1Char(';')) || text.contains(QLatin1Char(',')))
            text = QLatin1Char('"') + text + QLatin1Char('"');
        line += QLatin1Char(';') + token(p.name) + QLatin1Char('=') + text;
    }
    if (fromVersion == QLatin1String("2.1") && !encoded
        && !value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        // 2.1 text carries its line breaks and commas as they are and escapes only the semicolon
        // ("\;" means the same in 3.0 and 4.0); 3.0 and 4.0 escape the rest. A URI's commas stay.
        const bool uri = property.name == QLatin1String("URL")
            || property.parameter(QStringLiteral("VALUE")).compare(QLatin1String("uri"), Qt::CaseInsensitive) == 0;
        QString escaped;
        for (qsizetype i = 0; i < value.size(); ++i) {
            const QChar c = value.at(i);
            if (c == QLatin1Char('\r') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n'))
                continue;
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                escaped += QLatin1String("\\n");
            } else if (c == QLatin1Char('\\') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char(';')) {
                escaped += QLatin1String("\\;");
                ++i;
            } else if (c == QLatin1Char('\\')) {
                escaped += QLatin1String("\\\\");
            } else if (c == QLatin1Char(',') && !uri) {
                escaped += QLatin1String("\\,");
            } else {
                escaped += c;
            }
        }
        value = escaped;
    }
    // The name and parameters were read byte for byte as Latin-1 (parseLine): each goes back as
    // the byte it was read from, the value in UTF-8.
    const bool latin1 = std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    return fold((latin1 ? line.toLatin1() : line.toUtf8()) + ':' + value.toUtf8());
}

QStringList rawComponents(const QString &value)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            current += c;
            current += value.at(++i);
        } else if (c == QLatin1Char(';')) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

namespace {

// Whether a parameter of a content line's head ("TYPE=work", "QUOTED-PRINTABLE") is one that a
// value written again must not keep.
bool staleParameter(const QString &parameter)
{
    const qsizetype equals = parameter.indexOf(QLatin1Char('='));
    const QString name = (equals < 0 ? parameter : parameter.left(equals)).trimmed().toUpper();
    const QString value = equals < 0 ? name : parameter.mid(equals + 1).trimmed().toUpper();
    if (name == LineBreaksParameter || name == QLatin1String("CHARSET"))
        return true;
    const bool encoding = name == QLatin1String("ENCODING") || equals < 0;
    return encoding
        && (value == QLatin1String("QUOTED-PRINTABLE") || value == QLatin1String("8BIT")
            || value == QLatin1String("7BIT"));
}

} // namespace

void setValue(Property &property, const QString &value, const QStringList &texts)
{
    const qsizetype colon = colonOf(property.raw);
    const QString head = QString::fromUtf8(colon < 0 ? property.raw : property.raw.first(colon));
    const QStringList parts = splitOutsideQuotes(head, QLatin1Char(';'));
    QString kept = parts.first();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!staleParameter(parts.at(i)))
            kept += QLatin1Char(';') + parts.at(i);
    }
    property.raw = (kept + lineBreaksParameter(texts) + QLatin1Char(':') + value).toUtf8();
    property.value = value;
}

Property newProperty(const QString &nameAndParameters, const QString &value, const QStringList &texts)
{
    Property property;
    const QString name = nameAndParameters.section(QLatin1Char(';'), 0, 0);
    property.name = name.section(QLatin1Char('.'), -1).toUpper();
    if (name.contains(QLatin1Char('.')))
        property.group = name.section(QLatin1Char('.'), 0, -2);
    property.raw = nameAndParameters.toUtf8();
    setValue(property, value, texts);
    return property;
}

QByteArray serialize(const Card &card)
{
    QByteArray out = "BEGIN:VCARD\r\n";
    if (!card.version.isEmpty())
        out += fold("VERSION:" + card.version.toUtf8());
    // 2.1 keeps the blank that folds a line as part of the value, and a quoted-printable value
    // goes on after its soft line breaks: those lines stand as they were.
    // Folding a quoted-printable line of another version could cut it right after an "=", which
    // reads back as a soft line break: such a line is written unfolded, as the reader unfolds it.
    const bool version21 = card.version == QLatin1String("2.1");
    for (const Property &p : card.properties) {
        const bool asItStands = version21 || p.raw.contains('\n') || ValueStart().quotedPrintable(p.raw);
        out += asItStands ? p.raw + "\r\n" : fold(p.raw);
    }
    out += "END:VCARD\r\n";
    return out;
}

Card reread(const Card &card)
{
    ParseResult again;
    try {
        again = parse(serialize(card));
    } catch (const Error &) {
        return card;
    }
    if (again.cards.isEmpty())
        return card;
    Card result = again.cards.takeFirst();
    result.line = card.line;
    return result;
}

namespace {

bool isLine(QByteArrayView line, const char *text)
{
    return line.trimmed().compare(text, Qt::CaseInsensitive) == 0;
}

const QString NoEnd = QStringLiteral("the card does not end (no END:VCARD)");

} // namespace

CardReader::CardReader(QIODevice &device)
    : m_device(device)
{ }

bool CardReader::readLine(QByteArrayView &line)
{
    while (true) {
        // A line end is looked for in what is buffered; a CR at its end waits for the next bytes,
        // which may make it CR LF or CR CR LF.
        const char *bytes = std::as_const(m_buffer).constData();
        const qsizetype size = m_buffer.size();
        qsizetype end = m_position;
        while (end < size && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const bool complete = end < size && (bytes[end] == '\n' || m_atEnd || end + 2 < size);
        if (complete || (m_atEnd && m_position < m_buffer.size())) {
            qsizetype start = m_position;
            line = nextLine(QByteArrayView(m_buffer), start);
            m_position = std::min(start, m_buffer.size());
            ++m_number;
            return true;
        }
        if (m_atEnd)
            return false;
        if (m_buffer.size() - m_position > MaxCardBytes)
            fail(QStringLiteral("line %1 is longer than %2 MiB, more than a card holds")
                     .arg(QString::number(m_number + 1), QString::number(MaxCardBytes / (qsizetype(1024) * 1024))));
        m_buffer.remove(0, m_position);
        m_position = 0;
        const QByteArray chunk = m_device.read(ReadBytes);
        m_atEnd = chunk.isEmpty();
        if (m_first) {
            m_first = false;
            m_buffer += chunk.startsWith("\xEF\xBB\xBF") ? chunk.mid(3) : chunk;
        } else {
            m_buffer += chunk;
        }
    }
}

bool CardReader::next(Card &card, QList<Skipped> &skipped)
{
    QByteArrayView line; // in m_buffer, until the next line is read
    while (true) {
        int begin = 0;
        if (!m_pendingBegin) {
            bool found = false;
            while (!found && readLine(line))
                found = isLine(line, "BEGIN:VCARD");
            if (!found) {
                if (!m_sawCard)
                    fail(QStringLiteral("no vCard in the file (no BEGIN:VCARD line)"));
                return false;
            }
            begin = m_number;
        } else {
            begin = m_pendingBegin;
            m_pendingBegin = 0;
        }
        m_sawCard = true;
        // The card's lines, from BEGIN to END, read as a file of one card.
        m_text = "BEGIN:VCARD\r\n";
        QByteArray &text = m_text;
        bool ended = false;
        bool tooLarge = false;
        while (readLine(line)) {
            if (isLine(line, "BEGIN:VCARD")) {
                m_pendingBegin = m_number;
                break;
            }
            if (!tooLarge) {
                text += line;
                text += "\r\n";
                tooLarge = text.size() > MaxCardBytes;
            }
            if (isLine(line, "END:VCARD")) {
                ended = true;
                break;
            }
        }
        if (tooLarge) {
            skipped.append({ begin,
                QStringLiteral("the card is larger than %1 MiB, more than Tarnel reads of one card")
                    .arg(MaxCardBytes / (qsizetype(1024) * 1024)) });
            continue;
        }
        ParseResult one = parse(text, begin);
        for (Skipped &s : one.skipped) {
            if (!ended && m_pendingBegin && s.reason == NoEnd)
                s.reason = QStringLiteral("the card does not end (no END:VCARD before the next BEGIN:VCARD)");
        }
        skipped += one.skipped;
        if (!one.cards.isEmpty()) {
            card = std::move(one.cards.first());
            return true;
        }
    }
}

} // namespace vcard
