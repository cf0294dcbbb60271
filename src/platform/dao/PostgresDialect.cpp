// The program's query texts, written as SQLite reads them, in PostgreSQL's dialect.

#include "platform/dao/PgEngine.h"
#include "platform/dao/SelectQuery.h"
#include "platform/dao/SqlLexer.h"

#include <algorithm>
#include <vector>

namespace dao {

// Walks the tokens once, copying or rewriting each into `out`. Whether an ORDER BY term needs a
// NULLS clause is known only where the term ends, so the clause is inserted then. "WHERE b = ?
// ORDER BY a DESC LIMIT ?" gives "WHERE b = $1 ORDER BY a DESC NULLS LAST LIMIT $2" and a count of
// 2.
QString postgresDialect(const QString &sql, int *parameterCount)
{
    QString out;
    out.reserve(sql.size() + 32);
    int nextParameter = 0;
    // Reported as the count: a number used twice counts once, and "?2, ?1" still gives 2.
    int highest = 0;

    // ORDER BY clauses being read, one per parenthesis depth.
    struct OrderState
    {
        int depth;
        bool hasNulls = false;
        bool descending = false;
        // False until a token of the term is seen, so that an empty term gets no clause.
        bool inTerm = false;
    };
    // A stack, because a term may hold a subquery with an ORDER BY of its own; the innermost is
    // last.
    std::vector<OrderState> orders;
    int depth = 0;
    // Emptied by whatever is not a word, a space or a comment, so that BY counts only when ORDER
    // comes directly before it.
    QString lastWord;

    auto endTerm = [&](OrderState &state) {
        if (state.inTerm && !state.hasNulls) {
            // Right after the term, before the space that separates it from what follows.
            qsizetype at = out.size();
            while (at > 0 && out.at(at - 1).isSpace())
                --at;
            out.insert(at, state.descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST"));
        }
        state.inTerm = false;
        state.hasNulls = false;
        state.descending = false;
    };
    // Ends the clauses at this depth or deeper; 0 ends them all.
    auto closeOrders = [&](int atDepth) {
        while (!orders.empty() && orders.back().depth >= atDepth) {
            endTerm(orders.back());
            orders.pop_back();
        }
    };
    // Tokens deeper in parentheses do not count: the comma in coalesce(a, b) ends no term.
    auto inOrderAtDepth = [&] { return !orders.empty() && orders.back().depth == depth; };
    // Tokens other than words pass an empty string: they begin a term, but a column quoted as
    // "desc" is not taken for a direction.
    auto noteToken = [&](const QString &word) {
        if (!inOrderAtDepth())
            return;
        OrderState &state = orders.back();
        if (word.compare(QLatin1String("nulls"), Qt::CaseInsensitive) == 0)
            state.hasNulls = true;
        if (word.compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0)
            state.descending = true;
        else if (word.compare(QLatin1String("asc"), Qt::CaseInsensitive) == 0)
            state.descending = false;
        state.inTerm = true;
    };

    for (const SqlToken &token : lexSql(sql)) {
        const QStringView text = token.text(sql);
        switch (token.kind) {
        case SqlToken::Space:
            out += text;
            break;
        // The space keeps the neighbouring tokens apart.
        case SqlToken::Comment:
            // A comment goes: what is added after an ORDER BY term must not land inside it.
            out += QLatin1Char(' ');
            break;
        case SqlToken::Text:
            // Rewriting the white space before an ORDER BY term's end must not split a text.
            out += text;
            noteToken(QString());
            lastWord.clear();
            break;
        case SqlToken::QuotedName:
            if (text.startsWith(QLatin1Char('"')))
                out += text;
            else
                out += SelectQuery::quoteIdentifier(sqlUnquote(sql, token));
            noteToken(QString());
            lastWord.clear();
            break;
        case SqlToken::Parameter: {
            int number = ++nextParameter;
            if (text.size() > 1) {
                number = text.mid(1).toInt();
                nextParameter = number;
            }
            highest = std::max(highest, number);
            out += QLatin1Char('$') + QString::number(number);
            noteToken(QString());
            lastWord.clear();
            break;
        }
        case SqlToken::Word: {
            const QString word = text.toString();
            const bool ends = isSqlWord(sql, token, "limit") || isSqlWord(sql, token, "offset")
                || isSqlWord(sql, token, "fetch") || isSqlWord(sql, token, "for") || isSqlWord(sql, token, "union")
                || isSqlWord(sql, token, "returning");
            // The clause is closed before noteToken runs, so that LIMIT is not counted as part of
            // a term.
            if (ends && inOrderAtDepth()) {
                endTerm(orders.back());
                orders.pop_back();
            }
            if (isSqlWord(sql, token, "by") && lastWord.compare(QLatin1String("order"), Qt::CaseInsensitive) == 0) {
                out += word;
                orders.push_back(OrderState { depth });
                lastWord = word;
                break;
            }
            noteToken(word);
            out += word;
            lastWord = word;
            break;
        }
        case SqlToken::Open:
            // Noted before the depth grows, so that the parenthesis belongs to the outer term:
            // ORDER BY (a) needs its clause too.
            noteToken(QString());
            ++depth;
            out += text;
            lastWord.clear();
            break;
        case SqlToken::Close:
            // Must come before the depth falls and the parenthesis is written: OVER (ORDER BY a)
            // becomes OVER (ORDER BY a NULLS FIRST).
            closeOrders(depth);
            --depth;
            out += text;
            lastWord.clear();
            break;
        case SqlToken::Semicolon:
            closeOrders(0);
            out += text;
            lastWord.clear();
            break;
        case SqlToken::Comma:
            // The term ends but its state stays on the stack, reset for the next term.
            if (inOrderAtDepth()) {
                endTerm(orders.back());
                out += text;
                lastWord.clear();
                break;
            }
            [[fallthrough]];
        case SqlToken::Number:
        case SqlToken::Dot:
        case SqlToken::Other:
            noteToken(QString());
            lastWord.clear();
            out += text;
            break;
        }
    }
    // A last term that ran to the end of the text still lacks its clause.
    closeOrders(0);
    if (parameterCount)
        *parameterCount = highest;
    return out;
}

} // namespace dao
