#pragma once

// A multi-line text box for texts of any length (notes, addresses). Its wrap mode is chosen
// before a text goes in: lines wrap at blanks and, where a word is wider than the box, anywhere;
// a text holding an unbroken run of more than LongestWrappedRun characters wraps at blanks only
// and runs on past the box's edge, because laying out such a run for breaking anywhere takes
// time that grows with the square of its length (a megabyte line froze the window for a minute).
// A paste of more than PasteLimit characters is refused with a message that names the limit,
// before anything in the box changes.

#include <QPlainTextEdit>

namespace ui {

class LongTextBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr qsizetype PasteLimit = 2'000'000;
    static constexpr qsizetype LongestWrappedRun = 1000;

    explicit LongTextBox(QWidget *parent = nullptr);

    // Shows text in place of the box's own, with the wrap mode chosen for it first.
    void setText(const QString &text);
    // Puts text in place of the selection, as the Paste command does. A text longer than
    // PasteLimit is refused with a message and the box stays as it was: false.
    bool pasteText(const QString &text);
    // The message of a refused paste of `length` characters.
    static QString pasteRefusedText(qsizetype length);

protected:
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool acceptPaste(const QString &text);
    static QTextOption::WrapMode wrapModeFor(QStringView text);
};

} // namespace ui
