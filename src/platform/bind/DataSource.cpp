#include "platform/bind/DataSource.h"

#include "platform/ScopeGuard.h"
#include "platform/bind/DateText.h"

#include <QLocale>
#include <algorithm>
#include <map>

namespace bind {

struct DataSource::Private
{
    DataSource *q;
    QString databaseName;
    QString recordSource;
    QString openedName; // the file the connection below was opened on
    std::unique_ptr<dao::Database> db;
    std::unique_ptr<dao::Recordset> rs;
    std::vector<RowView *> views;
    std::map<int, QVariant> typed; // column -> what the user typed into the current row
    // The current row's values as they were when it became current (what the views were filled
    // from): a write of typed text is refused when another program has changed the row since.
    dao::RowAsRead read;
    InsertCheck insertCheck;

    int writing = 0; // inside writePendingEdits: row changes of our own Update/CancelUpdate
    bool inHook = false; // inside the recordset's aboutToLeaveRow hook
    bool repositionOwed = false; // the current row changed while writing; signal it afterwards
    bool hookFailed = false; // the last hook refused the move (writeFailed already told why)
    bool committingEditors = false; // inside commitOpenEditors

    explicit Private(DataSource *owner)
        : q(owner)
    { }

    void attach(std::unique_ptr<dao::Recordset> recordset);
    void detach(bool later = true);
    void leavingRow();
    void currentChanged();
    void announceCurrentRow();
    void write();
    void takeSnapshot();
    [[noreturn]] void refuseChangedRow(const Error &failure);
    QVariant converted(int column, const QVariant &value) const;
    void navigate(
        void (dao::Recordset::*move)(), void (dao::Recordset::*fallback)(), bool (dao::Recordset::*past)() const);
};

DataSource::DataSource(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{ }

DataSource::~DataSource()
{
    // The window writes pending edits when it closes; here the result only goes away.
    d->detach(false);
}

QString DataSource::DatabaseName() const
{
    return d->databaseName;
}

void DataSource::setDatabaseName(const QString &path)
{
    d->databaseName = path;
}

QString DataSource::RecordSource() const
{
    return d->recordSource;
}

void DataSource::setRecordSource(const QString &source)
{
    d->recordSource = source;
}

void DataSource::Refresh()
{
    writePendingEdits();

    // Open the new result before letting go of the old one, so that a failure changes nothing.
    std::unique_ptr<dao::Database> newDb;
    dao::Database *target = d->db.get();
    if (!target || !target->isOpen() || d->openedName != d->databaseName) {
        newDb = dao::DBEngine::Workspaces(0).OpenDatabase(d->databaseName);
        target = newDb.get();
    }
    std::unique_ptr<dao::Recordset> recordset = target->OpenRecordset(d->recordSource, dao::dbOpenDynaset);

    d->detach();
    if (newDb) {
        if (d->db && d->db->isOpen())
            d->db->Close();
        d->db = std::move(newDb);
        d->openedName = d->databaseName;
    }
    d->attach(std::move(recordset));
    emit recordsetChanged();
    d->announceCurrentRow();
}

dao::Recordset *DataSource::Recordset() const
{
    return d->rs.get();
}

void DataSource::commitOpenEditors()
{
    if (d->committingEditors)
        return;
    d->committingEditors = true;
    const ScopeExit done([this] { d->committingEditors = false; });
    emit openEditorsCommitRequested();
}

void DataSource::writePendingEdits()
{
    commitOpenEditors();
    {
        ++d->writing;
        const ScopeExit written([this] { --d->writing; });
        d->write();
    }
    if (d->inHook)
        return; // the move that runs the hook signals the new row
    if (d->repositionOwed)
        d->announceCurrentRow(); // our Update or CancelUpdate moved back to the row before AddNew
    else
        refreshFields(); // the fields show what is stored now
}

bool DataSource::hasPendingEdits() const
{
    return !d->typed.empty();
}

void DataSource::discardPendingEdits()
{
    if (d->typed.empty())
        return;
    d->typed.clear();
    refreshFields();
    emit typedValueChanged(-1);
}

void DataSource::setInsertCheck(InsertCheck check)
{
    d->insertCheck = std::move(check);
}

void DataSource::deleteCurrentRow()
{
    dao::Recordset *rs = d->rs.get();
    if (!rs || !rs->isOpen())
        return;
    try {
        rs->Delete(d->read);
    } catch (const Error &failure) {
        if (failure.number() != dao::ErrDataChanged)
            throw;
        d->takeSnapshot();
        refreshFields();
        throw Error(dao::ErrDataChanged, QStringLiteral("DataControl:Delete"),
            QStringLiteral("Drugi program je u medjuvremenu promenio ovaj zapis, pa nije obrisan (brisanje bi "
                           "ponistilo njegove izmene). Polja sada pokazuju snimljene podatke: ponovno brisanje ih "
                           "brise. (%1)")
                .arg(failure.description()));
    }
    // What was typed belonged to the row just removed.
    d->read = {};
    discardPendingEdits();
}

void DataSource::addView(RowView *view)
{
    if (std::find(d->views.begin(), d->views.end(), view) == d->views.end())
        d->views.push_back(view);
    view->refresh();
}

void DataSource::removeView(RowView *view)
{
    d->views.erase(std::remove(d->views.begin(), d->views.end(), view), d->views.end());
}

int DataSource::fieldIndex(const QString &name) const
{
    if (!d->rs || !d->rs->isOpen())
        return -1;
    return d->rs->FieldIndex(name);
}

bool DataSource::isDateColumn(int column) const
{
    if (!d->rs || !d->rs->isOpen() || column < 0 || column >= d->rs->FieldCount())
        return false;
    return d->rs->FieldType(column).trimmed().toUpper().startsWith(QLatin1String("DATE"));
}

QVariant DataSource::storedValue(int column) const
{
    if (!d->rs || !d->rs->isOpen() || column < 0 || column >= d->rs->FieldCount())
        return QVariant();
    try {
        return d->rs->Fields(column).Value();
    } catch (const Error &) {
        return QVariant(); // no current row (empty result, deleted row): the fields show nothing
    }
}

bool DataSource::isTyped(int column) const
{
    return d->typed.count(column) > 0;
}

QVariant DataSource::typedValue(int column) const
{
    const auto it = d->typed.find(column);
    return it == d->typed.end() ? QVariant() : it->second;
}

void DataSource::setTypedValue(int column, const QVariant &value)
{
    if (!d->rs || !d->rs->isOpen() || column < 0 || column >= d->rs->FieldCount())
        return;
    d->typed[column] = value;
    refreshFields();
    emit typedValueChanged(column);
}

void DataSource::discardTypedValue(int column)
{
    if (d->typed.erase(column) == 0)
        return;
    refreshFields();
    emit typedValueChanged(column);
}

void DataSource::refreshFields()
{
    // A view may unbind itself while refreshing; walk a copy.
    const std::vector<RowView *> views = d->views;
    for (RowView *view : views) {
        if (std::find(d->views.begin(), d->views.end(), view) != d->views.end())
            view->refresh();
    }
    emit currentValuesChanged();
}

int DataSource::currentRow() const
{
    if (!d->rs || !d->rs->isOpen())
        return -1;
    if (d->rs->EditMode() == dao::dbEditAdd)
        return d->rs->knownCount();
    return d->rs->knownPosition();
}

bool DataSource::moveToRow(int position)
{
    if (!d->rs || !d->rs->isOpen())
        return false;
    if (position == currentRow())
        return true;
    if (position < 0 || position >= d->rs->knownCount())
        return false;
    d->hookFailed = false;
    try {
        d->rs->setKnownPosition(position);
        return true;
    } catch (const Error &error) {
        const bool refusedWrite = d->hookFailed;
        d->hookFailed = false;
        if (refusedWrite)
            emit writeFailed(error);
        else
            emit errorOccurred(error);
        return false;
    }
}

void DataSource::navigate(Move move)
{
    using R = dao::Recordset;
    switch (move) {
    case Move::First:
        d->navigate(&R::MoveFirst, nullptr, nullptr);
        break;
    case Move::Previous:
        d->navigate(&R::MovePrevious, &R::MoveFirst, &R::Bof);
        break;
    case Move::Next:
        d->navigate(&R::MoveNext, &R::MoveLast, &R::Eof);
        break;
    case Move::Last:
        d->navigate(&R::MoveLast, nullptr, nullptr);
        break;
    }
}

void DataSource::Private::navigate(
    void (dao::Recordset::*move)(), void (dao::Recordset::*fallback)(), bool (dao::Recordset::*past)() const)
{
    if (!rs || !rs->isOpen())
        return;
    hookFailed = false;
    try {
        if (rs->Bof() && rs->Eof() && rs->EditMode() != dao::dbEditAdd)
            return; // nothing to move to
        (rs.get()->*move)();
        // The bar stays on a row: past the last (first) row it goes back to it.
        if (past && (rs.get()->*past)() && rs->knownCount() > 0)
            (rs.get()->*fallback)();
    } catch (const Error &error) {
        const bool refusedWrite = hookFailed;
        hookFailed = false;
        if (refusedWrite)
            emit q->writeFailed(error);
        else
            emit q->errorOccurred(error);
    }
    hookFailed = false;
}

void DataSource::Private::attach(std::unique_ptr<dao::Recordset> recordset)
{
    rs = std::move(recordset);
    typed.clear();
    repositionOwed = false;
    dao::Recordset *r = rs.get();
    r->setAboutToLeaveRow([this] { leavingRow(); });
    QObject::connect(r, &dao::Recordset::currentChanged, q, [this] { currentChanged(); });
    QObject::connect(r, &dao::Recordset::rowRemoved, q, [this](int) {
        // Only the current row is ever deleted: what was typed into it has nowhere to go.
        if (!typed.empty()) {
            typed.clear();
            emit q->typedValueChanged(-1);
        }
    });
    QObject::connect(r, &dao::Recordset::closed, q, [this] {
        repositionOwed = false; // a closed result has no current row to announce
        typed.clear();
        q->refreshFields();
        emit q->typedValueChanged(-1);
    });
}

void DataSource::Private::detach(bool later)
{
    if (!rs)
        return;
    dao::Recordset *old = rs.release();
    old->setAboutToLeaveRow({});
    QObject::disconnect(old, nullptr, q, nullptr);
    if (old->isOpen())
        old->Close();
    // A Reposition handler may run Refresh from inside one of the old result's signals: it goes
    // once that call has returned.
    if (later)
        old->deleteLater();
    else
        delete old;
    typed.clear();
}

void DataSource::Private::leavingRow()
{
    if (writing > 0 || inHook)
        return; // our own Update or CancelUpdate
    {
        inHook = true;
        const ScopeExit left([this] { inHook = false; });
        // The code that moved the row gets the error and reports it; a move of our own (bar,
        // grid) reports it as writeFailed. Either way the user hears of it once.
        const ScopeFail refused([this] { hookFailed = true; });
        q->writePendingEdits();
    }
    if (repositionOwed) {
        // Normally the move that called us signals the new row at once; should it fail after
        // the write, the row we moved back to is still shown.
        QMetaObject::invokeMethod(
            q,
            [this] {
                if (repositionOwed && writing == 0 && !inHook)
                    announceCurrentRow();
            },
            Qt::QueuedConnection);
    }
}

void DataSource::Private::currentChanged()
{
    if (writing > 0 || inHook) {
        repositionOwed = true;
        return;
    }
    announceCurrentRow();
}

void DataSource::Private::announceCurrentRow()
{
    repositionOwed = false;
    if (!rs || !rs->isOpen()) {
        q->refreshFields();
        return;
    }
    // What was typed belonged to the row just left (written by the hook, or dropped with it).
    if (!typed.empty()) {
        typed.clear();
        emit q->typedValueChanged(-1);
    }
    takeSnapshot();
    q->refreshFields();
    emit q->Reposition();
    // A handler may have started a new row and put values into its buffer by code.
    q->refreshFields();
    if (rs && rs->isOpen() && rs->EditMode() == dao::dbEditAdd) {
        // Code that started the row (AddNew, then its values) goes on after this signal; show
        // what it put into the buffer once it is done.
        QMetaObject::invokeMethod(
            q, [this] { q->refreshFields(); }, Qt::QueuedConnection);
    }
}

void DataSource::Private::write()
{
    if (!rs || !rs->isOpen()) {
        typed.clear();
        return;
    }
    // Nothing typed: nothing is written. An open buffer holds only what code put there (the keys
    // of a new row, a default date); the row change that follows drops it unstored.
    if (typed.empty())
        return;
    const int mode = rs->EditMode();

    // Convert everything first: a refused value leaves the buffer and the row as they were.
    std::vector<std::pair<int, QVariant>> values;
    for (const auto &[column, value] : typed)
        values.emplace_back(column, converted(column, value));

    const bool opened = mode == dao::dbEditNone;
    try {
        // Only the typed columns go into the buffer, and only while the row still holds what the
        // views were filled from: a change by another program is never undone without a word.
        if (opened)
            rs->Edit(read);
        // A failed Update keeps the AddNew buffer open with its values; an Edit we opened
        // ourselves is dropped again, the typed text stays here.
        const ScopeFail dropEdit([this, opened] {
            if (opened && rs->EditMode() != dao::dbEditNone)
                rs->CancelUpdate();
        });
        // Before the typed values go into the buffer: a refused row keeps them typed only.
        if (mode == dao::dbEditAdd && insertCheck && db)
            insertCheck(*db, *rs);
        for (const auto &[column, value] : values)
            rs->Fields(column).setValue(value);
        rs->Update();
    } catch (const Error &failure) {
        if (opened && failure.number() == dao::ErrDataChanged)
            refuseChangedRow(failure);
        if (failure.number() == dao::ErrDiskIO)
            throw Error(failure.number(), failure.source(),
                QStringLiteral("Disk je prijavio gresku dok je zapis upisivan, pa se ne zna da li je snimljen: posle "
                               "ponovnog pokretanja programa mozda ipak postoji. Pogledajte pre nego sto ga unesete "
                               "ponovo; ponovno snimanje u ovom programu ga ne udvostrucuje. (%1)")
                    .arg(failure.description()));
        throw;
    }
    if (opened)
        takeSnapshot(); // the row now holds what was typed
    typed.clear();
    emit q->typedValueChanged(-1);
}

void DataSource::Private::takeSnapshot()
{
    read = {};
    if (!rs || !rs->isOpen() || rs->EditMode() != dao::dbEditNone || rs->Bof() || rs->Eof())
        return;
    try {
        read = rs->rowAsRead();
    } catch (const Error &) {
        read = {}; // no current row (deleted meanwhile): a write finds that out itself
    }
}

void DataSource::Private::refuseChangedRow(const Error &failure)
{
    // The refused Edit has read the row as it is stored now. The columns nobody typed into show
    // that; the typed text stays, and writing it again is the user's informed choice.
    takeSnapshot();
    q->refreshFields();
    throw Error(dao::ErrDataChanged, QStringLiteral("DataControl:Update"),
        QStringLiteral(
            "Drugi program je u medjuvremenu promenio ovaj zapis, pa izmene nisu snimljene (ne bi smele da "
            "ponise njegove). Uneti tekst je ostao u poljima, a ostala polja sada pokazuju snimljene podatke: "
            "ponovno snimanje upisuje uneti tekst, a Esc u polju vraca snimljeni. (%1)")
            .arg(failure.description()));
}

QVariant DataSource::Private::converted(int column, const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString)
        return value; // a key chosen in a list
    const QString text = value.toString();
    const QString name = rs->FieldName(column);
    if (q->isDateColumn(column))
        return DateText::toValue(text, name);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QVariant(); // an emptied box stores null, as it shows null
    const QString type = rs->FieldType(column).trimmed().toUpper();
    const QLocale locale = QLocale::system();
    if (type.contains(QLatin1String("INT"))) {
        bool ok = false;
        qint64 number = locale.toLongLong(trimmed, &ok);
        if (!ok)
            number = trimmed.toLongLong(&ok);
        if (!ok)
            throw Error(dao::ErrDataType, QStringLiteral("DataControl:Update"),
                QStringLiteral("Vrednost \"%1\" nije ceo broj u polju %2. Unesite ceo broj, na primer 12.")
                    .arg(trimmed, name));
        return number;
    }
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
        || type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("NUM"))
        || type.contains(QLatin1String("DEC"))) {
        bool ok = false;
        double number = locale.toDouble(trimmed, &ok);
        if (!ok)
            number = trimmed.toDouble(&ok);
        if (!ok)
            throw Error(dao::ErrDataType, QStringLiteral("DataControl:Update"),
                QStringLiteral("Vrednost \"%1\" nije broj u polju %2. Unesite broj, na primer %3.")
                    .arg(trimmed, name, locale.toString(12.5)));
        return number;
    }
    return text;
}

} // namespace bind
