#include "services/CWindow.h"

#include "appinfo/CApplication.h"
#include "platform/Error.h"
#include "platform/ui/LongTextBox.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ScreenFit.h"
#include "platform/ui/Twips.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <cmath>
#include <optional>

namespace {

// The selected text of the focused control, the platform's SelText. Controls without a text
// selection fail as the platform does, with its error numbers.
class ActiveControl
{
public:
    ActiveControl()
        : m_widget(QApplication::focusWidget())
    {
        if (auto *combo = qobject_cast<QComboBox *>(m_widget); combo && combo->isEditable())
            m_widget = combo->lineEdit();
    }

    QString selectedText() const
    {
        if (auto *line = qobject_cast<QLineEdit *>(m_widget))
            return line->selectedText();
        if (auto *plain = qobject_cast<QPlainTextEdit *>(m_widget))
            return plainText(plain->textCursor().selectedText());
        if (auto *rich = qobject_cast<QTextEdit *>(m_widget))
            return plainText(rich->textCursor().selectedText());
        fail();
    }

    void replaceSelection(const QString &text) const
    {
        if (auto *line = qobject_cast<QLineEdit *>(m_widget)) {
            line->insert(text);
            return;
        }
        if (auto *box = qobject_cast<ui::LongTextBox *>(m_widget)) {
            box->pasteText(text); // a text too long for the box is refused with a message
            return;
        }
        if (auto *plain = qobject_cast<QPlainTextEdit *>(m_widget)) {
            plain->insertPlainText(text);
            return;
        }
        if (auto *rich = qobject_cast<QTextEdit *>(m_widget)) {
            rich->insertPlainText(text);
            return;
        }
        fail();
    }

private:
    static QString plainText(QString text)
    {
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        return text;
    }

    [[noreturn]] void fail() const
    {
        if (!m_widget)
            throw Error(
                91, QStringLiteral("CWindow"), QStringLiteral("Object variable or With block variable not set"));
        throw Error(438, QStringLiteral("CWindow"), QStringLiteral("Object doesn't support this property or method"));
    }

    QWidget *m_widget;
};

bool clearClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->clear();
    return true;
}

} // namespace

void CWindow::setOnTop(QWidget *frmTop, int flag) const
{
    if (!frmTop)
        return;
    const bool onTop = flag == -1;
    if (frmTop->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool wasVisible = frmTop->isVisible();
    const QPoint place = frmTop->pos();
    const QSize size = frmTop->size();
    const bool quiet = frmTop->testAttribute(Qt::WA_ShowWithoutActivating);
    frmTop->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible) {
        // Changing the flag hides the window; show it again where it was, without activating it.
        frmTop->setAttribute(Qt::WA_ShowWithoutActivating, true);
        frmTop->resize(size);
        frmTop->move(place);
        frmTop->show();
        frmTop->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    }
}

QPointF CWindow::centredPlace(QSizeF areaTwips, QSizeF windowTwips)
{
    return QPointF((areaTwips.width() - windowTwips.width()) / 2.0, (areaTwips.height() - windowTwips.height()) / 2.0);
}

void CWindow::Center(QWidget *frm) const
{
    const QScreen *screen = frm->screen() ? frm->screen() : QGuiApplication::primaryScreen();
    const QSize area = screen->geometry().size();
    // A window not shown yet has no frame; its outer size is then its own size, and it is
    // centred again once the window manager has framed it.
    const bool framed = frm->isVisible();
    const QSize outer = framed ? frm->frameGeometry().size() : frm->size();
    const QPointF place = centredPlace(QSizeF(ui::pixelsToTwips(area.width()), ui::pixelsToTwips(area.height())),
        QSizeF(ui::pixelsToTwips(outer.width()), ui::pixelsToTwips(outer.height())));
    // The window system works in whole pixels; the half twip is rounded there.
    frm->move(screen->geometry().topLeft()
        + QPoint(static_cast<int>(std::floor(place.x() / ui::TwipsPerPixel)),
            static_cast<int>(std::floor(place.y() / ui::TwipsPerPixel))));
    // A window larger than the screen's free area (a small screen, 2x) is kept reachable there:
    // its title bar and close box never off the screen.
    ui::fitToAvailableArea(frm, frm->minimumSize() != frm->maximumSize());
    if (!framed)
        ui::whenFramed(frm, QStringLiteral("CWindow.frameCentrer"), [frm] { CWindow().Center(frm); });
}

void CWindow::EditCopy() const
{
    if (!clearClipboard())
        return;
    try {
        QGuiApplication::clipboard()->setText(ActiveControl().selectedText());
    } catch (const Error &) {
        // A failure ends the command without a word.
    }
}

void CWindow::EditCut() const
{
    if (!clearClipboard())
        return;
    const ActiveControl control;
    std::optional<Error> failure;
    try {
        QGuiApplication::clipboard()->setText(control.selectedText());
    } catch (const Error &error) {
        failure = error;
    }
    try {
        control.replaceSelection(QString());
    } catch (const Error &error) {
        failure = error;
    }
    if (failure)
        ui::MessageBox::show(failure->description(), ui::MessageBox::OkOnly, CApplication().Title());
}

void CWindow::EditPaste() const
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    try {
        const QMimeData *data = clipboard->mimeData();
        ActiveControl().replaceSelection(data && data->hasText() ? clipboard->text() : QString());
    } catch (const Error &) {
        // As Copy: a failure ends the command without a word.
    }
}
