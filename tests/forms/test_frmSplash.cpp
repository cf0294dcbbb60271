/*
 * Drives the real splash window through its static Display call and checks it from outside,
 * looking up child widgets by object name. The tests compare its texts, its geometry in twips, its
 * window flags, its painting and the timer that unloads it. The single loaded instance is the only
 * state they share: a test calls Display first, and cleanup closes whatever is left. The later
 * tests turn on when the event loop runs, since the window closes from a timer and is deleted in a
 * deferred event.
 */
#include "appinfo/CApplication.h"
#include "forms/frmSplash.h"
#include "platform/ui/Twips.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

// Counts the paint events the splash window and its children receive.
class PaintCounter : public QObject
{
public:
    // Raised only in eventFilter, so it covers just the time the filter is installed.
    int count = 0;

protected:
    // Meant for the application object, where a filter sees the events of the program's other
    // objects too. Comparing the name of the top-level window makes a paint of a child label count
    // as well as one of the form itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Paint events can also go to objects that are not widgets, so the type check has to come
        // before the cast.
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const auto *widget = static_cast<QWidget *>(watched);
            if (widget->window()->objectName() == QLatin1String("frmSplash"))
                ++count;
        }
        // Returning true would swallow the event and the window would never be drawn.
        return false;
    }
};

// Gives null when no splash is loaded or it has no label of that name. The tests use the result
// directly, so Display has to come first.
QLabel *labelOf(const char *name)
{
    frmSplash *frm = frmSplash::loadedInstance();
    return frm ? frm->findChild<QLabel *>(QLatin1String(name)) : nullptr;
}

} // namespace

// Qt Test runs the private slots in the order declared here. It calls cleanup after each test
// function and each data row, and layout_data supplies the rows for layout.
class TestFrmSplash : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void textsFromApplication();
    void layout_data();
    void layout();
    void borderlessOnTopOutOfTaskBar();
    void centredOnScreen();
    void paintedBeforeDisplayReturns();
    void legalNoticeFitsOneLine();
    void longTitleWrapsRightAligned();
    void unloadsAfterTimerInsideModalLoop();
    void staysUpWhileLoopIsBlocked();
    void secondDisplayAfterUnloadLoadsAFreshWindow();
};

void TestFrmSplash::cleanup()
{
    if (frmSplash *frm = frmSplash::loadedInstance())
        frm->close();
    // Carries out pending deleteLater requests now, so a closed window does not live on into the
    // next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!frmSplash::loadedInstance());
}

void TestFrmSplash::textsFromApplication()
{
    frmSplash::Display();
    const CApplication application;
    QCOMPARE(labelOf("lblSplash")->text(), QStringLiteral("Tarnel"));
    QCOMPARE(labelOf("lblVersion")->text(), QStringLiteral("Verzija: 1.0.0"));
    // Compared with what CApplication reports rather than with a literal; the next check keeps two
    // empty texts from passing as equal.
    QCOMPARE(labelOf("lblCopyRight")->text(), application.Copyright());
    QVERIFY(!application.Copyright().isEmpty());
    QCOMPARE(labelOf("Label1")->text(), QStringLiteral("TM"));
    QCOMPARE(labelOf("lblCopyright2")->text(), frmSplash::legalNotice());
    QVERIFY(frmSplash::legalNotice().contains(QLatin1String("About")));
}

// Each row gives a control, its expected parent and its rectangle in twips relative to that
// parent. Shape1 is 4800 twips high in a window of 4785, so it reaches 15 twips past the bottom
// edge.
void TestFrmSplash::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("twips");
    QTest::newRow("Shape1") << "Shape1"
                            << "frmSplash" << QRect(0, 0, 8175, 4800);
    QTest::newRow("SSPanel1") << "SSPanel1"
                              << "frmSplash" << QRect(60, 60, 8070, 4680);
    QTest::newRow("pnlSplash") << "pnlSplash"
                               << "SSPanel1" << QRect(3000, 1440, 4935, 1575);
    QTest::newRow("lblSplash") << "lblSplash"
                               << "pnlSplash" << QRect(60, 180, 4395, 1035);
    QTest::newRow("Label1") << "Label1"
                            << "pnlSplash" << QRect(4440, 60, 375, 255);
    QTest::newRow("SSFrame1") << "SSFrame1"
                              << "SSPanel1" << QRect(300, 240, 7515, 4095);
    QTest::newRow("picSplash") << "picSplash"
                               << "SSFrame1" << QRect(240, 180, 7212, 3852);
    QTest::newRow("lblVersion") << "lblVersion"
                                << "picSplash" << QRect(2820, 2640, 4356, 552);
    QTest::newRow("lblCopyRight") << "lblCopyRight"
                                  << "picSplash" << QRect(3120, 3300, 3732, 492);
    QTest::newRow("imgApp") << "imgApp"
                            << "picSplash" << QRect(300, 480, 2535, 2535);
    QTest::newRow("lblCopyright2") << "lblCopyright2"
                                   << "SSPanel1" << QRect(240, 4380, 7455, 210);
}

void TestFrmSplash::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, twips);
    frmSplash::Display();
    frmSplash *frm = frmSplash::loadedInstance();
    QCOMPARE(frm->size(), ui::twipsSize(8175, 4785));
    auto *control = frm->findChild<QWidget *>(name);
    QVERIFY(control);
    // Geometry is relative to the parent, so the right numbers under the wrong parent would still
    // put the control in the wrong place.
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    QCOMPARE(control->geometry(), ui::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    QVERIFY(control->isVisible());
}

void TestFrmSplash::borderlessOnTopOutOfTaskBar()
{
    frmSplash::Display();
    const Qt::WindowFlags flags = frmSplash::loadedInstance()->windowFlags();
    // Window types are overlapping bit patterns, not single flags, so the type bits are masked out
    // and compared as a whole.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::SplashScreen);
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinMaxButtonsHint));

    auto *timer = frmSplash::loadedInstance()->findChild<QTimer *>(QStringLiteral("tmrUnload"));
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1200);
}

void TestFrmSplash::centredOnScreen()
{
    frmSplash::Display();
    frmSplash *frm = frmSplash::loadedInstance();
    const QRect screen = frm->screen()->geometry();
    const QRect frame = frm->frameGeometry();
    // Equal sizes mean that the window system added no border, so the centring below holds for the
    // visible window too.
    QCOMPARE(frame.size(), frm->size());
    // Integer division drops a half pixel. At 96 dpi the window is 8175 / 15 = 545 pixels wide, so
    // on a screen 1920 wide the left offset is (1920 - 545) / 2 = 687.
    QCOMPARE(frame.left() - screen.left(), (screen.width() - frame.width()) / 2);
    QCOMPARE(frame.top() - screen.top(), (screen.height() - frame.height()) / 2);
}

void TestFrmSplash::paintedBeforeDisplayReturns()
{
    PaintCounter counter;
    // Installed just before Display and removed just after it, so paints from a later turn of the
    // event loop cannot be counted.
    qApp->installEventFilter(&counter);
    frmSplash::Display();
    qApp->removeEventFilter(&counter);
    QVERIFY2(counter.count > 0, "no paint event reached the splash window before Display returned");
    QVERIFY(frmSplash::loadedInstance()->isVisible());
}

void TestFrmSplash::legalNoticeFitsOneLine()
{
    frmSplash::Display();
    QLabel *notice = labelOf("lblCopyright2");
    QVERIFY(!notice->wordWrap());
    QVERIFY(notice->alignment() & Qt::AlignHCenter);
    QVERIFY(!notice->autoFillBackground());
    // With word wrap off, a text wider than the label would be cut off, so the full width of the
    // text is measured in the label's own font.
    QVERIFY2(QFontMetrics(notice->font()).horizontalAdvance(notice->text()) <= notice->width(),
        qPrintable(QStringLiteral("the notice needs %1 pixels of %2")
                       .arg(QFontMetrics(notice->font()).horizontalAdvance(notice->text()))
                       .arg(notice->width())));
}

void TestFrmSplash::longTitleWrapsRightAligned()
{
    frmSplash::Display();
    QLabel *title = labelOf("lblSplash");
    QVERIFY(title->wordWrap());
    QVERIFY(title->alignment() & Qt::AlignRight);
    // A title twice the label's width would need more than one line.
    title->setText(QStringLiteral("Tarnel Tarnel Tarnel Tarnel Tarnel Tarnel Tarnel Tarnel"));
    // heightForWidth is the height the text needs at the label's present width; more than one
    // line's height shows that it wrapped.
    QVERIFY(title->heightForWidth(title->width()) > QFontMetrics(title->font()).height());
}

void TestFrmSplash::unloadsAfterTimerInsideModalLoop()
{
    QElapsedTimer clock;
    // Started before Display, so the time spent showing the window adds to the measured time and
    // never shortens it.
    clock.start();
    frmSplash::Display();
    QVERIFY(frmSplash::loadedInstance());

    // A modal dialog's loop, as the login dialog runs it while the splash is up.
    QDialog modal;
    // Stays -1 if the splash is never seen closed, which also fails the comparison with
    // UnloadInterval.
    qint64 closedAfter = -1;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &modal, [&] {
        if (!frmSplash::loadedInstance()) {
            closedAfter = clock.elapsed();
            modal.accept();
        }
    });
    poll.start(10);
    // Ends the loop after ten seconds if the splash stays up; exec then returns Rejected and the
    // test fails instead of hanging.
    QTimer::singleShot(10000, &modal, &QDialog::reject);
    QCOMPARE(modal.exec(), int(QDialog::Accepted));
    QVERIFY2(closedAfter >= frmSplash::UnloadInterval, qPrintable(QString::number(closedAfter)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Qt's own widget list shows whether the window is really gone, not just forgotten by
    // loadedInstance.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(widget->objectName() != QLatin1String("frmSplash"));
}

void TestFrmSplash::staysUpWhileLoopIsBlocked()
{
    frmSplash::Display();
    // Long work without the event loop, like a slow database open.
    QThread::msleep(frmSplash::UnloadInterval + 300);
    QVERIFY(frmSplash::loadedInstance());
    QVERIFY(frmSplash::loadedInstance()->isVisible());
    // The next turns of the loop unload it.
    QTRY_VERIFY(!frmSplash::loadedInstance());
}

void TestFrmSplash::secondDisplayAfterUnloadLoadsAFreshWindow()
{
    frmSplash::Display();
    // A QPointer turns null when its object is destroyed, which lets the test tell closing from
    // deletion: loadedInstance is empty right after close, the object goes only with the deferred
    // delete.
    QPointer<frmSplash> first = frmSplash::loadedInstance();
    first->close();
    QVERIFY(!frmSplash::loadedInstance());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    frmSplash::Display();
    QVERIFY(frmSplash::loadedInstance());
    QCOMPARE(labelOf("lblSplash")->text(), QStringLiteral("Tarnel"));
    auto *timer = frmSplash::loadedInstance()->findChild<QTimer *>(QStringLiteral("tmrUnload"));
    QVERIFY(timer->isActive());
}

// Supplies main with a QApplication. The .moc include is needed because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_MAIN(TestFrmSplash)
#include "test_frmSplash.moc"
