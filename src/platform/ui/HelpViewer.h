#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QAction;
class QLabel;
class QTextBrowser;
class QTextDocument;

namespace ui {

// Opens the program's help file (an HTML document) at its contents, or at the topic of a help
// context number: the numbers are the document's anchors (<a name="2">). A missing or unreadable
// file, or a number the file has no topic for, is told to the user in a message box.
void showHelpContents(const QString &helpFile);
void showHelpTopic(const QString &helpFile, int contextId);

// The help window: the document in a browser pane with Back, Forward and Contents. One window
// serves every request; closing it only hides it, so the next request shows it again with its
// history. Links inside the document are followed; links that leave it are not.
class HelpViewer : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *ContentsAnchor = "contents";
    static constexpr const char *WindowTitle = "Tarnel - Pomoc";

    // The one window, created at first use.
    static HelpViewer *instance();
    // The window if it was ever created, else nullptr.
    static HelpViewer *existing();

    // Shows the window with helpFile scrolled to anchor (the document's top when anchor is empty).
    // Returns false, after telling the user, when the file cannot be read; when the anchor is not
    // in the file and mustExist is set, shows the document's contents and tells the user.
    bool showFile(const QString &helpFile, const QString &anchor, bool anchorMustExist);

    QTextBrowser *browser() const { return m_browser; }
    // The file shown, as given; empty before the first file was shown.
    QString helpFile() const { return m_helpFile; }
    // The anchor the browser last went to; empty at the document's top.
    QString currentAnchor() const;

    // The document position of the named anchor, or -1 when the document has no such anchor.
    static int anchorPosition(const QTextDocument *document, const QString &name);

private:
    explicit HelpViewer(QWidget *parent = nullptr);

    void goTo(const QUrl &target);
    void followLink(const QUrl &link);
    void placeCursorAtAnchor();
    void showContents();

    QTextBrowser *m_browser = nullptr;
    QAction *m_back = nullptr;
    QAction *m_forward = nullptr;
    QAction *m_contents = nullptr;
    QLabel *m_status = nullptr;
    QString m_helpFile;
    QUrl m_document;
    bool m_placed = false;
};

} // namespace ui
