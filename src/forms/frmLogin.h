#pragma once

#include "data/LoginPrompt.h"
#include "forms/FailureReport.h"

#include <QDialog>
#include <QPixmap>
#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The login dialog: asks for a user name and a password and tells whether the user chose to
// leave. It checks nothing itself; the login loop reads the three values after it has closed.
// The one global instance and its values outlive the window's closing.
class frmLogin : public QDialog, public LoginPrompt
{
    Q_OBJECT

public:
    static constexpr int HelpContextID = 2;
    static constexpr int WhatsThisHelpID = 3;

    explicit frmLogin(QWidget *parent = nullptr);
    ~frmLogin() override;

    // The global instance, created at first use and kept for the program's life.
    static frmLogin &instance();

    qint16 Canceled() const override { return m_canceled; }
    QString UserName() const override { return m_userName; }
    QString PassWord() const override { return m_passWord; }
    // Shows the dialog modally with empty boxes, the default pointer on screen meanwhile.
    void Display() override;
    // What the login loop tells the user, as every window shows it.
    void Message(const QString &sText) override { WindowNotice().Message(sText); }
    void ErrorDisplay(const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode) override
    {
        WindowNotice().ErrorDisplay(sUserMsg, sInternalMsg, lInternalCode);
    }

    // Called each time Display has put the dialog on screen, from inside its modal loop, so that
    // a caller (a test) can type and click without blocking. An empty hook removes it.
    using ShownHook = std::function<void(frmLogin &)>;
    static void setShownHook(ShownHook hook);

signals:
    // F1 asks for the dialog's topic, Shift+F1 on the user-name box for its What's-This topic.
    void helpRequested(int contextId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void Form_Load();
    void txtLogin_Change(int index);
    bool txtLogin_KeyPress(int index, QKeyEvent *event);
    void cmdLogin_Click(int index);
    void requestHelp(int contextId);
    static ShownHook &shownHook();

    // Indexed as the design numbers them; txtLogin(0) and lblLogin(0) do not exist.
    std::array<QLineEdit *, 3> txtLogin {};
    std::array<QLabel *, 3> lblLogin {};
    std::array<QPushButton *, 3> cmdLogin {};
    QPixmap m_picture;

    qint16 m_canceled = 0;
    QString m_userName;
    QString m_passWord;
};
