/*
 * Cuts the text of one SELECT into the pieces a dynaset is built from, without a full SQL parser.
 * tokenize() turns the text into tokens that hold positions and a parenthesis depth; split() then
 * walks them from left to right, looking for keywords at depth 0, and copies its results out of
 * the original text by those positions. Spelling, spacing and quotes inside a piece therefore stay
 * as the query wrote them. A query that does not fit is refused by an exception, so a caller does
 * not get a half-filled result.
 */
#include "platform/dao/SelectQuery.h"

#include "platform/dao/Dao.h"
#include "platform/dao/EngineError.h"

#include <QList>

namespace dao {

namespace {

// Holds positions, not characters, so it means something only together with the very text it was
// made from. White space and comments leave no token.
struct Token
{
    // Other takes any remaining character by itself: "<=" becomes two tokens. That is enough here,
    // because only words, names, numbers and punctuation are looked at.
    enum Kind { Word, QuotedName, Text, Number, Open, Close, Comma, Dot, Semicolon, Other };
    Kind kind;
    int start;
    int end; // one past the last character
    int depth; // parenthesis depth at the token (an Open token has the outer depth)
};

bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The noreturn mark is what lets closeQuote() in tokenize() end without a return value after
// calling this.
[[noreturn]] void refuse(const QString &why)
{
    throw daoError(ErrSyntax, QStringLiteral("DAO.Database"), why);
}

// Reads the text in one pass; each branch either skips ahead or appends one token and continues at
// its end. Keywords inside quotes or comments cannot be mistaken for clauses later, since they
// never become Word tokens. Throws for an unclosed quote or unbalanced parentheses.
QList<Token> tokenize(const QString &sql)
{
    QList<Token> tokens;
    int depth = 0;
    const int n = static_cast<int>(sql.size());
    int i = 0;
    // For 'it''s' starting at 0, the pair at 3 and 4 is stepped over and the quote at 6 closes, so
    // the result is 7.
    auto closeQuote = [&](QChar quote, int from) {
        // A doubled quote stands for one; returns the index past the closing quote.
        int j = from + 1;
        const QChar closing = quote == QLatin1Char('[') ? QLatin1Char(']') : quote;
        while (j < n) {
            if (sql.at(j) == closing) {
                // Square brackets have no doubled form: the first ] ends the name.
                if (closing != QLatin1Char(']') && j + 1 < n && sql.at(j + 1) == closing) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        refuse(QStringLiteral("The query has an unclosed quote."));
    };
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            // Stops on the newline and leaves it to the white space branch.
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const int endComment = static_cast<int>(sql.indexOf(QLatin1String("*/"), i + 2));
            // An unclosed block comment runs to the end of the text, as SQLite reads it too.
            i = endComment < 0 ? n : endComment + 2;
            continue;
        }
        Token token { Token::Other, i, i + 1, depth };
        if (isWordStart(c)) {
            int j = i + 1;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            token = { Token::Word, i, j, depth };
        } else if (c.isDigit()) {
            int j = i + 1;
            // Letters and dots are taken in, so 1.5 and 0x1F are each one token. A sign is not
            // part of the number.
            while (j < n && (isWordChar(sql.at(j)) || sql.at(j) == QLatin1Char('.')))
                ++j;
            token = { Token::Number, i, j, depth };
        } else if (c == QLatin1Char('\'')) {
            token = { Token::Text, i, closeQuote(c, i), depth };
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            token = { Token::QuotedName, i, closeQuote(c, i), depth };
        } else if (c == QLatin1Char('(')) {
            token = { Token::Open, i, i + 1, depth };
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // Lowered before the token is made, so a closing parenthesis gets the same depth as
            // its opening one: the four tokens of f(a) have the depths 0, 0, 1, 0.
            --depth;
            if (depth < 0)
                refuse(QStringLiteral("The query has an unmatched parenthesis."));
            token = { Token::Close, i, i + 1, depth };
        } else if (c == QLatin1Char(',')) {
            token.kind = Token::Comma;
        } else if (c == QLatin1Char('.')) {
            token.kind = Token::Dot;
        } else if (c == QLatin1Char(';')) {
            token.kind = Token::Semicolon;
        }
        tokens.append(token);
        i = token.end;
    }
    if (depth != 0)
        refuse(QStringLiteral("The query has an unmatched parenthesis."));
    return tokens;
}

// Removes the quotes and halves doubled ones, so "a""b" in double quotes becomes a"b. Text without
// name quotes comes back unchanged, which lets callers pass Word and QuotedName tokens alike.
QString unquote(const QString &text)
{
    if (text.size() >= 2) {
        const QChar first = text.front();
        if (first == QLatin1Char('"') || first == QLatin1Char('`'))
            return text.mid(1, text.size() - 2).replace(QString(2, first), QString(first));
        if (first == QLatin1Char('['))
            return text.mid(1, text.size() - 2);
    }
    return text;
}

} // namespace

// The reverse of unquote() for double quotes: a"b becomes "a""b". Expects a bare name; one that is
// already quoted would be quoted a second time.
QString SelectQuery::quoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Only a single token counts, so main.Person with its three tokens gives false. The name is
// written only when the result is true. An unclosed quote or parenthesis in the source throws
// instead of giving false.
bool SelectQuery::isTableName(const QString &source, QString *name)
{
    const QList<Token> tokens = tokenize(source);
    if (tokens.size() != 1)
        return false;
    const Token &token = tokens.first();
    const QString text = source.mid(token.start, token.end - token.start);
    if (token.kind == Token::Word) {
        // The bare word select is no table name, but the same word in quotes is a QuotedName and
        // passes.
        if (text.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0)
            return false;
    } else if (token.kind != Token::QuotedName) {
        return false;
    }
    *name = unquote(text);
    return true;
}

// Works in order: the select list up to FROM, the base table with its alias, then the clauses
// after it. Example: "SELECT a FROM t WHERE b ORDER BY a DESC, c;" gives the select list "a",
// fromClause "FROM t", fromUntilOrderBy "FROM t WHERE b", reversedOrderTerms "a ASC, c DESC", and
// a fromOnward without the semicolon.
SelectQuery SelectQuery::split(const QString &sql)
{
    const QList<Token> tokens = tokenize(sql);
    auto textOf = [&](int index) { return sql.mid(tokens[index].start, tokens[index].end - tokens[index].start); };
    // Checks the upper bound itself, so callers may ask about the token after the last one. Quoted
    // names never match a keyword.
    auto isWord = [&](int index, const char *word) {
        return index < tokens.size() && tokens[index].kind == Token::Word
            && textOf(index).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };
    const int count = static_cast<int>(tokens.size());

    if (count == 0 || !isWord(0, "select"))
        refuse(QStringLiteral("Only a SELECT query or a table name can be opened as a recordset."));
    int i = 1;
    if (isWord(i, "distinct"))
        refuse(QStringLiteral("A SELECT DISTINCT query cannot be opened as a dynaset."));
    if (isWord(i, "all"))
        ++i;
    // With nothing after SELECT this is the end of the text, and the search for FROM below then
    // refuses the query.
    const int listStart = i < count ? tokens[i].start : static_cast<int>(sql.size());

    int fromIndex = -1;
    for (int t = i; t < count; ++t) {
        if (tokens[t].depth != 0)
            continue;
        if (isWord(t, "from")) {
            fromIndex = t;
            break;
        }
        static const char *const aggregates[] = { "count", "sum", "avg", "min", "max", "total", "group_concat" };
        for (const char *name : aggregates) {
            // The name must be followed by a parenthesis, so a plain column called count or total
            // is accepted.
            if (isWord(t, name) && t + 1 < count && tokens[t + 1].kind == Token::Open)
                refuse(QStringLiteral("A query with the aggregate %1() cannot be opened as a dynaset.").arg(textOf(t)));
        }
    }
    if (fromIndex < 0)
        refuse(QStringLiteral("The query has no FROM clause: it has no table whose rows it could show."));

    SelectQuery query;
    query.selectList = sql.mid(listStart, tokens[fromIndex].start - listStart).trimmed();
    if (query.selectList.isEmpty())
        refuse(QStringLiteral("The query selects no columns."));

    // The base table: [schema .] name [[AS] alias]
    int t = fromIndex + 1;
    if (t >= count || (tokens[t].kind != Token::Word && tokens[t].kind != Token::QuotedName))
        refuse(QStringLiteral("A query whose first table is a sub-query cannot be opened as a dynaset."));
    query.baseTable = unquote(textOf(t));
    query.baseReferenceText = textOf(t);
    ++t;
    // A dot followed by a name means that the name read so far was the schema. For main.Person the
    // schema becomes main, and the reference text is just Person.
    if (t + 1 < count && tokens[t].kind == Token::Dot
        && (tokens[t + 1].kind == Token::Word || tokens[t + 1].kind == Token::QuotedName)) {
        query.baseSchema = query.baseTable;
        query.baseTable = unquote(textOf(t + 1));
        query.baseReferenceText = textOf(t + 1);
        t += 2;
    }
    if (t < count && tokens[t].kind == Token::Open)
        refuse(QStringLiteral("A table-valued function cannot be opened as a dynaset."));
    query.baseReference = query.baseTable;
    // Words that can follow a table name directly. Without this list, "FROM t WHERE x" would take
    // WHERE as the alias of t and miss the clause.
    static const char *const notAliases[]
        = { "left", "right", "full", "inner", "outer", "cross", "natural", "join", "on", "using", "where", "group",
              "having", "window", "order", "limit", "union", "intersect", "except", "indexed", "not" };
    // Both forms keep the alias twice: for "t AS [x y]" baseReference is x y and baseReferenceText
    // is [x y].
    if (isWord(t, "as") && t + 1 < count
        && (tokens[t + 1].kind == Token::Word || tokens[t + 1].kind == Token::QuotedName)) {
        query.baseReference = unquote(textOf(t + 1));
        query.baseReferenceText = textOf(t + 1);
        t += 2;
    } else if (t < count && (tokens[t].kind == Token::Word || tokens[t].kind == Token::QuotedName)) {
        bool keyword = false;
        for (const char *word : notAliases)
            keyword = keyword || isWord(t, word);
        if (!keyword) {
            query.baseReference = unquote(textOf(t));
            query.baseReferenceText = textOf(t);
            ++t;
        }
    }

    // The end of the FROM clause, and what the rest of the query holds.
    int clauseEnd = static_cast<int>(sql.size());
    bool clauseFound = false;
    // Up to the last token: a comment after it must not swallow what is appended to the text.
    int end = count > 0 ? tokens[count - 1].end : static_cast<int>(sql.size());
    for (int k = t; k < count; ++k) {
        if (tokens[k].depth != 0)
            continue;
        if (tokens[k].kind == Token::Semicolon) {
            // Comments are not tokens, so one may follow the final semicolon; anything else may
            // not.
            if (k + 1 != count)
                refuse(QStringLiteral("Only one SQL statement can be opened as a recordset."));
            end = tokens[k].start;
            if (!clauseFound)
                clauseEnd = end;
            break;
        }
        if (isWord(k, "group") || isWord(k, "having") || isWord(k, "window"))
            refuse(QStringLiteral("A query with GROUP BY, HAVING or WINDOW cannot be opened as a dynaset."));
        if (isWord(k, "union") || isWord(k, "intersect") || isWord(k, "except"))
            refuse(QStringLiteral("A compound query (UNION, INTERSECT, EXCEPT) cannot be opened as a dynaset."));
        // Only the first of these words ends the FROM clause; the later ones still have to be seen
        // for the flags below.
        if (!clauseFound && (isWord(k, "where") || isWord(k, "order") || isWord(k, "limit"))) {
            clauseEnd = tokens[k].start;
            clauseFound = true;
        }
        if (isWord(k, "limit"))
            query.hasLimit = true;
        if (isWord(k, "order") && isWord(k + 1, "by")) {
            query.hasOrderBy = true;
            query.fromUntilOrderBy
                = sql.mid(tokens[fromIndex].start, tokens[k].start - tokens[fromIndex].start).trimmed();
            // Each ORDER BY term that is a bare number names a result column by position.
            QStringList reversed;
            int termFirst = k + 2;
            // Turns "a DESC NULLS LAST" into "a ASC NULLS FIRST". It reads the term from its end,
            // because NULLS comes after the direction, and what is left is the sort expression,
            // COLLATE included.
            auto reverseTerm = [&](int first, int last) { // tokens first..last at depth 0 and inside
                QString nulls;
                // At least one token must stand before NULLS, so that the expression itself is not
                // eaten.
                if (last - 1 > first && isWord(last - 1, "nulls") && (isWord(last, "first") || isWord(last, "last"))) {
                    nulls = isWord(last, "first") ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
                    last -= 2;
                }
                bool descending = false;
                if (last > first && (isWord(last, "asc") || isWord(last, "desc"))) {
                    descending = isWord(last, "desc");
                    --last;
                }
                if (last < first)
                    return;
                // A term without a direction sorts ascending, so its reverse is DESC. Without
                // NULLS nothing needs adding: SQLite treats nulls as smallest, and they change
                // ends along with the direction.
                reversed << sql.mid(tokens[first].start, tokens[last].end - tokens[first].start)
                        + (descending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")) + nulls;
            };
            int m = k + 2;
            for (; m < count; ++m) {
                if (tokens[m].depth != 0)
                    continue;
                if (isWord(m, "limit") || tokens[m].kind == Token::Semicolon)
                    break;
                const bool termStart = m == k + 2 || tokens[m - 1].kind == Token::Comma;
                if (termStart) {
                    // Reset at the start of each term, so the value that remains belongs to the
                    // last one: "a DESC, b" ends with false.
                    query.lastOrderDescending = false;
                    if (tokens[m].kind == Token::Number)
                        query.orderByOrdinal = true;
                }
                if (isWord(m, "desc"))
                    query.lastOrderDescending = true;
                if (tokens[m].kind == Token::Comma) {
                    reverseTerm(termFirst, m - 1);
                    termFirst = m + 1;
                }
            }
            // No comma follows the last term, so it is added here; m is one past its last token.
            reverseTerm(termFirst, m - 1);
            query.reversedOrderTerms = reversed.join(QStringLiteral(", "));
        }
    }
    const int fromStart = tokens[fromIndex].start;
    query.fromClause = sql.mid(fromStart, clauseEnd - fromStart).trimmed();
    query.fromOnward = sql.mid(fromStart, end - fromStart).trimmed();
    return query;
}

} // namespace dao
