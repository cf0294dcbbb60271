// The desktop's requests to end the program reach the one handler the program connects to
// QuitRequest::requested: a real SIGTERM, SIGHUP and SIGINT through the socket pair and the event
// loop, also inside a nested loop as a modal window runs one, and the session manager's request
// to save before the session ends, through Qt's own code for it: the function that Qt's session
// management (XSMP on X11) calls when the session manager asks, which emits commitDataRequest with
// the application's session manager object (that object cannot be made outside Qt).

#include "platform/ui/QuitRequest.h"

#include <QApplication>
#include <QEventLoop>
#include <QSessionManager>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <dlfcn.h>

namespace {

// An object's private data, which for the application is Qt's QGuiApplicationPrivate. The
// member is reached through a pointer to QObject's own member, so that no object is taken for a
// class it is not.
struct PrivateOf : QObject
{
    static void *of(QObject *object)
    {
        constexpr auto member = &PrivateOf::d_ptr;
        return (object->*member).data();
    }
};

} // namespace

class TestQuitRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ui::QuitRequest::install(); }

    void realSignals_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("nestedLoop");
        QTest::newRow("SIGTERM (logout, shutdown)") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP (the terminal closed)") << int(SIGHUP) << false;
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT) << false;
        QTest::newRow("SIGTERM inside a modal window's loop") << int(SIGTERM) << true;
    }

    void realSignals()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, nestedLoop);
        QSignalSpy requested(&ui::QuitRequest::install(), &ui::QuitRequest::requested);
        if (nestedLoop) {
            QEventLoop loop;
            QTimer::singleShot(0, [signalNumber] { ::raise(signalNumber); });
            connect(&ui::QuitRequest::install(), &ui::QuitRequest::requested, &loop, &QEventLoop::quit);
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            ::raise(signalNumber); // the handler only writes; the program goes on until the loop reads it
            QCOMPARE(requested.size(), 0);
            QVERIFY(requested.wait(5000));
        }
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested.first().first().toInt(), signalNumber);
    }

    void sessionManagerAsksToSave()
    {
        // What the platform's session management calls on the session manager's request.
        using CommitData = void (*)(void *);
        auto commitData
            = reinterpret_cast<CommitData>(dlsym(RTLD_DEFAULT, "_ZN22QGuiApplicationPrivate10commitDataEv"));
        if (!commitData)
            QSKIP("this Qt does not export its session management's commitData");
        int asked = 0;
        const QMetaObject::Connection counting
            = connect(qApp, &QGuiApplication::commitDataRequest, this, [&asked](QSessionManager &) { ++asked; });
        QSignalSpy requested(&ui::QuitRequest::install(), &ui::QuitRequest::requested);
        commitData(PrivateOf::of(qApp));
        disconnect(counting);
        QCOMPARE(asked, 1);
        // The program's handler runs at once, while the session manager waits for the answer.
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested.first().first().toInt(), 0);
    }
};

QTEST_MAIN(TestQuitRequest)
#include "test_quitrequest.moc"
