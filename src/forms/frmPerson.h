#pragma once

#include "records/PersonFields.h"

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <utility>

class CPersons;
class Error;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace ui {
template <typename Window> class GlobalInstance;
class ComboListControl;
} // namespace ui

// The Address Book: the full editor of the user's persons, one at a time, with a sorted person
// selector and the buttons Snimi, Novi, Obrisi and Pomoc. Edits are written to the database
// when the window moves to another person or closes, and only when the list is dirty.
class frmPerson : public QWidget
{
    Q_OBJECT

public:
    ~frmPerson() override;

    // Opens the window modally on Persons and returns when it has closed.
    static void Display(CPersons &Persons);

    // The program must end at once (the desktop asked): when the window is open, stores the
    // shown person's edits as closing it would; a failure is reported (logged) and the typed
    // text of every box goes to ERROR.LOG with it.
    static void storePendingEdits();

    // Tests: called with the window once it is shown, from inside the modal loop.
    using ShownHook = std::function<void(frmPerson &)>;
    static void setShownHook(ShownHook hook);

    // The box indexes in the order boxes and fields are copied (PersonFields); there is no box 3.
    static constexpr std::array<int, PersonFieldCount> BoxIndexes = personBoxes();
    static int maxLength(int index);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class ui::GlobalInstance<frmPerson>;
    class Selector;

    frmPerson();
    void buildLayout();
    void Form_Load();
    void Form_Unload();

    void cboPerson_DropDown();
    void cboPerson_Click(int index);
    void txtPerson_Change(int index);
    void cmdPerson_Click(int index);
    void ShowPerson(qint32 key);
    void showFromList(qint32 key);
    void writeBack();
    void showCurrent();
    void selectShownPerson();

    void copyBoxesToPerson();
    QString boxText(int index) const;
    void setBoxText(int index, const QString &text);
    bool limitMultiLine(int index);
    void discardEdits();
    void reportFailure(const QString &sUserMsg, const Error &failure) const;

    CPersons *m_persons = nullptr;
    QComboBox *m_cboPerson = nullptr;
    std::unique_ptr<ui::ComboListControl> m_selectorList;
    std::array<QWidget *, PersonBoxCount> m_txtPerson {};
    std::array<QPushButton *, 4> m_cmdPerson {};
    // Set when writing back on closing failed: closing again drops the edits, so the user is
    // never kept in the window by a database that refuses every write.
    bool m_discardOnClose = false;
    bool m_closing = false;
    qsizetype m_lastChangeStart = 0;
    qsizetype m_lastChangeEnd = 0;
    // The multi-line boxes' limits: the typing limit, or a longer stored value's length.
    std::array<qsizetype, PersonBoxCount> m_ceiling {};
    // What each multi-line box was filled with, and the text it then held: a box turns CR LF and
    // CR into its own line breaks, and a value the user did not edit goes back as it was stored.
    std::array<std::pair<QString, QString>, PersonBoxCount> m_filled {};
};
