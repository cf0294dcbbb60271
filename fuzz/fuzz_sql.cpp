// The SQL lexer and the two rewrites made on it, the PostgreSQL dialect of a query text and the
// dynaset's split of a SELECT: the lexer's tokens cover the text end to end; the dialect keeps
// every text literal of a text whose quotes close as it was, and leaves a text with nothing to
// rewrite (no parameter, bracket or backtick name, comment or ORDER BY) as it is; a split never
// crashes (it refuses with the engine's error) and gives a FROM clause when it succeeds.
#include "platform/Error.h"
#include "platform/dao/PgEngine.h"
#include "platform/dao/SelectQuery.h"
#include "platform/dao/SqlLexer.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

// The text literals of a query text, checking on the way that the lexer's tokens cover it end to
// end; says whether every quote and comment closes, and whether the dialect has anything to
// rewrite in it.
QStringList textLiterals(const QString &sql, bool *allClosed = nullptr, bool *rewrites = nullptr)
{
    QStringList texts;
    qsizetype at = 0;
    const dao::SqlToken *lastWord = nullptr;
    for (const dao::SqlToken &token : dao::lexSql(sql)) {
        if (token.start != at || token.end <= token.start)
            std::abort();
        at = token.end;
        if (allClosed)
            *allClosed = *allClosed && token.closed;
        if (token.kind == dao::SqlToken::Text)
            texts << token.text(sql).toString();
        const bool quotedOtherwise
            = token.kind == dao::SqlToken::QuotedName && !token.text(sql).startsWith(QLatin1Char('"'));
        bool orderBy = false;
        if (token.kind == dao::SqlToken::Word) {
            orderBy = lastWord && dao::isSqlWord(sql, *lastWord, "order") && dao::isSqlWord(sql, token, "by");
            lastWord = &token;
        } else if (token.kind != dao::SqlToken::Space) {
            lastWord = nullptr;
        }
        if (rewrites)
            *rewrites = *rewrites || orderBy || quotedOtherwise || token.kind == dao::SqlToken::Parameter
                || token.kind == dao::SqlToken::Comment;
    }
    if (at != sql.size())
        std::abort();
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sql = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    bool allClosed = true;
    bool rewrites = false;
    const QStringList texts = textLiterals(sql, &allClosed, &rewrites);
    int parameters = -1;
    const QString postgres = dao::postgresDialect(sql, &parameters);
    if (parameters < 0)
        std::abort();
    if (allClosed && textLiterals(postgres) != texts)
        std::abort();
    if (!rewrites && postgres != sql)
        std::abort();

    try {
        const dao::SelectQuery query = dao::SelectQuery::split(sql);
        if (!query.fromOnward.startsWith(QLatin1String("from"), Qt::CaseInsensitive)
            || !query.fromClause.startsWith(QLatin1String("from"), Qt::CaseInsensitive))
            std::abort();
    } catch (const Error &) {
        // Not a dynaset's query: refused, as most random texts are.
    }
    try {
        QString table;
        dao::SelectQuery::isTableName(sql, &table);
    } catch (const Error &) {
        // An unclosed quote or parenthesis is refused.
    }
    return 0;
}
