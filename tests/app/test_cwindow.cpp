/*
 * Drives CWindow's window placement, on-top switch and clipboard commands against real widgets.
 * The edit commands take no widget argument, so each of those tests first arranges keyboard focus
 * and a selection, then checks the control's text and the clipboard. A fresh window is built and
 * activated before every test, and the clipboard is seeded with a known text so that a command
 * which empties it can be told from one which leaves it alone. Message boxes go to a handler that
 * records them, so error cases are checked by count and text.
 */
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"
#include "services/CWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

// A window with a line edit, a multi-line edit and a button, active and ready for the keyboard.
class EditWindow : public QWidget
{
public:
    EditWindow()
    {
        auto *layout = new QVBoxLayout(this);
        // The selection tests count on this exact text: 14 characters, with "Petar" at 0 to 4 and
        // the space at 5.
        line = new QLineEdit(QStringLiteral("Petar Petrovic"), this);
        // The line break is at position 16, "Beograd" starts at 17 and the text ends at 24; the
        // cursor tests use these positions.
        plain = new QPlainTextEdit(QStringLiteral("Knez Mihailova 1\nBeograd"), this);
        button = new QPushButton(QStringLiteral("OK"), this);
        layout->addWidget(line);
        layout->addWidget(plain);
        layout->addWidget(button);
    }
    // Owned by the window through Qt's parent link, so these pointers are valid only while it
    // lives.
    QLineEdit *line;
    QPlainTextEdit *plain;
    QPushButton *button;
};

class TestCWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_shown.clear();
        // Answers OK at once, so a box raised through ui::MessageBox needs no user to close it.
        ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &box) {
            m_shown << box;
            return ui::MessageBox::ResultOk;
        });
        m_window = std::make_unique<EditWindow>();
        m_window->show();
        m_window->activateWindow();
        // QApplication::focusWidget() reports a control only in an active window, so setFocus() in
        // the tests would not be enough without this wait.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QGuiApplication::clipboard()->setText(QStringLiteral("old clipboard"));
    }
    void cleanup()
    {
        m_window.reset();
        // The handler captures this test object, so it is not left installed after the test.
        ui::MessageBox::setHandler({});
    }

    // The expected place is half the difference on each axis, for example (19200 - 6000) / 2 =
    // 6600.
    void centredPlace_data()
    {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("even differences") << QSizeF(19200, 14400) << QSizeF(6000, 4000) << QPointF(6600, 5200);
        // (19200 - 3675) / 2 = 7762.5 and (14400 - 2131) / 2 = 6134.5: the halves must not be
        // rounded away.
        QTest::newRow("odd differences give half twips")
            << QSizeF(19200, 14400) << QSizeF(3675, 2131) << QPointF(7762.5, 6134.5);
        // A window larger than the area gets a negative place: (12000 - 15000) / 2 = -1500.
        QTest::newRow("larger than the screen is not clamped")
            << QSizeF(12000, 9000) << QSizeF(15000, 10001) << QPointF(-1500, -500.5);
    }
    void centredPlace()
    {
        QFETCH(QSizeF, area);
        QFETCH(QSizeF, window);
        QFETCH(QPointF, expected);
        QCOMPARE(CWindow::centredPlace(area, window), expected);
    }

    void centerMovesTheWindowToTheMiddleKeepingItsSize()
    {
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize before = window.size();
        CWindow().Center(&window);
        const QRect screen = window.screen()->geometry();
        const QRect frame = window.frameGeometry();
        QCOMPARE(window.size(), before);
        // QRect::center() works in whole pixels, so an odd difference can leave the two centres
        // one pixel apart.
        QVERIFY(qAbs(frame.center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(frame.center().y() - screen.center().y()) <= 1);
    }

    void onTop_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("onTop");
        QTest::newRow("True (-1) keeps it on top") << -1 << true;
        QTest::newRow("1 is not True") << 1 << false;
        QTest::newRow("False (0)") << 0 << false;
    }
    void onTop()
    {
        QFETCH(int, flag);
        QFETCH(bool, onTop);
        QWidget window;
        window.setGeometry(40, 50, 200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.geometry();
        // Set first, so that the rows expecting false prove the hint is removed, not merely never
        // added.
        CWindow().setOnTop(&window, -1);
        CWindow().setOnTop(&window, flag);
        QCOMPARE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
        // Qt hides a window when its flags are changed through setWindowFlags(), so it has to be
        // visible again afterwards, at the same place.
        QVERIFY(window.isVisible());
        QCOMPARE(window.geometry(), before);
    }

    void copyPutsSelectionOnClipboard()
    {
        m_window->line->setFocus();
        m_window->line->setSelection(0, 5);
        CWindow().EditCopy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Petar"));
        QCOMPARE(m_window->line->text(), QStringLiteral("Petar Petrovic"));
        QVERIFY(m_shown.isEmpty());
    }

    void copyWithoutSelectionLeavesEmptyText()
    {
        m_window->line->setFocus();
        m_window->line->deselect();
        CWindow().EditCopy();
        // The seeded "old clipboard" must be gone: copying nothing still replaces the contents.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void cutRemovesSelectionFromMultiLineEdit()
    {
        m_window->plain->setFocus();
        QTextCursor cursor = m_window->plain->textCursor();
        cursor.setPosition(11);
        cursor.setPosition(24, QTextCursor::KeepAnchor); // "ova 1\nBeograd" spans the line break
        m_window->plain->setTextCursor(cursor);
        CWindow().EditCut();
        // QTextCursor::selectedText() marks a line break with U+2029; the clipboard must hold a
        // plain line feed instead.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ova 1\nBeograd"));
        QCOMPARE(m_window->plain->toPlainText(), QStringLiteral("Knez Mihail"));
        QVERIFY(m_shown.isEmpty());
    }

    void cutWithoutSelectionDeletesNothing()
    {
        m_window->line->setFocus();
        m_window->line->setCursorPosition(3);
        CWindow().EditCut();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QCOMPARE(m_window->line->text(), QStringLiteral("Petar Petrovic"));
        QVERIFY(m_shown.isEmpty());
    }

    void pasteReplacesSelection()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("Ana"));
        m_window->line->setFocus();
        m_window->line->setSelection(0, 5);
        CWindow().EditPaste();
        QCOMPARE(m_window->line->text(), QStringLiteral("Ana Petrovic"));
    }

    void pasteWithoutTextOnClipboardDeletesSelection()
    {
        QGuiApplication::clipboard()->clear();
        m_window->line->setFocus();
        // The second argument is a length: 9 characters from position 5 cover " Petrovic".
        m_window->line->setSelection(5, 9);
        CWindow().EditPaste();
        QCOMPARE(m_window->line->text(), QStringLiteral("Petar"));
    }

    void pasteAtCaretInsertsIntoMultiLineEdit()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("11000 "));
        m_window->plain->setFocus();
        QTextCursor cursor = m_window->plain->textCursor();
        // Position 17 is just after the line break, so the text lands at the start of the second
        // line.
        cursor.setPosition(17);
        m_window->plain->setTextCursor(cursor);
        CWindow().EditPaste();
        QCOMPARE(m_window->plain->toPlainText(), QStringLiteral("Knez Mihailova 1\n11000 Beograd"));
    }

    void controlWithoutTextSelection()
    {
        m_window->button->setFocus();
        QCOMPARE(QApplication::focusWidget(), m_window->button);
        CWindow().EditCopy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QVERIFY(m_shown.isEmpty());
        CWindow().EditPaste();
        QVERIFY(m_shown.isEmpty());
        CWindow().EditCut();
        // On a button, copy and paste stay silent and only cut raises a box.
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown.first().text, QStringLiteral("Object doesn't support this property or method"));
        QCOMPARE(m_shown.first().style, 0);
        QCOMPARE(m_shown.first().title, QStringLiteral("Tarnel"));
    }

    void noFocusedControl()
    {
        m_window->hide();
        QApplication::setActiveWindow(nullptr);
        // Polls, because the focus may be given up only once pending window events are processed.
        QTRY_VERIFY(QApplication::focusWidget() == nullptr);
        const QString before = m_window->line->text();
        CWindow().EditCopy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        CWindow().EditPaste();
        QCOMPARE(m_window->line->text(), before);
        QVERIFY(m_shown.isEmpty());
        CWindow().EditCut();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QCOMPARE(m_shown.size(), 1);
        // With no focused control, cut reports a different error from the one for a button.
        QCOMPARE(m_shown.first().text, QStringLiteral("Object variable or With block variable not set"));
    }

private:
    std::unique_ptr<EditWindow> m_window;
    // Emptied only in init(), so the boxes of one test add up.
    QList<ui::MessageBox::Shown> m_shown;
};

QTEST_MAIN(TestCWindow)
#include "test_cwindow.moc"
