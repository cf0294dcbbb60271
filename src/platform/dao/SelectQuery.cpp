/*
 * Takes the text of a query apart without parsing it in full: the text becomes a flat list of
 * tokens, and the split walks that list once from SELECT to the end. Keywords count only at
 * parenthesis depth 0, so sub-queries pass through as plain text. The pieces are cut from the
 * original text by token offsets, which keeps the spelling and quoting of the caller. Query forms
 * that the split turns down end in a thrown syntax error, so a caller gets either a filled result
 * or an exception.
 */
#include "platform/dao/SelectQuery.h"

#include "platform/dao/Dao.h"
#include "platform/dao/Dialect.h"
#include "platform/dao/EngineError.h"

#include "platform/dao/SqlLexer.h"

#include <QList>

namespace dao {

namespace {

using Token = SqlToken;

// Never returns, so code after a failed check may index tokens without testing again.
[[noreturn]] void refuse(const QString &why)
{
    throw daoError(ErrSyntax, QStringLiteral("DAO.Database"), why);
}

// The tokens that carry meaning (no white space, no comment), of a text whose quotes and
// parentheses all close.
QList<Token> tokenize(const QString &sql)
{
    QList<Token> tokens;
    int depth = 0;
    for (const Token &token : lexSql(sql)) {
        if (token.kind == Token::Space || token.kind == Token::Comment)
            continue;
        if (!token.closed)
            refuse(QStringLiteral("The query has an unclosed quote."));
        if (token.kind == Token::Close && token.depth < 0)
            refuse(QStringLiteral("The query has an unmatched parenthesis."));
        // An opening parenthesis carries the depth outside it, so the depth after it is one more.
        // After the last token this is 0 only if every parenthesis was closed.
        depth = token.kind == Token::Open ? token.depth + 1 : token.depth;
        tokens.append(token);
    }
    if (depth != 0)
        refuse(QStringLiteral("The query has an unmatched parenthesis."));
    return tokens;
}

} // namespace

QString SelectQuery::quoteIdentifier(const QString &name)
{
    return Dialect::quoteName(name);
}

// A quoted name is accepted whatever it spells, so a table called "select" can be opened when
// quoted. The name is written only when the result is true; text with an unclosed quote or
// parenthesis throws instead of giving false.
bool SelectQuery::isTableName(const QString &source, QString *name)
{
    const QList<Token> tokens = tokenize(source);
    if (tokens.size() != 1)
        return false;
    const Token &token = tokens.front();
    const QString text = token.text(source).toString();
    if (token.kind == Token::Word) {
        if (text.compare(QLatin1String("select"), Qt::CaseInsensitive) == 0)
            return false;
    } else if (token.kind != Token::QuotedName) {
        return false;
    }
    *name = sqlUnquote(source, token);
    return true;
}

// Works from left to right: select list, base table with its alias, then the clauses after it.
// Each stage starts at the token where the previous one stopped.
SelectQuery SelectQuery::split(const QString &sql)
{
    const QList<Token> tokens = tokenize(sql);
    // Does not check its index, unlike isWord, which gives false past the last token and so allows
    // looking ahead. Because isWord accepts only unquoted words, a quoted column named "from" or
    // "order" is not taken for a keyword.
    auto textOf = [&](int index) { return sql.mid(tokens[index].start, tokens[index].end - tokens[index].start); };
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
    const qsizetype listStart = i < count ? tokens[i].start : sql.size();

    int fromIndex = -1;
    // The first FROM at depth 0 belongs to the outer query; one inside a sub-query of the select
    // list is deeper and is passed over.
    for (int t = i; t < count; ++t) {
        if (tokens[t].depth != 0)
            continue;
        if (isWord(t, "from")) {
            fromIndex = t;
            break;
        }
        static const char *const aggregates[] = { "count", "sum", "avg", "min", "max", "total", "group_concat" };
        for (const char *name : aggregates) {
            // The parenthesis must follow the name, so a plain column called count or total is
            // still allowed.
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
    query.baseTable = sqlUnquote(sql, tokens[t]);
    query.baseReferenceText = textOf(t);
    ++t;
    // The name read first turns out to be the schema when a dot and another name follow. For
    // main.orders o, baseTable is first main, then moves to baseSchema and orders takes its place;
    // the alias step below then sets baseReference to o.
    if (t + 1 < count && tokens[t].kind == Token::Dot
        && (tokens[t + 1].kind == Token::Word || tokens[t + 1].kind == Token::QuotedName)) {
        query.baseSchema = query.baseTable;
        query.baseTable = sqlUnquote(sql, tokens[t + 1]);
        query.baseReferenceText = textOf(t + 1);
        t += 2;
    }
    if (t < count && tokens[t].kind == Token::Open)
        refuse(QStringLiteral("A table-valued function cannot be opened as a dynaset."));
    query.baseReference = query.baseTable;
    // Words that can follow a table name without being its alias. Without this list, FROM orders
    // WHERE would give the table the alias where, and the clause would be missed below.
    static const char *const notAliases[]
        = { "left", "right", "full", "inner", "outer", "cross", "natural", "join", "on", "using", "where", "group",
              "having", "window", "order", "limit", "union", "intersect", "except", "indexed", "not" };
    if (isWord(t, "as") && t + 1 < count
        && (tokens[t + 1].kind == Token::Word || tokens[t + 1].kind == Token::QuotedName)) {
        query.baseReference = sqlUnquote(sql, tokens[t + 1]);
        query.baseReferenceText = textOf(t + 1);
        t += 2;
    } else if (t < count && (tokens[t].kind == Token::Word || tokens[t].kind == Token::QuotedName)) {
        bool keyword = false;
        for (const char *word : notAliases)
            keyword = keyword || isWord(t, word);
        if (!keyword) {
            query.baseReference = sqlUnquote(sql, tokens[t]);
            query.baseReferenceText = textOf(t);
            ++t;
        }
    }

    // The end of the FROM clause, and what the rest of the query holds.
    qsizetype clauseEnd = sql.size();
    bool clauseFound = false;
    // Up to the last token: a comment after it must not swallow what is appended to the text.
    qsizetype end = count > 0 ? tokens[count - 1].end : sql.size();
    for (int k = t; k < count; ++k) {
        if (tokens[k].depth != 0)
            continue;
        // A semicolon is accepted only as the last token, and the pieces end before it so that
        // more SQL can be appended to them.
        if (tokens[k].kind == Token::Semicolon) {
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
        // Only the first of these words ends the FROM clause; later ones must not move the end.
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
            // Builds the term for the opposite order: the direction and any NULLS placement are
            // taken off the end, then put back inverted. So name DESC NULLS LAST becomes name ASC
            // NULLS FIRST, and a plain name becomes name DESC.
            auto reverseTerm = [&](int first, int last) { // tokens first..last at depth 0 and inside
                QString nulls;
                // Suffixes are removed from the right, NULLS before the direction, and at least
                // one token is always left as the expression.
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
                reversed << sql.mid(tokens[first].start, tokens[last].end - tokens[first].start)
                        + (descending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")) + nulls;
            };
            // Uses its own index, so the outer loop still visits the tokens after ORDER BY and
            // finds a LIMIT or the semicolon there.
            int m = k + 2;
            for (; m < count; ++m) {
                // Commas inside a call are deeper and do not end a term: round(a, 2), b DESC gives
                // two terms, reversed as round(a, 2) DESC, b ASC.
                if (tokens[m].depth != 0)
                    continue;
                if (isWord(m, "limit") || tokens[m].kind == Token::Semicolon)
                    break;
                const bool termStart = m == k + 2 || tokens[m - 1].kind == Token::Comma;
                if (termStart) {
                    // Reset at each term, so the value left at the end is that of the last one: a
                    // DESC, b leaves it false.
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
            // The last term has no comma after it; it ends just before LIMIT, the semicolon or the
            // end of the tokens.
            reverseTerm(termFirst, m - 1);
            query.reversedOrderTerms = reversed.join(QStringLiteral(", "));
        }
    }
    // For SELECT id FROM orders o WHERE x > 1 ORDER BY id; fromClause is FROM orders o, while
    // fromOnward runs on through ORDER BY id without the semicolon.
    const qsizetype fromStart = tokens[fromIndex].start;
    query.fromClause = sql.mid(fromStart, clauseEnd - fromStart).trimmed();
    query.fromOnward = sql.mid(fromStart, end - fromStart).trimmed();
    return query;
}

} // namespace dao
