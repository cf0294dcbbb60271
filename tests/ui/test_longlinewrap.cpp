/*
 * Checks that an editor given once to keepLongLinesResponsive picks its wrap mode from the text it
 * holds: between words normally, anywhere once a run without a blank passes 2000 characters. The
 * call comes before any text is set, so what is tested is the reaction to later changes.
 */
#include "platform/ui/LongLineWrap.h"

#include <QPlainTextEdit>
#include <QtTest>

class TestLongLineWrap : public QObject
{
    Q_OBJECT

private slots:
    void wrapModeFollowsTheLongestRun_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        const int words = QTextOption::WrapAtWordBoundaryOrAnywhere;
        const int anywhere = QTextOption::WrapAnywhere;
        QTest::newRow("ordinary notes") << QStringLiteral("Dogovoren sastanak za sledecu nedelju.") << words;
        QTest::newRow("a megabyte in ordinary lines")
            << QStringLiteral("Poslata ponuda za servis opreme.\n").repeated(32768) << words;
        QTest::newRow("a megabyte on one line without a blank") << QString(1 << 20, QLatin1Char('x')) << anywhere;
        // With the last row this fixes the limit: 2001 characters switch the mode, 2000 do not.
        QTest::newRow("one long run among ordinary words")
            << QStringLiteral("pocetak ") + QString(2001, QLatin1Char('y')) + QStringLiteral(" kraj") << anywhere;
        QTest::newRow("a run just short enough") << QString(2000, QLatin1Char('z')) + QStringLiteral(" a") << words;
    }
    void wrapModeFollowsTheLongestRun()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QPlainTextEdit edit;
        ui::keepLongLinesResponsive(&edit);
        edit.setPlainText(text);
        QCOMPARE(int(edit.wordWrapMode()), mode);
        QCOMPARE(edit.toPlainText(), text); // the text itself is never touched
    }

    void wordWrapComesBackWhenTheRunIsGone()
    {
        QPlainTextEdit edit;
        ui::keepLongLinesResponsive(&edit);
        edit.setPlainText(QString(5000, QLatin1Char('x')));
        QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAnywhere);
        // Replaces the selected run in one edit, so the mode must also follow edits and not just
        // setPlainText.
        edit.selectAll();
        edit.insertPlainText(QStringLiteral("kratko"));
        QCOMPARE(edit.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
};

QTEST_MAIN(TestLongLineWrap)
#include "test_longlinewrap.moc"
