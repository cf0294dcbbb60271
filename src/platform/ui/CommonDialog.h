#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace ui {

// The common dialog of a window: one object whose settings (title, filter, flags, file name,
// copies) stay from one use to the next, showing the print, open and save-as dialogs and the
// help file. With CancelError set, Cancel throws Error 32755 "Cancel was selected.".
class CommonDialog : public QObject
{
    Q_OBJECT

public:
    static constexpr long ErrCancel = 32755;
    static constexpr int HelpContents = 3;

    enum class Kind { Printer, Open, Save };
    // What a test answers in place of the user: accept with a file name or number of copies, or cancel.
    struct Answer
    {
        bool accepted = false;
        QString fileName;
        int copies = 1;
    };
    using Handler = std::function<Answer(Kind, const CommonDialog &)>;
    static void setHandler(Handler handler);

    explicit CommonDialog(QWidget *owner);

    bool CancelError() const { return m_cancelError; }
    void setCancelError(bool on) { m_cancelError = on; }
    QString DialogTitle() const { return m_title; }
    void setDialogTitle(const QString &title) { m_title = title; }
    // Pairs of description and pattern separated by "|": "Tekst (*.txt)|*.txt|Log (*.log)|*.log".
    QString Filter() const { return m_filter; }
    void setFilter(const QString &filter) { m_filter = filter; }
    long Flags() const { return m_flags; }
    void setFlags(long flags) { m_flags = flags; }
    QString FileName() const { return m_fileName; }
    void setFileName(const QString &name) { m_fileName = name; }
    int Copies() const { return m_copies; }
    QString HelpFile() const { return m_helpFile; }
    void setHelpFile(const QString &file) { m_helpFile = file; }
    int HelpCommand() const { return m_helpCommand; }
    void setHelpCommand(int command) { m_helpCommand = command; }

    void ShowPrinter();
    void ShowOpen();
    void ShowSave();
    void ShowHelp();

    // The "desc|pattern|..." filter in the file dialog's form: "Tekst (*.txt);;Log (*.log)".
    static QString fileDialogFilter(const QString &filter);

private:
    static Handler &handler();
    void finish(const Answer &answer);
    Answer askFileName(bool open) const;

    QWidget *m_owner;
    bool m_cancelError = false;
    QString m_title;
    QString m_filter;
    long m_flags = 0;
    QString m_fileName;
    int m_copies = 1;
    QString m_helpFile;
    int m_helpCommand = 0;
};

} // namespace ui
