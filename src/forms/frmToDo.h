#pragma once

namespace ui {
template <typename Window> class GlobalInstance;
}

#include <QDialog>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>

class CToDoList;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The To Do List window: five rows of a priority and a task, read from the to-do component when
// the window opens and written back when the user presses OK, with the stored tasks after the
// fifth kept and untouched tasks stored exactly. When another program stored its list meanwhile,
// OK asks before replacing it. Not modal, not centred.
class frmToDo : public QDialog
{
    Q_OBJECT

public:
    static constexpr int Rows = 5;

    // Loads and shows the window; when it is open already, only brings it to the front.
    static void Display();

    // The loaded window, or nullptr once it has unloaded (or was never loaded).
    static frmToDo *loadedInstance();

    ~frmToDo() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class ui::GlobalInstance<frmToDo>;
    frmToDo();
    void Form_Load();
    void cmdOK_Click();
    void Form_Unload();
    CToDoList &toDoList();

    std::array<QLineEdit *, Rows> txtPriority {};
    std::array<QPlainTextEdit *, Rows> txtTask {};
    QPushButton *cmdOK = nullptr;
    std::unique_ptr<CToDoList> m_toDoList;
    // How many rows were filled from the list at load (the tasks after them are kept on OK).
    int m_shown = 0;
    // The boxes' texts right after they were filled from the list.
    std::array<QString, Rows> m_loadedPriority;
    std::array<QString, Rows> m_loadedTask;
};
