#pragma once

#include <QString>

namespace dao {

// The parts of a query text that a dynaset needs: its select list, its FROM clause with and
// without what follows it, and the base table (the first table after the top-level FROM).
// Only the top level counts: sub-queries in parentheses, texts and quoted names are skipped.
struct SelectQuery
{
    QString selectList; // between SELECT and FROM
    QString fromClause; // "FROM ..." up to the top-level WHERE / ORDER BY / LIMIT
    QString fromOnward; // "FROM ..." to the end of the text
    QString baseSchema; // the schema written before the base table, usually empty
    QString baseTable; // the base table's name as written, unquoted
    QString baseReference; // what names the base table in the query: its alias, else its name
    QString baseReferenceText; // the same as the query writes it (quotes included)
    bool orderByOrdinal = false; // ORDER BY refers to a result column by its number
    bool hasOrderBy = false; // the query has a top-level ORDER BY
    bool lastOrderDescending = false; // the last ORDER BY term sorts in descending order
    bool hasLimit = false; // the query has a top-level LIMIT
    // With a top-level ORDER BY (and no LIMIT): "FROM ..." up to the ORDER BY, and the terms of
    // the ORDER BY each in the opposite direction (NULLS FIRST and LAST swapped too), which give
    // the rows from the last one on.
    QString fromUntilOrderBy;
    QString reversedOrderTerms;

    // Splits a SELECT text. Throws ErrSyntax for what cannot be a dynaset over one base table:
    // another kind of statement, DISTINCT, GROUP BY, aggregates, compound selects, a sub-query
    // as the first table.
    static SelectQuery split(const QString &sql);

    // Whether a record source is a bare table name rather than a query; gives the name.
    static bool isTableName(const QString &source, QString *name);

    static QString quoteIdentifier(const QString &name);
};

} // namespace dao
