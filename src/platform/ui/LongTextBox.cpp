#include "platform/ui/LongTextBox.h"

#include "platform/ui/MessageBox.h"

#include <QLocale>
#include <QMimeData>
#include <QSignalBlocker>

namespace ui {

namespace {

const QString MessageTitle = QStringLiteral("Tarnel");

} // namespace

LongTextBox::LongTextBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

QTextOption::WrapMode LongTextBox::wrapModeFor(QStringView text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c.isSpace()) {
            run = 0;
        } else if (++run > LongestWrappedRun) {
            return QTextOption::WordWrap;
        }
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

void LongTextBox::setText(const QString &text)
{
    const QTextOption::WrapMode mode = wrapModeFor(text);
    if (mode != wordWrapMode()) {
        // The text the box holds would be laid out again in the new mode: it goes first.
        {
            const QSignalBlocker blocker(this);
            clear();
        }
        setWordWrapMode(mode);
    }
    setPlainText(text);
}

bool LongTextBox::acceptPaste(const QString &text)
{
    if (text.size() > PasteLimit) {
        MessageBox::show(pasteRefusedText(text.size()), MessageBox::Exclamation, MessageTitle, window());
        return false;
    }
    // A long run pasted into a box that may break anywhere would freeze it; what the box holds
    // already is laid out again, which is quick in this mode.
    if (wordWrapMode() != QTextOption::WordWrap && wrapModeFor(text) == QTextOption::WordWrap)
        setWordWrapMode(QTextOption::WordWrap);
    return true;
}

bool LongTextBox::pasteText(const QString &text)
{
    if (!acceptPaste(text))
        return false;
    insertPlainText(text);
    return true;
}

QString LongTextBox::pasteRefusedText(qsizetype length)
{
    const QLocale serbian(QLocale::Serbian, QLocale::LatinScript, QLocale::Serbia);
    return QStringLiteral("Tekst za lepljenje ima %1 znakova, a u polje se odjednom moze nalepiti najvise %2 "
                          "znakova. Nista nije promenjeno.")
        .arg(serbian.toString(length), serbian.toString(PasteLimit));
}

void LongTextBox::insertFromMimeData(const QMimeData *source)
{
    // The box's own paste (its menu, a middle click, a drop) is held to the same limit.
    if (source && source->hasText() && !acceptPaste(source->text()))
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

} // namespace ui
