#include "platform/ui/HelpViewer.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/ScreenFit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

namespace ui {

namespace {

// The application title; this layer sits below CApplication, which gives the same text.
const QString MessageTitle = QStringLiteral("Tarnel");

QPointer<HelpViewer> &theViewer()
{
    static QPointer<HelpViewer> viewer;
    return viewer;
}

QString shownPath(const QString &helpFile)
{
    return QDir::toNativeSeparators(helpFile);
}

// Why the file cannot be shown, or an empty text when it can.
QString unreadableReason(const QString &helpFile)
{
    const QFileInfo info(helpFile);
    if (helpFile.isEmpty() || !info.exists())
        return QStringLiteral("Datoteka pomoci \"%1\" nije pronadjena.").arg(shownPath(helpFile));
    QFile file(helpFile);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("Datoteka pomoci \"%1\" ne moze da se procita.").arg(shownPath(helpFile));
    return {};
}

} // namespace

void showHelpContents(const QString &helpFile)
{
    HelpViewer::instance()->showFile(helpFile, QString::fromLatin1(HelpViewer::ContentsAnchor), false);
}

void showHelpTopic(const QString &helpFile, int contextId)
{
    HelpViewer::instance()->showFile(helpFile, QString::number(contextId), true);
}

HelpViewer *HelpViewer::instance()
{
    if (!theViewer())
        theViewer() = new HelpViewer();
    return theViewer();
}

HelpViewer *HelpViewer::existing()
{
    return theViewer().data();
}

HelpViewer::HelpViewer(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QString::fromLatin1(WindowTitle));
    resize(720, 560);

    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("tbrHelp"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_back = toolBar->addAction(QStringLiteral("&Nazad"));
    m_back->setObjectName(QStringLiteral("actBack"));
    m_back->setShortcut(QKeySequence::Back);
    m_back->setEnabled(false);
    m_forward = toolBar->addAction(QStringLiteral("N&apred"));
    m_forward->setObjectName(QStringLiteral("actForward"));
    m_forward->setShortcut(QKeySequence::Forward);
    m_forward->setEnabled(false);
    m_contents = toolBar->addAction(QStringLiteral("&Sadrzaj"));
    m_contents->setObjectName(QStringLiteral("actContents"));

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("txtHelp"));
    // Every link goes through followLink, which keeps the reader inside the help file.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblHelpStatus"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(2);
    layout->addWidget(toolBar);
    layout->addWidget(m_browser, 1);
    layout->addWidget(m_status);

    connect(m_back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(m_contents, &QAction::triggered, this, &HelpViewer::showContents);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpViewer::followLink);
    connect(m_browser, &QTextBrowser::sourceChanged, this, &HelpViewer::placeCursorAtAnchor);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

bool HelpViewer::showFile(const QString &helpFile, const QString &anchor, bool anchorMustExist)
{
    const QString reason = unreadableReason(helpFile);
    if (!reason.isEmpty()) {
        MessageBox::show(reason, MessageBox::Exclamation, MessageTitle, this->isVisible() ? this : nullptr);
        return false;
    }

    if (!m_placed) {
        // Middle of the screen the user works on, the first time only: later the window stays
        // where the user put it.
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            // At any scale: a window larger than the screen's available area is fitted to it.
            resize(size().boundedTo(screen->availableGeometry().size()).expandedTo(minimumSize()));
            QRect frame = geometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
            fitToAvailableArea(this, true);
        }
        m_placed = true;
    }
    // Shown before the document is set, so that the browser lays it out at its real width and
    // scrolls to the anchor at once.
    // A modal window (the login dialog) would block a help window beside it; as its child the
    // help window takes input while the modal window waits.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != this && parentWidget() != modal) {
        const QRect place = geometry();
        setParent(modal, windowFlags() | Qt::Window);
        setGeometry(place);
    }
    show();
    raise();
    activateWindow();

    m_helpFile = helpFile;
    m_document = QUrl::fromLocalFile(QFileInfo(helpFile).absoluteFilePath());
    m_status->clear();

    QUrl target = m_document;
    if (!anchor.isEmpty())
        target.setFragment(anchor);
    goTo(target);

    if (!anchor.isEmpty() && anchorPosition(m_browser->document(), anchor) < 0) {
        if (anchorMustExist) {
            showContents();
            MessageBox::show(
                QStringLiteral("Tema pomoci %1 nije pronadjena u datoteci \"%2\".").arg(anchor, shownPath(helpFile)),
                MessageBox::Exclamation, MessageTitle, this);
        } else {
            goTo(m_document);
        }
    }
    return true;
}

QString HelpViewer::currentAnchor() const
{
    return m_browser->source().fragment();
}

int HelpViewer::anchorPosition(const QTextDocument *document, const QString &name)
{
    if (!document || name.isEmpty())
        return -1;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().anchorNames().contains(name))
                return fragment.position();
        }
    }
    return -1;
}

void HelpViewer::goTo(const QUrl &target)
{
    // The file's name does not tell the browser that it holds HTML, so say it.
    m_browser->setSource(target, QTextDocument::HtmlResource);
    placeCursorAtAnchor();
}

void HelpViewer::followLink(const QUrl &link)
{
    const QUrl target = m_browser->source().resolved(link);
    const QUrl page = m_browser->source().adjusted(QUrl::RemoveFragment);
    if (target.adjusted(QUrl::RemoveFragment) != page) {
        // A link out of the help file: web pages, mail addresses and other files are not opened
        // from the help window.
        m_status->setText(QStringLiteral("Spoljne veze se ne otvaraju: %1").arg(link.toDisplayString()));
        return;
    }
    m_status->clear();
    m_browser->setSource(target, QTextDocument::HtmlResource);
}

void HelpViewer::placeCursorAtAnchor()
{
    // The keyboard starts reading where the topic starts.
    const int position = anchorPosition(m_browser->document(), currentAnchor());
    QTextCursor cursor(m_browser->document());
    cursor.setPosition(position < 0 ? 0 : position);
    const int scrolled = m_browser->verticalScrollBar()->value();
    m_browser->setTextCursor(cursor);
    // Setting the cursor must not move the view that the anchor scrolled to.
    m_browser->verticalScrollBar()->setValue(scrolled);
}

void HelpViewer::showContents()
{
    if (m_document.isEmpty())
        return;
    QUrl target = m_document;
    if (anchorPosition(m_browser->document(), QString::fromLatin1(ContentsAnchor)) >= 0)
        target.setFragment(QString::fromLatin1(ContentsAnchor));
    m_status->clear();
    m_browser->setSource(target, QTextDocument::HtmlResource);
}

} // namespace ui
