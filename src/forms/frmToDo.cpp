#include "forms/frmToDo.h"

#include "platform/ui/GlobalInstance.h"

#include "appinfo/CApplication.h"
#include "forms/FailureReport.h"
#include "platform/Error.h"
#include "platform/ui/AccessibleName.h"
#include "platform/ui/ClassicNumber.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ScreenFit.h"
#include "platform/ui/Twips.h"
#include "todolist/CToDoList.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <algorithm>

namespace {

// The task as typed: line breaks as "\n", every other character (a non-breaking space too) kept.
QString taskText(const QPlainTextEdit *box)
{
    QString text = box->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

} // namespace

frmToDo *frmToDo::loadedInstance()
{
    return ui::GlobalInstance<frmToDo>::existing();
}

frmToDo::frmToDo()
{
    setObjectName(QStringLiteral("frmToDo"));
    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    setSizeGripEnabled(false);
    setWindowTitle(QStringLiteral("To Do List"));
    setWindowIcon(QIcon(QStringLiteral(":/images/tarnel.svg")));
    setFixedSize(ui::twipsSize(5385, 3990));
    // The design's default font for every control of the window.
    setFont(ui::designFont(QStringLiteral("MS Sans Serif"), 8.25));

    auto *priorityLabel = new QLabel(QStringLiteral("Prioritet:"), this);
    priorityLabel->setObjectName(QStringLiteral("Label1(1)"));
    priorityLabel->setGeometry(ui::twipsRect(60, 120, 672, 252));
    auto *taskLabel = new QLabel(QStringLiteral("Zadaci:"), this);
    taskLabel->setObjectName(QStringLiteral("Label1(0)"));
    taskLabel->setGeometry(ui::twipsRect(840, 120, 612, 252));

    QWidget *previous = nullptr;
    for (int k = 0; k < Rows; ++k) {
        auto *priority = new QLineEdit(this);
        priority->setObjectName(QStringLiteral("txtPriority(%1)").arg(k));
        priority->setGeometry(ui::twipsRect(60, 420 + 600 * k, 372, 288));
        auto *task = new QPlainTextEdit(this);
        task->setObjectName(QStringLiteral("txtTask(%1)").arg(k));
        task->setGeometry(ui::twipsRect(840, 420 + 600 * k, 4452, 492));
        // Tab moves on, as in every other box; Enter and Ctrl+Enter are handled in eventFilter.
        task->setTabChangesFocus(true);
        // A multi-line box without scroll bars: long lines wrap at words.
        task->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        task->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        task->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        task->installEventFilter(this);
        if (previous)
            setTabOrder(previous, priority);
        setTabOrder(priority, task);
        previous = task;
        txtPriority[k] = priority;
        txtTask[k] = task;
        ui::nameBoxByLabel(priority, priorityLabel, QStringLiteral("Prioritet %1").arg(k + 1));
        ui::nameBoxByLabel(task, taskLabel, QStringLiteral("Zadatak %1").arg(k + 1));
    }

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(ui::twipsRect(1980, 3480, 1575, 375));
    cmdOK->setDefault(true);
    setTabOrder(previous, cmdOK);
    connect(cmdOK, &QPushButton::clicked, this, &frmToDo::cmdOK_Click);
    txtPriority[0]->setFocus();
}

frmToDo::~frmToDo() = default;

CToDoList &frmToDo::toDoList()
{
    if (!m_toDoList)
        m_toDoList = std::make_unique<CToDoList>();
    return *m_toDoList;
}

void frmToDo::Form_Load()
{
    m_shown = 0;
    try {
        if (!toDoList().movedAside().isEmpty())
            reportNotice(toDoList().notice(), toDoList().movedCause());
        const int n = std::min<qint32>(toDoList().Count(), Rows);
        for (int i = 1; i <= n; ++i) {
            const CToDoItem item = toDoList().Item(i);
            txtPriority[i - 1]->setText(QString::number(item.Priority()));
            txtTask[i - 1]->setPlainText(item.Task());
            // What the boxes hold now, to tell what the user changes from what was stored.
            m_loadedPriority[static_cast<size_t>(i - 1)] = txtPriority[i - 1]->text();
            m_loadedTask[static_cast<size_t>(i - 1)] = txtTask[i - 1]->document()->toRawText();
        }
        m_shown = n;
    } catch (const Error &error) {
        ui::MessageBox::show(error.description(), ui::MessageBox::Exclamation, CApplication().Title());
    }
}

void frmToDo::Display()
{
    bool created = false;
    frmToDo *frm = ui::GlobalInstance<frmToDo>::get(&created);
    if (!created) {
        frm->show();
        frm->raise();
        frm->activateWindow();
        return;
    }
    // The design's place on the screen; this window does not centre itself.
    frm->move(ui::twipsPoint(3960, 2895));
    // Kept on the screen where the design's place would put part of it off (a small screen, 2x).
    ui::fitToAvailableArea(frm, false);
    frm->Form_Load();
    frm->show();
}

void frmToDo::cmdOK_Click()
{
    // Every priority is checked before anything is written, so a refused row loses nothing.
    QList<CToDoItem> items;
    for (int k = 0; k < Rows; ++k) {
        // A stored task the user did not touch is stored again exactly as it was read (a line
        // separator in it stays one); only what was typed is read from the boxes.
        std::optional<CToDoItem> stored;
        if (k < m_shown) {
            try {
                stored = toDoList().Item(k + 1);
            } catch (const Error &) {
                stored.reset();
            }
        }
        const auto row = static_cast<size_t>(k);
        const bool taskTouched = !stored || txtTask[k]->document()->toRawText() != m_loadedTask[row];
        const bool priorityTouched = !stored || txtPriority[k]->text() != m_loadedPriority[row];
        const QString task = taskTouched ? taskText(txtTask[k]) : stored->Task();
        if (taskTouched && task.isEmpty())
            continue;
        if (!taskTouched && !priorityTouched) {
            items.append(*stored);
            continue;
        }
        std::optional<qint16> priority = priorityTouched ? ui::classicInteger16(txtPriority[k]->text())
                                                         : std::optional<qint16>(stored->Priority());
        if (!priority) {
            ui::MessageBox::show(QStringLiteral("Prioritet u redu %1 (\"%2\") mora biti broj od -32768 do 32767. "
                                                "Zadaci nisu sacuvani.")
                                     .arg(k + 1)
                                     .arg(txtPriority[k]->text()),
                ui::MessageBox::Exclamation, CApplication().Title(), this);
            txtPriority[k]->setFocus();
            txtPriority[k]->selectAll();
            return;
        }
        items.append(CToDoItem(*priority, task));
    }
    try {
        // The window shows five tasks; the ones after them stay, in their order.
        for (qint32 i = Rows + 1; m_shown == Rows && i <= toDoList().Count(); ++i)
            items.append(toDoList().Item(i));
        // Another window or program may have stored its tasks since this window read the list.
        if (toDoList().changedSinceRead()
            && ui::MessageBox::show(QStringLiteral("Lista zadataka je promenjena u drugom prozoru ili programu "
                                                   "otkako je ovaj prozor otvoren. Da li da je zamenim zadacima "
                                                   "iz ovog prozora?\n\nNe: nista se ne menja i prozor ostaje "
                                                   "otvoren."),
                   ui::MessageBox::YesNo | ui::MessageBox::Question, CApplication().Title(), this)
                != ui::MessageBox::ResultYes)
            return;
        // Clear and the Adds in one write: a failure leaves the stored tasks as they were.
        toDoList().replaceAll(items);
    } catch (const Error &error) {
        ui::MessageBox::show(error.description(), ui::MessageBox::Exclamation, CApplication().Title(), this);
        return;
    }
    close();
}

bool frmToDo::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *box = qobject_cast<QPlainTextEdit *>(watched);
        if (box && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (key->modifiers() & Qt::ControlModifier) {
                box->textCursor().insertText(QStringLiteral("\n"));
                box->ensureCursorVisible();
            } else {
                // Enter presses the default button from the task boxes as from every other box.
                cmdOK->click();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmToDo::keyPressEvent(QKeyEvent *event)
{
    // The window has no cancel button: Esc does not close it and throw the typed rows away.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmToDo::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    if (event->isAccepted())
        Form_Unload();
}

void frmToDo::Form_Unload()
{
    m_toDoList.reset();
    ui::GlobalInstance<frmToDo>::release(this);
}
