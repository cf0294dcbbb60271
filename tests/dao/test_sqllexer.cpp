// The SQL lexer under both rewrites of the program's query texts: its pieces cover a text end to
// end, and quotes, comments, parameters and parentheses are read as SQLite reads them.
#include "platform/dao/SqlLexer.h"

#include <QTest>

using namespace dao;

// Feeds short SQL texts to lexSql and checks the tokens that come back: their kinds and bounds in
// one test, parenthesis depths and unquoted names in the other.
class TestSqlLexer : public QObject
{
    Q_OBJECT

private slots:
    void tokens_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("kinds"); // one letter a token, see kindLetter
        QTest::addColumn<QString>("unclosed"); // the text of the token left open, if any
        // The dollar sign belongs to the word, ?12 is one parameter together with its digits, and
        // 3.5e is still a single number although no exponent follows the e.
        QTest::newRow("words, a number, a parameter") << "a_1$ = ?12 + 3.5e"
                                                      << "W_o_P_o_N"
                                                      << "";
        QTest::newRow("a text with a doubled quote") << "'it''s' x"
                                                     << "T_W"
                                                     << "";
        // A doubled closing quote stays inside the name for double quotes and backticks, but not
        // for brackets: [e] ends at its first ], and the second ] comes out as Other, the final o.
        QTest::newRow("names in three quotes") << "\"a\"\"b\" `c``d` [e]]"
                                               << "Q_Q_Qo"
                                               << "";
        QTest::newRow("comments") << "a -- b\n/* c */d"
                                  << "W_C_CW"
                                  << "";
        QTest::newRow("parentheses, comma, dot, semicolon") << "f(a.b, c);"
                                                            << "W(W.W,_W);"
                                                            << "";
        // An unclosed quote takes the rest of the text as one token of its usual kind, with closed
        // set to false.
        QTest::newRow("a text left open") << "a 'b"
                                          << "W_T"
                                          << "'b";
        QTest::newRow("a comment left open") << "a /* b"
                                             << "W_C"
                                             << "/* b";
        QTest::newRow("a bracket name left open") << "[a b"
                                                  << "Q"
                                                  << "[a b";
    }

    void tokens()
    {
        QFETCH(QString, sql);
        QFETCH(QString, kinds);
        QFETCH(QString, unclosed);
        QString seen;
        QString open;
        qsizetype at = 0;
        // Here at is where the next token must start. Comparing it with start rules out gaps and
        // overlaps, and the size check after the loop rules out a lost tail.
        for (const SqlToken &token : lexSql(sql)) {
            QCOMPARE(token.start, at);
            QVERIFY(token.end > token.start);
            at = token.end;
            seen += kindLetter(token.kind);
            if (!token.closed)
                open = token.text(sql).toString();
        }
        QCOMPARE(at, sql.size());
        QCOMPARE(seen, kinds);
        QCOMPARE(open, unclosed);
    }

    void depthsAndNames()
    {
        const QString sql = QStringLiteral("(a (b)) ) `x``y` [p\"q] \"r\"\"s\"");
        std::vector<int> depths;
        QStringList names;
        for (const SqlToken &token : lexSql(sql)) {
            // The two Opens give 0 and 1, the three Closes 1, 0 and -1: a surplus Close takes the
            // depth below zero instead of stopping there.
            if (token.kind == SqlToken::Open || token.kind == SqlToken::Close)
                depths.push_back(token.depth);
            if (token.kind == SqlToken::QuotedName)
                names << sqlUnquote(sql, token);
        }
        // An Open has the depth outside it, a Close the one it returns to.
        QCOMPARE(depths, (std::vector<int> { 0, 1, 1, 0, -1 }));
        QCOMPARE(names, (QStringList { "x`y", "p\"q", "r\"s" }));
    }

private:
    static QChar kindLetter(SqlToken::Kind kind)
    {
        switch (kind) {
        case SqlToken::Space:
            return QLatin1Char('_');
        case SqlToken::Comment:
            return QLatin1Char('C');
        case SqlToken::Word:
            return QLatin1Char('W');
        case SqlToken::QuotedName:
            return QLatin1Char('Q');
        case SqlToken::Text:
            return QLatin1Char('T');
        case SqlToken::Number:
            return QLatin1Char('N');
        case SqlToken::Parameter:
            return QLatin1Char('P');
        case SqlToken::Open:
            return QLatin1Char('(');
        case SqlToken::Close:
            return QLatin1Char(')');
        case SqlToken::Comma:
            return QLatin1Char(',');
        case SqlToken::Dot:
            return QLatin1Char('.');
        case SqlToken::Semicolon:
            return QLatin1Char(';');
        case SqlToken::Other:
            return QLatin1Char('o');
        }
        // Reached only by a value outside the kinds above. No expected string holds a question
        // mark, so such a token fails the comparison.
        return QLatin1Char('?');
    }
};

QTEST_GUILESS_MAIN(TestSqlLexer)
#include "test_sqllexer.moc"
