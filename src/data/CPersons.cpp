#include "data/CPersons.h"

#include "data/QueryTexts.h"
#include "platform/Error.h"
#include "platform/ScopeGuard.h"
#include "platform/bind/ListControl.h"
#include "platform/dao/Dao.h"

#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr long ErrOverflow = 6;

// Ends a bulk fill of a list control also when filling fails half-way, so the control never
// keeps items it has collected but not shown.
class BulkFill
{
public:
    explicit BulkFill(ListControl &lst)
        : m_lst(lst)
    {
        m_lst.beginBulk();
    }
    ~BulkFill() { m_lst.endBulk(); }
    BulkFill(const BulkFill &) = delete;
    BulkFill &operator=(const BulkFill &) = delete;

private:
    ListControl &m_lst;
};

// A person key as the windows hold it: a whole number from 1 to 2^31 - 1 (their item data and
// person keys are 32 bits; 0 stands for a new person, -1 for all persons). A key outside that
// would be cut to another person's key, so such a row is never offered.
std::optional<qint32> windowKey(qint64 key)
{
    if (key < 1 || key > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(key);
}

std::optional<qint32> windowKey(const QVariant &value)
{
    if (value.typeId() != QMetaType::LongLong && value.typeId() != QMetaType::Int)
        return std::nullopt;
    return windowKey(value.toLongLong());
}

} // namespace

CPersons::CPersons()
    : m_current(std::make_shared<CPerson>())
{ }

CPersons::~CPersons()
{
    if (m_rsPerson && m_rsPerson->isOpen()) {
        try {
            m_rsPerson->Close();
        } catch (const Error &) {
            // Nothing is pending on a close; the connection goes with the database.
        }
    }
}

dao::Recordset &CPersons::result() const
{
    if (!m_rsPerson && m_openLater)
        const_cast<CPersons *>(this)->Open();
    if (!m_rsPerson)
        throw Error(91, QStringLiteral("CPersons"), QStringLiteral("Object variable or With block variable not set"));
    return *m_rsPerson;
}

void CPersons::InitOnFirstUse(dao::Database &db, qint32 lUserID)
{
    if (m_rsPerson) {
        m_rsPerson->Close();
        m_rsPerson.reset();
    }
    m_userID = lUserID;
    m_openLater = &db;
}

void CPersons::Open()
{
    // A failed open is tried again by the next use.
    if (m_openLater)
        Init(*m_openLater, m_userID);
}

void CPersons::Init(dao::Database &db, qint32 lUserID)
{
    if (m_rsPerson) {
        m_rsPerson->Close();
        m_rsPerson.reset();
    }
    m_userID = lUserID;
    try {
        m_rsPerson = db.OpenRecordset(queries::personsOfUser(lUserID), dao::dbOpenDynaset);
    } catch (const Error &failure) {
        m_rsPerson.reset();
        throw Error(ErrInit, QStringLiteral("CPersons:Init"), failure.description());
    }
    // A table without one of the person's columns is a damaged file: the windows would fail on
    // it at the first person shown or written.
    QStringList missing;
    for (const QString &column : { QStringLiteral("PersonID"), QStringLiteral("SalesPersonID") })
        if (m_rsPerson->FieldIndex(column) < 0)
            missing << column;
    for (const auto &field : PersonFields)
        if (m_rsPerson->FieldIndex(QString::fromLatin1(field.column)) < 0)
            missing << QString::fromLatin1(field.column);
    if (!missing.isEmpty()) {
        m_rsPerson->Close();
        m_rsPerson.reset();
        throw Error(ErrInit, QStringLiteral("CPersons:Init"),
            QStringLiteral("The Person table has no column %1.").arg(missing.join(QStringLiteral(", "))));
    }
    m_openLater = nullptr;
}

void CPersons::Delete()
{
    try {
        result().Delete(m_read);
    } catch (const Error &failure) {
        if (failure.number() != dao::ErrDataChanged)
            throw;
        throw Error(ErrDataChanged, QStringLiteral("CPersons:Delete"),
            QStringLiteral("Drugi program je u medjuvremenu promenio ovu osobu, pa nije obrisana (brisanje bi "
                           "ponistilo njegove izmene). Ponovni izbor osobe ucitava sacuvane podatke, posle cega je "
                           "mozete obrisati. (%1)")
                .arg(failure.description()));
    }
}

bool CPersons::isCurrentRow(qint32 lID) const
{
    if (lID <= 0 || !m_rsPerson)
        return false;
    try {
        if (m_rsPerson->bookmark().isEmpty())
            return false;
        return windowKey(m_rsPerson->Collect(QStringLiteral("PersonID"))) == lID;
    } catch (const Error &) {
        return false;
    }
}

void CPersons::Reposition(qint32 lID)
{
    dao::Recordset &rs = result();
    const bool dropRefused = m_conflictKey != 0 && m_conflictKey == m_current->ID();
    const qint32 refusedKey = m_conflictKey;
    m_conflictKey = 0;
    const bool write = m_dirty != 0 && !dropRefused;
    if (write)
        SaveCurrent();
    rs.FindFirst(queries::personCriterion(lID));
    if (rs.NoMatch()) {
        m_current = std::make_shared<CPerson>();
        m_loaded = CPerson();
        m_read = {};
    } else {
        try {
            LoadCurrent();
        } catch (const Error &failure) {
            if (failure.number() != dao::ErrRecordDeleted)
                throw;
            stayOnCurrent(write, refusedKey);
            throw Error(ErrDeleted, QStringLiteral("CPersons:Reposition"),
                QStringLiteral("Izabrane osobe vise nema: drugi program ju je u medjuvremenu obrisao."));
        }
    }
    m_dirty = 0;
}

void CPersons::WritePending()
{
    m_conflictKey = 0;
    Reposition(m_current->ID());
}

void CPersons::stayOnCurrent(bool written, qint32 refusedKey)
{
    // The row of the person shown becomes current again (so that it can be deleted, and its
    // next write compares with what it holds now); its edits, when written, are read back.
    const qint32 shown = m_current->ID();
    try {
        if (shown > 0) {
            dao::Recordset &rs = result();
            rs.FindFirst(queries::personCriterion(shown));
            if (!rs.NoMatch() && written)
                LoadCurrent();
        }
    } catch (const Error &) {
        // Deleted as well: the next move finds that out; the person in memory stays.
    }
    if (written)
        m_dirty = 0;
    else
        m_conflictKey = refusedKey;
}

void CPersons::SaveCurrent()
{
    dao::Recordset &rs = result();
    const bool adding = m_current->ID() == 0;
    if (adding) {
        rs.AddNew();
    } else {
        try {
            rs.Edit(m_read);
        } catch (const Error &failure) {
            if (failure.number() != dao::ErrDataChanged)
                throw;
            m_conflictKey = m_current->ID();
            throw Error(ErrDataChanged, QStringLiteral("CPersons:Reposition"),
                QStringLiteral("Drugi program je u medjuvremenu promenio ovu osobu, pa izmene nisu snimljene (ne bi "
                               "smele da ponise njegove). Uneti tekst je ostao u poljima: prepisite sta vam treba; "
                               "sledeci izbor osobe ucitava sacuvane podatke i odbacuje ove izmene. (%1)")
                    .arg(failure.description()));
        }
    }
    {
        // On a failure the edits stay in the current person and the flag stays set; nothing
        // half-written is left open on the result.
        const ScopeFail cancel([&rs] {
            if (rs.EditMode() != dao::dbEditNone)
                rs.CancelUpdate();
        });
        for (int field = 0; field < PersonFieldCount; ++field) {
            // Only what the user changed is written (a new person: every field), so that a write
            // never puts back a value another program has changed meanwhile.
            const QString &value = m_current->text(field);
            if (!adding && value == m_loaded.text(field))
                continue;
            // Never null: an empty field is stored as a zero-length text.
            rs.setCollect(QString::fromLatin1(PersonFields[field].column), value.isNull() ? QStringLiteral("") : value);
        }
        // A new person belongs to the logged-in user, so the next start finds it again.
        if (adding)
            rs.setCollect(QStringLiteral("SalesPersonID"), m_userID);
        rs.Update();
    }
    rs.setBookmark(rs.LastModified());
    const QVariant stored = rs.Collect(QStringLiteral("PersonID"));
    const std::optional<qint32> key = windowKey(stored);
    if (!key) {
        // Stored, but under a key the windows cannot hold (a hand-made row pushed the counter past
        // 32 bits): the windows must not go on with it as if it were another person.
        m_current = std::make_shared<CPerson>();
        m_dirty = 0;
        throw Error(ErrOverflow, QStringLiteral("CPersons:Reposition"),
            QStringLiteral("Osoba je snimljena pod kljucem %1, koji ovaj program ne moze da prikaze (najveci je %2); "
                           "tarnel-admin check pokazuje takve redove.")
                .arg(stored.toString(), QString::number(std::numeric_limits<qint32>::max())));
    }
    m_current->setID(*key);
}

void CPersons::LoadCurrent()
{
    dao::Recordset &rs = result();
    // Read whole before anything changes: a row that cannot be read leaves the person as it was.
    CPerson loaded;
    for (int field = 0; field < PersonFieldCount; ++field)
        loaded.setText(field, rs.Collect(QString::fromLatin1(PersonFields[field].column)).toString());
    loaded.setID(windowKey(rs.Collect(QStringLiteral("PersonID"))).value_or(0));
    dao::RowAsRead read = rs.rowAsRead();
    *m_current = loaded;
    m_loaded = loaded;
    m_read = std::move(read);
}

void CPersons::FillPersonList(ListControl &lst)
{
    FillList(lst, QStringLiteral("personID"), { QStringLiteral("FirstName"), QStringLiteral("LastName") });
}

void CPersons::FillList(ListControl &lst, const QString &sKeyField, const QStringList &aFieldNames)
{
    dao::Recordset &rs = result();
    // The rows are read in one pass without moving the current row, so the current person's
    // row stays current without being looked up again, and a large list fills in one pass of the
    // engine (bench_personlist measures it). The rows and their order are those MoveFirst and
    // MoveNext would visit; rows another program deleted meanwhile are left out.
    auto column = [&rs](const QString &name) {
        const int index = rs.FieldIndex(name);
        if (index < 0)
            rs.Fields(name); // throws "Item not found in this collection."
        return index;
    };
    std::vector<int> fields;
    fields.reserve(static_cast<size_t>(aFieldNames.size()));
    for (const QString &name : aFieldNames)
        fields.push_back(column(name));
    fields.push_back(column(sKeyField));
    BulkFill bulk(lst);
    lst.reserve(rs.knownCount()); // all of them unless keys are still arriving
    const int names = static_cast<int>(aFieldNames.size());
    rs.scanRows(fields, [&lst, names](int, const dao::ScanRow &row) {
        qint64 number = 0;
        const std::optional<qint32> key = row.wholeNumber(names, number) ? windowKey(number) : std::nullopt;
        if (!key)
            return;
        // One allocation for the whole text, each value decoded straight into it.
        qsizetype size = 0;
        for (int field = 0; field < names; ++field)
            size += 1 + row.textSizeBound(field);
        QString text(size, Qt::Uninitialized);
        QChar *out = text.data();
        for (int field = 0; field < names; ++field) {
            *out++ = QLatin1Char(' ');
            out = row.writeText(field, out);
        }
        text.truncate(out - text.constData());
        lst.AddItem(text);
        lst.setItemData(lst.NewIndex(), *key);
    });
}
