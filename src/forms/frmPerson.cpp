#include "forms/frmPerson.h"

#include "appinfo/CApplication.h"
#include "data/CPersons.h"
#include "data/ServerNotice.h"
#include "platform/Error.h"
#include "platform/ui/AccessibleName.h"
#include "platform/ui/ComboListControl.h"
#include "platform/ui/DropDownCombo.h"
#include "platform/ui/GlobalInstance.h"
#include "platform/ui/LongTextBox.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"
#include "records/CPerson.h"
#include "services/CWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace {

frmPerson::ShownHook &shownHook()
{
    static frmPerson::ShownHook hook;
    return hook;
}

// The field of each box, in both directions.
QString fieldOf(const CPerson &person, int index)
{
    const int field = personFieldAtBox(index);
    return field >= 0 ? person.text(field) : QString();
}

void setField(CPerson &person, int index, const QString &value)
{
    const int field = personFieldAtBox(index);
    if (field >= 0)
        person.setText(field, value);
}

bool isMultiLine(int index)
{
    const int field = personFieldAtBox(index);
    return field >= 0 && PersonFields[static_cast<std::size_t>(field)].multiLine;
}

// The text of a plain-text box as typed: line breaks as LF, no-break spaces kept.
QString documentText(const QPlainTextEdit *plain)
{
    QString text = plain->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// Where a text of at most max UTF-16 units may end without splitting a surrogate pair.
qsizetype cutPlace(const QString &text, qsizetype max)
{
    if (max > 0 && max < text.size() && text.at(max - 1).isHighSurrogate() && text.at(max).isLowSurrogate())
        return max - 1;
    return max;
}

// The text without UTF-16 surrogates that lack their other half.
QString withoutLoneSurrogates(const QString &text)
{
    QString whole;
    whole.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            whole += c;
            whole += text.at(++i);
        } else if (!c.isSurrogate()) {
            whole += c;
        }
    }
    return whole;
}

} // namespace

// The person selector: refilled through a callback just before its list opens, which can keep
// the list closed when the refill failed. A drop-down list like the main window's selector.
class frmPerson::Selector : public ui::DropDownCombo
{
public:
    explicit Selector(QWidget *parent)
        : ui::DropDownCombo(parent)
    { }
    std::function<bool()> aboutToDrop;

    void showPopup() override
    {
        if (aboutToDrop && !aboutToDrop())
            return;
        ui::DropDownCombo::showPopup(); // its DropDown event, then the list
    }
};

frmPerson::frmPerson()
{
    setObjectName(QStringLiteral("frmPerson"));
    buildLayout();
    Form_Load();
}

frmPerson::~frmPerson() = default;

int frmPerson::maxLength(int index)
{
    const int field = personFieldAtBox(index);
    return field >= 0 ? PersonFields[static_cast<std::size_t>(field)].length : 0;
}

void frmPerson::buildLayout()
{
    // Fixed single border: no resizing, no maximise button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Address Book"));
    setFixedSize(ui::twipsSize(7170, 3840));
    move(ui::twipsPoint(1110, 1545));

    struct LabelSpec
    {
        int index;
        const char *text;
        int left, top, width, height;
        bool right;
    };
    static const LabelSpec labels[] = {
        { 15, "Osoba:", 120, 120, 1092, 252, true },
        { 0, "Ime i prezime:", 0, 660, 1272, 252, true },
        { 1, "Addresa:", 360, 1020, 852, 252, true },
        { 3, "Grad, drzava:", 0, 1680, 1212, 252, true },
        { 2, "Postanski broj:", 0, 2100, 1212, 252, true },
        { 11, "Preduzece:", 4140, 660, 852, 252, true },
        { 12, "Titula:", 4140, 1020, 852, 252, true },
        { 13, "Odeljenje:", 4080, 1380, 972, 252, true },
        { 6, "Telefon:", 4140, 1740, 852, 252, true },
        { 7, "FAX:", 4140, 2040, 852, 252, true },
        { 14, "EPosta:", 4140, 2400, 852, 252, true },
        { 8, "Napomene:", 60, 2460, 852, 252, false },
    };
    for (const LabelSpec &spec : labels) {
        auto *label = new QLabel(QString::fromLatin1(spec.text), this);
        label->setObjectName(QStringLiteral("Label1(%1)").arg(spec.index));
        label->setGeometry(ui::twipsRect(spec.left, spec.top, spec.width, spec.height));
        label->setAlignment((spec.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
    }
    auto *comma = new QLabel(QStringLiteral(","), this);
    comma->setObjectName(QStringLiteral("Label2"));
    comma->setGeometry(ui::twipsRect(3240, 1740, 132, 312));
    comma->setFont(ui::designFont(QStringLiteral("MS Sans Serif"), 12, true));
    comma->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *selector = new Selector(this);
    selector->setObjectName(QStringLiteral("cboPerson"));
    selector->setGeometry(ui::twipsRect(1320, 60, 2712, 288));
    selector->setEditable(false);
    selector->aboutToDrop = [this] {
        cboPerson_DropDown();
        return true;
    };
    m_cboPerson = selector;
    m_selectorList = std::make_unique<ui::ComboListControl>(m_cboPerson, true);
    connect(m_cboPerson, &QComboBox::activated, this, &frmPerson::cboPerson_Click);

    struct ButtonSpec
    {
        const char *text;
        int left, top, width, height;
    };
    static const ButtonSpec buttons[] = {
        { "&Snimi", 4140, 0, 735, 435 },
        { "&Novi", 4860, 0, 735, 432 },
        { "&Obrisi", 5580, 0, 735, 432 },
        { "&Pomoc", 6300, 0, 735, 432 },
    };
    for (int i = 0; i < 4; ++i) {
        auto *button = new QPushButton(QString::fromLatin1(buttons[i].text), this);
        button->setObjectName(QStringLiteral("cmdPerson(%1)").arg(i));
        button->setGeometry(ui::twipsRect(buttons[i].left, buttons[i].top, buttons[i].width, buttons[i].height));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, i] { cmdPerson_Click(i); });
        m_cmdPerson[static_cast<size_t>(i)] = button;
    }
    m_cmdPerson[0]->setEnabled(false);
    m_cmdPerson[2]->setEnabled(false);

    // Line1: from 7140, 480 to 60, 480, dark red.
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::NoFrame);
    line->setGeometry(ui::twipsToPixels(60), ui::twipsToPixels(480), ui::twipsToPixels(7140 - 60), 1);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, ui::colorFromValue(0x000000C0));
    line->setPalette(linePalette);

    struct BoxSpec
    {
        int index;
        int left, top, width, height;
    };
    static const BoxSpec boxes[] = {
        { 0, 1320, 600, 1092, 288 },
        { 1, 2460, 600, 1575, 285 },
        { 2, 1320, 960, 2715, 615 },
        { 4, 1320, 1680, 1872, 288 },
        { 5, 3360, 1680, 672, 288 },
        { 6, 1320, 2100, 1872, 288 },
        { 7, 5100, 600, 1932, 288 },
        { 8, 5100, 960, 1932, 288 },
        { 9, 5100, 1320, 1932, 288 },
        { 10, 5100, 1680, 1932, 288 },
        { 11, 5100, 2040, 1932, 288 },
        { 12, 5100, 2400, 1932, 288 },
        { 13, 60, 2760, 6972, 972 },
    };
    for (const BoxSpec &spec : boxes) {
        const int index = spec.index;
        QWidget *box = nullptr;
        if (isMultiLine(index)) {
            auto *edit = new ui::LongTextBox(this);
            edit->setTabChangesFocus(true);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setVerticalScrollBarPolicy(index == 13 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            // The plain-text box has no length limit of its own: every change is cut to it.
            connect(edit->document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
                m_lastChangeStart = position;
                m_lastChangeEnd = position + added;
            });
            connect(edit, &QPlainTextEdit::textChanged, this, [this, index] {
                // Cutting is a change of its own, which reports itself.
                if (!limitMultiLine(index))
                    txtPerson_Change(index);
            });
            box = edit;
        } else {
            auto *edit = new QLineEdit(this);
            edit->setMaxLength(maxLength(index));
            connect(edit, &QLineEdit::textChanged, this, [this, index, edit](const QString &text) {
                // The box's own limit counts UTF-16 units and can keep half of a character that
                // did not fit; that half goes too, as the multi-line boxes drop the whole one.
                const QString whole = withoutLoneSurrogates(text);
                if (whole.size() != text.size()) {
                    const int cursor = edit->cursorPosition();
                    edit->setText(whole); // a change of its own, which reports itself
                    edit->setCursorPosition(std::min(cursor, static_cast<int>(whole.size())));
                    return;
                }
                // A stored value longer than the limit was let in whole; as the user shortens
                // it, the limit comes down with it, so nothing longer can be typed.
                if (edit->maxLength() > maxLength(index) && text.size() < edit->maxLength())
                    edit->setMaxLength(std::max(maxLength(index), static_cast<int>(text.size())));
                txtPerson_Change(index);
            });
            box = edit;
        }
        box->setObjectName(QStringLiteral("txtPerson(%1)").arg(index));
        box->setGeometry(ui::twipsRect(spec.left, spec.top, spec.width, spec.height));
        m_txtPerson[static_cast<size_t>(index)] = box;
    }

    // A screen reader names every box by its label.
    const auto label = [this](int index) { return findChild<QLabel *>(QStringLiteral("Label1(%1)").arg(index)); };
    const auto box = [this](int index) { return m_txtPerson[static_cast<size_t>(index)]; };
    ui::nameBoxByLabel(m_cboPerson, label(15));
    ui::nameBoxByLabel(box(0), label(0), QStringLiteral("Ime"));
    ui::nameBoxByLabel(box(1), label(0), QStringLiteral("Prezime"));
    ui::nameBoxByLabel(box(2), label(1));
    ui::nameBoxByLabel(box(4), label(3), QStringLiteral("Grad"));
    ui::nameBoxByLabel(box(5), label(3), QStringLiteral("Drzava"));
    const std::pair<int, int> boxLabels[]
        = { { 6, 2 }, { 7, 11 }, { 8, 12 }, { 9, 13 }, { 10, 6 }, { 11, 7 }, { 12, 14 }, { 13, 8 } };
    for (const auto &[boxIndex, labelIndex] : boxLabels)
        ui::nameBoxByLabel(box(boxIndex), label(labelIndex));

    // Focus order: selector, the boxes in index order, then Novi, Snimi, Obrisi, Pomoc.
    QWidget *previous = m_cboPerson;
    for (int index : BoxIndexes) {
        QWidget::setTabOrder(previous, m_txtPerson[static_cast<size_t>(index)]);
        previous = m_txtPerson[static_cast<size_t>(index)];
    }
    for (int i : { 1, 0, 2, 3 }) {
        QWidget::setTabOrder(previous, m_cmdPerson[static_cast<size_t>(i)]);
        previous = m_cmdPerson[static_cast<size_t>(i)];
    }
}

void frmPerson::Form_Load()
{
    CWindow().Center(this);
}

void frmPerson::setShownHook(ShownHook hook)
{
    shownHook() = std::move(hook);
}

void frmPerson::Display(CPersons &Persons)
{
    frmPerson *frm = ui::GlobalInstance<frmPerson>::get();
    frm->m_persons = &Persons;
    const qint32 id = Persons.CurrentObject()->ID();
    if (id > 0) {
        try {
            frm->showFromList(id);
        } catch (const Error &failure) {
            // Opening on empty boxes would later write them over the stored person.
            frm->reportFailure(QStringLiteral("Adresar nije moguce otvoriti: osobu nije moguce ucitati."), failure);
            frm->m_persons = nullptr;
            frm->m_closing = true;
            frm->close();
            return;
        }
    } else {
        // The boxes start empty; typing that set the flag elsewhere is not in them and must
        // not be stored from here as a blank new person.
        Persons.setDirty(0);
    }

    QPointer<frmPerson> guard(frm);
    frm->setWindowModality(Qt::ApplicationModal);
    frm->show();
    if (shownHook()) {
        QTimer::singleShot(0, frm, [frm] {
            if (shownHook())
                shownHook()(*frm);
        });
    }
    if (!guard)
        return;
    QEventLoop loop;
    connect(frm, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}

QString frmPerson::boxText(int index) const
{
    QWidget *box = m_txtPerson[static_cast<size_t>(index)];
    if (auto *plain = qobject_cast<QPlainTextEdit *>(box)) {
        const QString text = documentText(plain);
        const auto &[stored, shown] = m_filled[static_cast<size_t>(index)];
        return text == shown ? stored : text;
    }
    return static_cast<QLineEdit *>(box)->text();
}

void frmPerson::setBoxText(int index, const QString &text)
{
    // A stored value longer than what can be typed (one brought in from another address book)
    // shows whole and is written back unchanged: the box's limit is the value's length until
    // the user shortens it.
    const qsizetype limit = std::max<qsizetype>(maxLength(index), text.size());
    QWidget *box = m_txtPerson[static_cast<size_t>(index)];
    if (auto *plain = qobject_cast<ui::LongTextBox *>(box)) {
        m_ceiling[static_cast<size_t>(index)] = limit;
        // Setting the same text again is no change.
        if (boxText(index) != text)
            plain->setText(text);
        m_filled[static_cast<size_t>(index)] = { text, documentText(plain) };
        return;
    }
    auto *edit = static_cast<QLineEdit *>(box);
    edit->setMaxLength(static_cast<int>(std::min<qsizetype>(limit, std::numeric_limits<int>::max())));
    edit->setText(text);
}

bool frmPerson::limitMultiLine(int index)
{
    auto *plain = static_cast<QPlainTextEdit *>(m_txtPerson[static_cast<size_t>(index)]);
    const QString text = documentText(plain);
    qsizetype &ceiling = m_ceiling[static_cast<size_t>(index)];
    const qsizetype max = std::max<qsizetype>(maxLength(index), ceiling);
    if (text.size() <= max) {
        ceiling = std::max<qsizetype>(maxLength(index), text.size());
        return false;
    }
    // Drop the end of what was just put in, as a box with a length limit refuses it; text set
    // by the program comes in whole and so is cut at the limit.
    const qsizetype excess = text.size() - max;
    qsizetype end = std::min<qsizetype>(m_lastChangeEnd, text.size());
    qsizetype start = end - excess;
    if (start < m_lastChangeStart || start < 0) {
        start = cutPlace(text, max);
        end = text.size();
    } else if (start > 0 && text.at(start - 1).isHighSurrogate() && text.at(start).isLowSurrogate()) {
        --start;
    }
    QTextCursor cursor(plain->document());
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    return true;
}

void frmPerson::copyBoxesToPerson()
{
    CPerson &person = *m_persons->CurrentObject();
    for (int index : BoxIndexes)
        setField(person, index, boxText(index));
}

void frmPerson::ShowPerson(qint32 key)
{
    copyBoxesToPerson();
    showFromList(key);
}

// Steps 2 to 6 of showing a person: move the list, fill the boxes, set the buttons.
void frmPerson::showFromList(qint32 key)
{
    m_persons->Reposition(key);
    showCurrent();
}

// The typed person written back and shown as stored (Snimi, closing, the program's end). Unlike
// a choice of another person, which drops edits refused because another program changed the
// person, this tries them again: refused again, they stay in the boxes and the caller tells so.
void frmPerson::writeBack()
{
    copyBoxesToPerson();
    m_persons->WritePending();
    showCurrent();
}

void frmPerson::selectShownPerson()
{
    const qint32 shown = m_persons ? m_persons->CurrentObject()->ID() : 0;
    m_cboPerson->setCurrentIndex(shown > 0 ? m_cboPerson->findData(shown) : -1);
}

void frmPerson::showCurrent()
{
    const std::shared_ptr<CPerson> person = m_persons->CurrentObject();
    for (int index : BoxIndexes)
        setBoxText(index, fieldOf(*person, index));
    m_persons->setDirty(0);
    m_discardOnClose = false;
    // Obrisi only for a stored person actually shown: a key whose person is gone meanwhile
    // shows an empty new person, which has nothing to delete.
    const bool stored = person->ID() > 0;
    if (!stored)
        m_cboPerson->setCurrentIndex(-1);
    m_cmdPerson[2]->setEnabled(stored);
    m_cmdPerson[0]->setEnabled(false);
}

void frmPerson::cboPerson_DropDown()
{
    m_cboPerson->clear();
    if (!m_persons)
        return;
    try {
        m_persons->FillPersonList(*m_selectorList);
    } catch (const Error &failure) {
        reportFailure(QStringLiteral("Spisak osoba nije moguce ucitati."), failure);
    }
}

void frmPerson::cboPerson_Click(int index)
{
    if (index < 0 || m_cboPerson->currentIndex() < 0 || !m_persons)
        return;
    const qint32 key = m_cboPerson->itemData(index).toInt();
    try {
        ShowPerson(key);
    } catch (const Error &failure) {
        // The boxes still show the person before, and so does the selector.
        if (failure.number() == CPersons::ErrDeleted)
            m_cboPerson->removeItem(index);
        selectShownPerson();
        if (failure.number() == CPersons::ErrDeleted) {
            ui::MessageBox::show(failure.description(), ui::MessageBox::Exclamation, CApplication().Title());
            return;
        }
        reportFailure(m_persons->Dirty() ? QStringLiteral("Izmene osobe nije moguce snimiti.")
                                         : QStringLiteral("Izabranu osobu nije moguce prikazati."),
            failure);
    }
}

void frmPerson::txtPerson_Change(int index)
{
    Q_UNUSED(index);
    m_cmdPerson[0]->setEnabled(true);
    m_discardOnClose = false;
    if (m_persons)
        m_persons->setDirty(-1);
}

void frmPerson::cmdPerson_Click(int index)
{
    if (!m_persons)
        return;
    switch (index) {
    case 0: {
        try {
            writeBack();
        } catch (const Error &failure) {
            reportFailure(QStringLiteral("Osobu nije moguce snimiti."), failure);
        }
        break;
    }
    case 1:
        try {
            ShowPerson(0);
        } catch (const Error &failure) {
            reportFailure(m_persons->Dirty() ? QStringLiteral("Izmene osobe nije moguce snimiti.")
                                             : QStringLiteral("Novu osobu nije moguce zapoceti."),
                failure);
        }
        break;
    case 2: {
        // Only the stored person shown, and only while its row is the current one.
        const qint32 key = m_persons->CurrentObject()->ID();
        if (key <= 0 || !m_persons->isCurrentRow(key))
            return;
        try {
            m_persons->Delete();
        } catch (const Error &failure) {
            reportFailure(QStringLiteral("Osobu nije moguce obrisati."), failure);
            return;
        }
        // The row is gone: its pending edits have nowhere to go.
        m_persons->setDirty(0);
        try {
            showFromList(0);
        } catch (const Error &failure) {
            reportFailure(QStringLiteral("Osoba je obrisana, ali praznu novu osobu nije moguce prikazati."), failure);
        }
        break;
    }
    default:
        // Pomoc: no help topic for this window.
        break;
    }
}

void frmPerson::closeEvent(QCloseEvent *event)
{
    if (m_closing || !m_persons) {
        event->accept();
        Form_Unload();
        return;
    }
    if (m_discardOnClose) {
        discardEdits();
    } else {
        try {
            writeBack();
        } catch (const Error &failure) {
            // Keep the window and what was typed; closing once more drops the edits.
            reportFailure(QStringLiteral("Izmene osobe nije moguce snimiti. Prozor ostaje otvoren: ispravite "
                                         "podatke ili ga zatvorite ponovo da odbacite izmene."),
                failure);
            m_discardOnClose = true;
            event->ignore();
            return;
        }
    }
    m_closing = true;
    event->accept();
    Form_Unload();
}

void frmPerson::storePendingEdits()
{
    frmPerson *frm = ui::GlobalInstance<frmPerson>::existing();
    if (!frm || !frm->m_persons || frm->m_closing)
        return;
    try {
        frm->writeBack();
    } catch (const Error &failure) {
        QString text = QStringLiteral("Izmene osobe nije moguce snimiti; program je zatvoren. Uneti tekst:");
        for (const int index : BoxIndexes)
            text += QStringLiteral("\r\ntxtPerson(%1): ").arg(index) + frm->boxText(index);
        frm->reportFailure(text, failure);
    }
    frm->m_closing = true;
}

void frmPerson::discardEdits()
{
    // The person as stored again (or an empty new one), so that no dropped edit lingers in
    // the list's current person for the main window to write later.
    m_persons->setDirty(0);
    try {
        m_persons->Reposition(m_persons->CurrentObject()->ID());
    } catch (const Error &) {
        // Nothing is written with the flag clear; the main window shows its own person next.
    }
    m_persons->setDirty(0);
}

void frmPerson::Form_Unload()
{
    m_persons = nullptr;
}

void frmPerson::reportFailure(const QString &sUserMsg, const Error &failure) const
{
    const QString notice = sessionLimitNotice(failure);
    const QString text = QStringLiteral("%1\n\n%2Greska %3: %4")
                             .arg(sUserMsg, notice.isNull() ? QString() : notice + QStringLiteral("\n\n"),
                                 QString::number(failure.number()), failure.description());
    try {
        CApplication().ErrorDisplay(text, failure.description(), failure.number());
    } catch (const Error &logFailure) {
        ui::MessageBox::show(text + QStringLiteral("\n\nZapis u ERROR.LOG nije uspeo: ") + logFailure.description(),
            ui::MessageBox::Exclamation, CApplication().Title());
    }
}
