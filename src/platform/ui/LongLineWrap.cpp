#include "platform/ui/LongLineWrap.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace ui {

namespace {

// Runs shorter than this wrap at word boundaries quickly enough.
constexpr qsizetype LongestWord = 2000;

bool hasLongRun(const QString &text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > LongestWord)
            return true;
    }
    return false;
}

} // namespace

void keepLongLinesResponsive(QPlainTextEdit *edit)
{
    QObject::connect(edit->document(), &QTextDocument::contentsChanged, edit, [edit] {
        // Only a text longer than the longest word can hold such a run.
        const bool anywhere = edit->document()->characterCount() > LongestWord && hasLongRun(edit->toPlainText());
        const QTextOption::WrapMode mode = anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
        if (edit->wordWrapMode() != mode)
            edit->setWordWrapMode(mode);
    });
}

} // namespace ui
