/*
 * Drives the help window through its public calls and checks what a reader would see: which anchor
 * is current, where the view stands, and what message is reported. The browser's document is
 * walked for anchors and links, which gives the tests positions to compare scrolling with and
 * places to click. Every message box is caught by a handler set before each test and kept in a
 * list, so a test can also require that none appeared. The remaining tests need no window: they
 * check the help file's own links, its installed copy, and the pictures in the program's
 * resources.
 */
#include "platform/ui/HelpViewer.h"
#include "platform/ui/MessageBox.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QtEndian>

namespace {

// Points into the source tree. The copy beside the program is a different file, compared with this
// one byte for byte in helpFileIsInstalledBesideTheProgram.
const QString ShippedHelp = QStringLiteral(TARNEL_SOURCE_DIR "/resources/help/Tarnel.hlp");

struct Link
{
    // As written in the document, so a link within the file keeps its leading '#'.
    QString href;
    // Character positions in the whole document, not in the block. The range is half-open: end is
    // one past the last character.
    int position = 0;
    int end = 0;
};

// The named anchors and the links of a document, as the browser reads them.
struct DocumentAnchors
{
    // Repeats are kept, which is what lets a test find a name defined twice.
    QStringList names;
    QList<Link> links;
};

// Walks blocks, then the fragments in each. Pieces are joined only if they touch and share an
// href: a piece at 10 of length 4 ends at 14, so a second at 14 of length 3 gives one link from 10
// to 17. Links in neighbouring paragraphs stay apart even with equal targets, because the
// paragraph break takes up a position of its own.
DocumentAnchors anchorsOf(const QTextDocument *document)
{
    DocumentAnchors found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            found.names += format.anchorNames();
            if (format.isAnchor() && !format.anchorHref().isEmpty()) {
                const int end = fragment.position() + fragment.length();
                // One link may be split into fragments by formatting; count it once.
                if (!found.links.isEmpty() && found.links.last().href == format.anchorHref()
                    && found.links.last().end == fragment.position())
                    found.links.last().end = end;
                else
                    found.links.append(Link { format.anchorHref(), fragment.position(), end });
            }
        }
    }
    return found;
}

// A file that cannot be opened and an empty file both give an empty array, so callers have to
// check the result before they rely on it.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Does no bounds check: the caller must know that four bytes exist at offset. The offset need not
// be aligned.
quint32 le32(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

quint16 le16(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

// Where the browser's view must stand when it shows an anchor: its line at the top, unless the
// document ends before the view could scroll that far.
int expectedScroll(QTextBrowser *browser, int position)
{
    // The block's rectangle is in document coordinates but its lines are measured from the block's
    // own start, so the two heights are added, and the position is made relative to the block to
    // find the line. A line at 900 with a scroll bar that ends at 700 gives 700.
    const QTextBlock block = browser->document()->findBlock(position);
    const QRectF rect = browser->document()->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    const qreal y = rect.top() + (line.isValid() ? line.y() : 0);
    return qMin(qRound(y), browser->verticalScrollBar()->maximum());
}

} // namespace

class TestHelpViewer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around every test function, and around each row of a test that
    // has data.
    void init();
    void cleanup();

    void contentsOpenAtTheirAnchor();
    void topicOpensScrolledToItsAnchor_data();
    void topicOpensScrolledToItsAnchor();
    void unknownTopicShowsContentsAndSaysSo();
    void unreadableFileIsReported_data();
    void unreadableFileIsReported();
    void oneWindowIsReusedAfterEsc();
    void clickedLinkIsFollowedAndBackForwardWork();
    void linksOutOfTheFileAreNotFollowed();

    void helpFileLinksAllResolve();
    void helpFileIsInstalledBesideTheProgram();

    void imageLoadsAtItsSize_data();
    void imageLoadsAtItsSize();
    void bitmapHeaders_data();
    void bitmapHeaders();
    void loginBitmapUsesBlackGreyAndWhite();
    void toolbarImageIsTransparentAndShowsItsColour_data();
    void toolbarImageIsTransparentAndShowsItsColour();
    void windowIconRendersAtEverySize();

private:
    // Needs a help window to exist already: existing() is dereferenced without a check, so a test
    // must show some help first.
    QTextBrowser *browser() const { return ui::HelpViewer::existing()->browser(); }
    // True means that a link was found and clicked, not that the viewer followed it.
    bool clickLink(const QString &href);

    // Message boxes raised since init, or since a test last cleared the list, in the order raised.
    QList<ui::MessageBox::Shown> m_shown;
};

void TestHelpViewer::init()
{
    m_shown.clear();
    // Answers OK at once, so no test waits for a person. The lambda holds this object's pointer,
    // which is why cleanup has to take the handler away again.
    ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &shown) {
        m_shown.append(shown);
        return ui::MessageBox::ResultOk;
    });
}

void TestHelpViewer::cleanup()
{
    ui::MessageBox::setHandler({});
    // Tests that only read files or pictures may run before any window has been made, hence the
    // check.
    if (ui::HelpViewer::existing())
        ui::HelpViewer::existing()->close();
}

// Clicks the first link to href in the shown document, as the user would with the mouse.
bool TestHelpViewer::clickLink(const QString &href)
{
    const DocumentAnchors anchors = anchorsOf(browser()->document());
    for (const Link &link : anchors.links) {
        if (link.href != href)
            continue;
        QTextCursor cursor(browser()->document());
        // One past the link's start, so the cursor stands at the right edge of the link's first
        // character and a pixel to its left is inside that character. With the cursor at the start
        // itself, that pixel would belong to whatever comes before the link.
        cursor.setPosition(link.position + 1);
        browser()->setTextCursor(cursor);
        // Has to come before cursorRect, which is relative to the viewport: scrolling moves the
        // rectangle, and a link outside the view could not be clicked.
        browser()->ensureCursorVisible();
        const QRect rect = browser()->cursorRect();
        const QPoint point(rect.left() - 1, rect.center().y());
        // A scroll area takes its mouse events through the viewport, so the click is sent there
        // and not to the browser.
        QTest::mouseClick(browser()->viewport(), Qt::LeftButton, {}, point);
        return true;
    }
    return false;
}

void TestHelpViewer::contentsOpenAtTheirAnchor()
{
    ui::showHelpContents(ShippedHelp);

    ui::HelpViewer *viewer = ui::HelpViewer::existing();
    QVERIFY(viewer);
    QVERIFY(m_shown.isEmpty());
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Tarnel - Pomoc"));
    QCOMPARE(viewer->helpFile(), ShippedHelp);
    QCOMPARE(browser()->source().toLocalFile(), QFileInfo(ShippedHelp).absoluteFilePath());
    QCOMPARE(viewer->currentAnchor(), QStringLiteral("contents"));
    const int position = ui::HelpViewer::anchorPosition(browser()->document(), QStringLiteral("contents"));
    // Zero is a valid position here, as the contents may start at the document's first character.
    QVERIFY(position >= 0);
    QCOMPARE(browser()->textCursor().position(), position);
    QCOMPARE(browser()->verticalScrollBar()->value(), expectedScroll(browser(), position));
    QVERIFY(browser()->verticalScrollBar()->value() < 20); // the contents are the document's top
    // Read as HTML, not shown as its source text.
    QVERIFY(!browser()->toPlainText().contains(QStringLiteral("<body>")));
    QVERIFY(browser()->toPlainText().contains(QStringLiteral("Sadrzaj")));
}

void TestHelpViewer::topicOpensScrolledToItsAnchor_data()
{
    QTest::addColumn<int>("contextId");
    QTest::addColumn<QString>("heading");

    QTest::newRow("2: the login dialog's F1") << 2 << QStringLiteral("Prijava");
    QTest::newRow("3: What's This of the user-name box") << 3 << QStringLiteral("Korisnicko ime");
}

void TestHelpViewer::topicOpensScrolledToItsAnchor()
{
    QFETCH(int, contextId);
    QFETCH(QString, heading);

    // From the far end of the document, so that the view has to move to the topic.
    ui::HelpViewer::instance()->showFile(ShippedHelp, QStringLiteral("pomoc"), true);
    const int before = browser()->verticalScrollBar()->value();

    ui::showHelpTopic(ShippedHelp, contextId);

    QVERIFY(m_shown.isEmpty());
    ui::HelpViewer *viewer = ui::HelpViewer::existing();
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->currentAnchor(), QString::number(contextId));
    const int position = ui::HelpViewer::anchorPosition(browser()->document(), QString::number(contextId));
    // Stricter than for the contents: a topic at position 0 would be the document's top, and the
    // scrolling checks below would prove nothing.
    QVERIFY(position > 0);
    // Ties the number to the right topic: an anchor placed at another heading would still scroll
    // correctly, but fails here.
    QCOMPARE(browser()->document()->findBlock(position).text().trimmed(), heading);
    QCOMPARE(browser()->textCursor().position(), position);

    const int scroll = browser()->verticalScrollBar()->value();
    // Neither the top of the document nor the place the view started from, so the call itself must
    // have moved it.
    QVERIFY(scroll > 0);
    QVERIFY(scroll != before);
    // Allows two pixels either way, so a topic expected at 640 passes with the view anywhere from
    // 638 to 642.
    QVERIFY2(qAbs(scroll - expectedScroll(browser(), position)) <= 2,
        qPrintable(QStringLiteral("view at %1, topic at %2").arg(scroll).arg(expectedScroll(browser(), position))));
}

void TestHelpViewer::unknownTopicShowsContentsAndSaysSo()
{
    // No anchor has this number, so the viewer must fall back to the contents and raise exactly
    // one message.
    ui::showHelpTopic(ShippedHelp, 999);

    QCOMPARE(m_shown.size(), 1);
    QCOMPARE(m_shown[0].text,
        QStringLiteral("Tema pomoci 999 nije pronadjena u datoteci \"%1\".")
            .arg(QDir::toNativeSeparators(ShippedHelp)));
    QCOMPARE(m_shown[0].style, 48);
    QCOMPARE(m_shown[0].title, QStringLiteral("Tarnel"));
    QVERIFY(ui::HelpViewer::existing()->isVisible());
    QCOMPARE(ui::HelpViewer::existing()->currentAnchor(), QStringLiteral("contents"));
}

void TestHelpViewer::unreadableFileIsReported_data()
{
    QTest::addColumn<QString>("name");
    // Keeps its %1 open, because the temporary folder's path is known only once the test runs.
    QTest::addColumn<QString>("message");

    QTest::newRow("no such file") << QStringLiteral("none/Tarnel.hlp")
                                  << QStringLiteral("Datoteka pomoci \"%1\" nije pronadjena.");
    QTest::newRow("a folder of that name")
        << QStringLiteral("Tarnel.hlp") << QStringLiteral("Datoteka pomoci \"%1\" ne moze da se procita.");
}

void TestHelpViewer::unreadableFileIsReported()
{
    QFETCH(QString, name);
    QFETCH(QString, message);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Makes a folder with the help file's name. The second row thus names something that exists
    // but cannot be read as a file, while the first row's path has no parent folder at all.
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("Tarnel.hlp")));
    const QString path = folder.filePath(name);

    // What the window showed before stays as it was.
    ui::showHelpTopic(ShippedHelp, 2);
    QVERIFY(m_shown.isEmpty());

    // Tries both ways of opening help on each bad path; -1 stands for the contents and is never
    // passed on as a topic number.
    for (int contextId : { -1, 2 }) {
        // Without this the second pass would count the first pass's message too, and find two.
        m_shown.clear();
        if (contextId < 0)
            ui::showHelpContents(path);
        else
            ui::showHelpTopic(path, contextId);
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown[0].text, message.arg(QDir::toNativeSeparators(path)));
        QCOMPARE(m_shown[0].style, 48);
        QCOMPARE(m_shown[0].title, QStringLiteral("Tarnel"));
        // The failed call must leave both the file and the anchor as the successful call before
        // the loop set them.
        QCOMPARE(ui::HelpViewer::existing()->helpFile(), ShippedHelp);
        QCOMPARE(ui::HelpViewer::existing()->currentAnchor(), QStringLiteral("2"));
    }
}

void TestHelpViewer::oneWindowIsReusedAfterEsc()
{
    ui::showHelpContents(ShippedHelp);
    ui::HelpViewer *first = ui::HelpViewer::existing();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    first->activateWindow();
    // The key is sent only once the window is active, since Qt matches shortcuts against the
    // active window.
    QVERIFY(QTest::qWaitForWindowActive(first));

    QTest::keyClick(browser(), Qt::Key_Escape);
    QVERIFY(!first->isVisible());

    ui::showHelpTopic(ShippedHelp, 3);
    // Comparing pointers shows that Esc only hid the window: the next call brings back the same
    // object instead of making another.
    QCOMPARE(ui::HelpViewer::existing(), first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->currentAnchor(), QStringLiteral("3"));
}

void TestHelpViewer::clickedLinkIsFollowedAndBackForwardWork()
{
    ui::showHelpContents(ShippedHelp);
    ui::HelpViewer *viewer = ui::HelpViewer::existing();
    // Clicks are aimed at pixels, so the window has to be on screen with its final layout before
    // the first one.
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    // The actions are looked up by object name, and findChild gives null for a name that is not
    // there.
    auto *back = viewer->findChild<QAction *>(QStringLiteral("actBack"));
    auto *forward = viewer->findChild<QAction *>(QStringLiteral("actForward"));
    auto *contents = viewer->findChild<QAction *>(QStringLiteral("actContents"));
    QVERIFY(back && forward && contents);

    // From here each step depends on the history left by the one before: contents, adresar, back,
    // forward, then contents again by link. The steps cannot be reordered on their own.
    QVERIFY(clickLink(QStringLiteral("#adresar")));
    QCOMPARE(viewer->currentAnchor(), QStringLiteral("adresar"));
    QVERIFY(browser()->verticalScrollBar()->value() > 0);
    QVERIFY(back->isEnabled());

    back->trigger();
    QCOMPARE(viewer->currentAnchor(), QStringLiteral("contents"));
    QVERIFY(forward->isEnabled());
    forward->trigger();
    QCOMPARE(viewer->currentAnchor(), QStringLiteral("adresar"));

    // Every topic ends with a way back to the contents.
    QVERIFY(clickLink(QStringLiteral("#contents")));
    QCOMPARE(viewer->currentAnchor(), QStringLiteral("contents"));
    QVERIFY(browser()->verticalScrollBar()->value() < 20);

    QVERIFY(clickLink(QStringLiteral("#datoteke")));
    QCOMPARE(viewer->currentAnchor(), QStringLiteral("datoteke"));
    // The toolbar's way to the contents, tried from a topic so that the anchor has to change.
    contents->trigger();
    QCOMPARE(viewer->currentAnchor(), QStringLiteral("contents"));
}

void TestHelpViewer::linksOutOfTheFileAreNotFollowed()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString help = folder.filePath(QStringLiteral("Tarnel.hlp"));
    QFile file(help);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QString lines;
    // Filler that makes the page long enough to scroll. It goes in twice, before and after the
    // last heading, because arg replaces both %1 marks.
    for (int i = 0; i < 80; ++i)
        lines += QStringLiteral("<p>red %1</p>").arg(i);
    file.write(QStringLiteral("<html><body><h1><a name=\"contents\">Sadrzaj</a></h1>"
                              "<p><a href=\"http://tarnel.invalid/\">web</a></p>"
                              "<p><a href=\"other.html\">druga datoteka</a></p>"
                              "<p><a href=\"mailto:nobody@tarnel.invalid\">posta</a></p>"
                              "<p><a href=\"#dole\">dole</a></p>%1<h2><a name=\"dole\">Dole</a></h2>%1"
                              "</body></html>")
                   .arg(lines)
                   .toUtf8());
    // Closing writes out what is still buffered, so the viewer reads the complete page.
    file.close();
    // This file really exists beside the help file, so staying on the page cannot be explained by
    // a missing target.
    QFile other(folder.filePath(QStringLiteral("other.html")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("<html><body><p>druga</p></body></html>");
    other.close();

    ui::showHelpContents(help);
    ui::HelpViewer *viewer = ui::HelpViewer::existing();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QVERIFY(m_shown.isEmpty());
    const QUrl shown = browser()->source();
    auto *status = viewer->findChild<QLabel *>(QStringLiteral("lblHelpStatus"));
    QVERIFY(status);

    for (const QString &href : { QStringLiteral("http://tarnel.invalid/"), QStringLiteral("other.html"),
             QStringLiteral("mailto:nobody@tarnel.invalid") }) {
        // Clears the previous link's text, so that each link has to produce its own.
        status->clear();
        QVERIFY2(clickLink(href), qPrintable(href));
        QCOMPARE(browser()->source(), shown);
        QVERIFY(browser()->toPlainText().contains(QStringLiteral("Sadrzaj")));
        // Looks for the part of the href before its first slash: "http:" for the web link, and the
        // whole href for the other two, which have no slash.
        QVERIFY2(status->text().contains(href.section(QLatin1Char('/'), 0, 0)), qPrintable(status->text()));
    }

    QVERIFY(clickLink(QStringLiteral("#dole")));
    QCOMPARE(viewer->currentAnchor(), QStringLiteral("dole"));
    // The loop left a refused link's text in the label, so following a link inside the file must
    // have emptied it.
    QVERIFY(status->text().isEmpty());
}

void TestHelpViewer::helpFileLinksAllResolve()
{
    const QByteArray bytes = readAll(ShippedHelp);
    QVERIFY(!bytes.isEmpty());
    // The program's texts are in Serbian without diacritics; the help keeps to plain ASCII.
    for (char c : bytes)
        QVERIFY2(static_cast<unsigned char>(c) < 0x80, "a character outside ASCII");

    // Parsed by a bare document, without the viewer, so a failure here lies in the help file
    // itself.
    QTextDocument document;
    document.setHtml(QString::fromUtf8(bytes));
    const DocumentAnchors anchors = anchorsOf(&document);

    const QSet<QString> names(anchors.names.cbegin(), anchors.names.cend());
    // A set drops repeats and the list does not: names 2, 2, 3 give sizes 2 and 3, and the
    // comparison fails.
    QCOMPARE(names.size(), anchors.names.size()); // no anchor name twice
    for (const char *required : { "contents", "2", "3" })
        QVERIFY2(names.contains(QString::fromLatin1(required)), required);

    // Guards the loop below, which would pass without checking anything if no links were found.
    QVERIFY(anchors.links.size() > 20);
    QSet<QString> linked;
    for (const Link &link : anchors.links) {
        QVERIFY2(link.href.startsWith(QLatin1Char('#')), qPrintable(link.href));
        // Drops the '#', so "#3" is looked up as the name 3.
        const QString target = link.href.mid(1);
        QVERIFY2(names.contains(target), qPrintable(QStringLiteral("no anchor for ") + link.href));
        linked.insert(target);
    }
    // Every topic can be reached from some link, most from the contents.
    for (const QString &name : names)
        QVERIFY2(linked.contains(name), qPrintable(QStringLiteral("nothing links to ") + name));
}

void TestHelpViewer::helpFileIsInstalledBesideTheProgram()
{
    const QByteArray installed = readAll(QStringLiteral(TARNEL_PROGRAM_DIR "/Tarnel.hlp"));
    // Checked before the comparison because readAll gives the same empty array for every missing
    // file, and two missing files would compare equal.
    QVERIFY2(!installed.isEmpty(), "Tarnel.hlp is missing from the program folder");
    QCOMPARE(installed, readAll(ShippedHelp));
}

void TestHelpViewer::imageLoadsAtItsSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    QTest::newRow("login bitmap") << QStringLiteral(":/images/login.bmp") << QSize(24, 22);
    QTest::newRow("splash picture") << QStringLiteral(":/images/splash.bmp") << QSize(24, 22);
    QTest::newRow("window icon") << QStringLiteral(":/images/tarnel.svg") << QSize(32, 32);
    QTest::newRow("window icon 32") << QStringLiteral(":/images/tarnel-32.png") << QSize(32, 32);
    QTest::newRow("window icon 16") << QStringLiteral(":/images/tarnel-16.png") << QSize(16, 16);
    for (const char *name : { "save", "print", "cut", "copy", "paste", "new", "delete" })
        QTest::newRow(name) << QStringLiteral(":/images/toolbar/%1.svg").arg(QLatin1String(name)) << QSize(24, 22);
}

void TestHelpViewer::imageLoadsAtItsSize()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    QImageReader reader(path);
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    // The size the reader announces before decoding; the decoded picture has to agree with it
    // below.
    QCOMPARE(reader.size(), size);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
}

void TestHelpViewer::bitmapHeaders_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("login bitmap") << QStringLiteral(":/images/login.bmp");
    QTest::newRow("splash picture") << QStringLiteral(":/images/splash.bmp");
}

void TestHelpViewer::bitmapHeaders()
{
    QFETCH(QString, path);

    const QByteArray data = readAll(path);
    // Adds up as 14 bytes of file header, 40 of info header, 64 of palette and 264 of pixels.
    // Being first, it also guarantees that every fixed offset read below lies inside the data.
    QCOMPARE(data.size(), 382);
    QCOMPARE(data.left(2), QByteArray("BM"));
    QCOMPARE(le32(data, 2), 382u); // file size
    QCOMPARE(le32(data, 10), 118u); // pixels after both headers and the palette
    // Offsets from here on count from the info header, 14 less than in the file.
    const QByteArray dib = data.mid(14); // what the resource section holds: the DIB alone
    QCOMPARE(dib.size(), 368);
    QCOMPARE(le32(dib, 0), 40u); // info header size
    QCOMPARE(le32(dib, 4), 24u); // width
    QCOMPARE(le32(dib, 8), 22u); // height, rows bottom-up
    QCOMPARE(le16(dib, 12), quint16(1)); // planes
    QCOMPARE(le16(dib, 14), quint16(4)); // bits per pixel
    QCOMPARE(le32(dib, 16), 0u); // uncompressed
    // A row is 24 pixels of 4 bits, which is 12 bytes. That is already a multiple of four, so rows
    // need no padding.
    QCOMPARE(le32(dib, 20), 264u); // 22 rows of 12 bytes

    // The standard 16-colour palette, as blue, green, red, reserved.
    const QList<QRgb> standard = { 0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF };
    for (int i = 0; i < 16; ++i) {
        // Entries of four bytes follow the 40-byte info header: entry 1 starts at 44, with its red
        // byte at 46.
        const int at = 40 + 4 * i;
        const QRgb rgb = qRgb(quint8(dib[at + 2]), quint8(dib[at + 1]), quint8(dib[at]));
        // qRgb sets the alpha byte to 255, and the mask removes it so that the plain table values
        // can match.
        QCOMPARE(rgb & 0xFFFFFF, standard[i]);
        QCOMPARE(quint8(dib[at + 3]), quint8(0));
    }

    const QImage image(path);
    // Qt must load the picture with its palette kept, not turned into direct colour.
    QCOMPARE(image.colorCount(), 16);
}

void TestHelpViewer::loginBitmapUsesBlackGreyAndWhite()
{
    const QImage image(QStringLiteral(":/images/login.bmp"));
    QVERIFY(!image.isNull());
    QSet<QRgb> used;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            used.insert(image.pixel(x, y) & 0xFFFFFF);
    // Light grey may appear but is not required; the last check asks for the other three.
    const QSet<QRgb> allowed = { 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF };
    QVERIFY(used.size() >= 3);
    for (QRgb colour : used)
        QVERIFY2(allowed.contains(colour), qPrintable(QString::number(colour, 16)));
    QVERIFY(used.contains(0x000000) && used.contains(0xFFFFFF) && used.contains(0x808080));
}

void TestHelpViewer::toolbarImageIsTransparentAndShowsItsColour_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");
    // The least number of opaque pixels that must have exactly this colour.
    QTest::addColumn<int>("atLeast");

    QTest::newRow("floppy disk: dark blue body") << "save" << QColor(0x00, 0x00, 0x80) << 40;
    QTest::newRow("printer: grey body") << "print" << QColor(0xA8, 0xA8, 0xA8) << 40;
    QTest::newRow("scissors: dark handles") << "cut" << QColor(0x80, 0x00, 0x00) << 10;
    QTest::newRow("two sheets: white paper") << "copy" << QColor(0xFF, 0xFF, 0xFF) << 80;
    QTest::newRow("clipboard: brown board") << "paste" << QColor(0xA0, 0x60, 0x2C) << 40;
    QTest::newRow("plus sign: blue") << "new" << QColor(0x00, 0x00, 0xFF) << 60;
    QTest::newRow("crossed circle: red") << "delete" << QColor(0xFF, 0x00, 0x00) << 60;
}

void TestHelpViewer::toolbarImageIsTransparentAndShowsItsColour()
{
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    QFETCH(int, atLeast);

    // Converting a null image gives a null image, so a picture that failed to load is still caught
    // by the check below.
    const QImage image
        = QImage(QStringLiteral(":/images/toolbar/%1.svg").arg(name)).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(24, 22));
    int transparent = 0;
    int matching = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Half-transparent edge pixels count in neither total: a red pixel with alpha 128 is
            // not transparent, nor does it match red.
            if (qAlpha(pixel) == 0)
                ++transparent;
            else if (qAlpha(pixel) == 255 && (pixel & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF))
                ++matching;
        }
    }
    // The background shows through: the toolbar's own colour, not a painted grey.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    // 24 * 22 / 8 is 66, so at least 67 pixels must be fully transparent.
    QVERIFY(transparent > 24 * 22 / 8);
    QVERIFY2(matching >= atLeast, qPrintable(QStringLiteral("%1 pixels of the colour").arg(matching)));
}

void TestHelpViewer::windowIconRendersAtEverySize()
{
    const QIcon icon(QStringLiteral(":/images/tarnel.svg"));
    QVERIFY(!icon.isNull());
    for (int size : { 16, 32, 48 }) {
        const QImage image = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        // A pixmap from an icon may come out at another size than requested, so this is checked
        // before the loops read size by size pixels.
        QCOMPARE(image.size(), QSize(size, size));
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                opaque += qAlpha(image.pixel(x, y)) == 255;
        // Integer division sets the limits at 85, 341 and 768 pixels for the three sizes, and the
        // count must exceed them.
        QVERIFY2(opaque > size * size / 3, qPrintable(QString::number(size)));
    }
}

// Supplies main with the application object that windows need. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestHelpViewer)
#include "test_helpviewer.moc"
