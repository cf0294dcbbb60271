#include "exchange/CsvReader.h"

#include "exchange/TextEncoding.h"
#include "platform/Error.h"

#include <QByteArrayView>
#include <QFileDevice>
#include <QIODevice>
#include <QString>
#include <array>
#include <utility>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("CsvReader"), text);
}

// The most characters a row may hold: what is read at a time is a row, and the memory it takes
// stays in bounds whatever the file (a person's longest notes fit many times over).
constexpr qsizetype MaxRowCharacters = qsizetype(64) << 20;

} // namespace

// The rows of a text given piece by piece: each piece's last character waits for the next piece
// (a CR may begin CR LF, a quote inside quotes may begin a doubled quote).
struct CsvReader::Stream::Tokens
{
    QChar separator;
    QList<Row> rows; // finished, not yet taken
    qsizetype taken = 0;

    Row row;
    QString field;
    QString held; // the last character of the piece before
    bool quoted = false; // inside a quoted field
    bool wasQuoted = false; // the current field began with a quote
    bool rowStarted = false;
    int line = 1;
    int quoteLine = 0;

    Tokens() { row.line = 1; }

    qsizetype rowCharacters = 0; // of the fields of the row before the current one

    void endField()
    {
        rowCharacters += field.size();
        row.fields << std::exchange(field, QString());
        wasQuoted = false;
    }

    void add(QChar c) { add(QStringView(&c, 1)); }

    void add(QStringView run)
    {
        field += run;
        if (rowCharacters + field.size() > MaxRowCharacters)
            fail(QStringLiteral("the row that starts on line %1 holds more than %2 million characters, more than "
                                "a row of persons")
                     .arg(row.line)
                     .arg(MaxRowCharacters >> 20));
    }

    void endRow()
    {
        endField();
        // A blank line gives one empty, unquoted field: no row.
        const qsizetype fields = row.fields.size();
        if (!(fields == 1 && row.fields.first().isEmpty() && !rowStarted))
            rows << std::move(row);
        row = Row();
        // Room for as many fields as the row before: the list is not grown field by field.
        row.fields.reserve(fields);
        rowStarted = false;
        rowCharacters = 0;
    }

    // The characters of text but the last unless last is set; the rest waits in held.
    void feed(const QString &piece, bool last)
    {
        const QString text = held + piece;
        held.clear();
        qsizetype end = text.size();
        if (!last && end > 0) {
            --end;
            held = text.sliced(end);
        }
        const auto followedByLf = [&text](qsizetype i) { return i + 1 < text.size() && text.at(i + 1) == u'\n'; };
        // The characters of a field that mean nothing here, taken as one run.
        const auto run = [&](qsizetype from, bool inQuotes) {
            qsizetype to = from;
            while (to < end) {
                const QChar c = text.at(to);
                if (c == u'"' || c == u'\n' || c == u'\r' || (!inQuotes && c == separator))
                    break;
                ++to;
            }
            return to;
        };
        for (qsizetype i = 0; i < end; ++i) {
            const QChar c = text.at(i);
            if (c != u'"' && c != u'\n' && c != u'\r' && (quoted || c != separator)) {
                const qsizetype to = run(i, quoted);
                if (!quoted)
                    rowStarted = true;
                add(QStringView(text).sliced(i, to - i));
                i = to - 1;
                continue;
            }
            if (quoted) {
                if (c == u'"') {
                    if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                        add(c);
                        ++i;
                    } else {
                        quoted = false;
                    }
                } else {
                    if (c == u'\n' || (c == u'\r' && !followedByLf(i)))
                        ++line;
                    add(c);
                }
                continue;
            }
            if (c == u'"' && field.isEmpty() && !wasQuoted) {
                quoted = true;
                wasQuoted = true;
                rowStarted = true;
                quoteLine = line;
            } else if (c == separator) {
                rowStarted = true;
                endField();
            } else if (c == u'\r' && followedByLf(i)) {
                // CR LF: the LF ends the row.
            } else if (c == u'\n' || c == u'\r') {
                // LF, or CR alone (Excel's "CSV (Macintosh)", older programs on the Mac).
                endRow();
                ++line;
                row.line = line;
            } else {
                // Also text after a closing quote, or a quote inside an unquoted field: kept as it
                // stands rather than refused, as spreadsheets do.
                rowStarted = true;
                add(c);
            }
        }
        if (!last)
            return;
        if (quoted)
            fail(QStringLiteral("a quoted field that starts on line %1 never ends (a \" is missing)").arg(quoteLine));
        if (rowStarted || !field.isEmpty())
            endRow();
    }

    bool take(Row &out)
    {
        if (taken == rows.size()) {
            rows.clear();
            taken = 0;
            return false;
        }
        out = std::move(rows[taken++]);
        return true;
    }
};

QChar CsvReader::detectSeparator(const QString &text)
{
    int comma = 0;
    int semicolon = 0;
    int tab = 0;
    bool quoted = false;
    // A quote written twice flips the flag twice, so the scan stays inside the field without
    // looking ahead. For a;"b,c";d it counts two semicolons and no comma.
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            break;
        else if (c == QLatin1Char(','))
            ++comma;
        else if (c == QLatin1Char(';'))
            ++semicolon;
        else if (c == QLatin1Char('\t'))
            ++tab;
    }
    // A comma wins its ties, and a semicolon wins a tie with a tab. A first row with none of the
    // three gives a comma.
    if (semicolon > comma && semicolon >= tab)
        return QLatin1Char(';');
    if (tab > comma && tab > semicolon)
        return QLatin1Char('\t');
    return QLatin1Char(',');
}

CsvReader::Parsed CsvReader::parse(const QByteArray &data, const QString &encoding)
{
    const textencoding::Decoded decoded
        = encoding.isEmpty() ? textencoding::decode(data) : textencoding::decodeAs(data, encoding);
    Stream::Tokens tokens;
    tokens.separator = detectSeparator(decoded.text);
    tokens.feed(decoded.text, true);
    return { tokens.rows, tokens.separator, decoded.encoding };
}

namespace {

void failOnReadError(QIODevice &device)
{
    const auto *file = qobject_cast<QFileDevice *>(&device);
    if (file && file->error() != QFileDevice::NoError)
        fail(QStringLiteral("cannot read: %1").arg(file->errorString()));
}

// What the first pass finds of a file's encoding: a byte-order mark, else whether every byte
// is UTF-8, else the code page its letters fit.
QString sniffEncoding(QIODevice &device)
{
    const QByteArray start = device.peek(3);
    if (start.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("UTF-8");
    if (start.startsWith("\xFF\xFE"))
        return QStringLiteral("UTF-16LE");
    if (start.startsWith("\xFE\xFF"))
        return QStringLiteral("UTF-16BE");
    // Checked piece by piece without being decoded; a letter cut at a piece's end waits for the
    // rest of its bytes in the next.
    QByteArray cut;
    bool utf8 = true;
    while (utf8) {
        QByteArray piece = device.read(CsvReader::Stream::PieceBytes);
        if (piece.isEmpty()) {
            utf8 = cut.isEmpty(); // a letter the file ends inside of is none
            break;
        }
        if (!cut.isEmpty())
            piece.prepend(cut);
        qsizetype whole = piece.size();
        qsizetype lead = whole - 1;
        while (lead >= 0 && whole - lead <= 4 && (static_cast<unsigned char>(piece.at(lead)) & 0xC0) == 0x80)
            --lead;
        if (lead >= 0 && whole - lead <= 4) {
            const auto first = static_cast<unsigned char>(piece.at(lead));
            const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (whole - lead < length)
                whole = lead;
        }
        utf8 = QByteArrayView(piece).first(whole).isValidUtf8();
        cut = piece.sliced(whole);
    }
    failOnReadError(device);
    if (utf8)
        return QStringLiteral("UTF-8");
    // Not UTF-8: the code page its letters fit, of every byte of the file.
    if (!device.seek(0))
        fail(QStringLiteral("cannot read the file again: %1").arg(device.errorString()));
    std::array<bool, 256> seen {};
    while (true) {
        const QByteArray piece = device.read(CsvReader::Stream::PieceBytes);
        if (piece.isEmpty())
            break;
        for (const char byte : piece)
            seen[static_cast<unsigned char>(byte)] = true;
    }
    failOnReadError(device);
    return textencoding::windowsCodePage(seen);
}

} // namespace

CsvReader::Stream::Stream(QIODevice &device, const QString &encoding)
    : m_device(device)
    , m_tokens(std::make_unique<Tokens>())
{
    if (encoding.isEmpty()) {
        m_encoding = sniffEncoding(device);
        if (!device.seek(0))
            fail(QStringLiteral("cannot read the file again: %1").arg(device.errorString()));
    } else {
        m_encoding = encoding.trimmed();
        m_checked = true;
    }
    m_decoder = QStringDecoder(m_encoding.toLatin1().constData());
    if (!m_decoder.isValid())
        fail(QStringLiteral("the encoding \"%1\" is not known (for example UTF-8, UTF-16, Windows-1250, "
                            "Windows-1252, ISO-8859-2)")
                 .arg(encoding));
}

CsvReader::Stream::~Stream() = default;

QChar CsvReader::Stream::separator() const
{
    return m_tokens->separator;
}

bool CsvReader::Stream::fill()
{
    if (m_ended)
        return false;
    const QByteArray bytes = m_device.read(CsvReader::Stream::PieceBytes);
    if (bytes.isEmpty())
        failOnReadError(m_device);
    const bool last = bytes.isEmpty();
    QString text = m_decoder.decode(bytes);
    if (last)
        text += m_decoder.decode(QByteArrayView());
    if (m_checked && m_decoder.hasError())
        fail(QStringLiteral("the file is not %1 text").arg(m_encoding));
    if (!m_started) {
        // A byte-order mark is no text (the decoder keeps one of a named encoding).
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        m_tokens->separator = detectSeparator(text);
        m_started = !text.isEmpty() || last;
    }
    m_tokens->feed(text, last);
    m_ended = last;
    return true;
}

bool CsvReader::Stream::next(Row &row)
{
    while (!m_tokens->take(row)) {
        if (!fill())
            return false;
    }
    return true;
}
