#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <map>
#include <memory>

class CSalesPerson;
class LoginPrompt;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTimer;
class QToolBar;
class QStatusBar;

namespace ui {
class CommonDialog;
class DataCombo;
class DataControl;
class DataGridModel;
class DataGridView;
class DropDownCombo;
} // namespace ui

// The main window: person selector, person panel and contact log, with the program's menus,
// toolbar and contact pop-up menu. There is one; unloading it ends the program.
class frmMain : public QMainWindow
{
    Q_OBJECT

public:
    // Loads the window (caption, centred), creates the sales person (which runs the login) and,
    // after a valid login, wires the contact log and shows the window.
    static void Display();
    // The loaded main window, or nullptr.
    static frmMain *instance();

    // Where the start-up looks for the database and who asks for the login: the program's folder
    // and the login dialog, unless a test points them elsewhere. Empty values restore those.
    static void setStartUp(const QString &programFolder, LoginPrompt *prompt);

    // The desktop asks the program to end (a signal, the session ending): stores what the close
    // box stores (the Address Book's person, the current entry, the panel), with no message box;
    // a failure is logged to ERROR.LOG with the text that could not be stored. Then the program
    // ends with the status a close would give.
    static void quitOnRequest();

    // Whether the main window has unloaded, which ends the program, and the exit status then.
    static bool programEnded();
    static int exitCode();

    // The chosen selector item's data: -1 for "<Sve>", a person's key, 0 when nothing is chosen.
    qint32 PersonID() const;
    CSalesPerson *salesPerson() const { return m_salesPerson.get(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    frmMain();
    ~frmMain() override;
    void Form_Load();
    void Form_Unload();
    static void endProgram(int code);
    bool startUp();
    void layOutGridColumns();

    void buildControls(QWidget *client);
    void buildMenus();
    void buildToolbar(QWidget *client);
    void buildStatusBar(QWidget *client);
    QLabel *addLabel(QWidget *client, const QString &name, const QString &text, int left, int top, int width,
        int height, Qt::Alignment alignment, bool wrap = false, bool autoSize = false);

    void ShowPerson(qint32 K);
    void ShowPerson(qint32 K, bool chosen);
    void savePerson();
    void selectShownPerson();
    void panelToPerson();
    void personToPanel();
    bool savePendingWork();
    void logUnstoredText(const QString &what);

    void cboPerson_DropDown();
    void cboPerson_Click();
    void txtPerson_Change();
    void datContact_Reposition();

    void mnuFile_Click(int index);
    void mnuEditMenu_Click();
    void mnuEdit_Click(int index);
    void mnuView_Click(int index);
    void mnuHelp_Click(int index);
    void mnuContact_Click(int index);
    void Toolbar1_ButtonClick(QAction *button);
    void Form_MouseUp(Qt::MouseButton button, const QPoint &position);

    // Shows a common dialog with Cancel as an error: true when the user chose, false after a
    // cancel or a failure (which is reported).
    bool runDialog(ui::CommonDialog &dialog, void (ui::CommonDialog::*showDialog)());
    qint16 AskPrinter(ui::CommonDialog &dialog);
    QString AskSaveFileName(ui::CommonDialog &dialog);
    QString AskOpenFileName(ui::CommonDialog &dialog);
    void newContact();
    void deleteContact();

    std::unique_ptr<CSalesPerson> m_salesPerson;
    qint16 m_repositioning = 0; // re-entry flag of the reposition handler
    qint32 m_shownPerson = 0; // the key ShowPerson last moved the panel and the log to
    bool m_discardOnClose = false;

    ui::DropDownCombo *cboPerson = nullptr;
    // The panel's person boxes (txtPerson(n)) by their field's position in PersonFields: line
    // edits, and plain-text edits for the fields that take line breaks.
    std::map<int, QWidget *> txtPerson;
    // What each plain-text box of the panel was filled with, and the text it then held: the box
    // turns CR LF and CR into its own line breaks, and a value nobody edited goes back as stored.
    std::map<int, std::pair<QString, QString>> m_panelFilled;
    // The panel's box txtPerson(number), nullptr for a number the panel does not show.
    QWidget *personBox(int number) const;
    QLineEdit *txtContactDate = nullptr; // txtContact(1), bound to contactDate
    QPlainTextEdit *txtContactNotes = nullptr; // txtContact(2), bound to contactDescription
    ui::DataCombo *cboContactType = nullptr;
    ui::DataGridView *grdContacts = nullptr;
    ui::DataGridModel *m_gridModel = nullptr;
    ui::DataControl *datContact = nullptr;
    ui::DataControl *datContactType = nullptr;
    QToolBar *Toolbar1 = nullptr;
    QStatusBar *sbrStatus = nullptr;
    QLabel *m_datePanel = nullptr;
    QLabel *m_timePanel = nullptr;
    QTimer *m_clock = nullptr;
    ui::CommonDialog *cDlg = nullptr;

    std::array<QAction *, 9> mnuFile {};
    std::array<QAction *, 3> mnuEdit {};
    std::array<QAction *, 2> mnuView {};
    std::array<QAction *, 3> mnuHelp {};
    std::array<QAction *, 2> mnuContact {};
    QMenu *mnuEditMenu = nullptr;
    QMenu *mnuContactPopup = nullptr;
};
