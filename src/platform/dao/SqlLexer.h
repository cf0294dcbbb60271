#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace dao {

// One piece of a query text. The pieces of a text cover it end to end, white space and comments
// included, so that a rewrite copies what it leaves alone as it stands.
struct SqlToken
{
    enum Kind {
        Space, // a run of white space
        Comment, // -- to the end of the line (the line end not included), or /* ... */
        Word, // a letter or _, then letters, digits, _ and $
        QuotedName, // "name", `name` or [name]
        Text, // 'text'
        Number, // a digit, then letters, digits, _, $ and .
        Parameter, // ? or ?N
        Open,
        Close,
        Comma,
        Dot,
        Semicolon,
        Other
    };
    Kind kind;
    qsizetype start;
    qsizetype end; // one past the last character
    // The parenthesis depth at the token: an Open token has the depth outside it, a Close token
    // the depth it returns to (negative after a ')' that closes nothing).
    int depth;
    bool closed = true; // false for a quote or a /* comment that the text ends inside

    QStringView text(const QString &sql) const { return QStringView(sql).mid(start, end - start); }
};

// Splits a query text as SQLite and PostgreSQL read it: in a text or a quoted name a doubled
// quote stands for one ([names] have none); a quote or comment left open runs to the end.
std::vector<SqlToken> lexSql(const QString &sql);

// A quoted name's name (its quotes off, a doubled quote as one); any other token's text as it is.
QString sqlUnquote(const QString &sql, const SqlToken &token);

// Whether a token is the word given (in lower case), without regard to case.
bool isSqlWord(const QString &sql, const SqlToken &token, const char *lowerWord);

} // namespace dao
