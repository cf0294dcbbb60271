#pragma once

namespace ui {
template <typename Window> class GlobalInstance;
}

#include <QDialog>
#include <QPointer>
#include <array>

class QLabel;
class QPushButton;

// The About window: title, version and copyright, and a button that starts the system
// information tool named in the user's profile settings. Not modal.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    // Where the tool's path is kept: this section and key of the profile settings.
    static constexpr const char *SysInfoSection = "Microsoft System Info";
    static constexpr const char *SysInfoKey = "MSINFO";

    // Loads and shows the window; when it is open already, only brings it to the front.
    static void Display();

    // The loaded window, or nullptr once it has unloaded (or was never loaded).
    static frmAbout *loadedInstance();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class ui::GlobalInstance<frmAbout>;
    frmAbout();
    void Form_Load();
    void cmdAbout_Click(int Index);
    void StartSysInfo();
    void Form_Unload();

    std::array<QPushButton *, 2> cmdAbout {};
    QLabel *lblAppTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblCopyright = nullptr;
};
