/*
 * Runs the print, open and save dialogs and keeps their results in the object. Each of these three
 * obtains an Answer, from the installed handler if there is one and otherwise from a Qt dialog,
 * and passes it to finish, the one place that stores results or reports a cancel. The handler is
 * shared by all instances, while the settings belong to each object. Help goes its own way and
 * yields no answer.
 */
#include "platform/ui/CommonDialog.h"

#include "platform/Error.h"
#include "platform/ui/HelpViewer.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace ui {

namespace {
// Rely on the printer driver for several copies: the copies field only where the printer can.
constexpr long PdUseDevModeCopies = 0x40000;
} // namespace

CommonDialog::Handler &CommonDialog::handler()
{
    static Handler current;
    return current;
}

// An empty function brings the real dialogs back, as the Show methods test the handler before
// calling it.
void CommonDialog::setHandler(Handler newHandler)
{
    handler() = std::move(newHandler);
}

// The owner is also the QObject parent, so it deletes this object with itself.
CommonDialog::CommonDialog(QWidget *owner)
    : QObject(owner)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("cDlg"));
}

QString CommonDialog::fileDialogFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Steps by pairs; a last description without a pattern is dropped, and an empty filter gives
    // an empty result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts.at(i).trimmed();
        // Qt separates patterns by blanks: "Logs|*.log;*.txt" becomes "Logs (*.log *.txt)". A
        // description that already ends in its own patterns is kept as it is.
        const QString patterns = parts.at(i + 1).trimmed().replace(QLatin1Char(';'), QLatin1Char(' '));
        // The file dialog reads the patterns from the last parentheses of an entry.
        if (description.endsWith(QLatin1Char(')')) && description.contains(QLatin1Char('(') + patterns))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

void CommonDialog::finish(const Answer &answer)
{
    // A cancel leaves the stored file name and copies as they were, whether or not it throws.
    if (!answer.accepted) {
        if (m_cancelError)
            throw Error(ErrCancel, QStringLiteral("CommonDialog"), QStringLiteral("Cancel was selected."));
        return;
    }
    // Both values are overwritten whatever the dialog was, so an answer must also carry the one
    // its dialog does not ask for. ShowPrinter therefore passes the file name through, and
    // askFileName the copies.
    m_fileName = answer.fileName;
    m_copies = answer.copies;
}

void CommonDialog::ShowPrinter()
{
    if (handler())
        return finish(handler()(Kind::Printer, *this));
    QPrinter printer;
    QPrintDialog dialog(&printer, m_owner);
    dialog.setWindowTitle(m_title);
    if ((m_flags & PdUseDevModeCopies) && !printer.supportsMultipleCopies())
        printer.setCopyCount(1);
    Answer answer;
    answer.accepted = dialog.exec() == QDialog::Accepted;
    answer.copies = printer.copyCount();
    answer.fileName = m_fileName;
    finish(answer);
}

void CommonDialog::ShowOpen()
{
    if (handler())
        return finish(handler()(Kind::Open, *this));
    finish(askFileName(true));
}

void CommonDialog::ShowSave()
{
    if (handler())
        return finish(handler()(Kind::Save, *this));
    finish(askFileName(false));
}

// Only reads the settings; the chosen name reaches the object through finish.
CommonDialog::Answer CommonDialog::askFileName(bool open) const
{
    QFileDialog dialog(m_owner, m_title, QString(), fileDialogFilter(m_filter));
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (open)
        dialog.setFileMode(QFileDialog::ExistingFile);
    if (!m_fileName.isEmpty())
        dialog.selectFile(m_fileName);
    Answer answer;
    // Accepting without a selected file counts as a cancel, which also protects constFirst below
    // from an empty list.
    answer.accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (answer.accepted)
        answer.fileName = dialog.selectedFiles().constFirst();
    answer.copies = m_copies;
    return answer;
}

void CommonDialog::ShowHelp()
{
    // Any other command, including the initial 0, does nothing.
    if (m_helpCommand == HelpContents)
        showHelpContents(m_helpFile);
}

} // namespace ui
