#pragma once

namespace ui {
template <typename Window> class GlobalInstance;
}

#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

// The borderless window that greets the user at start-up with the title, version and copyright
// texts. It stays above other windows and unloads itself 1.2 seconds after it was loaded, at the
// first moment the event loop (normally the login dialog's) runs after that.
class frmSplash : public QWidget
{
    Q_OBJECT

public:
    static constexpr int UnloadInterval = 1200;

    // Loads the window at the first call, shows it without blocking and paints it before
    // returning, so that it is on screen while the caller works without the event loop.
    static void Display();

    // The loaded window, or nullptr once it has unloaded (or was never loaded).
    static frmSplash *loadedInstance();

    // The fixed notice of lblCopyright2.
    static QString legalNotice();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class ui::GlobalInstance<frmSplash>;
    frmSplash();
    void Form_Load();
    void tmrUnload_Timer();
    void Form_Unload();

    QTimer *tmrUnload = nullptr;
    QLabel *lblSplash = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblCopyRight = nullptr;
};
