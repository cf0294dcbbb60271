/*
 * Cuts a query text into tokens in one pass from left to right, with helpers that read a token
 * back from the same text. A token holds offsets and a depth but no characters, so the helpers
 * must get the very string that was lexed. Each round of the loop adds one token and goes on at
 * its end, which leaves no gaps. Nothing is refused: what fits no rule becomes a one-character
 * Other token.
 */
#include "platform/dao/SqlLexer.h"

namespace dao {

namespace {

bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

} // namespace

std::vector<SqlToken> lexSql(const QString &sql)
{
    std::vector<SqlToken> tokens;
    const qsizetype n = sql.size();
    int depth = 0;
    qsizetype i = 0;
    // Past the closing quote of a quoted piece that starts at from; n (and not closed) when the
    // text ends first.
    auto closeQuote = [&](qsizetype from, bool &closed) {
        const QChar opening = sql.at(from);
        const QChar closing = opening == QLatin1Char('[') ? QLatin1Char(']') : opening;
        for (qsizetype j = from + 1; j < n; ++j) {
            if (sql.at(j) != closing)
                continue;
            // A doubled quote is content, so both characters are passed over: in 'it''s' the
            // quotes at 3 and 4 are skipped, the one at 6 closes, and the result is 7. A ']'
            // closes at once.
            if (closing != QLatin1Char(']') && j + 1 < n && sql.at(j + 1) == closing) {
                ++j;
                continue;
            }
            return j + 1;
        }
        closed = false;
        return n;
    };
    while (i < n) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
        // One character long unless a branch below says otherwise, so the loop moves on whatever
        // it meets.
        SqlToken token { SqlToken::Other, i, i + 1, depth };
        if (c.isSpace()) {
            qsizetype j = i + 1;
            while (j < n && sql.at(j).isSpace())
                ++j;
            token = { SqlToken::Space, i, j, depth };
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype lineEnd = sql.indexOf(QLatin1Char('\n'), i);
            token = { SqlToken::Comment, i, lineEnd < 0 ? n : lineEnd, depth };
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype commentEnd = sql.indexOf(QLatin1String("*/"), i + 2);
            token = { SqlToken::Comment, i, commentEnd < 0 ? n : commentEnd + 2, depth, commentEnd >= 0 };
        } else if (isWordStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            token = { SqlToken::Word, i, j, depth };
        } else if (c.isDigit()) {
            qsizetype j = i + 1;
            // Takes 1.5e3 as one token, but 1e-3 as three (1e, - and 3), since a sign is not a
            // word character.
            while (j < n && (isWordChar(sql.at(j)) || sql.at(j) == QLatin1Char('.')))
                ++j;
            token = { SqlToken::Number, i, j, depth };
        } else if (c == QLatin1Char('?')) {
            qsizetype j = i + 1;
            while (j < n && sql.at(j).isDigit())
                ++j;
            token = { SqlToken::Parameter, i, j, depth };
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            bool closed = true;
            const qsizetype end = closeQuote(i, closed);
            token = { c == QLatin1Char('\'') ? SqlToken::Text : SqlToken::QuotedName, i, end, depth, closed };
        } else if (c == QLatin1Char('(')) {
            token.kind = SqlToken::Open;
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // Lowered before the token is made, so that both parentheses of a pair carry the same
            // depth: (a) gives 0, 1, 0.
            --depth;
            token = { SqlToken::Close, i, i + 1, depth };
        } else if (c == QLatin1Char(',')) {
            token.kind = SqlToken::Comma;
        } else if (c == QLatin1Char('.')) {
            token.kind = SqlToken::Dot;
        } else if (c == QLatin1Char(';')) {
            token.kind = SqlToken::Semicolon;
        }
        tokens.push_back(token);
        i = token.end;
    }
    return tokens;
}

QString sqlUnquote(const QString &sql, const SqlToken &token)
{
    QString text = token.text(sql).toString();
    if (token.kind != SqlToken::QuotedName || text.isEmpty())
        return text;
    const QChar first = text.front();
    // A name left open has no closing quote to drop: "ab without its end has 3 characters, of
    // which the last 2 are kept.
    QString name = text.mid(1, text.size() - (token.closed ? 2 : 1));
    if (first != QLatin1Char('['))
        name.replace(QString(2, first), QString(first));
    return name;
}

bool isSqlWord(const QString &sql, const SqlToken &token, const char *lowerWord)
{
    return token.kind == SqlToken::Word && token.text(sql).compare(QLatin1String(lowerWord), Qt::CaseInsensitive) == 0;
}

} // namespace dao
