#include "app/CApplication.h"
#include "app/Main.h"
#include "forms/frmLogin.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/MessageBox.h"

#include <QFile>
#include <QTextBrowser>
#include <QtTest>

// The help file as the program finds it: Tarnel.hlp beside the running executable.
class TestHelp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &box) {
            m_shown << box.text;
            return ui::MessageBox::ResultOk;
        });
        const QString helpFile = CApplication().HelpFile();
        QFile::remove(helpFile);
        QVERIFY(QFile::copy(QStringLiteral(TARNEL_SOURCE_DIR "/resources/help/Tarnel.hlp"), helpFile));
    }

    void loginDialogF1OpensTheLoginTopic()
    {
        connectLoginHelp();
        frmLogin::setShownHook([](frmLogin &dialog) {
            QTest::keyClick(&dialog, Qt::Key_F1);
            dialog.findChild<QWidget *>(QStringLiteral("cmdLogin(1)"))->setFocus();
            QTest::keyClick(dialog.findChild<QWidget *>(QStringLiteral("cmdLogin(1)")), Qt::Key_Space);
        });
        frmLogin::instance().Display();
        frmLogin::setShownHook({});
        ui::HelpViewer *viewer = ui::HelpViewer::existing();
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->helpFile(), CApplication().HelpFile());
        QCOMPARE(viewer->currentAnchor(), QStringLiteral("2"));
        QVERIFY(m_shown.isEmpty());
        viewer->hide();
    }

    void missingHelpFileIsNamedInTheMessage()
    {
        QFile::remove(CApplication().HelpFile());
        ui::showHelpContents(CApplication().HelpFile());
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown.first().contains(CApplication().HelpFile()), qPrintable(m_shown.first()));
    }

private:
    QStringList m_shown;
};

QTEST_MAIN(TestHelp)
#include "test_help.moc"
