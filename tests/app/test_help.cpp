#include "appinfo/CApplication.h"
#include "forms/frmLogin.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/MessageBox.h"
#include "startup/Main.h"

#include <QFile>
#include <QTest>
#include <QTextBrowser>

namespace {
// Whether a modal window blocks input to this one: it does unless the modal window is one of the
// window's parents (windows included).
bool blockedByModalWindow(QWidget *window)
{
    QWidget *modal = QApplication::activeModalWidget();
    for (QWidget *w = window; w; w = w->parentWidget())
        if (w == modal)
            return false;
    return modal != nullptr;
}
} // namespace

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
        bool usableBesideTheDialog = false;
        frmLogin::setShownHook([&usableBesideTheDialog](frmLogin &dialog) {
            QTest::keyClick(&dialog, Qt::Key_F1);
            // The modal dialog blocks every window but its own children.
            ui::HelpViewer *viewer = ui::HelpViewer::existing();
            usableBesideTheDialog = viewer && !blockedByModalWindow(viewer);
            dialog.findChild<QWidget *>(QStringLiteral("cmdLogin(1)"))->setFocus();
            QTest::keyClick(dialog.findChild<QWidget *>(QStringLiteral("cmdLogin(1)")), Qt::Key_Space);
        });
        frmLogin::instance().Display();
        frmLogin::setShownHook({});
        QVERIFY(usableBesideTheDialog);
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
